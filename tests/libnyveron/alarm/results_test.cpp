// Result records, statuses and live data.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "alarm_test_util.h"

namespace {

// Checks what the engine's result records hold when new, which statuses count as valid, how live
// data takes over a frame header, and how a result serves its current frame. The first tests work
// on records built by hand, without an engine. The parameterised test at the end feeds six frames
// to a real engine for each blur radius and compares each way of reading the current frame with a
// conversion made in the test. Its order matters: the accessor that stores a matrix is called
// after the ones that must not.
TEST(AlarmResult, ConstructionForNGates)
{
    const NyAlarmResult r(5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.avalanche0(i).mAlarmStatus, NY_ALARM_NULL);
        EXPECT_EQ(r.rain0(i).mAlarmStatus, NY_ALARM_NULL);
        EXPECT_EQ(r.waterlevel0(i).mAlarmStatus, NY_ALARM_NULL);
        const NyAlarmResultDetailsAvalanche0& d = r.avalanche0(i).mDetails;
        EXPECT_EQ(d.mEvents.size(), 5);
        EXPECT_EQ(d.mActivitySums, QVector<float>(5, 0.0f));
        EXPECT_FALSE(d.mHasEvents);
        EXPECT_FALSE(d.mStat.isValid);
        EXPECT_TRUE(d.mStat.eventsPerRG.isEmpty());
        EXPECT_EQ(d.mRgGroupHit.colLen, 0);
        EXPECT_TRUE(r.rain0(i).mActivitySumPerRG.isEmpty());
        EXPECT_EQ(r.waterlevel0(i).mSum, 0.0f);
    }
    // The gate count sizes the avalanche vectors but not the matrices or the live data, which stay
    // empty until something fills them.
    EXPECT_EQ(r.frameCurrent().rows(), 0);
    EXPECT_EQ(r.liveSymHalfFrame().rows(), 0);
    EXPECT_TRUE(r.liveData().mChannel0.isEmpty());
    EXPECT_EQ(r.liveData().mNRangegates, 0);

    // Zero gates is a valid size and gives empty vectors, here looked at in the last instance.
    const NyAlarmResult empty(0);
    EXPECT_TRUE(empty.avalanche0(2).mDetails.mEvents.isEmpty());
    EXPECT_TRUE(empty.avalanche0(2).mDetails.mActivitySums.isEmpty());
}

TEST(AlarmResult, OnlyPreparingIsNotValid)
{
    // The status is streamed as a number so that a failure tells which one of the range broke the
    // rule.
    for (int s = NY_ALARM_NULL; s <= NY_ALARM_ERROR_DATA_INVALID; ++s)
        EXPECT_EQ(NyAlarmResultBase(NyAlarmStatus(s)).isValid(), s != NY_ALARM_PREPARING) << s;
    EXPECT_EQ(NyAlarmResultBase().mAlarmStatus, NY_ALARM_NULL);
    // Pins the numeric values: an enumerator inserted further up without a value of its own would
    // shift them.
    EXPECT_EQ(NY_ALARM_ERROR_DATA_INVALID, 18);
    EXPECT_EQ(NY_ALARM_RST_BG_FROM_SYM, 16);
}

TEST(LiveData, SetNRangegates)
{
    NyLiveData live;
    live.mTimestampSec = 4;
    live.mAntenna = 'B';
    live.mTemperatur2 = 9;
    live.mChannel0 = {1, 2};
    // 65535 is the largest count accepted. The fields set above are non-zero so that their reset
    // to 0 can be seen.
    live.setNRangegates(65535);
    EXPECT_EQ(live.mNRangegates, 65535);
    EXPECT_EQ(live.mTimestampSec, 0);
    EXPECT_EQ(live.mAntenna, 0);
    EXPECT_EQ(live.mTemperatur2, 0u);
    EXPECT_EQ(live.mChannel0.size(), 2); // vectors stay

    // Set after the successful call, so a refused call that cleared the header before checking its
    // argument would show up as 0 here.
    live.mTimestampUsec = 3;
    for (int bad : {65536, -1}) {
        try {
            live.setNRangegates(bad);
            FAIL() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "LiveData: Illegal number of rangegates");
        }
    }
    EXPECT_EQ(live.mNRangegates, 65535); // unchanged
    EXPECT_EQ(live.mTimestampUsec, 3);
}

TEST(LiveData, InitCopiesTheHeaderOfRrd0FramesOnly)
{
    NyFrame fr = alarmtest::constantFrame(3, 1);
    rrd_info* info = fr.info();
    info->tv_sec = 1700000001;
    info->tv_usec = 250000;
    info->tm_gmtoff = 3600;
    info->antenna = 'B';
    info->radar_temperatur0 = 29315;
    info->radar_temperatur1 = 29316;
    info->radar_temperatur2 = 29317;
    const NyFrame copy = fr; // shares: init must not detach it
    NyLiveData live;
    // A leftover value, to show that init() brings the radar status back to 0 and does not just
    // leave it alone.
    live.mRadarStatus = 7;
    live.init(copy);
    EXPECT_EQ(live.mTimestampSec, 1700000001);
    EXPECT_EQ(live.mTimestampUsec, 250000);
    EXPECT_EQ(live.mGMTOffset, 3600);
    EXPECT_EQ(live.mNRangegates, 3);
    EXPECT_EQ(live.mAntenna, 'B');
    EXPECT_EQ(live.mRadarStatus, 0);
    EXPECT_EQ(live.mTemperatur0, 29315u);
    EXPECT_EQ(live.mTemperatur1, 29316u);
    EXPECT_EQ(live.mTemperatur2, 29317u);
    EXPECT_TRUE(copy == fr);

    // For the other two formats init() leaves the record as it was: the preset values survive, and
    // the gate count stays 0 although the frame has two gates.
    for (rrd_fileformat_t format : {RRD_FF_RAW, RRD_FF_RRD}) {
        NyLiveData other;
        other.mTimestampSec = 11;
        other.mRadarStatus = 2;
        other.init(alarmtest::headerlessFrame(format, 2, [](int, int) { return 0u; }));
        EXPECT_EQ(other.mTimestampSec, 11);
        EXPECT_EQ(other.mRadarStatus, 2);
        EXPECT_EQ(other.mNRangegates, 0);
    }
}

