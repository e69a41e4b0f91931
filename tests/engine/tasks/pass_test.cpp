// A full ring whose view is paused: a live input's new frames go on to the
// alarm and record tasks without being kept, each once and in order, while
// a file input waits for room as before; once room is made the ring goes on
// at the stream's next frame.
#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "kaframestore.h"
#include "kaframetaskalarm.h"
#include "kaframetaskrecord.h"
#include "tasks_support.h"

using namespace enginetest;

namespace {

// Generous: the tasks run on a machine that may be busy.
constexpr int kLongMs = 60000;
constexpr int kRing = 5;

NyFrame frameAt(int i)
{
    return validFrame(3, uint32_t(i) * 7u, i);
}

// A producer the test feeds: every packet given to it with feed() is
// pushed on as a batch of one, as a stream loader or a file loader does.
class RelayProducer : public KaFrameTask
{
public:
    explicit RelayProducer(bool live) : KaFrameTask(QStringLiteral("Loader"), false), mLive(live) {}

    bool shouldDropFrames() override { return mLive; }
    void feed(int from, int to)
    {
        QList<KaPacket> packets;
        for (int i = from; i < to; ++i)
            packets << KaPacket(frameAt(i), 0);
        mQueueIn.enqueue(packets);
    }
    void processCore() override
    {
        while (!isAborted()) {
            KaPacket p = mQueueIn.dequeue(KA_WAIT_FOREVER);
            if (isAborted())
                break;
            if (p.isValid())
                push(QList<KaPacket>{p});
            ++mPushed;
        }
    }
    int pushed() const { return mPushed.load(); }

private:
    bool mLive;
    std::atomic<int> mPushed{0};
};

QVector<int> range(int from, int to)
{
    QVector<int> v;
    for (int i = from; i < to; ++i)
        v << i;
    return v;
}

class StorePassTest : public TaskTest
{
protected:
    // A store of kRing frames with an alarm task, a record task and a
    // counting consumer behind it, and a producer in front.
    void start(bool live, bool passWhenFull, const QString& sub = QStringLiteral("rec"))
    {
        recDir = dir.path() + QLatin1Char('/') + sub;
        ASSERT_TRUE(QDir().mkpath(recDir));
        startStore(kRing, 100);
        store->setPassWhenFull(passWhenFull);
        alarm = new KaFrameTaskAlarm(store.get());
        store->registerConsumer(alarm);
        ctrl->run(alarm);
        rec = new KaFrameTaskRecord(store.get(), QFileInfo(recDir + QStringLiteral("/")), 0, 0, {});
        store->registerConsumer(rec);
        ctrl->run(rec);
        counter = new CountingConsumer(QStringLiteral("Counter"), true);
        store->registerConsumer(counter);
        ctrl->run(counter);
        producer.reset(new RelayProducer(live));
        producer->registerConsumer(store.get());
        ctrl->run(producer.get());
    }

    // The frame numbers of the results the store reported, in order.
    QVector<int> results() const
    {
        QVector<int> v;
        for (const StoreEvent& e : storeLog->events(StoreEvent::AlarmCalculated))
            v << e.a;
        return v;
    }

    bool received(int n) const
    {
        return counter->waitForReceived(n, kLongMs) && storeLog->waitForCount(StoreEvent::AlarmCalculated, n, kLongMs);
    }

    // Ends the recording and returns what it wrote.
    QByteArray recorded()
    {
        ctrl->abort(rec);
        EXPECT_TRUE(finished->waitForCount(1, kLongMs));
        QByteArray all;
        const QString data = recDir + QStringLiteral("/rdata");
        for (const QString& f : recordings(data)) {
            bool ok = false;
            all += readGzFile(data + QLatin1Char('/') + f, &ok);
            EXPECT_TRUE(ok) << f.toStdString();
        }
        return all;
    }

    static QByteArray images(int from, int to)
    {
        QByteArray all;
        for (int i = from; i < to; ++i)
            all += frameImage(frameAt(i));
        return all;
    }

    QString recDir;
    KaFrameTaskAlarm* alarm = nullptr;
    KaFrameTaskRecord* rec = nullptr;
    CountingConsumer* counter = nullptr;
    std::unique_ptr<RelayProducer> producer;
};

} // namespace

