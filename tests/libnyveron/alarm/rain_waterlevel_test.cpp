// The water-level and rain detectors.
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <vector>

#include "scenes.h"

namespace {

using namespace alarmtest;

// A frame of n gates whose gate g holds values[g] at channel 10 and 0 elsewhere.
NyFrame band(const std::vector<uint32_t>& values)
{
    return makeFrame(int(values.size()), [&values](int g, int c) { return c == 10 ? values[size_t(g)] : 0u; });
}

NyAlarmParamsWaterLevel0 waterLevel(int nSamples, float on = 0, float off = 0, float incOn = 0, float incOff = 0)
{
    NyAlarmParamsWaterLevel0 p(nSamples);
    p.mRangegate = 1;
    p.mChBegin = 10;
    p.mChWidth = 1;
    p.mThresholdAlarmOn = on;
    p.mThresholdAlarmOff = off;
    p.mThresholdIncidenceOn = incOn;
    p.mThresholdIncidenceOff = incOff;
    return p;
}

TEST(WaterLevel, MeanOfTheRecentSums)
{
    NyAlarm alarm;
    alarm.setParams(waterLevel(3), 0);
    alarm.enableAlarmWaterLevel0(true, 0);
    std::vector<float> means;
    for (uint32_t s : {1u, 2u, 3u, 4u})
        means.push_back(feed(alarm, band({99, s}))->waterlevel0(0).mSum);
    EXPECT_EQ(means, (std::vector<float>{1.0f, 1.5f, 2.0f, 3.0f}));
}

struct WaterCase
{
    const char* name;
    NyAlarmParamsWaterLevel0 params;
    std::vector<uint32_t> sums;
    std::vector<NyAlarmStatus> expected;
};

// Test names show the case name, not the bytes of the case.
void PrintTo(const WaterCase& c, std::ostream* os)
{
    *os << c.name;
}

class WaterLevelSequence : public ::testing::TestWithParam<WaterCase>
{
};

TEST_P(WaterLevelSequence, Statuses)
{
    const WaterCase& c = GetParam();
    NyAlarm alarm;
    alarm.setParams(c.params, 2);
    alarm.enableAlarmWaterLevel0(true, 2);
    std::vector<NyAlarmStatus> got;
    for (uint32_t s : c.sums)
        got.push_back(feed(alarm, band({0, s}))->waterlevel0(2).mAlarmStatus);
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, WaterLevelSequence,
    ::testing::Values(WaterCase{"alarmWithHysteresis",
                                waterLevel(1, 10, 5),
                                {4, 11, 6, 5},
                                {NY_ALARM_NONE, NY_ALARM_ALARM_ON, NY_ALARM_ALARM, NY_ALARM_ALARM_OFF}},
                      WaterCase{"offZeroEndsAtOnce",
                                waterLevel(1, 10, 0),
                                {11, 11, 11},
                                {NY_ALARM_ALARM_ON, NY_ALARM_ALARM_OFF, NY_ALARM_ALARM_ON}},
                      WaterCase{"incidence",
                                waterLevel(1, 0, 0, 6, 4),
                                {8, 5, 2, 2},
                                {NY_ALARM_INCIDENCE_ON, NY_ALARM_INCIDENCE, NY_ALARM_INCIDENCE_OFF, NY_ALARM_NONE}},
                      WaterCase{"alarmPreemptsIncidence",
                                waterLevel(1, 10, 5, 3, 2),
                                {4, 12, 4, 4},
                                {NY_ALARM_INCIDENCE_ON, NY_ALARM_ALARM_ON, NY_ALARM_ALARM_OFF, NY_ALARM_INCIDENCE_ON}},
                      WaterCase{"zeroThresholdsNeverPass",
                                waterLevel(1),
                                {0, 5, 1000000},
                                {NY_ALARM_NONE, NY_ALARM_NONE, NY_ALARM_NONE}}),
    [](const ::testing::TestParamInfo<WaterCase>& info) { return std::string(info.param.name); });

TEST(WaterLevel, GateAndBandOutsideTheFrameCountAsEmpty)
{
    NyAlarmParamsWaterLevel0 outside = waterLevel(1, 1);
    outside.mRangegate = 9; // the frames have 2 gates
    NyAlarmParamsWaterLevel0 partly = waterLevel(1, 1);
    partly.mChBegin = 1020;
    partly.mChWidth = 100; // channels 1020 to 1023 lie inside
    NyAlarm alarm;
    alarm.setParams(outside, 0);
    alarm.setParams(partly, 1);
    alarm.enableAlarmWaterLevel0(true, 0);
    alarm.enableAlarmWaterLevel0(true, 1);
    const NyAlarmResultSharedPtr r = feed(alarm, constantFrame(2, 3));
    EXPECT_EQ(r->waterlevel0(0).mSum, 0.0f);
    EXPECT_EQ(r->waterlevel0(0).mAlarmStatus, NY_ALARM_NONE);
    EXPECT_EQ(r->waterlevel0(1).mSum, 12.0f);
    EXPECT_EQ(r->waterlevel0(1).mAlarmStatus, NY_ALARM_ALARM_ON);
}

TEST(WaterLevel, SwitchedOnLaterStartsCleared)
{
    NyAlarm alarm;
    alarm.setParams(waterLevel(80), 0);
    alarm.enableAlarmWaterLevel0(true, 0);
    for (int k = 0; k < 3; ++k)
        feed(alarm, band({0, 9}));
    ASSERT_EQ(alarm.result()->waterlevel0(0).mSum, 9.0f);
    alarm.enableAlarmWaterLevel0(false, 0);
    feed(alarm, band({0, 9}));
    alarm.enableAlarmWaterLevel0(true, 0);
    EXPECT_EQ(feed(alarm, band({0, 1}))->waterlevel0(0).mSum, 1.0f);
}

// ---- rain -------------------------------------------------------------------

// Rain over channel 10 alone, current average of one frame.
NyAlarmParamsRain0 rain(float on, float off, int delay, const QList<int>& ignore = QList<int>())
{
    return NyAlarmParamsRain0(on, off, 10, 1, 1, 0, delay, ignore);
}

TEST(Rain, FirstFrameHasRatiosOfOne)
{
    NyAlarm alarm;
    alarm.setParams(rain(5.0f, 0.0f, 100), 0);
    alarm.enableAlarmRain0(true, 0);
    const NyAlarmResultSharedPtr r = feed(alarm, band({2, 4, 6}));
    const NyAlarmResultRain0& rr = r->rain0(0);
    EXPECT_EQ(rr.mActivitySumPerRG, (QVector<float>{1, 1, 1}));
    EXPECT_EQ(rr.mActivitySum, 1.0f);
    EXPECT_EQ(rr.actSumSum, 12.0f);
    EXPECT_EQ(rr.actBGSumSum, 12.0f);
    EXPECT_EQ(rr.mAlarmStatus, NY_ALARM_NONE);
}

TEST(Rain, MeasureIsTheMeanOfTheTwoGreatestRatios)
{
    // A history of one entry: while the alarm runs it is frozen, so the
    // background of every gate is that entry and the ratios are s / s0.
    NyAlarm alarm;
    alarm.setParams(rain(0.5f, 0.0f, 1), 0);
    alarm.enableAlarmRain0(true, 0);
    EXPECT_EQ(feed(alarm, band({2, 2, 2, 2}))->rain0(0).mAlarmStatus, NY_ALARM_ALARM_ON);
    const NyAlarmResultSharedPtr r = feed(alarm, band({1, 6, 4, 6}));
    const NyAlarmResultRain0& rr = r->rain0(0);
    EXPECT_EQ(rr.mActivitySumPerRG, (QVector<float>{0.5f, 3.0f, 2.0f, 3.0f}));
    EXPECT_EQ(rr.mActivitySum, 3.0f); // greatest 3, second 3
    EXPECT_EQ(rr.actSumSum, 17.0f);
    EXPECT_EQ(rr.actBGSumSum, 8.0f);
    EXPECT_EQ(rr.mAlarmStatus, NY_ALARM_ALARM); // off 0: the on threshold applies
    EXPECT_EQ(feed(alarm, band({1, 1, 1, 1}))->rain0(0).mAlarmStatus, NY_ALARM_ALARM_OFF);
    // No alarm: the history takes the new sums again.
    EXPECT_EQ(feed(alarm, band({8, 8, 8, 8}))->rain0(0).mActivitySumPerRG, (QVector<float>{1, 1, 1, 1}));
}

TEST(Rain, BackgroundIsTheOldestEntryAndTheCurrentSums)
{
    NyAlarm alarm;
    alarm.setParams(rain(10.0f, 0.0f, 2), 0);
    alarm.enableAlarmRain0(true, 0);
    feed(alarm, band({2}));
    feed(alarm, band({4}));
    // History (2, 4) -> (4, 6): the oldest is 4, the background (4 + 6) / 2.
    const NyAlarmResultSharedPtr r = feed(alarm, band({6}));
    EXPECT_EQ(r->rain0(0).mActivitySumPerRG, QVector<float>{1.2f});
    EXPECT_EQ(r->rain0(0).actBGSumSum, 5.0f);
}

TEST(Rain, DelayBelowOneKeepsTheNewestSums)
{
    // Only setParams can give a delay of 0; the history must never be empty
    // when a ratio is formed, so it behaves as a delay of 1.
    NyAlarm alarm;
    alarm.setParams(rain(10.0f, 0.0f, 0), 0);
    alarm.enableAlarmRain0(true, 0);
    EXPECT_EQ(feed(alarm, band({2, 4}))->rain0(0).mActivitySumPerRG, (QVector<float>{1, 1}));
    EXPECT_EQ(feed(alarm, band({6, 4}))->rain0(0).mActivitySumPerRG, (QVector<float>{1, 1}));
}

TEST(Rain, IgnoredGatesAndNoDecision)
{
    NyAlarm alarm;
    alarm.setParams(rain(0.0f, 0.0f, 10, {1}), 0);
    alarm.enableAlarmRain0(true, 0);
    for (int k = 0; k < 3; ++k) {
        const NyAlarmResultSharedPtr r = feed(alarm, band({3, 50, 3}));
        const NyAlarmResultRain0& rr = r->rain0(0);
        EXPECT_EQ(rr.mAlarmStatus, NY_ALARM_PREPARING); // no on threshold: no decision
        EXPECT_EQ(rr.mActivitySum, 0.0f);
        EXPECT_EQ(rr.mActivitySumPerRG, (QVector<float>{1, 0, 1}));
        EXPECT_EQ(rr.actSumSum, 6.0f);
    }
}

TEST(Rain, BackgroundOfZeroGivesAnUndefinedRatio)
{
    NyAlarm alarm;
    alarm.setParams(rain(2.0f, 0.0f, 10), 0);
    alarm.enableAlarmRain0(true, 0);
    const NyAlarmResultSharedPtr r = feed(alarm, band({0, 2}));
    EXPECT_TRUE(std::isnan(r->rain0(0).mActivitySumPerRG[0]));
    EXPECT_EQ(r->rain0(0).mActivitySum, 0.5f); // NaN is never greater
}

TEST(Rain, InstancesShareOneAverageAndOneHistory)
{
    // Average of two frames, fed by both instances: per frame the window
    // takes the frame twice.
    NyAlarm alarm;
    alarm.setParams(NyAlarmParamsRain0(0, 0, 10, 1, 1, 0, 10), 0);
    alarm.setParams(NyAlarmParamsRain0(0, 0, 10, 1, 2, 0, 10), 1);
    alarm.enableAlarmRain0(true, 0);
    alarm.enableAlarmRain0(true, 1);
    feed(alarm, band({2}));
    const NyAlarmResultSharedPtr r = feed(alarm, band({4}));
    EXPECT_EQ(r->rain0(0).actSumSum, 3.0f); // (2 + 4) / 2
    EXPECT_EQ(r->rain0(1).actSumSum, 4.0f); // (4 + 4) / 2
    // The highest-numbered instance that is on decides the length.
    alarm.setParams(NyAlarmParamsRain0(0, 0, 10, 1, 3, 0, 10), 0);
    alarm.enableAlarmRain0(false, 1);
    feed(alarm, band({3}));
    feed(alarm, band({6}));
    EXPECT_EQ(feed(alarm, band({9}))->rain0(0).actSumSum, 6.0f); // (3 + 6 + 9) / 3
}

TEST(Rain, BandBeyondTheFrameAndBlur)
{
    // Channels 1020 to 1023 of a band 1020 + 100: the rest counts as empty.
    NyAlarm alarm;
    alarm.setParams(NyAlarmParamsRain0(0, 0, 1020, 100, 1, 0, 10), 0);
    alarm.enableAlarmRain0(true, 0);
    EXPECT_EQ(feed(alarm, constantFrame(1, 2))->rain0(0).actSumSum, 8.0f);

    // The instance's own blur of the unblurred frame: 3 at channel 0 gives
    // 1 at channels 0 and 1.
    NyAlarm blurred;
    blurred.setParams(NyAlarmParamsRain0(0, 0, 1, 1, 1, 1, 10), 0);
    blurred.enableAlarmRain0(true, 0);
    const NyFrame fr = makeFrame(1, [](int, int c) { return c == 0 ? 3u : 0u; });
    EXPECT_EQ(feed(blurred, fr)->rain0(0).actSumSum, 1.0f);
}

TEST(Rain, SwitchedOnLaterStartsCleared)
{
    NyAlarm alarm;
    alarm.setParams(rain(0.4f, 0.0f, 10), 0);
    alarm.enableAlarmRain0(true, 0);
    // One gate: the measure is (1 + 0) / 2.
    ASSERT_EQ(feed(alarm, band({2}))->rain0(0).mAlarmStatus, NY_ALARM_ALARM_ON);
    alarm.enableAlarmRain0(false, 0);
    // A new geometry re-initialises while the instance is off ...
    feed(alarm, band({2, 2, 2}));
    feed(alarm, band({2, 2, 2}));
    // ... and switched on again it starts without its old alarm.
    alarm.enableAlarmRain0(true, 0);
    EXPECT_EQ(feed(alarm, band({5, 5, 5}))->rain0(0).mAlarmStatus, NY_ALARM_ALARM_ON);
}

} // namespace
