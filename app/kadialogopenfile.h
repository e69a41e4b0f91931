// The dialog in which the user puts together the ordered list of files that
// are loaded as one source, with the two sizes for loading from files. Its
// file chooser also serves the main window's single-file action, so both
// share one remembered directory, view and history.
#ifndef KADIALOGOPENFILE_H
#define KADIALOGOPENFILE_H

#include <QDialog>
#include <QFileDialog>
#include <QStringList>

namespace Ui {
class KaDialogOpenFile;
}

class KaDialogOpenFile : public QDialog
{
    Q_OBJECT

public:
    explicit KaDialogOpenFile(QWidget* parent = nullptr);
    ~KaDialogOpenFile() override;

    QFileDialog* fileDialog();

    // The list's texts from the top.
    QStringList fileNames() const;
    void setFileNames(const QStringList& names);

    int maxSize() const;
    void setMaxSize(int maxSize);
    int batchSize() const;
    void setBatchSize(int batchSize);

private slots:
    void on_addFilesPushButton_clicked();
    void on_removeFilesPushButton_clicked();
    void on_removeAllPushButton_clicked();
    void on_moveUpPushButton_clicked();
    void on_moveDownPushButton_clicked();
    void on_sortPushButton_clicked();

private:
    Ui::KaDialogOpenFile* ui;
    QFileDialog mFileDialog;
};

#endif // KADIALOGOPENFILE_H
