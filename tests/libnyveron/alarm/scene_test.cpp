// End-to-end runs of the engine on generated scenes, and the scene writer.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alarm_test_util.h"
#include "scene/scene.h"

namespace {

// Instance 0 watches gates 0 to 31, instance 1 gates 32 to 63, instance 2
// every gate; engine-wide defaults (background of 10 frames, run-on of 10).
void configureAvalanche(NyAlarm& alarm)
{
    alarm.setParams(NyAlarmParams());
    NyAlarmParamsAvalanche0 near;
    // The end is exclusive: 32 makes gate 31 the last one watched, and the far instance begins
    // right at 32 without overlap.
    near.mRangegateEnd = 32;
    NyAlarmParamsAvalanche0 far;
    far.mRangegateBegin = 32;
    alarm.setParams(near, 0);
    alarm.setParams(far, 1);
    alarm.setParams(NyAlarmParamsAvalanche0(), 2);
    for (int i = 0; i < 3; ++i)
        alarm.enableAlarmAvalanche0(true, i);
}

std::vector<NyAlarmResultSharedPtr> run(NyAlarm& alarm, const SceneGenerator& scene)
{
    std::vector<NyAlarmResultSharedPtr> results;
    for (int k = 0; k < scene.config().frames; ++k) {
        NyFrame fr = scene.frame(k);
        alarm.feed(fr, scene.timestampUsec(k));
        // The result is fetched after each feed, so results[k] belongs to frame k. The shared
        // pointers keep earlier results alive while the engine goes on.
        results.push_back(alarm.result());
    }
    return results;
}

bool isQuiet(NyAlarmStatus s)
{
    // PREPARING counts as quiet because during warm-up the engine has no background to judge
    // against yet.
    return s == NY_ALARM_PREPARING || s == NY_ALARM_NONE;
}

TEST(Scene, QuietSceneRaisesNoAlarm)
{
    SceneConfig config;
    config.frames = 120;
    config.seed = 7;
    SceneGenerator scene(config);
    NyAlarm alarm;
    configureAvalanche(alarm);
    alarm.enableLiveChannel0(true);
    alarm.enableLiveActivity(true);
    const auto results = run(alarm, scene);
    for (int k = 0; k < int(results.size()); ++k) {
        for (int i = 0; i < 3; ++i) {
            const NyAlarmStatus s = results[size_t(k)]->avalanche0(i).mAlarmStatus;
            ASSERT_TRUE(isQuiet(s)) << "frame " << k << " instance " << i << " status " << s;
            // Warm-up: the background takes the first ten frames.
            EXPECT_EQ(s == NY_ALARM_PREPARING, k < 10) << "frame " << k;
        }
    }
    // Quiet clutter normalises to about 1: no live activity above noise.
    const NyLiveData& live = results.back()->liveData();
    ASSERT_EQ(live.mLive.size(), 64);
    for (uint16_t a : live.mLive)
        EXPECT_LT(a, 60);
}

TEST(Scene, ApproachingAvalancheAlarmsInTheInstanceThatCoversIt)
{
    SceneConfig config;
    config.frames = 100;
    config.seed = 3;
    config.avalanche.enabled = true; // frames 30 to 69, gates 50..55 moving in every 3 frames
    SceneGenerator scene(config);
    // The near end moves in one gate every three frames from frame 30 on, so frames 30 to 32 give
    // 50 and frame 33 gives 49.
    ASSERT_EQ(scene.avalancheNearGate(32), 50);
    ASSERT_EQ(scene.avalancheNearGate(33), 49);

    NyAlarm alarm;
    configureAvalanche(alarm);
    const auto results = run(alarm, scene);

    // With the default scene the avalanche starts at frame 30 and is gone at 70. The alarm then
    // comes on at 33, and the run-on of 10 frames ends it at 80, which leaves frames 81 to 99 to
    // show the return to NONE.
    const int start = config.avalanche.startFrame;
    const int end = start + config.avalanche.duration;          // first frame without the avalanche
    const int alarmOn = start + config.avalanche.framesPerGate; // the near end came one gate closer
    const int alarmOff = end + NyAlarmParams().mToWardSearchFrames;

    for (int k = 0; k < int(results.size()); ++k) {
        const NyAlarmResult& r = *results[size_t(k)];
        // Gates 0 to 31 see nothing.
        EXPECT_TRUE(isQuiet(r.avalanche0(0).mAlarmStatus)) << "frame " << k;
        // Both instances cover the whole path. At frame 69 the near end has moved in 13 gates,
        // from 50 to 37, so it never reaches the gates of instance 0 and instances 1 and 2 must go
        // through the same statuses.
        for (int i = 1; i < 3; ++i) {
            const NyAlarmStatus s = r.avalanche0(i).mAlarmStatus;
            if (k < start)
                EXPECT_TRUE(isQuiet(s)) << "frame " << k;
            else if (k < alarmOn)
                EXPECT_TRUE(s == NY_ALARM_PREALARM || s == NY_ALARM_PREALARM_SAME_RGS) << "frame " << k << " " << s;
            else if (k == alarmOn)
                EXPECT_EQ(s, NY_ALARM_ALARM_ON) << "instance " << i;
            else if (k < alarmOff)
                EXPECT_EQ(s, NY_ALARM_ALARM) << "frame " << k;
            else if (k == alarmOff)
                EXPECT_EQ(s, NY_ALARM_ALARM_OFF) << "instance " << i;
            else
                EXPECT_EQ(s, NY_ALARM_NONE) << "frame " << k;
        }
    }

    // The statistic of the finished alarm, in the engine's frame counts.
    const NyAlarmAlarmStatistic& stat = results[size_t(alarmOff)]->avalanche0(1).mDetails.mStat;
    EXPECT_TRUE(stat.isValid);
    EXPECT_EQ(stat.alarmOnTime, qMakePair(qint64(scene.timestampUsec(alarmOn)), alarmOn));
    // The off time is that of the last frame with the avalanche, 69, while the overrun time is
    // that of the frame reporting ALARM_OFF, 80.
    EXPECT_EQ(stat.alarmOffTime, qMakePair(qint64(scene.timestampUsec(end - 1)), end - 1));
    EXPECT_EQ(stat.alarmOffOverrunTime, qMakePair(qint64(scene.timestampUsec(alarmOff)), alarmOff));
    EXPECT_GT(stat.highestAlarmSum.first, 900.0f);
    ASSERT_EQ(stat.eventsPerRG.size(), 64);
    // Gate 31 lies outside instance 1 and has no bits at all. Gate 45 is inside it and is crossed
    // by the avalanche, whose near end gets there at frame 45.
    EXPECT_TRUE(stat.eventsPerRG[31].isEmpty());
    ASSERT_EQ(stat.eventsPerRG[45].size(), 1024);
    EXPECT_TRUE(stat.eventsPerRG[45].testBit(config.avalanche.channelBegin));
    EXPECT_FALSE(stat.eventsPerRG[45].testBit(config.avalanche.channelEnd + 8));
    // The group of the last event frame is reported at the end of the alarm.
    const NyEventRange& last = results[size_t(alarmOff)]->avalanche0(1).mDetails.mRgGroupHitPrev;
    // At frame 69 the group spans gates 37 to 42: the near gate plus a width of 6, less one as the
    // upper gate is inclusive.
    EXPECT_EQ(last.lowerRg, scene.avalancheNearGate(end - 1));
    EXPECT_EQ(last.upperRg, scene.avalancheNearGate(end - 1) + config.avalanche.width - 1);
    EXPECT_EQ(last.frameNr, end - 1);
}

TEST(Scene, RainAndWaterLevelAndDrops)
{
    SceneConfig config;
    config.gates = 16;
    config.frames = 60;
    config.rain.enabled = true;
    config.rain.startFrame = 20;
    config.rain.duration = 10;
    config.waterLevel.enabled = true;
    config.waterLevel.gate = 3;
    config.waterLevel.startFrame = 40;
    config.waterLevel.level = 20000.0; // far above the rain in the band
    // Frames 12 and 13 lie before the rain and the water level, so the statuses around the drop
    // are otherwise quiet.
    config.drops = {12, 13};
    SceneGenerator scene(config);

    NyAlarm alarm;
    // Off a little above 1: quiet ratios scatter around 1.
    alarm.setParams(NyAlarmParamsRain0(1.1f, 1.05f, 0, 1024, 1, 0, 1000), 0);
    alarm.enableAlarmRain0(true, 0);
    NyAlarmParamsWaterLevel0 wl(1);
    // The gate and the channels watched must be those the scene puts the energy into, or the sum
    // would stay at its quiet level.
    wl.mRangegate = 3;
    wl.mChBegin = config.waterLevel.channelBegin;
    wl.mChWidth = config.waterLevel.channelWidth;
    // Halfway between the band without and with the water-level energy.
    const float quiet = 200 * 1000.0f;
    // The band holds 200 * 1000 = 200000 when quiet and 200 * 20000 = 4000000 more with the water
    // level. The threshold of 2200000 thus lies 2000000 away from both, far beyond the scatter.
    // The 200 is written out here, so a change of channelWidth must be carried over.
    wl.mThresholdAlarmOn = quiet + 0.5f * 200 * float(config.waterLevel.level);
    wl.mThresholdAlarmOff = wl.mThresholdAlarmOn;
    alarm.setParams(wl, 0);
    alarm.enableAlarmWaterLevel0(true, 0);
    const auto results = run(alarm, scene);

    for (int k = 0; k < config.frames; ++k) {
        const NyAlarmResult& r = *results[size_t(k)];
        const NyAlarmStatus rain = r.rain0(0).mAlarmStatus;
        const NyAlarmStatus water = r.waterlevel0(0).mAlarmStatus;
        // In a drop the two detectors differ: the water level reports the drop itself, while rain
        // goes back to PREPARING. From frame 14 on both must be at NONE again, without a new
        // warm-up.
        if (k == 12 || k == 13) {
            EXPECT_EQ(water, NY_ALARM_WARNING_PEAK_DROP) << "frame " << k;
            EXPECT_EQ(rain, NY_ALARM_PREPARING) << "frame " << k;
            continue;
        }
        EXPECT_EQ(water, k < 40 ? NY_ALARM_NONE : (k == 40 ? NY_ALARM_ALARM_ON : NY_ALARM_ALARM)) << "frame " << k;
        // Rain is followed up to its ALARM_OFF at frame 30 and left open afterwards; from frame 40
        // on the water level adds its own energy to the frames.
        if (k <= 30) {
            const NyAlarmStatus expected = k < 20    ? NY_ALARM_NONE
                                           : k == 20 ? NY_ALARM_ALARM_ON
                                           : k < 30  ? NY_ALARM_ALARM
                                                     : NY_ALARM_ALARM_OFF;
            EXPECT_EQ(rain, expected) << "frame " << k;
        }
    }
}

TEST(Scene, FramesAreDeterministicAndCarryRealHeaders)
{
    SceneConfig config;
    config.gates = 8;
    config.avalanche.enabled = true;
    config.avalanche.nearGate = 4;
    config.avalanche.width = 2;
    SceneGenerator a(config);
    SceneGenerator b(config);
    // Changed after a and b were built, so those two must have kept their own copy of the
    // configuration; otherwise the frames of all three would be equal.
    config.seed = 2;
    SceneGenerator other(config);
    // One frame from before the avalanche and one from within it.
    for (int k : {0, 31}) {
        RRD_FRAME* fa = a.makeFrame(k);
        RRD_FRAME* fb = b.makeFrame(k);
        RRD_FRAME* fo = other.makeFrame(k);
        // 4100 bytes for each of the 8 gates and one block more, 36900 in all. It is asserted
        // first because the comparisons below read that many bytes from each buffer.
        ASSERT_EQ(fa->buffer_size, 4100 * 9);
        EXPECT_EQ(std::memcmp(fa->buffer, fb->buffer, size_t(fa->buffer_size)), 0);
        EXPECT_NE(std::memcmp(fa->buffer, fo->buffer, size_t(fa->buffer_size)), 0);
        EXPECT_EQ(rrd_frame_validate(fa), RRD_FRAME_NO_ERROR);
        const rrd_info* info = fa->info;
        EXPECT_EQ(info->range_gates, 8);
        EXPECT_EQ(info->antenna, 'A');
        EXPECT_EQ(info->param_prf, 2000);
        EXPECT_EQ(info->integrate, 3);
        EXPECT_EQ(rrd_frame_timestamp(fa), config.startTimeUsec + k * config.framePeriodUsec);
        EXPECT_TRUE(nyHasProcessParameters(info));
        NyAlarm reader;
        // The headers carry the engine's settings too: a fresh engine that reads them has its
        // three avalanche instances switched on.
        reader.readProcessParameters(info);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(reader.isEnabledAlarmAvalanche0(i));
        // makeFrame() hands the frame to the caller, who has to delete it.
        rrd_frame_delete(fa);
        rrd_frame_delete(fb);
        rrd_frame_delete(fo);
    }
}

std::string readAll(const std::string& path)
{
    gzFile f = gzopen(path.c_str(), "rb");
    std::string data;
    if (!f)
        return data;
    char buf[65536];
    int n;
    // gzread returns 0 at the end and -1 on an error, and both end the loop. A file that cannot be
    // opened or read in full comes back short, which the caller's size check notices.
    while ((n = gzread(f, buf, sizeof buf)) > 0)
        data.append(buf, size_t(n));
    gzclose(f);
    return data;
}

class SceneFile : public ::testing::TestWithParam<bool>
{
};

TEST_P(SceneFile, WritesEveryFrameAndNoTemporaryFile)
{
    const bool gzip = GetParam();
    SceneConfig config;
    config.gates = 3;
    config.frames = 4;
    // The names differ so that the plain and the gzip run do not overwrite each other's file.
    const std::string path = testing::TempDir() + (gzip ? "scene_test.rrd0.gz" : "scene_test.rrd0");
    std::string error;
    ASSERT_TRUE(sceneWrite(config, path, gzip, &error)) << error;

    // gzread reads plain files unchanged, so one reader serves both.
    const std::string data = readAll(path);
    // Four frames of 3 + 1 blocks of 4100 bytes: 16400 a frame, 65600 in all. With the size
    // settled, the comparisons below stay inside the data.
    ASSERT_EQ(data.size(), size_t(4 * 4100 * 4));
    SceneGenerator scene(config);
    for (int k = 0; k < 4; ++k) {
        RRD_FRAME* fr = scene.makeFrame(k);
        EXPECT_EQ(std::memcmp(data.data() + size_t(k) * 16400, fr->buffer, 16400), 0) << "frame " << k;
        rrd_frame_delete(fr);
    }
    unsigned char magic[2] = {0, 0};
    // Opened with fopen, since gzopen would unpack the file and hide whether it was compressed.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(magic, 1, 2, f), 2u);
    std::fclose(f);
    // Compared with the parameter, so a plain file that starts with the gzip magic fails just like
    // a gzip file without it.
    EXPECT_EQ(magic[0] == 0x1f && magic[1] == 0x8b, gzip);
    // A null pointer means the temporary name can no longer be opened once the write has
    // succeeded.
    EXPECT_EQ(std::fopen((path + ".part").c_str(), "rb"), nullptr);
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(GzipAndPlain, SceneFile, ::testing::Bool());

TEST(SceneFile, ReportsUnwritablePathAndBadConfiguration)
{
    SceneConfig config;
    std::string error;
    EXPECT_FALSE(sceneWrite(config, "/nonexistent-dir/x.rrd0", false, &error));
    EXPECT_NE(error.find("/nonexistent-dir/x.rrd0"), std::string::npos) << error;
    config.gates = 0;
    EXPECT_FALSE(sceneWrite(config, testing::TempDir() + "never.rrd0", false, &error));
    EXPECT_EQ(error, "the number of range gates must lie between 1 and 128");
    // Back to a valid gate count, so that the avalanche alone is at fault: with 8 gates the last
    // is 7, and a near gate of 8 lies outside.
    config.gates = 8;
    config.avalanche.enabled = true;
    config.avalanche.nearGate = 8;
    EXPECT_NE(sceneCheck(config), "");
}

} // namespace
