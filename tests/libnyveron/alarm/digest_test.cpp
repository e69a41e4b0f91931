// The engine's output over whole generated scenes, pinned by a digest of
// every field of every result: a change in how the engine computes (memory
// sharing, vector loops, work buffers) must leave each result bit for bit
// as it was.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "alarm_test_util.h"
#include "result_digest.h"
#include "scene/scene.h"

namespace {

using alarmtest::ResultDigest;

struct DigestCase
{
    const char* name;
    int gates;
    int avgTime;
    int avgSpectrumRadius;
    NyLiveVelocitySource velocitySource;
    int rainAvgTime;
    int rainAvgSpectrumRadius;
    uint64_t expected;
};

std::ostream& operator<<(std::ostream& os, const DigestCase& c)
{
    return os << c.name;
}

// Something for every detector: an approaching avalanche, rain, a water-level
// band and two drops.
SceneConfig sceneFor(const DigestCase& c)
{
    SceneConfig config;
    config.gates = c.gates;
    config.frames = 300;
    config.seed = 11;
    // The levels the digests were taken with; the water-level thresholds
    // below are set for them.
    config.floor = 1000.0;
    config.clutter = 200000.0;
    config.waterLevel.level = 5000.0;
    config.avalanche.enabled = true;
    config.avalanche.startFrame = 60;
    config.avalanche.duration = 90;
    config.avalanche.nearGate = c.gates - 10;
    config.rain.enabled = true;
    config.rain.startFrame = 180;
    config.rain.duration = 60;
    config.waterLevel.enabled = true;
    config.waterLevel.startFrame = 120;
    config.drops = {45, 255};
    return config;
}

// Three avalanche instances (near half, far half, all gates), rain, water
// level and every live output.
void configure(NyAlarm& alarm, const DigestCase& c)
{
    NyAlarmParams params;
    params.mAvgTime = c.avgTime;
    params.mAvgSpectrumRadius = c.avgSpectrumRadius;
    params.mLiveVelocitySource = c.velocitySource;
    alarm.setParams(params);
    NyAlarmParamsAvalanche0 near;
    near.mRangegateEnd = c.gates / 2;
    NyAlarmParamsAvalanche0 far;
    far.mRangegateBegin = c.gates / 2;
    alarm.setParams(near, 0);
    alarm.setParams(far, 1);
    alarm.setParams(NyAlarmParamsAvalanche0(), 2);
    for (int i = 0; i < 3; ++i)
        alarm.enableAlarmAvalanche0(true, i);
    alarm.setParams(NyAlarmParamsRain0(1.1f, 1.0f, 0, 1024, c.rainAvgTime, c.rainAvgSpectrumRadius, 50), 0);
    alarm.enableAlarmRain0(true, 0);
    NyAlarmParamsWaterLevel0 wl(20);
    wl.mRangegate = 2;
    wl.mChBegin = 100;
    wl.mChWidth = 200;
    wl.mThresholdIncidenceOn = 3e5f;
    wl.mThresholdIncidenceOff = 2e5f;
    wl.mThresholdAlarmOn = 1e6f;
    wl.mThresholdAlarmOff = 8e5f;
    alarm.setParams(wl, 0);
    alarm.enableAlarmWaterLevel0(true, 0);
    alarm.enableLiveChannel0(true);
    alarm.enableLiveActivity(true);
    alarm.enableLiveMainVelocity(true);
    alarm.enableLiveMaxVelocity(true);
    alarm.enableLiveMedianVelocity(true);
}

// What the scene made the detectors report at least once, so that the
// digest covers their alarm paths and not only quiet frames.
struct Seen
{
    bool avalancheOn = false;
    bool rainOn = false;
    bool waterLevelOn = false;
    bool peakDrop = false;
};

// How the frames reach the engine: as frames it converts itself, or with
// their float matrix made beforehand (as the alarm task hands them on).
enum class Feed
{
    Frame,
    FrameAndMatrix
};

uint64_t runDigest(const DigestCase& c, Seen& seen, Feed how = Feed::Frame)
{
    const SceneGenerator scene(sceneFor(c));
    NyAlarm alarm;
    configure(alarm, c);
    ResultDigest digest;
    for (int k = 0; k < scene.config().frames; ++k) {
        NyFrame fr = scene.frame(k);
        if (how == Feed::Frame) {
            alarm.feed(fr, scene.timestampUsec(k));
        } else {
            QSharedPointer<NyMatrixFloat> m(new NyMatrixFloat);
            nyConvert(fr, *m);
            alarm.feed(fr, m, scene.timestampUsec(k));
        }
        const NyAlarmResult& r = *alarm.result();
        digest.result(r);
        for (int i = 0; i < 3; ++i)
            seen.avalancheOn |= r.avalanche0(i).mAlarmStatus == NY_ALARM_ALARM_ON;
        seen.rainOn |= r.rain0(0).mAlarmStatus == NY_ALARM_ALARM_ON;
        seen.waterLevelOn |= r.waterlevel0(0).mAlarmStatus == NY_ALARM_ALARM_ON ||
                             r.waterlevel0(0).mAlarmStatus == NY_ALARM_INCIDENCE_ON;
        seen.peakDrop |= r.avalanche0(0).mAlarmStatus == NY_ALARM_WARNING_PEAK_DROP;
    }
    return digest.value();
}

std::string hex(uint64_t v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%016" PRIx64, v);
    return buf;
}

class DigestTest : public ::testing::TestWithParam<DigestCase>
{
};

// The digests were taken from the engine before its memory sharing; they
// hold for x86-64 builds with SSE2 (the project's target), whose float
// arithmetic the engine fixes in its summation orders.
TEST_P(DigestTest, EveryResultOfTheSceneIsUnchanged)
{
#if !defined(__x86_64__) || !defined(__SSE2__)
    GTEST_SKIP() << "the digests are those of x86-64 builds";
#endif
    const DigestCase& c = GetParam();
    Seen seen;
    EXPECT_EQ(hex(runDigest(c, seen)), hex(c.expected));
    EXPECT_TRUE(seen.avalancheOn);
    EXPECT_TRUE(seen.rainOn);
    EXPECT_TRUE(seen.waterLevelOn);
    EXPECT_TRUE(seen.peakDrop);
}

TEST_P(DigestTest, AGivenFloatMatrixGivesTheSameResults)
{
    const DigestCase& c = GetParam();
    Seen a;
    Seen b;
    EXPECT_EQ(hex(runDigest(c, a, Feed::FrameAndMatrix)), hex(runDigest(c, b, Feed::Frame)));
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, DigestTest,
    ::testing::Values(DigestCase{"defaults64", 64, 1, 0, NY_LIVE_VSOURCE_RAW, 1, 0, 0x395d7bae7c861ea8ull},
                      DigestCase{"averaged64", 64, 3, 2, NY_LIVE_VSOURCE_NORMALIZED, 2, 1, 0x747941afeefaa558ull},
                      DigestCase{"defaults40", 40, 1, 0, NY_LIVE_VSOURCE_NORMALIZED, 3, 0, 0x70d142adaf49baafull}),
    [](const ::testing::TestParamInfo<DigestCase>& info) { return std::string(info.param.name); });

// Average times below 1 set directly act as 1, as those of a process-
// parameter block are clamped: the engine neither reads an empty average
// nor leaves rain without an average that could ever alarm.
struct AverageTimeCase
{
    const char* name;
    int avgTime;
    int rainAvgTime;
};

std::ostream& operator<<(std::ostream& os, const AverageTimeCase& c)
{
    return os << c.name;
}

class AverageTimeTest : public ::testing::TestWithParam<AverageTimeCase>
{
};

TEST_P(AverageTimeTest, BelowOneActsAsOne)
{
    const AverageTimeCase& t = GetParam();
    DigestCase c{"t", 64, t.avgTime, 0, NY_LIVE_VSOURCE_RAW, t.rainAvgTime, 0, 0};
    DigestCase one{"one", 64, 1, 0, NY_LIVE_VSOURCE_RAW, 1, 0, 0};
    Seen seen;
    Seen seenOne;
    EXPECT_EQ(hex(runDigest(c, seen)), hex(runDigest(one, seenOne)));
    EXPECT_TRUE(seen.rainOn);
    EXPECT_TRUE(seen.avalancheOn);

    NyAlarm alarm;
    configure(alarm, c);
    EXPECT_EQ(alarm.params().mAvgTime, 1);
    EXPECT_EQ(alarm.paramsRain0(0).mAvgTime, 1);
}

INSTANTIATE_TEST_SUITE_P(Values, AverageTimeTest,
                         ::testing::Values(AverageTimeCase{"engineZero", 0, 1},
                                           AverageTimeCase{"engineNegative", -5, 1}, AverageTimeCase{"rainZero", 1, 0},
                                           AverageTimeCase{"rainNegative", 1, -2}, AverageTimeCase{"bothZero", 0, 0}),
                         [](const ::testing::TestParamInfo<AverageTimeCase>& info) {
                             return std::string(info.param.name);
                         });

// What a result holds of its own: the given frame matrix is its current
// frame, a background that stands is one matrix for every result, and the
// normalised frame and symmetric half exist only once asked for (and then
// equal what the engine detected with, which the digests cover).
TEST(ResultSharing, CurrentFrameAndBackgroundAreShared)
{
    const DigestCase c{"defaults64", 64, 1, 0, NY_LIVE_VSOURCE_RAW, 1, 0, 0};
    const SceneGenerator scene(sceneFor(c));
    NyAlarm alarm;
    configure(alarm, c);
    const size_t matrixBytes = size_t(c.gates) * RRD_NR_SAMPLES * sizeof(float);
    std::vector<NyAlarmResultSharedPtr> results;
    int detections = 0;
    int firstUses = 0;
    for (int k = 0; k < scene.config().frames; ++k) {
        NyFrame fr = scene.frame(k);
        QSharedPointer<NyMatrixFloat> m(new NyMatrixFloat);
        nyConvert(fr, *m);
        alarm.feed(fr, m, scene.timestampUsec(k));
        const NyAlarmResultSharedPtr r = alarm.result();
        results.push_back(r);
        if (!r->hasFrameCurrent())
            continue;
        ++detections;
        EXPECT_EQ(r->frameCurrentShared().data(), m.data()) << k;
        EXPECT_TRUE(r->mFrameCurrentIsInput) << k;
        ASSERT_TRUE(r->hasAvBGframe()) << k;
        EXPECT_TRUE(r->hasAvNormframe()) << k;
        EXPECT_TRUE(r->hasLiveSymHalfFrame()) << k;
        if (r->mBackgroundIsFirstUse)
            ++firstUses;
        // Nothing frame-sized of its own but a background it brings first.
        const size_t own = r->memoryBytes();
        EXPECT_EQ(own >= matrixBytes, r->mBackgroundIsFirstUse) << k;
    }
    ASSERT_GT(detections, 100);
    // The background stands while events are seen.
    EXPECT_LT(firstUses, detections - 20);
    for (size_t k = 1; k < results.size(); ++k) {
        const NyAlarmResult& a = *results[k - 1];
        const NyAlarmResult& b = *results[k];
        if (a.hasAvBGframe() && b.hasAvBGframe() && !b.mBackgroundIsFirstUse) {
            EXPECT_EQ(a.avBGframeShared().data(), b.avBGframeShared().data()) << k;
        }
    }

    // Asked for, the derived matrices are made once and counted.
    const NyAlarmResult& last = *results.back();
    ASSERT_TRUE(last.hasAvNormframe());
    const size_t before = last.memoryBytes();
    const NyMatrixFloat& norm = last.avNormframe();
    EXPECT_EQ(norm.rows(), c.gates);
    EXPECT_EQ(&last.avNormframe(), &norm);
    EXPECT_EQ(last.liveSymHalfFrame().rows(), c.gates);
    EXPECT_EQ(last.memoryBytes(), before + 2 * matrixBytes);
    // A copy kept outside the result leaves it as it was.
    const NyAlarmResult& other = *results[results.size() - 2];
    const size_t otherBefore = other.memoryBytes();
    NyMatrixFloat copy;
    other.avNormframeInto(copy);
    EXPECT_EQ(copy.rows(), c.gates);
    EXPECT_EQ(other.memoryBytes(), otherBefore);
    EXPECT_TRUE(copy == other.avNormframe());
}

// A background that is exactly the mean of whole frames is kept as those
// frames: the results of frames the engine converts itself hold no matrix
// for it, yet give the same background, normalised frame and symmetric
// half, row, value and whole, as the results of the same frames fed with
// their matrices. Once an event froze and released the background, or the
// sums leave the exact range, the engine keeps matrices again.
struct OfFramesCase
{
    const char* name;
    double clutter; // the scene's clutter peak: its sums decide exactness
    bool expectOfFrames;
};

std::ostream& operator<<(std::ostream& os, const OfFramesCase& c)
{
    return os << c.name;
}

class BackgroundOfFramesTest : public ::testing::TestWithParam<OfFramesCase>
{
};

TEST_P(BackgroundOfFramesTest, EqualsTheStoredBackground)
{
    const OfFramesCase& t = GetParam();
    const DigestCase c{"of", 64, 1, 0, NY_LIVE_VSOURCE_NORMALIZED, 1, 0, 0};
    SceneConfig config = sceneFor(c);
    config.clutter = t.clutter;
    const SceneGenerator scene(config);
    NyAlarm own;
    NyAlarm given;
    configure(own, c);
    configure(given, c);
    const size_t matrixBytes = size_t(c.gates) * RRD_NR_SAMPLES * sizeof(float);
    int ofFrames = 0;
    int storedAfterEvents = 0;
    bool eventsSeen = false;
    for (int k = 0; k < config.frames; ++k) {
        NyFrame fr = scene.frame(k);
        QSharedPointer<NyMatrixFloat> m(new NyMatrixFloat);
        nyConvert(fr, *m);
        own.feed(fr, scene.timestampUsec(k));
        given.feed(fr, m, scene.timestampUsec(k));
        const NyAlarmResult& a = *own.result();
        const NyAlarmResult& b = *given.result();
        ASSERT_EQ(a.hasAvBGframe(), b.hasAvBGframe()) << k;
        EXPECT_FALSE(b.mAVFrameBackgroundOfFrames) << k;
        for (int i = 0; i < 3; ++i)
            eventsSeen |= a.avalanche0(i).mDetails.mHasEvents;
        if (!a.hasAvBGframe())
            continue;
        if (a.mAVFrameBackgroundOfFrames) {
            ++ofFrames;
            // Nothing frame-sized of its own until asked for (the digest
            // below asks, for this result and those sharing its background).
            if (a.mBackgroundIsFirstUse) {
                EXPECT_LT(a.memoryBytes(), matrixBytes) << k;
                EXPECT_EQ(a.avBGframeHeld(), nullptr) << k;
            }
            const int r = k % c.gates;
            const int ch = (k * 37) % RRD_NR_SAMPLES;
            float row[RRD_NR_SAMPLES];
            a.avBGframeRow(r, row);
            EXPECT_EQ(0, std::memcmp(row, b.avBGframe().row(r).data(), sizeof row)) << k;
            EXPECT_EQ(a.avBGframeValue(r, ch), b.avBGframe()(r, ch)) << k;
            a.avNormframeRow(r, row);
            EXPECT_EQ(0, std::memcmp(row, b.avNormframe().row(r).data(), sizeof row)) << k;
            EXPECT_EQ(a.liveSymHalfFrameValue(r, ch % 512), b.liveSymHalfFrame()(r, ch % 512)) << k;
            NyMatrixFloat copy;
            a.avBGframeInto(copy);
            EXPECT_TRUE(copy == b.avBGframe()) << k;
            if (a.mBackgroundIsFirstUse) {
                EXPECT_EQ(a.avBGframeHeld(), nullptr) << k;
            }
        } else if (eventsSeen) {
            ++storedAfterEvents;
        }
        ResultDigest da;
        ResultDigest db;
        da.result(a);
        db.result(b);
        EXPECT_EQ(hex(da.value()), hex(db.value())) << k;
    }
    EXPECT_EQ(ofFrames > 0, t.expectOfFrames);
    // The scene's avalanche holds and releases the background: after that
    // the sums carry the frozen background's roundings.
    EXPECT_TRUE(eventsSeen);
    EXPECT_GT(storedAfterEvents, 0);
}

INSTANTIATE_TEST_SUITE_P(Clutter, BackgroundOfFramesTest,
                         ::testing::Values(OfFramesCase{"exactSums", 200000.0, true},
                                           OfFramesCase{"sumsBeyondExact", 3.0e6, false}),
                         [](const ::testing::TestParamInfo<OfFramesCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
