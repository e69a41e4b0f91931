// The frame store's ring: frame n lives in slot n modulo the ring size, and
// the frames held are the numbers tail .. head - 1.
#ifndef KARINGBUFFER_H
#define KARINGBUFFER_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "kapacket.h"

// The owner serialises every operation that changes the ring (the frame
// store calls them with its frames mutex held). head(), tail(), count() and
// contains() may be read without that lock for a momentary value: the two
// frame numbers are atomic for it.
class KaRingBuffer
{
public:
    int size() const { return int(mItems.size()); }
    // One past the newest frame number stored, and the oldest held.
    int head() const { return mFramenoHead.load(); }
    int tail() const { return mFramenoTail.load(); }
    int count() const { return mFramenoHead.load() - mFramenoTail.load(); }
    bool contains(int frameno) const { return mFramenoTail.load() <= frameno && frameno < mFramenoHead.load(); }
    // Also true for a ring of size 0.
    bool isFull() const { return mFramenoTail.load() + size() == mFramenoHead.load(); }
    // The slot of frameno; the ring must have at least one slot.
    KaPacket& slot(int frameno) { return mItems[size_t(frameno % size())]; }
    const KaPacket& slot(int frameno) const { return mItems[size_t(frameno % size())]; }

    // Stores p as frame head(), numbered so. On a full ring the oldest frame
    // is overwritten and leaves. The ring must have at least one slot.
    void push(KaPacket p);
    // The n oldest frames leave, oldest first; leaving(packet) is called on
    // each one's slot before the tail moves past it. 0 <= n <= count().
    template <typename Leaving>
    void dropOldest(int n, Leaving&& leaving);
    // Every frame held leaves as for dropOldest, and the ring goes on empty
    // at frame number head() + skipped: the numbers between went to frames
    // that were not kept.
    template <typename Leaving>
    void dropAllAndSkip(int skipped, Leaving&& leaving);
    // The ring gets size (>= 0) slots. The frames held move to their slots
    // in it: all of them, or the newest size when fewer slots remain, the
    // older ones going with the old slots. False, and nothing changes, when
    // the ring has that size already.
    bool resize(int size);
    // No frame, no slot (their memory goes; resize makes new ones), and
    // numbering starts at 0 again.
    void clear();

private:
    // The slots; the vector's size is the number of frames kept.
    std::vector<KaPacket> mItems;
    std::atomic<int32_t> mFramenoHead{0};
    std::atomic<int32_t> mFramenoTail{0};
};

template <typename Leaving>
void KaRingBuffer::dropOldest(int n, Leaving&& leaving)
{
    const int tail = mFramenoTail.load();
    for (int i = 0; i < n; ++i)
        leaving(slot(tail + i));
    mFramenoTail = tail + n;
}

template <typename Leaving>
void KaRingBuffer::dropAllAndSkip(int skipped, Leaving&& leaving)
{
    const int tail = mFramenoTail.load();
    const int head = mFramenoHead.load();
    for (int n = tail; n < head; ++n)
        leaving(slot(n));
    // The tail first: a reader without the lock sees no frame that is not
    // held.
    mFramenoTail = head + skipped;
    mFramenoHead = head + skipped;
}

#endif // KARINGBUFFER_H
