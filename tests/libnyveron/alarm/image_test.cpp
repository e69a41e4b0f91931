// The image functions of the detectors: blur, row sums, event runs, the
// evaluation of one frame's activities, channel 0 and live activity.
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>

#include "alarm_test_util.h"

namespace {

using alarmtest::matrix;

NyMatrixFloat rampRow()
{
    NyMatrixFloat m(1, 1024);
    for (int c = 0; c < 1024; ++c)
        m(0, c) = float(c + 1);
    return m;
}

TEST(RowwiseBlur, RadiusOneAndTheDivisor)
{
    NyMatrixFloat m = matrix(2, 0.0f);
    m(0, 0) = 3.0f;
    const NyMatrixFloat b = nyRowwiseBlur<float>(m, 1);
    ASSERT_EQ(b.rows(), 2);
    EXPECT_EQ(b(0, 0), 1.0f);
    EXPECT_EQ(b(0, 1), 1.0f);
    EXPECT_EQ(b(0, 1023), 0.0f); // reads 1022 and 1023 only
    EXPECT_EQ(b(0, 2), 0.0f);
    EXPECT_EQ(b.row(1).sum(), 0.0f);

    // 2 * radius values, divided by 2 * radius + 1.
    EXPECT_FLOAT_EQ(nyRowwiseBlur<float>(matrix(1, 7.0f), 2)(0, 500), 28.0f / 5.0f);
    EXPECT_FLOAT_EQ(nyRowwiseBlur<float>(matrix(1, 1.0f), 1024)(0, 0), 2048.0f / 2049.0f);
}

TEST(RowwiseBlur, OnlyTheEdgeColumnsWrap)
{
    // Value c + 1 at column c names the columns that were read.
    const NyMatrixFloat b = nyRowwiseBlur<float>(rampRow(), 3);
    // Column 1 reads 1021, 1022, 0, 1, 2, 3.
    EXPECT_FLOAT_EQ(b(0, 1), (1022 + 1023 + 1 + 2 + 3 + 4) / 7.0f);
    // Column 0 reads 1021, 1022, 1023, 0, 1, 2.
    EXPECT_FLOAT_EQ(b(0, 0), (1022 + 1023 + 1024 + 1 + 2 + 3) / 7.0f);
    // Column 1022 reads 1019 to 1023 and 1.
    EXPECT_FLOAT_EQ(b(0, 1022), (1020 + 1021 + 1022 + 1023 + 1024 + 2) / 7.0f);
    // Column 1023 reads 1020 to 1023, 0 and 1.
    EXPECT_FLOAT_EQ(b(0, 1023), (1021 + 1022 + 1023 + 1024 + 1 + 2) / 7.0f);
    EXPECT_FLOAT_EQ(b(0, 500), (498 + 499 + 500 + 501 + 502 + 503) / 7.0f);
}

TEST(SumsPerRow, BandsAndEmptyBands)
{
    NyMatrixFloat m = rampRow();
    m.conservativeResize(2, 1024);
    m.row(1).setConstant(2.0f);
    const NyColumn<float> s = nySumsPerRow<float>(m, 20, 20);
    ASSERT_EQ(s.rows(), 2);
    EXPECT_EQ(s(0), float((21 + 1004) * 984 / 2)); // columns 20 to 1003
    EXPECT_EQ(s(1), 2.0f * 984);
    EXPECT_EQ(nySumsPerRow<float>(m, 600, 600)(1), 0.0f);
    EXPECT_EQ(nySumsPerRow<float>(m, 0, 0)(1), 2048.0f);
    EXPECT_EQ(nySumsPerRow<float>(m, 1023, 0)(0), 1024.0f);
    // A band reaching outside the row counts the outside part as empty.
    EXPECT_EQ(nySumsPerRow<float>(m, -40, -40)(1), 2048.0f);
    EXPECT_EQ(nySumsPerRow<float>(m, 1000, -500)(1), 48.0f);
}

// ---- event runs ---------------------------------------------------------------

struct EventCase
{
    const char* name;
    int runBegin; // channels runBegin .. runEnd - 1 hold 3.0, the rest 1.0
    int runEnd;
    int chxbegin;
    int chxend;
    int lengthMin;
    QList<int> events;
};

// Test names show the case name, not the bytes of the case.
void PrintTo(const EventCase& c, std::ostream* os)
{
    *os << c.name;
}

class EventsPerRow : public ::testing::TestWithParam<EventCase>
{
};

TEST_P(EventsPerRow, RunStarts)
{
    const EventCase& c = GetParam();
    NyMatrixFloat m = matrix(2, 1.0f);
    for (int ch = c.runBegin; ch < c.runEnd; ++ch)
        m(1, ch) = 3.0f;
    const QVector<QList<int>> ev = nyEventsPerRow<float>(m, c.chxbegin, c.chxend, 2.4f, c.lengthMin);
    ASSERT_EQ(ev.size(), 2);
    EXPECT_TRUE(ev[0].isEmpty());
    EXPECT_EQ(ev[1], c.events);
}

INSTANTIATE_TEST_SUITE_P(Runs, EventsPerRow,
                         ::testing::Values(EventCase{"exact", 100, 108, 20, 1004, 8, {100}},
                                           EventCase{"double", 100, 116, 20, 1004, 8, {100, 108}},
                                           EventCase{"oneShort", 100, 115, 20, 1004, 8, {100}},
                                           EventCase{"tooShort", 100, 107, 20, 1004, 8, {}},
                                           EventCase{"acrossWords", 60, 76, 0, 1024, 8, {60, 68}},
                                           EventCase{"clippedByBand", 95, 111, 100, 1024, 8, {100}},
                                           EventCase{"clippedAtEnd", 1000, 1024, 0, 1010, 5, {1000, 1005}},
                                           EventCase{"bandOutsideRow", 1016, 1024, -50, 3000, 8, {1016}},
                                           EventCase{"emptyBand", 100, 200, 500, 500, 8, {}},
                                           EventCase{"reversedBand", 100, 200, 600, 50, 8, {}},
                                           EventCase{"lengthOne", 10, 13, 0, 20, 1, {10, 11, 12}}),
                         [](const ::testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

TEST(EventsPerRow, ThresholdIsStrictAndNaNBreaksARun)
{
    NyMatrixFloat m = matrix(1, 3.0f);
    m(0, 107) = 2.4f; // equal to the threshold: not above
    m(0, 120) = std::numeric_limits<float>::quiet_NaN();
    const QList<int> ev = nyEventsPerRow<float>(m, 100, 130, 2.4f, 8)[0];
    EXPECT_EQ(ev, (QList<int>{108, 121}));
}

TEST(EventsPerRow, LengthBelowOneMakesEveryChannelAnEvent)
{
    NyMatrixFloat m = matrix(1, 1.0f);
    m(0, 11) = 3.0f;
    // Above: the channel itself; not above: the counter is 0 and the start
    // lies one channel further.
    EXPECT_EQ(nyEventsPerRow<float>(m, 10, 13, 2.4f, 0)[0], (QList<int>{11, 11, 13}));
}

// ---- evaluation of one frame ----------------------------------------------------

// Rows of the normalised activity: 1 everywhere; an active gate has `k`
// channels of `level` from channel 100 on, in both matrices unless it is
// symmetric (then only in the first).
struct Activities
{
    explicit Activities(int rows) : activity(matrix(rows, 1.0f)), woSym(matrix(rows, 1.0f)) {}

    void set(int gate, int k, float level = 5.0f, bool symmetric = false)
    {
        for (int c = 100; c < 100 + k; ++c) {
            activity(gate, c) = level;
            woSym(gate, c) = symmetric ? 1.0f : level;
        }
    }

    NyAlarmResultDetailsAvalanche0 evaluate(const QList<int>& gates, float sumSumMin = 900.0f,
                                            const NyAlarmParamsAvalanche0& p = NyAlarmParamsAvalanche0()) const
    {
        NyAlarmResultDetailsAvalanche0 d(int(activity.rows()));
        nyEvaluateActivities<float>(activity, woSym, p, p.mActivityOnThreshold, p.mIgnoreColsLeft, p.mIgnoreColsRight,
                                    p.mActivitySumPerRowMin, sumSumMin, gates, d);
        return d;
    }

    NyMatrixFloat activity;
    NyMatrixFloat woSym;
};

QList<int> range(int begin, int end)
{
    QList<int> l;
    for (int g = begin; g < end; ++g)
        l.append(g);
    return l;
}

TEST(EvaluateActivities, OneGroupOfHitGates)
{
    Activities a(8);
    for (int g = 2; g <= 4; ++g)
        a.set(g, 80); // 10 events, row sum 80 * 4 = 320
    const NyAlarmResultDetailsAvalanche0 d = a.evaluate(range(0, 8));
    EXPECT_TRUE(d.mHasEvents);
    EXPECT_EQ(d.mRgGroupHit.lowerRg, 2);
    EXPECT_EQ(d.mRgGroupHit.upperRg, 4);
    EXPECT_EQ(d.mRgGroupHit.colLen, 3);
    EXPECT_EQ(d.mRgGroupHit.maxSumRg, 4); // equal sums: the first walked (farthest) stays
    EXPECT_EQ(d.mRgGroupHit.maxSumRgSum, 320.0f);
    EXPECT_EQ(d.mRgGroupHit.groupSum, 960.0f);
    EXPECT_EQ(d.mRgGroupHit.frameNr, 0);
    EXPECT_EQ(d.mActiveRGPos, 4);
    EXPECT_EQ(d.mEventsCount, 30);
    EXPECT_EQ(d.mActivitySumSum, 960.0f);
    EXPECT_EQ(d.mSymRGevents, 0);
    EXPECT_EQ(d.mEvents[3].evPos.size(), 10);
    EXPECT_EQ(d.mEvents[3].evPos.first(), 100);
    EXPECT_TRUE(d.mEvents[0].evPos.isEmpty());
    EXPECT_EQ(d.mActivitySums[3], 320.0f);
    EXPECT_EQ(d.mActivitySums[0], 0.0f);

    // The sum of sums must reach its minimum; a group needs enough gates.
    EXPECT_FALSE(a.evaluate(range(0, 8), 961.0f).mHasEvents);
    NyAlarmParamsAvalanche0 wide;
    wide.mEventsPerColMin = 4;
    const NyAlarmResultDetailsAvalanche0 none = a.evaluate(range(0, 8), 900.0f, wide);
    EXPECT_FALSE(none.mHasEvents);
    EXPECT_EQ(none.mRgGroupHit.colLen, 0);
    EXPECT_EQ(none.mActivitySumSum, 960.0f); // hit gates count without a group
    EXPECT_EQ(none.mEventsCount, 30);
}

TEST(EvaluateActivities, BestGroup)
{
    struct Case
    {
        int nearK;
        int farK;
        int bestLower;
    };
    // Equal greatest sums: the farther group; a greater sum wins wherever it is.
    for (const Case& c : {Case{80, 80, 5}, Case{100, 80, 1}, Case{80, 100, 5}}) {
        Activities a(8);
        a.set(1, c.nearK);
        a.set(2, c.nearK);
        a.set(5, c.farK);
        a.set(6, c.farK);
        const NyAlarmResultDetailsAvalanche0 d = a.evaluate(range(0, 8));
        EXPECT_EQ(d.mRgGroupHit.lowerRg, c.bestLower) << c.nearK << " " << c.farK;
        EXPECT_EQ(d.mRgGroupHit.colLen, 2);
    }
}

TEST(EvaluateActivities, GroupsWithoutPositiveSumAreNeverBest)
{
    NyAlarmParamsAvalanche0 p;
    p.mActivitySumPerRowMin = -1000.0f;
    // Row sums of 0 hit but cannot be best.
    Activities flat(4);
    for (int g = 0; g < 4; ++g) {
        for (int c = 100; c < 120; ++c)
            flat.activity(g, c) = flat.woSym(g, c) = 3.0f;
        for (int c = 300; c < 320; ++c)
            flat.activity(g, c) = -1.0f; // brings the row sum back to 0
    }
    const NyAlarmResultDetailsAvalanche0 d = flat.evaluate(range(0, 4), -5.0f, p);
    EXPECT_TRUE(d.mHasEvents);
    EXPECT_EQ(d.mRgGroupHit.colLen, 0);
    EXPECT_EQ(d.mActiveRGPos, 0);
}

TEST(EvaluateActivities, SymmetricGatesCountNoEvents)
{
    Activities a(6);
    a.set(1, 80, 5.0f, true);
    a.set(2, 80, 5.0f, true);
    a.set(3, 80);
    const NyAlarmResultDetailsAvalanche0 d = a.evaluate(range(0, 6));
    EXPECT_EQ(d.mSymRGevents, 2);
    EXPECT_TRUE(d.mEvents[1].symmetric);
    EXPECT_FALSE(d.mEvents[3].symmetric);
    EXPECT_EQ(d.mEvents[1].evPos.size(), 10); // the events are still listed
    EXPECT_EQ(d.mActivitySums[1], 320.0f);
    EXPECT_FALSE(d.mHasEvents); // gate 3 alone makes no group
    EXPECT_EQ(d.mEventsCount, 10);
}

TEST(EvaluateActivities, IgnoredGateDoesNotSplitAGroup)
{
    Activities a(20);
    a.set(6, 80);
    a.set(8, 80);
    a.set(9, 80);
    QList<int> gates = range(5, 10);
    gates.removeOne(7);
    const NyAlarmResultDetailsAvalanche0 d = a.evaluate(gates);
    EXPECT_EQ(d.mRgGroupHit.lowerRg, 6);
    EXPECT_EQ(d.mRgGroupHit.upperRg, 9);
    EXPECT_EQ(d.mRgGroupHit.colLen, 3);
    // Gate 7 is active but not evaluated.
    a.set(7, 200);
    EXPECT_EQ(a.evaluate(gates).mActivitySums[7], 0.0f);
    EXPECT_TRUE(a.evaluate(gates).mEvents[7].evPos.isEmpty());
}

TEST(EvaluateActivities, NoGatesNoEvents)
{
    Activities a(4);
    a.set(1, 80);
    a.set(2, 80);
    const NyAlarmResultDetailsAvalanche0 d = a.evaluate(QList<int>());
    EXPECT_FALSE(d.mHasEvents);
    EXPECT_EQ(d.mRgGroupHit.colLen, 0);
    EXPECT_EQ(d.mActivitySumSum, 0.0f);
}

TEST(EvaluateActivities, SumOfSumsIsTruncatedAtEveryStep)
{
    Activities a(4);
    // 64 channels of 5.69921875: row sum exactly 64 * 4.69921875 = 300.75.
    for (int g = 0; g < 3; ++g)
        a.set(g, 64, 5.69921875f);
    const NyAlarmResultDetailsAvalanche0 d = a.evaluate(range(0, 4), 900.0f);
    EXPECT_EQ(d.mActivitySums[0], 300.75f);
    EXPECT_EQ(d.mRgGroupHit.groupSum, 902.25f);
    EXPECT_EQ(d.mActivitySumSum, 900.0f); // 300, 600, 900
    EXPECT_TRUE(d.mHasEvents);
    EXPECT_FALSE(a.evaluate(range(0, 4), 901.0f).mHasEvents);
}

TEST(EvaluateActivities, GatesOutsideTheFrameAreEmpty)
{
    Activities a(3);
    a.set(1, 80);
    a.set(2, 80);
    // A list made for a larger frame: gate 40 lies outside these 3 rows and
    // splits nothing, it simply has no events.
    const NyAlarmResultDetailsAvalanche0 d = a.evaluate({0, 1, 2, 40, -1});
    EXPECT_EQ(d.mRgGroupHit.lowerRg, 1);
    EXPECT_EQ(d.mRgGroupHit.upperRg, 2);
    EXPECT_EQ(d.mActivitySums.size(), 3);
}

TEST(EvaluateActivities, IgnoredColumnsBoundEventsAndSums)
{
    Activities a(3);
    a.set(1, 80); // channels 100 to 179
    a.set(2, 80);
    NyAlarmParamsAvalanche0 p;
    p.mIgnoreColsLeft = 150; // only 30 active channels remain
    const NyAlarmResultDetailsAvalanche0 d = a.evaluate(range(0, 3), 100.0f, p);
    EXPECT_EQ(d.mEvents[1].evPos, (QList<int>{150, 158, 166}));
    EXPECT_EQ(d.mActivitySums[1], 30 * 4.0f);
    EXPECT_FALSE(d.mHasEvents); // 120 < 280
    // Borders beyond the row are empty channels, not a crash.
    p.mIgnoreColsLeft = -20;
    p.mIgnoreColsRight = -20;
    EXPECT_EQ(a.evaluate(range(0, 3), 900.0f, p).mEvents[1].evPos.size(), 10);
}

// ---- live channel 0 and activity ------------------------------------------------

TEST(LiveChannel0, TruncatedAndLimited)
{
    NyMatrixFloat m = matrix(5, 0.0f);
    m(0, 0) = 70000.7f;
    m(1, 0) = 12.9f;
    m(2, 0) = -3.0f;
    m(3, 0) = 65535.5f;
    m(4, 0) = std::numeric_limits<float>::quiet_NaN();
    m(4, 1) = 99.0f; // only channel 0 counts
    EXPECT_EQ(nyLiveChannel0<float>(m), (QVector<uint16_t>{65535, 12, 0, 65535, 0}));
}

TEST(LiveActivity, SumAboveOneOverTheBand)
{
    NyMatrixFloat w = matrix(4, 1.0f);
    for (int c = 100; c < 200; ++c)
        w(1, c) = 3.0f;
    w.row(2).setConstant(-1.0f); // negative values count as 0
    w.row(3).setConstant(1e6f);
    EXPECT_EQ(nyLiveActivity<float>(w, 100, 924), (QVector<uint16_t>{0, 200, 0, 65535}));
    EXPECT_EQ(nyLiveActivity<float>(w, 150, 150), (QVector<uint16_t>{0, 0, 0, 0}));
    EXPECT_EQ(nyLiveActivity<float>(w, 300, 100), (QVector<uint16_t>{0, 0, 0, 0}));
    // A band beyond the row reads nothing outside it: 1224 - 1100.
    EXPECT_EQ(nyLiveActivity<float>(w, 0, 1100), (QVector<uint16_t>{0, 124, 0, 65535}));
}

} // namespace
