/*
 * Makes test packets, runs scripted tasks and records what the engine reports from its threads.
 * Packets get their identity from the url, which the consumer notes together with the frame number
 * the store assigned. Each collector guards its lists with a mutex, and those a test can wait on
 * notify a condition variable after adding an entry. The signal collectors use direct connections,
 * so their entries are written on the emitting thread and need no event loop. Warnings go through
 * a handler for the whole process into global lists that a test takes and thereby empties.
 */
#include "support.h"

#include <cstdio>

namespace enginetest {

namespace {

// The condition is checked under the lock, first at once and then after each wake-up, so an event
// that came before the call is not missed. The result is false only if it still does not hold when
// the time is up.
template <typename Pred>
bool waitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int ms, Pred pred)
{
    return cv.wait_for(lock, std::chrono::milliseconds(ms), pred);
}

// Guards both lists below, since messages can be logged from several threads at once.
std::mutex gWarningsMutex;
QStringList gWarnings;
QStringList gStoreDebug;

void handler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    // The engine's debug lines would drown the test output; the store's
    // own are kept for the tests that look at them.
    if (type == QtDebugMsg) {
        if (msg.startsWith(QLatin1String("str:"))) {
            std::lock_guard<std::mutex> lock(gWarningsMutex);
            // Lines beyond 10000 are ignored until takeStoreDebugLines() empties the list, which
            // bounds the memory of a long run.
            if (gStoreDebug.size() < 10000)
                gStoreDebug.append(msg);
        }
        return;
    }
    {
        // Everything that is not a debug message counts as a warning here. The lock ends before
        // the printing, so slow output does not hold up other threads.
        std::lock_guard<std::mutex> lock(gWarningsMutex);
        gWarnings.append(msg);
    }
    fprintf(stderr, "%s\n", qPrintable(msg));
}

} // namespace

NyFrame makeFrame(int gates, uint32_t base)
{
    NyFrame fr(gates);
    for (int g = 0; g < gates; ++g) {
        uint32_t* row = fr.data(g);
        // Numbers the cells on through the gates: with base 0 and 1024 channels, gate 2, channel 5
        // holds 2 * 1024 + 5 = 2053.
        for (int c = 0; c < RRD_NR_SAMPLES; ++c)
            row[c] = base + uint32_t(g * RRD_NR_SAMPLES + c);
    }
    return fr;
}

QList<KaPacket> makePackets(int n, const QString& prefix, int from)
{
    // All packets are built from this one frame, so their data cannot tell them apart; only the
    // url does. With n = 5 and from = 30 the urls end in 30 to 34.
    const NyFrame fr = makeFrame(3);
    QList<KaPacket> list;
    for (int i = 0; i < n; ++i) {
        KaPacket p(fr, 0);
        p.setUrl(prefix + QString::number(from + i));
        list.append(p);
    }
    return list;
}

void installMessageHandler()
{
    qInstallMessageHandler(handler);
}

QStringList takeStoreDebugLines()
{
    std::lock_guard<std::mutex> lock(gWarningsMutex);
    QStringList d;
    // Taking and emptying is one step under the lock, so a line logged meanwhile is left for the
    // next call and not lost.
    d.swap(gStoreDebug);
    return d;
}

QStringList takeWarnings()
{
    std::lock_guard<std::mutex> lock(gWarningsMutex);
    QStringList w;
    // Swapped under the lock for the same reason: a warning is returned by exactly one call.
    w.swap(gWarnings);
    return w;
}

// ---- CountingConsumer -------------------------------------------------------

CountingConsumer::CountingConsumer(const QString& name, bool deleteOnFinished) : KaFrameTask(name, deleteOnFinished)
{
}

// Runs on the thread that hands out the frames, not on the consumer's own, so the batch size is
// noted under the lock. The base class then takes the packets, which also works before the
// consumer runs.
void CountingConsumer::consume(const QList<KaPacket>& frs)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mBatchSizes.append(frs.size());
    }
    KaFrameTask::consume(frs);
}

void CountingConsumer::processCore()
{
    while (!isAborted()) {
        KaPacket p = mQueueIn.dequeue(KA_WAIT_FOREVER);
        // The wait can end because of the abort, so the flag is checked again before the packet is
        // looked at. Packets still queued at that point are not recorded.
        if (isAborted())
            break;
        if (!p.isValid()) {
            std::lock_guard<std::mutex> lock(mMutex);
            ++mInvalid;
            continue;
        }
        // Called without the lock, so the function may take its time or read this consumer's
        // lists. It comes before the recording: once waitForReceived() counts a packet, its
        // callback has returned.
        if (onPacket)
            onPacket(p);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mFramenos.append(p.frameno());
            mUrls.append(p.url());
            mChanged.notify_all();
        }
    }
}

// The lists are handed out as copies of their own: a shared buffer's
// reference count is read without ordering by the thread that appends,
// which the thread sanitizer rightly reports.
QVector<int> CountingConsumer::framenos() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return QVector<int>(mFramenos.cbegin(), mFramenos.cend());
}

QStringList CountingConsumer::urls() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return QStringList(mUrls.cbegin(), mUrls.cend());
}

QVector<int> CountingConsumer::batchSizes() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return QVector<int>(mBatchSizes.cbegin(), mBatchSizes.cend());
}

int CountingConsumer::received() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mFramenos.size();
}

int CountingConsumer::invalidSeen() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mInvalid;
}

bool CountingConsumer::waitForReceived(int n, int ms) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return waitOn(mChanged, lock, ms, [&] { return mFramenos.size() >= n; });
}

// ---- ProducerTask -----------------------------------------------------------

