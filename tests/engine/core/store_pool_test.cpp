// The frame store's pool of frame memory: a frame that a drop takes out of
// the ring goes to the pool only when nobody else holds it (the display's
// packet, an export's frame, a result still on its way to the window, a
// consumer's queue); what such a holder sees never changes; the pool stays
// within the ring's size and its part of the memory budget, and a clear
// empties it.
#include <gtest/gtest.h>

#include <ny/framepool.h>

#include <functional>
#include <memory>
#include <string>

#include "kaframestore.h"
#include "kathreadcontroller.h"
#include "support.h"

using namespace enginetest;

namespace {

constexpr int kGates = 3;

std::string image(const NyFrame& fr)
{
    const RRD_FRAME* f = fr.get_rrdall();
    return f ? std::string(reinterpret_cast<const char*>(f->buffer), size_t(f->buffer_size)) : std::string();
}

// A frame of its own per number, with a result that holds the frame as the
// engine's results do.
KaPacket framePacket(int i)
{
    KaPacket p(makeFrame(kGates, uint32_t(i) * 100000u), 0);
    return p;
}

KaAlarmResultSharedPtr resultOf(const KaPacket& p)
{
    KaAlarmResultSharedPtr r(new KaAlarmResult(kGates));
    r->setFrameCurrentOfFrame(p.frame(), 0);
    return r;
}

// A consumer that is linked but never runs: what the store hands it stays
// in its queue.
class IdleConsumer : public KaFrameTask
{
public:
    IdleConsumer() : KaFrameTask(QStringLiteral("Idle"), false, nullptr) {}
    void processCore() override {}
    int queued() const { return mQueueIn.count(); }
};

class StorePoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ctrl.reset(new KaThreadController);
        store.reset(new KaFrameStore);
    }

    void TearDown() override
    {
        ctrl->abortAll();
        EXPECT_TRUE(ctrl->waitForDone(kWaitMs));
        store->deregisterAll();
        ctrl.reset();
    }

    // Frames from..from + n - 1 pushed as the loader does, each with its
    // result once stored; waits until all are held.
    void fill(int from, int n)
    {
        QList<KaPacket> batch;
        for (int i = from; i < from + n; ++i)
            batch.append(framePacket(i));
        store->consume(batch);
        batch.clear();
        ASSERT_TRUE(waitUntil([&] { return store->framenoEnd() == from + n; }));
        for (int i = from; i < from + n; ++i) {
            KaAlarmResultSharedPtr r;
            {
                std::lock_guard<std::mutex> lock(store->mutex());
                r = resultOf(store->at(i));
            }
            store->onAlarmCalculated(i, r);
        }
    }

    KaPacket held(int frameno)
    {
        std::lock_guard<std::mutex> lock(store->mutex());
        return store->value(frameno, KaPacket());
    }

    NyFramePool& pool() { return *store->framePool(); }

    std::unique_ptr<KaThreadController> ctrl;
    std::unique_ptr<KaFrameStore> store;
};

// Who else holds frame 0 when it is dropped.
struct HolderCase
{
    const char* name;
    // Keeps a share of the store's frame 0 in keep or keepResult, or none.
    std::function<void(KaFrameStore& store, KaPacket& keep, KaAlarmResultSharedPtr& keepResult)> hold;
    bool pooled;
};

