#include "kaframestore.h"

#include <QDebug>

#include <ny/framepool.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <new>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "kaenginelog.h"

namespace {

constexpr qint64 kFrameChannels = RRD_NR_SAMPLES;
// Frames handed to one consumer per pass of the store loop.
constexpr int kBatchSize = 10;
// Longest wait on a full ring before the loop looks again.
constexpr std::chrono::milliseconds kFullWait(500);
// The pool keeps at most this part of the memory budget.
constexpr qint64 kPoolBudgetShare = 16;
// Frames the pool makes ahead for the reader while nothing leaves the ring:
// enough that the reader never waits for them, little beside the ring.
constexpr int kPoolSpareFrames = 16;
constexpr qint64 kPoolSpareBytes = qint64(16) << 20;

} // namespace

KaFrameStore::KaFrameStore()
    : KaFrameTask(kaTaskName(KaTaskKind::Store), false, nullptr), mMemoryBudget(defaultMemoryBudget()),
      mFramePool(std::make_shared<NyFramePool>())
{
    mFramePool->setSpare(kPoolSpareFrames, kPoolSpareBytes);
    updatePoolLimits();
}

qint64 KaFrameStore::defaultMemoryBudget()
{
    qint64 limit = std::numeric_limits<qint64>::max();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0)
        limit = qint64(pages) * qint64(pageSize);
    rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
        rl.rlim_cur < rlim_t(std::numeric_limits<qint64>::max()))
        limit = std::min(limit, qint64(rl.rlim_cur));
    return limit / 2;
}

void KaFrameStore::setHistoryBytes(qint64 bytes)
{
    const qint64 before = mHistoryBytes.exchange(std::max<qint64>(0, bytes));
    // Less held beside the ring may leave room for the next frame.
    if (bytes < before)
        wakeContinue();
}

void KaFrameStore::setMemoryBudget(qint64 bytes)
{
    mMemoryBudget = bytes > 0 ? bytes : defaultMemoryBudget();
    updatePoolLimits();
    wakeContinue();
}

KaFrameStore::~KaFrameStore() = default;

void KaFrameStore::wakeContinue()
{
    std::lock_guard<std::mutex> lock(mMutexContinue);
    ++mContinueWakeups;
    mWaitForContinue.notify_all();
}

void KaFrameStore::abort()
{
    KaFrameTask::abort();
    wakeContinue();
}

bool KaFrameStore::canConsume() const
{
    if (isAborted() || mQueueIn.count() >= mMaxCacheFrames.load())
        return false;
    // Packets that wait while the frames held are at the memory budget are
    // enough: more would only add to what cannot be stored.
    const qint64 queued = mQueuedBytes.load();
    return queued == 0 || mHeldBytes.load() + mHistoryBytes.load() + queued < mMemoryBudget.load();
}

void KaFrameStore::countQueued(qint64 bytes)
{
    mQueuedBytes = std::max<qint64>(0, mQueuedBytes.load() + bytes);
}

void KaFrameStore::consume(const KaPacket& fr)
{
    const qint64 bytes = fr.memoryBytes();
    noteProducer();
    std::lock_guard<std::mutex> lock(mQueuedMutex);
    KaFrameTask::consume(fr);
    countQueued(bytes);
}

void KaFrameStore::consume(const QList<KaPacket>& frs)
{
    qint64 bytes = 0;
    for (const KaPacket& p : frs)
        bytes += p.memoryBytes();
    noteProducer();
    std::lock_guard<std::mutex> lock(mQueuedMutex);
    KaFrameTask::consume(frs);
    countQueued(bytes);
}

void KaFrameStore::registerConsumer(KaFrameTask* task)
{
    {
        std::lock_guard<std::mutex> consumersLock(consumersMutex());
        addConsumerLocked(task);
        std::lock_guard<std::mutex> statsLock(mConsumerStatsMutex);
        mConsumerStats.insert(task, TaskStats(KA_PACKET_TYPE_ORIGINAL, 0));
        std::lock_guard<std::mutex> framesLock(mFramesMutex);
        mResultEpochs.insert(task, mResultEpoch);
        // Wakes a loop blocked in dequeue, so that it serves the new consumer.
        if (mQueueIn.count() == 0)
            mQueueIn.enqueue(KaPacket());
    }
    wakeContinue();
}

