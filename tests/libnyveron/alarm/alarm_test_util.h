// Small frames and matrices for the engine tests.
#ifndef ALARM_TEST_UTIL_H
#define ALARM_TEST_UTIL_H

#include <functional>
#include <vector>

#include "ny/alarm.h"
#include "rrd.h"

namespace alarmtest {

// An RRD0 frame of n gates whose value at (gate, channel) is f(gate, channel).
inline NyFrame makeFrame(int n, const std::function<uint32_t(int, int)>& f)
{
    NyFrame fr(n);
    rrd_info* info = fr.info();
    info->range_gates = uint16_t(n);
    info->antenna = 'A';
    for (int g = 0; g < n; ++g) {
        uint32_t* v = fr.data(g);
        v[-1] = uint32_t(g); // the block's range-gate word
        for (int c = 0; c < RRD_NR_SAMPLES; ++c)
            v[c] = f(g, c);
    }
    return fr;
}

inline NyFrame constantFrame(int n, uint32_t value)
{
    return makeFrame(n, [value](int, int) { return value; });
}

// A frame of another format (RAW or RRD), without an rrd_info header.
inline NyFrame headerlessFrame(rrd_fileformat_t format, int n, const std::function<uint32_t(int, int)>& f)
{
    RRD_FRAME* raw = rrd_frame_create(format, n);
    for (int g = 0; g < n; ++g) {
        rrd_datablock* b = rrd_frame_datablock(raw, g);
        b->rangegate = uint32_t(g);
        for (int c = 0; c < RRD_NR_SAMPLES; ++c)
            b->values[c] = f(g, c);
    }
    NyFrame fr;
    fr.getFrameData()->create(raw);
    return fr;
}

inline NyMatrixFloat matrix(int rows, float value)
{
    NyMatrixFloat m(rows, RRD_NR_SAMPLES);
    m.setConstant(value);
    return m;
}

// Feeds a frame and returns its result.
inline NyAlarmResultSharedPtr feed(NyAlarm& alarm, NyFrame fr, qint64 t = 0)
{
    alarm.feed(fr, t);
    return alarm.result();
}

} // namespace alarmtest

#endif // ALARM_TEST_UTIL_H
