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

// A file chooser (the toolkit's own dialog); empty when cancelled. A name
// chosen to save under gets the filter's suffix when it has none (see
// kaWithFilterSuffix), also when a test answers in place of the dialog.
QString kaAskFileName(QWidget* parent, KaFileChoice kind, const QString& caption, const QString& preset,
                      const QString& filter);

// The suffix the first pattern of a file filter stands for: "rrd0.gz" for
// "gz (*.rrd0.gz)"; empty when the filter names none.
QString kaFilterSuffix(const QString& filter);

// path with "." and the filter's suffix appended when its file name has no
// suffix (nothing after a dot), the rule of the toolkit's save dialog; a
// trailing dot is not kept. Other paths are returned as they are.
QString kaWithFilterSuffix(const QString& path, const QString& filter);

// Tests answer in place of the user; empty functions restore the dialogs.
struct KaAskUserHooks
{
    std::function<int(const KaMessage&)> message;
    std::function<QString(KaFileChoice kind, const QString& caption, const QString& preset, const QString& filter)>
        file;
};
void kaSetAskUserHooks(const KaAskUserHooks& hooks);

#endif
