// A full ring whose view is paused: a live input's new frames go on to the
// alarm and record tasks without being kept, each once and in order, while
// a file input waits for room as before; once room is made the ring goes on
// at the stream's next frame.
#include <gtest/gtest.h>

#include <QDir>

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
        int reached;  // frames that reach the consumers while the ring is full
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

    store->dropFrames(1);  // "Next Batch"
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

    store->setPassWhenFull(false);  // play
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
