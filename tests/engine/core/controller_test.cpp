// The thread controller and its pool: runs on reused threads, aborts,
// waits, reports and deletes finished tasks on their own thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariant>

#include <memory>
#include <set>
#include <thread>

#include "kathreadcontroller.h"
#include "kathreadpool.h"
#include "support.h"

using namespace enginetest;

namespace {

// Waits on its queue until aborted.
FunctionTask* idleTask(const QString& name, bool deleteOnFinished = false, std::atomic<QThread*>* deletedOn = nullptr)
{
    // The body returns only after an abort, so the run lasts exactly as long as the test wants.
    // With deleteOnFinished false the caller stays the owner and holds the task in a unique_ptr;
    // with true the pointer must not be used once the task may have finished. deletedOn tells
    // which thread deleted the task.
    return new FunctionTask(
        name, [](FunctionTask& t) { t.waitForAbort(); }, deleteOnFinished, deletedOn);
}

// A type of its own, so that abortAllOfType can pick this consumer by its class while other tasks
// keep running.
class OtherConsumer : public CountingConsumer
{
public:
    OtherConsumer() : CountingConsumer(QStringLiteral("Other")) {}
};

} // namespace

TEST(ThreadController, ReportsAFinishedRunAndForgetsItsWorker)
{
    // Locals are destroyed in reverse order, the task before the log and the controller, so the
    // run must be over before the scope ends.
    KaThreadController ctrl;
    FinishedLog log(ctrl);
    FunctionTask task(QStringLiteral("Quick"), [](FunctionTask&) {});
    ctrl.run(&task);
    // The log is read straight after this wait, so the report must have arrived by the time
    // waitForDone returns.
    ASSERT_TRUE(ctrl.waitForDone(KA_WAIT_FOREVER));
    ASSERT_EQ(log.records().size(), 1);
    const FinishedRecord r = log.records()[0];
    EXPECT_EQ(r.name, "Quick");
    EXPECT_EQ(r.description, "Quick (test)");
    EXPECT_EQ(r.status, KA_FRAME_TASK_OK);
    EXPECT_TRUE(r.error.isNull());
    EXPECT_EQ(ctrl.runningCount(), 0);
    EXPECT_NE(task.ranOn(), QThread::currentThread());
    // The worker carries the name of the task it ran, and keeps it after the run until another
    // task takes the thread.
    EXPECT_EQ(task.ranOn()->objectName(), "Quick");
}

TEST(ThreadController, ReusesTheOldestIdleThread)
{
    KaThreadController ctrl;
    FinishedLog log(ctrl);
    std::unique_ptr<FunctionTask> a(idleTask("A")), b(idleTask("B"));
    ctrl.run(a.get());
    ctrl.run(b.get());
    // Both bodies block until aborted, so once both have started they must hold two different
    // threads.
    ASSERT_TRUE(waitUntil([&] { return a->ranOn() && b->ranOn(); }));
    EXPECT_NE(a->ranOn(), b->ranOn());
    ctrl.abort(a.get());
    // A's thread goes back to the pool only as the last step of its run,
    // after finishedTask: wait for the hand-back itself.
    ASSERT_TRUE(waitUntil([&] { return ctrl.threadPool().activeThreadCount() == 1; }));
    // B is aborted only after A's thread is back, which fixes the idle order the rest of the test
    // relies on.
    ctrl.abort(b.get());
    ASSERT_TRUE(ctrl.waitForDone(kWaitMs));

    // Idle now: the thread of A (released first), then that of B.
    FunctionTask c(QStringLiteral("C"), [](FunctionTask&) {});
    ctrl.run(&c);
    ASSERT_TRUE(ctrl.waitForDone(kWaitMs));
    // With A's thread and then B's in the idle line, C must get A's, and the reused thread takes
    // the new name.
    EXPECT_EQ(c.ranOn(), a->ranOn());
    EXPECT_EQ(c.ranOn()->objectName(), "C");
}

