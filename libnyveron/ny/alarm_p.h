// Private part of the detection engine: its state and the per-instance
// records of the three detector kinds.
#ifndef NY_ALARM_P_H
#define NY_ALARM_P_H

#include <QList>
#include <QVector>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "ny/alarm.h"
#include "ny/average.h"

// The background history: shared matrices, oldest first. A result keeps the
// background it was evaluated against, so an entry is never overwritten:
// each new average is a matrix of its own. An entry that is exactly the
// mean of whole frames also names them, and results keep those instead of
// the matrix.
struct NyBackgroundEntry
{
    NyMatrixFloatConstSharedPtr matrix;
    NyBackgroundOfFramesSharedPtr ofFrames; // null unless exact
};

class NyMatrixHistory
{
public:
    bool empty() const { return mCount == 0; }
    int size() const { return mCount; }
    const NyBackgroundEntry& front() const { return mSlots[size_t(mFirst)]; }
    void clear()
    {
        for (NyBackgroundEntry& m : mSlots)
            m = NyBackgroundEntry();
        mFirst = 0;
        mCount = 0;
    }
    void popFront()
    {
        mSlots[size_t(mFirst)] = NyBackgroundEntry();
        mFirst = (mFirst + 1) % int(mSlots.size());
        --mCount;
    }
    void pushBack(const NyBackgroundEntry& m)
    {
        if (mCount == int(mSlots.size())) {
            // Full ring: a new slot at the logical end, which lies just
            // before the oldest entry.
            mSlots.insert(mSlots.begin() + mFirst, NyBackgroundEntry());
            if (mCount > 0)
                ++mFirst;
        }
        mSlots[size_t((mFirst + mCount) % int(mSlots.size()))] = m;
        ++mCount;
    }

private:
    std::vector<NyBackgroundEntry> mSlots;
    int mFirst = 0;
    int mCount = 0;
};

// Frame-sized matrices that the engine hands out shared (a result's current
// frame, a background) come back here when their last holder lets go, on
// whatever thread that is, and serve again: a run that keeps no results
// neither frees nor fetches memory frame by frame. A few are kept, up to a
// small number of bytes; the rest are freed.
class NyMatrixPool
{
public:
    NyMatrixPool();
    // A matrix of rows x 1024; its values are whatever it held before.
    QSharedPointer<NyMatrixFloat> acquire(int rows);

private:
    struct State
    {
        ~State();
        std::mutex mutex;
        std::vector<NyMatrixFloat*> spare;
        size_t spareBytes = 0;
    };
    static void giveBack(const std::shared_ptr<State>& state, NyMatrixFloat* m);

    std::shared_ptr<State> mState;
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
    void feed(const NyFrame& mfr, const NyMatrixFloatConstSharedPtr& given, qint64 timestamp);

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
    NyMatrixFloatConstSharedPtr mFrame0; // the last frame that passed the checks
    bool mFrame0IsOwn = false;           // converted here from its frame
    NyAlarmResultSharedPtr mResult;
    float prevPeakSum = 0.0f;
    int peakDropCounter = 0;
    bool mIsAnAv0AlarmActive = false;
    NyAverage mBackground;
    NyMatrixHistory mBackgroundFrames;
    NyMatrixFloatConstSharedPtr mCurrentBGFrame;
    NyBackgroundOfFramesSharedPtr mCurrentBGOfFrames; // the frames it is the mean of, when exact
    NyMatrixFloatConstSharedPtr mLastResultBGFrame;   // the background of the last detection
    // The frames in the background average's window, oldest first, while
    // its running sum is exactly their sum (whole values, every element
    // below 2^24); emptied and mBgSumExact cleared once it is not.
    std::deque<NyFrame> mBgWindowFrames;
    bool mBgSumExact = true;
    bool mCurrentBGFrameIsValid = false;
    bool mHoldBackground = false;
    QList<NyColumn<float>> mActSumBgRow;
    NyAverage mCurrentAvgRain;
    int mRainAvgLength = 1; // the window length of mCurrentAvgRain
    std::vector<VariablesAvalanche0> mAv0;
    std::vector<VariablesWaterLevel0> mWl0;
    std::vector<VariablesRain0> mRn0;
    NyMatrixPool mPool;

private:
    // The steps of one feed, in their order. Each early end leaves the
    // statuses it set in res; feed hands the result over once.
    void evaluateFrame(const NyFrame& mfr, const NyMatrixFloatConstSharedPtr& given, qint64 timestamp,
                       NyAlarmResult& res);
    static void setAllStatuses(NyAlarmResult& res, NyAlarmStatus status);
    void markPreparing(NyAlarmResult& res) const;
    // The caller's matrix when it fits the frame, else one converted here.
    NyMatrixFloatConstSharedPtr convertedFrame(const NyFrame& mfr, const NyMatrixFloatConstSharedPtr& given);
    // The first frame after (re)initialisation.
    void startSequence(const NyMatrixFloat& frame);
    // True when the frame's channel-0 sum dropped to under a fifth of the
    // last one: the frame is not evaluated and the instances say so.
    bool holdForPeakDrop(float channel0, NyAlarmResult& res);
    // Blur, current average and detection or background; returns the
    // matrix the water-level instances read.
    NyMatrixFloatConstSharedPtr stepSpectrum(const NyFrame& mfr, const NyMatrixFloatConstSharedPtr& given,
                                             qint64 timestamp, NyAlarmResult& res);
    void stepLevelAndRain(const NyMatrixFloat& m, NyAlarmResult& res);