ProducerTask::ProducerTask(const QList<QList<KaPacket>>& batches, bool dropFrames, bool waitForAbort,
                           bool deleteOnFinished)
    : KaFrameTask(QStringLiteral("Producer"), deleteOnFinished), mBatches(batches), mDropFrames(dropFrames),
      mWaitForAbort(waitForAbort)
{
}

void ProducerTask::processCore()
{
    // The const view keeps the loop from detaching the list, which would copy it if it is shared.
    for (const QList<KaPacket>& batch : qAsConst(mBatches)) {
        // Checked between batches, so after an abort no further batch is started.
        if (isAborted())
            return;
        push(batch);
    }
    // The queue serves only as a place to sleep. The loop goes back to waiting if something other
    // than an abort ends the wait.
    while (mWaitForAbort && !isAborted())
        mQueueIn.dequeue(KA_WAIT_FOREVER);
}

// ---- FunctionTask -----------------------------------------------------------

FunctionTask::FunctionTask(const QString& name, std::function<void(FunctionTask&)> fn, bool deleteOnFinished,
                           std::atomic<QThread*>* deletedOn)
    : KaFrameTask(name, deleteOnFinished), mFn(std::move(fn)), mDeletedOn(deletedOn)
{
}

FunctionTask::~FunctionTask()
{
    // Optional, and written in the destructor, so the variable must outlive the task.
    if (mDeletedOn)
        mDeletedOn->store(QThread::currentThread());
}

void FunctionTask::processCore()
{
    // Stored before the function is called, so the function itself can already ask ranOn().
    mRanOn = QThread::currentThread();
    if (mFn)
        mFn(*this);
}

void FunctionTask::waitForAbort()
{
    while (!isAborted())
        mQueueIn.dequeue(KA_WAIT_FOREVER);
}

// ---- FinishedLog ------------------------------------------------------------

FinishedLog::FinishedLog(KaThreadController& ctrl)
{
    // The direct connection runs the lambda on the thread that emits, which is why it locks. The
    // context object ties the connection to this log, so it ends when the log is destroyed.
    QObject::connect(
        &ctrl, &KaThreadController::finishedTask, &mContext,
        [this](QString name, QString desc, KaFrameTaskStatus status, QString error) {
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mRecords.append({name, desc, status, error});
                mChanged.notify_all();
            }
        },
        Qt::DirectConnection);
}

FinishedLog::~FinishedLog() = default;

QList<FinishedRecord> FinishedLog::records() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRecords;
}

bool FinishedLog::waitForCount(int n, int ms) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return waitOn(mChanged, lock, ms, [&] { return mRecords.size() >= n; });
}

// Returns the first match, so for a name that finished several times it is the earliest record.
FinishedRecord FinishedLog::find(const QString& name) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    for (const FinishedRecord& r : mRecords)
        if (r.name == name)
            return r;
    return {QString(), QString(), KaFrameTaskStatus(-1), QString()};
}

// ---- StoreLog ---------------------------------------------------------------

StoreLog::StoreLog(KaFrameStore& store)
{
    // For both range signals a is the start; the other two kinds leave b at 0, and only
    // AlarmCalculated carries a result.
    QObject::connect(
        &store, &KaFrameStore::dataRangeChanged, &mContext,
        [this](int a, int b) {
            add({StoreEvent::DataRange, a, b, {}});
        },
        Qt::DirectConnection);
    QObject::connect(
        &store, &KaFrameStore::alarmRangeChanged, &mContext,
        [this](int a, int b) {
            add({StoreEvent::AlarmRange, a, b, {}});
        },
        Qt::DirectConnection);
    QObject::connect(
        &store, &KaFrameStore::alarmCalculated, &mContext,
        [this](int n, KaAlarmResultSharedPtr r) {
            add({StoreEvent::AlarmCalculated, n, 0, r});
        },
        Qt::DirectConnection);
    QObject::connect(
        &store, &KaFrameStore::maxFramesReached, &mContext,
        [this]() {
            add({StoreEvent::MaxFrames, 0, 0, {}});
        },
        Qt::DirectConnection);
}

StoreLog::~StoreLog() = default;

// Called on the thread that emits the signal, so entries from different threads are put in one
// order here.
void StoreLog::add(const StoreEvent& e)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.append(e);
    mChanged.notify_all();
}

QList<StoreEvent> StoreLog::events() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mEvents;
}

// Keeps the order of arrival, so the i-th entry of a kind is the i-th signal of it since the last
// clear().
QList<StoreEvent> StoreLog::events(StoreEvent::Kind kind) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    QList<StoreEvent> list;
    for (const StoreEvent& e : mEvents)
        if (e.kind == kind)
            list.append(e);
    return list;
}

int StoreLog::count(StoreEvent::Kind kind) const
{
    // Takes no lock itself: events() locks the same mutex, which is not recursive, so locking here
    // as well would block.
    return events(kind).size();
}

void StoreLog::clear()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.clear();
}

// Searches the whole log and not just the newest entry, so a range reported earlier also satisfies
// it. Call clear() first when only a new one should count.
bool StoreLog::waitForDataRange(int start, int len, int ms) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return waitOn(mChanged, lock, ms, [&] {
        for (const StoreEvent& e : mEvents)
            if (e.kind == StoreEvent::DataRange && e.a == start && e.b == len)
                return true;
        return false;
    });
}

bool StoreLog::waitForCount(StoreEvent::Kind kind, int n, int ms) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return waitOn(mChanged, lock, ms, [&] {
        int c = 0;
        // The comparison adds 1 for a match and 0 otherwise. Signals since the last clear() count,
        // including those from before the call.
        for (const StoreEvent& e : mEvents)
            c += e.kind == kind;
        return c >= n;
    });
}

} // namespace enginetest
