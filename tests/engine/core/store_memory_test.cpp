// The frame store's memory budget: the bytes of the packets held and queued
// are counted, the ring counts as full when the next frame would pass the
// budget (a file producer waits, a stream producer drops), results count
// too, and the ring and the input limit are bounded.
#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <limits>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "kaframestore.h"
#include "kathreadcontroller.h"
#include "support.h"

using namespace enginetest;

namespace {

qint64 matrixBytes(const KaPacket& p)
{
    return qint64(p.frame().height()) * RRD_NR_SAMPLES * qint64(sizeof(float));
}

// A result with a current-frame matrix like the frame's and live series.
KaAlarmResultSharedPtr makeResult(int gates)
{
    KaAlarmResultSharedPtr r(new KaAlarmResult(gates));
    r->setFrameCurrent(NyMatrixFloat::Constant(gates, RRD_NR_SAMPLES, 1.0f));
    r->setAvNormframe(NyMatrixFloat::Constant(gates, RRD_NR_SAMPLES, 2.0f));
    r->mLiveData.mLive = QVector<uint16_t>(gates, 3);
    return r;
}

class StoreMemoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store's trace says why it is full; it is off by default.
        QLoggingCategory::setFilterRules(QStringLiteral("tolvane.store.debug=true"));
        takeWarnings();
        takeStoreDebugLines();
        ctrl.reset(new KaThreadController);
        finished.reset(new FinishedLog(*ctrl));
        store.reset(new KaFrameStore);
        log.reset(new StoreLog(*store));
        const KaPacket one = makePackets(1).first();
        packetBytes = one.memoryBytes();
        // Before any result the store reserves two frame matrices for it.
        reserve = 2 * matrixBytes(one);
    }

    void TearDown() override
    {
        ctrl->abortAll();
        EXPECT_TRUE(ctrl->waitForDone(kWaitMs));
        ctrl.reset();
        producers.clear();
        QLoggingCategory::setFilterRules(QString());
    }

    ProducerTask* startProducer(const QList<KaPacket>& packets, bool drop, int batch = 1)
    {
        QList<QList<KaPacket>> batches;
        for (int i = 0; i < packets.size(); i += batch)
            batches.append(packets.mid(i, batch));
        producers.emplace_back(new ProducerTask(batches, drop, true));
        ProducerTask* p = producers.back().get();
        p->registerConsumer(store.get());
        ctrl->run(p);
        return p;
    }

    int held() const
    {
        std::lock_guard<std::mutex> lock(store->mutex());
        return store->framenoEnd() - store->framenoBegin();
    }

    std::unique_ptr<KaThreadController> ctrl;
    std::unique_ptr<FinishedLog> finished;
    std::unique_ptr<KaFrameStore> store;
    std::unique_ptr<StoreLog> log;
    std::vector<std::unique_ptr<ProducerTask>> producers;
    qint64 packetBytes = 0;
    qint64 reserve = 0;
};

} // namespace

TEST(PacketMemory, CountsFrameResultAndMatricesMade)
{
    KaPacket empty;
    EXPECT_EQ(empty.memoryBytes(), 0);

    const NyFrame fr = makeFrame(5);
    KaPacket p(fr, 0);
    const qint64 frameBytes = qint64(fr.get_rrdall()->buffer_size_reserved);
    const qint64 matrix = qint64(5 * RRD_NR_SAMPLES * sizeof(float));
    // The frame alone until a matrix is asked for.
    EXPECT_GE(p.memoryBytes(), frameBytes);
    EXPECT_LT(p.memoryBytes(), frameBytes + 1024);

    const KaAlarmResultSharedPtr r = makeResult(5);
    p.setResult(r);
    const qint64 withResult = p.memoryBytes();
    EXPECT_GE(withResult - frameBytes, 2 * matrix);
    EXPECT_EQ(kaResultMemoryBytes(*r), withResult - KaPacket(fr, 0).memoryBytes());
    // A cached copy of a result matrix is held by the packet too.
    ASSERT_TRUE(p.matrix(KA_PACKET_TYPE_ORIGINAL_FILTERED));
    EXPECT_EQ(p.memoryBytes(), withResult + matrix);
    p.clearResults();
    EXPECT_EQ(p.memoryBytes(), KaPacket(fr, 0).memoryBytes());
}

