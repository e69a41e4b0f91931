// Private part of the detection engine: its state and the per-instance
// records of the three detector kinds.
#ifndef NY_ALARM_P_H
#define NY_ALARM_P_H

#include <QList>
#include <QVector>

#include <vector>

#include "ny/alarm.h"
#include "ny/average.h"

// The background history: matrices oldest first. Emptying it and dropping
// the oldest keep the matrices' storage for the entries that follow, so that
// a history that is emptied and refilled (at every background reset) does
// not hand its memory back and fetch it again entry by entry.
class NyMatrixHistory
{
public:
    bool empty() const { return mCount == 0; }
    int size() const { return mCount; }
    const NyMatrixFloat& front() const { return mSlots[size_t(mFirst)]; }
    void clear()
    {
        mFirst = 0;
        mCount = 0;
    }
    void popFront()
    {
        mFirst = (mFirst + 1) % int(mSlots.size());
        --mCount;
    }
    // Takes m's storage; m receives the storage the entry had before.
    void pushBack(NyMatrixFloat& m)
    {
        if (mCount == int(mSlots.size())) {
            // Full ring: a new slot at the logical end, which lies just
            // before the oldest entry.
            mSlots.insert(mSlots.begin() + mFirst, NyMatrixFloat());
            if (mCount > 0)
                ++mFirst;
        }
        mSlots[size_t((mFirst + mCount) % int(mSlots.size()))].swap(m);
        ++mCount;
    }

private:
    std::vector<NyMatrixFloat> mSlots;
    int mFirst = 0;
    int mCount = 0;
};

// State of one avalanche detector instance.
struct VariablesAvalanche0
{
    void clear() { *this = VariablesAvalanche0(); }

    QList<int> mRangegatesUsed;
    QList<int> mRangegatesSpecial;
    QList<int> mRGnoAlarmTrigger;
    bool mIsAlarmActive = false;
    int mAlarmRgMSumPosPrevious = 0;
    int mAlarmRgToPosPrevious = 0;
    int mAlarmRgPosTriggerValid = 0;
    int mActiveRGPosPrev = 0;
    NyEventRange mPrevRgGrHitAO;
    int symmetricFrCounter = 0;
    int symRstAfter = 0;
    int mAlarmOffAfterRun = 0;
    NyAlarmAlarmStatistic mStats;
};

// State of one water-level detector instance.
struct VariablesWaterLevel0
{
    void clear() { *this = VariablesWaterLevel0(); }

    bool mIsAlarmActive = false;
    bool mIsIncidenceActive = false;
    QList<float> mSums;
    float mSumsSum = 0.0f;
};

// State of one rain detector instance.
struct VariablesRain0
{
    void clear() { *this = VariablesRain0(); }

    bool mIsAlarmActive = false;
};

class NyAlarmPrivate
{
public:
    NyAlarmPrivate();

    void initialise(int nRangegates);
    void feed(NyFrame& mfr, qint64 timestamp);

    void readProcessParametersV1(const rrd_process_params_v1& pp);
    void writeProcessParameters(rrd_info* info) const;

    bool anyAvalanche0() const;
    bool anyWaterLevel0() const;
    bool anyLive() const;
    bool anyVelocity() const;

    NyAlarmParams mParams;
    QVector<bool> mEnabledAlarmAvalanche0;
    QVector<NyAlarmParamsAvalanche0> mParamsAvalanche0;
    QVector<bool> mEnabledAlarmRain0;
    QVector<NyAlarmParamsRain0> mParamsRain0;
    QVector<bool> mEnabledAlarmWaterLevel0;
    QVector<NyAlarmParamsWaterLevel0> mParamsWaterLevel0;
    bool mEnabledLiveChannel0 = false;
    bool mEnabledLiveActivity = false;
    bool mEnabledLiveMainVelocity = false;
    bool mEnabledLiveMaxVelocity = false;
    bool mEnabledLiveMedianVelocity = false;
    int mFrameCount = 0;
    NyAverage mCurrentAvg;
    NyMatrixFloat mFrame0;
    NyAlarmResultSharedPtr mResult;
    float prevPeakSum = 0.0f;
    int peakDropCounter = 0;
    bool mIsAnAv0AlarmActive = false;
    NyAverage mBackground;
    NyMatrixHistory mBackgroundFrames;
    NyMatrixFloat mCurrentBGFrame;
    bool mCurrentBGFrameIsValid = false;
    bool mHoldBackground = false;
    QList<NyColumn<float>> mActSumBgRow;
    NyAverage mCurrentAvgRain;
    int mRainAvgLength = 1; // the window length of mCurrentAvgRain
    std::vector<VariablesAvalanche0> mAv0;
    std::vector<VariablesWaterLevel0> mWl0;
    std::vector<VariablesRain0> mRn0;

private:
    void detect(const NyFrame& fr, const NyMatrixFloat& m, qint64 timestamp, NyAlarmResult& res);
    void computeLive(const NyFrame& fr, NyAlarmResult& res);
    bool stepAvalanche0(int i, qint64 timestamp, NyAlarmResult& res);
    void evaluateWaterLevel0(int i, const NyMatrixFloat& m, NyAlarmResult& res);
    void evaluateRain0(int i, NyAlarmResult& res);
    void feedBackground(const NyMatrixFloat& m);
    void releaseBackground();
    void resetBackgroundHistory();

    // Work matrices reused from frame to frame. The normalised frame of a
    // detection is the result's own matrix, so it is not kept here.
    NyMatrixFloat mConverted;      // the frame being fed, before it becomes mFrame0
    NyMatrixFloat mBlurred;        // the engine's blurred frame
    NyMatrixFloat mActivityWOsym;  // symmetry-corrected activity of one detection
    NyMatrixFloat mRainFrame;      // the rain detectors' blurred frame
    NyMatrixFloat mRainAverage;    // the rain average of this frame
    NyMatrixFloat mBackgroundAverage; // storage for the next background average
};

#endif // NY_ALARM_P_H
