// The frame store on its own thread: numbering, the ring that is never
// overwritten, drops, clears, consumers and results.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "kaframestore.h"
#include "kathreadcontroller.h"
#include "support.h"

using namespace enginetest;

namespace {

// The last batch is the short one, since mid() stops at the end of the list: 25 packets with size
// 10 give batches of 10, 10 and 5. The size must be above zero, or the loop would not advance.
QList<QList<KaPacket>> batchesOf(const QList<KaPacket>& packets, int size)
{
    QList<QList<KaPacket>> batches;
    for (int i = 0; i < packets.size(); i += size)
        batches.append(packets.mid(i, size));
    return batches;
}

// Half open, so range(5, 35) is the 30 numbers 5 to 34, and the list is empty when from is not
// below to.
QVector<int> range(int from, int to)
{
    QVector<int> v;
    for (int i = from; i < to; ++i)
        v.append(i);
    return v;
}

// Builds the urls that makePackets() gives to the same numbers, so that stored frames can be
// compared with them: urlRange(0, 2, "new") is "new0", "new1".
QStringList urlRange(int from, int to, const QString& prefix = QString())
{
    QStringList v;
    for (int i = from; i < to; ++i)
        v.append(prefix + QString::number(i));
    return v;
}

class FrameStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Throws away what an earlier test logged, because tests count the warnings they cause
        // themselves.
        takeWarnings();
        ctrl.reset(new KaThreadController);
        // Both collectors are connected before anything runs, so they see the first signal too.
        finished.reset(new FinishedLog(*ctrl));
        store.reset(new KaFrameStore);
        log.reset(new StoreLog(*store));
    }

    void TearDown() override
    {
        // The tasks must have ended before their owners are cleared below. Producers started by
        // the fixture do not return by themselves, so without the abort the wait would run into
        // its bound.
        ctrl->abortAll();
        EXPECT_TRUE(ctrl->waitForDone(kWaitMs));
        ctrl.reset();
        producers.clear();
        consumers.clear();
    }

    // The ring is sized before the loop starts, so the store does not begin with a full ring of
    // size 0.
    void runStore(int ringSize, int inputLimit = 100)
    {
        store->setMaxFrames(ringSize, inputLimit);
        ctrl->run(store.get());
    }

    // The store running with frames 0 .. n - 1 held, from one producer.
    bool runStoreHolding(int ringSize, int n)
    {
        // n must not exceed ringSize: the ring would fill up first, the end would never reach n
        // and the wait would return false.
        runStore(ringSize);
        startProducer(makePackets(n));
        return waitForHeld(0, n);
    }

    // A producer of the given packets linked to the store and run.
    ProducerTask* startProducer(const QList<KaPacket>& packets, int batch = 10, bool drop = false)
    {
        // The last argument keeps the producer in its run after the final batch until it is
        // aborted. It is therefore not reported as finished while a test waits for the end of some
        // other task.
        producers.emplace_back(new ProducerTask(batchesOf(packets, batch), drop, true));
        ProducerTask* p = producers.back().get();
        // Linked before it runs, so that the first batch already has the store as its consumer.
        p->registerConsumer(store.get());
        ctrl->run(p);
        return p;
    }

    // Owned by the fixture, so that it outlives its run.
    CountingConsumer* newConsumer(const QString& name = QStringLiteral("Consumer"))
    {
        // Only linked to the store or run when the test does so, which lets a test look at what
        // has been handed over before any of it is processed.
        consumers.emplace_back(new CountingConsumer(name));
        return consumers.back().get();
    }

    CountingConsumer* startConsumer(const QString& name = QStringLiteral("Consumer"))
    {
        CountingConsumer* c = newConsumer(name);
        store->registerConsumer(c);
        ctrl->run(c);
        return c;
    }

    // Frame numbers and urls of the frames held, read under the frames mutex.
    QStringList heldUrls()
    {
        // One lock spans the whole loop, so the range cannot move between reading its ends and
        // reading the frames. at() is asked by frame number, not by slot, and the check inside
        // confirms that the packet carries that number.
        std::lock_guard<std::mutex> lock(store->mutex());
        QStringList urls;
        for (int n = store->framenoBegin(); n < store->framenoEnd(); ++n) {
            EXPECT_EQ(store->at(n).frameno(), n);
            urls.append(store->at(n).url());
        }
        return urls;
    }

    // Both ends are read under one lock and have to match together. A range the store merely
    // passes through can be missed between two looks, so wait for one in which it comes to rest.
    bool waitForHeld(int begin, int end)
    {
        return waitUntil([&] {
            std::lock_guard<std::mutex> lock(store->mutex());
            return store->framenoBegin() == begin && store->framenoEnd() == end;
        });
    }

    // Members are destroyed in reverse order, so the log goes before the store it listens to. The
    // controller and the tasks are already gone by then, released in TearDown().
    std::unique_ptr<KaThreadController> ctrl;
    std::unique_ptr<FinishedLog> finished;
    std::unique_ptr<KaFrameStore> store;
    std::unique_ptr<StoreLog> log;
    std::vector<std::unique_ptr<ProducerTask>> producers;
    std::vector<std::unique_ptr<CountingConsumer>> consumers;
};

} // namespace

