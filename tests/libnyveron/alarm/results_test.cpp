// Result records, statuses and live data.
#include <gtest/gtest.h>

#include <stdexcept>

#include "alarm_test_util.h"

namespace {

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
    EXPECT_EQ(r.frameCurrent().rows(), 0);
    EXPECT_EQ(r.liveSymHalfFrame().rows(), 0);
    EXPECT_TRUE(r.liveData().mChannel0.isEmpty());
    EXPECT_EQ(r.liveData().mNRangegates, 0);

    const NyAlarmResult empty(0);
    EXPECT_TRUE(empty.avalanche0(2).mDetails.mEvents.isEmpty());
    EXPECT_TRUE(empty.avalanche0(2).mDetails.mActivitySums.isEmpty());
}

TEST(AlarmResult, OnlyPreparingIsNotValid)
{
    for (int s = NY_ALARM_NULL; s <= NY_ALARM_ERROR_DATA_INVALID; ++s)
        EXPECT_EQ(NyAlarmResultBase(NyAlarmStatus(s)).isValid(), s != NY_ALARM_PREPARING) << s;
    EXPECT_EQ(NyAlarmResultBase().mAlarmStatus, NY_ALARM_NULL);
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
    live.setNRangegates(65535);
    EXPECT_EQ(live.mNRangegates, 65535);
    EXPECT_EQ(live.mTimestampSec, 0);
    EXPECT_EQ(live.mAntenna, 0);
    EXPECT_EQ(live.mTemperatur2, 0u);
    EXPECT_EQ(live.mChannel0.size(), 2); // vectors stay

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

} // namespace
