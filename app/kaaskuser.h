// The modal questions and file choosers of the recording, export and
// parameter-file actions, in one place so that tests can answer them
// instead of a user.
#ifndef KAASKUSER_H
#define KAASKUSER_H

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

struct KaMessage
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QString informative;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// A modal message box without a parent window; the button chosen.
int kaAskUser(const KaMessage& m);

enum class KaFileChoice
{
    Save,
    Open
};

// A file chooser (the toolkit's own dialog); empty when cancelled.
QString kaAskFileName(QWidget* parent, KaFileChoice kind, const QString& caption, const QString& preset,
                      const QString& filter);

// Tests answer in place of the user; empty functions restore the dialogs.
struct KaAskUserHooks
{
    std::function<int(const KaMessage&)> message;
    std::function<QString(KaFileChoice kind, const QString& caption, const QString& preset, const QString& filter)> file;
};
void kaSetAskUserHooks(const KaAskUserHooks& hooks);

#endif
