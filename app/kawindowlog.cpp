#include "kawindowlog.h"

// Info and above on by default, debug off.
Q_LOGGING_CATEGORY(kaLogWindow, "tolvane.window", QtInfoMsg)
