/*
 * Derives float matrices from a frame and a detection result, whole or in parts. matrix() makes a
 * whole one and keeps it in the cache; the row, value, column and matrixFor() readers look in that
 * cache first, then go to the frame or result and leave the cache as it was. Replacing the frame
 * or the result drops the cached matrices made from it, which keeps both paths in agreement. The
 * readers follow mResult unchecked, so contains() has to have said yes for the kind first;
 * matrixRows() asks it itself.
 */
#include "kapacket.h"

#include <QtGlobal>

#include <algorithm>

KaPacket::KaPacket() : mFrameno(-1)
{
}

KaPacket::KaPacket(const NyFrame& frame, int frameno) : mFrame(frame), mFrameno(frameno)
{
}

KaPacket::KaPacket(const KaAlarmResultSharedPtr& result, int frameno) : mFrameno(frameno), mResult(result)
{
}

KaPacket::KaPacket(const KaPacket& other)
    : mFrame(other.mFrame), mFrameno(other.mFrameno), mResult(other.mResult), mInfo(other.mInfo)
{
}

// Taking the argument by value makes the copy before anything here changes, so self-assignment
// works and the former contents go when the parameter is destroyed.
KaPacket& KaPacket::operator=(KaPacket other)
{
    swap(other);
    // swap() leaves the caches where they are, so this one still holds matrices of the former
    // frame and result; without the clear, matrix() would hand those out.
    mCacheMatrix.clear();
    return *this;
}

KaPacket::~KaPacket() = default;

void KaPacket::swap(KaPacket& other)
{
    mFrame.swap(other.mFrame);
    qSwap(mFrameno, other.mFrameno);
    mResult.swap(other.mResult);
    mInfo.swap(other.mInfo);
}

namespace {

qint64 matrixBytes(const NyMatrixFloat& m)
{
    // Both factors are widened before multiplying, so the product is formed in 64 bits.
    return qint64(m.size()) * qint64(sizeof(float));
}

// False for the three activity kinds and for values outside the enumeration; contains() and
// matrix() rely on this to turn them away before their switches.
bool isResultKind(KaPacketTypeEnum ptype)
{
    return ptype == KA_PACKET_TYPE_ORIGINAL_FILTERED || ptype == KA_PACKET_TYPE_AV_BG ||
           ptype == KA_PACKET_TYPE_AV_NORMALIZED || ptype == KA_PACKET_TYPE_LIVE_SYMHALF;
}

} // namespace

// The result counts what it holds of its own: a current frame that is a
// matrix of its own, a shared background once (in the first result that
// carries it), and the matrices it makes only once they were asked for;
// counting never makes one.
qint64 kaResultMemoryBytes(const KaAlarmResult& r)
{
    return qint64(r.memoryBytes());
}

qint64 KaPacket::memoryBytes() const
{
    qint64 n = 0;
    if (const RRD_FRAME* fr = mFrame.get_rrdall()) {
        n += qint64(sizeof(RRD_FRAME));
        // A buffer marked external is left out of the sum; the frame structure itself still
        // counts.
        if (!fr->is_external)
            n += fr->buffer_size_reserved;
    }
    if (mResult)
        n += kaResultMemoryBytes(*mResult);
    for (auto it = mCacheMatrix.constBegin(); it != mCacheMatrix.constEnd(); ++it) {
        // A cached matrix of 64 rows by 1024 channels, for example, adds 64 * 1024 * 4 = 262144
        // bytes.
        if (it.value())
            n += matrixBytes(*it.value());
    }
    return n;
}

void KaPacket::setFrame(const NyFrame& frame)
{
    mFrame = frame;
    // Only this kind is converted from the frame; the other cached kinds come from the result and
    // stay valid.
    mCacheMatrix.remove(KA_PACKET_TYPE_ORIGINAL);
}

void KaPacket::setResult(const KaAlarmResultSharedPtr& result)
{
    mResult = result;
    // This drops the raw frame's matrix as well, which matrix() converts again when next asked.
    mCacheMatrix.clear();
}

void KaPacket::clearResults()
{
    mResult.clear();
    mCacheMatrix.clear();
}

