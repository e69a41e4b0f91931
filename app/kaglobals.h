// Names shared by the engine, the dialogs and the main window.
#ifndef KAGLOBALS_H
#define KAGLOBALS_H

#include <QString>

// Extension of the recorded minute files. Namespace-scope const: each
// translation unit that includes this header has its own copy.
const QString GZ_EXT0 = QStringLiteral(".rrd0.gz");

// What the central view shows.
enum KaShowHow
{
    SHOW_HOW_FRAME = 0,      // one frame: range gates by channels
    SHOW_HOW_RANGEGATES = 1, // one range gate over the frames held
    SHOW_HOW_VELOCITIES = 2  // one velocity channel over the frames held
};

// Run-time type values of the program's own plot items.
enum KaRttiValues
{
    KaRtti_ActivityMarker = 1000,
    KaRtti_ActivityMarkerLayer = 1001 // many alarm markers in one item
};

#endif // KAGLOBALS_H
