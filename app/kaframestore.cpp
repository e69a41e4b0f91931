#include "kaframestore.h"

#include <QDebug>

#include <algorithm>
#include <chrono>

namespace {

// Frames handed to one consumer per pass of the store loop.
constexpr int kBatchSize = 10;
// Longest wait on a full ring before the loop looks again.
constexpr std::chrono::milliseconds kFullWait(500);

} // namespace

KaFrameStore::KaFrameStore() : KaFrameTask(QStringLiteral("Store"), false, nullptr)
{
}

KaFrameStore::~KaFrameStore() = default;

void KaFrameStore::wakeContinue()
{
    std::lock_guard<std::mutex> lock(mMutexContinue);
    ++mContinueWakeups;
    mWaitForContinue.notify_all();
}

void KaFrameStore::abort()
{
    KaFrameTask::abort();
    wakeContinue();
}

bool KaFrameStore::canConsume() const
{
    return !isAborted() && mQueueIn.count() < mMaxCacheFrames.load();
}

void KaFrameStore::registerConsumer(KaFrameTask* task)
{
    {
        std::lock_guard<std::mutex> consumersLock(consumersMutex());
        addConsumerLocked(task);
        std::lock_guard<std::mutex> statsLock(mConsumerStatsMutex);
        mConsumerStats.insert(task, TaskStats(KA_PACKET_TYPE_ORIGINAL, 0));
        // Wakes a loop blocked in dequeue, so that it serves the new consumer.
        if (mQueueIn.count() == 0)
            mQueueIn.enqueue(KaPacket());
    }
    wakeContinue();
}

void KaFrameStore::deregisterConsumer(KaFrameTask* task)
{
    std::lock_guard<std::mutex> consumersLock(consumersMutex());
    removeConsumerLocked(task);
    std::lock_guard<std::mutex> statsLock(mConsumerStatsMutex);
    mConsumerStats.remove(task);
}

bool KaFrameStore::serveConsumers()
{
    bool more = false;
    std::lock_guard<std::mutex> consumersLock(consumersMutex());
    const QList<KaFrameTask*> consumers = consumersLocked();
    for (KaFrameTask* c : consumers) {
        std::lock_guard<std::mutex> statsLock(mConsumerStatsMutex);
        TaskStats& stats = mConsumerStats[c];
        if (c->isAborted())
            continue;
        std::lock_guard<std::mutex> framesLock(mFramesMutex);
        const int head = mFrames.mFramenoHead;
        int cursor = std::max(stats.mFramenoCurrent, mFrames.mFramenoTail.load());
        if (cursor < head) {
            const int end = std::min(cursor + kBatchSize, head);
            QList<KaPacket> batch;
            batch.reserve(end - cursor);
            for (int n = cursor; n < end; ++n)
                batch.append(mFrames.slot(n));
            c->consume(batch);
            cursor = end;
            if (cursor < head)
                more = true;
        }
        stats.mFramenoCurrent = cursor;
    }
    return more;
}

void KaFrameStore::emitDataRange()
{
    const int tail = mFrames.mFramenoTail;
    emit dataRangeChanged(tail, mFrames.mFramenoHead - tail);
}

