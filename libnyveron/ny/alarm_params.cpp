// Parameter records of the detection engine and their mapping from and to
// the process-parameter block of a frame header.
#include "alarm_p.h"

#include <cmath>

namespace {

// Carries the engine's settings between its parameter records and the process-parameter block of a
// frame header. Reading limits the integers to working ranges and unpacks range gate sets from bit
// fields into lists; writing zeroes the block, narrows the integers to the field widths and packs
// the lists again. A detector's section is handled only when its enable flag is set, in the block
// on reading and in the engine on writing. The block has room for three avalanche instances, one
// water-level and one rain instance, so the engine's vectors must already hold that many entries
// before either direction runs.
constexpr int kRangegateSetBits = 128;

// A value that does not fit becomes 0 instead of wrapping: 70000 gives 0, where a plain cast would
// give 4464.
uint16_t toU16(int v)
{
    return (v < 0 || v > 65535) ? 0 : uint16_t(v);
}

// A sum truncated toward zero and taken modulo 2^32; defined for every value
// (NaN and the infinities give 0).
uint32_t sumToU32(float v)
{
    if (!std::isfinite(v))
        return 0;
    // fmod keeps the sign of its first argument, so a negative sum leaves a negative remainder
    // that is lifted by 2^32: -1.5 truncates to -1 and ends as 4294967295. A sum of 5000000000
    // ends as 705032704.
    double d = std::fmod(std::trunc(double(v)), 4294967296.0);
    if (d < 0.0)
        d += 4294967296.0;
    if (d >= 4294967296.0)
        d = 0.0;
    return uint32_t(d);
}

} // namespace

// ---- parameter records --------------------------------------------------------

NyAlarmParams::NyAlarmParams(int alarmBgLength, int alarmBgDelay, int avgTime, int avgSpectrumRadius,
                             int liveChannelBegin, int liveChannelEnd, int liveVelocityChannelBegin,
                             float liveVelocityLowLimit, NyLiveVelocitySource liveVelocitySource,
                             int toWardSearchFrames)
    : mAlarmBgLength(alarmBgLength), mAlarmBgDelay(alarmBgDelay), mAvgTime(avgTime),
      mAvgSpectrumRadius(avgSpectrumRadius), mToWardSearchFrames(toWardSearchFrames),
      mLiveChannelBegin(liveChannelBegin), mLiveChannelEnd(liveChannelEnd),
      mLiveVelocityChannelBegin(liveVelocityChannelBegin), mLiveVelocityLowLimit(liveVelocityLowLimit),
      mLiveVelocitySource(liveVelocitySource)
{
}

NyAlarmParamsRain0::NyAlarmParamsRain0(float thresholdAlarmOn, float thresholdAlarmOff, int chBegin, int chWidth,
                                       int avgTime, int avgSpectrumRadius, int AlarmBgFrDelay,
                                       const QList<int>& ignoreRangegates)
    : mThresholdAlarmOn(thresholdAlarmOn), mThresholdAlarmOff(thresholdAlarmOff), mChBegin(chBegin), mChWidth(chWidth),
      mAvgTime(avgTime), mAvgSpectrumRadius(avgSpectrumRadius), mAlarmBgFrDelay(AlarmBgFrDelay),
      mIgnoreRangegates(ignoreRangegates)
{
}

NyAlarmParamsWaterLevel0::NyAlarmParamsWaterLevel0(int nSamples) : mNSamples(nSamples)
{
}

// The null test must come first, as the version is read through the pointer.
// readProcessParametersV1 does not look at the version itself, so this is the check to make before
// calling it.
bool nyHasProcessParameters(const rrd_info* fr_info)
{
    return fr_info != nullptr && fr_info->pp_version == 1;
}

// Gate g sits in word g / 32, counted from the most significant bit: gate 0 is 0x80000000 of word
// 0, gate 33 is 0x40000000 of word 1. The caller must supply four words; the list comes out
// ascending and without duplicates.
QList<int> nyReadRangegateFields(const uint32_t* fields)
{
    QList<int> rgs;
    for (int g = 0; g < kRangegateSetBits; ++g) {
        if (fields[g / 32] & (0x80000000u >> (g % 32)))
            rgs.append(g);
    }
    return rgs;
}

// Bits are only ever set, never cleared, so the words must be zeroed beforehand. Gates outside 0
// to 127 are dropped, and a duplicate sets the same bit again.
void nyWriteRangegateFields(uint32_t* fields, const QList<int>& rgs)
{
    for (int g : rgs) {
        if (g >= 0 && g < kRangegateSetBits)
            fields[g / 32] |= 0x80000000u >> (g % 32);
    }
}

// ---- process parameters ---------------------------------------------------------

