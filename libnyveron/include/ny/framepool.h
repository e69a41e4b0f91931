// Library frames that no holder sees any more, kept for the next frames of
// their size: reading into memory the process already uses saves the page
// faults of fresh memory, which cost more than inflating the frame (most of
// all on a virtual machine).
#ifndef NY_FRAMEPOOL_H
#define NY_FRAMEPOOL_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "ny/frame.h"

// Holds at most maxFrames frames and maxBytes bytes, all of one image size:
// a frame of another size replaces the frames kept (a source of another
// geometry has begun). Every operation may be called from any thread.
//
// With spare frames set, a thread of the pool keeps that many frames of the
// size last taken ready before anyone asks: it makes them and writes every
// page of them, so that the page faults of fresh memory are paid on that
// thread, beside the reader, and not by the reader. This matters while
// nothing has left the ring yet (its first filling after an open, and every
// frame that cannot be recycled).
class NyFramePool
{
public:
    NyFramePool(int maxFrames = 0, int64_t maxBytes = 0);
    ~NyFramePool();
    NyFramePool(const NyFramePool&) = delete;
    NyFramePool& operator=(const NyFramePool&) = delete;

    // Frames beyond new limits are released at once.
    void setLimits(int maxFrames, int64_t maxBytes);
    // Keeps up to `frames` frames and `bytes` bytes made ahead, within the
    // limits; 0 makes none (the default). The thread starts with the first
    // take() that finds fewer.
    void setSpare(int frames, int64_t bytes);

    // Takes the library frame of `frame` into the pool when nobody else can
    // see it: `frame` is the only holder of its data, owns the frame's
    // memory, and that memory is exactly the image of an RRD or RRD0 frame.
    // Then `frame` is left empty and true returned (also when the pool was
    // full and the library frame was released instead); otherwise `frame`
    // is left as it was. The caller is the only user of the `frame` object.
    bool recycle(NyFrame& frame);

    // A kept frame shaped as a frame of that format and size (its values are
    // what an earlier frame left there), or null when none is kept. The
    // caller owns it: it goes back with give() or rrd_frame_delete.
    RRD_FRAME* take(rrd_fileformat_t format, int nr_rangegates);
    // Keeps a library frame that fits, releases any other.
    void give(RRD_FRAME* fr);
    // A frame whose last holder let go of it after it left the ring (the
    // detection's backgrounds, a result on its way to the window): kept
    // only when it has the size readers take now, so that a late frame of
    // an earlier source neither displaces the frames kept nor outlives a
    // clear().
    void giveBack(RRD_FRAME* fr);

    // Releases every frame kept, and makes none ahead until the next take().
    void clear();
    int count() const;
    int64_t bytes() const;

private:
    // With mMutex held.
    bool wantsSpare() const;
    // Keeps fr when the bounds leave room for it; false otherwise.
    bool keepWithinLimits(RRD_FRAME* fr);
    void wakeWarmer();
    void warm();

    mutable std::mutex mMutex;
    std::vector<RRD_FRAME*> mFrames;
    int64_t mBytes = 0;
    int mMaxFrames;
    int64_t mMaxBytes;

    // The frames made ahead: their shape is that of the last take(), and a
    // change of it (or a clear) counts up mWanted so that a frame made for
    // the old one is not kept.
    int mSpareFrames = 0;
    int64_t mSpareBytes = 0;
    rrd_fileformat_t mWantedFormat = RRD_FF_UNDEF;
    int mWantedGates = 0;
    int64_t mWantedSize = 0;
    uint64_t mWanted = 0;
    bool mStop = false;
    std::condition_variable mWarmWake;
    std::thread mWarmer;
};

#endif // NY_FRAMEPOOL_H