void KaFrameStore::finishConsumer(KaFrameTask* task)
{
    std::lock_guard<std::mutex> consumersLock(consumersMutex());
    if (!consumersLocked().contains(task))
        return;
    {
        std::lock_guard<std::mutex> statsLock(mConsumerStatsMutex);
        {
            TaskStats& stats = mConsumerStats[task];
            std::lock_guard<std::mutex> framesLock(mFramesMutex);
            const int head = mFrames.head();
            int cursor = std::max(stats.mFramenoCurrent, mFrames.tail());
            QList<KaPacket> rest;
            // Its frames in order: held ones before the passed ones it has
            // still to get, the passed ones, and the held ones after them.
            while (!stats.mBacklog.empty()) {
                const int passed = stats.mBacklog.front().frameno();
                for (; cursor < std::min(head, passed); ++cursor)
                    rest.append(mFrames.slot(cursor));
                rest.append(stats.mBacklog.front());
                stats.mBacklog.pop_front();
                cursor = std::max(cursor, std::max(passed + 1, mFrames.tail()));
            }
            for (; cursor < head; ++cursor)
                rest.append(mFrames.slot(cursor));
            if (!rest.isEmpty())
                task->consume(rest);
        }
        forgetStats(task);
    }
    removeConsumerLocked(task);
}

void KaFrameStore::deregisterConsumer(KaFrameTask* task)
{
    std::lock_guard<std::mutex> consumersLock(consumersMutex());
    removeConsumerLocked(task);
    std::lock_guard<std::mutex> statsLock(mConsumerStatsMutex);
    forgetStats(task);
}

void KaFrameStore::forgetStats(KaFrameTask* task)
{
    {
        std::lock_guard<std::mutex> framesLock(mFramesMutex);
        mResultEpochs.remove(task);
    }
    const auto it = mConsumerStats.find(task);
    if (it == mConsumerStats.end())
        return;
    mBacklogBytes -= it->mBacklogBytes;
    mConsumerStats.erase(it);
}

QList<KaFrameTask*> KaFrameStore::servingOrder() const
{
    QList<KaFrameTask*> order = consumersLocked();
    std::stable_partition(order.begin(), order.end(),
                          [](KaFrameTask* c) { return kaTaskKind(c->name()) == KaTaskKind::Record; });
    return order;
}

bool KaFrameStore::serveConsumers()
{
    bool more = false;
    bool backlogWaiting = false;
    std::lock_guard<std::mutex> consumersLock(consumersMutex());
    for (KaFrameTask* c : servingOrder()) {
        std::lock_guard<std::mutex> statsLock(mConsumerStatsMutex);
        TaskStats& stats = mConsumerStats[c];
        if (c->isAborted())
            continue;
        std::lock_guard<std::mutex> framesLock(mFramesMutex);
        const int head = mFrames.head();
        int cursor = std::max(stats.mFramenoCurrent, mFrames.tail());
        // Frames passed on while this consumer was behind come in their
        // place: after the frames held before them, before those stored since.
        const int end = stats.mBacklog.empty() ? head : std::min(head, stats.mBacklog.front().frameno());
        if (cursor < end) {
            const int batchEnd = std::min(cursor + kBatchSize, end);
            QList<KaPacket> batch;
            batch.reserve(batchEnd - cursor);
            for (int n = cursor; n < batchEnd; ++n)
                batch.append(mFrames.slot(n));
            c->consume(batch);
            stats.mFramenoCurrent = batchEnd;
            if (batchEnd < head || !stats.mBacklog.empty())
                more = true;
            continue;
        }
        if (!stats.mBacklog.empty()) {
            serveBacklog(c, stats);
            // Not `more`: the loop would spin while the consumer is busy.
            if (!stats.mBacklog.empty())
                backlogWaiting = true;
            else if (std::max(stats.mFramenoCurrent, mFrames.tail()) < head)
                more = true;
        } else {
            stats.mFramenoCurrent = cursor;
        }
    }
    mBacklogWaiting = backlogWaiting;
    return more;
}

void KaFrameStore::emitDataRange()
{
    const int tail = mFrames.tail();
    emit dataRangeChanged(tail, mFrames.head() - tail);
}

