// The engine's trace categories. Their debug lines (the tasks' "tsk:", the
// thread controller's "ctl:" and the frame store's "str:") are off unless a
// logging rule turns them on, e.g.
//     QT_LOGGING_RULES="tolvane.task.debug=true;tolvane.store.debug=true"
// ("tolvane.*.debug=true" for all of them); Qt's handler then leads each
// such line with its category. Warnings show as always.
#ifndef KAENGINELOG_H
#define KAENGINELOG_H

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(kaLogTask)       // tolvane.task
Q_DECLARE_LOGGING_CATEGORY(kaLogController) // tolvane.controller
Q_DECLARE_LOGGING_CATEGORY(kaLogStore)      // tolvane.store

#endif // KAENGINELOG_H
