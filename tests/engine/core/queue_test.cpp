// The input queue: order, the single wait, abort, the "without limit" value.
#include <gtest/gtest.h>

#include <climits>
#include <future>
#include <thread>

#include "kaframequeue.h"
#include "support.h"

using namespace enginetest;

namespace {

// The queue is captured by reference, so it must outlive the future. A future from std::async also
// blocks in its destructor until the task ends, so a dequeue that nothing wakes hangs the test
// instead of just failing it.
std::future<KaPacket> dequeueAsync(KaFrameQueue& q, unsigned long timeout)
{
    return std::async(std::launch::async, [&q, timeout] { return q.dequeue(timeout); });
}

bool ready(std::future<KaPacket>& f, int ms = kWaitMs)
{
    // Waiting does not consume the result, so a test can check here first and still call get()
    // once afterwards.
    return f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

} // namespace

TEST(FrameQueue, KeepsOrderAndCounts)
{
    KaFrameQueue q(-1);
    EXPECT_EQ(q.maxLength(), -1);
    const QList<KaPacket> pk = makePackets(4);
    q.enqueue(pk.mid(0, 3));
    q.enqueue(pk[3]);
    // An empty list adds no packet, so the count stays at 3 + 1 = 4.
    q.enqueue(QList<KaPacket>());
    EXPECT_EQ(q.count(), 4);
    EXPECT_EQ(q.dequeue(0).url(), "0");
    EXPECT_EQ(q.dequeue(0).url(), "1");
    const QList<KaPacket> rest = q.dequeueAll();
    ASSERT_EQ(rest.size(), 2);
    EXPECT_EQ(rest[0].url(), "2");
    EXPECT_EQ(rest[1].url(), "3");
    EXPECT_EQ(q.count(), 0);

    q.enqueue(pk);
    // Compared relative to this value, so the test does not depend on where the counter starts.
    const uint64_t clears = q.clearCount();
    q.clear();
    EXPECT_EQ(q.count(), 0);
    EXPECT_EQ(q.clearCount(), clears + 1);
}

TEST(FrameQueue, DequeueWithoutWaitOnEmptyQueueIsInvalid)
{
    KaFrameQueue q(-1);
    EXPECT_FALSE(q.dequeue(0).isValid());
    EXPECT_FALSE(q.dequeue(20).isValid());
}

TEST(FrameQueue, ClearCountTellsPacketsTakenBeforeAClear)
{
    KaFrameQueue q(-1);
    q.enqueue(makePackets(2));
    uint64_t before = 0;
    ASSERT_TRUE(q.dequeue(0, before).isValid());
    q.clear();
    // The count handed out with the packet differs from the current one, which marks that packet
    // as taken before the clear.
    EXPECT_NE(before, q.clearCount());
    q.enqueue(makePackets(1));
    uint64_t after = 0;
    ASSERT_TRUE(q.dequeue(0, after).isValid());
    EXPECT_EQ(after, q.clearCount());
}

TEST(FrameQueue, AbortWakesAWaitingDequeue)
{
    KaFrameQueue q(-1);
    auto f = dequeueAsync(q, KA_WAIT_FOREVER);
    // Still pending after 100 ms, so it is the abort below that ends the wait.
    EXPECT_FALSE(ready(f, 100));
    q.abort();
    ASSERT_TRUE(ready(f));
    EXPECT_FALSE(f.get().isValid());
}

// An abort that comes before the wait starts is not lost: shut-down cannot
// hang on an idle consumer.
TEST(FrameQueue, AbortBeforeTheWaitIsNotLost)
{
    KaFrameQueue q(-1);
    q.abort();
    auto f = dequeueAsync(q, KA_WAIT_FOREVER);
    ASSERT_TRUE(ready(f));
    EXPECT_FALSE(f.get().isValid());
    // A packet that is there is still handed out.
    q.enqueue(makePackets(1));
    EXPECT_TRUE(q.dequeue(KA_WAIT_FOREVER).isValid());
}

TEST(FrameQueue, EmptyListWakesAWaitingDequeueWithoutPacket)
{
    KaFrameQueue q(-1);
    auto f = dequeueAsync(q, KA_WAIT_FOREVER);
    EXPECT_FALSE(ready(f, 100));
    q.enqueue(QList<KaPacket>());
    ASSERT_TRUE(ready(f));
    EXPECT_FALSE(f.get().isValid());
}

// 4294967295 waits without limit whatever the width of unsigned long, and so
// does any larger value.
class FrameQueueForever : public ::testing::TestWithParam<unsigned long>
{
};

TEST_P(FrameQueueForever, WaitsUntilAPacketArrives)
{
    KaFrameQueue q(-1);
    auto f = dequeueAsync(q, GetParam());
    EXPECT_FALSE(ready(f, 300));
    q.enqueue(makePackets(1, "late"));
    ASSERT_TRUE(ready(f));
    EXPECT_EQ(f.get().url(), "late0");
}

// Where unsigned long has 32 bits both values are the same; with 64 bits ULONG_MAX covers the
// larger ones.
INSTANTIATE_TEST_SUITE_P(Timeouts, FrameQueueForever, ::testing::Values(4294967295ul, ULONG_MAX));

TEST(FrameQueue, TimedWaitReturnsAPacketThatArrivesInTime)
{
    KaFrameQueue q(-1);
    auto f = dequeueAsync(q, 4000);
    // Gives the other thread time to start waiting. If it starts late, it finds the packet already
    // queued and the test still passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    q.enqueue(makePackets(1));
    ASSERT_TRUE(ready(f));
    EXPECT_TRUE(f.get().isValid());
}