qint64 KaFrameStore::storedCost(const KaPacket& p) const
{
    qint64 cost = p.memoryBytes();
    if (!p.hasResult()) {
        // The result it will get: as large as the last one, or, before the
        // first, two matrices of the frame's size (a background and an
        // averaged current frame of its own).
        const qint64 matrix = qint64(p.frame().height()) * kFrameChannels * qint64(sizeof(float));
        cost += mResultBytes > 0 ? mResultBytes : 2 * matrix;
    }
    return cost;
}

bool KaFrameStore::fullFor(qint64 nextCost) const
{
    if (mFrames.isFull())
        return true;
    // At least one frame, or a frame larger than the budget would stop
    // the source for good.
    if (mFrames.count() == 0)
        return false;
    return mHeldBytes.load() + mHistoryBytes.load() + nextCost > mMemoryBudget.load();
}

bool KaFrameStore::hasRoomFor(const KaPacket& p)
{
    const qint64 cost = storedCost(p);
    if (!fullFor(cost)) {
        mBudgetLogged = false;
        mPendingCost = 0;
        return true;
    }
    mPendingCost = cost;
    if (!mFrames.isFull() && !mBudgetLogged) {
        mBudgetLogged = true;
        emit memoryLimitReached(mFrames.count());
        qCDebug(kaLogStore) << "str:" << this << "Store is full: the" << mFrames.count() << "frames held take"
                            << mHeldBytes.load() / (1024 * 1024) << "MB of a memory budget of"
                            << mMemoryBudget.load() / (1024 * 1024) << "MB; the next frame needs"
                            << cost / (1024 * 1024) << "MB more";
    }
    return false;
}

void KaFrameStore::releaseSlot(KaPacket& slot)
{
    const qint64 bytes = slot.memoryBytes();
    mHeldBytes = std::max<qint64>(0, mHeldBytes.load() - bytes);
    recycleLeaving(slot);
    slot = KaPacket();
}

bool KaFrameStore::recycleLeaving(KaPacket& p)
{
    // The result may hold the frame it was made from: let go of it first,
    // so that the frame's count says whether anybody else still sees it.
    // Nobody can take a new share meanwhile: every other share comes from
    // the ring, under the frames mutex this caller holds.
    p.clearResults();
    return !p.frame().empty() && mFramePool->recycle(p.frame());
}

void KaFrameStore::updatePoolLimits()
{
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    mFramePool->setLimits(std::max(1, mFrames.size()), mMemoryBudget.load() / kPoolBudgetShare);
}

void KaFrameStore::requestTrim()
{
    mTrimRequested = true;
    // The loop may wait for input (an empty list wakes it and adds
    // nothing) or on a full ring.
    mQueueIn.enqueue(QList<KaPacket>());
    wakeContinue();
}

void KaFrameStore::trimIfRequested()
{
    if (!mTrimRequested.exchange(false))
        return;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    ++mMemoryHandBacks;
}

void KaFrameStore::processCore()
{
    while (!isAborted()) {
        trimIfRequested();
        const bool more = serveConsumers();
        const uint64_t wakeups = continueWakeups();
        if (storeNextPacket(more) != StoreStep::RingFull)
            continue;
        // Full: a live input goes on past the ring, play drops evaluated
        // frames, or, once every consumer has had its frames, the loop waits.
        if (!more && passingWanted()) {
            passPending();
            continue;
        }
        if (dropForPlay() || more)
            continue;
        waitForRoom(wakeups);
    }
}

uint64_t KaFrameStore::continueWakeups()
{
    std::lock_guard<std::mutex> lock(mMutexContinue);
    return mContinueWakeups;
}

KaFrameStore::Room KaFrameStore::roomForNext()
{
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    const bool passed = mPassed.load() > 0;
    // After frames passed on, only room made for the next one ends the
    // pass-through, whatever limits the ring.
    if (mFrames.isFull() || (passed && fullLocked()))
        return Room::None;
    return passed ? Room::AfterPassed : Room::Free;
}

KaFrameStore::StoreStep KaFrameStore::storeNextPacket(bool more)
{
    const Room room = roomForNext();
    if (room == Room::None)
        return StoreStep::RingFull;
    if (room == Room::AfterPassed && !leavePassedFrames())
        return StoreStep::Again; // a consumer still has frames held to receive
    if (!takeNextPacket(more))
        return StoreStep::Again; // a wake-up without a packet uses no frame number
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    if (dropPendingOfOldSource())
        return StoreStep::Again;
    // A packet that finds no room waits here, counted as queued, until
    // frames are dropped.
    if (!hasRoomFor(mPending))
        return StoreStep::RingFull;
    storePending();
    return StoreStep::Stored;
}