TEST_F(FrameStoreTest, NumbersFramesAndStopsAtAFullRing)
{
    runStore(20);
    ProducerTask* p = startProducer(makePackets(25));
    // The arguments are start and length, not start and end.
    ASSERT_TRUE(log->waitForDataRange(0, 20));
    ASSERT_TRUE(log->waitForCount(StoreEvent::MaxFrames, 1));
    EXPECT_TRUE(store->isFull());
    EXPECT_EQ(heldUrls(), urlRange(0, 20));
    // All 25 are pushed although only 20 fit: the other five wait in the input queue, whose limit
    // is 100 here.
    ASSERT_TRUE(waitUntil([&] { return p->countPushed() == 25; }));
    // Frame 20 stays queued while the ring is full.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(store->framenoEnd(), 20);
    const QList<StoreEvent> ranges = log->events(StoreEvent::DataRange);
    // One signal for each stored frame, with the length growing from 1 to 20.
    ASSERT_EQ(ranges.size(), 20);
    EXPECT_EQ(ranges.last().a, 0);
    EXPECT_EQ(ranges.last().b, 20);

    // Dropping half: the next frame is 20, in slot 0.
    store->dropFrames(10);
    // Dropping 10 of the 20 frames leaves 10 to 19, reported as start 10, length 10. Storing the
    // queued frame 20 then makes the length 11.
    ASSERT_TRUE(log->waitForDataRange(10, 10));
    ASSERT_TRUE(log->waitForDataRange(10, 11));
    ASSERT_TRUE(waitForHeld(10, 25));
    {
        std::lock_guard<std::mutex> lock(store->mutex());
        // Frames 20 apart share a slot in a ring of 20. Frame 0 is no longer held, so at(0) serves
        // only for the address of its slot.
        EXPECT_EQ(&store->at(20), &store->at(0)) << "frame 20 lives in slot 0";
        EXPECT_EQ(store->at(20).url(), "20");
    }
    EXPECT_EQ(heldUrls(), urlRange(10, 25));
}

TEST_F(FrameStoreTest, WithoutRingPacketsStayQueuedUpToTheLimit)
{
    // Run without setMaxFrames(), so there is no ring to store into. Two batches of 50 fill the
    // input queue to 100 and the third has to wait.
    ctrl->run(store.get());
    ProducerTask* p = startProducer(makePackets(150), 50);
    ASSERT_TRUE(waitUntil([&] { return p->countPushed() == 100; }));
    EXPECT_FALSE(store->canConsume());
    // The ring of size 0 is full: maxFramesReached about every 500 ms.
    ASSERT_TRUE(log->waitForCount(StoreEvent::MaxFrames, 3));
    EXPECT_EQ(p->countPushed(), 100) << "the file producer waits";
    // This producer was started with drop off, so a full queue holds it back instead of costing
    // packets.
    EXPECT_EQ(p->countDropped(), 0);
    EXPECT_EQ(log->count(StoreEvent::DataRange), 0);

    // Sizing the running store lets it take the 100 queued packets, which makes room for the
    // waiting batch: all 150 end up in order.
    store->setMaxFrames(200, 100);
    ASSERT_TRUE(waitForHeld(0, 150));
    EXPECT_EQ(heldUrls(), urlRange(0, 150));
}

