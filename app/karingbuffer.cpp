#include "karingbuffer.h"

#include <algorithm>

void KaRingBuffer::push(KaPacket p)
{
    const int head = mFramenoHead.load();
    p.setFrameno(head);
    slot(head) = p;
    // The frame is in its slot before the head counts it for a reader
    // without the lock.
    mFramenoHead = head + 1;
    mFramenoTail = std::max(mFramenoTail.load(), head + 1 - size());
}

bool KaRingBuffer::resize(int size)
{
    size = std::max(0, size);
    if (size == this->size())
        return false;
    const int head = mFramenoHead.load();
    const int newTail = std::max(mFramenoTail.load(), head - size);
    std::vector<KaPacket> items(static_cast<size_t>(size));
    for (int n = newTail; n < head; ++n)
        items[size_t(n % size)] = slot(n);
    mItems.swap(items);
    mFramenoTail = newTail;
    return true;
}

void KaRingBuffer::clear()
{
    mFramenoHead = 0;
    mFramenoTail = 0;
    std::vector<KaPacket>().swap(mItems);
}
