// The detection engine: its private part (setting up, feeding frames, the
// background and the detection of one frame) and NyAlarm around it.
#include "alarm_p.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace {

// Channel-0 sum: column 0 over all rows, in row order.
float channel0Sum(const NyMatrixFloat& m)
{
    float s = 0.0f;
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        s += m(r, 0);
    return s;
}

} // namespace

// ---- the engine's private part ------------------------------------------------

NyAlarmPrivate::NyAlarmPrivate()
    : mEnabledAlarmAvalanche0(3, false), mParamsAvalanche0(3), mEnabledAlarmRain0(3, false), mParamsRain0(3),
      mEnabledAlarmWaterLevel0(3, false), mParamsWaterLevel0(3), mCurrentAvg(1), mBackground(0), mCurrentAvgRain(1),
      mAv0(3), mWl0(3), mRn0(3)
{
}

bool NyAlarmPrivate::anyAvalanche0() const
{
    return mEnabledAlarmAvalanche0[0] || mEnabledAlarmAvalanche0[1] || mEnabledAlarmAvalanche0[2];
}

bool NyAlarmPrivate::anyWaterLevel0() const
{
    return mEnabledAlarmWaterLevel0[0] || mEnabledAlarmWaterLevel0[1] || mEnabledAlarmWaterLevel0[2];
}

bool NyAlarmPrivate::anyVelocity() const
{
    return mEnabledLiveMainVelocity || mEnabledLiveMaxVelocity || mEnabledLiveMedianVelocity;
}

bool NyAlarmPrivate::anyLive() const
{
    return mEnabledLiveChannel0 || mEnabledLiveActivity || anyVelocity();
}

void NyAlarmPrivate::initialise(int nRangegates)
{
    mIsAnAv0AlarmActive = false;
    mBackground.setNAvgFrames(mParams.mAlarmBgLength);
    mBackgroundFrames.clear();
    mBgWindowFrames.clear();
    mBgSumExact = true;
    mCurrentAvg.setNAvgFrames(mParams.mAvgTime);
    prevPeakSum = 0.0f;
    mCurrentBGFrameIsValid = false;
    mHoldBackground = false;
    mActSumBgRow.clear();
    // The rain average is emptied even when no rain instance is on, so that
    // one switched on later never adds frames of another geometry to it.
    mCurrentAvgRain.reset();

    for (int i = 0; i < 3; ++i) {
        if (mEnabledAlarmAvalanche0[i]) {
            VariablesAvalanche0& v = mAv0[i];
            const NyAlarmParamsAvalanche0& p = mParamsAvalanche0[i];
            v.clear();
            for (int g = 0; g < nRangegates; ++g) {
                if (g < p.mRangegateBegin)
                    continue;
                if (p.mRangegateEnd != 0 && g >= p.mRangegateEnd)
                    continue;
                if (p.mIgnoreRangegates.contains(g))
                    continue;
                v.mRangegatesUsed.append(g);
            }
            v.mRangegatesSpecial = p.mSpecialRangegates;
            v.mRGnoAlarmTrigger = p.mNoAlarmTriggerRGs;
        } else {
            // Switched on later, the instance evaluates no gates until the
            // next initialisation: a list of an earlier geometry never is.
            mAv0[i].mRangegatesUsed.clear();
        }
        if (mEnabledAlarmRain0[i]) {
            mRn0[i].mIsAlarmActive = false;
            mCurrentAvgRain.setNAvgFrames(mParamsRain0[i].mAvgTime);
            mRainAvgLength = mParamsRain0[i].mAvgTime;
        }
        if (mEnabledAlarmWaterLevel0[i])
            mWl0[i].clear();
    }
}

void NyAlarmPrivate::resetBackgroundHistory()
{
    mBackgroundFrames.clear();
    mBackground.reset();
    mBgWindowFrames.clear();
    mBgSumExact = true;
}

namespace {

// Below this every whole number is a float, so sums of whole values that
// stay below it are exact in any order.
constexpr float kExactSumLimit = 16777216.0f;

} // namespace