TEST_F(FrameStoreTest, DropCountIsClamped)
{
    ASSERT_TRUE(runStoreHolding(50, 15));
    struct Case
    {
        int drop;
        int begin;
    };
    // At least one, never past what is held.
    for (const Case& c : {Case{0, 1}, Case{-5, 2}, Case{3, 5}, Case{1000, 15}, Case{4, 15}}) {
        // The cases build on each other. From begin 0, dropping 0 and -5 each count as one and
        // give 1 and 2, 3 gives 5, 1000 takes just the ten frames left and gives 15, and 4 finds
        // nothing more to drop.
        store->dropFrames(c.drop);
        EXPECT_EQ(store->framenoBegin(), c.begin) << c.drop;
        EXPECT_EQ(store->framenoEnd(), 15) << c.drop;
    }
    EXPECT_TRUE(store->isEmpty());
    const QList<StoreEvent> ranges = log->events(StoreEvent::DataRange);
    // An emptied store reports where the numbering goes on, with length 0, and does not start
    // again at 0 as clear() does.
    EXPECT_EQ(ranges.last().a, 15);
    EXPECT_EQ(ranges.last().b, 0);
}

TEST_F(FrameStoreTest, RingHasAtLeastOneSlot)
{
    // A requested size of 0 becomes one slot, unlike a store that was never sized, which stores
    // nothing. Frame 0 takes the slot, and frame 1 follows once it is dropped.
    runStore(0);
    startProducer(makePackets(3));
    ASSERT_TRUE(waitForHeld(0, 1));
    ASSERT_TRUE(log->waitForCount(StoreEvent::MaxFrames, 1));
    EXPECT_EQ(store->framenoEnd(), 1);
    store->dropFrames(1);
    ASSERT_TRUE(waitForHeld(1, 2));
    EXPECT_EQ(heldUrls(), QStringList{"1"});
}

TEST_F(FrameStoreTest, ResizeKeepsTheNewestHeldFrames)
{
    runStore(10);
    startProducer(makePackets(12));
    ASSERT_TRUE(waitForHeld(0, 10));
    // Shrinking from 10 to 4 slots discards frames 0 to 5 and keeps 6 to 9 under their numbers.
    // The ring is full again, so the last two packets stay queued.
    store->setMaxFrames(4, 100);
    EXPECT_TRUE(log->waitForDataRange(6, 4));
    EXPECT_EQ(heldUrls(), urlRange(6, 10));
    // Growing to 8 frees four slots. The two queued packets become frames 10 and 11, so six frames
    // are held.
    store->setMaxFrames(8, 100);
    ASSERT_TRUE(waitForHeld(6, 12));
    EXPECT_EQ(heldUrls(), urlRange(6, 12));
}

TEST_F(FrameStoreTest, ClearDiscardsQueuedPacketsAndRestartsNumbering)
{
    runStore(5);
    ProducerTask* old = startProducer(makePackets(8, "old"));
    ASSERT_TRUE(waitForHeld(0, 5));
    // Five packets fill the ring, so once all eight are pushed three are queued, and clear() has
    // something to discard in both places.
    ASSERT_TRUE(waitUntil([&] { return old->countPushed() == 8; }));
    // Aborted before the clear, because a producer that went on pushing would feed old packets
    // into the cleared store.
    ctrl->abort(old);

    store->clear();
    EXPECT_TRUE(log->waitForDataRange(0, 0));
    EXPECT_TRUE(store->isEmpty());
    EXPECT_TRUE(store->isFull()) << "a cleared store has no ring until it is sized";
    store->setMaxFrames(10, 100);
    startProducer(makePackets(2, "new"));
    ASSERT_TRUE(waitForHeld(0, 2));
    // Leaves time for a leftover old packet to turn up as a third frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(heldUrls(), urlRange(0, 2, "new"));
}

