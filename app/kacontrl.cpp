#include "kacontrl.h"

#include <QBrush>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSettings>
#include <QShowEvent>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextDocument>

#include "kadialogeditcmds.h"
#include "qsettingsext.h"
#include "ui_kadialogcontrl.h"

namespace {

const char* const kStyleConnected = "background: lightgreen";
const char* const kStyleDisconnected = "background-color: rgb(239, 41, 41);";

// Breaks lines that would grow beyond the pane's line length; column is the
// length of the line the text continues.
QString wrapLong(const QString& text, int column)
{
    QString out;
    out.reserve(text.size() + text.size() / KaDialogContrl::kReplyMaxLineChars + 1);
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            column = 0;
        } else if (column == KaDialogContrl::kReplyMaxLineChars) {
            out += QLatin1Char('\n');
            column = 1;
        } else {
            ++column;
        }
        out += c;
    }
    return out;
}

// Keeps only the tail of a reply that alone exceeds the pane's bounds, so a
// flood is never inserted whole only to be cut again. True when it was cut.
bool keepTail(QString& text)
{
    bool cut = false;
    if (text.size() > KaDialogContrl::kReplyMaxChars) {
        text = text.right(KaDialogContrl::kReplyMaxChars);
        cut = true;
    }
    int pos = text.size();
    for (int lines = 0; lines < KaDialogContrl::kReplyMaxLines; ++lines) {
        pos = pos > 0 ? text.lastIndexOf(QLatin1Char('\n'), pos - 1) : -1;
        if (pos < 0)
            return cut;
    }
    text.remove(0, pos + 1);
    return true;
}

} // namespace

KaDialogContrl::KaDialogContrl(QWidget* parent)
    : QDialog(parent), ui(new Ui::KaDialogContrl), tcpSocket(new QTcpSocket(this))
{
    ui->setupUi(this);
    ui->plainTextEditServer->setMaximumBlockCount(kReplyMaxLines);
    inout.setDevice(tcpSocket);
    // The wire bytes must not depend on the locale the program runs in.
    inout.setCodec(QTextCodec::codecForName("UTF-8"));
    connect(tcpSocket, &QTcpSocket::readyRead, this, &KaDialogContrl::clientRead);
    connect(tcpSocket, &QTcpSocket::connected, this, &KaDialogContrl::connected);
    connect(tcpSocket, &QTcpSocket::disconnected, this, &KaDialogContrl::disconnected);
    connect(tcpSocket, &QTcpSocket::errorOccurred, this, &KaDialogContrl::displayError);
    connect(ui->plainTextEditCMD, &KaWPlainTextEdit::writeTo, this, &KaDialogContrl::clientWrite);
}

KaDialogContrl::~KaDialogContrl()
{
    // The socket, deleted with the children after this destructor, still
    // reports its disconnect: by then there is no dialog to colour.
    tcpSocket->disconnect(this);
    delete ui;
}

void KaDialogContrl::on_pushButtonConnect_clicked()
{
    ui->pushButtonConnect->setEnabled(false);
    tcpSocket->abort();
    bool ok = false;
    const QString portText = ui->lineEditIpPort->text().trimmed();
    const uint port = portText.toUInt(&ok, 10);
    if (!ok || port < 1 || port > 65535) {
        // Never cut to 16 bits: 65536 + n would reach port n.
        showConnectionError(tr("The following error occurred: %1.")
                                .arg(tr("the port \"%1\" is not a number from 1 to 65535").arg(portText)));
    } else {
        tcpSocket->connectToHost(ui->lineEditIpAddr->text().trimmed(), quint16(port), QIODevice::ReadWrite);
    }
    ui->pushButtonConnect->setEnabled(true);
}

void KaDialogContrl::connected()
{
    ui->lineEditIpAddr->setStyleSheet(QLatin1String(kStyleConnected));
}

void KaDialogContrl::disconnected()
{
    ui->lineEditIpAddr->setStyleSheet(QLatin1String(kStyleDisconnected));
}

void KaDialogContrl::displayError(QAbstractSocket::SocketError socketError)
{
    switch (socketError) {
    case QAbstractSocket::RemoteHostClosedError:
        break;
    case QAbstractSocket::HostNotFoundError:
        showConnectionError(tr("The host was not found. Please check the host name and port settings."));
        break;
    case QAbstractSocket::ConnectionRefusedError:
        showConnectionError(
            tr("The connection was refused by the peer. Make sure the radar command port is "
               "running, and check that the host name and port settings are correct."));
        break;
    default:
        showConnectionError(tr("The following error occurred: %1.").arg(tcpSocket->errorString()));
        break;
    }
    ui->pushButtonConnect->setEnabled(true);
}

void KaDialogContrl::showConnectionError(const QString& text)
{
    // Not exec(): the socket's signals keep being handled while it is shown.
    if (!errorBox) {
        errorBox =
            new QMessageBox(QMessageBox::Information, tr("Radar command port"), QString(), QMessageBox::Ok, this);
        errorBox->setAttribute(Qt::WA_DeleteOnClose);
        errorBox->setTextFormat(Qt::PlainText);
    }
    errorBox->setText(text);
    errorBox->open();
}

void KaDialogContrl::clientRead()
{
    if (!tcpSocket->isReadable())
        return;
    const QString text = inout.readAll();
    if (text.isEmpty())
        return;
    appendReply(text);
}