void NyAlarmPrivate::feedBackground(const NyMatrixFloat& m, const NyFrame* fr)
{
    mBackground.feed(m);
    // Frames converted here hold whole values; while every sum stays below
    // the limit the running sum is exactly the sum of the window's frames,
    // and a background is their mean, which results then keep as those
    // frames (already held by their packets) instead of a matrix each.
    // Anything else fed (a blurred frame, the caller's matrix, a frozen
    // background) ends this until the average starts afresh.
    if (mBgSumExact && fr && mParams.mAlarmBgLength > 0 && mBackground.sumMax() < kExactSumLimit) {
        mBgWindowFrames.push_back(*fr);
        if (int(mBgWindowFrames.size()) > mParams.mAlarmBgLength)
            mBgWindowFrames.pop_front();
    } else {
        mBgSumExact = false;
        mBgWindowFrames.clear();
    }
    if (mBackground.isValid()) {
        QSharedPointer<NyMatrixFloat> average = mPool.acquire(int(m.rows()));
        mBackground.avg(*average);
        NyBackgroundEntry entry;
        entry.matrix = average;
        if (mBgSumExact && int(mBgWindowFrames.size()) == mParams.mAlarmBgLength)
            entry.ofFrames.reset(
                new NyBackgroundOfFrames(std::vector<NyFrame>(mBgWindowFrames.begin(), mBgWindowFrames.end())));
        mBackgroundFrames.pushBack(entry);
        if (mBackgroundFrames.size() > mParams.mAlarmBgDelay)
            mBackgroundFrames.popFront();
    }
    if (!mBackgroundFrames.empty()) {
        mCurrentBGFrame = mBackgroundFrames.front().matrix;
        mCurrentBGOfFrames = mBackgroundFrames.front().ofFrames;
        mCurrentBGFrameIsValid = true;
    }
}

const NyFrame* NyAlarmPrivate::backgroundSource(const NyMatrixFloatConstSharedPtr& m, const NyFrame& fr) const
{
    // A frame that wraps its caller's memory may change or go after the
    // feed; only a frame of its own can stand for its values later.
    const RRD_FRAME* own = fr.get_rrdall();
    if (m != mFrame0 || !mFrame0IsOwn || !own || own->is_external)
        return nullptr;
    return &fr;
}

void NyAlarmPrivate::releaseBackground()
{
    resetBackgroundHistory();
    // The average restarts as the frozen background: N feeds make a
    // window of length N valid (a length below 1 never becomes valid, so it
    // is not fed at all instead of for ever).
    for (int k = 0; k < mParams.mAlarmBgLength && !mBackground.isValid(); ++k)
        mBackground.feed(*mCurrentBGFrame);
    mBgSumExact = false;
    mBgWindowFrames.clear();
    mHoldBackground = false;
    mIsAnAv0AlarmActive = false;
}

void NyAlarmPrivate::feed(const NyFrame& mfr, const NyMatrixFloatConstSharedPtr& given, qint64 timestamp)
{
    // Unless a caller still holds it, the last result goes first, so that
    // the new one can take its memory.
    mResult.reset();
    NyAlarmResultSharedPtr resPtr(new NyAlarmResult(mfr.height()));
    evaluateFrame(mfr, given, timestamp, *resPtr);
    mResult = resPtr;
}

void NyAlarmPrivate::evaluateFrame(const NyFrame& mfr, const NyMatrixFloatConstSharedPtr& given, qint64 timestamp,
                                   NyAlarmResult& res)
{
    if (!mfr.hasValidData()) {
        setAllStatuses(res, NY_ALARM_ERROR_DATA_INVALID);
        return;
    }

    const NyMatrixFloatConstSharedPtr converted = convertedFrame(mfr, given);
    const NyMatrixFloat& frame = *converted;
    if (mFrameCount == 0)
        startSequence(frame);
    markPreparing(res);

    if (mFrameCount > 0 && (!mFrame0 || frame.rows() != mFrame0->rows())) {
        setAllStatuses(res, NY_ALARM_ERROR_FRAME_GEOMETRY);
        mFrameCount = 0;
        return;
    }

    const float s = channel0Sum(frame);
    if (holdForPeakDrop(s, res))
        return;
    peakDropCounter = 0;
    mFrame0 = converted;
    mFrame0IsOwn = converted != given;

    const NyMatrixFloatConstSharedPtr m = stepSpectrum(mfr, given, timestamp, res);
    stepLevelAndRain(*m, res);

    prevPeakSum = s;
    mFrameCount = mFrameCount == std::numeric_limits<int>::max() ? 2 : mFrameCount + 1;
}

