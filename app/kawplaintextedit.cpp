/*
 * Keeps a queue beside the visible text: setText and pasting add to both, flush sends the queue
 * alone. Typed keys reach only the editor, so setTextAll is what sends them.
 */
#include "kawplaintextedit.h"

#include <QDebug>
#include <QEvent>
#include <QKeyEvent>
#include <QMimeData>

#include "kawindowlog.h"

KaWPlainTextEdit::KaWPlainTextEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    installEventFilter(this);
}

void KaWPlainTextEdit::setText(const QString& cmds)
{
    toSendText += cmds;
    appendPlainText(cmds);
}

void KaWPlainTextEdit::setTextAll()
{
    emit writeTo(toPlainText());
    toSendText.clear();
}

void KaWPlainTextEdit::flush()
{
    // The copy lets the queue be emptied before the emit, so text that a directly connected slot
    // queues stays for the next flush.
    const QString text = toSendText;
    toSendText.clear();
    emit writeTo(text);
}

bool KaWPlainTextEdit::eventFilter(QObject* object, QEvent* event)
{
    // Only watched, never swallowed: the key goes on to the editor.
    if (event->type() == QEvent::KeyPress)
        qCDebug(kaLogWindow) << "key " << static_cast<QKeyEvent*>(event)->key() << "from" << object;
    return QPlainTextEdit::eventFilter(object, event);
}

void KaWPlainTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (source && source->hasText())
        toSendText += source->text();
    QPlainTextEdit::insertFromMimeData(source);
}