void KaDialogContrl::appendReply(QString text)
{
    text.remove(QLatin1Char('\r'));
    if (text.isEmpty())
        return;
    QPlainTextEdit* pane = ui->plainTextEditServer;
    QTextDocument* doc = pane->document();
    // A reply may arrive in pieces: each continues where the last one ended,
    // so the pane reads as received. A cursor of its own leaves the user's
    // selection alone.
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    text = wrapLong(text, cursor.block().length() - 1);
    if (keepTail(text)) {
        pane->clear();
        cursor = QTextCursor(doc);
    }
    QTextCharFormat format = cursor.charFormat();
    format.setForeground(QBrush(Qt::blue));
    cursor.insertText(text, format);
    // The line bound keeps the block count; this keeps the characters, whole
    // lines from the top.
    int excess = doc->characterCount() - kReplyMaxChars;
    if (excess > 0) {
        QTextBlock block = doc->firstBlock();
        int drop = 0;
        while (drop < excess && block.isValid() && block != doc->lastBlock()) {
            drop += block.length();
            block = block.next();
        }
        QTextCursor head(doc);
        head.setPosition(drop, QTextCursor::KeepAnchor);
        head.removeSelectedText();
    }
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
}

void KaDialogContrl::clientWrite(QString text)
{
    if (text.isEmpty())
        return;
    if (text.startsWith(QLatin1Char('\r')))
        text.remove(0, 1);
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (tcpSocket->state() == QAbstractSocket::ConnectedState) {
        inout << text << '\n';
        inout.flush();
    } else {
        ui->lineEditIpAddr->setStyleSheet(QLatin1String(kStyleDisconnected));
        noteNotSent(text);
    }
    clientRead();
}

void KaDialogContrl::noteNotSent(const QString& text)
{
    // Said in the pane where the answer would have come, on a line of its
    // own and in red, so it cannot be taken for a reply of the radar.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString what = lines.value(0).trimmed();
    if (what.size() > kNotSentShownChars)
        what = what.left(kNotSentShownChars);
    if (lines.size() > 1 || what.size() < lines.value(0).trimmed().size())
        what += QStringLiteral(" …");
    QPlainTextEdit* pane = ui->plainTextEditServer;
    QTextCursor cursor(pane->document());
    cursor.movePosition(QTextCursor::End);
    if (cursor.block().length() > 1)
        cursor.insertBlock();
    QTextCharFormat format = cursor.charFormat();
    format.setForeground(QBrush(Qt::red));
    cursor.insertText(tr("Not sent, no connection: %1").arg(what) + QLatin1Char('\n'), format);
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
}

void KaDialogContrl::on_pushButtonSendAll_clicked()
{
    ui->plainTextEditCMD->setTextAll();
}

void KaDialogContrl::on_pushButtonClear_clicked()
{
    ui->plainTextEditServer->clear();
    ui->plainTextEditCMD->clear();
}

void KaDialogContrl::on_pushButtonExit_clicked()
{
    close();
}

void KaDialogContrl::on_pushButtonCStart_clicked()
{
    clientWrite(QStringLiteral("START"));
}

void KaDialogContrl::on_pushButtonCStop_clicked()
{
    clientWrite(QStringLiteral("STOP"));
}

void KaDialogContrl::on_pushButtonCStatus_clicked()
{
    clientWrite(QStringLiteral("STATUS"));
}

void KaDialogContrl::on_pushButtonCWakeup_clicked()
{
    clientWrite(QStringLiteral("WAKEUP"));
}

void KaDialogContrl::on_pushButtonCSuspend_clicked()
{
    clientWrite(QStringLiteral("SUSPEND"));
}

void KaDialogContrl::showEvent(QShowEvent* event)
{
    QSettings settings;
    const QString key = QStringLiteral("streamAddress");
    if (settings.contains(key))
        ui->lineEditIpAddr->setText(settings.value(key).toString().split(QLatin1Char(':')).first());
    QDialog::showEvent(event);
}

void KaDialogContrl::loadSequence(int key)
{
    QSettingsExt settings;
    setIfValidM(sCmdList, settings, QLatin1String(kaCmdListKey));
    ui->plainTextEditCMD->clear();
    bool cut = false;
    const QString stored = kaBoundCmdSequence(sCmdList.value(key), &cut);
    const QString text = stored.isEmpty() ? kaCmdSequenceDefault(key) : stored;
    if (!text.isEmpty())
        ui->plainTextEditCMD->setText(text);
    if (cut)
        kaWarnCmdSequenceCut(this);
}

void KaDialogContrl::editSequence(int key)
{
    auto* editor = new KaDialogEditCmds(key, kaCmdSequenceDefault(key), this);
    // A closed editor is gone, not hidden: each click makes a fresh one.
    connect(editor, &QDialog::finished, editor, &QObject::deleteLater);
    editor->setWindowModality(Qt::ApplicationModal);
    editor->show();
}

void KaDialogContrl::on_pushButtonCSInit_clicked()
{
    loadSequence(1);
}

void KaDialogContrl::on_pushButtonCSDefaultProfileStart_clicked()
{
    loadSequence(2);
}

void KaDialogContrl::on_pushButtonCS1_clicked()
{
    loadSequence(3);
}

void KaDialogContrl::on_pushButtonCS2_clicked()
{
    loadSequence(4);
}

void KaDialogContrl::on_pushButtonCS3_clicked()
{
    loadSequence(5);
}

void KaDialogContrl::on_pushButtonESSmall_clicked()
{
    editSequence(1);
}

void KaDialogContrl::on_pushButtonESFull_clicked()
{
    editSequence(2);
}

void KaDialogContrl::on_pushButtonES1_clicked()
{
    editSequence(3);
}

void KaDialogContrl::on_pushButtonES2_clicked()
{
    editSequence(4);
}

void KaDialogContrl::on_pushButtonES3_clicked()
{
    editSequence(5);
}
