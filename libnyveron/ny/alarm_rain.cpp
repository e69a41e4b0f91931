// The rain detector: the band sums of the blurred and averaged frame per
// range gate over those of earlier frames, against the alarm thresholds.
#include "alarm_p.h"

#include <algorithm>
#include <cmath>

void NyAlarmPrivate::evaluateRain0(int i, NyAlarmResult& res)
{
    const NyAlarmParamsRain0& P = mParamsRain0[i];
    VariablesRain0& V = mRn0[i];
    NyAlarmResultRain0& out = res.mRain0[i];

    const NyMatrixFloat* f = mFrame0.data();
    if (P.mAvgSpectrumRadius > 0) {
        blurInto<float>(*mFrame0, P.mAvgSpectrumRadius, mRainFrame);
        f = &mRainFrame;
    }
    // The average of a window of one frame is that frame divided by 1, which
    // is the frame itself: such a window is neither fed nor read, and no new
    // matrix is made for the first frame of a longer one either.
    if (mRainAvgLength != 1) {
        mCurrentAvgRain.feed(*f);
        if (mCurrentAvgRain.avgFrameCount() != 1) {
            mCurrentAvgRain.avg(mRainAverage);
            f = &mRainAverage;
        }
    }
    const NyColumn<float> s = nySumsPerRow<float>(*f, P.mChBegin, kChannels - P.mChBegin - P.mChWidth);

    // The history keeps at least the newest sums, so that a ratio always has
    // a background: a delay below 1 (possible only through setParams) acts
    // as 1, and a history emptied while an alarm ran takes the current sums.
    if (!V.mIsAlarmActive || mActSumBgRow.isEmpty()) {
        mActSumBgRow.append(s);
        if (mActSumBgRow.size() > std::max(1, P.mAlarmBgFrDelay))
            mActSumBgRow.removeFirst();
    }

    const NyColumn<float>& oldest = mActSumBgRow.first();
    const NyColumn<float>& newest = mActSumBgRow.last();
    const int rows = int(s.rows());
    out.mActivitySumPerRG.reserve(rows);
    for (int j = 0; j < rows; ++j) {
        if (P.mIgnoreRangegates.contains(j)) {
            out.mActivitySumPerRG.append(0.0f);
            continue;
        }
        const float b = V.mIsAlarmActive ? (oldest(j) + newest(j)) * 0.5f : (oldest(j) + s(j)) * 0.5f;
        out.mActivitySumPerRG.append(s(j) / b);
        out.actBGSumSum += b;
        out.actSumSum += s(j);
    }

    if (P.mThresholdAlarmOn == 0.0f)
        return;

    float greatest = 0.0f;
    float second = 0.0f;
    for (float r : qAsConst(out.mActivitySumPerRG)) {
        if (r > greatest) {
            second = greatest;
            greatest = r;
        } else if (r > second) {
            second = r;
        }
    }
    out.mActivitySum = (greatest + second) * 0.5f;

    if (V.mIsAlarmActive) {
        const float off = P.mThresholdAlarmOff != 0.0f ? P.mThresholdAlarmOff : P.mThresholdAlarmOn;
        if (out.mActivitySum > off) {
            out.mAlarmStatus = NY_ALARM_ALARM;
        } else {
            out.mAlarmStatus = NY_ALARM_ALARM_OFF;
            V.mIsAlarmActive = false;
        }
    } else if (out.mActivitySum > P.mThresholdAlarmOn) {
        out.mAlarmStatus = NY_ALARM_ALARM_ON;
        V.mIsAlarmActive = true;
    } else {
        out.mAlarmStatus = NY_ALARM_NONE;
    }
}
