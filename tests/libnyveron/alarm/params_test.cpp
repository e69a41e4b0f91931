// Parameter records, range-gate sets and the process-parameter block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "alarm_test_util.h"

namespace {

// A zeroed header has pp_version 0, which counts as "no block", so a test that wants its block
// read must set pp_version to 1 itself. Clearing the whole struct also gives the fields a test
// leaves alone a known value of 0.
rrd_info zeroInfo()
{
    rrd_info info;
    std::memset(&info, 0, sizeof(info));
    return info;
}

// The floats are compared exactly on purpose: the defaults must be the very values that the
// literals give, with no tolerance.
TEST(AlarmParams, DefaultsAndConstructorArgumentOrder)
{
    const NyAlarmParams d;
    EXPECT_EQ(d.mAlarmBgLength, 10);
    EXPECT_EQ(d.mAlarmBgDelay, 40);
    EXPECT_EQ(d.mAvgTime, 1);
    EXPECT_EQ(d.mAvgSpectrumRadius, 0);
    EXPECT_EQ(d.mToWardSearchFrames, 10);
    EXPECT_EQ(d.mLiveChannelBegin, 100);
    EXPECT_EQ(d.mLiveChannelEnd, 924);
    EXPECT_EQ(d.mLiveVelocityChannelBegin, 20);
    EXPECT_EQ(d.mLiveVelocityLowLimit, 50.0f);
    EXPECT_EQ(d.mLiveVelocitySource, NY_LIVE_VSOURCE_RAW);

    // The last argument is the fifth field.
    const NyAlarmParams p(1, 2, 3, 4, 5, 6, 7, 8.5f, NY_LIVE_VSOURCE_NORMALIZED, 9);
    // Each argument has a value of its own, so two swapped fields cannot go unnoticed. The fifth
    // argument, 5, must land in mLiveChannelBegin and the trailing 9 in mToWardSearchFrames.
    EXPECT_EQ(p.mAlarmBgLength, 1);
    EXPECT_EQ(p.mAlarmBgDelay, 2);
    EXPECT_EQ(p.mAvgTime, 3);
    EXPECT_EQ(p.mAvgSpectrumRadius, 4);
    EXPECT_EQ(p.mLiveChannelBegin, 5);
    EXPECT_EQ(p.mLiveChannelEnd, 6);
    EXPECT_EQ(p.mLiveVelocityChannelBegin, 7);
    EXPECT_EQ(p.mLiveVelocityLowLimit, 8.5f);
    EXPECT_EQ(p.mLiveVelocitySource, NY_LIVE_VSOURCE_NORMALIZED);
    EXPECT_EQ(p.mToWardSearchFrames, 9);

    const NyAlarmParamsAvalanche0 a;
    EXPECT_EQ(a.mRangegateBegin, 0);
    EXPECT_EQ(a.mRangegateEnd, 0);
    EXPECT_TRUE(a.mIgnoreRangegates.isEmpty());
    EXPECT_EQ(a.mIgnoreColsLeft, 20);
    EXPECT_EQ(a.mIgnoreColsRight, 20);
    EXPECT_EQ(a.mActivityOnThreshold, 2.4f);
    EXPECT_EQ(a.mActivityOffThreshold, 2.4f);
    EXPECT_EQ(a.mActivityLengthMin, 8);
    EXPECT_EQ(a.mEventsPerRowMin, 2);
    EXPECT_EQ(a.mEventsPerColMin, 2);
    EXPECT_EQ(a.mActivitySumPerRowMin, 280.0f);
    EXPECT_EQ(a.mActivitySumSumMin, 900.0f);
    EXPECT_TRUE(a.mEnablePreAlarmSameRgs);

    const NyAlarmParamsRain0 r;
    EXPECT_EQ(r.mThresholdAlarmOn, 0.0f);
    EXPECT_EQ(r.mThresholdAlarmOff, 0.0f);
    EXPECT_EQ(r.mChBegin, 0);
    EXPECT_EQ(r.mChWidth, 512);
    EXPECT_EQ(r.mAvgTime, 1);
    EXPECT_EQ(r.mAvgSpectrumRadius, 0);
    EXPECT_EQ(r.mAlarmBgFrDelay, 100);
    // The two thresholds are given as integers and arrive as 1.0f and 2.0f. As above, distinct
    // values show up a swapped argument.
    const NyAlarmParamsRain0 r2(1, 2, 3, 4, 5, 6, 7, QList<int>{8});
    EXPECT_EQ(r2.mThresholdAlarmOn, 1.0f);
    EXPECT_EQ(r2.mThresholdAlarmOff, 2.0f);
    EXPECT_EQ(r2.mChBegin, 3);
    EXPECT_EQ(r2.mChWidth, 4);
    EXPECT_EQ(r2.mAvgTime, 5);
    EXPECT_EQ(r2.mAvgSpectrumRadius, 6);
    EXPECT_EQ(r2.mAlarmBgFrDelay, 7);
    EXPECT_EQ(r2.mIgnoreRangegates, QList<int>{8});

    const NyAlarmParamsWaterLevel0 w;
    EXPECT_EQ(w.mNSamples, 80);
    EXPECT_EQ(w.mChBegin, 0);
    EXPECT_EQ(w.mChWidth, 0);
    EXPECT_EQ(w.mRangegate, 0);
    EXPECT_EQ(w.mThresholdIncidenceOn, 0.0f);
    EXPECT_EQ(w.mThresholdAlarmOff, 0.0f);
    EXPECT_EQ(NyAlarmParamsWaterLevel0(5).mNSamples, 5);

    // The engine starts with the same records, everything off.
    NyAlarm alarm;
    // The records are looked up at different instance numbers, so the defaults are not just
    // checked for instance 0. Before the first frame there is no result object, so a caller has to
    // test result() for null.
    EXPECT_FALSE(alarm.isEnabled());
    EXPECT_EQ(alarm.paramsRain0(2).mChWidth, 512);
    EXPECT_EQ(alarm.paramsWaterLevel0(1).mNSamples, 80);
    EXPECT_EQ(alarm.params().mAlarmBgDelay, 40);
    EXPECT_EQ(alarm.frameCount(), 0);
    EXPECT_TRUE(alarm.result().isNull());
}

// Gate g is held in word g / 32, counted from the most significant bit: bit 31 - g % 32. Gate 32
// is therefore the top bit of word 1 (0x80000000) and gate 127 the lowest bit of word 3. Gates 0
// and 31 are the two ends of word 0.
TEST(RangegateFields, WordsAndOrder)
{
    uint32_t words[4] = {0, 0, 0, 0};
    // The list is unsorted and holds 128 and -1, which lie outside the 128 gates of the four
    // words. They must be dropped without touching a bit, and reading returns the rest in
    // ascending order.
    nyWriteRangegateFields(words, {127, 0, 32, 31, 128, -1});
    EXPECT_EQ(words[0], 0x80000001u);
    EXPECT_EQ(words[1], 0x80000000u);
    EXPECT_EQ(words[2], 0x00000000u);
    EXPECT_EQ(words[3], 0x00000001u);
    EXPECT_EQ(nyReadRangegateFields(words), (QList<int>{0, 31, 32, 127}));

    // Bits already set stay set.
    nyWriteRangegateFields(words, {64});
    // Writing merges into the words, so a caller that wants exactly its own list has to pass
    // cleared words, as the first call above does.
    EXPECT_EQ(nyReadRangegateFields(words), (QList<int>{0, 31, 32, 64, 127}));
    const uint32_t none[4] = {0, 0, 0, 0};
    EXPECT_TRUE(nyReadRangegateFields(none).isEmpty());
}

TEST(ProcessParameters, PresenceIsVersionOne)
{
    // Only pp_version decides. A null pointer is a valid question with the answer false, and a
    // later version such as 2 is not taken for version 1.
    rrd_info info = zeroInfo();
    EXPECT_FALSE(nyHasProcessParameters(nullptr));
    EXPECT_FALSE(nyHasProcessParameters(&info));
    info.pp.bg_len = 5; // non-zero bytes do not make a block present
    info.pp_version = 2;
    EXPECT_FALSE(nyHasProcessParameters(&info));
    info.pp_version = 1;
    EXPECT_TRUE(nyHasProcessParameters(&info));
}

TEST(ProcessParameters, AbsentBlockThrowsAndChangesNothing)
{
    NyAlarm alarm;
    NyAlarmParams p;
    p.mAlarmBgLength = 3;
    alarm.setParams(p);
    alarmtest::feed(alarm, alarmtest::constantFrame(2, 5), 0);
    // One frame fed: the count is 1 and must stay.
    ASSERT_EQ(alarm.frameCount(), 1);
    // pp_version stays 0 while the block bytes hold a length of 7 and an enabled instance. Had any
    // of it been applied before the exception, the checks below would see 7 instead of 3, or the
    // instance switched on.
    rrd_info info = zeroInfo();
    info.pp.bg_len = 7;
    info.pp.avp[0].enabled = 1;
    // The exception is caught by hand because the message text is checked too. FAIL() leaves the
    // test when nothing is thrown.
    try {
        alarm.readProcessParameters(&info);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "No process parameters found in rrd_info");
    }
    EXPECT_EQ(alarm.params().mAlarmBgLength, 3);
    EXPECT_FALSE(alarm.isEnabledAlarmAvalanche0(0));
    // A successful read sets the count back to 0, as ReadingOnlySwitchesOn shows, so a count of 1
    // proves that the failed read did not restart the engine.
    EXPECT_EQ(alarm.frameCount(), 1);
}