// A full ring and a paused view: a live input goes on, a file input and a
// live input with play on wait for room; nothing is lost or doubled.
TEST_F(StorePassTest, AFullRingPassesOnlyALiveInputWhilePaused)
{
    struct Case
    {
        const char* name;
        bool live;
        bool passWhenFull;
        int reached; // frames that reach the consumers while the ring is full
    };
    const Case cases[] = {
        {"live stream, view paused", true, true, 40},
        {"file, view paused", false, true, kRing},
        {"live stream, play on", true, false, kRing},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        start(c.live, c.passWhenFull, QStringLiteral("case%1").arg(k++));
        producer->feed(0, 40);
        ASSERT_TRUE(received(c.reached));
        ASSERT_TRUE(waitUntil([&] { return producer->pushed() >= c.reached; }, kLongMs));
        if (c.reached < 40) {
            // The store has looked at its full ring again and again: nothing
            // more is coming without room.
            const int looked = storeLog->count(StoreEvent::MaxFrames);
            ASSERT_TRUE(storeLog->waitForCount(StoreEvent::MaxFrames, looked + 3, kLongMs));
        }
        EXPECT_EQ(counter->framenos(), range(0, c.reached));
        EXPECT_EQ(results(), range(0, c.reached));
        EXPECT_EQ(store->framenoBegin(), 0);
        EXPECT_EQ(store->framenoEnd(), kRing);
        EXPECT_EQ(store->passedFrames(), c.reached - kRing);
        EXPECT_EQ(producer->countDropped(), 0);
        // The results of frames passed on are known as theirs, once.
        for (const StoreEvent& e : storeLog->events(StoreEvent::AlarmCalculated)) {
            if (e.a >= kRing) {
                EXPECT_TRUE(store->isPassedResult(e.a, e.result)) << e.a;
                EXPECT_FALSE(store->isPassedResult(e.a, KaAlarmResultSharedPtr(new NyAlarmResult))) << e.a;
            }
        }
        // Frames that waited are all there once room is made.
        const int total = c.reached < 40 ? 2 * kRing : 40;
        if (c.reached < 40) {
            store->dropFrames(kRing);
            ASSERT_TRUE(received(total));
            EXPECT_EQ(counter->framenos(), range(0, total));
        }
        EXPECT_EQ(recorded(), images(0, total));
        ctrl->abort(producer.get());
        ASSERT_TRUE(finished->waitForCount(2, kLongMs));
    }
}

// "Next Batch" during the pause, then play: the ring starts again at the
// stream's next frame each time room is made; every frame reaches each
// consumer once, in order.
TEST_F(StorePassTest, RoomMadeDuringThePauseGoesOnAtTheNextFrame)
{
    start(true, true);
    producer->feed(0, 20);
    ASSERT_TRUE(received(20));
    EXPECT_EQ(store->passedFrames(), 15);

    // A new detection: the results of frames passed before are no longer
    // current.
    const StoreEvent last = storeLog->events(StoreEvent::AlarmCalculated).last();
    ASSERT_EQ(last.a, 19);
    store->clearResults();
    EXPECT_FALSE(store->isPassedResult(last.a, last.result));

    store->dropFrames(1); // "Next Batch"
    ASSERT_TRUE(storeLog->waitForDataRange(20, 0, kLongMs));
    EXPECT_EQ(store->passedFrames(), 0);
    producer->feed(20, 30);
    ASSERT_TRUE(received(30));
    EXPECT_EQ(store->framenoBegin(), 20);
    EXPECT_EQ(store->framenoEnd(), 20 + kRing);
    EXPECT_EQ(store->passedFrames(), 30 - 20 - kRing);
    {
        std::lock_guard<std::mutex> lock(store->mutex());
        for (int n = 20; n < 20 + kRing; ++n)
            EXPECT_EQ(frameImage(store->at(n).frame()), frameImage(frameAt(n))) << n;
    }

    store->setPassWhenFull(false); // play
    store->dropFrames(1);
    ASSERT_TRUE(storeLog->waitForDataRange(30, 0, kLongMs));
    producer->feed(30, 33);
    ASSERT_TRUE(received(33));
    ASSERT_TRUE(storeLog->waitForDataRange(30, 3, kLongMs));

    EXPECT_EQ(counter->framenos(), range(0, 33));
    EXPECT_EQ(results(), range(0, 33));
    EXPECT_EQ(recorded(), images(0, 33));
    EXPECT_EQ(producer->countDropped(), 0);
}

