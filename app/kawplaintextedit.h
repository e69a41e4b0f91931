// The command editor of the command-port dialog: a plain-text editor that
// hands text to be sent to whoever listens on writeTo.
#ifndef KAWPLAINTEXTEDIT_H
#define KAWPLAINTEXTEDIT_H

#include <QPlainTextEdit>
#include <QString>

class QEvent;
class QMimeData;

class KaWPlainTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    // An empty editor that watches its own key presses.
    explicit KaWPlainTextEdit(QWidget* parent = nullptr);

    // Appends cmds to the queued text and to the editor as a new paragraph.
    void setText(const QString& cmds);
    // Sends the editor's whole text; the queued text is dropped.
    void setTextAll();
    // Sends the queued text and empties it.
    void flush();

    // The text queued for flush(): what setText was given and what was pasted.
    const QString& queuedText() const { return toSendText; }

signals:
    // The text travels by value: the receiver gets its own copy.
    void writeTo(const QString& text);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    QString toSendText;
};

#endif