// An engine with every kind on and values inside the widgets' ranges.
void configureAll(NyAlarm& alarm)
{
    // The values avoid the defaults, so a field that is lost on the way cannot pass by falling
    // back to its default.
    alarm.setParams(NyAlarmParams(12, 30, 3, 2, 110, 900, 33, 60.5f, NY_LIVE_VSOURCE_NORMALIZED, 7));
    for (int i = 0; i < 3; ++i) {
        NyAlarmParamsAvalanche0 a;
        // Several fields depend on i, so that a mix-up between the three instances is found by the
        // round trip.
        a.mRangegateBegin = 2 + i;
        a.mRangegateEnd = 40;
        a.mIgnoreRangegates = {1, 9 + i};
        a.mSpecialRangegates = {20};
        a.mNoAlarmTriggerRGs = {5, 6};
        a.mIgnoreColsLeft = 11 + i;
        a.mIgnoreColsRight = 13;
        a.mActivityOnThreshold = 2.45f + i;
        a.mActivityOffThreshold = 1.5f;
        a.mActivityLengthMin = 6;
        a.mEventsPerRowMin = 3;
        a.mEventsPerColMin = 4;
        // The fractions of the two sums are there to be lost: the block keeps them as whole
        // numbers, 300 and 950.
        a.mActivitySumPerRowMin = 300.75f;
        a.mActivitySumSumMin = 950.5f;
        a.mEnablePreAlarmSameRgs = i != 1;
        alarm.setParams(a, i);
        alarm.enableAlarmAvalanche0(true, i);
    }
    // Begin 100 and width 800 end at 900, inside the 1024 channels. A band reaching further would
    // be cut when read and would not come back unchanged.
    alarm.setParams(NyAlarmParamsRain0(1.25f, 1.125f, 100, 800, 4, 3, 500, {2, 7}), 0);
    alarm.enableAlarmRain0(true, 0);
    NyAlarmParamsWaterLevel0 w(90);
    w.mChBegin = 100;
    w.mChWidth = 200;
    w.mRangegate = 2;
    w.mThresholdIncidenceOn = 10.5f;
    w.mThresholdIncidenceOff = 9.5f;
    w.mThresholdAlarmOn = 20.5f;
    w.mThresholdAlarmOff = 19.5f;
    alarm.setParams(w, 0);
    alarm.enableAlarmWaterLevel0(true, 0);
}