bool KaPacket::contains(KaPacketTypeEnum ptype) const
{
    if (ptype == KA_PACKET_TYPE_ORIGINAL)
        return hasFrame();
    if (!isResultKind(ptype) || !hasResult())
        return false;
    // Asked without making a matrix the result makes on request.
    switch (ptype) {
    case KA_PACKET_TYPE_ORIGINAL_FILTERED:
        return mResult->hasFrameCurrent();
    case KA_PACKET_TYPE_AV_BG:
        return mResult->hasAvBGframe();
    case KA_PACKET_TYPE_AV_NORMALIZED:
        return mResult->hasAvNormframe();
    // Only KA_PACKET_TYPE_LIVE_SYMHALF can arrive here, as the check above has refused every kind
    // without a case.
    default:
        return mResult->hasLiveSymHalfFrame();
    }
}

QSharedPointer<NyMatrixFloat> KaPacket::matrix(KaPacketTypeEnum ptype) const
{
    if (ptype != KA_PACKET_TYPE_ORIGINAL && !isResultKind(ptype))
        qFatal("KaPacket::matrix() wrong packet type!");
    // Callers ask only after contains(); without a frame or a result there
    // is nothing to make, and a null pointer is safer than following one.
    if (ptype == KA_PACKET_TYPE_ORIGINAL ? !hasFrame() : !hasResult())
        return QSharedPointer<NyMatrixFloat>();
    auto it = mCacheMatrix.constFind(ptype);
    // A hit returns the same object as before, so repeated requests cost one lookup.
    if (it != mCacheMatrix.constEnd())
        return it.value();
    // Made straight into the copy the cache keeps: the result keeps none.
    QSharedPointer<NyMatrixFloat> m(new NyMatrixFloat);
    switch (ptype) {
    case KA_PACKET_TYPE_ORIGINAL:
        nyConvert(mFrame, *m);
        break;
    case KA_PACKET_TYPE_ORIGINAL_FILTERED:
        mResult->frameCurrentInto(*m);
        break;
    case KA_PACKET_TYPE_AV_BG:
        mResult->avBGframeInto(*m);
        break;
    case KA_PACKET_TYPE_AV_NORMALIZED:
        mResult->avNormframeInto(*m);
        break;
    default:
        mResult->liveSymHalfFrameInto(*m);
        break;
    }
    // Cache and caller now share one matrix: a write through the returned pointer would show in
    // every later read of this kind from this packet.
    mCacheMatrix.insert(ptype, m);
    return m;
}

int KaPacket::matrixRows(KaPacketTypeEnum ptype) const
{
    // A kind the packet lacks has no rows, so a loop over the count ends at once and mResult is
    // not followed when null.
    if (!contains(ptype))
        return 0;
    switch (ptype) {
    case KA_PACKET_TYPE_ORIGINAL:
        return mFrame.height();
    case KA_PACKET_TYPE_AV_BG:
        return mResult->avBGframeRows();
    case KA_PACKET_TYPE_LIVE_SYMHALF:
        // A matrix given to the result has rows of its own; one it makes
        // has those of the current frame.
        if (mResult->mLiveSymHalfFrame.kind() == NyDerivedMatrix::Stored)
            return int(mResult->liveSymHalfFrame().rows());
        return mResult->frameCurrentRows();
    case KA_PACKET_TYPE_AV_NORMALIZED:
        if (mResult->mAVNormFrame.kind() == NyDerivedMatrix::Stored)
            return int(mResult->avNormframe().rows());
        return mResult->frameCurrentRows();
    default:
        return mResult->frameCurrentRows();
    }
}

void KaPacket::matrixRow(KaPacketTypeEnum ptype, int row, float* out) const
{
    auto it = mCacheMatrix.constFind(ptype);
    if (it != mCacheMatrix.constEnd() && it.value()) {
        // The caller's buffer needs room for RRD_NR_SAMPLES floats, whichever branch fills it.
        std::copy_n(it.value()->row(row).data(), RRD_NR_SAMPLES, out);
        return;
    }
    switch (ptype) {
    case KA_PACKET_TYPE_ORIGINAL:
        nyConvertRow(mFrame, row, out);
        break;
    case KA_PACKET_TYPE_ORIGINAL_FILTERED:
        mResult->frameCurrentRow(row, out);
        break;
    case KA_PACKET_TYPE_AV_BG:
        mResult->avBGframeRow(row, out);
        break;
    case KA_PACKET_TYPE_AV_NORMALIZED:
        mResult->avNormframeRow(row, out);
        break;
    default:
        mResult->liveSymHalfFrameRow(row, out);
        break;
    }
}

