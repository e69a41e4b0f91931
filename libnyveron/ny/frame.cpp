// The shared frame value.
#include "ny/frame.h"

#include "ny/framepool.h"

namespace {

// Keeps a library frame in shared data, so that copies of a NyFrame cost nothing until one is
// changed. Non-const access first detaches, copying all samples if the data are shared; const
// access reads the shared memory. Replacing the whole frame goes through detachForReplace(), which
// spares that copy. A block number must lie within the frame, since its address is computed
// without a range check.
uint32_t* blockValues(const RRD_FRAME* fr, int rangegate)
{
    rrd_datablock* block = rrd_frame_datablock(fr, rangegate);
    return block ? block->values : nullptr;
}

} // namespace

// ---- NyFrameData ------------------------------------------------------------

NyFrameData::NyFrameData() = default;

// The copy owns its memory even when the other frame lies in a caller's buffer. mReturnTo is not
// carried over, so the copied frame is deleted at its end rather than given to a pool.
NyFrameData::NyFrameData(const NyFrameData& other)
    : QSharedData(other), mNGates(other.mNGates), mFrame(rrd_frame_create_copy(other.mFrame)),
      mSourceId(other.mSourceId), mUserData(other.mUserData)
{
}

NyFrameData::~NyFrameData()
{
    letGo(mFrame);
}

void NyFrameData::letGo(RRD_FRAME* fr)
{
    if (!fr)
        return;
    if (const std::shared_ptr<NyFramePool> pool = mReturnTo.lock())
        pool->giveBack(fr);
    else
        rrd_frame_delete(fr);
}

void NyFrameData::create(RRD_FRAME* fr)
{
    if (fr != mFrame)
        letGo(mFrame);
    mFrame = fr;
    mNGates = rrd_frame_nr_rangegates(fr);
}

void NyFrameData::create(int nr_rangegates)
{
    create(rrd_frame_create(RRD_FF_RRD0, nr_rangegates));
}

void NyFrameData::create(void* buffer_rrd0)
{
    // The buffer stays the caller's and must outlive the frame. Without the RRD0 magic at its
    // start no frame is made, and the count becomes 0.
    create(rrd_frame_create_rrd0(buffer_rrd0));
}

void NyFrameData::create(rrd_info* info, void* rangegates)
{
    create(rrd_frame_create2_rrd0(info, rangegates));
}

// ---- NyFrame ----------------------------------------------------------------

NyFrame::NyFrame() : d(new NyFrameData)
{
}

NyFrame::NyFrame(int nr_rangegates) : d(new NyFrameData)
{
    d->create(nr_rangegates);
}

NyFrame::NyFrame(void* buffer_rrd0) : d(new NyFrameData)
{
    d->create(buffer_rrd0);
}

NyFrame::NyFrame(rrd_info* info, void* rangegates) : d(new NyFrameData)
{
    d->create(info, rangegates);
}

NyFrameData* NyFrame::detachForReplace()
{
    // Shared samples are about to be replaced, so new empty data take over the source id and user
    // data only; the other holders keep the old frame.
    if (d.constData()->ref.loadRelaxed() > 1) {
        NyFrameData* fresh = new NyFrameData;
        fresh->mSourceId = d.constData()->mSourceId;
        fresh->mUserData = d.constData()->mUserData;
        d = fresh; // releases this frame's share of the old data
    }
    return d.data();
}

uint32_t* NyFrame::data(int rangegate)
{
    return blockValues(d->mFrame, rangegate);
}

const uint32_t* NyFrame::data(int rangegate) const
{
    return blockValues(d->mFrame, rangegate);
}

rrd_info* NyFrame::info()
{
    return rrd_frame_info(d->mFrame);
}

const rrd_info* NyFrame::info() const
{
    return rrd_frame_info(d->mFrame);
}

bool NyFrame::hasTimeStamp() const
{
    const rrd_fileformat_t format = rrd_frame_format(d->mFrame);
    return d->mFrame && (format == RRD_FF_RRD || format == RRD_FF_RRD0);
}

bool NyFrame::hasValidData() const
{
    const RRD_FRAME* fr = d->mFrame;
    // A frame without blocks has no data to be valid.
    if (!fr || rrd_frame_nr_rangegates(fr) <= 0)
        return false;
    return rrd_is_block_valid(rrd_frame_datablock(fr, 0)) != 0;
}

int64_t NyFrame::timestamp() const
{
    // In microseconds: 2 s and 5 us give 2000005. A frame without a time gives 0.
    return rrd_frame_timestamp(d->mFrame);
}

bool NyFrame::isQd4417b() const
{
    return rrd_frame_is_qd4417b(d->mFrame) != 0;
}

QExplicitlySharedDataPointer<NyFrameData> NyFrame::getFrameData() const
{
    // Adds a holder without copying: a later non-const access to this NyFrame detaches from it.
    return QExplicitlySharedDataPointer<NyFrameData>(const_cast<NyFrameData*>(d.constData()));
}

void NyFrame::create(int nr_rangegates)
{
    detachForReplace()->create(nr_rangegates);
}

void NyFrame::setUserData(void* userData)
{
    d->mUserData = userData;
}