TEST(ProcessParameters, RoundTrip)
{
    NyAlarm writer;
    configureAll(writer);
    rrd_info info = zeroInfo();
    std::memset(&info.pp, 0xab, sizeof(info.pp)); // stale bytes are cleared
    writer.writeProcessParameters(&info);
    EXPECT_EQ(info.pp_version, 1);
    // The reserved words belong to no parameter, so only a clearing of the whole block can have
    // removed the 0xab bytes from them.
    EXPECT_EQ(info.pp.reserved2, 0u);
    EXPECT_EQ(info.pp.avp[1].reserved3, 0u);
    // The gate range is written to the block even though the reader does not take it back, so it
    // can only be checked here, on the raw fields.
    EXPECT_EQ(info.pp.avp[0].rg_begin, 2);
    EXPECT_EQ(info.pp.avp[2].rg_end, 40);
    EXPECT_EQ(info.pp.avp[0].sum_perrowmin, 300u);
    EXPECT_EQ(info.pp.avp[0].sum_summin, 950u);

    NyAlarm reader;
    reader.readProcessParameters(&info);
    const NyAlarmParams& p = reader.params();
    EXPECT_EQ(p.mAlarmBgLength, 12);
    EXPECT_EQ(p.mAlarmBgDelay, 30);
    EXPECT_EQ(p.mAvgTime, 3);
    EXPECT_EQ(p.mAvgSpectrumRadius, 2);
    EXPECT_EQ(p.mToWardSearchFrames, 7);
    EXPECT_EQ(p.mLiveChannelBegin, 110);
    EXPECT_EQ(p.mLiveChannelEnd, 900);
    EXPECT_EQ(p.mLiveVelocityLowLimit, 60.5f);
    EXPECT_EQ(p.mLiveVelocitySource, NY_LIVE_VSOURCE_NORMALIZED);
    EXPECT_EQ(p.mLiveVelocityChannelBegin, 20); // not in the block
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(reader.isEnabledAlarmAvalanche0(i));
        const NyAlarmParamsAvalanche0& a = reader.paramsAvalanche0(i);
        EXPECT_EQ(a.mRangegateBegin, 0); // not read
        EXPECT_EQ(a.mRangegateEnd, 0);
        EXPECT_EQ(a.mIgnoreRangegates, (QList<int>{1, 9 + i}));
        EXPECT_EQ(a.mSpecialRangegates, QList<int>{20});
        EXPECT_EQ(a.mNoAlarmTriggerRGs, (QList<int>{5, 6}));
        EXPECT_EQ(a.mIgnoreColsLeft, 11 + i);
        EXPECT_EQ(a.mIgnoreColsRight, 13);
        // The same float expression as in configureAll, compared exactly: the thresholds must pass
        // through the block without rounding, unlike the two sums.
        EXPECT_EQ(a.mActivityOnThreshold, 2.45f + i);
        EXPECT_EQ(a.mActivityOffThreshold, 1.5f);
        EXPECT_EQ(a.mActivityLengthMin, 6);
        EXPECT_EQ(a.mEventsPerRowMin, 3);
        EXPECT_EQ(a.mEventsPerColMin, 4);
        EXPECT_EQ(a.mActivitySumPerRowMin, 300.0f); // truncated
        EXPECT_EQ(a.mActivitySumSumMin, 950.0f);
        EXPECT_EQ(a.mEnablePreAlarmSameRgs, i != 1);
    }
    EXPECT_TRUE(reader.isEnabledAlarmRain0(0));
    const NyAlarmParamsRain0& r = reader.paramsRain0(0);
    EXPECT_EQ(r.mThresholdAlarmOn, 1.25f);
    EXPECT_EQ(r.mThresholdAlarmOff, 1.125f);
    EXPECT_EQ(r.mChBegin, 100);
    EXPECT_EQ(r.mChWidth, 800);
    EXPECT_EQ(r.mAvgTime, 4);
    EXPECT_EQ(r.mAvgSpectrumRadius, 3);
    EXPECT_EQ(r.mAlarmBgFrDelay, 500);
    EXPECT_EQ(r.mIgnoreRangegates, (QList<int>{2, 7}));
    EXPECT_TRUE(reader.isEnabledAlarmWaterLevel0(0));
    const NyAlarmParamsWaterLevel0& w = reader.paramsWaterLevel0(0);
    EXPECT_EQ(w.mChBegin, 100);
    EXPECT_EQ(w.mChWidth, 200);
    EXPECT_EQ(w.mRangegate, 2);
    EXPECT_EQ(w.mNSamples, 90);
    EXPECT_EQ(w.mThresholdIncidenceOn, 10.5f);
    EXPECT_EQ(w.mThresholdIncidenceOff, 9.5f);
    EXPECT_EQ(w.mThresholdAlarmOn, 20.5f);
    EXPECT_EQ(w.mThresholdAlarmOff, 19.5f);
    // Instances 1 and 2 of rain and water level are not in the block.
    EXPECT_FALSE(reader.isEnabledAlarmRain0(1));
    EXPECT_FALSE(reader.isEnabledAlarmWaterLevel0(2));
}

