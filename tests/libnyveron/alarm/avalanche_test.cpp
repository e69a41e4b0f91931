// The avalanche detector's per-instance state machine.
#include <gtest/gtest.h>

#include <ostream>

#include "scenes.h"

namespace {

using namespace alarmtest;
using S = std::vector<NyAlarmStatus>;

// Frame 0 of every sequence builds the background (NY_ALARM_PREPARING); the
// statuses compared are those of the frames after it.
S run(NyAlarm& alarm, std::vector<NyFrame> frames)
{
    frames.insert(frames.begin(), quiet());
    S all = statuses(alarm, frames);
    EXPECT_EQ(all.front(), NY_ALARM_PREPARING);
    return S(all.begin() + 1, all.end());
}

struct SequenceCase
{
    const char* name;
    std::vector<int> lowerEnds; // lower gate of a 3-gate group per frame, -1 for a quiet frame
    bool sameRgs;
    std::vector<int> noTrigger;
    int T;
    S expected;
};

// Test names show the case name, not the bytes of the case.
void PrintTo(const SequenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class AvalancheSequence : public ::testing::TestWithParam<SequenceCase>
{
};

TEST_P(AvalancheSequence, Statuses)
{
    const SequenceCase& c = GetParam();
    NyAlarmParamsAvalanche0 p;
    p.mEnablePreAlarmSameRgs = c.sameRgs;
    p.mNoAlarmTriggerRGs = QList<int>(c.noTrigger.begin(), c.noTrigger.end());
    NyAlarm alarm;
    configureOneInstance(alarm, c.T, p);
    std::vector<NyFrame> frames;
    for (int lower : c.lowerEnds)
        frames.push_back(lower < 0 ? quiet() : group(lower));
    EXPECT_EQ(run(alarm, frames), c.expected);
}

const NyAlarmStatus PRE = NY_ALARM_PREALARM;
const NyAlarmStatus SAME = NY_ALARM_PREALARM_SAME_RGS;
const NyAlarmStatus ON = NY_ALARM_ALARM_ON;
const NyAlarmStatus AL = NY_ALARM_ALARM;
const NyAlarmStatus OFF = NY_ALARM_ALARM_OFF;
const NyAlarmStatus NONE = NY_ALARM_NONE;

INSTANTIATE_TEST_SUITE_P(
    Sequences, AvalancheSequence,
    ::testing::Values(
        SequenceCase{"oneGateCloser", {40, 39}, true, {}, 10, {PRE, ON}},
        SequenceCase{"twoGatesCloser", {40, 38}, true, {}, 10, {PRE, ON}},
        SequenceCase{"threeGatesCloser", {40, 37}, true, {}, 10, {PRE, PRE}},
        SequenceCase{"movingAway", {40, 41}, true, {}, 10, {PRE, PRE}},
        SequenceCase{"sameGates", {40, 40}, true, {}, 10, {PRE, SAME}},
        SequenceCase{"sameGatesOff", {40, 40}, false, {}, 10, {PRE, PRE}},
        SequenceCase{"noTriggerGate", {40, 39, 38}, true, {39}, 10, {PRE, PRE, ON}},
        // A remembered position serves the pre-alarms of the next T frames.
        SequenceCase{"memoryWithinT", {40, -1, 39}, true, {}, 2, {PRE, NONE, ON}},
        SequenceCase{"memoryLapsed", {40, -1, -1, 39}, true, {}, 2, {PRE, NONE, NONE, PRE}},
        // A group ending at gate 0 leaves nothing remembered.
        SequenceCase{"groupAtGateZero", {0, 0}, true, {}, 10, {PRE, PRE}},
        // T frames of run-on, the end in the frame after the T-th.
        SequenceCase{"runOn", {40, 39, -1, -1, -1, -1}, true, {}, 3, {PRE, ON, AL, AL, AL, OFF}},
        SequenceCase{"eventRestartsRunOn",
                     {40, 39, -1, -1, 38, -1, -1, -1, -1},
                     true,
                     {},
                     3,
                     {PRE, ON, AL, AL, AL, AL, AL, AL, OFF}},
        SequenceCase{"afterTheEndIdle", {40, 39, -1, -1, 41, 40}, true, {}, 1, {PRE, ON, AL, OFF, PRE, ON}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

TEST(Avalanche, TenFramesOfRunOnWithDefaults)
{
    NyAlarm alarm;
    configureOneInstance(alarm, 10);
    std::vector<NyFrame> frames = {group(40), group(39)};
    for (int k = 0; k < 12; ++k)
        frames.push_back(quiet());
    const S got = run(alarm, frames);
    S expected = {PRE, ON};
    expected.insert(expected.end(), 10, AL);
    expected.push_back(OFF);
    expected.push_back(NONE);
    EXPECT_EQ(got, expected);
}

TEST(Avalanche, SpecialGateInARunningAlarm)
{
    NyAlarmParamsAvalanche0 p;
    p.mSpecialRangegates = {30};
    NyAlarm alarm;
    configureOneInstance(alarm, 10, p);
    // The alarm starts at 30..32 (not reported as special), runs at 29..31
    // (special), then a frame without events runs on (no group: plain alarm).
    EXPECT_EQ(run(alarm, {group(31), group(30), group(29), quiet(), group(26)}),
              (S{PRE, ON, NY_ALARM_ALARM_SPECIAL_RG, AL, AL}));

    // An ignored special gate is not evaluated, so it is never reported,
    // although the group 29, 31 spans it.
    p.mIgnoreRangegates = {30};
    NyAlarm ignoring;
    configureOneInstance(ignoring, 10, p);
    EXPECT_EQ(run(ignoring, {group(32), group(31), group(29)}), (S{PRE, ON, AL}));
    EXPECT_EQ(ignoring.result()->avalanche0(0).mDetails.mRgGroupHit.lowerRg, 29);
    EXPECT_EQ(ignoring.result()->avalanche0(0).mDetails.mRgGroupHit.upperRg, 31);
}

TEST(Avalanche, OffThresholdAndSumWhileTheAlarmRuns)
{
    NyAlarmParamsAvalanche0 p;
    p.mActivitySumSumMin = 2000.0f; // needs 7 gates of 320 while idle
    p.mActivityOffThreshold = 4.5f;
    NyAlarm alarm;
    configureOneInstance(alarm, 2, p);
    Group weak;
    weak.lower = 20;
    weak.count = 3;
    weak.factor = 4.0f;  // 4 is above 2.4 but not above 4.5
    weak.channels = 110; // row sum 330
    EXPECT_EQ(run(alarm, {group(30, 3), group(30, 7), group(29, 7), group(28, 2), frameWith({weak}), group(27, 2)}),
              // 3 gates: below the sum of sums; 2 gates during the alarm: the
              // per-row minimum is the sum minimum; the weak group is below
              // the off threshold.
              (S{NONE, PRE, ON, AL, AL, AL}));

    // An off threshold of 0 means the on threshold.
    p.mActivityOffThreshold = 0.0f;
    NyAlarm onOnly;
    configureOneInstance(onOnly, 2, p);
    EXPECT_EQ(run(onOnly, {group(30, 7), group(29, 7), frameWith({weak}), quiet(), quiet(), quiet()}),
              (S{PRE, ON, AL, AL, AL, OFF}));
}

TEST(Avalanche, StatisticOfAFinishedAlarm)
{
    NyAlarm alarm;
    configureOneInstance(alarm, 2);
    std::vector<NyFrame> frames = {quiet(), group(40), group(39), group(38), group(37, 4),
                                   quiet(), quiet(),   quiet(),   quiet()};
    std::vector<NyAlarmResultSharedPtr> results;
    for (NyFrame fr : frames) {
        alarm.feed(fr, 5000 + qint64(alarm.frameCount()) * 100);
        results.push_back(alarm.result());
    }
    auto status = [&](int k) { return results[size_t(k)]->avalanche0(0).mAlarmStatus; };
    ASSERT_EQ(status(2), ON);
    ASSERT_EQ(status(4), AL);
    ASSERT_EQ(status(7), OFF);
    EXPECT_EQ(status(8), NONE);

    // Not visible while the alarm runs.
    EXPECT_FALSE(results[4]->avalanche0(0).mDetails.mStat.isValid);
    const NyAlarmResultDetailsAvalanche0& atOff = results[7]->avalanche0(0).mDetails;
    const NyAlarmAlarmStatistic& st = atOff.mStat;
    ASSERT_TRUE(st.isValid);
    EXPECT_EQ(st.alarmOnTime, qMakePair(qint64(5200), 2));
    EXPECT_EQ(st.alarmOffTime, qMakePair(qint64(5400), 4)); // the last event frame
    EXPECT_EQ(st.alarmOffOverrunTime, qMakePair(qint64(5700), 7));
    EXPECT_EQ(st.channelLimits, qMakePair(20u, 20u));
    // 960 at the start, 960 and 1280 while running.
    EXPECT_EQ(st.alarmSumsum, 960.0f + 960.0f + 1280.0f);
    EXPECT_EQ(st.highestAlarmSum, qMakePair(1280.0f, qint64(5400)));
    ASSERT_EQ(st.eventsPerRG.size(), kGates);
    // Events of the start frame (gates 39 to 41) are not in the map.
    EXPECT_TRUE(st.eventsPerRG[41].isEmpty());
    ASSERT_EQ(st.eventsPerRG[40].size(), 1024);
    EXPECT_TRUE(st.eventsPerRG[37].testBit(100));
    EXPECT_TRUE(st.eventsPerRG[37].testBit(179));
    EXPECT_FALSE(st.eventsPerRG[37].testBit(180));
    EXPECT_FALSE(st.eventsPerRG[37].testBit(99));
    EXPECT_EQ(st.eventsPerRG[37].count(true), 80);
    // At the end: the previous frame's position and the last event group.
    EXPECT_EQ(atOff.mActiveRGPos, results[6]->avalanche0(0).mDetails.mActiveRGPos);
    EXPECT_EQ(atOff.mRgGroupHitPrev.lowerRg, 37);
    EXPECT_EQ(atOff.mRgGroupHitPrev.upperRg, 40);
    EXPECT_EQ(atOff.mRgGroupHitPrev.frameNr, 4);
    EXPECT_EQ(results[8]->avalanche0(0).mDetails.mRgGroupHitPrev.colLen, 0);
    // Still visible after the end, until the next alarm starts.
    EXPECT_TRUE(results[8]->avalanche0(0).mDetails.mStat.isValid);
    EXPECT_EQ(results[8]->avalanche0(0).mDetails.mStat.alarmOnTime.second, 2);
}

TEST(Avalanche, SymmetricWarningsResetTheBackground)
{
    const NyAlarmStatus W = NY_ALARM_WARNING_SYMMETRIC;
    NyAlarm alarm;
    configureOneInstance(alarm);
    EXPECT_EQ(run(alarm, {symmetricAll(), symmetricAll(), quiet(), symmetricAll(), symmetricAll(), quiet()}),
              (S{W, W, NONE, W, NY_ALARM_RST_BG_FROM_SYM, NONE}));
    // The history was emptied, so the frame of the reset became the
    // background in use.
    const NyMatrixFloat& bg = alarm.result()->avBGframe();
    EXPECT_EQ(bg(3, 100), 5.0f * kQuiet);
    EXPECT_EQ(bg(3, 1023 - 100), 5.0f * kQuiet);
    EXPECT_EQ(bg(3, 500), float(kQuiet));
}

TEST(Avalanche, SymmetricCounterLapsesAfterTenOtherIdleFrames)
{
    const NyAlarmStatus W = NY_ALARM_WARNING_SYMMETRIC;
    for (int pause : {10, 11}) {
        NyAlarm alarm;
        configureOneInstance(alarm);
        std::vector<NyFrame> frames(3, symmetricAll());
        frames.insert(frames.end(), size_t(pause), quiet());
        frames.push_back(symmetricAll());
        const S got = run(alarm, frames);
        EXPECT_EQ(got.back(), pause == 10 ? NY_ALARM_RST_BG_FROM_SYM : W) << pause;
    }
}

TEST(Avalanche, SymmetricWarningOverridesAPreAlarmAndForgetsItsPosition)
{
    Group real;
    real.lower = 40;
    Group sym;
    sym.lower = 0;
    sym.count = 30; // 30 of 48 gates: more than half
    sym.symmetric = true;
    NyAlarm alarm;
    configureOneInstance(alarm);
    EXPECT_EQ(run(alarm, {frameWith({real, sym}), group(39)}), (S{NY_ALARM_WARNING_SYMMETRIC, PRE}));
    EXPECT_EQ(alarm.result()->avalanche0(0).mDetails.mSymRGevents, 0);

    NyAlarm plain;
    configureOneInstance(plain);
    EXPECT_EQ(run(plain, {group(40), group(39)}), (S{PRE, ON}));
}

TEST(Avalanche, GateRangeOfAnInstance)
{
    // Gates 5 to 9 of 20, gate 7 ignored: 6 and 8 are neighbours.
    NyAlarmParamsAvalanche0 p;
    p.mRangegateBegin = 5;
    p.mRangegateEnd = 10;
    p.mIgnoreRangegates = {7};
    NyAlarm alarm;
    configureOneInstance(alarm, 10, p);
    Group outside;
    outside.lower = 10;
    outside.count = 5;
    Group inside;
    inside.lower = 6;
    inside.count = 1;
    Group inside2;
    inside2.lower = 8;
    inside2.count = 2;
    std::vector<NyFrame> frames = {constantFrame(20, kQuiet), frameWith({outside}, 20),
                                   frameWith({inside, inside2}, 20)};
    const S got = statuses(alarm, frames);
    EXPECT_EQ(got, (S{NY_ALARM_PREPARING, NONE, PRE}));
    const NyAlarmResultDetailsAvalanche0& d = alarm.result()->avalanche0(0).mDetails;
    EXPECT_EQ(d.mRgGroupHit.lowerRg, 6);
    EXPECT_EQ(d.mRgGroupHit.upperRg, 9);
    EXPECT_EQ(d.mRgGroupHit.colLen, 3);
    EXPECT_EQ(d.mEvents.size(), 20);
}

TEST(Avalanche, PeakDropDuringAnAlarmIsNoDrop)
{
    NyAlarm alarm;
    configureOneInstance(alarm, 10);
    // A drop to a hundredth while the alarm runs: evaluated as a frame
    // without events, the alarm runs on.
    EXPECT_EQ(run(alarm, {group(40), group(39), quiet(0.01), quiet(0.01)}), (S{PRE, ON, AL, AL}));
}

TEST(Avalanche, BackgroundFreezesUntilTheFrameAfterTheAlarmEnds)
{
    NyAlarm alarm;
    alarm.setParams(NyAlarmParams(2, 40, 1, 0, 100, 924, 20, 50.0f, NY_LIVE_VSOURCE_RAW, 1));
    alarm.enableAlarmAvalanche0(true, 0);
    // Frames 0 and 1 build the background; frame 2 detects.
    std::vector<NyFrame> frames = {quiet(),    quiet(),    group(40),  group(39),
                                   quiet(1.5), quiet(1.5), quiet(1.5), quiet(1.5)};
    std::vector<NyAlarmResultSharedPtr> results;
    for (NyFrame fr : frames) {
        alarm.feed(fr, 0);
        results.push_back(alarm.result());
    }
    auto status = [&](int k) { return results[size_t(k)]->avalanche0(0).mAlarmStatus; };
    auto bg = [&](int k) { return results[size_t(k)]->avBGframe()(5, 500); };
    EXPECT_EQ(status(1), NY_ALARM_PREPARING);
    EXPECT_EQ(status(2), PRE);
    EXPECT_EQ(status(3), ON);
    EXPECT_EQ(status(4), AL);  // run-on of one frame
    EXPECT_EQ(status(5), OFF); // the background stays frozen in this frame too
    EXPECT_EQ(status(6), NONE);
    for (int k = 2; k <= 6; ++k)
        EXPECT_EQ(bg(k), float(kQuiet)) << k;
    // Frame 6 released it: the average restarted as the frozen background
    // and took frame 6 in.
    EXPECT_EQ(bg(7), 1.25f * kQuiet);
}

// An instance switched on after the last initialisation evaluates the gate
// list prepared then: none when it was off, never one of another geometry.
TEST(Avalanche, InstanceSwitchedOnAfterInitialisation)
{
    NyAlarm alarm;
    configureOneInstance(alarm);
    alarm.enableAlarmAvalanche0(true, 1);
    EXPECT_EQ(statuses(alarm, {quiet(), group(40)}, 1), (S{NY_ALARM_PREPARING, PRE}));
    // Off and on again without initialisation: the list of then is used.
    alarm.enableAlarmAvalanche0(false, 1);
    alarm.enableAlarmAvalanche0(true, 1);
    EXPECT_EQ(statuses(alarm, {group(39)}, 1), (S{ON}));

    // A smaller frame re-initialises while instance 1 is off ...
    alarm.enableAlarmAvalanche0(false, 1);
    EXPECT_EQ(statuses(alarm, {quiet(1.0, 8)}, 0), (S{NY_ALARM_ERROR_FRAME_GEOMETRY}));
    EXPECT_EQ(statuses(alarm, {quiet(1.0, 8)}, 0), (S{NY_ALARM_PREPARING}));
    // ... then it is switched on: it evaluates no gates of the old 48.
    alarm.enableAlarmAvalanche0(true, 1);
    Group all;
    all.lower = 0;
    all.count = 8;
    const NyFrame active = frameWith({all}, 8);
    EXPECT_EQ(statuses(alarm, {active}, 0), (S{PRE}));
    const NyAlarmResultDetailsAvalanche0& d1 = alarm.result()->avalanche0(1).mDetails;
    EXPECT_EQ(alarm.result()->avalanche0(1).mAlarmStatus, AL); // its old alarm runs on
    EXPECT_EQ(d1.mActivitySums, QVector<float>(8, 0.0f));
    EXPECT_FALSE(d1.mHasEvents);
}

} // namespace
