// The avalanche detector: one step of an instance per frame, from the
// activity events of the frame to the alarm status and its statistics.
#include "alarm_p.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The frame of the step: its time stamp and the engine's frame count.
struct StepFrame
{
    qint64 t;
    int frameNo;
};

// The record as one evaluation applies it: while an alarm runs, the off
// threshold (the on threshold when it is 0) holds it, and a frame needs only
// the per-row minimum as its sum.
NyAlarmParamsAvalanche0 evaluationLimits(const NyAlarmParamsAvalanche0& P, bool alarmRuns)
{
    NyAlarmParamsAvalanche0 limits = P;
    if (alarmRuns) {
        if (P.mActivityOffThreshold != 0.0f)
            limits.mActivityOnThreshold = P.mActivityOffThreshold;
        limits.mActivitySumSumMin = P.mActivitySumPerRowMin;
    }
    return limits;
}

// The events of a frame of a running alarm go into its statistics.
void addAlarmEvents(VariablesAvalanche0& V, const NyAlarmResultDetailsAvalanche0& D, int lengthMin, qint64 t)
{
    V.mAlarmOffAfterRun = 0;
    V.mStats.alarmSumsum += D.mActivitySumSum;
    if (D.mActivitySumSum > V.mStats.highestAlarmSum.first)
        V.mStats.highestAlarmSum = qMakePair(D.mActivitySumSum, qint64(t));
    const int nBits = kChannels;
    for (int r = 0; r < D.mEvents.size() && r < V.mStats.eventsPerRG.size(); ++r) {
        const QList<int>& evPos = D.mEvents.at(r).evPos;
        if (evPos.isEmpty())
            continue;
        QBitArray& bits = V.mStats.eventsPerRG[r];
        if (bits.isEmpty())
            bits = QBitArray(nBits, false);
        for (int s : evPos) {
            const int first = std::max(s, 0);
            const int last = std::min(s + lengthMin - 1, nBits - 1);
            for (int k = first; k <= last; ++k)
                bits.setBit(k);
        }
    }
}

void startAlarm(VariablesAvalanche0& V, const NyAlarmParamsAvalanche0& P, const NyAlarmResultDetailsAvalanche0& D,
                StepFrame f)
{
    V.mIsAlarmActive = true;
    V.mAlarmOffAfterRun = 0;
    V.mStats = NyAlarmAlarmStatistic();
    V.mStats.eventsPerRG = QVector<QBitArray>(D.mEvents.size());
    V.mStats.alarmOnTime = qMakePair(qint64(f.t), f.frameNo);
    V.mStats.channelLimits = qMakePair(unsigned(P.mIgnoreColsLeft), unsigned(P.mIgnoreColsRight));
    V.mStats.alarmSumsum = D.mActivitySumSum;
    if (D.mActivitySumSum > 0.0f)
        V.mStats.highestAlarmSum = qMakePair(D.mActivitySumSum, qint64(f.t));
}

// Events while no alarm runs: a pre-alarm, or the start of an alarm when
// the group's lower end came one or two gates closer than the remembered
// one. Either way the position is remembered for the next T frames.
NyAlarmStatus preAlarm(VariablesAvalanche0& V, const NyAlarmParamsAvalanche0& P,
                       const NyAlarmResultDetailsAvalanche0& D, int T, StepFrame f)
{
    NyAlarmStatus status = NY_ALARM_PREALARM;
    const int c = V.mAlarmRgToPosPrevious;
    const int L = D.mRgGroupHit.lowerRg;
    if (c != 0) {
        if (P.mEnablePreAlarmSameRgs && V.mAlarmRgMSumPosPrevious == D.mActiveRGPos && c == L) {
            status = NY_ALARM_PREALARM_SAME_RGS;
        } else if ((c == L + 1 || c == L + 2) && !V.mRGnoAlarmTrigger.contains(L)) {
            status = NY_ALARM_ALARM_ON;
            startAlarm(V, P, D, f);
        }
    }
    V.mAlarmRgToPosPrevious = L;
    V.mAlarmRgMSumPosPrevious = D.mActiveRGPos;
    V.mAlarmRgPosTriggerValid = T < 1 ? 2 : T + 1;
    return status;
}

bool touchesSpecialGate(const VariablesAvalanche0& V, const NyEventRange& hit)
{
    if (!(hit.groupSum > 0.0f))
        return false;
    for (int g = hit.lowerRg; g <= hit.upperRg; ++g) {
        if (V.mRangegatesUsed.contains(g) && V.mRangegatesSpecial.contains(g))
            return true;
    }
    return false;
}