namespace {

// A consumer that takes nothing from its input until the test opens it:
// as slow as a consumer can be. It notes the frame numbers it takes.
class GatedConsumer : public KaFrameTask
{
public:
    // Deleted by the controller when its run ends, as the tasks it stands for.
    explicit GatedConsumer(const QString& name) : KaFrameTask(name, true) {}

    void open()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mOpen = true;
        }
        mOpened.notify_all();
    }
    void abort() override
    {
        KaFrameTask::abort();
        open();
    }
    void processCore() override
    {
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mOpened.wait(lock, [this] { return mOpen; });
        }
        while (!isAborted()) {
            KaPacket p = mQueueIn.dequeue(KA_WAIT_FOREVER);
            if (isAborted())
                break;
            if (!p.hasFrame())
                continue;
            std::lock_guard<std::mutex> lock(mMutex);
            mFramenos << p.frameno();
        }
    }
    QVector<int> framenos() const
    {
        // A copy of its own: a shared buffer's reference count is read
        // without ordering by the appending thread, which the thread
        // sanitizer rightly reports.
        std::lock_guard<std::mutex> lock(mMutex);
        return QVector<int>(mFramenos.cbegin(), mFramenos.cend());
    }

private:
    mutable std::mutex mMutex;
    std::condition_variable mOpened;
    bool mOpen = false;
    QVector<int> mFramenos;
};

} // namespace

// A consumer that takes nothing while the view is paused holds neither the
// stream nor the other consumers back: the recording and the counter get
// every frame, the slow one a bounded backlog of them in order, and what it
// missed is reported with the count, never silently.
TEST_F(StorePassTest, ASlowConsumerMissesFramesInsteadOfHoldingTheStreamBack)
{
    constexpr int kFrames = 600;
    start(true, true);
    auto* slow = new GatedConsumer(QStringLiteral("Alarm"));
    struct Missed
    {
        KaTaskKind kind;
        quint64 episode;
        qint64 frames;
    };
    std::mutex missedMutex;
    std::vector<Missed> missed;
    QObject::connect(
        store.get(), &KaFrameStore::framesMissed, store.get(),
        [&](KaTaskKind kind, quint64 episode, qint64 frames) {
            std::lock_guard<std::mutex> lock(missedMutex);
            missed.push_back({kind, episode, frames});
        },
        Qt::DirectConnection);
    store->registerConsumer(slow);
    ctrl->run(slow);

    // Paced as a radar sends, so that the other consumers keep up whatever
    // the machine does: only the gated one falls behind.
    for (int from = 0; from < kFrames; from += 10) {
        producer->feed(from, from + 10);
        ASSERT_TRUE(received(from + 10)) << from;
    }
    // Read at the radar's pace: every frame taken, none dropped at the input.
    ASSERT_TRUE(waitUntil([&] { return producer->pushed() == kFrames; }, kLongMs));
    EXPECT_EQ(producer->countDropped(), 0);
    EXPECT_EQ(counter->framenos(), range(0, kFrames));
    // What the slow one holds meanwhile is bounded, whatever the stream.
    EXPECT_LE(slow->queuedCount(), store->backlogLimit());

    std::vector<Missed> seen;
    {
        std::lock_guard<std::mutex> lock(missedMutex);
        seen = missed;
    }
    ASSERT_FALSE(seen.empty());
    const qint64 missedFrames = seen.back().frames;
    for (size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].kind, KaTaskKind::Alarm);
        EXPECT_EQ(seen[k].episode, seen.front().episode) << "one episode while it never caught up";
        EXPECT_EQ(seen[k].frames, qint64(k + 1));
    }
    EXPECT_EQ(missedFrames, kFrames - store->backlogLimit());

    slow->open();
    const int kept = kFrames - int(missedFrames);
    ASSERT_TRUE(waitUntil([&] { return slow->framenos().size() == kept; }, kLongMs));
    const QVector<int> got = slow->framenos();
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end()) << "no frame twice";
    EXPECT_EQ(got.front(), 0);

    // The recording is what an operator cannot redo: it has every frame.
    EXPECT_EQ(recorded(), images(0, kFrames));
}