// A clear while packets stream in: whatever is stored afterwards belongs to
// the new source and is numbered from 0 without gaps, also when the loop had
// already taken an old packet from its queue.
TEST_F(FrameStoreTest, ClearWhileStreamingNeverStoresAnOldPacket)
{
    // Ring and queue are far larger than the 1000 packets of a round, so the old stream is never
    // held up by a full store.
    runStore(100000, 1000000);
    for (int round = 0; round < 5; ++round) {
        ProducerTask* old = startProducer(makePackets(1000, "old"), 5);
        // With more than 50 of 1000 frames stored, the clear falls into the stream unless the
        // producer has already finished.
        ASSERT_TRUE(waitUntil([&] { return store->framenoEnd() > 50; }));
        ctrl->abort(old);
        store->clear();
        store->setMaxFrames(100, 100);
        startProducer(makePackets(20, "new"), 5);
        ASSERT_TRUE(waitForHeld(0, 20)) << round;
        EXPECT_EQ(heldUrls(), urlRange(0, 20, "new")) << round;
        // Ends this round's producers before the store is cleared and given its large ring again
        // for the next round.
        ctrl->abortAllOfType<ProducerTask>();
        store->clear();
        store->setMaxFrames(100000, 1000000);
    }
}

TEST_F(FrameStoreTest, LateConsumerReceivesEveryHeldFrameOnceInOrder)
{
    ASSERT_TRUE(runStoreHolding(50, 30));
    // Leaves frames 5 to 29, the 25 that the late consumer waits for first.
    store->dropFrames(5);

    CountingConsumer* c = startConsumer();
    ASSERT_TRUE(c->waitForReceived(25));
    // The urls go on at 30 to match the numbers the store will assign; the packets themselves are
    // made with frame number 0.
    startProducer(makePackets(5, QString(), 30));
    ASSERT_TRUE(c->waitForReceived(30));
    // The wait above ends at 30 packets, so a frame delivered twice would only show after a pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(c->framenos(), range(5, 35));
    EXPECT_EQ(c->urls(), urlRange(5, 35));
    for (int size : c->batchSizes())
        EXPECT_LE(size, 10);
    EXPECT_EQ(c->invalidSeen(), 0);
}

TEST_F(FrameStoreTest, ConsumersAreServedInTurnsOfTenFrames)
{
    runStore(400, 400);
    startProducer(makePackets(300), 100);
    ASSERT_TRUE(waitForHeld(0, 300));
    // Registered before they run: the batches are only queued meanwhile.
    CountingConsumer& a = *newConsumer(QStringLiteral("A"));
    CountingConsumer& b = *newConsumer(QStringLiteral("B"));
    store->registerConsumer(&a);
    store->registerConsumer(&b);
    // countConsumed() reaches 300 although neither consumer has run: it counts what was handed
    // over, not what was processed.
    ASSERT_TRUE(waitUntil([&] { return a.countConsumed() == 300 && b.countConsumed() == 300; }));
    // All 300 frames were held before the registration, so each turn finds ten to hand out, which
    // makes exactly 30 full batches. Frames still arriving could have led to shorter ones.
    EXPECT_EQ(a.batchSizes(), QVector<int>(30, 10));
    EXPECT_EQ(b.batchSizes(), QVector<int>(30, 10));
    ctrl->run(&a);
    ctrl->run(&b);
    ASSERT_TRUE(a.waitForReceived(300));
    ASSERT_TRUE(b.waitForReceived(300));
    EXPECT_EQ(a.framenos(), range(0, 300));
    EXPECT_EQ(b.framenos(), range(0, 300));
}

