// The water-level detector: the mean sum of a band of one range gate over a
// window of frames against the alarm and incidence thresholds.
#include "alarm_p.h"

#include <algorithm>
#include <cmath>

void NyAlarmPrivate::evaluateWaterLevel0(int i, const NyMatrixFloat& m, NyAlarmResult& res)
{
    const NyAlarmParamsWaterLevel0& P = mParamsWaterLevel0[i];
    VariablesWaterLevel0& V = mWl0[i];
    NyAlarmResultWaterLevel0& out = res.mWaterLevel0[i];

    // A gate or band outside the frame counts as empty.
    float s = 0.0f;
    if (P.mRangegate >= 0 && P.mRangegate < m.rows() && P.mChWidth > 0) {
        int b = P.mChBegin;
        int e = int(std::min<int64_t>(int64_t(P.mChBegin) + P.mChWidth, kChannels));
        clampBand(b, e);
        if (b < e)
            s = sumRange(m.row(P.mRangegate).data(), b, e);
    }

    V.mSums.append(s);
    V.mSumsSum += s;
    out.mSum = V.mSumsSum / float(V.mSums.size());
    if (P.mNSamples <= V.mSums.size()) {
        V.mSumsSum -= V.mSums.first();
        V.mSums.removeFirst();
    }

    // Every comparison strict; a threshold of 0 never passes.
    const float mean = out.mSum;
    auto passes = [mean](float threshold) { return threshold != 0.0f && mean > threshold; };
    // A running alarm or incidence goes on above its off threshold, else it ends.
    auto goOnOrEnd = [&passes](bool& active, float off, NyAlarmStatus goesOn, NyAlarmStatus ends) {
        if (passes(off))
            return goesOn;
        active = false;
        return ends;
    };
    NyAlarmStatus status = NY_ALARM_NONE;
    if (V.mIsAlarmActive) {
        status = goOnOrEnd(V.mIsAlarmActive, P.mThresholdAlarmOff, NY_ALARM_ALARM, NY_ALARM_ALARM_OFF);
    } else if (passes(P.mThresholdAlarmOn)) {
        status = NY_ALARM_ALARM_ON;
        V.mIsAlarmActive = true;
        V.mIsIncidenceActive = false;
    } else if (V.mIsIncidenceActive) {
        status = goOnOrEnd(V.mIsIncidenceActive, P.mThresholdIncidenceOff, NY_ALARM_INCIDENCE, NY_ALARM_INCIDENCE_OFF);
    } else if (passes(P.mThresholdIncidenceOn)) {
        status = NY_ALARM_INCIDENCE_ON;
        V.mIsIncidenceActive = true;
    }
    out.mAlarmStatus = status;
}
