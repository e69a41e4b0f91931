// The alarm task behind a running frame store: a result for every frame, in
// order, equal to those of an engine fed the same frames directly; aborts;
// and results of a task that is no longer the store's consumer.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "kaframestore.h"
#include "kaframetaskalarm.h"
#include "kathreadcontroller.h"
#include "scene/scene.h"
#include "tasks_support.h"

using namespace enginetest;

namespace {

constexpr int kGates = 16;

// A generated scene with an avalanche that approaches from frame 30 on, rain
// later and a signal drop, so that the detectors have something to report.
NyFrame sceneFrame(int i)
{
    static const SceneGenerator scene([] {
        SceneConfig c;
        c.gates = kGates;
        c.frames = 200;
        c.avalanche.enabled = true;
        c.avalanche.startFrame = 30;
        c.avalanche.nearGate = kGates - 4;
        c.rain.enabled = true;
        c.rain.startFrame = 90;
        c.drops = {60};
        return c;
    }());
    return scene.frame(i);
}

void configure(KaAlarm& a)
{
    a.setParams(NyAlarmParams(5, 8));
    for (int i = 0; i < 2; ++i) {
        NyAlarmParamsAvalanche0 av;
        av.mActivityLengthMin = 6 + 2 * i;
        a.setParams(av, i);
        a.enableAlarmAvalanche0(true, i);
    }
    a.enableAlarmRain0(true, 0);
    a.enableAlarmWaterLevel0(true, 0);
    a.enableLiveChannel0(true);
    a.enableLiveActivity(true);
    a.enableLiveMainVelocity(true);
}

bool sameMatrix(const NyMatrixFloat& a, const NyMatrixFloat& b)
{
    return a.rows() == b.rows() && a.cols() == b.cols() && (a.size() == 0 || a == b);
}

// The parts of two results that tell one engine's run from another's.
::testing::AssertionResult sameResult(const NyAlarmResult& a, const NyAlarmResult& b)
{
    for (int i = 0; i < 3; ++i) {
        const auto& x = a.avalanche0(i);
        const auto& y = b.avalanche0(i);
        if (x.mAlarmStatus != y.mAlarmStatus || x.mDetails.mHasEvents != y.mDetails.mHasEvents ||
            x.mDetails.mEventsCount != y.mDetails.mEventsCount ||
            x.mDetails.mActivitySumSum != y.mDetails.mActivitySumSum ||
            x.mDetails.mActivitySums != y.mDetails.mActivitySums)
            return ::testing::AssertionFailure()
                   << "avalanche " << i << ": status " << x.mAlarmStatus << " vs " << y.mAlarmStatus;
        if (a.rain0(i).mAlarmStatus != b.rain0(i).mAlarmStatus || a.rain0(i).mActivitySum != b.rain0(i).mActivitySum)
            return ::testing::AssertionFailure() << "rain " << i;
        if (a.waterlevel0(i).mAlarmStatus != b.waterlevel0(i).mAlarmStatus ||
            a.waterlevel0(i).mSum != b.waterlevel0(i).mSum)
            return ::testing::AssertionFailure() << "water level " << i;
    }
    if (a.liveData().mChannel0 != b.liveData().mChannel0 || a.liveData().mLive != b.liveData().mLive ||
        a.liveData().mMainVelocities != b.liveData().mMainVelocities ||
        a.liveData().mTimestampSec != b.liveData().mTimestampSec)
        return ::testing::AssertionFailure() << "live data";
    if (!sameMatrix(a.frameCurrent(), b.frameCurrent()) || !sameMatrix(a.avBGframe(), b.avBGframe()) ||
        !sameMatrix(a.avNormframe(), b.avNormframe()) || !sameMatrix(a.liveSymHalfFrame(), b.liveSymHalfFrame()))
        return ::testing::AssertionFailure() << "matrices";
    return ::testing::AssertionSuccess();
}

class AlarmTest : public TaskTest
{
protected:
    void SetUp() override
    {
        TaskTest::SetUp();
        startStore(1000, 100);
    }