void NyAlarmPrivate::setAllStatuses(NyAlarmResult& res, NyAlarmStatus status)
{
    for (int i = 0; i < 3; ++i) {
        res.mAvalanche0[i].mAlarmStatus = status;
        res.mRain0[i].mAlarmStatus = status;
        res.mWaterLevel0[i].mAlarmStatus = status;
    }
}

void NyAlarmPrivate::markPreparing(NyAlarmResult& res) const
{
    for (int i = 0; i < 3; ++i) {
        if (mEnabledAlarmAvalanche0[i])
            res.mAvalanche0[i].mAlarmStatus = NY_ALARM_PREPARING;
        if (mEnabledAlarmRain0[i])
            res.mRain0[i].mAlarmStatus = NY_ALARM_PREPARING;
        if (mEnabledAlarmWaterLevel0[i])
            res.mWaterLevel0[i].mAlarmStatus = NY_ALARM_PREPARING;
    }
}

NyMatrixFloatConstSharedPtr NyAlarmPrivate::convertedFrame(const NyFrame& mfr, const NyMatrixFloatConstSharedPtr& given)
{
    if (given && given->rows() == mfr.height())
        return given;
    QSharedPointer<NyMatrixFloat> own = mPool.acquire(mfr.height());
    nyConvert(mfr, *own);
    return own;
}

void NyAlarmPrivate::startSequence(const NyMatrixFloat& frame)
{
    initialise(int(frame.rows()));
    prevPeakSum = channel0Sum(frame);
    peakDropCounter = 0;
}

bool NyAlarmPrivate::holdForPeakDrop(float channel0, NyAlarmResult& res)
{
    if (!(anyAvalanche0() || anyWaterLevel0()) || mIsAnAv0AlarmActive || !(prevPeakSum / 5 > channel0))
        return false;
    ++peakDropCounter;
    NyAlarmStatus status = NY_ALARM_WARNING_PEAK_DROP;
    if (peakDropCounter > 4) {
        status = NY_ALARM_RST_BG_FROM_PD;
        prevPeakSum = 0.0f;
        peakDropCounter = 0;
        resetBackgroundHistory();
    }
    for (int i = 0; i < 3; ++i) {
        if (mEnabledAlarmAvalanche0[i])
            res.mAvalanche0[i].mAlarmStatus = status;
        if (mEnabledAlarmWaterLevel0[i])
            res.mWaterLevel0[i].mAlarmStatus = status;
    }
    return true;
}

NyMatrixFloatConstSharedPtr NyAlarmPrivate::stepSpectrum(const NyFrame& mfr, const NyMatrixFloatConstSharedPtr& given,
                                                         qint64 timestamp, NyAlarmResult& res)
{
    NyMatrixFloatConstSharedPtr m = mFrame0;
    if (!anyAvalanche0() && !anyLive())
        return m;
    if (mParams.mAvgSpectrumRadius > 0) {
        // A matrix of its own: the result may keep it as its current frame.
        QSharedPointer<NyMatrixFloat> blurred = mPool.acquire(int(mFrame0->rows()));
        blurInto<float>(*mFrame0, mParams.mAvgSpectrumRadius, *blurred);
        m = blurred;
    }
    // A window of one frame averages to that frame itself (divided by
    // 1); detection then takes the frame and the average is not kept.
    if (mParams.mAvgTime != 1)
        mCurrentAvg.feed(*m);
    if (mCurrentBGFrameIsValid) {
        detect(mfr, m, given && m == given, timestamp, res);
        res.mFrameCurrentIsInput = given && res.mFrameCurrent == given;
    } else {
        if (mHoldBackground)
            releaseBackground();
        else
            mIsAnAv0AlarmActive = false;
        feedBackground(*m, backgroundSource(m, mfr));
    }
    return m;
}

