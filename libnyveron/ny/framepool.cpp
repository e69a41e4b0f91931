// The pool of library frames whose holders are gone.
#include "ny/framepool.h"

#include <algorithm>
#include <system_error>

#include <unistd.h>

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

// A write to every page faults each in, here rather than in the reader that
// takes the frame; one byte per page spares the memory a second pass.
void faultIn(uint8_t* buffer, int64_t size)
{
    static const int64_t page = std::max<long>(1, sysconf(_SC_PAGESIZE));
    for (int64_t at = 0; at < size; at += page)
        buffer[at] = 0;
    if (size > 0)
        buffer[size - 1] = 0;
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
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    mWarmWake.notify_all();
    if (mWarmer.joinable())
        mWarmer.join();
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

void NyFramePool::setSpare(int frames, int64_t bytes)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mSpareFrames = std::max(0, frames);
    mSpareBytes = std::max<int64_t>(0, bytes);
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
        if (format != mWantedFormat || nr_rangegates != mWantedGates) {
            mWantedFormat = format;
            mWantedGates = nr_rangegates;
            ++mWanted;
        }
        // Also after a failure to make one: each take may try again.
        mWantedSize = size;
        if (!mFrames.empty() && mFrames.back()->buffer_size_reserved == size) {
            fr = mFrames.back();
            mFrames.pop_back();
            mBytes -= heldBytes(fr);
        }
        if (wantsSpare())
            wakeWarmer();
    }
    if (!fr)
        return nullptr;
    // Fits without growing: only the shape changes.
    if (rrd_frame_resize(fr, format, nr_rangegates) != 0) {
        rrd_frame_delete(fr);
        return nullptr;
    }
    return fr;
}

bool NyFramePool::wantsSpare() const
{
    if (mStop || mWantedSize <= 0)
        return false;
    // Kept frames of another size count for nothing: they go with the
    // first frame made.
    const bool fit = mFrames.empty() || mFrames.front()->buffer_size_reserved == mWantedSize;
    const int frames = fit ? int(mFrames.size()) : 0;
    const int64_t bytes = (fit ? mBytes : 0) + int64_t(sizeof(RRD_FRAME)) + mWantedSize;
    return frames < mSpareFrames && frames < mMaxFrames && bytes <= mSpareBytes && bytes <= mMaxBytes;
}

void NyFramePool::wakeWarmer()
{
    if (!mWarmer.joinable()) {
        try {
            mWarmer = std::thread([this] { warm(); });
        } catch (const std::system_error&) {
            // No thread to be had: frames are then made by their readers, as
            // without spare frames, rather than failing the read.
            mSpareFrames = 0;
            return;
        }
    }
    mWarmWake.notify_one();
}

void NyFramePool::warm()
{
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mWarmWake.wait(lock, [this] { return mStop || wantsSpare(); });
        if (mStop)
            return;
        const rrd_fileformat_t format = mWantedFormat;
        const int gates = mWantedGates;
        const uint64_t wanted = mWanted;
        lock.unlock();
        RRD_FRAME* fr = rrd_frame_create(format, gates);
        if (fr && fr->buffer)
            faultIn(fr->buffer, fr->buffer_size_reserved);
        lock.lock();
        if (!fr) {
            // No memory now: none is made ahead until the next take.
            mWantedSize = 0;
            continue;
        }
        const bool keep = wanted == mWanted && keepable(fr) && wantsSpare();
        if (keep) {
            if (!mFrames.empty() && mFrames.front()->buffer_size_reserved != fr->buffer_size_reserved) {
                std::vector<RRD_FRAME*> gone;
                gone.swap(mFrames);
                mBytes = 0;
                lock.unlock();
                release(gone);
                lock.lock();
            }
            if (wanted == mWanted && wantsSpare()) {
                mFrames.push_back(fr);
                mBytes += heldBytes(fr);
                continue;
            }
        }
        lock.unlock();
        rrd_frame_delete(fr);
        lock.lock();
    }
}

void NyFramePool::giveBack(RRD_FRAME* fr)
{
    bool kept = false;
    if (keepable(fr)) {
        std::lock_guard<std::mutex> lock(mMutex);
        const bool fit = fr->buffer_size_reserved == mWantedSize &&
                         (mFrames.empty() || mFrames.front()->buffer_size_reserved == mWantedSize);
        kept = fit && keepWithinLimits(fr);
    }
    if (!kept)
        rrd_frame_delete(fr);
}

bool NyFramePool::keepWithinLimits(RRD_FRAME* fr)
{
    const int64_t bytes = heldBytes(fr);
    if (int(mFrames.size()) >= mMaxFrames || mBytes + bytes > mMaxBytes)
        return false;
    mFrames.push_back(fr);
    mBytes += bytes;
    return true;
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
        kept = keepWithinLimits(fr);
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
        mWantedFormat = RRD_FF_UNDEF;
        mWantedGates = 0;
        mWantedSize = 0;
        ++mWanted;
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