// Values from a recorded file or from the radar are clamped to the ranges the
// parameter widgets allow, so that no block can make the engine loop for
// ever or index outside a frame. Thresholds and sums are taken as stored.
void NyAlarmPrivate::readProcessParametersV1(const rrd_process_params_v1& pp)
{
    mParams.mAlarmBgLength = clampInt(pp.bg_len, 1, 999);
    mParams.mAlarmBgDelay = clampInt(pp.bg_delay, 0, 999);
    mParams.mAvgTime = clampInt(pp.avg_time, 1, 10);
    mParams.mAvgSpectrumRadius = clampInt(pp.avg_spectrum, 0, 10);
    mParams.mToWardSearchFrames = clampInt(pp.toward_search, 1, 999);
    mParams.mLiveChannelBegin = clampInt(pp.live_chbegin, 0, 1023);
    // The end may be 1024, one past the last channel index. Begin and end are limited
    // independently, so their order is not checked here.
    mParams.mLiveChannelEnd = clampInt(pp.live_chlast, 1, 1024);
    // Any stored value other than 1 selects the raw source.
    mParams.mLiveVelocitySource = pp.live_veloctiy_source == 1 ? NY_LIVE_VSOURCE_NORMALIZED : NY_LIVE_VSOURCE_RAW;
    // Zero, a negative value or NaN fails this test and keeps the limit already in force.
    if (pp.live_velocitylowlimit > 0.0f)
        mParams.mLiveVelocityLowLimit = pp.live_velocitylowlimit;

    for (int i = 0; i < 3; ++i) {
        const rrd_av0_process_params_v1& a = pp.avp[i];
        // A cleared flag leaves the instance as it was, both its switch and its settings.
        if (a.enabled == 0)
            continue;
        mEnabledAlarmAvalanche0[i] = true;
        NyAlarmParamsAvalanche0& p = mParamsAvalanche0[i];
        p.mActivityLengthMin = clampInt(a.length_min, 1, 99);
        p.mEnablePreAlarmSameRgs = a.enable_prealarm_same_rgs != 0;
        p.mEventsPerColMin = clampInt(a.per_colmin, 1, 99);
        p.mEventsPerRowMin = clampInt(a.per_rowmin, 1, 99);
        p.mIgnoreColsLeft = clampInt(a.border_left, 0, 512);
        p.mIgnoreColsRight = clampInt(a.border_right, 0, 512);
        // Float holds whole numbers exactly only up to 2^24, so a larger sum may be rounded:
        // 16777217 becomes 16777216.
        p.mActivitySumPerRowMin = float(a.sum_perrowmin);
        p.mActivitySumSumMin = float(a.sum_summin);
        p.mActivityOnThreshold = a.threshold;
        p.mActivityOffThreshold = a.threshold_off;
        // The three lists replace the earlier ones; nothing is merged.
        p.mIgnoreRangegates = nyReadRangegateFields(a.rgs_ignore);
        p.mSpecialRangegates = nyReadRangegateFields(a.rgs_special);
        p.mNoAlarmTriggerRGs = nyReadRangegateFields(a.rgs_noalarm);
    }

    if (pp.wl_enabled != 0) {
        mEnabledAlarmWaterLevel0[0] = true;
        NyAlarmParamsWaterLevel0& p = mParamsWaterLevel0[0];
        p.mRangegate = clampInt(pp.wl_rg, 0, 9999);
        p.mThresholdAlarmOn = pp.wl_threshhold;
        p.mThresholdAlarmOff = pp.wl_threshhold_off;
        p.mThresholdIncidenceOn = pp.wl_incidentthreshhold;
        p.mThresholdIncidenceOff = pp.wl_incidentthreshhold_off;
        p.mChBegin = clampInt(pp.wl_chbegin, 0, 1024);
        p.mChWidth = clampInt(pp.wl_chwidth, 1, 1024);
        p.mNSamples = clampInt(pp.wl_bgsamples, 1, 9999);
    }

    if (pp.rain_enabled != 0) {
        mEnabledAlarmRain0[0] = true;
        NyAlarmParamsRain0& p = mParamsRain0[0];
        p.mAvgTime = clampInt(pp.rain_avg_time, 1, 10);
        p.mAvgSpectrumRadius = clampInt(pp.rain_avg_spectrum, 0, 10);
        p.mIgnoreRangegates = nyReadRangegateFields(pp.rain_rgs_ignore);
        p.mThresholdAlarmOn = pp.rain_threshold;
        p.mThresholdAlarmOff = pp.rain_threshold_off;
        p.mChBegin = clampInt(pp.rain_chbegin, 0, 1023);
        // Depends on mChBegin having been limited just above: begin 1000 allows a width of at most
        // 24, and the greatest begin, 1023, still leaves 1, so the band ends within the 1024
        // channels.
        p.mChWidth = clampInt(pp.rain_chwidth, 1, 1024 - p.mChBegin);
        p.mAlarmBgFrDelay = clampInt(pp.rain_bgdelay, 1, 9999);
    }

    // The count restarts on every read, even when no value changed; the averages and the
    // background history are not touched here.
    mFrameCount = 0;
}

