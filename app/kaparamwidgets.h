// The detection parameters of the Parameters dock as settings keys, and the
// fill of the same widgets from a frame's process-parameter block. One pair
// of operations serves the per-user settings, the parameter files "*.ini"
// and the clipboard text: a parameter file is an INI file with these keys.
#ifndef KAPARAMWIDGETS_H
#define KAPARAMWIDGETS_H

class QSettingsExt;
class Ui_KaMainWindow;
struct rrd_info;

// Writes every parameter key (76 in six groups) from the current widget
// values, nothing else.
void kaWriteSettingsParam(const Ui_KaMainWindow& ui, QSettingsExt& settings);

// Sets each widget whose key the settings hold, in key order; an absent key
// leaves its widget as it is. The widgets clamp to their ranges and their
// usual change handlers run (a rain channel begin lowers the width maximum
// before the width is read).
void kaReadSettingsParam(Ui_KaMainWindow& ui, QSettingsExt& settings);

// Fills the widgets from the process parameters of a frame header. Without
// a header, without process parameters, or with no detector switched on in
// them, nothing changes; detector groups the block does not switch on keep
// their state and values.
void kaReadSettingsParam(Ui_KaMainWindow& ui, const rrd_info* info);

#endif // KAPARAMWIDGETS_H