void PrintTo(const HolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class StorePoolHolder : public StorePoolTest, public ::testing::WithParamInterface<HolderCase>
{
};

TEST_P(StorePoolHolder, ADroppedFrameGoesToThePoolOnlyWhenNobodyElseHoldsIt)
{
    store->setMaxFrames(4, 100);
    IdleConsumer idle;
    ctrl->run(store.get());
    const bool queue = std::string(GetParam().name) == "ConsumerQueue";
    if (queue)
        store->registerConsumer(&idle);
    fill(0, 4);
    if (queue) {
        ASSERT_TRUE(waitUntil([&] { return idle.queued() >= 4; }));
    }
    KaPacket keep;
    KaAlarmResultSharedPtr keepResult;
    GetParam().hold(*store, keep, keepResult);
    const std::string before = image(held(0).frame());

    store->dropFrames(1);
    EXPECT_EQ(pool().count(), GetParam().pooled ? 1 : 0);
    // Frames 1 to 3 are held by the ring alone, or by the queue too.
    store->dropFrames(3);
    EXPECT_EQ(pool().count(), (GetParam().pooled ? 1 : 0) + (queue ? 0 : 3));
    if (keep.hasFrame()) {
        EXPECT_EQ(image(keep.frame()), before);
        EXPECT_EQ(image(keep.frame()), image(framePacket(0).frame()));
    }
    if (keepResult) {
        ASSERT_EQ(keepResult->frameCurrentRows(), kGates);
        EXPECT_EQ(keepResult->frameCurrentValue(1, 2), float(RRD_NR_SAMPLES + 2));
    }
    if (queue)
        store->deregisterConsumer(&idle);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StorePoolHolder,
    ::testing::Values(HolderCase{"Nobody", [](KaFrameStore&, KaPacket&, KaAlarmResultSharedPtr&) {}, true},
                      // The display keeps a copy of the packet it shows.
                      HolderCase{"DisplaysPacket",
                                 [](KaFrameStore& t, KaPacket& keep, KaAlarmResultSharedPtr&) {
                                     std::lock_guard<std::mutex> lock(t.mutex());
                                     keep = t.at(0);
                                 },
                                 false},
                      // An export copies the frame alone.
                      HolderCase{"ExportsFrame",
                                 [](KaFrameStore& t, KaPacket& keep, KaAlarmResultSharedPtr&) {
                                     std::lock_guard<std::mutex> lock(t.mutex());
                                     keep = KaPacket(t.valueFrame(0, NyFrame()), 0);
                                 },
                                 false},
                      // The result is still on its way to the window, and
                      // it holds the frame it was made from.
                      HolderCase{"ResultOnItsWay",
                                 [](KaFrameStore& t, KaPacket&, KaAlarmResultSharedPtr& keepResult) {
                                     std::lock_guard<std::mutex> lock(t.mutex());
                                     keepResult = t.at(0).result();
                                 },
                                 false},
                      // A consumer has the frame in its queue.
                      HolderCase{"ConsumerQueue", [](KaFrameStore&, KaPacket&, KaAlarmResultSharedPtr&) {}, false}),
    [](const ::testing::TestParamInfo<HolderCase>& info) { return std::string(info.param.name); });

TEST_F(StorePoolTest, ThePoolStaysWithinTheRingAndItsShareOfTheBudget)
{
    store->setMaxFrames(4, 100);
    ctrl->run(store.get());
    fill(0, 4);
    store->dropFrames(4);
    EXPECT_EQ(pool().count(), 4);
    fill(4, 4);
    store->dropFrames(4);
    EXPECT_EQ(pool().count(), 4);
    const qint64 frameBytes = pool().bytes() / 4;

    // A sixteenth of the budget: room for two frames.
    store->setMemoryBudget(16 * (2 * frameBytes + frameBytes / 2));
    EXPECT_EQ(pool().count(), 2);
    fill(8, 2);
    store->dropFrames(2);
    EXPECT_EQ(pool().count(), 2);
    EXPECT_LE(pool().bytes(), store->memoryBudget() / 16);

    // A smaller ring keeps fewer.
    store->setMemoryBudget(0);
    store->setMaxFrames(1, 100);
    EXPECT_EQ(pool().count(), 1);

    // A new source: nothing of the old one is kept.
    store->clear();
    EXPECT_EQ(pool().count(), 0);
    EXPECT_EQ(pool().bytes(), 0);
}

// Memory goes back to the system (malloc_trim, which every thread of the
// process pays for with a page fault per page it writes again) only when
// the store holds less for good. The frames play drops make room for new
// ones that reuse their memory, even when the detection still holds them
// at the drop and they are freed rather than pooled.
TEST_F(StorePoolTest, MemoryGoesBackToTheSystemOnlyWhenTheStoreHoldsLessForGood)
{
    constexpr int kRing = 16;
    constexpr int kWideGates = 64;
    store->setMaxFrames(kRing, 100);
    ctrl->run(store.get());
    const int atStart = store->memoryHandBacks();

    // Well over 64 MiB of frames pass through the ring, each held by its
    // result when it is dropped, so none of them is pooled.
    int next = 0;
    for (int round = 0; round < 24; ++round) {
        QList<KaPacket> batch;
        for (int i = 0; i < kRing; ++i)
            batch.append(KaPacket(makeFrame(kWideGates, uint32_t(next + i)), 0));
        store->consume(batch);
        batch.clear();
        next += kRing;
        ASSERT_TRUE(waitUntil([&] { return store->framenoEnd() == next; }));
        QList<KaAlarmResultSharedPtr> stillHeld;
        for (int i = next - kRing; i < next; ++i) {
            std::lock_guard<std::mutex> lock(store->mutex());
            KaAlarmResultSharedPtr r(new KaAlarmResult(kWideGates));
            r->setFrameCurrentOfFrame(store->at(i).frame(), 0);
            stillHeld.append(r);
        }
        store->dropFrames(kRing);
    }
    EXPECT_EQ(pool().count(), 0);
    // One more frame: the loop has passed its hand-back point since the
    // last drop.
    store->consume({KaPacket(makeFrame(kWideGates, uint32_t(next)), 0)});
    ASSERT_TRUE(waitUntil([&] { return store->framenoEnd() == next + 1; }));
    EXPECT_EQ(store->memoryHandBacks(), atStart);

    // A smaller ring holds less for good.
    fill(next + 1, kRing - 1);
    store->setMaxFrames(2, 100);
    EXPECT_TRUE(waitUntil([&] { return store->memoryHandBacks() == atStart + 1; }));
    // A new source.
    store->clear();
    EXPECT_TRUE(waitUntil([&] { return store->memoryHandBacks() == atStart + 2; }));
}

} // namespace
