// The task base: links, hand-over with back pressure or dropping, the run
// loop's exit status and error text.
#include <gtest/gtest.h>

#include <future>
#include <new>
#include <stdexcept>
#include <string>

#include "kathreadcontroller.h"
#include "support.h"

using namespace enginetest;

namespace {

// A consumer that takes packets only while a flag allows it.
class GatedConsumer : public CountingConsumer
{
public:
    using CountingConsumer::CountingConsumer;
    // Atomic because a test changes these while a push running on another thread asks
    // canConsume().
    std::atomic<bool> open{true};
    std::atomic<int> limit{1 << 30};
    // The limit is compared with what was consumed so far, not with the size of the next batch: at
    // limit 5 with nothing consumed, a batch of 7 would still get in. Once 5 packets are in, 5 < 5
    // is false and the consumer counts as full.
    bool canConsume() const override { return CountingConsumer::canConsume() && open && countConsumed() < limit; }
};

// Collects the size carried by each framesDropped signal. The connection is direct, so the lambda
// runs on the thread that pushes, and sizes may only be touched under the mutex.
struct DroppedLog
{
    explicit DroppedLog(KaFrameTask& t)
    {
        QObject::connect(
            &t, &KaFrameTask::framesDropped, &context,
            [this](int n) {
                std::lock_guard<std::mutex> lock(mutex);
                sizes.append(n);
            },
            Qt::DirectConnection);
    }
    QVector<int> get()
    {
        // The copy is made under the lock, so a caller can compare it while further drops arrive.
        std::lock_guard<std::mutex> lock(mutex);
        return sizes;
    }
    // Receiver of the connection: it is destroyed along with the log, and Qt then cuts the
    // connection.
    QObject context;
    std::mutex mutex;
    QVector<int> sizes;
};

} // namespace

TEST(FrameTask, LinksAndUnlinks)
{
    CountingConsumer producer(QStringLiteral("P"));
    CountingConsumer middle(QStringLiteral("M"));
    CountingConsumer last(QStringLiteral("L"));
    producer.registerConsumer(&middle);
    middle.registerConsumer(&last);
    EXPECT_EQ(middle.producer(), &producer);
    EXPECT_EQ(last.producer(), &middle);
    EXPECT_EQ(producer.consumers(), QList<KaFrameTask*>{&middle});
    EXPECT_TRUE(middle.canConsume());

    // One call cuts both directions: middle leaves its producer's list and also lets go of last,
    // so neither neighbour keeps a pointer to it.
    middle.deregisterAll();
    EXPECT_TRUE(producer.consumers().isEmpty());
    EXPECT_TRUE(middle.consumers().isEmpty());
    EXPECT_EQ(middle.producer(), nullptr);
    EXPECT_EQ(last.producer(), nullptr);
    // It had a producer: it no longer takes packets.
    EXPECT_FALSE(middle.canConsume());
    // A task without a producer still does.
    EXPECT_TRUE(last.canConsume());

    // A task that was cut loose can be linked again. This time the link is undone from the
    // producer's side, which must clear the consumer's back pointer as well.
    producer.registerConsumer(&last);
    producer.deregisterConsumer(&last);
    EXPECT_TRUE(producer.consumers().isEmpty());
    EXPECT_EQ(last.producer(), nullptr);
}

TEST(FrameTask, DestructionUnlinks)
{
    CountingConsumer producer(QStringLiteral("P"));
    {
        // The inner scope ends c while producer lives on; without the unlinking in the destructor,
        // producer would be left with a dangling pointer in its list.
        CountingConsumer c;
        producer.registerConsumer(&c);
    }
    EXPECT_TRUE(producer.consumers().isEmpty());
}

TEST(FrameTask, PushHandsEveryConsumerTheBatch)
{
    ProducerTask producer({}, false);
    CountingConsumer a(QStringLiteral("A")), b(QStringLiteral("B"));
    producer.registerConsumer(&a);
    producer.registerConsumer(&b);
    producer.push(makePackets(4));
    producer.push(makePackets(1, "x")[0]);
    // Packets count once per consumer that took them: (4 + 1) packets for 2 consumers make 10.
    EXPECT_EQ(producer.countPushed(), 10);
    EXPECT_EQ(producer.countDropped(), 0);
    EXPECT_EQ(a.countConsumed(), 5);
    EXPECT_EQ(b.countConsumed(), 5);
    // The single packet shows in countConsumed() but leaves no entry in batchSizes(), so the list
    // holds just the 4.
    EXPECT_EQ(a.batchSizes(), (QVector<int>{4}));
}

TEST(FrameTask, DroppingProducerCountsWholeBatches)
{
    ProducerTask producer({}, true);
    DroppedLog dropped(producer);
    GatedConsumer c;
    // The first batch of 5 finds 0 < 5 and gets in; from then on 5 < 5 keeps the consumer full for
    // the rest of the test.
    c.limit = 5;
    producer.registerConsumer(&c);
    producer.push(makePackets(5)); // room: handed over
    producer.push(makePackets(7)); // full: dropped whole
    producer.push(makePackets(3));
    EXPECT_EQ(producer.countPushed(), 5);
    EXPECT_EQ(producer.countDropped(), 10);
    // One signal per refused batch with its full size, in the order of the pushes; the sum, 7 + 3,
    // is the drop count of 10.
    EXPECT_EQ(dropped.get(), (QVector<int>{7, 3}));
    EXPECT_EQ(c.countConsumed(), 5);
}