// An enabled flag of 0 means "leave this instance as it is", not "switch it off". Instance 0, on
// beforehand, stays on; instance 2 keeps its length of 5 although the block says 77.
TEST(ProcessParameters, ReadingOnlySwitchesOn)
{
    NyAlarm alarm;
    alarm.enableAlarmAvalanche0(true, 0);
    NyAlarmParamsAvalanche0 kept;
    kept.mActivityLengthMin = 5;
    alarm.setParams(kept, 2);
    alarm.setParams(NyAlarmParams());
    // Fed after the parameters are set, so that the engine has counted a frame and the count of 0
    // after the read shows a real restart.
    alarmtest::feed(alarm, alarmtest::constantFrame(2, 5), 0);

    rrd_info info = zeroInfo();
    info.pp_version = 1;
    // These four fields would be raised from 0 to 1 by the clamping, so they get ordinary values
    // here.
    info.pp.bg_len = 10;
    info.pp.avg_time = 1;
    info.pp.toward_search = 10;
    info.pp.live_chlast = 924;
    info.pp.avp[1].enabled = 1;
    info.pp.avp[1].length_min = 9;
    info.pp.avp[2].length_min = 77; // disabled: not read
    // Neither value is usable: the limit is negative and 2 is not a source the reader accepts. The
    // outcome is 50.0f and the raw source, which are the defaults and also what the engine held
    // before.
    info.pp.live_velocitylowlimit = -3.0f;
    info.pp.live_veloctiy_source = 2;
    alarm.readProcessParameters(&info);

    EXPECT_TRUE(alarm.isEnabledAlarmAvalanche0(0));
    EXPECT_TRUE(alarm.isEnabledAlarmAvalanche0(1));
    EXPECT_FALSE(alarm.isEnabledAlarmAvalanche0(2));
    EXPECT_EQ(alarm.paramsAvalanche0(1).mActivityLengthMin, 9);
    EXPECT_EQ(alarm.paramsAvalanche0(2).mActivityLengthMin, 5);
    EXPECT_EQ(alarm.params().mLiveVelocityLowLimit, 50.0f);
    EXPECT_EQ(alarm.params().mLiveVelocitySource, NY_LIVE_VSOURCE_RAW);
    EXPECT_EQ(alarm.frameCount(), 0); // re-initialises on the next frame
    EXPECT_FALSE(alarm.isEnabledAlarmRain0(0));

    // Zero is refused just like a negative limit, so only a limit above zero is taken from the
    // block.
    info.pp.live_velocitylowlimit = 0.0f;
    alarm.readProcessParameters(&info);
    EXPECT_EQ(alarm.params().mLiveVelocityLowLimit, 50.0f);
}

