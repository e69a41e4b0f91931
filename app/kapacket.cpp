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

qint64 kaResultMemoryBytes(const KaAlarmResult& r)
{
    qint64 n = qint64(sizeof(KaAlarmResult));
    n += matrixBytes(r.frameCurrent()) + matrixBytes(r.avBGframe()) + matrixBytes(r.avNormframe()) +
         matrixBytes(r.liveSymHalfFrame());
    const NyLiveData& live = r.liveData();
    n += vectorBytes(live.mChannel0) + vectorBytes(live.mLive) + vectorBytes(live.mMainVelocities) +
         vectorBytes(live.mMaxVelocities) + vectorBytes(live.mMedianVelocities);
    for (const NyAlarmResultAvalanche0& av : r.mAvalanche0) {
        n += qint64(sizeof(av)) + vectorBytes(av.mDetails.mActivitySums) + vectorBytes(av.mDetails.mEvents);
        for (const NyAlarmResultDetailsAvalanche0Events& e : av.mDetails.mEvents)
            n += qint64(e.evPos.size()) * qint64(sizeof(void*) + sizeof(int));
    }
    for (const NyAlarmResultRain0& rain : r.mRain0)
        n += qint64(sizeof(rain)) + vectorBytes(rain.mActivitySumPerRG);
    n += qint64(r.mWaterLevel0.size() * sizeof(NyAlarmResultWaterLevel0));
    return n;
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
    return kaResultMatrix(*mResult, ptype)->rows() > 0;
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
    QSharedPointer<NyMatrixFloat> m(new NyMatrixFloat(*kaResultMatrix(*mResult, ptype)));
    mCacheMatrix.insert(ptype, m);
    return m;
}
