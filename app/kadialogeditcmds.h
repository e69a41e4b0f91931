// The editor of one stored command sequence, and the two built-in sequences
// that set up and start the radar.
#ifndef KADIALOGEDITCMDS_H
#define KADIALOGEDITCMDS_H

#include <QDialog>
#include <QMap>
#include <QString>

class QAbstractButton;

namespace Ui {
class KaDialogEditCmds;
}

// The settings key of the stored sequences (slot 1 to 5 -> text).
extern const char* const kaCmdListKey;

// The built-in sequence of slot 1 ("S small"), one command per line, each
// line ending in a line feed.
QString kaCmdSequenceSmall();
// The built-in sequence of slot 2 ("S full").
QString kaCmdSequenceFull();
// The text a slot starts from and resets to: the built-in sequence for
// slots 1 and 2, nothing for the others.
QString kaCmdSequenceDefault(int key);

// The longest command sequence kept, in bytes of its UTF-8 text: a sequence
// is a few lines for the radar, and one of many megabytes in the settings
// would hold the window for seconds wherever it is shown.
constexpr int kaCmdSequenceMaxBytes = 64 * 1024;
// The text cut to at most kaCmdSequenceMaxBytes, at a character boundary;
// *cut tells whether anything was cut off.
QString kaBoundCmdSequence(const QString& text, bool* cut);
// Tells the user, beside parent and without waiting, that a sequence was
// cut to that size.
void kaWarnCmdSequenceCut(QWidget* parent);

class KaDialogEditCmds : public QDialog
{
    Q_OBJECT

public:
    KaDialogEditCmds(int key, QString reset, QWidget* parent = nullptr);
    ~KaDialogEditCmds() override;

private slots:
    void on_pushButtonReset_clicked();
    void on_buttonBox_clicked(QAbstractButton* button);

private:
    // Stores the editor's copy of the map. False when the settings file could
    // not be written.
    bool store();

    Ui::KaDialogEditCmds* ui;
    qint32 sKey;
    QString sReset;
    QMap<qint64, QString> sCmdList;
};

#endif
