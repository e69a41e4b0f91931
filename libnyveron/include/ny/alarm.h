// The detection engine: parameters, statuses, per-frame results and NyAlarm.
#ifndef NY_ALARM_H
#define NY_ALARM_H

#include <QBitArray>
#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <vector>

#include "ny/eigen.h"
#include "ny/frame.h"
#include "ny/livedata.h"
#include "rrd_info.h"

// ---- statuses ---------------------------------------------------------------

enum NyAlarmStatus
{
    NY_ALARM_NULL = 0,
    NY_ALARM_PREPARING = 1,
    NY_ALARM_NONE = 2,
    NY_ALARM_PREALARM = 3,
    NY_ALARM_PREALARM_SAME_RGS = 4,
    NY_ALARM_PREALARM_COMING = 5,
    NY_ALARM_INCIDENCE = 6,
    NY_ALARM_INCIDENCE_ON = 7,
    NY_ALARM_INCIDENCE_OFF = 8,
    NY_ALARM_ALARM = 9,
    NY_ALARM_ALARM_ON = 10,
    NY_ALARM_ALARM_SPECIAL_RG = 11,
    NY_ALARM_ALARM_OFF = 12,
    NY_ALARM_WARNING_SYMMETRIC = 13,
    NY_ALARM_WARNING_PEAK_DROP = 14,
    NY_ALARM_RST_BG_FROM_PD = 15,
    NY_ALARM_RST_BG_FROM_SYM = 16,
    NY_ALARM_ERROR_FRAME_GEOMETRY = 17,
    NY_ALARM_ERROR_DATA_INVALID = 18
};

// ---- parameters -------------------------------------------------------------

enum NyLiveVelocitySource
{
    NY_LIVE_VSOURCE_RAW = 0,
    NY_LIVE_VSOURCE_NORMALIZED = 1
};

struct NyAlarmParams
{
    NyAlarmParams(int alarmBgLength = 10, int alarmBgDelay = 40, int avgTime = 1, int avgSpectrumRadius = 0,
                  int liveChannelBegin = 100, int liveChannelEnd = 924, int liveVelocityChannelBegin = 20,
                  float liveVelocityLowLimit = 50.0f, NyLiveVelocitySource liveVelocitySource = NY_LIVE_VSOURCE_RAW,
                  int toWardSearchFrames = 10);

    int mAlarmBgLength;
    int mAlarmBgDelay;
    int mAvgTime;
    int mAvgSpectrumRadius;
    int mToWardSearchFrames;
    int mLiveChannelBegin;
    int mLiveChannelEnd;
    int mLiveVelocityChannelBegin;
    float mLiveVelocityLowLimit;
    NyLiveVelocitySource mLiveVelocitySource;
};

struct NyAlarmParamsAvalanche0
{
    int mRangegateBegin = 0;
    int mRangegateEnd = 0;
    QList<int> mIgnoreRangegates;
    QList<int> mSpecialRangegates;
    QList<int> mNoAlarmTriggerRGs;
    int mIgnoreColsLeft = 20;
    int mIgnoreColsRight = 20;
    float mActivityOnThreshold = 2.4f;
    float mActivityOffThreshold = 2.4f;
    int mActivityLengthMin = 8;
    int mEventsPerRowMin = 2;
    int mEventsPerColMin = 2;
    float mActivitySumPerRowMin = 280.0f;
    float mActivitySumSumMin = 900.0f;
    bool mEnablePreAlarmSameRgs = true;
};

struct NyAlarmParamsRain0
{
    NyAlarmParamsRain0(float thresholdAlarmOn = 0.0f, float thresholdAlarmOff = 0.0f, int chBegin = 0,
                       int chWidth = 512, int avgTime = 1, int avgSpectrumRadius = 0, int AlarmBgFrDelay = 100,
                       const QList<int>& ignoreRangegates = QList<int>());

    float mThresholdAlarmOn;
    float mThresholdAlarmOff;
    int mChBegin;
    int mChWidth;
    int mAvgTime;
    int mAvgSpectrumRadius;
    int mAlarmBgFrDelay;
    QList<int> mIgnoreRangegates;
};

struct NyAlarmParamsWaterLevel0
{
    explicit NyAlarmParamsWaterLevel0(int nSamples = 80);

    int mChBegin = 0;
    int mChWidth = 0;
    int mRangegate = 0;
    int mNSamples;
    float mThresholdIncidenceOn = 0.0f;
    float mThresholdIncidenceOff = 0.0f;
    float mThresholdAlarmOn = 0.0f;
    float mThresholdAlarmOff = 0.0f;
};

