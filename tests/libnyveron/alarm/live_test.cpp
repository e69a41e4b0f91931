// Live outputs of the engine: channel 0, activity, the symmetric half
// spectrum and the three velocities.
#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <vector>

#include "scenes.h"

namespace {

using namespace alarmtest;
using Row = std::function<uint32_t(int)>; // value of bins 0 .. 511; the mirror half is 0

NyFrame velocityFrame(const std::vector<Row>& rows, uint16_t prf = 2000, uint16_t integrate = 3)
{
    NyFrame fr = makeFrame(int(rows.size()), [&rows](int g, int c) { return c < 512 ? rows[size_t(g)](c) : 0u; });
    fr.info()->param_prf = prf;
    fr.info()->integrate = integrate;
    return fr;
}

Row block(
    int begin, int end, uint32_t level, Row rest = [](int) { return 0u; })
{
    return [=](int b) { return b >= begin && b < end ? level : rest(b); };
}

// The engine with all three velocities on; the frame is fed twice, the
// first time to make the background.
NyLiveData velocities(const NyFrame& fr, NyAlarmParams params = NyAlarmParams(1, 40))
{
    NyAlarm alarm;
    alarm.setParams(params);
    alarm.enableLiveMainVelocity(true);
    alarm.enableLiveMaxVelocity(true);
    alarm.enableLiveMedianVelocity(true);
    feed(alarm, fr);
    return feed(alarm, fr)->liveData();
}

struct VelocityCase
{
    const char* name;
    Row row;
    uint16_t prf;
    uint16_t integrate;
    uint16_t main;
    uint16_t max;
    uint16_t median;
};

// Test names show the case name, not the bytes of the case.
void PrintTo(const VelocityCase& c, std::ostream* os)
{
    *os << c.name;
}

class Velocities : public ::testing::TestWithParam<VelocityCase>
{
};

TEST_P(Velocities, MainMaxMedian)
{
    const VelocityCase& c = GetParam();
    const NyLiveData live = velocities(velocityFrame({c.row, c.row}, c.prf, c.integrate));
    ASSERT_EQ(live.mMainVelocities.size(), 2);
    EXPECT_EQ(live.mMainVelocities[1], c.main);
    EXPECT_EQ(live.mMaxVelocities[1], c.max);
    EXPECT_EQ(live.mMedianVelocities[1], c.median);
}

// e = 17.55192279769934 for prf 2000 and integrate 3: bin 100 is 1755.
INSTANTIATE_TEST_SUITE_P(
    Examples, Velocities,
    ::testing::Values(
        // Main bin 100 (first of equal maxima), end bin 150, median bin 125
        // (at 124 the running sum equals half of 5000).
        VelocityCase{"block", block(100, 150, 100), 2000, 3, 1755, 2632, 2193},
        // The block at 160 lies within the tolerance after the fall at 150.
        VelocityCase{"withinTolerance", block(160, 170, 200, block(100, 150, 100)), 2000, 3, 1755, 2632, 2193},
        // At 180 the scan is above again: main 180, end bin 190, median 135.
        VelocityCase{"afterTolerance", block(180, 190, 200, block(100, 150, 100)), 2000, 3, 3159, 3334, 2369},
        VelocityCase{"neverAbove", [](int) { return 40u; }, 2000, 3, 0, 0, 0},
        // Below the scan start nothing counts.
        VelocityCase{"belowScanStart", block(5, 15, 900, block(100, 150, 100)), 2000, 3, 1755, 2632, 2193},
        // e = 140.41538238159472: bin 466 is 65433, bin 467 (65573.98) is 0.
        VelocityCase{"largestBin", block(466, 467, 100), 2000, 0, 65433, 0, 65433},
        VelocityCase{"tooFast", block(467, 470, 100), 2000, 0, 0, 0, 0},
        // Still above at the end of the scan: the end bin is 0.
        VelocityCase{"aboveToTheEnd", block(300, 512, 100), 2000, 3, 5265, 0, 0}),
    [](const ::testing::TestParamInfo<VelocityCase>& info) { return std::string(info.param.name); });

TEST(LiveVelocities, SymmetricHalfSpectrum)
{
    // S(j) - S(1023 - j) in absolute value for j < 512, zero above.
    NyFrame fr = makeFrame(1, [](int, int c) { return c == 10 ? 50u : (c == 1013 ? 80u : 5u); });
    NyAlarm alarm;
    alarm.setParams(NyAlarmParams(1, 40));
    alarm.enableLiveMaxVelocity(true);
    feed(alarm, fr);
    const NyAlarmResultSharedPtr r = feed(alarm, fr);
    const NyMatrixFloat& h = r->liveSymHalfFrame();
    ASSERT_EQ(h.rows(), 1);
    EXPECT_EQ(h(0, 10), 30.0f);
    EXPECT_EQ(h(0, 11), 0.0f);
    EXPECT_EQ(h(0, 512), 0.0f);
    EXPECT_EQ(h.rightCols(512).cwiseAbs().sum(), 0.0f);
    EXPECT_TRUE(r->liveData().mMainVelocities.isEmpty()); // switched off
    EXPECT_EQ(r->liveData().mMaxVelocities.size(), 1);
    EXPECT_EQ(r->avNormframe().rows(), 0); // not needed for a raw source
}

TEST(LiveVelocities, NormalisedSource)
{
    // Current frame 100 times the background in bins 100 to 149: the
    // normalised half spectrum is 99 there, the raw one 99000.
    const NyFrame bg = constantFrame(1, 1000);
    NyFrame cur = makeFrame(1, [](int, int c) { return c >= 100 && c < 150 ? 100000u : 1000u; });
    cur.info()->param_prf = 2000;
    cur.info()->integrate = 3;
    for (NyLiveVelocitySource source : {NY_LIVE_VSOURCE_RAW, NY_LIVE_VSOURCE_NORMALIZED}) {
        NyAlarm alarm;
        alarm.setParams(NyAlarmParams(1, 40, 1, 0, 100, 924, 20, 150.0f, source));
        alarm.enableLiveMainVelocity(true);
        feed(alarm, bg);
        const NyAlarmResultSharedPtr r = feed(alarm, cur);
        const bool normalised = source == NY_LIVE_VSOURCE_NORMALIZED;
        EXPECT_EQ(r->liveData().mMainVelocities[0], normalised ? 0 : 1755);
        EXPECT_EQ(r->liveSymHalfFrame()(0, 120), normalised ? 99.0f : 99000.0f);
        EXPECT_EQ(r->avNormframe().rows(), normalised ? 1 : 0);
    }
}

TEST(LiveVelocities, ScanStartOutsideTheHalfScansNothing)
{
    const NyFrame fr = velocityFrame({block(100, 150, 100)});
    for (int start : {512, 600, -5}) {
        NyAlarmParams p(1, 40);
        p.mLiveVelocityChannelBegin = start;
        const NyLiveData live = velocities(fr, p);
        EXPECT_EQ(live.mMainVelocities, QVector<uint16_t>{0}) << start;
        EXPECT_EQ(live.mMaxVelocities, QVector<uint16_t>{0}) << start;
        EXPECT_EQ(live.mMedianVelocities, QVector<uint16_t>{0}) << start;
    }
}

// Frames without an rrd_info header have no velocity scale: the velocity
// outputs stay empty while the rest is produced.
TEST(LiveVelocities, FramesWithoutHeaderHaveNoVelocities)
{
    for (rrd_fileformat_t format : {RRD_FF_RAW, RRD_FF_RRD}) {
        const NyFrame fr = headerlessFrame(format, 3, [](int, int c) { return c >= 100 && c < 150 ? 100u : 1u; });
        NyAlarm alarm;
        alarm.setParams(NyAlarmParams(1, 40));
        alarm.enableLiveChannel0(true);
        alarm.enableLiveMainVelocity(true);
        alarm.enableLiveMaxVelocity(true);
        alarm.enableLiveMedianVelocity(true);
        feed(alarm, fr);
        const NyAlarmResultSharedPtr r = feed(alarm, fr);
        const NyLiveData& live = r->liveData();
        EXPECT_TRUE(live.mMainVelocities.isEmpty());
        EXPECT_TRUE(live.mMaxVelocities.isEmpty());
        EXPECT_TRUE(live.mMedianVelocities.isEmpty());
        EXPECT_EQ(live.mChannel0, (QVector<uint16_t>{1, 1, 1}));
        EXPECT_EQ(live.mNRangegates, 0); // no header to copy
        EXPECT_EQ(r->liveSymHalfFrame()(2, 120), 99.0f);
    }
}

TEST(LiveOutputs, OnlyLiveOutputsProduceEverythingOnceTheBackgroundExists)
{
    NyFrame fr = makeFrame(2, [](int g, int c) { return g == 1 && c >= 100 && c < 200 ? 3000u : 1000u; });
    fr.info()->param_prf = 2000;
    fr.info()->integrate = 3;
    fr.info()->tv_sec = 77;
    NyAlarm alarm;
    alarm.setParams(NyAlarmParams(1, 40));
    alarm.enableLiveChannel0(true);
    alarm.enableLiveActivity(true);
    alarm.enableLiveMainVelocity(true);
    alarm.enableLiveMaxVelocity(true);
    alarm.enableLiveMedianVelocity(true);
    const NyFrame bg = constantFrame(2, 1000);
    const NyAlarmResultSharedPtr first = feed(alarm, bg);
    EXPECT_TRUE(first->liveData().mChannel0.isEmpty());
    EXPECT_EQ(first->liveData().mTimestampSec, 0);
    const NyAlarmResultSharedPtr r = feed(alarm, fr);
    const NyLiveData& live = r->liveData();
    EXPECT_EQ(live.mTimestampSec, 77);
    EXPECT_EQ(live.mNRangegates, 2);
    EXPECT_EQ(live.mChannel0, (QVector<uint16_t>{1000, 1000}));
    // Normalised 3 in channels 100 to 199 against 1 in their mirror: the
    // symmetry-corrected activity is 3 there and -1 (counted as 0) in the
    // mirror channels 824 to 923, so the band holds 924 against its 824.
    EXPECT_EQ(live.mLive, (QVector<uint16_t>{0, 100}));
    EXPECT_EQ(live.mMainVelocities.size(), 2);
    EXPECT_EQ(live.mMainVelocities[1], 1755);
    EXPECT_EQ(r->avNormframe()(1, 150), 3.0f);

    // Channel 0 alone.
    NyAlarm only;
    only.setParams(NyAlarmParams(1, 40));
    only.enableLiveChannel0(true);
    feed(only, bg);
    const NyAlarmResultSharedPtr r0 = feed(only, fr);
    EXPECT_EQ(r0->liveData().mChannel0, (QVector<uint16_t>{1000, 1000}));
    EXPECT_TRUE(r0->liveData().mLive.isEmpty());
    EXPECT_TRUE(r0->liveData().mMaxVelocities.isEmpty());
    EXPECT_EQ(r0->avNormframe().rows(), 0);
    EXPECT_EQ(r0->liveSymHalfFrame().rows(), 0);
    EXPECT_EQ(r0->frameCurrent()(1, 150), 3000.0f);
}

TEST(LiveOutputs, ActivityBand)
{
    NyFrame fr = makeFrame(1, [](int, int c) { return c >= 100 && c < 200 ? 3000u : 1000u; });
    for (int end : {100, 150}) {
        NyAlarm alarm;
        alarm.setParams(NyAlarmParams(1, 40, 1, 0, 100, end));
        alarm.enableLiveActivity(true);
        feed(alarm, constantFrame(1, 1000));
        EXPECT_EQ(feed(alarm, fr)->liveData().mLive, QVector<uint16_t>{uint16_t((end - 100) * 2)}) << end;
    }
}

} // namespace
