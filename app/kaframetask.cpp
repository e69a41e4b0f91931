/*
 * Links tasks into a chain in which a producer pushes packets into the input queues of its
 * consumers, and runs a task's work with its outcome kept as a status and a text. A link has two
 * sides, the producer's consumer list and the consumer's producer pointer, which are set and
 * cleared together. A push asks a consumer whether it can take packets, then hands them over,
 * drops them or waits for a room signal. However processCore() ends, process() records the result
 * first and then undoes the task's links.
 */
#include "kaframetask.h"

#include <QCoreApplication>
#include <QDebug>

#include <chrono>
#include <exception>
#include <new>
#include <string>
#include <thread>

#include "kaenginelog.h"

namespace {

// Back-pressure step of a producer that waits for a consumer.
constexpr std::chrono::milliseconds kPushRetry(300);

// Read in both directions, by kaTaskName() and kaTaskKind(), so a kind added here gets both
// lookups at once.
const struct
{
    KaTaskKind kind;
    const char* name;
} kTaskNames[] = {
    {KaTaskKind::Store, "Store"},
    {KaTaskKind::Loader, "Loader"},
    {KaTaskKind::Alarm, "Alarm"},
    {KaTaskKind::Record, "Record"},
};

} // namespace

QString kaTaskName(KaTaskKind kind)
{
    for (const auto& t : kTaskNames) {
        if (t.kind == kind)
            return QString::fromLatin1(t.name);
    }
    // A kind without a table entry, such as Other, gives a null string.
    return QString();
}

// The comparison is exact and case-sensitive: "Alarm" gives KaTaskKind::Alarm, while "alarm" gives
// Other.
KaTaskKind kaTaskKind(const QString& taskName)
{
    for (const auto& t : kTaskNames) {
        if (taskName == QLatin1String(t.name))
            return t.kind;
    }
    return KaTaskKind::Other;
}

KaFrameTask::KaFrameTask(const QString& name, bool doDeleteOnFinished, QObject* parent)
    : QObject(parent), mQueueIn(-1), mName(name), mDoDeleteOnFinished(doDeleteOnFinished)
{
}

// Other tasks hold plain pointers to this one, so the links must go before the object does. After
// process() has already undone them, this finds nothing left to do.
KaFrameTask::~KaFrameTask()
{
    deregisterAll();
}

KaFrameTaskStatus KaFrameTask::exitCode() const
{
    std::lock_guard<std::mutex> lock(mStatusMutex);
    return mExitCode;
}

QString KaFrameTask::errorString() const
{
    std::lock_guard<std::mutex> lock(mStatusMutex);
    return mErrorString;
}

void KaFrameTask::setExitCode(KaFrameTaskStatus code)
{
    std::lock_guard<std::mutex> lock(mStatusMutex);
    mExitCode = code;
}

void KaFrameTask::setErrorString(const QString& text)
{
    std::lock_guard<std::mutex> lock(mStatusMutex);
    mErrorString = text;
}

// The caller holds mConsumersMutex. The list is not checked for duplicates: a task added twice is
// offered each packet twice, and removeConsumerLocked() takes out one entry at a time.
void KaFrameTask::addConsumerLocked(KaFrameTask* task)
{
    mConsumers.append(task);
    task->registerProducer(this);
    qCDebug(kaLogTask) << "tsk:" << this << "registering consumer" << task->name() << task;
}

void KaFrameTask::removeConsumerLocked(KaFrameTask* task)
{
    mConsumers.removeOne(task);
    task->deregisterProducer(this);
    qCDebug(kaLogTask) << "tsk:" << this << "deregistering consumer" << task->name() << task;
}

void KaFrameTask::registerConsumer(KaFrameTask* task)
{
    std::lock_guard<std::mutex> lock(mConsumersMutex);
    addConsumerLocked(task);
}

void KaFrameTask::deregisterConsumer(KaFrameTask* task)
{
    std::lock_guard<std::mutex> lock(mConsumersMutex);
    removeConsumerLocked(task);
}

void KaFrameTask::deregisterAll()
{
    std::lock_guard<std::mutex> lock(mConsumersMutex);
    for (KaFrameTask* c : qAsConst(mConsumers))
        c->deregisterProducer(this);
    mConsumers.clear();
    // Kept in a local because deregisterConsumer() calls back into deregisterProducer(), which
    // sets mProducer to null.
    KaFrameTask* producer = mProducer.load();
    if (producer) {
        // From here on canConsume() answers false to a producer that is still pushing.
        mDoConsume = false;
        producer->deregisterConsumer(this);
    }
    mProducer = nullptr;
}

void KaFrameTask::registerProducer(KaFrameTask* task)
{
    mProducer = task;
}

void KaFrameTask::deregisterProducer(KaFrameTask*)
{
    mProducer = nullptr;
}

QList<KaFrameTask*> KaFrameTask::consumers() const
{
    std::lock_guard<std::mutex> lock(mConsumersMutex);
    return mConsumers;
}

