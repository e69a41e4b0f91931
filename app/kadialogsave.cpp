#include "kadialogsave.h"

#include "ui_kadialogsave.h"

#include <QAbstractButton>
#include <QPushButton>

KaDialogSave::KaDialogSave(QWidget* parent) : QDialog(parent), ui(new Ui::KaDialogSave)
{
    ui->setupUi(this);
}

KaDialogSave::~KaDialogSave()
{
    delete ui;
}

void KaDialogSave::on_buttonBox_clicked(QAbstractButton* button)
{
    // Save and Cancel act through accept and reject; only an Abort button
    // would close here, and the box has none.
    QPushButton* abort = ui->buttonBox->button(QDialogButtonBox::Abort);
    if (abort && button == abort)
        close();
}