    // Frames from..to-1 of the scene into the store; waits until held.
    void storeFrames(int from, int to)
    {
        const int end = store->framenoEnd() + (to - from);
        QList<KaPacket> batch;
        for (int i = from; i < to; ++i)
            batch << KaPacket(sceneFrame(i), 0);
        store->consume(batch);
        ASSERT_TRUE(waitUntil([&] { return store->framenoEnd() == end; }));
    }

    // A configured task with counters of its signals; deleted by the
    // controller after its run.
    KaFrameTaskAlarm* newTask()
    {
        KaFrameTaskAlarm* t = new KaFrameTaskAlarm(store.get());
        configure(t->alarm());
        QObject::connect(
            t, &KaFrameTaskAlarm::calculationStarted, &context, [this] { ++started; }, Qt::DirectConnection);
        QObject::connect(
            t, &KaFrameTaskAlarm::calculated, &context, [this] { ++calculated; }, Qt::DirectConnection);
        return t;
    }

    // Results of an engine fed frames from..to-1 directly.
    QList<KaAlarmResultSharedPtr> direct(int from, int to)
    {
        KaAlarm engine;
        configure(engine);
        QList<KaAlarmResultSharedPtr> results;
        for (int i = from; i < to; ++i) {
            NyFrame fr = sceneFrame(i);
            engine.feed(fr, fr.timestamp());
            results << engine.result();
        }
        return results;
    }

    void expectResults(int from, int to)
    {
        ASSERT_TRUE(storeLog->waitForCount(StoreEvent::AlarmCalculated, to - from));
        const QList<StoreEvent> got = storeLog->events(StoreEvent::AlarmCalculated);
        ASSERT_EQ(got.size(), to - from);
        const QList<KaAlarmResultSharedPtr> want = direct(from, to);
        for (int i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].a, from + i);
            ASSERT_FALSE(got[i].result.isNull());
            EXPECT_TRUE(sameResult(*got[i].result, *want[i])) << "frame " << from + i;
        }
        // Attached to the frames they belong to, shared rather than copied.
        std::lock_guard<std::mutex> lock(store->mutex());
        for (int i = 0; i < got.size(); ++i)
            EXPECT_EQ(store->at(from + i).result().data(), got[i].result.data()) << "frame " << from + i;
    }

    QObject context;
    std::atomic<int> started{0};
    std::atomic<int> calculated{0};
};

} // namespace

TEST_F(AlarmTest, NameAndDescription)
{
    KaFrameTaskAlarm t(store.get());
    EXPECT_EQ(t.name(), "Alarm");
    EXPECT_EQ(t.description(), "Alarm");
    EXPECT_TRUE(t.deleteOnFinished());
}

TEST_F(AlarmTest, EveryFrameInOrderAsADirectlyFedEngine)
{
    storeFrames(0, 30);
    KaFrameTaskAlarm* t = newTask();
    store->registerConsumer(t);
    ctrl->run(t);
    // Frames that arrive while the task runs join in order.
    storeFrames(30, 70);
    expectResults(0, 70);
    // The run compared covers an alarm, not only the warm-up.
    bool alarmOn = false;
    for (const StoreEvent& e : storeLog->events(StoreEvent::AlarmCalculated))
        alarmOn = alarmOn || e.result->avalanche0(0).mAlarmStatus == NY_ALARM_ALARM_ON;
    EXPECT_TRUE(alarmOn);
    EXPECT_EQ(started.load(), 70);
    EXPECT_EQ(calculated.load(), 0);
    ctrl->abort(t);
    ASSERT_TRUE(finished->waitForCount(1));
    EXPECT_EQ(finished->find("Alarm").status, KA_FRAME_TASK_ABORTED);
    EXPECT_TRUE(takeWarnings().isEmpty());
}

