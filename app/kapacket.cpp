#include "kapacket.h"

#include <QtGlobal>

KaPacket::KaPacket() : mFrameno(-1)
{
}

KaPacket::KaPacket(const NyFrame& frame, int frameno) : mFrame(frame), mFrameno(frameno)
{
    makeMatrix();
}

KaPacket::KaPacket(const KaAlarmResultSharedPtr& result, int frameno) : mFrameno(frameno), mResult(result)
{
}

KaPacket::KaPacket(const KaPacket& other)
    : mFrame(other.mFrame),
      mFrameno(other.mFrameno),
      mFrameMatrix(other.mFrameMatrix),
      mResult(other.mResult),
      mInfo(other.mInfo)
{
}

KaPacket& KaPacket::operator=(KaPacket other)
{
    swap(other);
    mCacheMatrix.clear();
    return *this;
}

KaPacket::~KaPacket() = default;

void KaPacket::swap(KaPacket& other)
{
    mFrame.swap(other.mFrame);
    qSwap(mFrameno, other.mFrameno);
    mFrameMatrix.swap(other.mFrameMatrix);
    mResult.swap(other.mResult);
    mInfo.swap(other.mInfo);
}

void KaPacket::makeMatrix()
{
    QSharedPointer<NyMatrixFloat> m(new NyMatrixFloat);
    nyConvert(mFrame, *m);
    mFrameMatrix = m;
}

namespace {

qint64 matrixBytes(const NyMatrixFloat& m)
{
    return qint64(m.size()) * qint64(sizeof(float));
}

template <typename T>
qint64 vectorBytes(const QVector<T>& v)
{
    return qint64(v.capacity()) * qint64(sizeof(T));
}

} // namespace

// The result counts what it holds of its own: the current frame when it is
// not the packet's matrix of the frame, a shared background once (in the
// first result that carries it), and the matrices it derives only once they
// were asked for; counting never makes one.
qint64 kaResultMemoryBytes(const KaAlarmResult& r)
{
    return qint64(r.memoryBytes());
}

qint64 KaPacket::memoryBytes() const
{
    qint64 n = 0;
    if (const RRD_FRAME* fr = mFrame.get_rrdall()) {
        n += qint64(sizeof(RRD_FRAME));
        if (!fr->is_external)
            n += fr->buffer_size_reserved;
    }
    if (mFrameMatrix)
        n += matrixBytes(*mFrameMatrix);
    if (mResult)
        n += kaResultMemoryBytes(*mResult);
    for (auto it = mCacheMatrix.constBegin(); it != mCacheMatrix.constEnd(); ++it) {
        if (it.value())
            n += matrixBytes(*it.value());
    }
    return n;
}

void KaPacket::setFrame(const NyFrame& frame)
{
    mFrame = frame;
    makeMatrix();
}

void KaPacket::setResult(const KaAlarmResultSharedPtr& result)
{
    mResult = result;
    mCacheMatrix.clear();
}

void KaPacket::clearResults()
{
    mResult.clear();
    mCacheMatrix.clear();
}

const NyMatrixFloat* kaResultMatrix(const KaAlarmResult& result, KaPacketTypeEnum ptype)
{
    switch (ptype) {
    case KA_PACKET_TYPE_ORIGINAL_FILTERED:
        return &result.frameCurrent();
    case KA_PACKET_TYPE_AV_BG:
        return &result.avBGframe();
    case KA_PACKET_TYPE_AV_NORMALIZED:
        return &result.avNormframe();
    case KA_PACKET_TYPE_LIVE_SYMHALF:
        return &result.liveSymHalfFrame();
    default:
        return nullptr;
    }
}

bool kaIsDerivedKind(KaPacketTypeEnum ptype)
{
    return ptype == KA_PACKET_TYPE_AV_NORMALIZED || ptype == KA_PACKET_TYPE_LIVE_SYMHALF;
}

int kaDerivedRows(const KaAlarmResult& result, KaPacketTypeEnum ptype)
{
    const bool has = ptype == KA_PACKET_TYPE_AV_NORMALIZED ? result.hasAvNormframe() : result.hasLiveSymHalfFrame();
    if (!has)
        return 0;
    // A stored matrix has its own rows; a derived one those of the current frame.
    const NyDerivedMatrix& d = ptype == KA_PACKET_TYPE_AV_NORMALIZED ? result.mAVNormFrame : result.mLiveSymHalfFrame;
    if (d.kind() == NyDerivedMatrix::Stored)
        return int(kaResultMatrix(result, ptype)->rows());
    return int(result.frameCurrent().rows());
}

void kaDerivedRow(const KaAlarmResult& result, KaPacketTypeEnum ptype, int row, float* out)
{
    if (ptype == KA_PACKET_TYPE_AV_NORMALIZED)
        result.avNormframeRow(row, out);
    else
        result.liveSymHalfFrameRow(row, out);
}

float kaDerivedValue(const KaAlarmResult& result, KaPacketTypeEnum ptype, int row, int channel)
{
    return ptype == KA_PACKET_TYPE_AV_NORMALIZED ? result.avNormframeValue(row, channel)
                                                 : result.liveSymHalfFrameValue(row, channel);
}

namespace {

bool isResultKind(KaPacketTypeEnum ptype)
{
    return ptype == KA_PACKET_TYPE_ORIGINAL_FILTERED || ptype == KA_PACKET_TYPE_AV_BG ||
           ptype == KA_PACKET_TYPE_AV_NORMALIZED || ptype == KA_PACKET_TYPE_LIVE_SYMHALF;
}

} // namespace

bool KaPacket::contains(KaPacketTypeEnum ptype) const
{
    if (ptype == KA_PACKET_TYPE_ORIGINAL)
        return hasFrame();
    if (!isResultKind(ptype) || !hasResult())
        return false;
    // Asked without making a matrix the result derives on request.
    switch (ptype) {
    case KA_PACKET_TYPE_ORIGINAL_FILTERED:
        return mResult->hasFrameCurrent();
    case KA_PACKET_TYPE_AV_BG:
        return mResult->hasAvBGframe();
    case KA_PACKET_TYPE_AV_NORMALIZED:
        return mResult->hasAvNormframe();
    default:
        return mResult->hasLiveSymHalfFrame();
    }
}

QSharedPointer<NyMatrixFloat> KaPacket::matrix(KaPacketTypeEnum ptype) const
{
    if (ptype == KA_PACKET_TYPE_ORIGINAL)
        return mFrameMatrix;
    if (!isResultKind(ptype))
        qFatal("KaPacket::matrix() wrong packet type!");
    // Callers ask only after contains(); without a result there is nothing
    // to copy, and a null pointer is safer than following a null result.
    if (!hasResult())
        return QSharedPointer<NyMatrixFloat>();
    auto it = mCacheMatrix.constFind(ptype);
    if (it != mCacheMatrix.constEnd())
        return it.value();
    QSharedPointer<NyMatrixFloat> m(new NyMatrixFloat);
    // A matrix the result derives is made straight into the copy, so that
    // it is not kept twice.
    if (ptype == KA_PACKET_TYPE_AV_NORMALIZED)
        mResult->avNormframeInto(*m);
    else if (ptype == KA_PACKET_TYPE_LIVE_SYMHALF)
        mResult->liveSymHalfFrameInto(*m);
    else
        *m = *kaResultMatrix(*mResult, ptype);
    mCacheMatrix.insert(ptype, m);
    return m;
}