// Changes only the block and its version in the header; info must not be null.
void NyAlarmPrivate::writeProcessParameters(rrd_info* info) const
{
    // Zeroing comes before everything else: skipped detectors then read back as disabled, and
    // nyWriteRangegateFields needs clear words to set its bits in.
    std::memset(&info->pp, 0, sizeof(info->pp));
    info->pp_version = 1;
    rrd_process_params_v1& pp = info->pp;

    pp.bg_len = toU16(mParams.mAlarmBgLength);
    pp.bg_delay = toU16(mParams.mAlarmBgDelay);
    pp.avg_time = toU16(mParams.mAvgTime);
    pp.avg_spectrum = toU16(mParams.mAvgSpectrumRadius);
    pp.toward_search = toU16(mParams.mToWardSearchFrames);
    pp.live_chbegin = toU16(mParams.mLiveChannelBegin);
    pp.live_chlast = toU16(mParams.mLiveChannelEnd);
    // Checked as an int before narrowing, since 257 would wrap to 1 and read back as the
    // normalised source; 0 reads back as raw.
    const int source = int(mParams.mLiveVelocitySource);
    pp.live_veloctiy_source = (source < 0 || source > 255) ? 0 : uint8_t(source);
    pp.live_velocitylowlimit = mParams.mLiveVelocityLowLimit;

    for (int i = 0; i < 3; ++i) {
        if (!mEnabledAlarmAvalanche0[i])
            continue;
        const NyAlarmParamsAvalanche0& p = mParamsAvalanche0[i];
        rrd_av0_process_params_v1& a = pp.avp[i];
        a.enabled = 1;
        a.length_min = toU16(p.mActivityLengthMin);
        a.enable_prealarm_same_rgs = p.mEnablePreAlarmSameRgs ? 1 : 0;
        a.per_colmin = toU16(p.mEventsPerColMin);
        a.per_rowmin = toU16(p.mEventsPerRowMin);
        a.border_left = toU16(p.mIgnoreColsLeft);
        a.border_right = toU16(p.mIgnoreColsRight);
        // The fraction is lost on the way out: 12.75 is stored as 12 and reads back as 12.0.
        a.sum_perrowmin = sumToU32(p.mActivitySumPerRowMin);
        a.sum_summin = sumToU32(p.mActivitySumSumMin);
        a.threshold = p.mActivityOnThreshold;
        a.threshold_off = p.mActivityOffThreshold;
        nyWriteRangegateFields(a.rgs_ignore, p.mIgnoreRangegates);
        nyWriteRangegateFields(a.rgs_special, p.mSpecialRangegates);
        nyWriteRangegateFields(a.rgs_noalarm, p.mNoAlarmTriggerRGs);
        a.rg_begin = toU16(p.mRangegateBegin);
        a.rg_end = toU16(p.mRangegateEnd);
    }

    if (mEnabledAlarmWaterLevel0[0]) {
        const NyAlarmParamsWaterLevel0& p = mParamsWaterLevel0[0];
        pp.wl_enabled = 1;
        pp.wl_rg = toU16(p.mRangegate);
        pp.wl_threshhold = p.mThresholdAlarmOn;
        pp.wl_threshhold_off = p.mThresholdAlarmOff;
        pp.wl_incidentthreshhold = p.mThresholdIncidenceOn;
        pp.wl_incidentthreshhold_off = p.mThresholdIncidenceOff;
        pp.wl_chbegin = toU16(p.mChBegin);
        pp.wl_chwidth = toU16(p.mChWidth);
        pp.wl_bgsamples = toU16(p.mNSamples);
    }

    if (mEnabledAlarmRain0[0]) {
        const NyAlarmParamsRain0& p = mParamsRain0[0];
        pp.rain_enabled = 1;
        // The reader's limits are not applied on writing: an averaging time of 12 is stored as 12
        // but reads back as 10, and 70000 is stored as 0 and reads back as 1.
        pp.rain_avg_time = toU16(p.mAvgTime);
        pp.rain_avg_spectrum = toU16(p.mAvgSpectrumRadius);
        nyWriteRangegateFields(pp.rain_rgs_ignore, p.mIgnoreRangegates);
        pp.rain_threshold = p.mThresholdAlarmOn;
        pp.rain_threshold_off = p.mThresholdAlarmOff;
        pp.rain_chbegin = toU16(p.mChBegin);
        pp.rain_chwidth = toU16(p.mChWidth);
        pp.rain_bgdelay = toU16(p.mAlarmBgFrDelay);
    }
}
