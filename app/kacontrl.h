// The terminal to the radar's command port: a TCP client that sends radar
// commands (single words or whole stored sequences) and shows the replies.
#ifndef KACONTRL_H
#define KACONTRL_H

#include <QAbstractSocket>
#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTextStream>

class QMessageBox;
class QShowEvent;
class QTcpSocket;

namespace Ui {
class KaDialogContrl;
}

class KaDialogContrl : public QDialog
{
    Q_OBJECT

public:
    // The reply pane keeps at most this many lines and characters; older
    // replies are dropped from the top. A line longer than kReplyMaxLineChars
    // continues on the next line: one endless line would otherwise be laid
    // out anew at every piece and freeze the window.
    static constexpr int kReplyMaxLines = 5000;
    static constexpr int kReplyMaxChars = 1 << 20;
    static constexpr int kReplyMaxLineChars = 4096;
    // How much of a command that was not sent the pane repeats.
    static constexpr int kNotSentShownChars = 60;

    explicit KaDialogContrl(QWidget* parent = nullptr);
    ~KaDialogContrl() override;

public slots:
    void on_pushButtonConnect_clicked();
    void connected();
    void disconnected();
    void displayError(QAbstractSocket::SocketError socketError);
    void clientRead();
    // Sends text: one leading carriage return dropped, every other one made a
    // line feed, one line feed appended.
    void clientWrite(QString text);
    void on_pushButtonSendAll_clicked();
    void on_pushButtonClear_clicked();
    void on_pushButtonExit_clicked();
    void on_pushButtonCStart_clicked();
    void on_pushButtonCStop_clicked();
    void on_pushButtonCStatus_clicked();
    void on_pushButtonCWakeup_clicked();
    void on_pushButtonCSuspend_clicked();

    // Load a stored sequence (slots 1 to 5) into the command editor.
    void on_pushButtonCSInit_clicked();
    void on_pushButtonCSDefaultProfileStart_clicked();
    void on_pushButtonCS1_clicked();
    void on_pushButtonCS2_clicked();
    void on_pushButtonCS3_clicked();
    // Open the editor of a stored sequence (slots 1 to 5).
    void on_pushButtonESSmall_clicked();
    void on_pushButtonESFull_clicked();
    void on_pushButtonES1_clicked();
    void on_pushButtonES2_clicked();
    void on_pushButtonES3_clicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loadSequence(int key);
    void editSequence(int key);
    void showConnectionError(const QString& text);
    void appendReply(QString text);
    // Tells in the reply pane that text was not sent for want of a connection.
    void noteNotSent(const QString& text);

    Ui::KaDialogContrl* ui;
    QTcpSocket* tcpSocket;
    QTextStream inout;
    QMap<qint64, QString> sCmdList;
    // One error box at a time; a new error replaces its text.
    QPointer<QMessageBox> errorBox;
};

#endif