void NyAlarmPrivate::stepLevelAndRain(const NyMatrixFloat& m, NyAlarmResult& res)
{
    for (int i = 0; i < 3; ++i) {
        if (mEnabledAlarmWaterLevel0[i])
            evaluateWaterLevel0(i, m, res);
    }
    for (int i = 0; i < 3; ++i) {
        if (mEnabledAlarmRain0[i])
            evaluateRain0(i, res);
    }
}

void NyAlarmPrivate::detect(const NyFrame& fr, const NyMatrixFloatConstSharedPtr& m, bool isGiven, qint64 timestamp,
                            NyAlarmResult& res)
{
    // The current frame of one frame is that frame: the result shares the
    // caller's matrix of it, or keeps the frame and makes the matrix again
    // when asked. An average of several frames is a matrix of its own.
    NyMatrixFloatConstSharedPtr current = m;
    if (mParams.mAvgTime == 1) {
        if (isGiven)
            res.mFrameCurrent = m;
        else
            res.setFrameCurrentOfFrame(fr, mParams.mAvgSpectrumRadius);
    } else {
        QSharedPointer<NyMatrixFloat> average = mPool.acquire(int(m->rows()));
        mCurrentAvg.avg(*average);
        res.mFrameCurrent = average;
        current = average;
    }
    if (mCurrentBGOfFrames)
        res.mAVFrameBackgroundOfFrames = mCurrentBGOfFrames;
    else
        res.mAVFrameBackground = mCurrentBGFrame;
    res.mBackgroundIsFirstUse = mCurrentBGFrame != mLastResultBGFrame;
    mLastResultBGFrame = mCurrentBGFrame;
    if (anyLive())
        res.mLiveData.init(fr);

    computeLive(fr, *current, res);

    bool anyEvents = false;
    bool alarmNow = false;
    for (int i = 0; i < 3; ++i) {
        if (!mEnabledAlarmAvalanche0[i])
            continue;
        if (stepAvalanche0(i, timestamp, res))
            anyEvents = true;
        if (mAv0[i].mIsAlarmActive)
            alarmNow = true;
    }

    if (anyEvents) {
        mHoldBackground = true;
        mIsAnAv0AlarmActive = alarmNow;
        return;
    }
    const bool hold = alarmNow || mIsAnAv0AlarmActive;
    if (!mHoldBackground) {
        mHoldBackground = hold;
        mIsAnAv0AlarmActive = alarmNow;
        if (!hold)
            feedBackground(*m, backgroundSource(m, fr));
    } else if (hold) {
        mIsAnAv0AlarmActive = alarmNow;
    } else {
        releaseBackground();
        feedBackground(*m, backgroundSource(m, fr));
    }
}

// ---- NyAlarm ------------------------------------------------------------------

NyAlarm::NyAlarm() : d(new NyAlarmPrivate)
{
}

NyAlarm::~NyAlarm()
{
    delete d;
}

void NyAlarm::enableAlarmAvalanche0(bool enable, int i)
{
    d->mEnabledAlarmAvalanche0[i] = enable;
}

// A rain or water-level instance switched on starts from its cleared state.
void NyAlarm::enableAlarmRain0(bool enable, int i)
{
    if (enable && !d->mEnabledAlarmRain0[i])
        d->mRn0[i].clear();
    d->mEnabledAlarmRain0[i] = enable;
}

void NyAlarm::enableAlarmWaterLevel0(bool enable, int i)
{
    if (enable && !d->mEnabledAlarmWaterLevel0[i])
        d->mWl0[i].clear();
    d->mEnabledAlarmWaterLevel0[i] = enable;
}

void NyAlarm::enableLiveChannel0(bool enable)
{
    d->mEnabledLiveChannel0 = enable;
}

void NyAlarm::enableLiveActivity(bool enable)
{
    d->mEnabledLiveActivity = enable;
}

