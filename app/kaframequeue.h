// A task's input queue: packets oldest first, with a wait for the next one.
#ifndef KAFRAMEQUEUE_H
#define KAFRAMEQUEUE_H

#include <QList>

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "kapacket.h"

// dequeue() and the waits of the pool and controller take this time-out
// as "without limit" (the largest 32-bit value), whatever the width of
// unsigned long; any larger value means the same.
constexpr unsigned long KA_WAIT_FOREVER = 4294967295ul;

class KaFrameQueue
{
public:
    // maxLength is only stored: the queue is unbounded, producers limit it
    // through their consumer's canConsume().
    explicit KaFrameQueue(int maxLength);
    KaFrameQueue(const KaFrameQueue&) = delete;
    KaFrameQueue& operator=(const KaFrameQueue&) = delete;

    int maxLength() const { return mMaxLength; }

    // Append, then wake every waiting dequeue (also for an empty list).
    void enqueue(const KaPacket& fr);
    void enqueue(const QList<KaPacket>& frs);

    // The first packet. On an empty queue waits once, at most timeout ms
    // (0: not at all, KA_WAIT_FOREVER: without limit), and returns an
    // invalid packet when the wake-up brought none. After abort() it does
    // not wait at all.
    KaPacket dequeue(unsigned long timeout);
    // The same, and the number of clear() calls made before the packet was
    // taken, so that a caller can tell a packet that a later clear() meant to
    // discard.
    KaPacket dequeue(unsigned long timeout, uint64_t& clearCount);

    QList<KaPacket> dequeueAll();
    int count() const;
    void clear();
    uint64_t clearCount() const;

    // Wakes every waiting dequeue and keeps later ones from waiting, so that
    // an abort that comes just before a wait is not lost.
    void abort();

private:
    // Called with the lock held.
    void waitForPacket(std::unique_lock<std::mutex>& lock, unsigned long timeout);

    int32_t mMaxLength;
    QList<KaPacket> mPackets;
    std::condition_variable mWaitForNotEmpty;
    mutable std::mutex mMutex;
    uint64_t mWakeups = 0; // every enqueue and abort counts one
    uint64_t mClearCount = 0;
    bool mAborted = false;
};

#endif // KAFRAMEQUEUE_H