TEST(ProcessParameters, SixteenBitFieldsStoreZeroOutsideTheirRange)
{
    NyAlarm alarm;
    NyAlarmParams p;
    // Cut to 16 bits, 70000 would become 4464, a plausible but wrong delay. The writer stores 0
    // instead. The next line holds 65535, the largest value that still fits.
    p.mAlarmBgDelay = 70000;
    p.mAlarmBgLength = 65535;
    p.mLiveChannelBegin = -1;
    alarm.setParams(p);
    NyAlarmParamsAvalanche0 a;
    // Negative values follow the same rule: -1 must not turn into 65535.
    a.mIgnoreColsLeft = -1;
    a.mRangegateEnd = 65536;
    alarm.setParams(a, 0);
    // Only instances that are switched on are written, so without this call the zeros checked
    // below would prove nothing.
    alarm.enableAlarmAvalanche0(true, 0);
    NyAlarmParamsWaterLevel0 w;
    w.mRangegate = -7;
    alarm.setParams(w, 0);
    alarm.enableAlarmWaterLevel0(true, 0);
    rrd_info info = zeroInfo();
    alarm.writeProcessParameters(&info);
    EXPECT_EQ(info.pp.bg_delay, 0);
    EXPECT_EQ(info.pp.bg_len, 65535);
    EXPECT_EQ(info.pp.live_chbegin, 0);
    EXPECT_EQ(info.pp.avp[0].border_left, 0);
    EXPECT_EQ(info.pp.avp[0].rg_end, 0);
    EXPECT_EQ(info.pp.wl_rg, 0);
    EXPECT_EQ(info.pp.avp[1].enabled, 0); // switched-off instances stay zero
    EXPECT_EQ(info.pp.rain_enabled, 0);
}

