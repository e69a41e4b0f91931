/*
 * Fills the about box from its form, adds the version constant to the window title, and closes the
 * box when its Close button is clicked.
 */
#include "kadialogabout.h"

#include "ui_kadialogabout.h"

#include <QAbstractButton>
#include <QPushButton>

namespace {
const char* const kVersion = "2.3.1";
}

KaDialogAbout::KaDialogAbout(QWidget* parent) : QDialog(parent), ui(new Ui::KaDialogAbout)
{
    ui->setupUi(this);
    setWindowTitle(tr("About (v%1)").arg(QLatin1String(kVersion)));
}

KaDialogAbout::~KaDialogAbout()
{
    delete ui;
}

void KaDialogAbout::on_buttonBox_clicked(QAbstractButton* button)
{
    if (button == ui->buttonBox->button(QDialogButtonBox::Close))
        close();
}
