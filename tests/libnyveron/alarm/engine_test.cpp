// The engine's pipeline: initialisation, warm-up, invalid data, geometry
// changes, peak drops, background history and blur.
#include <gtest/gtest.h>

#include "scenes.h"

namespace {

using namespace alarmtest;

// Three instances of each of three detectors make the nine. Callers use it for errors that concern
// the whole frame, so instances that were never enabled must carry the status too, not
// NY_ALARM_NULL. The streamed index names the failing instance.
void expectAllNine(const NyAlarmResult& r, NyAlarmStatus s)
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.avalanche0(i).mAlarmStatus, s) << i;
        EXPECT_EQ(r.rain0(i).mAlarmStatus, s) << i;
        EXPECT_EQ(r.waterlevel0(i).mAlarmStatus, s) << i;
    }
}

TEST(Engine, SwitchesAndParameters)
{
    NyAlarm alarm;
    alarm.enableLiveActivity(true);
    alarm.enableLiveMedianVelocity(true);
    EXPECT_FALSE(alarm.isEnabled()); // live outputs do not count
    EXPECT_TRUE(alarm.isEnabledLiveActivity());
    EXPECT_TRUE(alarm.isEnabledLiveMedianVelocity());
    EXPECT_FALSE(alarm.isEnabledLiveMainVelocity());
    alarm.enableAlarmWaterLevel0(true, 2);
    EXPECT_TRUE(alarm.isEnabled());
    EXPECT_TRUE(alarm.isEnabledAlarmWaterLevel0(2));
    EXPECT_FALSE(alarm.isEnabledAlarmWaterLevel0(0));

    feed(alarm, quiet());
    feed(alarm, quiet());
    // Stops the test on failure, because the checks below only mean something if two frames were
    // counted before the switch.
    ASSERT_EQ(alarm.frameCount(), 2);
    alarm.enableAlarmRain0(true, 1); // switching does not re-initialise
    EXPECT_EQ(alarm.frameCount(), 2);
    NyAlarmParamsRain0 r;
    r.mChWidth = 7;
    // Unlike a switch, new parameters for one instance start the engine over: the count falls from
    // 2 to 0, while the stored values can be read back.
    alarm.setParams(r, 1);
    EXPECT_EQ(alarm.frameCount(), 0);
    EXPECT_EQ(alarm.paramsRain0(1).mChWidth, 7);
    // One frame brings the count above 0 again; without it the check after reset() would hold even
    // if reset() did nothing.
    feed(alarm, quiet());
    alarm.reset();
    EXPECT_EQ(alarm.frameCount(), 0);
}

// Runs with the default parameters, where ten frames fill the background. Indices 0 to 9 therefore
// report PREPARING and index 10 decides. Instance 1 and the rain stay disabled and must show
// NY_ALARM_NULL throughout, not PREPARING.
TEST(Engine, WarmUpTakesTheBackgroundLength)
{
    NyAlarm alarm;
    alarm.enableAlarmAvalanche0(true, 0);
    alarm.enableAlarmAvalanche0(true, 2);
    for (int k = 0; k < 12; ++k) {
        const NyAlarmResultSharedPtr r = feed(alarm, quiet(), k);
        // The eleventh frame brings the first decision.
        const NyAlarmStatus expected = k < 10 ? NY_ALARM_PREPARING : NY_ALARM_NONE;
        EXPECT_EQ(r->avalanche0(0).mAlarmStatus, expected) << k;
        EXPECT_EQ(r->avalanche0(2).mAlarmStatus, expected) << k;
        EXPECT_EQ(r->avalanche0(1).mAlarmStatus, NY_ALARM_NULL);
        EXPECT_EQ(r->rain0(0).mAlarmStatus, NY_ALARM_NULL);
        // The averaged frame is handed out only once the warm-up is over; until then the matrix
        // has no rows, so callers must check rows() before indexing it.
        EXPECT_EQ(r->frameCurrent().rows(), k < 10 ? 0 : kGates) << k;
        // Binds only the first ten frames: a preparing result must not count as valid. From k = 10
        // on the condition holds whatever isValid() returns.
        EXPECT_FALSE(r->avalanche0(0).isValid() && k < 10);
        EXPECT_EQ(alarm.frameCount(), k + 1);
    }

    // Setting the parameters of one instance restarts the whole warm-up.
    alarm.setParams(NyAlarmParamsAvalanche0(), 2);
    const NyAlarmResultSharedPtr r = feed(alarm, quiet());
    // Instance 0 goes back to PREPARING although only instance 2 got new parameters, since the
    // warm-up is shared.
    EXPECT_EQ(r->avalanche0(0).mAlarmStatus, NY_ALARM_PREPARING);
    EXPECT_EQ(alarm.frameCount(), 1);
}

