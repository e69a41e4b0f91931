// Hand-made frames for the detector tests: a quiet level everywhere, groups
// of gates with asymmetric activity, symmetric activity.
#ifndef ALARM_TEST_SCENES_H
#define ALARM_TEST_SCENES_H

#include <vector>

#include "alarm_test_util.h"

namespace alarmtest {

const uint32_t kQuiet = 1000;
const int kGates = 48;

// Every value kQuiet * level.
inline NyFrame quiet(double level = 1.0, int n = kGates)
{
    return constantFrame(n, uint32_t(kQuiet * level));
}

// Gates lower .. lower + count - 1 carry `channels` channels from 100 on at
// `factor` times the quiet level; against a quiet background each such gate
// has a normalised row sum of channels * (factor - 1) (320 by default: a hit
// gate, and three of them pass the default sum of sums of 900).
// `symmetric` mirrors the activity onto channels 1023 - c as well.
struct Group
{
    int lower;
    int count = 3;
    double factor = 5.0;
    int channels = 80;
    bool symmetric = false;
};

inline NyFrame frameWith(const std::vector<Group>& groups, int n = kGates)
{
    return makeFrame(n, [&groups](int g, int c) {
        for (const Group& gr : groups) {
            if (g < gr.lower || g >= gr.lower + gr.count)
                continue;
            const bool inBand = c >= 100 && c < 100 + gr.channels;
            const bool inMirror = gr.symmetric && 1023 - c >= 100 && 1023 - c < 100 + gr.channels;
            if (inBand || inMirror)
                return uint32_t(kQuiet * gr.factor);
        }
        return kQuiet;
    });
}

inline NyFrame group(int lower, int count = 3)
{
    Group g;
    g.lower = lower;
    g.count = count;
    return frameWith({g});
}

// Symmetric activity in every gate: more than half of them are marked
// symmetric, none has events.
inline NyFrame symmetricAll(int n = kGates)
{
    Group g;
    g.lower = 0;
    g.count = n;
    g.symmetric = true;
    return frameWith({g}, n);
}

// An engine with avalanche instance 0 on: background of one frame, delay
// 40 (so the background in use stays frame 0 for 40 frames), current average
// of one frame, run-on T.
inline void configureOneInstance(NyAlarm& alarm, int T = 10,
                                 const NyAlarmParamsAvalanche0& p = NyAlarmParamsAvalanche0())
{
    alarm.setParams(NyAlarmParams(1, 40, 1, 0, 100, 924, 20, 50.0f, NY_LIVE_VSOURCE_RAW, T));
    alarm.setParams(p, 0);
    alarm.enableAlarmAvalanche0(true, 0);
}

// Feeds the frames one by one (time stamps 1000 * frame count) and returns
// instance i's statuses.
inline std::vector<NyAlarmStatus> statuses(NyAlarm& alarm, const std::vector<NyFrame>& frames, int i = 0)
{
    std::vector<NyAlarmStatus> out;
    for (NyFrame fr : frames) {
        alarm.feed(fr, qint64(alarm.frameCount()) * 1000);
        out.push_back(alarm.result()->avalanche0(i).mAlarmStatus);
    }
    return out;
}

} // namespace alarmtest

#endif // ALARM_TEST_SCENES_H
