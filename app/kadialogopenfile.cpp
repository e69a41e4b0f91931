/*
 * Builds an ordered list of file paths. The list widget itself holds them: the chooser appends
 * rows, the slots remove, move or sort them, and fileNames reads the result from the top. The
 * click slots are connected by name inside setupUi, so a slot and its button in the form must be
 * renamed together.
 */
#include "kadialogopenfile.h"

#include "ui_kadialogopenfile.h"

#include <QListWidget>
#include <QListWidgetItem>

// The chooser is a member and also a child of this dialog: as a member it is destroyed first and
// leaves the child list, so the base class does not delete it again.
KaDialogOpenFile::KaDialogOpenFile(QWidget* parent) : QDialog(parent), ui(new Ui::KaDialogOpenFile), mFileDialog(this)
{
    ui->setupUi(this);
    // The toolkit's own chooser everywhere, so that its saved state means
    // the same on every desktop.
    mFileDialog.setOption(QFileDialog::DontUseNativeDialog, true);
    mFileDialog.setNameFilter(tr("Radar Data Files (*.rrd *.rrd0 *.rrd.gz *.rrd0.gz *.zip *.raw)"));
    mFileDialog.setViewMode(QFileDialog::Detail);
    mFileDialog.setFileMode(QFileDialog::ExistingFiles);
}

KaDialogOpenFile::~KaDialogOpenFile()
{
    delete ui;
}

QFileDialog* KaDialogOpenFile::fileDialog()
{
    return &mFileDialog;
}

QStringList KaDialogOpenFile::fileNames() const
{
    QStringList names;
    for (int i = 0; i < ui->fileNamesList->count(); ++i)
        names.append(ui->fileNamesList->item(i)->text());
    return names;
}

void KaDialogOpenFile::setFileNames(const QStringList& names)
{
    ui->fileNamesList->clear();
    ui->fileNamesList->addItems(names);
}

int KaDialogOpenFile::maxSize() const
{
    return ui->maxSizeSpinBox->value();
}

void KaDialogOpenFile::setMaxSize(int maxSize)
{
    ui->maxSizeSpinBox->setValue(maxSize);
}

int KaDialogOpenFile::batchSize() const
{
    return ui->batchSizeSpinBox->value();
}

void KaDialogOpenFile::setBatchSize(int batchSize)
{
    ui->batchSizeSpinBox->setValue(batchSize);
}

void KaDialogOpenFile::on_addFilesPushButton_clicked()
{
    if (mFileDialog.exec() != QDialog::Accepted)
        return;
    // Appended below the existing rows; a path chosen twice is listed twice.
    ui->fileNamesList->addItems(mFileDialog.selectedFiles());
}

void KaDialogOpenFile::on_removeFilesPushButton_clicked()
{
    QListWidget* list = ui->fileNamesList;
    // From the end, so that the rows still to visit keep their numbers.
    for (int i = list->count() - 1; i >= 0; --i) {
        if (list->item(i)->isSelected())
            delete list->takeItem(i);
    }
}

void KaDialogOpenFile::on_removeAllPushButton_clicked()
{
    ui->fileNamesList->clear();
}

void KaDialogOpenFile::on_moveUpPushButton_clicked()
{
    QListWidget* list = ui->fileNamesList;
    if (list->count() == 0 || list->item(0)->isSelected())
        return;
    // Top down, so that a selected block keeps its order: with B and C selected, A B C becomes B A
    // C, then B C A.
    for (int i = 1; i < list->count(); ++i) {
        if (!list->item(i)->isSelected())
            continue;
        QListWidgetItem* item = list->takeItem(i);
        list->insertItem(i - 1, item);
        // Taking an item out loses its selection; with it restored, the next click moves the same
        // rows.
        item->setSelected(true);
    }
}

void KaDialogOpenFile::on_moveDownPushButton_clicked()
{
    QListWidget* list = ui->fileNamesList;
    const int count = list->count();
    if (count == 0 || list->item(count - 1)->isSelected())
        return;
    // Bottom up here: with A and B selected, A B C becomes A C B, then C A B.
    for (int i = count - 2; i >= 0; --i) {
        if (!list->item(i)->isSelected())
            continue;
        QListWidgetItem* item = list->takeItem(i);
        list->insertItem(i + 1, item);
        item->setSelected(true);
    }
}

void KaDialogOpenFile::on_sortPushButton_clicked()
{
    // Compared as text: scan10 sorts before scan9.
    ui->fileNamesList->sortItems(Qt::AscendingOrder);
}