TEST(Engine, InvalidDataIsReportedForAllNine)
{
    NyAlarm alarm;
    alarm.enableAlarmAvalanche0(true, 0);
    feed(alarm, quiet());
    const NyAlarmResultSharedPtr r = feed(alarm, NyFrame());
    expectAllNine(*r, NY_ALARM_ERROR_DATA_INVALID);
    EXPECT_TRUE(r->avalanche0(0).mDetails.mEvents.isEmpty()); // a result for 0 gates
    // The invalid frame is neither counted nor does it restart the warm-up: the one good frame
    // before it still stands.
    EXPECT_EQ(alarm.frameCount(), 1);
    // An error result replaces the stored one as well, so result() does not keep returning the
    // last good frame.
    EXPECT_EQ(alarm.result(), r);
}

// With a background of two frames, the third is the first to be decided. The loop feeds three and
// the fourth must then be NONE, which proves the engine is running before the size changes.
TEST(Engine, GeometryChangeRestartsTheWarmUp)
{
    NyAlarm alarm;
    alarm.setParams(NyAlarmParams(2, 40));
    alarm.enableAlarmAvalanche0(true, 1);
    for (int k = 0; k < 3; ++k)
        feed(alarm, quiet(1.0, 4));
    ASSERT_EQ(feed(alarm, quiet(1.0, 4))->avalanche0(1).mAlarmStatus, NY_ALARM_NONE);

    const NyAlarmResultSharedPtr bad = feed(alarm, quiet(1.0, 5));
    expectAllNine(*bad, NY_ALARM_ERROR_FRAME_GEOMETRY);
    // The error result is sized by the offending frame, 5 gates, not by the 4 gates the engine was
    // running with.
    EXPECT_EQ(bad->avalanche0(1).mDetails.mEvents.size(), 5);
    // The offending frame is not kept as the first of the new warm-up. If it were, the 7-gate
    // frames below would clash with its 5 gates and fail again.
    EXPECT_EQ(alarm.frameCount(), 0);

    // The next frame, of any size, starts a new warm-up.
    for (int k = 0; k < 3; ++k) {
        const NyAlarmResultSharedPtr r = feed(alarm, quiet(1.0, 7));
        EXPECT_EQ(r->avalanche0(1).mAlarmStatus, k < 2 ? NY_ALARM_PREPARING : NY_ALARM_NONE) << k;
    }
}