// True when the header exists and carries a version-1 process-parameter block.
bool nyHasProcessParameters(const rrd_info* fr_info);
// Range-gate set of four words <-> ascending list of gates 0..127.
QList<int> nyReadRangegateFields(const uint32_t* fields);
void nyWriteRangegateFields(uint32_t* fields, const QList<int>& rgs);

// ---- results ----------------------------------------------------------------

struct NyAlarmResultBase
{
    NyAlarmResultBase(NyAlarmStatus status = NY_ALARM_NULL) : mAlarmStatus(status) {}
    bool isValid() const { return mAlarmStatus != NY_ALARM_PREPARING; }

    NyAlarmStatus mAlarmStatus;
};

// A group of adjacent hit range gates; all zero means no group.
struct NyEventRange
{
    int lowerRg = 0;
    int upperRg = 0;
    int colLen = 0;
    int maxSumRg = 0;
    float maxSumRgSum = 0.0f;
    float groupSum = 0.0f;
    int frameNr = 0;
};

struct NyAlarmResultDetailsAvalanche0Events
{
    QList<int> evPos;
    bool symmetric = false;
};

// Statistic of the last completed avalanche alarm of an instance. Frame
// counts are the engine's own count since its last initialisation.
struct NyAlarmAlarmStatistic
{
    bool isValid = false;
    QPair<qint64, int> alarmOnTime;
    QPair<qint64, int> alarmOffTime;
    QPair<qint64, int> alarmOffOverrunTime;
    QPair<float, qint64> highestAlarmSum;
    QPair<unsigned int, unsigned int> channelLimits;
    float alarmSumsum = 0.0f;
    QVector<QBitArray> eventsPerRG;
};

struct NyAlarmResultDetailsAvalanche0
{
    explicit NyAlarmResultDetailsAvalanche0(int nRangegates = 0)
        : mEvents(nRangegates), mActivitySums(nRangegates, 0.0f)
    {
    }

    NyAlarmAlarmStatistic mStat;
    bool mHasEvents = false;
    int mActiveRGPos = 0;
    float mActivitySumSum = 0.0f;
    int mEventsCount = 0;
    NyEventRange mRgGroupHit;
    NyEventRange mRgGroupHitPrev;
    int mSymRGevents = 0;
    QVector<NyAlarmResultDetailsAvalanche0Events> mEvents;
    QVector<float> mActivitySums;
};

struct NyAlarmResultAvalanche0 : NyAlarmResultBase
{
    explicit NyAlarmResultAvalanche0(int nRangegates = 0) : NyAlarmResultBase(NY_ALARM_NULL), mDetails(nRangegates) {}

    NyAlarmResultDetailsAvalanche0 mDetails;
};

struct NyAlarmResultRain0 : NyAlarmResultBase
{
    NyAlarmResultRain0() : NyAlarmResultBase(NY_ALARM_NULL) {}

    QVector<float> mActivitySumPerRG;
    float mActivitySum = 0.0f;
    float actSumSum = 0.0f;
    float actBGSumSum = 0.0f;
};

struct NyAlarmResultWaterLevel0 : NyAlarmResultBase
{
    NyAlarmResultWaterLevel0() : NyAlarmResultBase(NY_ALARM_NULL) {}

    float mSum = 0.0f;
};

// A frame matrix shared read-only: between the frame's packet and its
// result, and between the results that one background serves.
typedef QSharedPointer<const NyMatrixFloat> NyMatrixFloatConstSharedPtr;

// A background that is exactly the mean of whole frames: the frames (shared
// with their packets) and the window length, from which the matrix is made
// on request. The engine uses this form while its running sum of frame
// values is exact (whole numbers below 2^24 in every element), so the mean
// made here equals the one it detected with bit for bit. Made under a
// lock, so results may be read from any thread; once made it is kept.
class NyBackgroundOfFrames
{
public:
    explicit NyBackgroundOfFrames(std::vector<NyFrame> frames);

    int rows() const { return mRows; }
    // Row r (1024 values into out) or the value at (r, c), without making
    // the matrix.
    void row(int r, float* out) const;
    float value(int r, int c) const;
    const float* madeData() const { return isMade() ? mMatrix->data() : nullptr; }
    bool isMade() const { return mMade.load(std::memory_order_acquire); }
    // Made on the first request and kept.
    const NyMatrixFloatConstSharedPtr& matrix() const;
    // The heap bytes it holds: the frame list, and the matrix once made.
    size_t memoryBytes() const;

private:
    std::vector<NyFrame> mFrames;
    int mRows = 0;
    mutable std::atomic<bool> mMade{false};
    mutable NyMatrixFloatConstSharedPtr mMatrix;
};

