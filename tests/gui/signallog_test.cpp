// The log the widget tests record the engine's worker-thread signals with:
// every emission is kept, also of threads that emit at the same moment while
// the test reads the log.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "guitest.h"
#include "kaframetask.h"
#include "kathreadcontroller.h"
#include "signallog.h"

namespace {

using guitest::SignalLog;

// Opens once; every waiter then goes on.
class Gate
{
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mOpened.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mOpened.wait(lock, [this] { return mOpen; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mOpened;
    bool mOpen = false;
};

// A run that ends when the gate opens, so that several end together.
class HeldTask : public KaFrameTask
{
public:
    HeldTask(const QString& name, Gate& gate) : KaFrameTask(name, false), mGate(gate) {}
    void processCore() override { mGate.wait(); }

private:
    Gate& mGate;
};

TEST(SignalLog, KeepsEveryEmissionOfThreadsThatEmitTogether)
{
    KaThreadController ctrl;
    SignalLog log(&ctrl, &KaThreadController::finishedTask);
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    Gate start;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&ctrl, &start, t] {
            const QString name = QStringLiteral("T%1").arg(t);
            start.wait();
            for (int i = 0; i < kEach; ++i)
                emit ctrl.finishedTask(name, QString::number(i), KA_FRAME_TASK_OK, QString());
        });
    }
    start.open();
    // Read while they emit, as a test that waits for a report does.
    const bool all = guitest::waitUntil([&] { return log.records().size() == kThreads * kEach; });
    for (std::thread& t : threads)
        t.join();
    ASSERT_TRUE(all) << log.count() << " of " << kThreads * kEach;

    // Each thread's emissions, all of them, in the order it made them.
    std::vector<int> next(kThreads, 0);
    for (const QList<QVariant>& r : log.records()) {
        ASSERT_EQ(r.size(), 4);
        const int t = r.at(0).toString().mid(1).toInt();
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(r.at(1).toString().toInt(), next[size_t(t)]);
        EXPECT_EQ(r.at(2).value<KaFrameTaskStatus>(), KA_FRAME_TASK_OK);
        ++next[size_t(t)];
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[size_t(t)], kEach) << "thread " << t;
}

TEST(SignalLog, HasTheEndOfEveryRunOfTasksThatEndTogether)
{
    // A reopen aborts the loader and the alarm task at once: both runs end,
    // and are reported, on their own threads at the same moment.
    constexpr int kRounds = 20;
    constexpr int kPairs = 3;
    KaThreadController ctrl;
    SignalLog log(&ctrl, &KaThreadController::finishedTask);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        Gate end;
        std::vector<std::unique_ptr<HeldTask>> tasks;
        for (int i = 0; i < kPairs; ++i) {
            tasks.push_back(std::make_unique<HeldTask>(kaTaskName(KaTaskKind::Loader), end));
            tasks.push_back(std::make_unique<HeldTask>(kaTaskName(KaTaskKind::Alarm), end));
        }
        for (const auto& t : tasks)
            ctrl.run(t.get());
        end.open();
        ASSERT_TRUE(guitest::waitUntil([&] { return log.count() == 2 * kPairs * (round + 1); }));
        ASSERT_TRUE(ctrl.waitForDone(guitest::kWaitMs));
    }
    EXPECT_EQ(log.countFirst(kaTaskName(KaTaskKind::Loader)), kRounds * kPairs);
    EXPECT_EQ(log.countFirst(kaTaskName(KaTaskKind::Alarm)), kRounds * kPairs);
    for (const QList<QVariant>& r : log.records())
        EXPECT_EQ(r.at(2).value<KaFrameTaskStatus>(), KA_FRAME_TASK_OK);
}

} // namespace