// The background is one frame long, so the first quiet frame fills it and the second is decided
// normally, leaving a reference for the drops. Four drops in a row warn and the fifth resets.
TEST(Engine, PeakDropsWarnFourTimesThenResetTheBackground)
{
    NyAlarm alarm;
    alarm.setParams(NyAlarmParams(1, 40));
    alarm.enableAlarmAvalanche0(true, 0);
    alarm.enableAlarmWaterLevel0(true, 1);
    alarm.enableAlarmRain0(true, 2);
    feed(alarm, quiet());
    feed(alarm, quiet());
    // Below a fifth of the last normal frame's channel-0 sum.
    const NyFrame drop = quiet(0.19);
    for (int k = 0; k < 5; ++k) {
        const NyAlarmResultSharedPtr r = feed(alarm, drop);
        const NyAlarmStatus expected = k < 4 ? NY_ALARM_WARNING_PEAK_DROP : NY_ALARM_RST_BG_FROM_PD;
        EXPECT_EQ(r->avalanche0(0).mAlarmStatus, expected) << k;
        EXPECT_EQ(r->waterlevel0(1).mAlarmStatus, expected) << k;
        // The rain does not take part in the warning: it reports PREPARING on all five frames,
        // including the one that resets.
        EXPECT_EQ(r->rain0(2).mAlarmStatus, NY_ALARM_PREPARING) << k;
        EXPECT_EQ(r->avalanche0(1).mAlarmStatus, NY_ALARM_NULL);
        EXPECT_EQ(r->frameCurrent().rows(), 0);
        // Dropped frames are not counted, so the count stays at the two quiet frames; it rises to
        // 3 only when a frame is taken after the reset.
        EXPECT_EQ(alarm.frameCount(), 2);
    }
    // After the reset the next frame is compared against 0 and taken; the
    // background in use stays the old one.
    const NyAlarmResultSharedPtr r = feed(alarm, drop);
    EXPECT_EQ(r->avalanche0(0).mAlarmStatus, NY_ALARM_NONE);
    EXPECT_EQ(r->waterlevel0(1).mAlarmStatus, NY_ALARM_NONE);
    EXPECT_EQ(r->avBGframe()(0, 0), float(kQuiet));
    EXPECT_EQ(alarm.frameCount(), 3);
    // A fifth exactly is no drop.
    const NyAlarmResultSharedPtr same = feed(alarm, constantFrame(kGates, 38));
    // The reference is now the drop frame taken just before. Against the earlier quiet level, 38
    // would lie far below a fifth and warn again.
    EXPECT_EQ(same->avalanche0(0).mAlarmStatus, NY_ALARM_NONE);
}

TEST(Engine, ShortDropsAreForgotten)
{
    NyAlarm alarm;
    alarm.setParams(NyAlarmParams(1, 40));
    alarm.enableAlarmWaterLevel0(true, 0);
    const NyFrame drop = quiet(0.1);
    std::vector<NyAlarmStatus> got;
    for (const NyFrame& fr : {quiet(), drop, drop, drop, drop, quiet(), drop, drop})
        got.push_back(feed(alarm, fr)->waterlevel0(0).mAlarmStatus);
    const NyAlarmStatus P = NY_ALARM_WARNING_PEAK_DROP;
    // The quiet frame after four drops clears the drop counter. If it did not, the next drop would
    // be the fifth and give NY_ALARM_RST_BG_FROM_PD instead of a warning.
    EXPECT_EQ(got, (std::vector<NyAlarmStatus>{NY_ALARM_NONE, P, P, P, P, NY_ALARM_NONE, P, P}));
}

TEST(Engine, RainAloneMakesNoPeakDropTestAndNoBackground)
{
    NyAlarm alarm;
    alarm.setParams(NyAlarmParamsRain0(0.5f, 0.0f, 0, 1024, 1, 0, 10), 0);
    alarm.enableAlarmRain0(true, 0);
    feed(alarm, quiet());
    // At a hundredth of the previous level this frame would be a peak drop if the test were made.
    const NyAlarmResultSharedPtr r = feed(alarm, quiet(0.01));
    // Evaluated as a normal frame: its ratio of 0.01 ends the rain alarm.
    EXPECT_EQ(r->rain0(0).mAlarmStatus, NY_ALARM_ALARM_OFF);
    EXPECT_EQ(r->frameCurrent().rows(), 0);
    EXPECT_EQ(r->avBGframe().rows(), 0);
}