typedef QSharedPointer<const NyBackgroundOfFrames> NyBackgroundOfFramesSharedPtr;

// A matrix of a result that follows from the result's other matrices. It is
// made on the first request and kept; until then it costs no memory. Made
// under a lock, so results may be read from any thread. A matrix given
// explicitly (setStored) is kept as it is.
class NyDerivedMatrix
{
public:
    enum Kind
    {
        None = 0,           // no such matrix: an empty one
        Stored,             // given explicitly
        OfFrame,            // the result's frame converted (and blurred)
        Normalised,         // the current frame over the background
        SymHalfOfCurrent,   // the symmetric half of the current frame
        SymHalfOfNormalised // the symmetric half of the normalised frame
    };

    NyDerivedMatrix() = default;
    // A copy takes a stored matrix along and makes a derived one afresh.
    NyDerivedMatrix(const NyDerivedMatrix& other);
    NyDerivedMatrix& operator=(const NyDerivedMatrix& other);

    Kind kind() const { return mKind; }
    bool isPresent() const { return mKind != None; }
    // True once the matrix exists (stored, or derived and asked for).
    bool isMade() const { return mMade.load(std::memory_order_acquire); }
    void setKind(Kind kind);
    void setStored(const NyMatrixFloat& m);

private:
    friend struct NyAlarmResult;
    Kind mKind = None;
    mutable std::atomic<bool> mMade{false};
    mutable NyMatrixFloat mMatrix;
};

// The result of one fed frame. Written only by the feed that creates it,
// read-only afterwards (from any thread, through the shared pointer). The
// background is shared with every result made while it did not change. The
// current frame is a matrix of its own only when it averages several
// frames: when it is the fed frame (blurred or not) the result keeps the
// frame, shared, and makes the matrix only on request; when the caller gave
// the frame's matrix, it shares that. The normalised frame and the
// symmetric half follow from the current frame and the background and are
// made only when asked for.
struct NyAlarmResult
{
    explicit NyAlarmResult(int nRangegates = 0)
        : mAvalanche0(3, NyAlarmResultAvalanche0(nRangegates)), mRain0(3), mWaterLevel0(3)
    {
    }

    const NyAlarmResultAvalanche0& avalanche0(int i) const { return mAvalanche0[i]; }
    const NyAlarmResultRain0& rain0(int i) const { return mRain0[i]; }
    const NyAlarmResultWaterLevel0& waterlevel0(int i) const { return mWaterLevel0[i]; }
    const NyLiveData& liveData() const { return mLiveData; }
    // Empty matrices where the result has none.
    const NyMatrixFloat& frameCurrent() const;
    const NyMatrixFloat& avBGframe() const;
    const NyMatrixFloat& avNormframe() const;
    const NyMatrixFloat& liveSymHalfFrame() const;
    // Whether the result has the matrix, without making it.
    bool hasFrameCurrent() const { return frameCurrentRows() > 0; }
    int frameCurrentRows() const;
    bool hasAvBGframe() const { return avBGframeRows() > 0; }
    int avBGframeRows() const;
    bool hasAvNormframe() const;
    bool hasLiveSymHalfFrame() const;
    // The current frame, the normalised frame and the symmetric half into
    // out, without keeping them in the result (for a caller that keeps its
    // own copy).
    void frameCurrentInto(NyMatrixFloat& out) const;
    void avNormframeInto(NyMatrixFloat& out) const;
    void liveSymHalfFrameInto(NyMatrixFloat& out) const;
    // Row r (1024 values into out) or the value at (r, c) of those three,
    // for a result that has them and a row and channel inside, again without
    // making the matrix: what a plot of one gate or one channel over many
    // results reads.
    void frameCurrentRow(int r, float* out) const;
    float frameCurrentValue(int r, int c) const;
    void avNormframeRow(int r, float* out) const;
    void liveSymHalfFrameRow(int r, float* out) const;
    float avNormframeValue(int r, int c) const;
    float liveSymHalfFrameValue(int r, int c) const;
    // Channel c of rows 0 .. rows - 1 of those three into out[k * stride]:
    // the values of one channel lie a row apart, so they are fetched from
    // memory together before they are used.
    void frameCurrentColumn(int c, int rows, double* out, int stride) const;
    void avNormframeColumn(int c, int rows, double* out, int stride) const;
    void liveSymHalfFrameColumn(int c, int rows, double* out, int stride) const;