bool KaFrameStore::takeNextPacket(bool more)
{
    if (mPending.isValid())
        return true;
    uint64_t clears = 0;
    KaPacket p = mQueueIn.dequeue(more ? 0 : waitStepMs(), clears);
    if (!p.isValid())
        return false;
    notifyRoom();
    mPending = p;
    mPendingClears = clears;
    return true;
}

bool KaFrameStore::dropPendingOfOldSource()
{
    // A clear() since the packet was taken means it belongs to the source
    // before the clear (whose count clear() has dropped).
    if (mPendingClears == mQueueIn.clearCount())
        return false;
    mPending = KaPacket();
    mPendingCost = 0;
    return true;
}

void KaFrameStore::storePending()
{
    // The counts change before the ring shows the frame, so that a reader
    // without the lock that sees it sees them too; a packet its slot still
    // held counts no more.
    const qint64 bytes = mPending.memoryBytes();
    const qint64 replaced = mFrames.slot(mFrames.head()).memoryBytes();
    mHeldBytes = std::max<qint64>(0, mHeldBytes.load() - replaced) + bytes;
    {
        std::lock_guard<std::mutex> lock(mQueuedMutex);
        countQueued(-bytes);
    }
    mFrames.push(mPending);
    mPending = KaPacket();
    emitDataRange();
}

bool KaFrameStore::dropForPlay()
{
    // Play's flow control: evaluated frames make room for the next ones.
    const int autoDrop = mAutoDropBatch.load();
    return autoDrop > 0 && !passingWanted() && dropEvaluatedFrames(autoDrop) > 0;
}

void KaFrameStore::waitForRoom(uint64_t wakeups)
{
    emit maxFramesReached();
    std::unique_lock<std::mutex> lock(mMutexContinue);
    const std::chrono::milliseconds step(mBacklogWaiting.load() ? waitStepMs() : kFullWait.count());
    mWaitForContinue.wait_for(lock, step, [this, wakeups] { return mContinueWakeups != wakeups || isAborted(); });
}

void KaFrameStore::setMaxFrames(int maxFrames, int cacheFrames)
{
    bool shrunk = false;
    {
        std::lock_guard<std::mutex> framesLock(mFramesMutex);
        // Bounded: the slots themselves take memory before any frame.
        const int size = std::min(std::max(1, maxFrames), kMaxFramesLimit);
        const int tail = mFrames.tail();
        if (mFrames.resize(size)) {
            // Frames a smaller ring did not keep count no more.
            qint64 held = 0;
            for (int n = mFrames.tail(); n < mFrames.head(); ++n)
                held += mFrames.slot(n).memoryBytes();
            shrunk = held < mHeldBytes.load();
            mHeldBytes = held;
        }
        mMaxCacheFrames = std::min(cacheFrames, kMaxFramesLimit);
        if (mFrames.tail() != tail)
            emitDataRange();
    }
    updatePoolLimits();
    // The ring holds less for good: what it let go of goes back to the
    // system, as it does for a new source.
    if (shrunk)
        requestTrim();
    wakeContinue();
}

void KaFrameStore::clear()
{
    std::lock_guard<std::mutex> statsLock(mConsumerStatsMutex);
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    // Passed frames of the old source wait for nobody any more.
    for (TaskStats& stats : mConsumerStats) {
        stats.mBacklog.clear();
        stats.mBacklogBytes = 0;
        stats.mMissing = false;
    }
    mBacklogBytes = 0;
    mBacklogWaiting = false;
    {
        std::lock_guard<std::mutex> lock(mQueuedMutex);
        reset();
        mQueuedBytes = 0;
    }
    mFrames.clear();
    mHeldBytes = 0;
    mResultBytes = 0;
    mPendingCost = 0;
    mBudgetLogged = false;
    clearPassed();
    // A new source begins: the frames kept for the old one go too, and the
    // memory of all goes back to the system.
    mFramePool->clear();
    requestTrim();
    emit dataRangeChanged(0, 0);
}

void KaFrameStore::dropFrames(int nFrames)
{
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    dropLocked(std::min(std::max(1, nFrames), mFrames.count()));
}