// Registration and the cursor reset happen under one lock: a consumer
// registered while the store is busy handing out frames never receives a
// frame twice nor skips one.
TEST_F(FrameStoreTest, ConsumerRegisteredWhileServingGetsNoFrameTwice)
{
    // The ring has room for all 3000 frames and nothing is dropped, so a consumer must start at
    // frame 0 however late it joins.
    runStore(5000, 100000);
    startConsumer(QStringLiteral("Busy"));
    startProducer(makePackets(3000), 7);
    std::vector<CountingConsumer*> late;
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        late.push_back(startConsumer(QStringLiteral("Late%1").arg(i)));
    }
    for (CountingConsumer* c : late) {
        ASSERT_TRUE(c->waitForReceived(3000));
        // Gives a surplus frame time to arrive before the list is compared.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(c->framenos(), range(0, 3000)) << c->name().toStdString();
    }
}

// A consumer that is finished gets the frames it has not had yet at once,
// each once, and nothing that enters the store afterwards.
TEST_F(FrameStoreTest, AFinishedConsumerHasEveryHeldFrameOnceAndNothingLater)
{
    ASSERT_TRUE(runStoreHolding(100, 30));
    CountingConsumer& c = *newConsumer();
    store->registerConsumer(&c);
    // Waits until the loop has handed over all 30 frames, so the finish has none left to add and
    // must not repeat any.
    ASSERT_TRUE(waitUntil([&] { return c.countConsumed() == 30; }));
    store->finishConsumer(&c);
    EXPECT_EQ(c.producer(), nullptr);
    EXPECT_FALSE(store->consumers().contains(&c));
    startProducer(makePackets(10, QString(), 30));
    ASSERT_TRUE(waitForHeld(0, 40));
    // Run only after it was unlinked: the 30 frames are in its own queue, and the ten stored since
    // must not be.
    ctrl->run(&c);
    ASSERT_TRUE(c.waitForReceived(30));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(c.framenos(), range(0, 30));
}

TEST_F(FrameStoreTest, AFinishedConsumerGetsWhatTheStoreHasNotHandedItYet)
{
    ASSERT_TRUE(runStoreHolding(100, 30));
    store->dropFrames(5);
    // The loop no longer serves: only the finish hands out frames.
    ctrl->abort(store.get());
    // The producer is still waiting for its abort, so the one finished task is the store.
    ASSERT_TRUE(finished->waitForCount(1));
    CountingConsumer& c = *newConsumer();
    store->registerConsumer(&c);
    EXPECT_EQ(c.countConsumed(), 0);
    store->finishConsumer(&c);
    // A single batch with all 25 frames, not the turns of ten that the loop hands out.
    EXPECT_EQ(c.batchSizes(), QVector<int>{25});
    EXPECT_EQ(c.producer(), nullptr);
    ctrl->run(&c);
    ASSERT_TRUE(c.waitForReceived(25));
    EXPECT_EQ(c.framenos(), range(5, 30));
    // A task that is no consumer gets nothing.
    CountingConsumer& other = *newConsumer(QStringLiteral("Other"));
    store->finishConsumer(&other);
    EXPECT_EQ(other.countConsumed(), 0);
}

TEST_F(FrameStoreTest, ReRegisteredConsumerStartsAtTheOldestFrame)
{
    ASSERT_TRUE(runStoreHolding(50, 20));
    CountingConsumer& c = *newConsumer();
    store->registerConsumer(&c);
    ASSERT_TRUE(waitUntil([&] { return c.countConsumed() == 20; }));
    store->deregisterConsumer(&c);
    store->dropFrames(5);
    store->registerConsumer(&c);
    // The count runs on across registrations: 20 frames the first time and 15 the second, frames 5
    // to 19.
    ASSERT_TRUE(waitUntil([&] { return c.countConsumed() == 35; }));
    ctrl->run(&c);
    ASSERT_TRUE(c.waitForReceived(35));
    QVector<int> expected = range(0, 20);
    expected += range(5, 20);
    EXPECT_EQ(c.framenos(), expected);
}

