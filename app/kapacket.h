// One frame inside the engine, and the small enumerations the engine's
// headers share with the rest of the program.
#ifndef KAPACKET_H
#define KAPACKET_H

#include <QHash>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

#include <ny/alarm.h>
#include <ny/eigen.h>
#include <ny/frame.h>

#include "kaframeinfo.h"

typedef NyAlarm KaAlarm;
typedef NyAlarmResult KaAlarmResult;
// One frame's detection result; the counts are atomic, so copies may cross
// threads. The result itself is read-only once made.
typedef NyAlarmResultSharedPtr KaAlarmResultSharedPtr;

// The matrix kinds a packet is asked for. The three activity kinds only key
// display thresholds; no packet provides them. The enumerations have a fixed
// underlying type, so that a value outside them (from a setting or a caller)
// is an ordinary value that the engine can refuse.
enum KaPacketTypeEnum : int
{
    KA_PACKET_TYPE_ORIGINAL = 0,
    KA_PACKET_TYPE_ORIGINAL_FILTERED = 1,
    KA_PACKET_TYPE_AV00_ACTIVITY = 2,
    KA_PACKET_TYPE_AV01_ACTIVITY = 3,
    KA_PACKET_TYPE_AV02_ACTIVITY = 4,
    KA_PACKET_TYPE_AV_BG = 5,
    KA_PACKET_TYPE_AV_NORMALIZED = 6,
    KA_PACKET_TYPE_LIVE_SYMHALF = 7
};

// Exit status of a task's run.
enum KaFrameTaskStatus : int
{
    KA_FRAME_TASK_OK = 0,
    KA_FRAME_TASK_ABORTED = 1,
    KA_FRAME_TASK_ERROR = 2
};

// The activity and live-data curves.
enum KaActivityPlotId : int
{
    KA_PLOT_AV00 = 0,
    KA_PLOT_AV01 = 1,
    KA_PLOT_AV02 = 2,
    KA_PLOT_WL0 = 3,
    KA_PLOT_RAIN0 = 4,
    KA_PLOT_CHANNEL0 = 5,
    KA_PLOT_ACTIVITY = 6,
    KA_PLOT_MAINVELOCITY = 7,
    KA_PLOT_MAXVELOCITY = 8,
    KA_PLOT_MEDIANVELOCITY = 9
};

// Bytes of memory a result holds.
qint64 kaResultMemoryBytes(const KaAlarmResult& result);

// A value: copies share the frame and the result by reference count. A
// packet holds no matrix of its own: every matrix kind is made from the
// frame and the result on request. The matrix cache belongs to one packet
// object: a copy starts without one, and matrix() fills it although it is
// const, so calls on one object must not overlap (stored packets are used
// under the frame store's frames mutex).
class KaPacket
{
public:
    KaPacket();
    KaPacket(const NyFrame& frame, int frameno);
    KaPacket(const KaAlarmResultSharedPtr& result, int frameno);
    KaPacket(const KaPacket& other);
    KaPacket& operator=(KaPacket other);
    ~KaPacket();

    // Exchanges everything but the caches, which stay with their packets.
    void swap(KaPacket& other);

    bool hasFrame() const { return !mFrame.empty(); }
    bool hasResult() const { return !mResult.isNull(); }
    bool isValid() const { return hasFrame() || hasResult(); }

    const NyFrame& frame() const { return mFrame; }
    NyFrame& frame() { return mFrame; }
    void setFrame(const NyFrame& frame);

    int frameno() const { return mFrameno; }
    void setFrameno(int frameno) { mFrameno = frameno; }

    const QString& url() const { return mInfo.url(); }
    void setUrl(const QString& url) { mInfo.setUrl(url); }

    KaAlarmResultSharedPtr result() const { return mResult; }
    void setResult(const KaAlarmResultSharedPtr& result);
    void clearResults();

    bool contains(KaPacketTypeEnum ptype) const;
    // A float matrix of the kind, made on the first request and kept in the
    // packet's cache (KA_PACKET_TYPE_ORIGINAL until the frame changes, the
    // result kinds until the result changes); null for an empty packet or
    // without a result. Any other kind stops the program.
    QSharedPointer<NyMatrixFloat> matrix(KaPacketTypeEnum ptype) const;

    // Readers of a kind the packet contains, which make nothing they keep:
    // the number of rows, one row (1024 values into out), one value, one
    // channel of the first rows, and the whole matrix (one the packet or its result holds, else made into
    // scratch). Row and channel must lie inside.
    int matrixRows(KaPacketTypeEnum ptype) const;
    void matrixRow(KaPacketTypeEnum ptype, int row, float* out) const;
    float matrixValue(KaPacketTypeEnum ptype, int row, int channel) const;
    // Channel channel of rows 0 .. rows - 1, into out[k * outStride].
    void matrixColumn(KaPacketTypeEnum ptype, int channel, int rows, double* out, int outStride) const;
    const NyMatrixFloat& matrixFor(KaPacketTypeEnum ptype, NyMatrixFloat& scratch) const;

    // Bytes of memory the packet holds: the frame's buffer, the result and
    // the cached matrices. What copies share is counted in each of them, so
    // the sum over packets that share nothing is exact and otherwise an
    // upper bound.
    qint64 memoryBytes() const;

private:
    NyFrame mFrame;
    int32_t mFrameno;
    KaAlarmResultSharedPtr mResult;
    mutable QHash<KaPacketTypeEnum, QSharedPointer<NyMatrixFloat>> mCacheMatrix;
    KaFrameInfo mInfo;
};

Q_DECLARE_METATYPE(KaPacket)
Q_DECLARE_METATYPE(KaAlarmResultSharedPtr)
Q_DECLARE_METATYPE(KaFrameTaskStatus)
Q_DECLARE_METATYPE(KaActivityPlotId)

#endif // KAPACKET_H