void KaFrameStore::dropLocked(int n)
{
    // The packets of the dropped frames are released at once, so that
    // their memory counts no more.
    mFrames.dropOldest(n, [this](KaPacket& slot) { releaseSlot(slot); });
    wakeContinue();
    notifyRoom();
    emitDataRange();
}

void KaFrameStore::clearResults()
{
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    qint64 held = 0;
    for (int n = mFrames.tail(); n < mFrames.head(); ++n) {
        KaPacket& p = mFrames.slot(n);
        p.clearResults();
        held += p.memoryBytes();
    }
    mHeldBytes = held;
    forgetPassedResults();
    ++mResultEpoch;
    wakeContinue();
}

void KaFrameStore::setAutoDrop(int batch)
{
    mAutoDropBatch = std::max(0, batch);
    wakeContinue();
}

void KaFrameStore::setResultsAwaited(bool on)
{
    mResultsAwaited = on;
    wakeContinue();
}

int KaFrameStore::droppableFrames(int batch) const
{
    const int tail = mFrames.tail();
    int end = std::min(mFrames.head(), tail + std::max(0, batch));
    for (KaFrameTask* c : consumersLocked()) {
        const auto it = mConsumerStats.constFind(c);
        if (!c->isAborted() && it != mConsumerStats.constEnd())
            end = std::min(end, std::max(it->mFramenoCurrent, tail));
    }
    if (mResultsAwaited.load()) {
        int n = tail;
        while (n < end && mFrames.slot(n).hasResult())
            ++n;
        end = n;
    }
    return std::max(0, end - tail);
}

int KaFrameStore::dropEvaluatedFrames(int batch)
{
    std::lock_guard<std::mutex> consumersLock(consumersMutex());
    std::lock_guard<std::mutex> statsLock(mConsumerStatsMutex);
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    const int n = droppableFrames(batch);
    if (n > 0)
        dropLocked(n);
    return n;
}

unsigned long KaFrameStore::waitStepMs() const
{
    constexpr unsigned long kBacklogWaitMs = 10;
    return mBacklogWaiting.load() ? kBacklogWaitMs : KA_WAIT_FOREVER;
}

bool KaFrameStore::contains(int frameno, KaPacketTypeEnum ptype) const
{
    return containsFrame(frameno) && mFrames.slot(frameno).contains(ptype);
}

bool KaFrameStore::isEmpty() const
{
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    return mFrames.count() == 0;
}

bool KaFrameStore::isFull() const
{
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    return fullLocked();
}

bool KaFrameStore::fullLocked() const
{
    if (mPendingCost > 0)
        return fullFor(mPendingCost);
    const int head = mFrames.head();
    return fullFor(mFrames.count() > 0 ? storedCost(mFrames.slot(head - 1)) : 0);
}

KaPacket KaFrameStore::value(int frameno, const KaPacket& defValue) const
{
    return containsFrame(frameno) ? mFrames.slot(frameno) : defValue;
}

NyFrame KaFrameStore::valueFrame(int frameno, const NyFrame& defValue) const
{
    return containsFrame(frameno) ? mFrames.slot(frameno).frame() : defValue;
}

void KaFrameStore::onAlarmCalculated(int frameno, KaAlarmResultSharedPtr result)
{
    onAlarmCalculated(nullptr, frameno, std::move(result));
}

void KaFrameStore::onAlarmCalculated(KaFrameTask* from, int frameno, KaAlarmResultSharedPtr result)
{
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    if (from && from->isAborted()) {
        // An aborted task linked before the results were last cleared was
        // replaced by a new detection: its result would be taken for the
        // new one's. (Aborted otherwise, its last result still counts.)
        const auto it = mResultEpochs.constFind(from);
        if (it == mResultEpochs.constEnd() || *it != mResultEpoch)
            return;
    }
    const int queued = mQueueIn.count();
    const int tail = mFrames.tail();
    const int head = mFrames.head();
    if (frameno >= head || frameno < tail) {
        if (onPassedResult(frameno, result))
            return;
        const QByteArray range = QStringLiteral("[%1:%2;%3]").arg(tail).arg(head).arg(head - tail).toLatin1();
        qWarning() << "str:" << this << "Store alarm calculated is out of range!" << frameno
                   << "mFrames:" << range.constData() << "mQueueIn:" << queued;
        return;
    }
    KaPacket& p = mFrames.slot(frameno);
    const qint64 before = p.memoryBytes();
    p.setResult(result);
    mHeldBytes = std::max<qint64>(0, mHeldBytes.load() - before + p.memoryBytes());
    if (result)
        mResultBytes = kaResultMemoryBytes(*result);
    // A full ring waits for results while play drops evaluated frames.
    if (mAutoDropBatch.load() > 0 && fullLocked())
        wakeContinue();
    // Called by the alarm task as a slot: running out of memory for the
    // queued signals must not end that task.
    try {
        emit alarmRangeChanged(tail, frameno - tail);
        emit alarmCalculated(frameno, result);
    } catch (const std::bad_alloc&) {
        qWarning() << "str:" << this << "Out of memory: the result of frame" << frameno << "is not shown";
    }
}

