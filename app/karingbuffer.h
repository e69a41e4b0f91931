// The frame store's ring: frame n lives in slot n modulo the ring size, and
// the frames held are the numbers tail .. head - 1.
#ifndef KARINGBUFFER_H
#define KARINGBUFFER_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "kapacket.h"

struct KaRingBuffer
{
    // The slots; the vector's size is the number of frames kept. Changed
    // only under the frame store's frames mutex.
    std::vector<KaPacket> mItems;
    // One past the newest frame number stored, and the oldest held. Written
    // only under the frames mutex; atomic so that a caller that only needs a
    // momentary value may read them without it.
    std::atomic<int32_t> mFramenoHead{0};
    std::atomic<int32_t> mFramenoTail{0};

    int size() const { return int(mItems.size()); }
    int count() const { return mFramenoHead.load() - mFramenoTail.load(); }
    bool contains(int frameno) const { return mFramenoTail.load() <= frameno && frameno < mFramenoHead.load(); }
    // Also true for a ring of size 0.
    bool isFull() const { return mFramenoTail.load() + size() == mFramenoHead.load(); }
    // The slot of frameno; the ring must have at least one slot.
    KaPacket& slot(int frameno) { return mItems[size_t(frameno % size())]; }
    const KaPacket& slot(int frameno) const { return mItems[size_t(frameno % size())]; }
};

#endif // KARINGBUFFER_H