TEST(ThreadController, CreatesThreadsBeyondTheRecordedMaximum)
{
    KaThreadController ctrl;
    std::vector<std::unique_ptr<FunctionTask>> tasks;
    // Ten tasks that do not end by themselves, against the maximum of 8 that a new pool reports in
    // the pool test below.
    for (int i = 0; i < 10; ++i) {
        tasks.emplace_back(idleTask(QStringLiteral("T%1").arg(i)));
        ctrl.run(tasks.back().get());
    }
    // Nothing is aborted yet, so a task made to queue for a free thread would never start and this
    // wait would run out.
    ASSERT_TRUE(waitUntil([&] {
        for (auto& t : tasks)
            if (!t->ranOn())
                return false;
        return true;
    }));
    // The set drops duplicates: a size of 10 means that no two tasks shared a thread.
    std::set<QThread*> threads;
    for (auto& t : tasks)
        threads.insert(t->ranOn());
    EXPECT_EQ(threads.size(), 10u);
    EXPECT_EQ(ctrl.runningCount(), 10);
    ctrl.abortAll();
    ASSERT_TRUE(ctrl.waitForDone(kWaitMs));
    EXPECT_EQ(ctrl.runningCount(), 0);
}

TEST(ThreadController, WaitForDoneHonoursItsLimit)
{
    KaThreadController ctrl;
    FinishedLog log(ctrl);
    std::unique_ptr<FunctionTask> task(idleTask("Idle"));
    ctrl.run(task.get());
    // The task cannot end before its abort, so both limits must run out and give false, the 0 as
    // well as the 100.
    EXPECT_FALSE(ctrl.waitForDone(0));
    EXPECT_FALSE(ctrl.waitForDone(100));
    ctrl.abort(task.get());
    ASSERT_TRUE(ctrl.waitForDone(KA_WAIT_FOREVER));
    ASSERT_EQ(log.records().size(), 1);
    // An aborted run is reported with its own status and an error text, where a run that ended by
    // itself has a null error.
    EXPECT_EQ(log.records()[0].status, KA_FRAME_TASK_ABORTED);
    EXPECT_EQ(log.records()[0].error, "Aborted by user!");
}

TEST(ThreadController, AbortBeforeTheThreadStartsIsNotLost)
{
    KaThreadController ctrl;
    FinishedLog log(ctrl);
    std::unique_ptr<FunctionTask> task(idleTask("Early"));
    // The abort is set on the task itself before any thread has it. If run() reset it, the body
    // would wait for an abort that never comes and waitForDone would give false.
    task->abort();
    ctrl.run(task.get());
    ASSERT_TRUE(ctrl.waitForDone(kWaitMs));
    EXPECT_EQ(log.find("Early").status, KA_FRAME_TASK_ABORTED);
}

// Aborts at random moments around the consumer's wait: none is lost.
TEST(ThreadController, AbortRightAfterRunNeverHangs)
{
    KaThreadController ctrl;
    FinishedLog log(ctrl);
    std::vector<std::unique_ptr<CountingConsumer>> tasks;
    // The delay follows from i: multiples of 3 are aborted at once, the others after 50 * i
    // microseconds, from 50 for i = 1 to 2950 for i = 59. The aborts so fall at different points
    // of the start and of the wait.
    for (int i = 0; i < 60; ++i) {
        tasks.emplace_back(new CountingConsumer);
        ctrl.run(tasks.back().get());
        if (i % 3)
            std::this_thread::sleep_for(std::chrono::microseconds(50 * i));
        ctrl.abort(tasks.back().get());
    }
    ASSERT_TRUE(ctrl.waitForDone(kWaitMs));
    // Each run is reported once, even when its abort came right after run().
    EXPECT_EQ(log.records().size(), 60u);
}

TEST(ThreadController, AbortOfATaskNotRunningIsIgnored)
{
    KaThreadController ctrl;
    CountingConsumer c;
    // Unlike a call of abort() on the task, an abort through the controller must leave a task it
    // does not run unmarked.
    ctrl.abort(&c);
    EXPECT_FALSE(c.isAborted());
    ctrl.abortAll();
    EXPECT_TRUE(ctrl.waitForDone(0));
}