// ---- a live stream that goes on while the view is paused --------------------

namespace {

// Results of frames passed on that are kept for the window's test, at most.
constexpr size_t kPassedResultsKept = 4096;
// Ranges of passed frame numbers kept while their results are awaited.
constexpr size_t kPassedRangesKept = 256;

} // namespace

void KaFrameStore::setPassWhenFull(bool on)
{
    mPassWhenFull = on;
    wakeContinue();
}

void KaFrameStore::noteProducer()
{
    // Called by the producer itself while it pushes: it is alive.
    KaFrameTask* p = producer();
    mInputLive = p && p->shouldDropFrames();
}

void KaFrameStore::clearPassed()
{
    mPassed = 0;
    forgetPassedResults();
    mInputLive = false;
}

void KaFrameStore::forgetPassedResults()
{
    // A new detection evaluates the frames held and then the stream's next
    // ones: the results of the frames passed before are no longer current,
    // nor will they come.
    mPassedRanges.clear();
    mPassedResults.clear();
}

bool KaFrameStore::aConsumerLags()
{
    const int tail = mFrames.tail();
    const int head = mFrames.head();
    for (KaFrameTask* c : consumersLocked()) {
        if (!c->isAborted() && std::max(mConsumerStats[c].mFramenoCurrent, tail) < head)
            return true;
    }
    return false;
}

void KaFrameStore::passPending()
{
    if (!mPending.isValid()) {
        uint64_t clears = 0;
        const unsigned long wait =
            mBacklogWaiting.load() ? waitStepMs() : static_cast<unsigned long>(kFullWait.count());
        KaPacket p = mQueueIn.dequeue(wait, clears);
        if (!p.isValid()) {
            // The ring is full meanwhile, as for a file input.
            if (!mBacklogWaiting.load())
                emit maxFramesReached();
            return;
        }
        mPending = p;
        mPendingClears = clears;
    }
    std::lock_guard<std::mutex> consumersLock(consumersMutex());
    std::lock_guard<std::mutex> statsLock(mConsumerStatsMutex);
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    if (dropPendingOfOldSource())
        return;
    // Room made, or play on meanwhile: the packet is stored in its turn.
    // Its cost is what isFull() weighs from now on, so that the loop and
    // the window see the same room.
    mPendingCost = storedCost(mPending);
    if (!passingWanted() || !fullFor(mPendingCost))
        return;
    // The stream is read at the radar's pace whatever the consumers do: a
    // consumer still behind on the frames held, or with a full input, gets
    // the frame later from its backlog, or misses it.
    const int frameno = mFrames.head() + mPassed.load();
    mPending.setFrameno(frameno);
    const QList<KaPacket> one{mPending};
    for (KaFrameTask* c : servingOrder()) {
        if (!c->isAborted())
            passTo(c, mConsumerStats[c], mPending, one);
    }
    if (!mPassedRanges.empty() && mPassedRanges.back().second == frameno)
        mPassedRanges.back().second = frameno + 1;
    else
        mPassedRanges.emplace_back(frameno, frameno + 1);
    if (mPassedRanges.size() > kPassedRangesKept)
        mPassedRanges.erase(mPassedRanges.begin());
    mPassed = mPassed.load() + 1;
    {
        std::lock_guard<std::mutex> lock(mQueuedMutex);
        countQueued(-mPending.memoryBytes());
    }
    mPending = KaPacket();
    mPendingCost = 0;
}

int KaFrameStore::backlogLimit() const
{
    return std::max(mFrames.size(), kBacklogFloor);
}

