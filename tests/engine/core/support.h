// Helpers of the engine tests: small frames, test tasks and thread-safe
// collectors for what other threads report. Every wait here is bounded.
#ifndef ENGINE_TEST_SUPPORT_H
#define ENGINE_TEST_SUPPORT_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "kaframestore.h"
#include "kaframetask.h"
#include "kathreadcontroller.h"

#include "../../common/wait_until.h"

namespace enginetest {

// The bound of every wait for another thread.
constexpr int kWaitMs = 5000;

// A frame of `gates` range gates; value at (gate, channel) = base + gate * 1024 + channel.
NyFrame makeFrame(int gates, uint32_t base = 0);
// n packets of 3-gate frames, frame number 0, url "<prefix><i>".
QList<KaPacket> makePackets(int n, const QString& prefix = QString(), int from = 0);

// The shared wait (tests/common/wait_until.h) with this folder's bound.
inline bool waitUntil(const std::function<bool()>& pred, int ms = kWaitMs)
{
    return testwait::waitUntil(pred, ms);
}

// Warnings logged through the message handler of the test program.
void installMessageHandler();
QStringList takeWarnings();
// Debug lines of the frame store ("str: ...") logged since the last call.
QStringList takeStoreDebugLines();

// A consumer that takes packets from its input queue until it is aborted and
// records each packet's frame number and url; the batch sizes handed to it
// are recorded too.
class CountingConsumer : public KaFrameTask
{
public:
    explicit CountingConsumer(const QString& name = QStringLiteral("Consumer"), bool deleteOnFinished = false);

    void consume(const QList<KaPacket>& frs) override;
    void processCore() override;

    // Called on the consumer's thread for each valid packet.
    std::function<void(const KaPacket&)> onPacket;

    QVector<int> framenos() const;
    QStringList urls() const;
    QVector<int> batchSizes() const;
    int received() const;
    int invalidSeen() const;
    bool waitForReceived(int n, int ms = kWaitMs) const;

private:
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    QVector<int> mFramenos;
    QStringList mUrls;
    QVector<int> mBatchSizes;
    int mInvalid = 0;
};

// A producer that pushes its batches in order, then either returns or waits
// for its abort.
class ProducerTask : public KaFrameTask
{
public:
    ProducerTask(const QList<QList<KaPacket>>& batches, bool dropFrames, bool waitForAbort = false,
                 bool deleteOnFinished = false);

    bool shouldDropFrames() override { return mDropFrames; }
    void processCore() override;

private:
    QList<QList<KaPacket>> mBatches;
    bool mDropFrames;
    bool mWaitForAbort;
};

// A task whose work is a function; it records the thread it ran on and the
// thread it was deleted on.
class FunctionTask : public KaFrameTask
{
public:
    FunctionTask(const QString& name, std::function<void(FunctionTask&)> fn, bool deleteOnFinished = false,
                 std::atomic<QThread*>* deletedOn = nullptr);
    ~FunctionTask() override;

    void processCore() override;
    QString description() const override { return name() + QStringLiteral(" (test)"); }

    // The thread of the last run.
    QThread* ranOn() const { return mRanOn.load(); }
    // Waits on its own queue, as consumers do, until aborted.
    void waitForAbort();

private:
    std::function<void(FunctionTask&)> mFn;
    std::atomic<QThread*> mRanOn{nullptr};
    std::atomic<QThread*>* mDeletedOn;
};

// finishedTask, collected through a direct connection (emitted on worker threads).
struct FinishedRecord
{
    QString name;
    QString description;
    KaFrameTaskStatus status;
    QString error;
};

class FinishedLog
{
public:
    explicit FinishedLog(KaThreadController& ctrl);
    ~FinishedLog();

    QList<FinishedRecord> records() const;
    bool waitForCount(int n, int ms = kWaitMs) const;
    // The record of the named task; status -1 when there is none.
    FinishedRecord find(const QString& name) const;

private:
    QObject mContext;
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    QList<FinishedRecord> mRecords;
};

// The frame store's signals, collected through direct connections.
struct StoreEvent
{
    enum Kind
    {
        DataRange,
        AlarmRange,
        AlarmCalculated,
        MaxFrames
    };
    Kind kind;
    int a;
    int b;
    KaAlarmResultSharedPtr result;
};

class StoreLog
{
public:
    explicit StoreLog(KaFrameStore& store);
    ~StoreLog();

    QList<StoreEvent> events() const;
    QList<StoreEvent> events(StoreEvent::Kind kind) const;
    int count(StoreEvent::Kind kind) const;
    void clear();
    // Waits for a dataRangeChanged(start, len).
    bool waitForDataRange(int start, int len, int ms = kWaitMs) const;
    bool waitForCount(StoreEvent::Kind kind, int n, int ms = kWaitMs) const;

private:
    void add(const StoreEvent& e);

    QObject mContext;
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    QList<StoreEvent> mEvents;
};

} // namespace enginetest

#endif // ENGINE_TEST_SUPPORT_H