TEST_F(FrameStoreTest, AbortedConsumerStillListedReceivesNothing)
{
    runStore(50);
    CountingConsumer& c = *newConsumer();
    store->registerConsumer(&c);
    startProducer(makePackets(10));
    ASSERT_TRUE(waitUntil([&] { return c.countConsumed() == 10; }));
    // Aborted directly and not through the store, so it stays in the consumer list, as the last
    // check shows.
    c.abort();
    startProducer(makePackets(10, QString(), 10));
    ASSERT_TRUE(waitForHeld(0, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The store holds 20 frames by now, but the count stays at the ten handed over before the
    // abort.
    EXPECT_EQ(c.countConsumed(), 10);
    EXPECT_EQ(store->consumers(), QList<KaFrameTask*>{&c});
}

TEST_F(FrameStoreTest, DroppingProducerLosesWholeBatchesOnly)
{
    // Ring and queue together take far fewer than 100 packets, so at least one batch has to be
    // dropped.
    runStore(5, 20);
    std::mutex m;
    QVector<int> drops;
    ProducerTask* p = new ProducerTask(batchesOf(makePackets(100), 10), true, true);
    producers.emplace_back(p);
    QObject context;
    // The direct connection runs the lambda on the producer's thread, hence the lock. The context
    // is declared after the mutex and the list, so it is destroyed first and the connection ends
    // before they do.
    QObject::connect(
        p, &KaFrameTask::framesDropped, &context,
        [&](int n) {
            std::lock_guard<std::mutex> lock(m);
            drops.append(n);
        },
        Qt::DirectConnection);
    p->registerConsumer(store.get());
    ctrl->run(p);
    // A packet counts either as pushed or as dropped, so a sum of 100 means that the producer is
    // through its batches.
    ASSERT_TRUE(waitUntil([&] { return p->countPushed() + p->countDropped() == 100; }));
    ASSERT_TRUE(waitForHeld(0, 5));
    EXPECT_GE(p->countDropped(), 10);
    EXPECT_EQ(p->countPushed() % 10, 0);
    std::lock_guard<std::mutex> lock(m);
    // One signal per lost batch, each saying 10: with 70 packets dropped the list would hold seven
    // tens.
    EXPECT_EQ(drops, QVector<int>(p->countDropped() / 10, 10));
    EXPECT_EQ(heldUrls(), urlRange(0, 5));
}

TEST_F(FrameStoreTest, ResultsAttachToHeldFramesOnly)
{
    ASSERT_TRUE(runStoreHolding(20, 20));
    store->dropFrames(10);
    // Empties the log of the data ranges from filling and dropping, so that the events below can
    // be checked by index.
    log->clear();

    const KaAlarmResultSharedPtr r10(new KaAlarmResult(3));
    const KaAlarmResultSharedPtr r19(new KaAlarmResult(3));
    store->onAlarmCalculated(10, r10);
    store->onAlarmCalculated(19, r19);
    // Numbers on both sides of the held frames 10 to 19. The end is exclusive, so 20 is already
    // outside.
    for (int out : {5, 9, 20, 25})
        store->onAlarmCalculated(out, KaAlarmResultSharedPtr(new KaAlarmResult(3)));

    const QList<StoreEvent> events = log->events();
    // Two events for each accepted result, the range first and then the result, and none for the
    // four refused ones.
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events[0].kind, StoreEvent::AlarmRange);
    EXPECT_EQ(events[0].a, 10);
    // The second value of the alarm range is the distance from the first evaluated frame to the
    // last, not a length as in the data range: 0 for frame 10 alone, 9 once frame 19 is in.
    EXPECT_EQ(events[0].b, 0);
    EXPECT_EQ(events[1].kind, StoreEvent::AlarmCalculated);
    EXPECT_EQ(events[1].a, 10);
    EXPECT_EQ(events[1].result, r10);
    EXPECT_EQ(events[2].kind, StoreEvent::AlarmRange);
    EXPECT_EQ(events[2].b, 9);
    EXPECT_EQ(events[3].result, r19);

    const QStringList warnings = takeWarnings();
    ASSERT_EQ(warnings.size(), 4);
    // The brackets show begin, end and number of the held frames; the number before them is the
    // refused frame.
    EXPECT_TRUE(warnings[0].contains("Store alarm calculated is out of range! 5 mFrames: [10:20;10] mQueueIn: 0"))
        << warnings[0].toStdString();

    {
        std::lock_guard<std::mutex> lock(store->mutex());
        EXPECT_EQ(store->at(10).result(), r10);
        EXPECT_EQ(store->at(19).result(), r19);
        EXPECT_FALSE(store->at(15).hasResult());
        EXPECT_TRUE(store->contains(10, KA_PACKET_TYPE_ORIGINAL));
        EXPECT_FALSE(store->contains(9, KA_PACKET_TYPE_ORIGINAL));
        // A frame that is not held yields the given default, and a default packet has frame number
        // -1.
        EXPECT_EQ(store->value(9, KaPacket()).frameno(), -1);
        EXPECT_EQ(store->value(12, KaPacket()).url(), "12");
        EXPECT_TRUE(store->valueFrame(25, NyFrame()).empty());
        EXPECT_FALSE(store->valueFrame(12, NyFrame()).empty());
    }
    store->clearResults();
    std::lock_guard<std::mutex> lock(store->mutex());
    EXPECT_FALSE(store->at(10).hasResult());
    EXPECT_FALSE(store->at(19).hasResult());
}

// An evaluating consumer, as the alarm task is: its results come back on its
// thread and mark the range of evaluated frames.
TEST_F(FrameStoreTest, EvaluatedRangeFollowsTheResults)
{
    ASSERT_TRUE(runStoreHolding(100, 40));
    store->dropFrames(10);
    CountingConsumer* c = newConsumer(QStringLiteral("Evaluator"));
    KaFrameStore* s = store.get();
    // Set before the consumer runs, because its thread reads the function without a lock. The
    // store pointer is plain, and the store outlives the run.
    c->onPacket = [s](const KaPacket& p) {
        s->onAlarmCalculated(p.frameno(), KaAlarmResultSharedPtr(new KaAlarmResult(3)));
    };
    store->registerConsumer(c);
    ctrl->run(c);
    // The range event comes before its result event, so with 30 results logged the 30 ranges are
    // there as well.
    ASSERT_TRUE(log->waitForCount(StoreEvent::AlarmCalculated, 30));
    const QList<StoreEvent> calc = log->events(StoreEvent::AlarmCalculated);
    const QList<StoreEvent> ranges = log->events(StoreEvent::AlarmRange);
    ASSERT_EQ(ranges.size(), 30);
    // For i = 5 the result is for frame 15, and the range starts at 10 with distance 5.
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(calc[i].a, 10 + i);
        EXPECT_EQ(ranges[i].a, 10);
        EXPECT_EQ(ranges[i].b, i);
    }
}