TEST(FrameTask, WaitingProducerResumesWhenTheConsumerHasRoom)
{
    ProducerTask producer({}, false);
    GatedConsumer c;
    // Closed before the push starts, so that the push is certain to find no room.
    c.open = false;
    producer.registerConsumer(&c);
    // The push blocks, so it needs its own thread. The future of std::async waits for that thread
    // in its destructor, and as f is declared last it goes first, before the consumer and producer
    // the thread still uses.
    auto f = std::async(std::launch::async, [&] { producer.push(makePackets(3)); });
    EXPECT_NE(f.wait_for(std::chrono::milliseconds(400)), std::future_status::ready);
    // A waiting batch is not counted in advance; packets count as pushed on hand-over.
    EXPECT_EQ(producer.countPushed(), 0);
    c.open = true;
    ASSERT_EQ(f.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(producer.countPushed(), 3);
    EXPECT_EQ(producer.countDropped(), 0);
}

TEST(FrameTask, AbortEndsAWaitingPushWithNothingCounted)
{
    ProducerTask producer({}, false);
    GatedConsumer blocked, second(QStringLiteral("Second"));
    blocked.open = false;
    // The order of registration matters: the push meets the closed consumer first and waits there,
    // so second, which has room, has not been served when the abort comes.
    producer.registerConsumer(&blocked);
    producer.registerConsumer(&second);
    auto f = std::async(std::launch::async, [&] { producer.push(makePackets(3)); });
    EXPECT_NE(f.wait_for(std::chrono::milliseconds(100)), std::future_status::ready);
    producer.abort();
    ASSERT_EQ(f.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(producer.countPushed(), 0);
    EXPECT_EQ(producer.countDropped(), 0);
    EXPECT_EQ(second.countConsumed(), 0) << "the remaining consumers are skipped";
}

TEST(FrameTask, ResetEmptiesTheQueueAndTheStatus)
{
    CountingConsumer c;
    c.consume(makePackets(3));
    c.reset();
    // Packets count as consumed when they are taken in, as no run loop was started here, and
    // reset() leaves that count alone.
    EXPECT_EQ(c.countConsumed(), 3) << "counters are kept";
    EXPECT_EQ(c.exitCode(), KA_FRAME_TASK_OK);
    EXPECT_TRUE(c.errorString().isNull());
}

// Whatever leaves processCore ends the run with an error and a text, and the
// run is still reported.
struct ThrowCase
{
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits and underscores.
    const char* label;
    std::function<void()> thrower;
    QString text;
};

// GoogleTest finds this overload by argument type and uses it in its messages; otherwise it would
// print the raw bytes of the struct.
void PrintTo(const ThrowCase& c, std::ostream* os)
{
    *os << c.label;
}

class FrameTaskErrors : public ::testing::TestWithParam<ThrowCase>
{
};

TEST_P(FrameTaskErrors, EndTheRunWithErrorAndText)
{
    KaThreadController ctrl;
    FinishedLog log(ctrl);
    CountingConsumer producer(QStringLiteral("Upstream"));
    auto fn = GetParam().thrower;
    FunctionTask task(QStringLiteral("Thrower"), [fn](FunctionTask&) { fn(); });
    // Gives the task a place in the graph, so that the last check can tell whether the failed run
    // took it out again.
    producer.registerConsumer(&task);
    ctrl.run(&task);
    // The log is filled by the finished report, so the record is looked up only after one has
    // arrived; the wait for the controller then makes sure that the run is over before the task's
    // own state is read.
    ASSERT_TRUE(log.waitForCount(1));
    ASSERT_TRUE(ctrl.waitForDone(kWaitMs));
    const FinishedRecord r = log.find(QStringLiteral("Thrower"));
    EXPECT_EQ(r.status, KA_FRAME_TASK_ERROR);
    EXPECT_EQ(r.error, GetParam().text);
    EXPECT_EQ(r.description, QStringLiteral("Thrower (test)"));
    EXPECT_EQ(task.exitCode(), KA_FRAME_TASK_ERROR);
    EXPECT_TRUE(producer.consumers().isEmpty()) << "a failed task leaves the task graph too";
}

// An int has no text to offer and the empty QString carries none, so both end in the general
// "Unknown error!"; the other cases keep their own text or, for bad_alloc, get a fixed one.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, FrameTaskErrors,
    ::testing::Values(ThrowCase{"message", [] { throw QStringLiteral("File read error! Reason: x, Name: y"); },
                                QStringLiteral("File read error! Reason: x, Name: y")},
                      ThrowCase{"std_exception", [] { throw std::runtime_error("disk gone"); },
                                QStringLiteral("disk gone")},
                      ThrowCase{"bad_alloc", [] { throw std::bad_alloc(); }, QStringLiteral("Out of memory!")},
                      ThrowCase{"std_string", [] { throw std::string("plain"); }, QStringLiteral("plain")},
                      ThrowCase{"c_string", [] { throw "c text"; }, QStringLiteral("c text")},
                      ThrowCase{"other", [] { throw 42; }, QStringLiteral("Unknown error!")},
                      ThrowCase{"empty_message", [] { throw QString(); }, QStringLiteral("Unknown error!")}),
    [](const ::testing::TestParamInfo<ThrowCase>& info) { return std::string(info.param.label); });

TEST(FrameTask, FailureAfterAbortIsStillAnError)
{
    KaThreadController ctrl;
    FinishedLog log(ctrl);
    // The abort comes first and the exception second, in the same run: the error must win over the
    // aborted state.
    FunctionTask task(QStringLiteral("Late"), [](FunctionTask& t) {
        t.abort();
        throw QStringLiteral("broke");
    });
    // The controller works on a local task, so the test has to wait for it before returning: task
    // is declared last and would be destroyed first.
    ctrl.run(&task);
    ASSERT_TRUE(log.waitForCount(1));
    EXPECT_EQ(log.records()[0].status, KA_FRAME_TASK_ERROR);
    EXPECT_EQ(log.records()[0].error, "broke");
    ASSERT_TRUE(ctrl.waitForDone(kWaitMs));
}