// From frame 1 on, frame k uses the background of frame max(0, k - delay). With delay 3, frame 4
// is measured against frame 1, value 1010. A delay of 0 yields no background at all, and so no
// live data either.
TEST(Engine, BackgroundDelayLine)
{
    struct Case
    {
        int delay;
        std::vector<int> expectedSource; // frame whose values are the background in use, per frame from 1 on
    };
    // Background of one frame: each background average is one frame. The
    // background in use stays the first until the history is full.
    for (const Case& c : {Case{1, {0, 1, 2, 3, 4}}, Case{3, {0, 0, 0, 1, 2}}, Case{0, {}}}) {
        NyAlarm alarm;
        alarm.setParams(NyAlarmParams(1, c.delay));
        alarm.enableLiveChannel0(true);
        for (int k = 0; k < 6; ++k) {
            const NyAlarmResultSharedPtr r = feed(alarm, constantFrame(2, uint32_t(1000 + 10 * k)));
            if (k == 0 || c.expectedSource.empty()) {
                EXPECT_EQ(r->avBGframe().rows(), 0) << c.delay << " " << k;
                EXPECT_TRUE(r->liveData().mChannel0.isEmpty());
                continue;
            }
            // The list starts at frame 1, hence the index k - 1. Values rise by 10 per frame, so
            // the number read tells which frame it came from.
            EXPECT_EQ(r->avBGframe()(1, 7), float(1000 + 10 * c.expectedSource[size_t(k - 1)])) << c.delay << " " << k;
            EXPECT_EQ(r->liveData().mChannel0, (QVector<uint16_t>{uint16_t(1000 + 10 * k), uint16_t(1000 + 10 * k)}));
        }
    }
}

TEST(Engine, BlurFeedsTheAverageAndTheWaterLevelButNotTheRain)
{
    NyAlarm alarm;
    alarm.setParams(NyAlarmParams(1, 40, 1, 1));
    alarm.enableLiveChannel0(true);
    NyAlarmParamsWaterLevel0 w(1);
    // Channel 1 tells the two inputs apart: it holds 0 in the raw frame and (3 + 0) / 3 = 1 after
    // a blur of radius 1.
    w.mChBegin = 1;
    w.mChWidth = 1;
    alarm.setParams(w, 0);
    alarm.enableAlarmWaterLevel0(true, 0);
    alarm.setParams(NyAlarmParamsRain0(0.0f, 0.0f, 1, 1, 1, 0, 10), 0);
    alarm.enableAlarmRain0(true, 0);
    // 3 at channel 0 of gate 0: blurred, channels 0 and 1 hold 1.
    const NyFrame fr = makeFrame(2, [](int g, int c) { return g == 0 && c == 0 ? 3u : 0u; });
    feed(alarm, fr);
    const NyAlarmResultSharedPtr r = feed(alarm, fr);
    EXPECT_EQ(r->frameCurrent()(0, 0), 1.0f);
    EXPECT_EQ(r->frameCurrent()(0, 1), 1.0f);
    EXPECT_EQ(r->frameCurrent()(0, 2), 0.0f);
    EXPECT_EQ(r->liveData().mChannel0[0], 1);
    EXPECT_EQ(r->waterlevel0(0).mSum, 1.0f); // blurred channel 1
    EXPECT_EQ(r->rain0(0).actSumSum, 0.0f);  // channel 1 of the unblurred frame

    // Without avalanche and live outputs nothing is blurred.
    NyAlarm plain;
    plain.setParams(NyAlarmParams(1, 40, 1, 1));
    plain.setParams(w, 0);
    plain.enableAlarmWaterLevel0(true, 0);
    EXPECT_EQ(feed(plain, fr)->waterlevel0(0).mSum, 0.0f);
}

// The average slides over the last two frames: (100 + 200) / 2 = 150, then (200 + 400) / 2 = 300.
// The first frame enters it although it only served the warm-up.
TEST(Engine, CurrentAverage)
{
    NyAlarm alarm;
    alarm.setParams(NyAlarmParams(1, 40, 2));
    alarm.enableLiveChannel0(true);
    feed(alarm, constantFrame(1, 100));
    EXPECT_EQ(feed(alarm, constantFrame(1, 200))->frameCurrent()(0, 9), 150.0f);
    EXPECT_EQ(feed(alarm, constantFrame(1, 400))->frameCurrent()(0, 9), 300.0f);
}

} // namespace
