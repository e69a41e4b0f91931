// The lines of the detection result panel.
#include <gtest/gtest.h>

#include <QBitArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

#include "kapacket.h"
#include "kautils.h"
#include "qtprint.h"

namespace {

KaPacket packetWith(const KaAlarmResultSharedPtr& result)
{
    KaPacket p(NyFrame(3), 0);
    p.setResult(result);
    return p;
}

QBitArray bitsSet(int size, std::initializer_list<int> bits)
{
    QBitArray a(size);
    for (int b : bits)
        a.setBit(b);
    return a;
}

// Instance 0 on a 3-gate frame: gate 1 evaluated with 2 events and a sum of
// 41.6, gates 0 and 2 not evaluated, a sum of sums of 41.
KaAlarmResultSharedPtr threeGates()
{
    KaAlarmResultSharedPtr r(new NyAlarmResult(3));
    NyAlarmResultAvalanche0& av = r->mAvalanche0[0];
    av.mAlarmStatus = NY_ALARM_PREALARM;
    av.mDetails.mActivitySums = {0.0f, 41.6f, 0.0f};
    av.mDetails.mEvents[1].evPos = {100, 300};
    av.mDetails.mActivitySumSum = 41.0f;
    return r;
}

// Symmetric gates keep their event starts but are marked; a zero sum wins
// over the mark.
KaAlarmResultSharedPtr symmetricGates()
{
    KaAlarmResultSharedPtr r(new NyAlarmResult(2));
    NyAlarmResultAvalanche0& av = r->mAvalanche0[1];
    av.mAlarmStatus = NY_ALARM_WARNING_SYMMETRIC;
    av.mDetails.mActivitySums = {0.0f, 300.4f};
    av.mDetails.mEvents[0].evPos = {40};
    av.mDetails.mEvents[0].symmetric = true;
    av.mDetails.mEvents[1].evPos = {100, 200, 300};
    av.mDetails.mEvents[1].symmetric = true;
    return r;
}

// Instance 2 right after its alarm ended, with the statistic and event map.
KaAlarmResultSharedPtr finishedAlarm()
{
    NyAlarmAlarmStatistic s;
    s.isValid = true;
    s.alarmOnTime = qMakePair(qint64(1700000000123456), 17);
    s.alarmOffTime = qMakePair(qint64(1700000005000999), 22);
    s.alarmOffOverrunTime = qMakePair(qint64(1700000015000000), 32);
    s.highestAlarmSum = qMakePair(1234.5f, qint64(1700000002500000));
    s.channelLimits = qMakePair(20u, 30u);
    s.alarmSumsum = 98765.4f;
    s.eventsPerRG.resize(6);
    // Four, one and three bits in the first three groups; channel 600 is
    // beyond the half that is shown.
    s.eventsPerRG[5] = bitsSet(1024, {0, 1, 2, 3, 4, 8, 9, 10, 600});
    // A map shorter than 1024 bits shows its bits and nothing beyond.
    s.eventsPerRG[3] = bitsSet(8, {1, 2, 3, 5});
    s.eventsPerRG[2] = bitsSet(1024, {508, 509, 510, 511, 512, 1023});

    NyAlarmResultAvalanche0 av(6);
    av.mAlarmStatus = NY_ALARM_ALARM_OFF;
    av.mDetails.mActivitySums[5] = 1234.56f;
    av.mDetails.mEvents[5].evPos = {0, 8, 16, 24};
    av.mDetails.mActivitySumSum = 1234.0f;
    av.mDetails.mStat = s;

    // Instances that are off are not shown, whatever they hold.
    NyAlarmResultAvalanche0 off(6);
    off.mDetails.mActivitySums[0] = 5.0f;

    KaAlarmResultSharedPtr r(new NyAlarmResult(6));
    r->mAvalanche0 = {off, NyAlarmResultAvalanche0(6), av};
    return r;
}

KaAlarmResultSharedPtr rainOnly()
{
    KaAlarmResultSharedPtr r(new NyAlarmResult(3));
    NyAlarmResultRain0& q = r->mRain0[0];
    q.mAlarmStatus = NY_ALARM_ALARM;
    q.actSumSum = 1500.25f;
    q.actBGSumSum = 600.0f;
    q.mActivitySum = 2.5f;
    q.mActivitySumPerRG = {0.5f, 3.0f, 2.0f};
    // Neither the other rain instances nor the water level are shown.
    r->mRain0[1].mAlarmStatus = NY_ALARM_ALARM_ON;
    r->mWaterLevel0[0].mAlarmStatus = NY_ALARM_ALARM_ON;
    return r;
}

// Two avalanche instances and the rain block, in this order; a gate count
// taken from the sums whatever length the events list has.
KaAlarmResultSharedPtr allBlocks()
{
    KaAlarmResultSharedPtr r(new NyAlarmResult(1));
    r->mAvalanche0[0].mAlarmStatus = NY_ALARM_PREPARING;
    r->mAvalanche0[0].mDetails.mActivitySums = {7.0f, 8.0f, 9.0f};
    r->mAvalanche0[0].mDetails.mEvents[0].evPos = {5};
    r->mAvalanche0[1].mAlarmStatus = NY_ALARM_NONE;
    r->mAvalanche0[1].mDetails.mActivitySums.clear();
    r->mAvalanche0[1].mDetails.mActivitySumSum = 1e7f;
    r->mRain0[0].mAlarmStatus = NY_ALARM_NONE;
    r->mRain0[0].mActivitySum = 12345.678f;
    r->mRain0[0].mActivitySumPerRG = {1.0f / 3.0f};
    return r;
}

struct ResultCase
{
    const char* name;
    std::function<KaAlarmResultSharedPtr()> make;
    QStringList lines;
};

void PrintTo(const ResultCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResultInfo : public ::testing::TestWithParam<ResultCase>
{
};

TEST_P(ResultInfo, ExactLines)
{
    const QStringList lines = kaResultInfo(packetWith(GetParam().make()));
    const QStringList& expected = GetParam().lines;
    ASSERT_EQ(lines.size(), expected.size()) << lines.join('|').toStdString();
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "line " << i;
}

const QString k125(125, ' ');

INSTANTIATE_TEST_SUITE_P(
    Results, ResultInfo,
    ::testing::Values(
        ResultCase{"threeGates",
                   threeGates,
                   {"Avalanche 0:", "RGs\tEvents\tSum", "[RG 2:\t0\t    0]", "RG 1:\t2\t   42", "[RG 0:\t0\t    0]",
                    "SumSum:\t41\n"}},
        ResultCase{"symmetricGates",
                   symmetricGates,
                   {"Avalanche 1:", "RGs\tEvents\tSum", "s[RG 1:\t3\t  300]", "[RG 0:\t1\t    0]", "SumSum:\t0\n"}},
        ResultCase{"finishedAlarm",
                   finishedAlarm,
                   {"Avalanche 2:",
                    "RGs\tEvents\tSum",
                    "RG 5:\t4\t 1235",
                    "[RG 4:\t0\t    0]",
                    "[RG 3:\t0\t    0]",
                    "[RG 2:\t0\t    0]",
                    "[RG 1:\t0\t    0]",
                    "[RG 0:\t0\t    0]",
                    "SumSum:\t1234\n",
                    "Last alarm statistic (UTC):",
                    "A. on:\t2023-11-14 22:13:20.123 (17 fr)",
                    "A. off:\t2023-11-14 22:13:25.000 (22 fr)",
                    "A. off overr.:\t2023-11-14 22:13:35.000 (32 fr)",
                    "Channel sub. left/right: 20/30",
                    "Highest sum: 1234.5 (2023-11-14 22:13:22.500)",
                    "Overall sumsum: 98765.4\n",
                    "RG|Channels",
                    "--|--------",
                    " 5|*.#" + k125,
                    " 4|",
                    " 3|#." + QString(126, ' '),
                    " 2|" + QString(127, ' ') + "*",
                    " 1|",
                    " 0|",
                    ""}},
        ResultCase{"rainOnly",
                   rainOnly,
                   {"Rain:", "Sum frame:\t1500.25", "Sum BGFr.:\t600", "RG sum/bg:\t2.5000\n", "Sum RG2:\t2",
                    "Sum RG1:\t3", "Sum RG0:\t0.5"}},
        ResultCase{"allBlocks",
                   allBlocks,
                   {"Avalanche 0:", "RGs\tEvents\tSum", "RG 2:\t0\t    9", "RG 1:\t0\t    8", "RG 0:\t1\t    7",
                    "SumSum:\t0\n", "Avalanche 1:", "RGs\tEvents\tSum", "SumSum:\t1e+07\n", "Rain:", "Sum frame:\t0",
                    "Sum BGFr.:\t0", "RG sum/bg:\t12345.6777\n", "Sum RG0:\t0.333333"}},
        ResultCase{"everyInstanceOff", [] { return KaAlarmResultSharedPtr(new NyAlarmResult(4)); }, {}}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST(ResultInfoText, NothingWithoutAResult)
{
    EXPECT_TRUE(kaResultInfo(KaPacket()).isEmpty());
    EXPECT_TRUE(kaResultInfo(KaPacket(NyFrame(3), 0)).isEmpty());
}

TEST(ResultInfoText, GateNumbersOfTheMapTakeTwoPlacesOrMore)
{
    KaAlarmResultSharedPtr r(new NyAlarmResult(0));
    NyAlarmResultDetailsAvalanche0& d = r->mAvalanche0[0].mDetails;
    r->mAvalanche0[0].mAlarmStatus = NY_ALARM_NONE;
    d.mStat.isValid = true;
    d.mStat.eventsPerRG.resize(101);
    d.mStat.eventsPerRG[100] = bitsSet(1024, {511});
    const QStringList lines = kaResultInfo(packetWith(r));
    // heading, columns, sum of sums, seven statistic lines, two map headings,
    // 101 map lines from gate 100 down, the empty line
    ASSERT_EQ(lines.size(), 3 + 7 + 2 + 101 + 1);
    EXPECT_EQ(lines[12], "100|" + QString(127, ' ') + ".");
    EXPECT_EQ(lines[13], "99|");
    EXPECT_EQ(lines[102], "10|");
    EXPECT_EQ(lines[103], " 9|");
    EXPECT_EQ(lines[112], " 0|");
    EXPECT_EQ(lines.last(), "");
}

} // namespace