float KaPacket::matrixValue(KaPacketTypeEnum ptype, int row, int channel) const
{
    auto it = mCacheMatrix.constFind(ptype);
    if (it != mCacheMatrix.constEnd() && it.value())
        return (*it.value())(row, channel);
    switch (ptype) {
    case KA_PACKET_TYPE_ORIGINAL:
        return nyConvertValue(mFrame, row, channel);
    case KA_PACKET_TYPE_ORIGINAL_FILTERED:
        return mResult->frameCurrentValue(row, channel);
    case KA_PACKET_TYPE_AV_BG:
        return mResult->avBGframeValue(row, channel);
    case KA_PACKET_TYPE_AV_NORMALIZED:
        return mResult->avNormframeValue(row, channel);
    default:
        return mResult->liveSymHalfFrameValue(row, channel);
    }
}

void KaPacket::matrixColumn(KaPacketTypeEnum ptype, int channel, int rows, double* out, int outStride) const
{
    auto it = mCacheMatrix.constFind(ptype);
    const NyMatrixFloat* m = nullptr;
    if (it != mCacheMatrix.constEnd() && it.value())
        m = it.value().data();
    else if (ptype == KA_PACKET_TYPE_AV_BG)
        m = mResult->avBGframeHeld();
    else if (ptype == KA_PACKET_TYPE_ORIGINAL_FILTERED && mResult->frameCurrentShared())
        m = mResult->frameCurrentShared().data();
    if (m) {
        // Rows lie one after another, so a channel's values are RRD_NR_SAMPLES apart: with 1024
        // samples, channel 5 of row 2 is at 5 + 2 * 1024 = 2053. An outStride of 2 puts rows 0, 1
        // and 2 into out[0], out[2] and out[4].
        const float* in = m->data() + channel;
        for (int k = 0; k < rows; ++k)
            out[ptrdiff_t(k) * outStride] = in[ptrdiff_t(k) * RRD_NR_SAMPLES];
        return;
    }
    switch (ptype) {
    case KA_PACKET_TYPE_ORIGINAL:
        // The values lie a row apart: asked for together, read after.
        for (int k = 0; k < rows; ++k)
            __builtin_prefetch(mFrame.data(k) + channel);
        for (int k = 0; k < rows; ++k)
            out[ptrdiff_t(k) * outStride] = nyConvertValue(mFrame, k, channel);
        break;
    case KA_PACKET_TYPE_ORIGINAL_FILTERED:
        mResult->frameCurrentColumn(channel, rows, out, outStride);
        break;
    case KA_PACKET_TYPE_AV_BG:
        for (int k = 0; k < rows; ++k)
            out[ptrdiff_t(k) * outStride] = mResult->avBGframeValue(k, channel);
        break;
    case KA_PACKET_TYPE_AV_NORMALIZED:
        mResult->avNormframeColumn(channel, rows, out, outStride);
        break;
    default:
        mResult->liveSymHalfFrameColumn(channel, rows, out, outStride);
        break;
    }
}

// Callers must read the returned reference, not scratch, which stays untouched when a held matrix
// is found. The reference lasts only as long as its owner: the cache entry, the result or scratch.
// Replacing the result may therefore end it.
const NyMatrixFloat& KaPacket::matrixFor(KaPacketTypeEnum ptype, NyMatrixFloat& scratch) const
{
    auto it = mCacheMatrix.constFind(ptype);
    if (it != mCacheMatrix.constEnd() && it.value())
        return *it.value();
    switch (ptype) {
    case KA_PACKET_TYPE_ORIGINAL:
        nyConvert(mFrame, scratch);
        break;
    case KA_PACKET_TYPE_ORIGINAL_FILTERED:
        // The reference returned is to the matrix, not to the pointer held, so it outlives this
        // block while the result keeps the matrix.
        if (const NyMatrixFloatConstSharedPtr& held = mResult->frameCurrentShared())
            return *held;
        mResult->frameCurrentInto(scratch);
        break;
    case KA_PACKET_TYPE_AV_BG:
        if (const NyMatrixFloat* held = mResult->avBGframeHeld())
            return *held;
        mResult->avBGframeInto(scratch);
        break;
    case KA_PACKET_TYPE_AV_NORMALIZED:
        mResult->avNormframeInto(scratch);
        break;
    default:
        mResult->liveSymHalfFrameInto(scratch);
        break;
    }
    return scratch;
}