void KaFrameStore::processCore()
{
    while (!isAborted()) {
        const bool more = serveConsumers();

        uint64_t wakeups;
        {
            std::lock_guard<std::mutex> lock(mMutexContinue);
            wakeups = mContinueWakeups;
        }
        bool full;
        {
            std::lock_guard<std::mutex> framesLock(mFramesMutex);
            full = mFrames.isFull();
        }
        if (full) {
            if (more)
                continue;
            emit maxFramesReached();
            std::unique_lock<std::mutex> lock(mMutexContinue);
            mWaitForContinue.wait_for(lock, kFullWait,
                                      [this, wakeups] { return mContinueWakeups != wakeups || isAborted(); });
            continue;
        }

        uint64_t clears = 0;
        KaPacket p = mQueueIn.dequeue(more ? 0 : KA_WAIT_FOREVER, clears);
        if (!p.isValid())
            continue; // a wake-up without a packet uses no frame number

        std::lock_guard<std::mutex> framesLock(mFramesMutex);
        // A clear() since the packet was taken means it belongs to the
        // source before the clear; a full ring has no slot for it.
        if (clears != mQueueIn.clearCount() || mFrames.isFull())
            continue;
        const int head = mFrames.mFramenoHead;
        p.setFrameno(head);
        mFrames.slot(head) = p;
        mFrames.mFramenoHead = head + 1;
        mFrames.mFramenoTail = std::max(mFrames.mFramenoTail.load(), head + 1 - mFrames.size());
        emitDataRange();
    }
}

void KaFrameStore::setMaxFrames(int maxFrames, int cacheFrames)
{
    {
        std::lock_guard<std::mutex> framesLock(mFramesMutex);
        const int size = std::max(1, maxFrames);
        const int tail = mFrames.mFramenoTail;
        const int head = mFrames.mFramenoHead;
        int newTail = tail;
        if (size != mFrames.size()) {
            // Held frames move to their slots in the new ring.
            newTail = std::max(tail, head - size);
            std::vector<KaPacket> items(static_cast<size_t>(size));
            for (int n = newTail; n < head; ++n)
                items[size_t(n % size)] = mFrames.slot(n);
            mFrames.mItems.swap(items);
            mFrames.mFramenoTail = newTail;
        }
        mMaxCacheFrames = cacheFrames;
        if (newTail != tail)
            emitDataRange();
    }
    wakeContinue();
}

void KaFrameStore::clear()
{
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    reset();
    mFrames.mFramenoHead = 0;
    mFrames.mFramenoTail = 0;
    std::vector<KaPacket>().swap(mFrames.mItems);
    emit dataRangeChanged(0, 0);
}

void KaFrameStore::dropFrames(int nFrames)
{
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    const int held = mFrames.count();
    const int n = std::min(std::max(1, nFrames), held);
    mFrames.mFramenoTail = mFrames.mFramenoTail + n;
    wakeContinue();
    emitDataRange();
}

void KaFrameStore::clearResults()
{
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    for (int n = mFrames.mFramenoTail; n < mFrames.mFramenoHead; ++n)
        mFrames.slot(n).clearResults();
}

bool KaFrameStore::contains(int frameno, KaPacketTypeEnum ptype) const
{
    return containsFrame(frameno) && mFrames.slot(frameno).contains(ptype);
}

bool KaFrameStore::isEmpty() const
{
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    return mFrames.count() == 0;
}

bool KaFrameStore::isFull() const
{
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    return mFrames.isFull();
}

KaPacket KaFrameStore::value(int frameno, const KaPacket& defValue) const
{
    return containsFrame(frameno) ? mFrames.slot(frameno) : defValue;
}

NyFrame KaFrameStore::valueFrame(int frameno, const NyFrame& defValue) const
{
    return containsFrame(frameno) ? mFrames.slot(frameno).frame() : defValue;
}

void KaFrameStore::onAlarmCalculated(int frameno, KaAlarmResultSharedPtr result)
{
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    const int queued = mQueueIn.count();
    const int tail = mFrames.mFramenoTail;
    const int head = mFrames.mFramenoHead;
    if (frameno >= head || frameno < tail) {
        const QByteArray range = QStringLiteral("[%1:%2;%3]").arg(tail).arg(head).arg(head - tail).toLatin1();
        qWarning() << "str:" << this << "Store alarm calculated is out of range!" << frameno << "mFrames:"
                   << range.constData() << "mQueueIn:" << queued;
        return;
    }
    mFrames.slot(frameno).setResult(result);
    emit alarmRangeChanged(tail, frameno - tail);
    emit alarmCalculated(frameno, result);
}
