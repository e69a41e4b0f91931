// The frame store: numbers the frames it is pushed, keeps them in a ring
// that is never overwritten, and hands every frame it holds, in order and
// in batches of at most 10, to each of its consumers.
#ifndef KAFRAMESTORE_H
#define KAFRAMESTORE_H

#include <QHash>
#include <QPointF>
#include <QSize>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "kaframetask.h"
#include "karingbuffer.h"

class NyFramePool;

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
        int32_t mFramenoCurrent; // next frame number to hand to the consumer
        // Set and never read (always the original kind). It stays: the record
        // is part of the engine's header, and code built against it may name it.
        KaPacketTypeEnum mDataType;
        // Frames of a live stream passed on while this consumer could not
        // take them yet (it was behind on the frames held, or its input was
        // full): they follow in order as it catches up. Bounded; what does
        // not fit is missed, counted per episode (from the first frame
        // missed until the backlog is empty again).
        std::deque<KaPacket> mBacklog;
        qint64 mBacklogBytes = 0;
        bool mMissing = false;
        quint64 mMissEpisode = 0;
        qint64 mMissedFrames = 0;
    };

    // The answer of a raster extraction (frame, row or column view): the
    // values, lines of `width` each, the size of the plot they fill, and
    // the packet shown with the one before it.
    struct RasterResult
    {
        QVector<double> plotData;
        int width = 0;
        int plotWidth = 0;
        int plotHeight = 0;
        KaPacket packet;
        KaPacket packetPrev;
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
    // Hands the consumer at once every held frame it has not had yet, then
    // unlinks it: it gets each frame that entered the ring before the call
    // and none after. Nothing happens for a task that is not a consumer.
    void finishConsumer(KaFrameTask* task);

    // Ring of 1 to kMaxFramesLimit slots; frames held are kept (the newest
    // of them when the ring shrinks below their number). cacheFrames is the
    // input limit, at most kMaxFramesLimit: pushes are taken while fewer
    // packets are queued.
    void setMaxFrames(int maxFrames, int cacheFrames);
    static constexpr int kMaxFramesLimit = 20000;

    // The memory the frames held and queued may take, in bytes: by default
    // half of the smaller of the physical memory and the process's
    // address-space limit. The ring counts as full when the next packet
    // (with the result it will get) would exceed it (see isFull), and pushes
    // are refused while the input already exceeds it, so a file loader waits
    // and a stream loader drops as for a full ring. At least one frame is
    // always taken. bytes <= 0 restores the default.
    void setMemoryBudget(qint64 bytes);
    qint64 memoryBudget() const { return mMemoryBudget.load(); }
    static qint64 defaultMemoryBudget();
    // Bytes held by the frames in the ring, and by the packets queued for it.
    qint64 heldBytes() const { return mHeldBytes.load(); }
    // Bytes kept beside the ring for the frames (the window's curves of
    // detector and live values): they count against the budget with the
    // frames held.
    void setHistoryBytes(qint64 bytes);
    qint64 historyBytes() const { return mHistoryBytes.load(); }
    qint64 queuedBytes() const { return mQueuedBytes.load(); }
    // Drops everything, also packets queued or already taken from the queue;
    // frame numbers start at 0 again. Emits dataRangeChanged(0, 0) on the
    // caller's thread with the frames mutex held.
    void clear();
    // Drops the oldest frames: at least one, never more than are held.
    // Emits dataRangeChanged on the caller's thread with the frames mutex held.
    void dropFrames(int nFrames);
    void clearResults();

    // ---- play's flow control, on the store's own thread ------------------------
    // While batch > 0 and the ring is full, the oldest frames every consumer
    // has had (and, once results are awaited, that have their result) leave
    // the ring, at most batch at a time, so that play goes on at the
    // engine's pace whatever the window does. 0 stops it (no play).
    void setAutoDrop(int batch);
    int autoDrop() const { return mAutoDropBatch.load(); }
    // On once detection runs: only evaluated frames leave by a drop of the
    // two below. Before that there is no result to wait for.
    void setResultsAwaited(bool on);
    // "Next Batch": drops at once up to batch of the frames that may leave
    // (see setAutoDrop); the number dropped.
    int dropEvaluatedFrames(int batch);

    // Where the frames that a drop takes out of the ring go when nobody
    // else holds them any more (not the display, an export, a queue or a
    // result), so that the loader reads the next frames into their memory.
    // A frame read from a file that another holder still had goes there
    // when that holder lets go of it. At most a ring's worth and a
    // sixteenth of the memory budget; emptied by clear().
    const std::shared_ptr<NyFramePool>& framePool() const { return mFramePool; }
    // How often the store's thread has handed freed memory back to the
    // system (after a new source or a smaller ring).
    int memoryHandBacks() const { return mMemoryHandBacks.load(); }

    // The frames mutex: held by every reader of stored frames. Not recursive.
    std::mutex& mutex() const { return mFramesMutex; }

    // These read without locking: callers hold mutex(), or only need a
    // momentary value.
    int frameCount() const { return mFrames.count(); }
    int framenoBegin() const { return mFrames.tail(); }
    int framenoEnd() const { return mFrames.head(); }
    bool containsFrame(int frameno) const { return mFrames.contains(frameno); }
    bool contains(int frameno, KaPacketTypeEnum ptype) const;
    void consume(const KaPacket& fr) override;
    void consume(const QList<KaPacket>& frs) override;
    bool isEmpty() const;
    // The one test of a full ring, for the store and its users alike: the
    // ring holds its number of frames, or the next frame would pass the
    // memory budget. The next frame is the one waiting for room, or, while
    // none waits, one that costs as much as the newest frame held.
    bool isFull() const;
    // The number of frames the ring can hold.
    int ringSize() const { return mFrames.size(); }

    // ---- a live stream that goes on while the view is paused ----------------
    // On (set by the window while a stream's view is paused), a full ring
    // does not stop a live input: each new frame of a producer that drops
    // frames (a stream loader) gets the next frame number and goes to every
    // consumer without being kept, so that detection and recording see every
    // frame the radar sends while the frames held stay as they are. A file
    // input waits for room as always. Once room is made again (play, or
    // "Next Batch"), the frames held before the passed ones leave the ring:
    // it holds consecutive frames only, and starts again at the stream's
    // next frame.
    void setPassWhenFull(bool on);
    bool passWhenFull() const { return mPassWhenFull.load(); }
    // Frames passed on since the ring last stored one.
    int passedFrames() const { return mPassed.load(); }
    // Whether result is the one delivered for frameno, a frame passed on
    // without being kept (the window's test of a current result for it).
    bool isPassedResult(int frameno, const KaAlarmResultSharedPtr& result) const;

    // The frame must be held; callers hold mutex() while they use the result.
    const KaPacket& at(int frameno) const { return mFrames.slot(frameno); }
    const KaPacket& operator[](int frameno) const { return mFrames.slot(frameno); }
    KaPacket& operator[](int frameno) { return mFrames.slot(frameno); }
    // Called nowhere. It stays: it is part of the store's interface in the
    // engine's header, and code built against the engine may call it.
    KaPacket& getFrame(int frameno) { return mFrames.slot(frameno); }
    KaPacket value(int frameno, const KaPacket& defValue) const;
    NyFrame valueFrame(int frameno, const NyFrame& defValue) const;

    // The most frames of a live stream passed on that a consumer holds in
    // its input and its backlog (a recording: as many as the memory budget
    // left free allows): a ring's worth, at least kBacklogFloor.
    static constexpr int kBacklogFloor = 256;
    int backlogLimit() const;

public slots:
    // Called directly by the alarm task on its thread.
    void onAlarmCalculated(int frameno, KaAlarmResultSharedPtr result);
    // The same from a consumer: nothing from an aborted one linked before
    // the results were last cleared (see clearResults), so that a replaced
    // detection's last result never reaches the frames of the new one.
    void onAlarmCalculated(KaFrameTask* from, int frameno, KaAlarmResultSharedPtr result);

signals:
    void alarmCalculated(int frameno, KaAlarmResultSharedPtr result);
    void alarmRangeChanged(int startframeno, int len);
    void dataRangeChanged(int startframeno, int len);
    void infoExtracted(KaActivityPlotId plotid, QVector<QPointF> liveData);
    void rgSumExtracted(QVector<QPointF> rgSumPoints);
    void valueExtracted(KaFrameStore::RasterResult raster);
    void maxFramesReached();
    // The memory budget, not the ring's size, keeps the next frame out; once
    // per episode, with the frames held then. Emitted with the frames mutex
    // held.
    void memoryLimitReached(int framesHeld);
    // A consumer over its backlog's bound has missed frames of a live
    // stream: the episode and the frames it has missed in it so far. Emitted
    // on the store's thread with its mutexes held.
    void framesMissed(KaTaskKind kind, quint64 episode, qint64 frames);

private:
    // The steps of the store loop, processCore.

    // Whether the loop may store a frame now; after frames passed on it
    // must first let the frames held leave (leavePassedFrames).
    enum class Room
    {
        None,
        Free,
        AfterPassed
    };
    // What a try to store the next packet came to: a frame stored, nothing
    // done yet (the loop looks again at once), or no room for it.
    enum class StoreStep
    {
        Stored,
        Again,
        RingFull
    };
    // The wake-ups counted so far: a wait that begins later ends on any
    // wake-up after this count, so none between is lost.
    uint64_t continueWakeups();
    // With the frames mutex taken.
    Room roomForNext();
    // Stores the pending packet, or the next one from the input, when the
    // ring has room for it. more: a consumer still has frames to receive,
    // so the input is not waited for.
    StoreStep storeNextPacket(bool more);
    // Unless a packet is pending already, takes the next one from the
    // input (waiting only when nothing else is to be done); false when none
    // came.
    bool takeNextPacket(bool more);
    // With the frames mutex held: drops the pending packet when the store
    // was cleared since it was taken; true then.
    bool dropPendingOfOldSource();
    // With the frames mutex held: the pending packet becomes the frame
    // head, counted as held and no more as queued.
    void storePending();
    // Play's drop of evaluated frames from a full ring; true when frames
    // left.
    bool dropForPlay();
    // A full ring: says so and waits for a wake-up after `wakeups` (see
    // wakeContinue), or a while.
    void waitForRoom(uint64_t wakeups);

    // Ends the store loop's wait on a full ring, also one about to begin.
    void wakeContinue();
    // Hands each consumer its next batch; true when one still has frames to
    // receive.
    bool serveConsumers();
    // With the consumers mutex held: the consumers, the record tasks first
    // (a recording is what cannot be made again).
    QList<KaFrameTask*> servingOrder() const;
    // With the statistics mutex held: a consumer's cursor and backlog go.
    void forgetStats(KaFrameTask* task);
    // With the three mutexes held: the next frames of c's backlog, when its
    // input has room.
    void serveBacklog(KaFrameTask* c, TaskStats& stats);
    // With the three mutexes held: a passed packet for c, handed on, kept in
    // its backlog or missed.
    void passTo(KaFrameTask* c, TaskStats& stats, const KaPacket& p, const QList<KaPacket>& one);
    // With the three mutexes held: the frames from the oldest one that may
    // leave by a drop of play's flow control, at most batch.
    int droppableFrames(int batch) const;
    // With the frames mutex held: drops the n oldest frames.
    void dropLocked(int n);
    // The longest wait of the loop: short while a backlog waits for room.
    unsigned long waitStepMs() const;
    // With the frames mutex held.
    void emitDataRange();
    // With the frames mutex held: the memory p takes once stored, with the
    // result it will get.
    qint64 storedCost(const KaPacket& p) const;
    // With the frames mutex held: isFull() for a next frame of that cost.
    bool fullFor(qint64 nextCost) const;
    // With the frames mutex held: whether p may be stored now; logs once
    // per episode when the memory budget keeps it out.
    bool hasRoomFor(const KaPacket& p);
    // With the frames mutex held: releases the packet of a slot whose frame
    // leaves the ring.
    void releaseSlot(KaPacket& slot);
    // The pass-through of a full ring (see setPassWhenFull): takes the next
    // packet (waiting a little for one) and, with the consumers, statistics
    // and frames mutexes taken in their order, passes it on when the ring is
    // still full and every consumer has had the frames held; otherwise it
    // stays pending for the loop.
    void passPending();
    // With the three mutexes held: a consumer that is not aborted has not
    // had every frame held yet.
    bool aConsumerLags();
    bool passingWanted() const { return mPassWhenFull.load() && mInputLive.load(); }
    // Before a frame is stored after frames passed on, with the consumers,
    // statistics and frames mutexes taken in their order: the frames held
    // leave, and the ring goes on at the next frame number. False while a
    // consumer has not had every frame held.
    bool leavePassedFrames();
    // With the frames mutex held: the result of a frame passed on; false
    // when frameno was not passed.
    bool onPassedResult(int frameno, const KaAlarmResultSharedPtr& result);
    // With the frames mutex held: after a clear, and (the results alone)
    // when the results are cleared for a new detection.
    void clearPassed();
    void forgetPassedResults();
    // In consume: remembers whether the producer drops frames.
    void noteProducer();
    // With the frames mutex held: isFull().
    bool fullLocked() const;
    // With the frames mutex held: gives the frame of a packet that leaves
    // the ring to the pool when nobody else holds it; the packet keeps
    // neither frame nor result. False when another holder keeps the frame.
    bool recycleLeaving(KaPacket& p);
    // The pool's bounds, after the ring or the budget changed.
    void updatePoolLimits();
    // Memory set free is handed back to the system by the store's own
    // thread at its next pass (not by the caller, often the GUI thread):
    // the allocator keeps what it freed, so that after a reopen the process
    // would hold the old frames' memory beside the new ones. Only when the
    // store holds less for good (a new source, a smaller ring): the frames
    // that play and "Next Batch" drop make room for as many new ones, which
    // reuse their memory. Handing that back as well cost every thread of
    // the process a page fault per page it then wrote again (the whole
    // program a quarter of its rate), and gave back nothing for long.
    void requestTrim();
    void trimIfRequested();
    // The packets queued and the one the loop holds back are counted in
    // mQueuedBytes; with mQueuedMutex held, the count goes with the queue.
    void countQueued(qint64 bytes);

    mutable std::mutex mFramesMutex;
    KaRingBuffer mFrames;
    std::mutex mConsumerStatsMutex;
    QHash<KaFrameTask*, TaskStats> mConsumerStats;
    std::atomic<int32_t> mMaxCacheFrames{100};
    std::atomic<qint64> mMemoryBudget;
    std::atomic<qint64> mHeldBytes{0};   // written under the frames mutex
    std::atomic<qint64> mQueuedBytes{0}; // written under mQueuedMutex
    std::atomic<qint64> mHistoryBytes{0};
    std::mutex mQueuedMutex; // after the frames mutex, before the queue's
    // Bytes of the last result attached, the estimate for a packet still
    // waiting for its result; 0 until one came. Under the frames mutex.
    qint64 mResultBytes = 0;
    bool mBudgetLogged = false; // under the frames mutex
    // A packet taken from the input that did not fit the budget, and the
    // clear count when it was taken. The loop's own.
    KaPacket mPending;
    uint64_t mPendingClears = 0;
    // What the packet waiting for room will cost once stored; 0 while none
    // waits. Under the frames mutex.
    qint64 mPendingCost = 0;
    std::atomic<bool> mPassWhenFull{false};
    // The last producer that pushed drops frames: a live input.
    std::atomic<bool> mInputLive{false};
    // Frames passed on since the last one stored: the next frame number is
    // head + mPassed. Written under the frames mutex.
    std::atomic<int32_t> mPassed{0};
    // Frame numbers passed on, as ranges [first, end), whose results are
    // still to come; and the results delivered for them, by frame number,
    // until the window has taken them (bounded). Under the frames mutex.
    std::vector<std::pair<int32_t, int32_t>> mPassedRanges;
    mutable std::map<int32_t, const NyAlarmResult*> mPassedResults;
    std::shared_ptr<NyFramePool> mFramePool;
    // Counts clearResults(); each consumer's count at its link. Under the
    // frames mutex.
    uint64_t mResultEpoch = 0;
    QHash<KaFrameTask*, uint64_t> mResultEpochs;
    std::atomic<int> mAutoDropBatch{0};
    std::atomic<bool> mResultsAwaited{false};
    // Bytes of every consumer's backlog, and whether a backlog waits for its
    // consumer's room. Under the statistics mutex.
    qint64 mBacklogBytes = 0;
    std::atomic<bool> mBacklogWaiting{false};
    quint64 mMissEpisodes = 0; // under the statistics mutex
    std::atomic<bool> mTrimRequested{false};
    std::atomic<int> mMemoryHandBacks{0};
    std::condition_variable mWaitForContinue;
    std::mutex mMutexContinue;
    uint64_t mContinueWakeups = 0; // guarded by mMutexContinue

    // ---- plot-data extraction ----------------------------------------------
    // Run on pool threads, at most one of each kind at a time. Each holds the
    // frames mutex only while it copies the packets it reads (copies share
    // frame and result), makes its answer from the copies without it, and
    // answers with a signal: the raster ones emit valueExtracted,
    // extractRgSum emits rgSumExtracted and extractLive infoExtracted. The
    // peak shift rotates every spectrum to the right: displayed column c
    // shows source channel (c - shift) mod 1024.
public:
    // Nothing when the frame is not held or its packet lacks the kind.
    void extractFrame(int frameno, KaPacketTypeEnum ptype, int peakShift);
    // One line of szMin.width() values per frame held, at least
    // szMin.height() lines; always emits.
    void extractRow(int row, int frameno, KaPacketTypeEnum ptype, const QSize& szMin, int peakShift);
    // One line per range gate (at most 128) of at least szMin.width() frame
    // columns; column is a displayed channel. Always emits.
    void extractColumn(int column, int frameno, KaPacketTypeEnum ptype, const QSize& szMin, int peakShift);
    // Per range gate the sum of (value - 1) over the channels left after the
    // cuts; the peak shift does not move them. Nothing when the frame is not
    // held, its packet lacks the kind, or no channel is left.
    void extractRgSum(int frameno, KaPacketTypeEnum ptype, int chLeft, int chRight, int peakShift);
    // Always emits, possibly an empty list.
    void extractLive(int frameno, KaActivityPlotId plotid);
    // One live series of a held frame's result, one point (value, range
    // gate) per gate, velocities in m/s; defValue for anything else. The
    // caller holds mutex().
    QVector<QPointF> liveData(int frameno, KaActivityPlotId plotid, const QVector<QPointF>& defValue) const;

private:
    // Copies of the packets of frameno and frameno - 1, or empty packets
    // for frames not held. With the frames mutex held.
    KaPacket heldPacket(int frameno) const;
    KaPacket heldPacketBefore(int frameno) const;
    // The held packet of frameno when it contains the kind, else null.
    // With the frames mutex held, valid while it is.
    const KaPacket* heldWith(int frameno, KaPacketTypeEnum ptype) const;
    // What a pass over the ring reads, copied under the frames mutex (which
    // copyRing takes): the packet of every frame held that contains the kind
    // (an empty one for each other frame), the packets of frameno and
    // frameno - 1 for the answer, and the ring's size.
    struct RingCopy
    {
        std::vector<KaPacket> packets;
        KaPacket shown;
        KaPacket before;
        int ringSize = 0;
    };
    RingCopy copyRing(int frameno, KaPacketTypeEnum ptype) const;
};

Q_DECLARE_METATYPE(KaFrameStore::RasterResult)

#endif // KAFRAMESTORE_H