// A result whose current frame is the frame fed keeps the frame, not a
// matrix: what it gives on request, as a whole, a row or a value, equals the
// frame's conversion, blurred with the engine's radius.
struct CurrentFrameCase
{
    const char* name;
    int radius;
};

class CurrentFrameOfFrameTest : public ::testing::TestWithParam<CurrentFrameCase>
{
};

TEST_P(CurrentFrameOfFrameTest, MadeOnRequestFromTheFrame)
{
    const int radius = GetParam().radius;
    const int gates = 3;
    NyAlarm alarm;
    // The background averages two frames with a delay of one. The third argument, a current
    // average of one frame, is what makes the current frame the very frame fed; the fourth is the
    // blur radius.
    alarm.setParams(NyAlarmParams(2, 1, 1, radius, 100, 924, 20, 50.0f, NY_LIVE_VSOURCE_NORMALIZED, 10));
    alarm.enableAlarmAvalanche0(true, 0);
    alarm.enableLiveActivity(true);
    alarm.enableLiveMainVelocity(true);
    const size_t matrixBytes = size_t(gates) * RRD_NR_SAMPLES * sizeof(float);
    int checked = 0;
    for (int k = 0; k < 6; ++k) {
        // Values beyond 2^24 as well, which the conversion rounds.
        NyFrame fr = alarmtest::makeFrame(gates, [k](int g, int c) {
            // Channel 0 of frame 0 and gate 0 gives 1000 + 0xf0000001 = 4026532841, which still
            // fits 32 bits but not the 24-bit precision of a float.
            return uint32_t(1000 + 37 * k + 11 * g + (c * 7919) % 503) + (c % 97 == 0 ? 0xf0000001u : 0u);
        });
        const NyAlarmResultSharedPtr r = alarmtest::feed(alarm, fr, k);
        if (!r->hasFrameCurrent())
            continue;
        ++checked;
        // Must come before frameCurrent() is called below, which makes the result keep a matrix.
        // Up to then rows, values and copies are produced from the frame.
        EXPECT_TRUE(r->frameCurrentShared().isNull()) << k;
        EXPECT_EQ(r->frameCurrentRows(), gates);
        NyMatrixFloat converted;
        nyConvert(fr, converted);
        const NyMatrixFloat expected = radius > 0 ? nyRowwiseBlur<float>(converted, radius) : converted;
        float row[RRD_NR_SAMPLES];
        for (int g = 0; g < gates; ++g) {
            r->frameCurrentRow(g, row);
            for (int c = 0; c < RRD_NR_SAMPLES; ++c) {
                // Exact equality is meant: both sides must go through the same conversion and
                // blur. ASSERT stops at the first mismatch, where EXPECT could print thousands.
                ASSERT_EQ(row[c], expected(g, c)) << k << " " << g << " " << c;
                ASSERT_EQ(r->frameCurrentValue(g, c), expected(g, c)) << k << " " << g << " " << c;
            }
        }
        NyMatrixFloat copy;
        r->frameCurrentInto(copy);
        EXPECT_TRUE(copy == expected) << k;
        // Only the accessor keeps a matrix, and counts it.
        const size_t before = r->memoryBytes();
        EXPECT_TRUE(r->frameCurrent() == expected) << k;
        EXPECT_EQ(r->memoryBytes(), before + matrixBytes) << k;
        // The normalised frame follows from it and the background.
        const NyMatrixFloat& bg = r->avBGframe();
        ASSERT_EQ(bg.rows(), gates);
        // The background is clamped to at least 1 before dividing, so an entry of 0.25 divides by
        // 1 and an empty channel cannot cause a division by zero.
        EXPECT_EQ(r->avNormframeValue(1, 5), expected(1, 5) / std::max(bg(1, 5), 1.0f));
    }
    // Early results without a current frame are skipped above; this keeps the test from passing
    // when nearly all of them are.
    EXPECT_GE(checked, 3);
}

INSTANTIATE_TEST_SUITE_P(Radii, CurrentFrameOfFrameTest,
                         ::testing::Values(CurrentFrameCase{"unblurred", 0}, CurrentFrameCase{"radius3", 3},
                                           CurrentFrameCase{"radius1024", 1024}),
                         [](const ::testing::TestParamInfo<CurrentFrameCase>& info) {
                             // The name becomes part of the test name, so it must be unique and
                             // hold no spaces or punctuation.
                             return std::string(info.param.name);
                         });

} // namespace
