// The options dialog. Its widgets hold the options: the main window reads
// them through ui when it needs a value, and saves and restores the whole set
// as one binary record.
#ifndef KADIALOGCONFIGURE_H
#define KADIALOGCONFIGURE_H

#include <QByteArray>
#include <QDialog>
#include <QPair>
#include <QString>
#include <QTranslator>
#include <QVector>

#include <qwt_color_map.h>

namespace Ui {
class KaDialogConfigure;
}

class KaDialogConfigure : public QDialog
{
    Q_OBJECT

public:
    explicit KaDialogConfigure(QWidget* parent = nullptr);
    ~KaDialogConfigure() override;

    // The options record: magic, version, then the options in a fixed order
    // (QDataStream, Qt 4.8 format).
    QByteArray saveState();
    // Applies a record written by saveState. False, with nothing changed, for
    // an empty record or one with another magic or version. A record that ends
    // early applies the fields it holds completely; the others keep their
    // values.
    bool restoreState(const QByteArray& stateConst);

    // The free-space text for a drive of capacity bytes with available bytes
    // free to this user; a null string when the capacity is 0 (no share can
    // be given).
    static QString freeSpaceText(quint64 available, quint64 capacity);

    // Installs the language that an options record chose before any window
    // or dialog is built, so that every form made afterwards comes up in it.
    // The catalogue is looked up as the language switch does. The first
    // language choice of an options dialog takes over from it. True when a
    // catalogue was installed; an English, unreadable or missing choice
    // installs nothing.
    static bool installStartupLanguage(const QByteArray& record);

    // Loads the program's catalogue `name` (say "de_De") into translator:
    // from the working directory, or else from the program's own directory,
    // where the build puts it. False when neither has it.
    static bool loadCatalogue(QTranslator& translator, const QString& name);
    // Loads Qt's own catalogue for the language of the program's catalogue
    // `name` (the standard buttons, key names), where the system has one.
    static bool loadQtCatalogue(QTranslator& translator, const QString& name);

    static constexpr qint32 kMagic = 52942;
    static constexpr qint32 kVersion = 1;

    Ui::KaDialogConfigure* ui;

signals:
    void updateColorMode(QwtLinearColorMap::Mode mode);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void on_colorMapMode_currentIndexChanged(int index);
    void on_comboBoxLanguage_currentIndexChanged(const QString& text);
    void on_lineEditRecPath_textEdited(const QString& path);
    void on_toolButtonPathRec_clicked();
    void on_pushButtonTestAlarmScript_clicked();
    void on_spinBoxGpFileList_valueChanged(const QString& text);

private:
    QwtLinearColorMap::Mode mColorMapMode;
    QTranslator translator;
    // Qt's own texts in the chosen language, beside the program's.
    QTranslator qtTranslator;
    QVector<QPair<QString, QString>> lang;
    // Says under the language choice that its catalogue was not found.
    void showCatalogueMissing(const QString& catalogue);
};

#endif // KADIALOGCONFIGURE_H