// Abort ends the store at each of its waiting points.
class FrameStoreAbort : public FrameStoreTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(FrameStoreAbort, EndsTheRun)
{
    // The order has to match the numbers 0 to 3 in the instantiation below.
    enum
    {
        IdleQueue,
        FullRing,
        NoRing,
        BeforeStart
    };
    const int where = GetParam();
    // The abort comes before the run, so it must not be forgotten when the task starts.
    if (where == BeforeStart)
        store->abort();
    if (where != NoRing)
        store->setMaxFrames(where == FullRing ? 3 : 100, 100);
    ctrl->run(store.get());
    // A full ring announces itself by a signal. The other waiting points do not, so a pause gives
    // the loop time to get there.
    if (where == FullRing) {
        startProducer(makePackets(5));
        ASSERT_TRUE(log->waitForCount(StoreEvent::MaxFrames, 1));
    } else if (where != BeforeStart) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ctrl->abort(store.get());
    // In the full-ring case the producer is still waiting for its own abort, so the first finished
    // task is the store.
    ASSERT_TRUE(finished->waitForCount(1));
    const FinishedRecord r = finished->find(QStringLiteral("Store"));
    EXPECT_EQ(r.status, KA_FRAME_TASK_ABORTED);
    EXPECT_EQ(r.error, "Aborted by user!");
    EXPECT_EQ(r.description, "Store");
}

INSTANTIATE_TEST_SUITE_P(WaitingPoints, FrameStoreAbort, ::testing::Values(0, 1, 2, 3));