    const NyMatrixFloatConstSharedPtr& frameCurrentShared() const { return mFrameCurrent; }
    // A background held as frames is made (and kept) here.
    NyMatrixFloatConstSharedPtr avBGframeShared() const;
    // Row r of the background (1024 values into out), or its value at
    // (r, c), without making one held as frames.
    void avBGframeRow(int r, float* out) const;
    float avBGframeValue(int r, int c) const;
    // The background into out without keeping it; the matrix the result
    // holds (given, or made on an earlier request), else null.
    void avBGframeInto(NyMatrixFloat& out) const;
    const NyMatrixFloat* avBGframeHeld() const;

    void setFrameCurrent(const NyMatrixFloat& m)
    {
        mFrameCurrent.reset(new NyMatrixFloat(m));
        mFrameCurrentOfFrame.setKind(NyDerivedMatrix::None);
    }
    // The current frame is the frame fed, blurred with radius when above 0.
    void setFrameCurrentOfFrame(const NyFrame& fr, int blurRadius);
    void setAvBGframe(const NyMatrixFloat& m)
    {
        mAVFrameBackground.reset(new NyMatrixFloat(m));
        mAVFrameBackgroundOfFrames.reset();
    }
    void setAvNormframe(const NyMatrixFloat& m) { mAVNormFrame.setStored(m); }
    void setLiveSymHalfFrame(const NyMatrixFloat& m) { mLiveSymHalfFrame.setStored(m); }

    // The heap bytes this result accounts for: its own parts, the matrices
    // made on request, a current frame of its own (not the caller's matrix
    // of the fed frame, nor the fed frame, which its packet counts), and the
    // background only in the first result that carries it, so that a
    // background shared by many results counts once (held as frames, its
    // frame list and, once made, its matrix; the frames are their packets').
    size_t memoryBytes() const;

    // Three instances each; plain vectors, since a result is never shared
    // by copying.
    std::vector<NyAlarmResultAvalanche0> mAvalanche0;
    std::vector<NyAlarmResultRain0> mRain0;
    std::vector<NyAlarmResultWaterLevel0> mWaterLevel0;
    NyLiveData mLiveData;
    NyMatrixFloatConstSharedPtr mFrameCurrent; // a current frame of its own
    NyDerivedMatrix mFrameCurrentOfFrame;      // or one made from mFrame
    NyFrame mFrame;                            // the frame fed, shared
    int mFrameBlurRadius = 0;
    NyMatrixFloatConstSharedPtr mAVFrameBackground;
    NyBackgroundOfFramesSharedPtr mAVFrameBackgroundOfFrames; // or the frames it is the mean of
    NyDerivedMatrix mAVNormFrame;
    NyDerivedMatrix mLiveSymHalfFrame;
    bool mFrameCurrentIsInput = false;  // the fed frame's own matrix
    bool mBackgroundIsFirstUse = false; // no earlier result carries it

private:
    static Eigen::Index rowsOf(const NyMatrixFloatConstSharedPtr& m) { return m ? m->rows() : 0; }
    const NyMatrixFloat& made(const NyDerivedMatrix& m) const;
    // The current frame as a matrix: the one held or made, else made into
    // scratch (and not kept).
    const NyMatrixFloat& currentFor(NyMatrixFloat& scratch) const;
    // Asks the memory for channel c of rows 0 .. rows - 1 of the current
    // frame's source, and of the background when withBackground.
    void prefetchColumn(int c, int rows, bool withBackground) const;
    // Row r of the background: the matrix's own row when one exists, else
    // made into scratch.
    const float* bgRow(int r, float* scratch) const;
    void derive(const NyDerivedMatrix& m, NyMatrixFloat& out) const;
    void copyOf(const NyDerivedMatrix& m, NyMatrixFloat& out) const;
};

typedef QSharedPointer<NyAlarmResult> NyAlarmResultSharedPtr;

// ---- image functions of the detectors ---------------------------------------

template <typename Scalar>
using NyMatrix = typename NyEigen<Scalar>::matrix_type;
template <typename Scalar>
using NyColumn = Eigen::Matrix<Scalar, Eigen::Dynamic, 1>;