void forgetPosition(VariablesAvalanche0& V)
{
    V.mAlarmRgMSumPosPrevious = 0;
    V.mAlarmRgToPosPrevious = 0;
    V.mAlarmRgPosTriggerValid = 0;
}

// A running alarm whose run-on is used up (status still preparing) ends;
// any other keeps running.
NyAlarmStatus endOrKeepAlarm(VariablesAvalanche0& V, NyAlarmResultDetailsAvalanche0& D, NyAlarmStatus status,
                             StepFrame f)
{
    if (status == NY_ALARM_PREPARING) {
        D.mActiveRGPos = V.mActiveRGPosPrev;
        D.mRgGroupHitPrev = V.mPrevRgGrHitAO;
        V.mStats.isValid = true;
        V.mStats.alarmOffOverrunTime = qMakePair(qint64(f.t), f.frameNo);
        V.mIsAlarmActive = false;
        V.mActiveRGPosPrev = D.mActiveRGPos;
        return NY_ALARM_ALARM_OFF;
    }
    V.mActiveRGPosPrev = D.mActiveRGPos;
    forgetPosition(V);
    return status;
}

// The remembered position lapses frame by frame.
void ageIdle(VariablesAvalanche0& V)
{
    if (V.symRstAfter > 0)
        --V.symRstAfter;
    else
        V.symmetricFrCounter = 0;
    if (V.mAlarmRgPosTriggerValid > 0) {
        if (--V.mAlarmRgPosTriggerValid == 0) {
            V.mAlarmRgMSumPosPrevious = 0;
            V.mAlarmRgToPosPrevious = 0;
        }
    }
}

} // namespace

NyAlarmStatus NyAlarmPrivate::idleAvalanche0(VariablesAvalanche0& V, const NyAlarmResultDetailsAvalanche0& D,
                                             NyAlarmStatus status)
{
    V.mActiveRGPosPrev = D.mActiveRGPos;
    if (D.mSymRGevents <= V.mRangegatesUsed.size() / 2) {
        ageIdle(V);
        return status == NY_ALARM_PREPARING ? NY_ALARM_NONE : status;
    }
    // Most gates active only in the normalised frame: the background is
    // suspect, and after the fourth such frame it is made again.
    forgetPosition(V);
    ++V.symmetricFrCounter;
    V.symRstAfter = 10;
    if (V.symmetricFrCounter <= 3)
        return NY_ALARM_WARNING_SYMMETRIC;
    resetBackgroundHistory();
    V.symmetricFrCounter = 0;
    return NY_ALARM_RST_BG_FROM_SYM;
}

bool NyAlarmPrivate::stepAvalanche0(int i, qint64 t, NyAlarmResult& res)
{
    VariablesAvalanche0& V = mAv0[i];
    const NyAlarmParamsAvalanche0& P = mParamsAvalanche0[i];
    const int T = mParams.mToWardSearchFrames;
    const StepFrame f{t, mFrameCount};
    NyAlarmResultAvalanche0& out = res.mAvalanche0[i];
    NyAlarmResultDetailsAvalanche0& D = out.mDetails;

    evaluateActivities<float>(mNorm, mActivityWOsym, evaluationLimits(P, V.mIsAlarmActive), V.mRangegatesUsed, D);

    NyAlarmStatus status = NY_ALARM_PREPARING;
    const bool hadEvents = D.mHasEvents;
    bool runsOn = false;
    if (hadEvents && V.mIsAlarmActive) {
        status = NY_ALARM_ALARM;
        addAlarmEvents(V, D, P.mActivityLengthMin, t);
    } else if (hadEvents) {
        status = preAlarm(V, P, D, T, f);
    } else if (V.mIsAlarmActive && V.mAlarmOffAfterRun < T) {
        ++V.mAlarmOffAfterRun;
        status = NY_ALARM_ALARM;
        runsOn = true;
    }

    // The last frame with events (or the alarm's start) is the one an
    // ending alarm reports as its last group.
    if (!runsOn && V.mAlarmOffAfterRun == 0) {
        V.mPrevRgGrHitAO = D.mRgGroupHit;
        V.mPrevRgGrHitAO.frameNr = f.frameNo;
        V.mStats.alarmOffTime = qMakePair(qint64(t), f.frameNo);
    }

    if (status == NY_ALARM_ALARM && touchesSpecialGate(V, D.mRgGroupHit))
        status = NY_ALARM_ALARM_SPECIAL_RG;

    if (V.mIsAlarmActive)
        status = endOrKeepAlarm(V, D, status, f);
    else
        status = idleAvalanche0(V, D, status);

    if (V.mStats.isValid)
        D.mStat = V.mStats;
    out.mAlarmStatus = status;
    return hadEvents;
}
