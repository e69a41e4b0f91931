// The pool of library frames whose holders are gone.
#include "ny/framepool.h"

#include <algorithm>

namespace {

bool keptFormat(rrd_fileformat_t format)
{
    return format == RRD_FF_RRD || format == RRD_FF_RRD0;
}

// A frame the pool can keep: its own memory, exactly the image of a frame
// of a known size, so that the next frame of that size fits without growing
// and the memory counted is the memory held.
bool keepable(const RRD_FRAME* fr)
{
    return fr && !fr->is_external && fr->mem && keptFormat(fr->fformat) && fr->nr_rangegates >= 0 &&
           fr->buffer_size == rrd_framesize_bytes(fr->fformat, fr->nr_rangegates) &&
           fr->buffer_size_reserved == fr->buffer_size;
}

int64_t heldBytes(const RRD_FRAME* fr)
{
    return int64_t(sizeof(RRD_FRAME)) + fr->buffer_size_reserved;
}

void release(std::vector<RRD_FRAME*>& frames)
{
    for (RRD_FRAME* fr : frames)
        rrd_frame_delete(fr);
    frames.clear();
}

} // namespace

NyFramePool::NyFramePool(int maxFrames, int64_t maxBytes)
    : mMaxFrames(std::max(0, maxFrames)), mMaxBytes(std::max<int64_t>(0, maxBytes))
{
}

NyFramePool::~NyFramePool()
{
    release(mFrames);
}

void NyFramePool::setLimits(int maxFrames, int64_t maxBytes)
{
    std::vector<RRD_FRAME*> gone;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mMaxFrames = std::max(0, maxFrames);
        mMaxBytes = std::max<int64_t>(0, maxBytes);
        while (!mFrames.empty() && (int(mFrames.size()) > mMaxFrames || mBytes > mMaxBytes)) {
            mBytes -= heldBytes(mFrames.back());
            gone.push_back(mFrames.back());
            mFrames.pop_back();
        }
    }
    release(gone);
}

bool NyFramePool::recycle(NyFrame& frame)
{
    // Acquire: whatever the holders that let go of the frame read of it
    // happens before the frame is read into again.
    if (frame.d.constData()->ref.loadAcquire() != 1 || !keepable(frame.d.constData()->mFrame))
        return false;
    // The only holder: data() does not copy.
    NyFrameData* data = frame.d.data();
    RRD_FRAME* fr = data->mFrame;
    data->mFrame = nullptr;
    data->mNGates = 0;
    give(fr);
    return true;
}

RRD_FRAME* NyFramePool::take(rrd_fileformat_t format, int nr_rangegates)
{
    if (!keptFormat(format) || nr_rangegates < 0)
        return nullptr;
    const int64_t size = int64_t(rrd_infosize_bytes(format)) + int64_t(nr_rangegates) * RRD_DATABLOCK_SIZE;
    RRD_FRAME* fr = nullptr;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mFrames.empty() || mFrames.back()->buffer_size_reserved != size)
            return nullptr;
        fr = mFrames.back();
        mFrames.pop_back();
        mBytes -= heldBytes(fr);
    }
    // Fits without growing: only the shape changes.
    if (rrd_frame_resize(fr, format, nr_rangegates) != 0) {
        rrd_frame_delete(fr);
        return nullptr;
    }
    return fr;
}

void NyFramePool::give(RRD_FRAME* fr)
{
    if (!keepable(fr)) {
        rrd_frame_delete(fr);
        return;
    }
    std::vector<RRD_FRAME*> gone;
    bool kept = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Frames of another size are of a source before this one.
        if (!mFrames.empty() && mFrames.front()->buffer_size_reserved != fr->buffer_size_reserved) {
            gone.swap(mFrames);
            mBytes = 0;
        }
        const int64_t bytes = heldBytes(fr);
        if (int(mFrames.size()) < mMaxFrames && mBytes + bytes <= mMaxBytes) {
            mFrames.push_back(fr);
            mBytes += bytes;
            kept = true;
        }
    }
    release(gone);
    if (!kept)
        rrd_frame_delete(fr);
}

void NyFramePool::clear()
{
    std::vector<RRD_FRAME*> gone;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        gone.swap(mFrames);
        mBytes = 0;
    }
    release(gone);
}

int NyFramePool::count() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return int(mFrames.size());
}

int64_t NyFramePool::bytes() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mBytes;
}