// Row-wise blur of radius 1..1024: 2*radius values (offsets -radius ..
// radius-1, wrapping at the row ends) divided by 2*radius + 1. A radius
// below 1 gives an unblurred copy, one above 1024 blurs with 1024.
template <typename Scalar>
NyMatrix<Scalar> nyRowwiseBlur(const NyMatrix<Scalar>& m, int radius);

// In the functions below, channels of a band that lie outside 0 .. 1023 and
// gates of a list outside the matrix count as empty; nothing outside is read.

// Per row, the sum of the columns borderLeft .. 1023 - borderRight.
template <typename Scalar>
NyColumn<Scalar> nySumsPerRow(const NyMatrix<Scalar>& m, int borderLeft, int borderRight);

// Per row, the first channel of every run of lengthMin channels above threshold.
template <typename Scalar>
QVector<QList<int>> nyEventsPerRow(const NyMatrix<Scalar>& m, int chxbegin, int chxend, Scalar threshold,
                                   int lengthMin);

template <typename Scalar>
void nyEvaluateActivities(const NyMatrix<Scalar>& activity, const NyMatrix<Scalar>& activityWOsym,
                          const NyAlarmParamsAvalanche0& paramsAv0, Scalar threshold, int ignoreColsLeft,
                          int ignoreColsRight, Scalar sumPerRowMin, Scalar activitySumsumMin,
                          const QList<int>& rangegatesUsed, NyAlarmResultDetailsAvalanche0& resultAv0);

template <typename Scalar>
QVector<uint16_t> nyLiveChannel0(const NyMatrix<Scalar>& currentFrame);

template <typename Scalar>
QVector<uint16_t> nyLiveActivity(const NyMatrix<Scalar>& normFrame, int channelBegin, int channelEnd);

// ---- the engine -------------------------------------------------------------

class NyAlarmPrivate;

class NyAlarm
{
public:
    NyAlarm();
    ~NyAlarm();
    NyAlarm(const NyAlarm&) = delete;
    NyAlarm& operator=(const NyAlarm&) = delete;

    // i must be 0, 1 or 2; switching does not re-initialise the engine.
    void enableAlarmAvalanche0(bool enable, int i);
    void enableAlarmRain0(bool enable, int i);
    void enableAlarmWaterLevel0(bool enable, int i);
    void enableLiveChannel0(bool enable);
    void enableLiveActivity(bool enable);
    void enableLiveMainVelocity(bool enable);
    void enableLiveMaxVelocity(bool enable);
    void enableLiveMedianVelocity(bool enable);

    bool isEnabled() const;
    bool isEnabledAlarmAvalanche0(int i) const;
    bool isEnabledAlarmRain0(int i) const;
    bool isEnabledAlarmWaterLevel0(int i) const;
    bool isEnabledLiveActivity() const;
    bool isEnabledLiveMainVelocity() const;
    bool isEnabledLiveMaxVelocity() const;
    bool isEnabledLiveMedianVelocity() const;

    const NyAlarmParams& params() const;
    const NyAlarmParamsAvalanche0& paramsAvalanche0(int i) const;
    const NyAlarmParamsRain0& paramsRain0(int i) const;
    const NyAlarmParamsWaterLevel0& paramsWaterLevel0(int i) const;

    // Each stores a copy and makes the next frame re-initialise the engine.
    void setParams(const NyAlarmParams& params);
    void setParams(const NyAlarmParamsAvalanche0& params, int i);
    void setParams(const NyAlarmParamsRain0& params, int i);
    void setParams(const NyAlarmParamsWaterLevel0& params, int i);

    void reset();
    int frameCount() const;
    NyAlarmResultSharedPtr result() const;

    // One frame of the source, in order; timestamp in microseconds.
    void feed(NyFrame& mfr, qint64 timestamp);
    // The same with the frame's float matrix made by the caller (nyConvert
    // of mfr): the engine uses it instead of converting the frame again, and
    // a result whose current frame is that matrix shares it. A null matrix,
    // or one of another height than the frame, is converted afresh.
    void feed(const NyFrame& mfr, const NyMatrixFloatConstSharedPtr& matrix, qint64 timestamp);

    // Throws std::invalid_argument("No process parameters found in rrd_info")
    // when the header carries no version-1 block.
    void readProcessParameters(const rrd_info* info);
    void writeProcessParameters(rrd_info* fr_info) const;

private:
    NyAlarmPrivate* d;
};

#endif // NY_ALARM_H