TEST(ThreadController, AbortAllOfTypeLeavesOtherTasksRunningAndLinked)
{
    KaThreadController ctrl;
    FinishedLog log(ctrl);
    KaFrameStore store;
    store.setMaxFrames(100, 100);
    ProducerTask loader({makePackets(5)}, false, true);
    OtherConsumer consumer;
    // The chain is loader, store, consumer. Aborting the loader may cut only the first link.
    loader.registerConsumer(&store);
    store.registerConsumer(&consumer);
    ctrl.run(&store);
    ctrl.run(&consumer);
    ctrl.run(&loader);
    // All five packets have passed through the store before the abort, so the links are in use
    // when the loader is taken out.
    ASSERT_TRUE(consumer.waitForReceived(5));

    ctrl.abortAllOfType<ProducerTask>();
    ASSERT_TRUE(log.waitForCount(1));
    EXPECT_EQ(log.records()[0].name, "Producer");
    EXPECT_EQ(log.records()[0].status, KA_FRAME_TASK_ABORTED);
    // The store loses its producer but keeps its consumer, and the consumer still names the store
    // as its producer.
    EXPECT_EQ(store.producer(), nullptr);
    EXPECT_FALSE(store.isAborted());
    EXPECT_FALSE(consumer.isAborted());
    EXPECT_EQ(store.consumers(), QList<KaFrameTask*>{&consumer});
    EXPECT_EQ(consumer.producer(), &store);
    EXPECT_EQ(ctrl.runningCount(), 2);

    // Only one type: the consumer class stops, the store keeps running.
    ctrl.abortAllOfType<OtherConsumer>();
    // The log keeps the order in which runs ended, so the consumer's record is at index 1, after
    // the loader's.
    ASSERT_TRUE(log.waitForCount(2));
    EXPECT_EQ(log.records()[1].name, "Other");
    EXPECT_TRUE(store.consumers().isEmpty());
    EXPECT_FALSE(store.isAborted());

    ctrl.abortAll();
    ASSERT_TRUE(ctrl.waitForDone(kWaitMs));
    EXPECT_EQ(log.find("Store").status, KA_FRAME_TASK_ABORTED);
}

// A finished task marked for deletion is deleted on the thread it belongs
// to, through that thread's event loop, after its run was reported.
TEST(ThreadController, DeletesFinishedTasksOnTheirOwnThread)
{
    KaThreadController ctrl;
    FinishedLog log(ctrl);
    // The task is gone when the test looks at the result, so the thread is noted in a variable
    // outside it that must outlive it.
    std::atomic<QThread*> deletedOn{nullptr};
    FunctionTask* task = new FunctionTask(
        QStringLiteral("Temp"), [](FunctionTask&) {}, true, &deletedOn);
    ctrl.run(task);
    // The report is awaited first and the deletion second. From run() on, the test does not touch
    // the task pointer again.
    ASSERT_TRUE(log.waitForCount(1));
    ASSERT_TRUE(waitUntil([&] { return deletedOn.load() != nullptr; }));
    EXPECT_EQ(deletedOn.load(), QThread::currentThread());
    EXPECT_EQ(log.records()[0].name, "Temp");
    ASSERT_TRUE(ctrl.waitForDone(kWaitMs));
}

