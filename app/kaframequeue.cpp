/*
 * Passes packets from producers to consumers first in, first out, with one mutex guarding the
 * list, both counters and the abort flag. Enqueue and abort advance a wake-up counter, which a
 * sleeping dequeue compares with the value it saw. Clearing advances a second counter that dequeue
 * reports with its packet.
 */
#include "kaframequeue.h"

#include <chrono>

KaFrameQueue::KaFrameQueue(int maxLength) : mMaxLength(maxLength)
{
}

void KaFrameQueue::enqueue(const KaPacket& fr)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mPackets.append(fr);
    ++mWakeups;
    mWaitForNotEmpty.notify_all();
}

void KaFrameQueue::enqueue(const QList<KaPacket>& frs)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mPackets.append(frs);
    ++mWakeups;
    mWaitForNotEmpty.notify_all();
}

void KaFrameQueue::waitForPacket(std::unique_lock<std::mutex>& lock, unsigned long timeout)
{
    if (!mPackets.isEmpty() || mAborted || timeout == 0)
        return;
    // One wait: it ends with the next enqueue or abort, even when that
    // brings no packet, and spurious wake-ups do not end it.
    const uint64_t seen = mWakeups;
    // Tests the counter, not the list: when one packet wakes two waiters, the slower one returns
    // an invalid packet.
    auto woken = [this, seen] { return mWakeups != seen; };
    if (timeout >= KA_WAIT_FOREVER)
        mWaitForNotEmpty.wait(lock, woken);
    else
        mWaitForNotEmpty.wait_for(lock, std::chrono::milliseconds(timeout), woken);
}

KaPacket KaFrameQueue::dequeue(unsigned long timeout)
{
    uint64_t clears = 0;
    return dequeue(timeout, clears);
}

KaPacket KaFrameQueue::dequeue(unsigned long timeout, uint64_t& clearCount)
{
    std::unique_lock<std::mutex> lock(mMutex);
    waitForPacket(lock, timeout);
    // Read under the same lock as the take, so no clear can fall between the two.
    clearCount = mClearCount;
    if (mPackets.isEmpty())
        return KaPacket();
    return mPackets.takeFirst();
}

QList<KaPacket> KaFrameQueue::dequeueAll()
{
    std::lock_guard<std::mutex> lock(mMutex);
    QList<KaPacket> all;
    all.swap(mPackets);
    return all;
}

int KaFrameQueue::count() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackets.size();
}

void KaFrameQueue::clear()
{
    QList<KaPacket> dropped;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        dropped.swap(mPackets);
        // Counts even on an empty queue, since a caller may still hold a packet taken earlier.
        ++mClearCount;
    }
    // The packets are released outside the lock.
}

uint64_t KaFrameQueue::clearCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mClearCount;
}

// Packets already queued stay and can still be dequeued.
void KaFrameQueue::abort()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mAborted = true;
    ++mWakeups;
    mWaitForNotEmpty.notify_all();
}