// A consumer still on the frames held (a new detection over them) while
// the paused stream goes on: the stream is not held back for it, and once
// it catches up it gets the frames passed meanwhile, in order.
TEST_F(StorePassTest, AConsumerBehindOnTheFramesHeldGetsThePassedOnesAfterThem)
{
    start(true, true);
    producer->feed(0, 20);
    ASSERT_TRUE(received(20));
    auto* late = new GatedConsumer(QStringLiteral("Late"));
    store->registerConsumer(late);
    ctrl->run(late);
    producer->feed(20, 60);
    ASSERT_TRUE(received(60));
    EXPECT_EQ(producer->countDropped(), 0);
    late->open();
    // It starts at the oldest frame held, then the frames passed since it came.
    QVector<int> expected = range(0, kRing);
    expected += range(20, 60);
    ASSERT_TRUE(waitUntil([&] { return late->framenos().size() == expected.size(); }, kLongMs));
    EXPECT_EQ(late->framenos(), expected);
    EXPECT_EQ(recorded(), images(0, 60));
}

// Play's flow control in the store: a full ring of a file input makes room
// by itself, but only with frames every consumer has had and, once results
// are awaited, whose results have come.
TEST_F(StorePassTest, PlayDropsOnlyFramesEveryConsumerHasHadAndThatAreEvaluated)
{
    constexpr int kFrames = 60;
    start(false, false);
    auto* gated = new GatedConsumer(QStringLiteral("Gated"));
    store->registerConsumer(gated);
    ctrl->run(gated);
    store->setResultsAwaited(true);
    store->setAutoDrop(2);
    producer->feed(0, kFrames);
    ASSERT_TRUE(received(kRing));
    // The gated consumer has had the frames held (they are in its input),
    // so the ring moves on as results come.
    ASSERT_TRUE(received(kFrames));
    EXPECT_EQ(counter->framenos(), range(0, kFrames));
    EXPECT_EQ(results(), range(0, kFrames));
    gated->open();
    ASSERT_TRUE(waitUntil([&] { return gated->framenos().size() == kFrames; }, kLongMs));
    EXPECT_EQ(gated->framenos(), range(0, kFrames));
    EXPECT_EQ(recorded(), images(0, kFrames));
}

// Without results the ring stays full under play: an unevaluated frame
// never leaves it.
TEST_F(StorePassTest, PlayKeepsFramesWhoseResultsHaveNotCome)
{
    recDir = dir.path() + QStringLiteral("/none");
    startStore(kRing, 100);
    auto* gated = new GatedConsumer(QStringLiteral("Alarm"));
    store->registerConsumer(gated);
    ctrl->run(gated);
    counter = new CountingConsumer(QStringLiteral("Counter"), true);
    store->registerConsumer(counter);
    ctrl->run(counter);
    producer.reset(new RelayProducer(false));
    producer->registerConsumer(store.get());
    ctrl->run(producer.get());
    store->setResultsAwaited(true);
    store->setAutoDrop(2);
    producer->feed(0, 20);
    ASSERT_TRUE(counter->waitForReceived(kRing, kLongMs));
    const int looked = storeLog->count(StoreEvent::MaxFrames);
    ASSERT_TRUE(storeLog->waitForCount(StoreEvent::MaxFrames, looked + 3, kLongMs));
    EXPECT_EQ(store->framenoBegin(), 0);
    EXPECT_EQ(store->framenoEnd(), kRing);

    // The results of the first three come: those frames may go, no more.
    for (int f = 0; f < 3; ++f)
        store->onAlarmCalculated(f, KaAlarmResultSharedPtr(new NyAlarmResult(3)));
    ASSERT_TRUE(waitUntil([&] { return store->framenoBegin() == 3; }, kLongMs));
    ASSERT_TRUE(storeLog->waitForCount(StoreEvent::MaxFrames, storeLog->count(StoreEvent::MaxFrames) + 3, kLongMs));
    EXPECT_EQ(store->framenoBegin(), 3);
    EXPECT_EQ(store->framenoEnd(), 3 + kRing);
    // "Next Batch" follows the same rule.
    EXPECT_EQ(store->dropEvaluatedFrames(10), 0);
    ctrl->abort(producer.get());
}