// Tasks still waiting for deletion when the controller has finished waiting
// are deleted then, without an event loop.
TEST(ThreadController, WaitForDoneDeletesTasksStillPending)
{
    KaThreadController ctrl;
    std::atomic<QThread*> deletedA{nullptr}, deletedB{nullptr}, deletedKept{nullptr};
    // No pointer to A or B is kept here: both are deleted after their run. Kept is the
    // counter-case, still owned by the test.
    ctrl.run(idleTask("A", true, &deletedA));
    ctrl.run(idleTask("B", true, &deletedB));
    std::unique_ptr<FunctionTask> kept(idleTask("Kept", false, &deletedKept));
    ctrl.run(kept.get());
    ctrl.abortAll();
    ASSERT_TRUE(ctrl.waitForDone(KA_WAIT_FOREVER));
    // Read directly after the wait, so the deletions must have happened inside waitForDone, on the
    // thread that called it.
    EXPECT_EQ(deletedA.load(), QThread::currentThread());
    EXPECT_EQ(deletedB.load(), QThread::currentThread());
    EXPECT_EQ(deletedKept.load(), nullptr) << "a task not marked for deletion stays";
    // The queued deletion that follows finds nothing left to delete.
    QCoreApplication::processEvents();
}

TEST(ThreadPool, HandsOutAndTakesBackThreads)
{
    KaThreadPool pool;
    EXPECT_EQ(pool.maxThreadCount(), 8);
    EXPECT_EQ(pool.property("mMaxThreadCount").toInt(), 8);
    // The maximum is set below the three threads taken next: with a maximum of 2 the pool still
    // hands out a third, and counts 3 active.
    pool.setMaxThreadCount(2);
    EXPECT_EQ(pool.maxThreadCount(), 2);
    QThread* a = pool.aquireThread(true);
    QThread* b = pool.aquireThread(false);
    QThread* c = pool.aquireThread(true);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_EQ(pool.activeThreadCount(), 3);
    EXPECT_FALSE(pool.waitForDone(0));
    // The order of return is b, a, c, and finished() returns a thread just as releaseThread()
    // does. The next request must therefore get b.
    pool.releaseThread(b);
    pool.finished(a);
    pool.releaseThread(c);
    EXPECT_EQ(pool.activeThreadCount(), 0);
    EXPECT_TRUE(pool.waitForDone(0));
    EXPECT_EQ(pool.aquireThread(true), b) << "the oldest idle thread comes first";
    pool.releaseThread(b);
}

TEST(ThreadController, ShutdownNamesATaskThatDoesNotEnd)
{
    KaThreadController ctrl;
    FinishedLog log(ctrl);
    // One task ends on its abort; the other does not look at it until it
    // is let go.
    std::atomic<bool> letGo{false};
    std::unique_ptr<FunctionTask> idle(idleTask("Idle"));
    // The body looks only at letGo, so an abort cannot end it. It holds letGo by reference, which
    // has to outlive the run.
    std::unique_ptr<FunctionTask> deaf(new FunctionTask(QStringLiteral("Deaf"), [&](FunctionTask&) {
        while (!letGo.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }));
    ctrl.run(idle.get());
    ctrl.run(deaf.get());
    ASSERT_TRUE(waitUntil([&] { return idle->ranOn() && deaf->ranOn(); }));

    // A message handler is a plain function pointer, so its lambda cannot capture a local; a
    // static needs no capture. It outlives the test, hence the clear for a repeated run.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
            if (type == QtWarningMsg)
                warnings << m;
        });
    // Generous for the task that ends, since the machine may be loaded.
    const QStringList stuck = ctrl.shutdown(3000);
    // The old handler is put back before the checks, since a failing ASSERT leaves the function at
    // once.
    qInstallMessageHandler(previous);

    // The list holds descriptions, not names, and only of tasks still running at the limit.
    EXPECT_EQ(stuck, QStringList{"Deaf (test)"});
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("\"Deaf (test)\" did not end within 3000 ms")))
        << warnings[0].toStdString();
    // Its report follows the hand-back of its worker.
    EXPECT_TRUE(waitUntil([&] { return log.find(QStringLiteral("Idle")).status == KA_FRAME_TASK_ABORTED; }))
        << "the abortable task ended";

    // This must come before the second shutdown, which has no limit and would otherwise wait
    // forever for the deaf task.
    letGo = true;
    EXPECT_TRUE(ctrl.shutdown(KA_WAIT_FOREVER).isEmpty());
    EXPECT_EQ(ctrl.runningCount(), 0);
}