    // m is the frame's matrix as detection sees it; isGiven when it is the
    // caller's own.
    void detect(const NyFrame& fr, const NyMatrixFloatConstSharedPtr& m, bool isGiven, qint64 timestamp,
                NyAlarmResult& res);
    void computeLive(const NyFrame& fr, const NyMatrixFloat& cur, NyAlarmResult& res);
    bool stepAvalanche0(int i, qint64 timestamp, NyAlarmResult& res);
    // The end of a step with no alarm running: symmetric warnings and the
    // lapse of the remembered position.
    NyAlarmStatus idleAvalanche0(VariablesAvalanche0& V, const NyAlarmResultDetailsAvalanche0& D, NyAlarmStatus status);
    void evaluateWaterLevel0(int i, const NyMatrixFloat& m, NyAlarmResult& res);
    void evaluateRain0(int i, NyAlarmResult& res);
    // fr is the frame m is the conversion of, or null when m is no such
    // conversion (blurred, or the caller's matrix).
    void feedBackground(const NyMatrixFloat& m, const NyFrame* fr);
    const NyFrame* backgroundSource(const NyMatrixFloatConstSharedPtr& m, const NyFrame& fr) const;
    void releaseBackground();
    void resetBackgroundHistory();

    // Work matrices reused from frame to frame; what a result keeps is a
    // matrix of its own or shared, never one of these.
    NyMatrixFloat mNorm;          // the normalised frame of one detection
    NyMatrixFloat mActivityWOsym; // symmetry-corrected activity of one detection
    NyMatrixFloat mRainFrame;     // the rain detectors' blurred frame
    NyMatrixFloat mRainAverage;   // the rain average of this frame
};

// Helpers shared between the sources of the engine.
namespace ny_detail {

constexpr int kChannels = RRD_NR_SAMPLES;
constexpr int kHalfChannels = RRD_NR_SAMPLES / 2;

// Image helpers (alarm_image.cpp).
int clampInt(int v, int lo, int hi);
template <typename S>
S sumRange(const S* p, int b, int e);
template <typename S>
uint16_t rowActivity(const S* w, int channelBegin, int channelEnd);
void clampBand(int& b, int& e);
template <typename S>
void blurRow(const S* src, int radius, S* acc);
template <typename S>
void blurInto(const NyMatrix<S>& m, int radius, NyMatrix<S>& dst);
float blurredFrameValue(const NyFrame& fr, int radius, int r, int c);
void normaliseRow(const NyMatrixFloat& cur, const NyMatrixFloat& bg, int r, float* out);
void normaliseRow(const float* cur, const NyMatrixFloat& bg, int r, float* out);
void normaliseRow(const float* cur, const float* bgRow, float* out);
void symHalfRow(const float* s, float* half);

// One frame's evaluation by an avalanche instance (nyEvaluateActivities)
// with its limits all in the one record: the on threshold, the channel
// borders and the two sum minimums as this frame applies them.
template <typename S>
void evaluateActivities(const NyMatrix<S>& activity, const NyMatrix<S>& activityWOsym,
                        const NyAlarmParamsAvalanche0& limits, const QList<int>& rangegatesUsed,
                        NyAlarmResultDetailsAvalanche0& resultAv0);

} // namespace ny_detail

// The engine's sources call these helpers unqualified.
using namespace ny_detail;

#endif // NY_ALARM_P_H
