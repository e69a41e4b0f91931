#include "kaenginelog.h"

// Info and above on by default, debug off.
Q_LOGGING_CATEGORY(kaLogTask, "tolvane.task", QtInfoMsg)
Q_LOGGING_CATEGORY(kaLogController, "tolvane.controller", QtInfoMsg)
Q_LOGGING_CATEGORY(kaLogStore, "tolvane.store", QtInfoMsg)