void KaFrameStore::passTo(KaFrameTask* c, TaskStats& stats, const KaPacket& p, const QList<KaPacket>& one)
{
    // What the consumer holds of passed frames: its input and its backlog.
    // A recording is bounded by the memory left free alone (it is what an
    // operator cannot make again), every other consumer also by a ring's
    // worth of frames.
    const qint64 bytes = p.memoryBytes();
    const int holds = c->queuedCount() + int(stats.mBacklog.size());
    const qint64 free =
        mMemoryBudget.load() - mHeldBytes.load() - mHistoryBytes.load() - mQueuedBytes.load() - mBacklogBytes;
    const bool record = kaTaskKind(c->name()) == KaTaskKind::Record;
    if ((record || holds < backlogLimit()) && qint64(holds + 1) * bytes <= free) {
        const int head = mFrames.head();
        const bool caughtUp = std::max(stats.mFramenoCurrent, mFrames.tail()) >= head;
        if (caughtUp && stats.mBacklog.empty()) {
            c->consume(one);
            stats.mFramenoCurrent = p.frameno() + 1;
        } else {
            // After the frames held it has still to get.
            stats.mBacklog.push_back(p);
            stats.mBacklogBytes += bytes;
            mBacklogBytes += bytes;
            mBacklogWaiting = true;
        }
        return;
    }
    if (!stats.mMissing) {
        stats.mMissing = true;
        stats.mMissEpisode = ++mMissEpisodes;
        stats.mMissedFrames = 0;
    }
    ++stats.mMissedFrames;
    emit framesMissed(kaTaskKind(c->name()), stats.mMissEpisode, stats.mMissedFrames);
}

void KaFrameStore::serveBacklog(KaFrameTask* c, TaskStats& stats)
{
    // A batch at a time while its input is short, so that the frames wait
    // here, in order, rather than in its input.
    if (c->queuedCount() >= 2 * kBatchSize)
        return;
    QList<KaPacket> batch;
    const int n = std::min(kBatchSize, int(stats.mBacklog.size()));
    batch.reserve(n);
    for (int i = 0; i < n; ++i) {
        const qint64 bytes = stats.mBacklog.front().memoryBytes();
        stats.mBacklogBytes -= bytes;
        mBacklogBytes -= bytes;
        batch.append(stats.mBacklog.front());
        stats.mBacklog.pop_front();
    }
    c->consume(batch);
    stats.mFramenoCurrent = batch.back().frameno() + 1;
    // Caught up: a later miss is a new episode.
    if (stats.mBacklog.empty() && c->queuedCount() < 2 * kBatchSize)
        stats.mMissing = false;
}

bool KaFrameStore::leavePassedFrames()
{
    std::lock_guard<std::mutex> consumersLock(consumersMutex());
    std::lock_guard<std::mutex> statsLock(mConsumerStatsMutex);
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    const int passed = mPassed.load();
    if (passed == 0)
        return true;
    if (aConsumerLags())
        return false;
    mFrames.dropAllAndSkip(passed, [this](KaPacket& slot) { releaseSlot(slot); });
    mPassed = 0;
    emitDataRange();
    return true;
}

bool KaFrameStore::onPassedResult(int frameno, const KaAlarmResultSharedPtr& result)
{
    // Results come in frame order: ranges before this frame are done.
    while (!mPassedRanges.empty() && mPassedRanges.front().second <= frameno)
        mPassedRanges.erase(mPassedRanges.begin());
    if (mPassedRanges.empty() || frameno < mPassedRanges.front().first)
        return false;
    mPassedRanges.front().first = frameno + 1;
    if (mPassedRanges.front().first == mPassedRanges.front().second)
        mPassedRanges.erase(mPassedRanges.begin());
    mPassedResults[frameno] = result.data();
    while (mPassedResults.size() > kPassedResultsKept)
        mPassedResults.erase(mPassedResults.begin());
    try {
        emit alarmCalculated(frameno, result);
    } catch (const std::bad_alloc&) {
        qWarning() << "str:" << this << "Out of memory: the result of frame" << frameno << "is not shown";
    }
    return true;
}

bool KaFrameStore::isPassedResult(int frameno, const KaAlarmResultSharedPtr& result) const
{
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    const auto it = mPassedResults.find(frameno);
    if (it == mPassedResults.end() || it->second != result.data())
        return false;
    // The window takes results in order: the ones before are done with.
    mPassedResults.erase(mPassedResults.begin(), std::next(it));
    return true;
}