// Writing the two sums: truncated toward zero, modulo 2^32, defined for
// every float.
struct SumCase
{
    float value;
    uint32_t stored;
};

class ProcessParameterSums : public ::testing::TestWithParam<SumCase>
{
};

TEST_P(ProcessParameterSums, AreStoredModulo2To32)
{
    const SumCase c = GetParam();
    NyAlarm alarm;
    NyAlarmParamsAvalanche0 a;
    // Both sums get the same value, since the same conversion rule has to hold for each of them.
    a.mActivitySumPerRowMin = c.value;
    a.mActivitySumSumMin = c.value;
    alarm.setParams(a, 1);
    alarm.enableAlarmAvalanche0(true, 1);
    rrd_info info = zeroInfo();
    alarm.writeProcessParameters(&info);
    EXPECT_EQ(info.pp.avp[1].sum_perrowmin, c.stored);
    EXPECT_EQ(info.pp.avp[1].sum_summin, c.stored);
}

// The fraction goes first, then 2^32 is added or subtracted: -1.5 becomes -1 and then 4294967295,
// and 6442450944 leaves 2147483648. Converting a float outside the range of uint32_t directly is
// undefined in C++, hence the cases for huge values, infinities and NaN; the last two kinds are
// stored as 0.
INSTANTIATE_TEST_SUITE_P(Values, ProcessParameterSums,
                         ::testing::Values(SumCase{900.9f, 900u}, SumCase{-0.5f, 0u}, SumCase{-1.5f, 4294967295u},
                                           SumCase{-900.0f, 4294966396u}, SumCase{4294967296.0f, 0u},
                                           SumCase{6442450944.0f, 2147483648u}, SumCase{-4294967296.0f, 0u},
                                           SumCase{1e30f, uint32_t(std::fmod(double(1e30f), 4294967296.0))},
                                           SumCase{std::numeric_limits<float>::infinity(), 0u},
                                           SumCase{-std::numeric_limits<float>::infinity(), 0u},
                                           SumCase{std::numeric_limits<float>::quiet_NaN(), 0u}));

