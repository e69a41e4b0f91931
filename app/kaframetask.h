// The task base: a processing step that runs its loop on a thread of its
// own and exchanges packets with the tasks it is linked to.
#ifndef KAFRAMETASK_H
#define KAFRAMETASK_H

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "kaframequeue.h"
#include "kapacket.h"

// The kinds of task the program runs. A task's name is the name of its kind
// (the thread controller reports it with each end); other names are of no
// kind the program knows.
enum class KaTaskKind
{
    Other,
    Store,
    Loader,
    Alarm,
    Record
};
QString kaTaskName(KaTaskKind kind);
KaTaskKind kaTaskKind(const QString& taskName);

// Lock order, kept on every path: a task's consumer-list mutex, then its
// producer's consumer-list mutex, then (inside the frame store) its own
// mutexes, then an input-queue mutex last. The status mutex is a leaf.
class KaFrameTask : public QObject
{
    Q_OBJECT

public:
    KaFrameTask(const QString& name, bool doDeleteOnFinished, QObject* parent = nullptr);
    ~KaFrameTask() override;

    const QString& name() const { return mName; }
    bool deleteOnFinished() const { return mDoDeleteOnFinished; }
    KaFrameTaskStatus exitCode() const;
    QString errorString() const;
    bool isAborted() const { return mDoAbort.load(); }

    int countConsumed() const { return mCountConsumed.load(std::memory_order_relaxed); }
    int countPushed() const { return mCountPushed.load(std::memory_order_relaxed); }
    int countDropped() const { return mCountDropped.load(std::memory_order_relaxed); }
    // Packets waiting in the task's input.
    int queuedCount() const { return mQueueIn.count(); }

    // Linking. registerConsumer overwrites the consumer's producer link.
    virtual void registerConsumer(KaFrameTask* task);
    virtual void deregisterConsumer(KaFrameTask* task);
    // Leave the task graph in both directions.
    void deregisterAll();
    void registerProducer(KaFrameTask* task);
    void deregisterProducer(KaFrameTask* task);
    KaFrameTask* producer() const { return mProducer.load(); }
    QList<KaFrameTask*> consumers() const;

    // Hand packets to every consumer; waits in 300 ms steps for a consumer
    // that cannot take them unless shouldDropFrames() says to drop them.
    void push(const KaPacket& fr);
    void push(const QList<KaPacket>& frs);
    // Called by a consumer that has made room (taken packets from its
    // input, let go of memory): a producer waiting for it looks again at
    // once rather than at the end of its step. Any thread; takes only a
    // mutex of its own.
    void notifyRoom();

    // The run loop, on the task's thread: processCore() with exit status,
    // error text and unlinking.
    void process();

    // Callable from any thread.
    virtual void abort();
    virtual bool canConsume() const;
    // Called on the producer's thread.
    virtual void consume(const KaPacket& fr);
    virtual void consume(const QList<KaPacket>& frs);
    virtual QString description() const;
    virtual void processCore() = 0;
    virtual void reset();
    virtual bool shouldDropFrames();

signals:
    void framesDropped(int nframes);

protected:
    // Held for the whole of a push, including its waits.
    std::mutex& consumersMutex() const { return mConsumersMutex; }
    const QList<KaFrameTask*>& consumersLocked() const { return mConsumers; }
    // Both with consumersMutex() held.
    void addConsumerLocked(KaFrameTask* task);
    void removeConsumerLocked(KaFrameTask* task);
    void setExitCode(KaFrameTaskStatus code);
    void setErrorString(const QString& text);

    KaFrameQueue mQueueIn;

private:
    template <typename Packets>
    void pushPackets(const Packets& packets, int n);
    // How often notifyRoom() was called, and the wait for a call after
    // `seen`, at most timeout.
    uint64_t roomSignals() const;
    void waitForRoom(uint64_t seen, std::chrono::milliseconds timeout);

    QString mName;
    bool mDoDeleteOnFinished;
    std::atomic<bool> mDoAbort{false};
    std::atomic<bool> mDoConsume{true};
    QList<KaFrameTask*> mConsumers;
    std::atomic<KaFrameTask*> mProducer{nullptr};
    mutable std::mutex mConsumersMutex;

    mutable std::mutex mStatusMutex;
    KaFrameTaskStatus mExitCode = KA_FRAME_TASK_OK;
    QString mErrorString;

    mutable std::mutex mRoomMutex; // a leaf
    std::condition_variable mRoomChanged;
    uint64_t mRoomSignals = 0;

    std::atomic<int> mCountConsumed{0};
    std::atomic<int> mCountPushed{0};
    std::atomic<int> mCountDropped{0};
};

#endif // KAFRAMETASK_H