TEST_F(AlarmTest, StartsAtTheOldestFrameHeld)
{
    storeFrames(0, 60);
    store->dropFrames(40);
    KaFrameTaskAlarm* t = newTask();
    store->registerConsumer(t);
    ctrl->run(t);
    expectResults(40, 60);
    const QList<StoreEvent> ranges = storeLog->events(StoreEvent::AlarmRange);
    ASSERT_FALSE(ranges.isEmpty());
    EXPECT_EQ(ranges.last().a, 40);
    EXPECT_EQ(ranges.last().b, 19);
}

TEST_F(AlarmTest, AbortWhileWaitingEndsTheRunAtOnce)
{
    KaFrameTaskAlarm* t = newTask();
    store->registerConsumer(t);
    ctrl->run(t);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ctrl->abort(t);
    ASSERT_TRUE(finished->waitForCount(1, 1000));
    const FinishedRecord r = finished->find("Alarm");
    EXPECT_EQ(r.status, KA_FRAME_TASK_ABORTED);
    EXPECT_EQ(r.error, "Aborted by user!");
    EXPECT_EQ(started.load(), 0);
}

TEST_F(AlarmTest, AnAbortDuringAFeedStillDeliversThatFrame)
{
    storeFrames(0, 10);
    KaFrameTaskAlarm* t = newTask();
    // Aborted from inside the run, right before the first frame is fed.
    QObject::connect(
        t, &KaFrameTaskAlarm::calculationStarted, &context, [t] { t->abort(); }, Qt::DirectConnection);
    store->registerConsumer(t);
    ctrl->run(t);
    ASSERT_TRUE(finished->waitForCount(1));
    EXPECT_EQ(finished->find("Alarm").status, KA_FRAME_TASK_ABORTED);
    EXPECT_EQ(started.load(), 1);
    const QList<StoreEvent> got = storeLog->events(StoreEvent::AlarmCalculated);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].a, 0);
    EXPECT_TRUE(sameResult(*got[0].result, *direct(0, 1)[0]));
}

namespace {

// How a task stops being the store's consumer.
enum class Unlink
{
    TaskLeaves,   // the task's own deregisterAll, as a restart of detection does
    StoreDropsAll // the store's deregisterAll, as opening a source does
};

void PrintTo(Unlink u, std::ostream* os)
{
    *os << (u == Unlink::TaskLeaves ? "TaskLeaves" : "StoreDropsAll");
}

class AlarmUnlinked : public AlarmTest, public ::testing::WithParamInterface<Unlink>
{
};

} // namespace

TEST_P(AlarmUnlinked, ResultsOfAFormerConsumerAreNeverAttached)
{
    storeFrames(0, 20);
    // The task is handed all 20 frames but does not run yet.
    KaFrameTaskAlarm* t = newTask();
    store->registerConsumer(t);
    ASSERT_TRUE(waitUntil([&] { return t->countConsumed() == 20; }));
    if (GetParam() == Unlink::TaskLeaves)
        t->deregisterAll();
    else
        store->deregisterAll();
    // A new source: the same frame numbers now name other frames.
    store->clear();
    store->setMaxFrames(1000, 100);
    storeFrames(100, 120);
    storeLog->clear();

    // The former consumer evaluates what it was handed.
    ctrl->run(t);
    ASSERT_TRUE(waitUntil([&] { return started.load() == 20; }));
    ctrl->abort(t);
    ASSERT_TRUE(finished->waitForCount(1));
    EXPECT_EQ(storeLog->count(StoreEvent::AlarmCalculated), 0);
    std::lock_guard<std::mutex> lock(store->mutex());
    for (int n = 0; n < 20; ++n)
        EXPECT_FALSE(store->at(n).hasResult()) << "frame " << n;
}

INSTANTIATE_TEST_SUITE_P(Ways, AlarmUnlinked, ::testing::Values(Unlink::TaskLeaves, Unlink::StoreDropsAll),
                         [](const ::testing::TestParamInfo<Unlink>& info) {
                             return std::string(info.param == Unlink::TaskLeaves ? "TaskLeaves" : "StoreDropsAll");
                         });
