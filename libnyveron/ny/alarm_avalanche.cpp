// The avalanche detector: one step of an instance per frame, from the
// activity events of the frame to the alarm status and its statistics.
#include "alarm_p.h"

#include <algorithm>
#include <cmath>
#include <limits>

bool NyAlarmPrivate::stepAvalanche0(int i, qint64 t, NyAlarmResult& res)
{
    VariablesAvalanche0& V = mAv0[i];
    const NyAlarmParamsAvalanche0& P = mParamsAvalanche0[i];
    const int T = mParams.mToWardSearchFrames;
    const int frameNo = mFrameCount;
    NyAlarmResultAvalanche0& out = res.mAvalanche0[i];
    NyAlarmResultDetailsAvalanche0& D = out.mDetails;

    float threshold = P.mActivityOnThreshold;
    float sumPerRowMin = P.mActivitySumPerRowMin;
    float sumSumMin = P.mActivitySumSumMin;
    if (V.mIsAlarmActive) {
        threshold = P.mActivityOffThreshold != 0.0f ? P.mActivityOffThreshold : P.mActivityOnThreshold;
        sumSumMin = P.mActivitySumPerRowMin;
    }
    nyEvaluateActivities<float>(mNorm, mActivityWOsym, P, threshold, P.mIgnoreColsLeft,
                                P.mIgnoreColsRight, sumPerRowMin, sumSumMin, V.mRangegatesUsed, D);

    NyAlarmStatus status = NY_ALARM_PREPARING;
    const bool hadEvents = D.mHasEvents;
    bool skipRemember = false;

    if (hadEvents && V.mIsAlarmActive) {
        status = NY_ALARM_ALARM;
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
                const int last = std::min(s + P.mActivityLengthMin - 1, nBits - 1);
                for (int k = first; k <= last; ++k)
                    bits.setBit(k);
            }
        }
    } else if (hadEvents) {
        status = NY_ALARM_PREALARM;
        const int c = V.mAlarmRgToPosPrevious;
        const int L = D.mRgGroupHit.lowerRg;
        if (c != 0) {
            if (P.mEnablePreAlarmSameRgs && V.mAlarmRgMSumPosPrevious == D.mActiveRGPos && c == L) {
                status = NY_ALARM_PREALARM_SAME_RGS;
            } else if ((c == L + 1 || c == L + 2) && !V.mRGnoAlarmTrigger.contains(L)) {
                status = NY_ALARM_ALARM_ON;
                V.mIsAlarmActive = true;
                V.mAlarmOffAfterRun = 0;
                V.mStats = NyAlarmAlarmStatistic();
                V.mStats.eventsPerRG = QVector<QBitArray>(res.mAvalanche0[i].mDetails.mEvents.size());
                V.mStats.alarmOnTime = qMakePair(qint64(t), frameNo);
                V.mStats.channelLimits = qMakePair(unsigned(P.mIgnoreColsLeft), unsigned(P.mIgnoreColsRight));
                V.mStats.alarmSumsum = D.mActivitySumSum;
                if (D.mActivitySumSum > 0.0f)
                    V.mStats.highestAlarmSum = qMakePair(D.mActivitySumSum, qint64(t));
            }
        }
        V.mAlarmRgToPosPrevious = L;
        V.mAlarmRgMSumPosPrevious = D.mActiveRGPos;
        V.mAlarmRgPosTriggerValid = T < 1 ? 2 : T + 1;
    } else if (V.mIsAlarmActive && V.mAlarmOffAfterRun < T) {
        ++V.mAlarmOffAfterRun;
        status = NY_ALARM_ALARM;
        skipRemember = true;
    }

    if (!skipRemember && V.mAlarmOffAfterRun == 0) {
        V.mPrevRgGrHitAO = D.mRgGroupHit;
        V.mPrevRgGrHitAO.frameNr = frameNo;
        V.mStats.alarmOffTime = qMakePair(qint64(t), frameNo);
    }

    if (status == NY_ALARM_ALARM && D.mRgGroupHit.groupSum > 0.0f) {
        for (int g = D.mRgGroupHit.lowerRg; g <= D.mRgGroupHit.upperRg; ++g) {
            if (V.mRangegatesUsed.contains(g) && V.mRangegatesSpecial.contains(g)) {
                status = NY_ALARM_ALARM_SPECIAL_RG;
                break;
            }
        }
    }

    if (V.mIsAlarmActive) {
        if (status == NY_ALARM_PREPARING) {
            status = NY_ALARM_ALARM_OFF;
            D.mActiveRGPos = V.mActiveRGPosPrev;
            D.mRgGroupHitPrev = V.mPrevRgGrHitAO;
            V.mStats.isValid = true;
            V.mStats.alarmOffOverrunTime = qMakePair(qint64(t), frameNo);
            V.mIsAlarmActive = false;
            V.mActiveRGPosPrev = D.mActiveRGPos;
        } else {
            V.mActiveRGPosPrev = D.mActiveRGPos;
            V.mAlarmRgMSumPosPrevious = 0;
            V.mAlarmRgToPosPrevious = 0;
            V.mAlarmRgPosTriggerValid = 0;
        }
    } else {
        if (D.mSymRGevents > V.mRangegatesUsed.size() / 2) {
            status = NY_ALARM_WARNING_SYMMETRIC;
            V.mAlarmRgMSumPosPrevious = 0;
            V.mAlarmRgToPosPrevious = 0;
            V.mAlarmRgPosTriggerValid = 0;
            ++V.symmetricFrCounter;
            V.symRstAfter = 10;
            if (V.symmetricFrCounter > 3) {
                resetBackgroundHistory();
                status = NY_ALARM_RST_BG_FROM_SYM;
                V.symmetricFrCounter = 0;
            }
        } else {
            if (V.symRstAfter > 0)
                --V.symRstAfter;
            else
                V.symmetricFrCounter = 0;
            if (status == NY_ALARM_PREPARING)
                status = NY_ALARM_NONE;
            if (V.mAlarmRgPosTriggerValid > 0) {
                if (--V.mAlarmRgPosTriggerValid == 0) {
                    V.mAlarmRgMSumPosPrevious = 0;
                    V.mAlarmRgToPosPrevious = 0;
                }
            }
        }
        V.mActiveRGPosPrev = D.mActiveRGPos;
    }

    if (V.mStats.isValid)
        D.mStat = V.mStats;
    out.mAlarmStatus = status;
    return hadEvents;
}
