// Helpers of the widget tests. The test main gives every test a settings
// directory of its own and turns by-name connection warnings into failures.
#ifndef GUITEST_H
#define GUITEST_H

#include <QString>

#include <functional>

#include "../common/wait_until.h"

namespace guitest {

// The bound of every wait for a condition.
constexpr int kWaitMs = 20000;

// The directory that holds this test's per-user settings (radar/tolvane.ini).
QString settingsDir();
// The path of this test's per-user settings file.
QString settingsFile();

// The shared wait (tests/common/wait_until.h) with this folder's bound.
inline bool waitUntil(const std::function<bool()>& pred, int ms = kWaitMs)
{
    return testwait::waitUntil(pred, ms);
}

} // namespace guitest

#endif
