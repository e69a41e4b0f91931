// The frame store: numbers the frames it is pushed, keeps them in a ring
// that is never overwritten, and hands every frame it holds, in order and
// in batches of at most 10, to each of its consumers.
#ifndef KAFRAMESTORE_H
#define KAFRAMESTORE_H

#include <QHash>
#include <QPointF>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "kaframetask.h"
#include "karingbuffer.h"

class KaFrameStore : public KaFrameTask
{
    Q_OBJECT

public:
    // A consumer's delivery cursor.
    struct TaskStats
    {
        TaskStats(KaPacketTypeEnum dataType = KA_PACKET_TYPE_ORIGINAL, int framenoBegin = 0)
            : mFramenoCurrent(framenoBegin), mDataType(dataType)
        {
        }
        int32_t mFramenoCurrent;  // next frame number to hand to the consumer
        KaPacketTypeEnum mDataType;
    };

    KaFrameStore();
    ~KaFrameStore() override;

    void abort() override;
    bool canConsume() const override;
    void processCore() override;

    // The consumer is served from the oldest frame held. The link and its
    // cursor are set under one lock, so no pass of the store loop sees the
    // one without the other.
    void registerConsumer(KaFrameTask* task) override;
    void deregisterConsumer(KaFrameTask* task) override;

    // Ring of at least one slot; frames held are kept (the newest of them
    // when the ring shrinks below their number). cacheFrames is the input
    // limit: pushes are taken while fewer packets are queued.
    void setMaxFrames(int maxFrames, int cacheFrames);
    // Drops everything, also packets queued or already taken from the queue;
    // frame numbers start at 0 again. Emits dataRangeChanged(0, 0) on the
    // caller's thread with the frames mutex held.
    void clear();
    // Drops the oldest frames: at least one, never more than are held.
    // Emits dataRangeChanged on the caller's thread with the frames mutex held.
    void dropFrames(int nFrames);
    void clearResults();

    // The frames mutex: held by every reader of stored frames. Not recursive.
    std::mutex& mutex() const { return mFramesMutex; }

    // These read without locking: callers hold mutex(), or only need a
    // momentary value.
    int frameCount() const { return mFrames.count(); }
    int framenoBegin() const { return mFrames.mFramenoTail.load(); }
    int framenoEnd() const { return mFrames.mFramenoHead.load(); }
    bool containsFrame(int frameno) const { return mFrames.contains(frameno); }
    bool contains(int frameno, KaPacketTypeEnum ptype) const;
    bool isEmpty() const;
    bool isFull() const;

    // The frame must be held; callers hold mutex() while they use the result.
    const KaPacket& at(int frameno) const { return mFrames.slot(frameno); }
    const KaPacket& operator[](int frameno) const { return mFrames.slot(frameno); }
    KaPacket& operator[](int frameno) { return mFrames.slot(frameno); }
    KaPacket& getFrame(int frameno) { return mFrames.slot(frameno); }
    KaPacket value(int frameno, const KaPacket& defValue) const;
    NyFrame valueFrame(int frameno, const NyFrame& defValue) const;

public slots:
    // Called directly by the alarm task on its thread.
    void onAlarmCalculated(int frameno, KaAlarmResultSharedPtr result);

signals:
    void alarmCalculated(int frameno, KaAlarmResultSharedPtr result);
    void alarmRangeChanged(int startframeno, int len);
    void dataRangeChanged(int startframeno, int len);
    void infoExtracted(KaActivityPlotId plotid, QVector<QPointF> liveData);
    void rgSumExtracted(QVector<QPointF> rgSumPoints);
    void valueExtracted(QVector<double> plotData, int width, int plotWidth, int plotHeight, KaPacket packet,
                        KaPacket packetPrev);
    void maxFramesReached();

private:
    // Ends the store loop's wait on a full ring, also one about to begin.
    void wakeContinue();
    // Hands each consumer its next batch; true when one still has frames to
    // receive.
    bool serveConsumers();
    // With the frames mutex held.
    void emitDataRange();

    mutable std::mutex mFramesMutex;
    KaRingBuffer mFrames;
    std::mutex mConsumerStatsMutex;
    QHash<KaFrameTask*, TaskStats> mConsumerStats;
    std::atomic<int32_t> mMaxCacheFrames{100};
    std::condition_variable mWaitForContinue;
    std::mutex mMutexContinue;
    uint64_t mContinueWakeups = 0;  // guarded by mMutexContinue
};

#endif // KAFRAMESTORE_H
