/*
 * Supplies the built-in command sequences and the dialog that edits one stored slot. The
 * constructor reads the map of sequences from the settings and shows the text of its slot, or the
 * reset text if that is empty. OK takes the text back through the size bound into the map and
 * writes the map to the settings; the dialog is accepted only after that write succeeded. Reset
 * changes the editor alone, so the stored sequence stays until OK.
 */
#include "kadialogeditcmds.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

#include "qsettingsext.h"
#include "ui_kadialogeditcmds.h"

const char* const kaCmdListKey = "sCmdList";

namespace {

const char* const kSmall =
    "STOP\n"
    "RESET_DSP\n"
    "LOAD_HEXFILE_DSP\n"
    "RUN_DSP\n"
    "NAME mobil\n"
    "PARAM MODE PULSE\n"
    "PARAM RANGEGATE_WIDTH 30\n"
    "PARAM RANGE 600\n"
    "PARAM BLINDRANGE 40\n"
    "PARAM PRF 50\n"
    "PARAM PULSE_COMPRESSION_LENGTH 7\n"
    "PARAM INTEGRATE 16\n"
    "LOAD_PARAMS_DSP\n"
    "START\n"
    "STATUS\n";

const char* const kFull =
    "STOP\n"
    "RESET_DSP\n"
    "LOAD_HEXFILE_DSP\n"
    "RUN_DSP\n"
    "NAME mobil\n"
    "PARAM MODE PULSE\n"
    "PARAM RANGEGATE_WIDTH 30\n"
    "PARAM RANGE 1000\n"
    "PARAM BLINDRANGE 0\n"
    "PARAM PRF 50\n"
    "PARAM PULSE_COMPRESSION_LENGTH 7\n"
    "PARAM INTEGRATE 16\n"
    "PARAM PA_PULSE 1 1\n"
    "PARAM RX_TX_PULSE 0 0\n"
    "PARAM RX_PULSE 0 0\n"
    "PARAM COR_PULSE 1 1\n"
    "PARAM GLIDING_MEAN 0\n"
    "PARAM PULSE_DELAY 0\n"
    "PARAM TX_DELAY 0\n"
    "PARAM RX_TX_POLARITY NEGATIVE\n"
    "PARAM FREQUENCY 10426\n"
    "PARAM AMPLITUDE 16383\n"
    "PARAM LOOPS 0\n"
    "PARAM COMBINE 1\n"
    "PARAM AVERAGE_SPECTRUM 1\n"
    "LOAD_PARAMS_DSP\n"
    "START\n"
    "STATUS\n";

} // namespace

QString kaCmdSequenceSmall()
{
    return QString::fromLatin1(kSmall);
}

QString kaCmdSequenceFull()
{
    return QString::fromLatin1(kFull);
}

QString kaCmdSequenceDefault(int key)
{
    switch (key) {
    case 1:
        return kaCmdSequenceSmall();
    case 2:
        return kaCmdSequenceFull();
    default:
        return QString();
    }
}

QString kaBoundCmdSequence(const QString& text, bool* cut)
{
    // Most sequences are far below the bound in characters already; UTF-8
    // takes at most three bytes for a UTF-16 unit.
    if (text.size() <= kaCmdSequenceMaxBytes / 3) {
        *cut = false;
        return text;
    }
    // Reached from 21846 UTF-16 units on, where only the real encoded size can tell whether the
    // text fits.
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= kaCmdSequenceMaxBytes) {
        *cut = false;
        return text;
    }
    bytes.truncate(kaCmdSequenceMaxBytes);
    // A character whose bytes were cut apart goes whole.
    int end = bytes.size();
    // Continuation bytes have the form 10xxxxxx; stepping back over them leaves the lead byte of
    // the last character at end - 1.
    while (end > 0 && (uchar(bytes[end - 1]) & 0xC0) == 0x80)
        --end;
    if (end > 0 && (uchar(bytes[end - 1]) & 0x80)) {
        const uchar lead = uchar(bytes[end - 1]);
        // The lead byte tells how many bytes the character needs. A three-byte character starting
        // at offset 65534 keeps only two bytes after the cut: 65536 - 65534 = 2 is less than 3, so
        // the text ends at 65534 bytes.
        const int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (bytes.size() - (end - 1) < need)
            bytes.truncate(end - 1);
    }
    *cut = true;
    return QString::fromUtf8(bytes);
}

void kaWarnCmdSequenceCut(QWidget* parent)
{
    auto* box = new QMessageBox(
        QMessageBox::Warning, QCoreApplication::translate("KaDialogEditCmds", "Command sequence"),
        QCoreApplication::translate("KaDialogEditCmds",
                                    "The command sequence is longer than 64 KiB: only its first 64 KiB are kept."),
        QMessageBox::Ok, parent);
    // open() returns while the box is still shown, so the box lives on the heap and deletes itself
    // when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

KaDialogEditCmds::KaDialogEditCmds(int key, QString reset, QWidget* parent)
    : QDialog(parent), ui(new Ui::KaDialogEditCmds), sKey(key), sReset(std::move(reset))
{
    ui->setupUi(this);
    QSettingsExt settings;
    // The whole map is read, not just this slot, because store() writes it back under one key and
    // would otherwise drop the other slots.
    setIfValidM(sCmdList, settings, QLatin1String(kaCmdListKey));
    bool cut = false;
    const QString text = kaBoundCmdSequence(sCmdList.value(sKey), &cut);
    ui->plainTextEdit->appendPlainText(text.isEmpty() ? sReset : text);
    if (cut)
        kaWarnCmdSequenceCut(this);
}

KaDialogEditCmds::~KaDialogEditCmds()
{
    delete ui;
}

void KaDialogEditCmds::on_pushButtonReset_clicked()
{
    // appendPlainText adds to what is there, so the old text has to go first.
    ui->plainTextEdit->clear();
    ui->plainTextEdit->appendPlainText(sReset);
}

void KaDialogEditCmds::on_buttonBox_clicked(QAbstractButton* button)
{
    if (button != ui->buttonBox->button(QDialogButtonBox::Ok))
        return;
    bool cut = false;
    const QString text = kaBoundCmdSequence(ui->plainTextEdit->toPlainText(), &cut);
    if (cut) {
        // The editor shows what would be stored; a second OK stores it.
        ui->plainTextEdit->setPlainText(text);
        kaWarnCmdSequenceCut(this);
        // Leaves before the map is touched, so the shortened text is stored only if the user
        // confirms it.
        return;
    }
    // Set before store(), which writes the map and not the editor. After a failed write the next
    // OK simply sets the entry again.
    sCmdList[sKey] = text;
    // The editor closes only once the sequence is in the settings file; a
    // failed write leaves it open with the text, so nothing typed is lost.
    if (store()) {
        accept();
        return;
    }
    QSettingsExt settings;
    auto* box =
        new QMessageBox(QMessageBox::Warning, tr("Command sequence"),
                        tr("The command sequence was not stored: the settings file \"%1\" could not be written.")
                            .arg(settings.fileName()),
                        QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->open();
}

bool KaDialogEditCmds::store()
{
    QSettingsExt settings;
    settings.setValueM(QLatin1String(kaCmdListKey), sCmdList);
    // A failed write shows only here, not in setValue.
    settings.sync();
    return settings.status() == QSettings::NoError;
}