void NyAlarm::enableLiveMainVelocity(bool enable)
{
    d->mEnabledLiveMainVelocity = enable;
}

void NyAlarm::enableLiveMaxVelocity(bool enable)
{
    d->mEnabledLiveMaxVelocity = enable;
}

void NyAlarm::enableLiveMedianVelocity(bool enable)
{
    d->mEnabledLiveMedianVelocity = enable;
}

bool NyAlarm::isEnabled() const
{
    for (int i = 0; i < 3; ++i) {
        if (d->mEnabledAlarmAvalanche0[i] || d->mEnabledAlarmRain0[i] || d->mEnabledAlarmWaterLevel0[i])
            return true;
    }
    return false;
}

bool NyAlarm::isEnabledAlarmAvalanche0(int i) const
{
    return d->mEnabledAlarmAvalanche0[i];
}

bool NyAlarm::isEnabledAlarmRain0(int i) const
{
    return d->mEnabledAlarmRain0[i];
}

bool NyAlarm::isEnabledAlarmWaterLevel0(int i) const
{
    return d->mEnabledAlarmWaterLevel0[i];
}

bool NyAlarm::isEnabledLiveActivity() const
{
    return d->mEnabledLiveActivity;
}

bool NyAlarm::isEnabledLiveMainVelocity() const
{
    return d->mEnabledLiveMainVelocity;
}

bool NyAlarm::isEnabledLiveMaxVelocity() const
{
    return d->mEnabledLiveMaxVelocity;
}

bool NyAlarm::isEnabledLiveMedianVelocity() const
{
    return d->mEnabledLiveMedianVelocity;
}

const NyAlarmParams& NyAlarm::params() const
{
    return d->mParams;
}

const NyAlarmParamsAvalanche0& NyAlarm::paramsAvalanche0(int i) const
{
    return d->mParamsAvalanche0[i];
}

const NyAlarmParamsRain0& NyAlarm::paramsRain0(int i) const
{
    return d->mParamsRain0[i];
}

const NyAlarmParamsWaterLevel0& NyAlarm::paramsWaterLevel0(int i) const
{
    return d->mParamsWaterLevel0[i];
}

// An average over fewer than one frame has no meaning (and a window of no
// frames would be read as the frame itself): below 1 it is 1, as when the
// value comes from a process-parameter block.
void NyAlarm::setParams(const NyAlarmParams& params)
{
    d->mParams = params;
    d->mParams.mAvgTime = std::max(1, params.mAvgTime);
    d->mFrameCount = 0;
}

void NyAlarm::setParams(const NyAlarmParamsAvalanche0& params, int i)
{
    d->mParamsAvalanche0[i] = params;
    d->mFrameCount = 0;
}

void NyAlarm::setParams(const NyAlarmParamsRain0& params, int i)
{
    d->mParamsRain0[i] = params;
    d->mParamsRain0[i].mAvgTime = std::max(1, params.mAvgTime);
    d->mFrameCount = 0;
}

void NyAlarm::setParams(const NyAlarmParamsWaterLevel0& params, int i)
{
    d->mParamsWaterLevel0[i] = params;
    d->mFrameCount = 0;
}

void NyAlarm::reset()
{
    d->mFrameCount = 0;
}

int NyAlarm::frameCount() const
{
    return d->mFrameCount;
}

NyAlarmResultSharedPtr NyAlarm::result() const
{
    return d->mResult;
}

void NyAlarm::feed(NyFrame& mfr, qint64 timestamp)
{
    d->feed(mfr, NyMatrixFloatConstSharedPtr(), timestamp);
}

void NyAlarm::feed(const NyFrame& mfr, const NyMatrixFloatConstSharedPtr& matrix, qint64 timestamp)
{
    d->feed(mfr, matrix, timestamp);
}

void NyAlarm::readProcessParameters(const rrd_info* info)
{
    if (!nyHasProcessParameters(info))
        throw std::invalid_argument("No process parameters found in rrd_info");
    d->readProcessParametersV1(info->pp);
}

void NyAlarm::writeProcessParameters(rrd_info* fr_info) const
{
    d->writeProcessParameters(fr_info);
}