// What the window keeps beside the ring for its frames counts with them:
// the ring takes fewer frames while it is large and fills up when it shrinks.
TEST_F(StoreMemoryTest, BytesKeptBesideTheRingCountAgainstTheBudget)
{
    store->setMemoryBudget(10 * packetBytes + reserve);
    store->setHistoryBytes(4 * packetBytes);
    EXPECT_EQ(store->historyBytes(), 4 * packetBytes);
    store->setMaxFrames(1000, 100);
    ctrl->run(store.get());
    ProducerTask* p = startProducer(makePackets(30), false);

    ASSERT_TRUE(log->waitForDataRange(0, 6));
    ASSERT_TRUE(log->waitForCount(StoreEvent::MaxFrames, 1));
    // The producer's next packet waits in the queue once it has pushed it
    // (on a loaded machine that can take a while).
    EXPECT_TRUE(enginetest::waitUntil([&] { return !store->canConsume(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(held(), 6);
    EXPECT_FALSE(store->canConsume());

    // Less kept beside the ring: the waiting frames come in at once.
    store->setHistoryBytes(0);
    ASSERT_TRUE(log->waitForDataRange(0, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(held(), 10);
    EXPECT_EQ(p->countDropped(), 0);
    // A negative count is none.
    store->setHistoryBytes(-5);
    EXPECT_EQ(store->historyBytes(), 0);
}

TEST_F(StoreMemoryTest, TheBudgetFillsTheRingAndAFileProducerWaits)
{
    // Room for ten frames with the result reserved for the tenth.
    store->setMemoryBudget(10 * packetBytes + reserve);
    EXPECT_EQ(store->memoryBudget(), 10 * packetBytes + reserve);
    store->setMaxFrames(1000, 100);
    ctrl->run(store.get());
    ProducerTask* p = startProducer(makePackets(30), false);

    ASSERT_TRUE(log->waitForDataRange(0, 10));
    ASSERT_TRUE(log->waitForCount(StoreEvent::MaxFrames, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(held(), 10);
    EXPECT_EQ(store->heldBytes(), 10 * packetBytes);
    EXPECT_LE(store->heldBytes(), store->memoryBudget());
    // One packet waits in the store, and the producer waits with the next
    // once it has pushed it (on a loaded machine that can take a while).
    EXPECT_TRUE(enginetest::waitUntil([&] { return !store->canConsume(); }));
    EXPECT_EQ(p->countDropped(), 0);
    EXPECT_LT(p->countPushed(), 30);
    // One line that says why, however long it stays full.
    QStringList why;
    for (const QString& line : takeStoreDebugLines()) {
        if (line.contains(QLatin1String("memory budget")))
            why.append(line);
    }
    EXPECT_EQ(why.size(), 1) << qPrintable(why.join('\n'));

    // Dropping frames makes room, as for a full ring; nothing is lost.
    store->dropFrames(10);
    ASSERT_TRUE(log->waitForDataRange(10, 10));
    store->dropFrames(10);
    ASSERT_TRUE(log->waitForDataRange(20, 10));
    ASSERT_TRUE(waitUntil([&] { return p->countPushed() == 30; }));
    EXPECT_EQ(p->countDropped(), 0);
    store->dropFrames(10);
    ASSERT_TRUE(waitUntil([&] { return store->heldBytes() == 0 && store->queuedBytes() == 0; }));
}

TEST_F(StoreMemoryTest, AStreamProducerDropsWhatThePassedBudgetCannotTake)
{
    store->setMemoryBudget(5 * packetBytes + reserve);
    store->setMaxFrames(1000, 100);
    ctrl->run(store.get());
    ProducerTask* p = startProducer(makePackets(40), true);
    ASSERT_TRUE(waitUntil([&] { return p->countPushed() + p->countDropped() == 40; }));
    ASSERT_TRUE(log->waitForDataRange(0, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(held(), 5);
    // The fifth frame's packet waits; one more may have been queued behind it.
    EXPECT_GE(p->countDropped(), 33);
    EXPECT_LE(p->countPushed(), 7);
}

TEST_F(StoreMemoryTest, AFrameLargerThanTheBudgetIsStillTaken)
{
    store->setMemoryBudget(1);
    store->setMaxFrames(100, 100);
    ctrl->run(store.get());
    startProducer(makePackets(3), false);
    ASSERT_TRUE(log->waitForDataRange(0, 1));
    ASSERT_TRUE(log->waitForCount(StoreEvent::MaxFrames, 1));
    EXPECT_EQ(held(), 1);
    // Raising the budget lets the rest in at once.
    store->setMemoryBudget(std::numeric_limits<qint64>::max() / 4);
    ASSERT_TRUE(log->waitForDataRange(0, 3));
}

TEST_F(StoreMemoryTest, ResultsCountAndTheirSizeIsReservedForTheNextFrames)
{
    store->setMaxFrames(1000, 100);
    ctrl->run(store.get());
    startProducer(makePackets(4), false, 4);
    ASSERT_TRUE(log->waitForDataRange(0, 4));
    EXPECT_EQ(store->heldBytes(), 4 * packetBytes);

    const KaAlarmResultSharedPtr r = makeResult(3);
    const qint64 resultBytes = kaResultMemoryBytes(*r);
    for (int n = 0; n < 4; ++n)
        store->onAlarmCalculated(n, makeResult(3));
    EXPECT_EQ(store->heldBytes(), 4 * (packetBytes + resultBytes));

    // Room for exactly one more frame with a result of that size.
    store->setMemoryBudget(5 * (packetBytes + resultBytes));
    startProducer(makePackets(3), false);
    ASSERT_TRUE(log->waitForDataRange(0, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(held(), 5);

    // Without the results there is room for the rest.
    store->clearResults();
    ASSERT_TRUE(log->waitForDataRange(0, 7));
    EXPECT_EQ(store->heldBytes(), 7 * packetBytes);
    store->dropFrames(7);
    EXPECT_EQ(store->heldBytes(), 0);
}

TEST_F(StoreMemoryTest, ClearForgetsWhatWasHeldAndQueued)
{
    store->setMemoryBudget(3 * packetBytes + reserve);
    store->setMaxFrames(100, 100);
    ctrl->run(store.get());
    store->consume(makePackets(10));
    ASSERT_TRUE(log->waitForDataRange(0, 3));
    EXPECT_GT(store->queuedBytes(), 0);
    store->clear();
    log->clear();
    EXPECT_EQ(store->heldBytes(), 0);
    EXPECT_EQ(store->queuedBytes(), 0);
    store->setMaxFrames(100, 100);
    store->consume(makePackets(2, QStringLiteral("new")));
    ASSERT_TRUE(log->waitForDataRange(0, 2));
    std::lock_guard<std::mutex> lock(store->mutex());
    EXPECT_EQ(store->at(0).url(), "new0");
    EXPECT_EQ(store->heldBytes(), 2 * packetBytes);
}

TEST_F(StoreMemoryTest, TheRingAndTheInputLimitAreBounded)
{
    // Without the bound these would allocate gigabytes of slots at once.
    store->setMaxFrames(std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    store->setMaxFrames(50000000, 50000000);
    // Packets without frames, small enough for 20001 of them.
    const KaAlarmResultSharedPtr r(new KaAlarmResult(0));
    QList<KaPacket> many;
    for (int i = 0; i < KaFrameStore::kMaxFramesLimit + 1; ++i)
        many.append(KaPacket(r, 0));
    store->consume(many.mid(0, KaFrameStore::kMaxFramesLimit - 1));
    EXPECT_TRUE(store->canConsume());
    store->consume(many.mid(KaFrameStore::kMaxFramesLimit - 1, 1));
    EXPECT_FALSE(store->canConsume()) << "the input limit is bounded too";

    ctrl->run(store.get());
    ASSERT_TRUE(log->waitForDataRange(0, KaFrameStore::kMaxFramesLimit, 30000));
    store->consume(many.mid(0, 1));
    ASSERT_TRUE(log->waitForCount(StoreEvent::MaxFrames, 1, 30000));
    EXPECT_TRUE(store->isFull());
    EXPECT_EQ(held(), KaFrameStore::kMaxFramesLimit);
}

namespace {

// isFull() for a ring of `ring` slots and a budget of `budgetFrames` frames
// (0: the default budget) after `fed` frames were pushed.
struct FullCase
{
    const char* what;
    int ring;
    int budgetFrames;
    int fed;
    int held;
    bool full;
};

class StoreFull : public StoreMemoryTest, public ::testing::WithParamInterface<FullCase>
{
};

} // namespace

TEST_P(StoreFull, TheRingIsFullWhenItsSlotsAreTakenOrTheNextFrameWouldPassTheBudget)
{
    const FullCase& c = GetParam();
    if (c.budgetFrames > 0)
        store->setMemoryBudget(c.budgetFrames * packetBytes + reserve);
    store->setMaxFrames(c.ring, 100);
    EXPECT_EQ(store->ringSize(), c.ring);
    ctrl->run(store.get());
    startProducer(makePackets(c.fed), false);
    ASSERT_TRUE(log->waitForDataRange(0, c.held));
    // The producer's packets were all taken or one of them waits for room.
    if (c.fed > c.held)
        ASSERT_TRUE(log->waitForCount(StoreEvent::MaxFrames, 1));
    else
        ASSERT_TRUE(waitUntil([&] { return store->queuedBytes() == 0; }));
    EXPECT_EQ(held(), c.held);
    EXPECT_EQ(store->isFull(), c.full);
    if (!c.full)
        return;
    // Dropping frames makes room: not full until the next frame is in.
    store->dropFrames(1);
    if (c.fed > c.held) {
        ASSERT_TRUE(log->waitForDataRange(1, c.held));
        ASSERT_TRUE(waitUntil([&] { return store->isFull(); }));
    } else {
        EXPECT_FALSE(store->isFull());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreFull,
                         ::testing::Values(FullCase{"SlotsLeft", 10, 0, 9, 9, false},
                                           FullCase{"SlotsTaken", 10, 0, 10, 10, true},
                                           FullCase{"SlotsTakenAndMoreWaiting", 10, 0, 20, 10, true},
                                           FullCase{"BudgetLeftForTheNext", 1000, 10, 9, 9, false},
                                           FullCase{"NextLikeTheNewestWouldPassTheBudget", 1000, 10, 10, 10, true},
                                           FullCase{"TheWaitingFrameWouldPassTheBudget", 1000, 10, 30, 10, true}),
                         [](const ::testing::TestParamInfo<FullCase>& i) { return std::string(i.param.what); });

TEST(StoreBudget, TheDefaultIsHalfOfMemoryOrAddressSpace)
{
    KaFrameStore store;
    const qint64 budget = store.memoryBudget();
    EXPECT_EQ(budget, KaFrameStore::defaultMemoryBudget());
    const qint64 phys = qint64(sysconf(_SC_PHYS_PAGES)) * qint64(sysconf(_SC_PAGE_SIZE));
    EXPECT_LE(budget, phys / 2);
    EXPECT_GT(budget, 0);
    store.setMemoryBudget(12345);
    EXPECT_EQ(store.memoryBudget(), 12345);
    store.setMemoryBudget(0);
    EXPECT_EQ(store.memoryBudget(), budget);
}