// The mutex stays locked for the whole push, so no consumer can be deregistered during a
// hand-over. Frames are counted per consumer: 5 frames taken by 2 consumers add 10 to
// mCountPushed. An abort ends the loop, and what was not yet handed over counts neither as pushed
// nor as dropped.
template <typename Packets>
void KaFrameTask::pushPackets(const Packets& packets, int n)
{
    std::lock_guard<std::mutex> lock(mConsumersMutex);
    const QList<KaFrameTask*> consumers = mConsumers;
    for (KaFrameTask* c : consumers) {
        while (!isAborted()) {
            // Taken before the test, so that room made after it is not
            // missed by the wait.
            const uint64_t seen = c->roomSignals();
            // Asked once for the whole call, so a list is handed over complete or not at all.
            if (c->canConsume()) {
                mCountPushed += n;
                c->consume(packets);
                break;
            }
            if (shouldDropFrames()) {
                mCountDropped += n;
                emit framesDropped(n);
                break;
            }
            // The timeout leads back to the abort and drop tests even if the consumer never
            // signals room.
            c->waitForRoom(seen, kPushRetry);
        }
    }
}

// A counter rather than a flag, so a signal sent before the wait starts still shows: with 7 seen
// and 8 now, waitForRoom() returns at once.
void KaFrameTask::notifyRoom()
{
    std::lock_guard<std::mutex> lock(mRoomMutex);
    ++mRoomSignals;
    mRoomChanged.notify_all();
}

uint64_t KaFrameTask::roomSignals() const
{
    std::lock_guard<std::mutex> lock(mRoomMutex);
    return mRoomSignals;
}

void KaFrameTask::waitForRoom(uint64_t seen, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mRoomMutex);
    mRoomChanged.wait_for(lock, timeout, [&] { return mRoomSignals != seen; });
}

void KaFrameTask::push(const KaPacket& fr)
{
    pushPackets(fr, 1);
}

void KaFrameTask::push(const QList<KaPacket>& frs)
{
    pushPackets(frs, frs.size());
}

// A failure takes precedence over an abort. When neither happened, the exit code is left as it is,
// so after a failed run reset() is needed to bring it back to KA_FRAME_TASK_OK.
void KaFrameTask::process()
{
    const QString desc = description();
    qCDebug(kaLogTask) << "tsk:" << this << desc << "Starting...";
    setErrorString(QString());

    // Whatever leaves processCore ends the run as an error with a text; the
    // tasks themselves throw message strings.
    QString failure;
    // Kept apart from the text, since an exception may carry an empty message or none; such a run
    // still counts as failed and gets the "Unknown error!" text.
    bool failed = false;
    try {
        processCore();
    } catch (const std::bad_alloc&) {
        // A static text: nothing has to be allocated to report it.
        failed = true;
        failure = QStringLiteral("Out of memory!");
    } catch (const QString& e) {
        failed = true;
        failure = e;
    } catch (const std::exception& e) {
        failed = true;
        failure = QString::fromLocal8Bit(e.what());
    } catch (const std::string& e) {
        failed = true;
        failure = QString::fromStdString(e);
    } catch (const char* e) {
        failed = true;
        failure = QString::fromLocal8Bit(e);
    } catch (...) {
        failed = true;
    }
    if (failed) {
        if (failure.isEmpty())
            failure = QCoreApplication::translate("KaFrameTask", "Unknown error!");
        setExitCode(KA_FRAME_TASK_ERROR);
        setErrorString(failure);
        // Building the log line may itself run out of memory; letting that escape would skip
        // deregisterAll() below.
        try {
            qCDebug(kaLogTask) << "tsk:" << this << desc << "An error occurred!" << failure;
        } catch (const std::bad_alloc&) {
        }
    } else if (isAborted()) {
        setExitCode(KA_FRAME_TASK_ABORTED);
        setErrorString(QCoreApplication::translate("KaFrameTask", "Aborted by user!"));
    }

    deregisterAll();

    const KaFrameTaskStatus code = exitCode();
    try {
        qCDebug(kaLogTask) << "tsk:" << this << desc << "Finished!"
                           << (code == KA_FRAME_TASK_OK ? QStringLiteral("Ok") : errorString())
                           << QStringLiteral("consumed=%1, pushed=%2, dropped=%3")
                                  .arg(countConsumed())
                                  .arg(countPushed())
                                  .arg(countDropped());
    } catch (const std::bad_alloc&) {
        // Only the log line is lost; the status stands.
    }
}

void KaFrameTask::abort()
{
    qCDebug(kaLogTask) << "tsk:" << this << "aborting...";
    // Set before the queue is aborted, so that code released by the queue already finds the flag.
    mDoAbort = true;
    mQueueIn.abort();
}

bool KaFrameTask::canConsume() const
{
    return !isAborted() && mDoConsume;
}

// Called by the producer from pushPackets(). The count covers frames put into the queue, whether
// or not they have been processed yet.
void KaFrameTask::consume(const KaPacket& fr)
{
    mCountConsumed += 1;
    mQueueIn.enqueue(fr);
}

void KaFrameTask::consume(const QList<KaPacket>& frs)
{
    mCountConsumed += frs.size();
    mQueueIn.enqueue(frs);
}

QString KaFrameTask::description() const
{
    return mName;
}

void KaFrameTask::reset()
{
    mQueueIn.clear();
    std::lock_guard<std::mutex> lock(mStatusMutex);
    mExitCode = KA_FRAME_TASK_OK;
    mErrorString = QString();
}

// With false, a producer waits for a full consumer; with true, pushPackets() counts the frames as
// dropped, emits framesDropped() and goes on to the next consumer.
bool KaFrameTask::shouldDropFrames()
{
    return false;
}
