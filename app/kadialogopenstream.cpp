/*
 * Collects a host, a port and two sizes, and joins the first two into one address. The port text
 * decides whether the dialog can be accepted: each change of it updates the OK button, and accept
 * tests it again through the same isValidPort.
 */
#include "kadialogopenstream.h"

#include "ui_kadialogopenstream.h"

#include <QPushButton>
#include <QRegExp>
#include <QStringList>

KaDialogOpenStream::KaDialogOpenStream(int maxSize, int batchSize, QWidget* parent)
    : QDialog(parent), ui(new Ui::KaDialogOpenStream)
{
    ui->setupUi(this);
    ui->batchSizeSpinBox->setValue(batchSize);
    ui->maxSizeSpinBox->setValue(maxSize);
    connect(ui->portComboBox, &QComboBox::currentTextChanged, this, &KaDialogOpenStream::updateOkButton);
    // The signal reports only later changes, so the button is set once for the port text already
    // there.
    updateOkButton();
}

KaDialogOpenStream::~KaDialogOpenStream()
{
    delete ui;
}

void KaDialogOpenStream::setStreamAddress(const QString& streamAddress)
{
    const QStringList parts = streamAddress.split(QLatin1Char(':'));
    ui->streamAddressComboBox->insertItem(0, parts.at(0));
    // Inserting above the current entry leaves that entry current, so the new one has to be
    // selected.
    ui->streamAddressComboBox->setCurrentIndex(0);
    // Without a port part the port entries stay as they are.
    if (parts.size() > 1) {
        ui->portComboBox->insertItem(0, parts.at(1));
        ui->portComboBox->setCurrentIndex(0);
    }
}

QString KaDialogOpenStream::streamAddress() const
{
    QString host = ui->streamAddressComboBox->currentText();
    QRegExp dotted(QStringLiteral("(\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3})"), Qt::CaseSensitive);
    if (dotted.indexIn(host, 0) >= 0)
        host = dotted.cap(0);
    // Both texts go in with one arg call, so a %2 typed in the host is not replaced by the port.
    return QStringLiteral("%1:%2").arg(host, ui->portComboBox->currentText());
}

int KaDialogOpenStream::maxSize() const
{
    return ui->maxSizeSpinBox->value();
}

int KaDialogOpenStream::batchSize() const
{
    return ui->batchSizeSpinBox->value();
}

bool KaDialogOpenStream::isValidPort(const QString& port)
{
    const QRegExp digits(QStringLiteral("[0-9]{1,5}"));
    // toInt alone would also take a sign or surrounding spaces. Five digits at most always fit an
    // int; 0 and 70000 then fail the range, while 00080 passes as 80.
    if (!digits.exactMatch(port))
        return false;
    const int value = port.toInt();
    return value >= 1 && value <= 65535;
}

// Can be called without the OK button, hence the second test; on refusal the dialog stays open.
void KaDialogOpenStream::accept()
{
    // A port outside 1..65535 would be wrapped to another service by the
    // socket layer, or make the address read as a file name.
    if (!isValidPort(ui->portComboBox->currentText()))
        return;
    QDialog::accept();
}

void KaDialogOpenStream::updateOkButton()
{
    if (QPushButton* ok = ui->buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(isValidPort(ui->portComboBox->currentText()));
}
