// The feed between the engine and the window: whatever the engine produces
// on its threads reaches the feed's thread in few deliveries, each whole,
// in order and once, with at most one delivery queued at a time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

#include "../../common/metacall_counter.h"
#include "kadisplayfeed.h"
#include "support.h"

using namespace enginetest;

namespace {

struct Received
{
    std::vector<int> framenos;
    std::vector<KaFeedBatch> batches;
};

void receive(KaDisplayFeed& feed, Received& got)
{
    QObject::connect(&feed, &KaDisplayFeed::delivered, &feed, [&got](const KaFeedBatch& b) {
        got.batches.push_back(b);
        for (const KaFeedBatch::Result& r : b.results)
            got.framenos.push_back(r.frameno);
    });
}

} // namespace

// Ten thousand results from the engine while the feed's thread is busy:
// one queued call, one delivery with all of them in their order.
TEST(DisplayFeed, ABurstWhileTheThreadIsBusyIsOneDelivery)
{
    KaDisplayFeed feed;
    feed.setInterval(0);
    Received got;
    receive(feed, got);
    testevents::MetaCallCounter counter(&feed);
    constexpr int kResults = 10000;
    std::thread engine([&] {
        for (int f = 0; f < kResults; ++f) {
            feed.addResult(f, KaAlarmResultSharedPtr(new NyAlarmResult(1)));
            feed.setDataRange(0, f + 1);
            feed.noteSourceRead(1, f / 100, f + 1);
        }
    });
    engine.join();
    EXPECT_EQ(feed.deliveriesOwed(), 1);
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return got.framenos.size() == size_t(kResults);
    }));
    EXPECT_EQ(counter.calls, 1);
    ASSERT_EQ(got.batches.size(), 1u);
    std::vector<int> expected(kResults);
    for (int f = 0; f < kResults; ++f)
        expected[size_t(f)] = f;
    EXPECT_EQ(got.framenos, expected);
    const KaFeedBatch& b = got.batches.front();
    EXPECT_TRUE(b.dataRange.changed);
    EXPECT_EQ(b.dataRange.length, kResults);
    // Each source's first report stays (where it began), then its newest.
    ASSERT_EQ(b.sourcesRead.size(), size_t(2 * kResults / 100));
    for (int s = 0; s < kResults / 100; ++s) {
        EXPECT_EQ(b.sourcesRead[size_t(2 * s)].source, s);
        EXPECT_EQ(b.sourcesRead[size_t(2 * s)].frames, 100 * s + 1);
        EXPECT_EQ(b.sourcesRead[size_t(2 * s + 1)].frames, 100 * s + 100);
    }
    EXPECT_EQ(feed.deliveriesOwed(), 0);
}

// Results posted while deliveries go on arrive all, once and in order,
// and no more than one call is ever owed.
TEST(DisplayFeed, ResultsDuringDeliveriesArriveOnceInOrder)
{
    KaDisplayFeed feed;
    feed.setInterval(2);
    Received got;
    receive(feed, got);
    constexpr int kResults = 20000;
    std::atomic<bool> done{false};
    int mostOwed = 0;
    std::thread engine([&] {
        for (int f = 0; f < kResults; ++f)
            feed.addResult(f, KaAlarmResultSharedPtr());
        done = true;
    });
    while (!done.load() || got.framenos.size() < size_t(kResults)) {
        mostOwed = std::max(mostOwed, feed.deliveriesOwed());
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    engine.join();
    EXPECT_LE(mostOwed, 1);
    ASSERT_EQ(got.framenos.size(), size_t(kResults));
    for (int f = 0; f < kResults; ++f)
        ASSERT_EQ(got.framenos[size_t(f)], f);
}

// A new detection: the results pending go, the ranges stay; a clear takes
// everything; a flush delivers at once on the caller's thread.
TEST(DisplayFeed, DropResultsClearAndFlush)
{
    KaDisplayFeed feed;
    feed.setInterval(1000000);
    Received got;
    receive(feed, got);
    feed.addResult(1, KaAlarmResultSharedPtr());
    feed.setDataRange(0, 2);
    feed.setAlarmRange(0, 2);
    feed.noteMissed(KaTaskKind::Record, 7, 3);
    feed.noteMissed(KaTaskKind::Record, 7, 4);
    feed.dropResults();
    feed.addResult(5, KaAlarmResultSharedPtr());
    feed.flush();
    ASSERT_EQ(got.batches.size(), 1u);
    EXPECT_EQ(got.framenos, std::vector<int>{5});
    const KaFeedBatch& b = got.batches.front();
    EXPECT_TRUE(b.dataRange.changed);
    EXPECT_FALSE(b.alarmRange.changed) << "the old detection's progress goes with its results";
    ASSERT_EQ(b.missed.size(), 1u);
    EXPECT_EQ(b.missed.front().frames, 4);

    feed.addResult(6, KaAlarmResultSharedPtr());
    feed.noteRingFull();
    feed.clear();
    feed.flush();
    EXPECT_EQ(got.batches.size(), 1u) << "nothing pending after a clear";
}

// The results the window has had are freed by the thread that delivers the
// next one (the detection's, where they were made), never by the window's:
// freeing there would wait for the other thread's allocator.
TEST(DisplayFeed, DeliveredResultsAreFreedByTheNextResultsThread)
{
    KaDisplayFeed feed;
    feed.setInterval(0);
    Received got;
    receive(feed, got);
    std::atomic<int> freed{0};
    std::atomic<int> freedByWindow{0};
    QThread* window = QThread::currentThread();
    const auto result = [&] {
        return KaAlarmResultSharedPtr(new NyAlarmResult(1), [&, window](NyAlarmResult* r) {
            ++freed;
            if (QThread::currentThread() == window)
                ++freedByWindow;
            delete r;
        });
    };
    std::thread first([&] {
        for (int f = 0; f < 3; ++f)
            feed.addResult(f, result());
    });
    first.join();
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return got.framenos.size() == 3u;
    }));
    got.batches.clear();
    EXPECT_EQ(freed.load(), 0) << "the feed keeps them until the next result";
    std::thread next([&] { feed.addResult(3, result()); });
    next.join();
    EXPECT_EQ(freed.load(), 3);
    EXPECT_EQ(freedByWindow.load(), 0);
    // A clear (a new source) lets go of what the window had too.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return got.framenos.size() == 4u;
    }));
    got.batches.clear();
    feed.clear();
    EXPECT_EQ(freed.load(), 4);
}