// A block from a file or the radar: every integer value is clamped into the
// range that the parameter widgets allow.
TEST(ProcessParameters, ReadingClampsHostileValues)
{
    rrd_info info = zeroInfo();
    info.pp_version = 1;
    rrd_process_params_v1& pp = info.pp;
    // Zeros and oversized numbers are mixed so that both ends of the ranges are met: a length of 0
    // rises to 1, a delay of 65535 falls to 999.
    pp.bg_len = 0;
    pp.bg_delay = 65535;
    pp.avg_time = 0;
    pp.avg_spectrum = 65535;
    pp.toward_search = 0;
    pp.live_chbegin = 5000;
    pp.live_chlast = 0;
    for (int i = 0; i < 3; ++i) {
        pp.avp[i].enabled = 1;
        pp.avp[i].length_min = 0;
        pp.avp[i].per_colmin = 65535;
        pp.avp[i].per_rowmin = 0;
        pp.avp[i].border_left = 65535;
        pp.avp[i].border_right = 600;
        pp.avp[i].sum_perrowmin = 4294967295u; // a threshold: taken as stored
    }
    pp.wl_enabled = 1;
    pp.wl_rg = 65535;
    pp.wl_chbegin = 65535;
    pp.wl_chwidth = 0;
    pp.wl_bgsamples = 0;
    pp.rain_enabled = 1;
    pp.rain_avg_time = 0;
    pp.rain_avg_spectrum = 2000;
    pp.rain_chbegin = 1000;
    pp.rain_chwidth = 65535;
    pp.rain_bgdelay = 0;

    NyAlarm alarm;
    alarm.readProcessParameters(&info);
    const NyAlarmParams& p = alarm.params();
    EXPECT_EQ(p.mAlarmBgLength, 1);
    EXPECT_EQ(p.mAlarmBgDelay, 999);
    EXPECT_EQ(p.mAvgTime, 1);
    EXPECT_EQ(p.mAvgSpectrumRadius, 10);
    EXPECT_EQ(p.mToWardSearchFrames, 1);
    // Begin and end are clamped separately and not put in order, so the band may begin at 1023 and
    // end at 1. Code that uses the band has to cope with an end before its begin.
    EXPECT_EQ(p.mLiveChannelBegin, 1023);
    EXPECT_EQ(p.mLiveChannelEnd, 1);
    const NyAlarmParamsAvalanche0& a = alarm.paramsAvalanche0(2);
    EXPECT_EQ(a.mActivityLengthMin, 1);
    EXPECT_EQ(a.mEventsPerColMin, 99);
    EXPECT_EQ(a.mEventsPerRowMin, 1);
    // Two borders of 512 together span all 1024 channels, so the detector must also manage with no
    // column left between them.
    EXPECT_EQ(a.mIgnoreColsLeft, 512);
    EXPECT_EQ(a.mIgnoreColsRight, 512);
    // A float cannot hold 4294967295 exactly; the nearest value is 2^32.
    EXPECT_EQ(a.mActivitySumPerRowMin, 4294967296.0f);
    const NyAlarmParamsWaterLevel0& w = alarm.paramsWaterLevel0(0);
    EXPECT_EQ(w.mRangegate, 9999);
    // The begin may be 1024, one past the last channel, and the width is still at least 1, so this
    // band lies wholly outside the frame.
    EXPECT_EQ(w.mChBegin, 1024);
    EXPECT_EQ(w.mChWidth, 1);
    EXPECT_EQ(w.mNSamples, 1);
    const NyAlarmParamsRain0& r = alarm.paramsRain0(0);
    EXPECT_EQ(r.mAvgTime, 1);
    EXPECT_EQ(r.mAvgSpectrumRadius, 10);
    EXPECT_EQ(r.mChBegin, 1000);
    // The width is limited by the begin: 1024 - 1000 leaves 24 channels.
    EXPECT_EQ(r.mChWidth, 24);
    EXPECT_EQ(r.mAlarmBgFrDelay, 1);

    // The engine runs on such parameters: it ends every frame and reads
    // nothing outside the frames (the water-level gate lies beyond them).
    alarm.enableLiveActivity(true);
    for (int k = 0; k < 6; ++k) {
        alarmtest::feed(alarm, alarmtest::constantFrame(4, 1000 + k), k);
        const NyAlarmResultSharedPtr res = alarm.result();
        EXPECT_NE(res->avalanche0(0).mAlarmStatus, NY_ALARM_NULL);
        // Gate 9999 does not exist in a frame of 4 gates and counts as empty, so the sum is 0. The
        // thresholds in the zeroed block are 0, which never raises an alarm.
        EXPECT_EQ(res->waterlevel0(0).mSum, 0.0f);
        EXPECT_EQ(res->waterlevel0(0).mAlarmStatus, NY_ALARM_NONE);
    }
    // The count starts from 0 after the read, so 6 means that each frame was counted and none of
    // them restarted the engine.
    EXPECT_EQ(alarm.frameCount(), 6);
}

} // namespace
