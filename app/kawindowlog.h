// The window's trace category: its debug lines ("mnw:" and notes such as
// an extraction skipped or shared tool tips) are off unless a logging rule
// turns them on: QT_LOGGING_RULES="tolvane.window.debug=true". Warnings
// show as always, and the event log's rows go to the output regardless.
#ifndef KAWINDOWLOG_H
#define KAWINDOWLOG_H

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(kaLogWindow) // tolvane.window

#endif // KAWINDOWLOG_H
