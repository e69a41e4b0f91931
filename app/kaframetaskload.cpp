#include "kaframetaskload.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <ny/file.h>

#include "kaenginelog.h"
#include "kaframestore.h"

namespace {

// A batch of a file goes when one read took longer than this (ms) ...
constexpr qint64 kSlowReadMs = 50;
// ... when the reads since the last batch took longer than this (ms) ...
constexpr int32_t kBatchTimeMs = 1000;
// ... or when it holds more than this many frames ...
constexpr int kBatchFrames = 100;
// ... or more than this many bytes: a batch of large frames is memory the
// store cannot yet count.
constexpr qint64 kBatchBytes = qint64(64) << 20;
// The most the read-ahead threads hold of the sources after the current one
// (and of the current one) before they wait for the loader: a few minute
// files of a day's recording, a small part of what the store may hold.
constexpr qint64 kReadAheadBytes = qint64(64) << 20;
// At most this many read-ahead threads.
constexpr int kReadAheadThreadsMax = 3;
// How many nice steps the read-ahead threads run below the rest of the
// program.
constexpr int kReadAheadNice = 5;

// Reading ahead is work the loader needs only later. On a machine with few
// cores, or one that does other work, the read-ahead threads took the time
// slices the window's thread waited for (during Play over minute files a
// 10 ms timer was late by 24-28 ms at the 99th percentile on two cores and
// by 82-126 ms beside twelve busy loops; 12 and 26 ms with them lowered).
// Called on a read-ahead thread itself: the threads are the read-ahead's
// own, so the lower priority ends with them and never reaches the loader,
// detection or recording.
void lowerReadAheadPriority()
{
#ifdef __linux__
    // On Linux a thread's id names that thread alone to setpriority.
    const id_t self = id_t(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, self);
    if (errno == 0)
        setpriority(PRIO_PROCESS, self, std::min(19, nice + kReadAheadNice));
#endif
}

// What reading the next frame of a source gave.
enum class ReadResult
{
    Frame,
    End,
    Error
};

// Reads the next frame of an open source into a packet of that source; on an
// error the reason is the source's error text.
ReadResult readFrame(NyFile& file, const QString& url, KaPacket* p, QString* reason)
{
    NyFrame frame;
    if (!file.read(frame)) {
        // The end of the data with no error behind it; data that end inside
        // a frame are an error of the stream.
        if (file.atEnd() && file.isOpen())
            return ReadResult::End;
        *reason = file.strerror();
        return ReadResult::Error;
    }
    *p = KaPacket(frame, 0);
    p->setUrl(url);
    return ReadResult::Frame;
}

// Whether a read of the source may wait for its writer without limit: a
// stream, standard input, a named pipe or a device. Files (and names that
// are not there, whose open fails at once) are read as fast as they go.
bool waitsForWriter(const QString& url)
{
    if (url == QLatin1String("-") || nyIsStreamAddress(url))
        return true;
    const QFileInfo info(url);
    return info.exists() && !info.isFile() && !info.isDir();
}

// Whether a source may be read ahead on another thread. A source that waits
// for its writer is read only in its turn: it waits for its peer, and a
// stream is never held back.
bool readableAhead(const QString& url)
{
    return !waitsForWriter(url);
}

} // namespace

// Reads the sources of a list of files ahead of the loader on a few threads
// of its own, each source whole and in list order of starting, while the
// loader hands on the frames of the current one. The loader takes each
// source's open result, frames and end from here in list order, so that
// what it pushes and reports is what reading the sources one after another
// gives. The frames held here are bounded: a thread waits while the sources
// ahead hold kReadAheadBytes, and the current source never holds more.
class KaLoadReadAhead
{
public:
    KaLoadReadAhead(const QStringList& urls, int threads, qint64 budget, std::shared_ptr<NyFramePool> pool,
                    std::function<void(int)> ended)
        : mUrls(urls), mBudget(budget), mPool(std::move(pool)), mEnded(std::move(ended)), mSources(size_t(urls.size()))
    {
        for (int i = 0; i < threads; ++i) {
            try {
                mThreads.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break; // fewer threads, or none: the loader reads alone
            }
        }
    }

    ~KaLoadReadAhead()
    {
        abort();
        for (std::thread& t : mThreads)
            t.join();
    }

    KaLoadReadAhead(const KaLoadReadAhead&) = delete;
    KaLoadReadAhead& operator=(const KaLoadReadAhead&) = delete;

    int threads() const { return int(mThreads.size()); }

    // Any thread: every wait here ends, and no more is read.
    void abort()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mAborted = true;
        mLoaderWait.notify_all();
        mReaderWait.notify_all();
    }

    // The loader: waits until source i has been opened; false when aborted.
    bool opened(int i, bool* isOpen, bool* isNetwork, QString* error)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        Source& s = mSources[size_t(i)];
        mLoaderWait.wait(lock, [&] { return mAborted || s.opened; });
        if (mAborted)
            return false;
        *isOpen = s.isOpen;
        *isNetwork = s.isNetwork;
        *error = s.openError;
        return true;
    }

    // The loader: the next frame of source i, or its end; an error without
    // a reason when aborted.
    ReadResult next(int i, KaPacket* p, QString* reason)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        Source& s = mSources[size_t(i)];
        mLoaderWait.wait(lock, [&] { return mAborted || !s.packets.empty() || s.ended; });
        if (mAborted)
            return ReadResult::Error;
        if (s.packets.empty()) {
            *reason = s.reason;
            return s.end;
        }
        *p = std::move(s.packets.front().first);
        const qint64 bytes = s.packets.front().second;
        s.packets.pop_front();
        s.bytes -= bytes;
        mBytes -= bytes;
        mReaderWait.notify_all();
        return ReadResult::Frame;
    }

    // The loader: done with source i, it goes on with the next.
    void done(int i)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        Source& s = mSources[size_t(i)];
        mBytes -= s.bytes;
        s.bytes = 0;
        s.packets.clear();
        mCurrent = i + 1;
        mReaderWait.notify_all();
    }

private:
    struct Source
    {
        bool opened = false;
        bool isOpen = false;
        bool isNetwork = false;
        QString openError;
        // The frames read and not yet taken, each with the bytes it holds.
        std::deque<std::pair<KaPacket, qint64>> packets;
        qint64 bytes = 0;
        bool ended = false; // nothing follows the packets
        ReadResult end = ReadResult::End;
        QString reason;
    };

    // A reading thread: the next source not yet started, until none is left.
    void work()
    {
        lowerReadAheadPriority();
        for (;;) {
            int i;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                if (mAborted || mNext >= mUrls.size())
                    return;
                i = mNext++;
            }
            try {
                read(i);
            } catch (const std::bad_alloc&) {
                end(i, ReadResult::Error, QStringLiteral("Out of memory!"));
            }
            bool aborted;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                aborted = mAborted;
            }
            if (!aborted)
                mEnded(i);
        }
    }

    void end(int i, ReadResult result, const QString& reason)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        Source& s = mSources[size_t(i)];
        if (!s.opened) {
            s.opened = true;
            s.openError = reason;
        }
        s.ended = true;
        s.end = result;
        s.reason = reason;
        mLoaderWait.notify_all();
    }

    void read(int i)
    {
        const QString url = mUrls.at(i);
        NyFile file;
        file.open(url, 'r', 0);
        file.setFramePool(mPool);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            Source& s = mSources[size_t(i)];
            s.opened = true;
            s.isOpen = file.isOpen();
            s.isNetwork = file.isNetwork();
            if (!s.isOpen) {
                s.openError = file.strerror();
                s.ended = true;
            }
            mLoaderWait.notify_all();
            if (!s.isOpen)
                return;
        }
        for (;;) {
            {
                // Before the read, so that a thread that waits holds no
                // frame beyond the bound.
                std::unique_lock<std::mutex> lock(mMutex);
                mReaderWait.wait(lock, [&] { return mAborted || !overBudget(i); });
                if (mAborted)
                    return;
            }
            KaPacket p;
            QString reason;
            const ReadResult r = readFrame(file, url, &p, &reason);
            const bool atEnd = r == ReadResult::Frame && file.atEnd();
            const qint64 bytes = r == ReadResult::Frame ? p.memoryBytes() : 0;
            std::lock_guard<std::mutex> lock(mMutex);
            Source& s = mSources[size_t(i)];
            if (r == ReadResult::Frame) {
                s.packets.emplace_back(std::move(p), bytes);
                s.bytes += bytes;
                mBytes += bytes;
                if (atEnd)
                    s.ended = true;
            } else {
                s.ended = true;
                s.end = r;
                s.reason = reason;
            }
            if (i == mCurrent)
                mLoaderWait.notify_all();
            if (s.ended)
                return;
        }
    }

    // With mMutex held: whether the thread of source i waits before reading
    // more of it. The current source is bounded on its own, so that the
    // sources ahead never keep the loader from its next frame.
    bool overBudget(int i) const
    {
        if (i == mCurrent)
            return mSources[size_t(i)].bytes >= mBudget;
        return mBytes >= mBudget;
    }

    const QStringList mUrls;
    const qint64 mBudget;
    const std::shared_ptr<NyFramePool> mPool;
    const std::function<void(int)> mEnded;
    std::mutex mMutex;
    std::condition_variable mLoaderWait; // a source opened, a frame read, an end
    std::condition_variable mReaderWait; // frames taken, the next source current
    std::vector<Source> mSources;
    int mNext = 0;     // the next source to start
    int mCurrent = 0;  // the source the loader hands on
    qint64 mBytes = 0; // held by all sources
    bool mAborted = false;
    std::vector<std::thread> mThreads;
};

// One source while it is read: where its frames come from, the batch they
// gather in before they are pushed, and whether the pulse that ends its
// reading is still owed.
struct KaFrameTaskLoad::SourceRead
{
    SourceRead(const QString& u, int i, KaLoadReadAhead* a) : url(u), index(i), ahead(a) {}

    // The next frame, from the file or from its read-ahead; after a frame
    // at the file's end, the end.
    ReadResult next(KaPacket* p, QString* reason)
    {
        if (ahead)
            return ahead->next(index, p, reason);
        if (fileEnded)
            return ReadResult::End;
        const ReadResult r = readFrame(file, url, p, reason);
        fileEnded = r == ReadResult::Frame && file.atEnd();
        return r;
    }

    const QString& url;
    const int index;
    // Null when the source is read here, from file.
    KaLoadReadAhead* const ahead;
    NyFile file;
    bool fileEnded = false;

    bool isOpen = false;
    bool isNetwork = false;
    QString openError;

    // Every frame goes on its own, as soon as it is read.
    bool eachFrame = false;
    QList<KaPacket> batch;
    int32_t batchMs = 0; // spent on the reads of the batch
    qint64 batchBytes = 0;
    int frames = 0;

    // Given the opening pulse, the reading owes the one that ends it.
    bool pulseOwed = false;
};

KaFrameTaskLoad::KaFrameTaskLoad(const QStringList& urls)
    : KaFrameTask(kaTaskName(KaTaskKind::Loader), true, nullptr), mUrls(urls)
{
    mClock.start();
}

qint64 KaFrameTaskLoad::clockMs() const
{
    return mClock.elapsed();
}

void KaFrameTaskLoad::readAheadEnded(int)
{
}

KaFrameTaskLoad::~KaFrameTaskLoad() = default;

void KaFrameTaskLoad::abort()
{
    KaFrameTask::abort();
    // A read on a silent stream would wait for the radar without limit; the
    // shut-down ends it as at the end of the data, and the loop, which tests
    // the abort flag first, ends the run as aborted.
    std::lock_guard<std::mutex> lock(mCurrentMutex);
    if (mCurrent)
        mCurrent->shutdown();
    if (mReadAhead)
        mReadAhead->abort();
}

QString KaFrameTaskLoad::description() const
{
    if (mUrls.size() > 2)
        return QStringLiteral("%1(%2 files)").arg(name()).arg(mUrls.size());
    return QStringLiteral("%1(%2)").arg(name(), mUrls.join(QStringLiteral(", ")));
}

bool KaFrameTaskLoad::shouldDropFrames()
{
    return mShouldDropFrames.load();
}

void KaFrameTaskLoad::setReadAheadThreads(int threads)
{
    mReadAheadThreads = threads;
}

int KaFrameTaskLoad::defaultReadAheadThreads()
{
    // The store, the alarm task and the window keep three cores busy; the
    // loader's own thread mostly waits for the readers.
    const int cores = int(std::thread::hardware_concurrency());
    return std::max(0, std::min(kReadAheadThreadsMax, cores - 3));
}

void KaFrameTaskLoad::setCurrent(NyFile* file)
{
    std::lock_guard<std::mutex> lock(mCurrentMutex);
    mCurrent = file;
}

void KaFrameTaskLoad::setReadAhead(KaLoadReadAhead* ahead)
{
    std::lock_guard<std::mutex> lock(mCurrentMutex);
    mReadAhead = ahead;
}

void KaFrameTaskLoad::processCore()
{
    // A list of files is read ahead: the next sources are inflated and
    // parsed on other threads while the current one is handed on. A single
    // source, and any list with a stream, standard input or a pipe in it, is
    // read here, one source after another.
    std::unique_ptr<KaLoadReadAhead> ahead;
    // Frames are read into the memory of frames the store let go of.
    mFramePool.reset();
    for (KaFrameTask* c : consumers()) {
        if (const auto* store = dynamic_cast<const KaFrameStore*>(c))
            mFramePool = store->framePool();
    }
    const int threads = mReadAheadThreads < 0 ? defaultReadAheadThreads() : mReadAheadThreads;
    if (threads > 0 && mUrls.size() > 1 && std::all_of(mUrls.cbegin(), mUrls.cend(), readableAhead)) {
        qint64 budget = kReadAheadBytes;
        for (KaFrameTask* c : consumers()) {
            if (const auto* store = dynamic_cast<const KaFrameStore*>(c))
                budget = std::min(budget, store->memoryBudget() / 8);
        }
        ahead.reset(new KaLoadReadAhead(mUrls, std::min(threads, kReadAheadThreadsMax), std::max<qint64>(budget, 1),
                                        mFramePool, [this](int i) { readAheadEnded(i); }));
        if (ahead->threads() == 0)
            ahead.reset();
    }
    // Known to abort() while the run lasts; let go of before the threads end.
    struct Registered
    {
        Registered(KaFrameTaskLoad* task, KaLoadReadAhead* ahead) : mTask(task) { mTask->setReadAhead(ahead); }
        ~Registered() { mTask->setReadAhead(nullptr); }
        KaFrameTaskLoad* mTask;
    } registered(this, ahead.get());
    // An abort that came before the registration.
    if (ahead && isAborted())
        ahead->abort();

    // A source that cannot be opened or read is reported and passed over:
    // one damaged minute file (a recording cut by a crash, an empty one)
    // must not hide the recordings after it. The run's end names the first
    // failure and counts the others; each is one line of the log.
    int failures = 0;
    QString firstFailure;
    bool lastFailed = false;
    for (int i = 0; i < mUrls.size(); ++i) {
        QString failure;
        if (!readSource(i, ahead.get(), &failure))
            return;
        if (ahead)
            ahead->done(i);
        lastFailed = !failure.isEmpty();
        if (!lastFailed)
            continue;
        if (failures++ == 0)
            firstFailure = failure;
        if (mUrls.size() > 1)
            qWarning() << "tsk:" << this << failure;
    }
    // The closing pulse; a last source that failed has given its own (a
    // read error) or none (an open error), as a single source always did.
    if (!lastFailed)
        emit toggle();
    if (failures == 0)
        return;
    if (failures == 1)
        throw firstFailure;
    throw failures == 2
        ? QCoreApplication::translate("KaFrameTaskLoad", "%1 (and 1 more source failed)").arg(firstFailure)
        : QCoreApplication::translate("KaFrameTaskLoad", "%1 (and %2 more sources failed)")
              .arg(firstFailure)
              .arg(failures - 1);
}

bool KaFrameTaskLoad::readSource(int index, KaLoadReadAhead* ahead, QString* failure)
{
    SourceRead source(mUrls.at(index), index, ahead);
    // Known to abort() from before the open until the file is closed, so that
    // an abort during the connection to a stream, or one that comes just
    // before it, ends the connect too. A source read ahead is another
    // thread's; the read-ahead's abort ends the waits for it.
    struct Current
    {
        Current(KaFrameTaskLoad* task, NyFile* file) : mTask(task) { mTask->setCurrent(file); }
        ~Current() { mTask->setCurrent(nullptr); }
        KaFrameTaskLoad* mTask;
    } current(this, ahead ? nullptr : &source.file);
    if (!openSource(source))
        return false;

    qCDebug(kaLogTask) << "tsk:" << this << "Loading" << source.url;
    mShouldDropFrames = source.isNetwork;
    if (!source.isOpen) {
        *failure = QCoreApplication::translate("KaFrameTaskLoad", "File open error! Reason: %1, Name: %2")
                       .arg(source.openError, source.url);
        return true;
    }
    return readFrames(source, failure);
}

bool KaFrameTaskLoad::openSource(SourceRead& source)
{
    if (endedByAbort(source))
        return false;
    if (source.ahead) {
        if (!source.ahead->opened(source.index, &source.isOpen, &source.isNetwork, &source.openError))
            return false;
    } else {
        source.file.open(source.url, 'r', 0);
        source.file.setFramePool(mFramePool);
        source.isOpen = source.file.isOpen();
        source.isNetwork = source.file.isNetwork();
        if (!source.isOpen)
            source.openError = source.file.strerror();
    }
    // Aborted while the source was being opened: nothing was read, no pulse
    // was given, and the run ends as aborted rather than as an open error.
    return !endedByAbort(source);
}

bool KaFrameTaskLoad::readFrames(SourceRead& source, QString* failure)
{
    // The next read of a source that waits for its writer may not return for
    // as long as the radar stays silent: a frame held in the batch meanwhile
    // would reach neither the store nor the detection, and the last frames
    // before a silence are the ones an alarm needs most. Each frame of such
    // a source goes as soon as it is read; files go in batches.
    source.eachFrame = !source.ahead && waitsForWriter(source.url);
    emit toggle();
    source.pulseOwed = true;
    for (;;) {
        const qint64 start = clockMs();
        KaPacket p;
        QString reason;
        const ReadResult r = source.next(&p, &reason);
        if (r != ReadResult::Frame) {
            if (endedByAbort(source))
                return false;
            if (r == ReadResult::End)
                return finishAtEnd(source, failure);
            return finishAtDamage(source, reason, failure);
        }
        ++source.frames;
        noteFrameRead(source.url, source.frames == 1);
        if (endedByAbort(source))
            return false;
        addToBatch(source, p, start);
        if (endedByAbort(source))
            return false;
    }
}

void KaFrameTaskLoad::addToBatch(SourceRead& source, const KaPacket& p, qint64 start)
{
    source.batch.append(p);
    source.batchBytes += p.memoryBytes();
    source.batchMs += int32_t(clockMs() - start);
    if (source.eachFrame || clockMs() - start > kSlowReadMs || source.batchMs > kBatchTimeMs ||
        source.batch.size() > kBatchFrames || source.batchBytes > kBatchBytes)
        pushBatch(source);
}

void KaFrameTaskLoad::pushBatch(SourceRead& source)
{
    if (source.batch.isEmpty())
        return;
    push(source.batch);
    source.batch.clear();
    source.batchMs = 0;
    source.batchBytes = 0;
}

bool KaFrameTaskLoad::finishAtEnd(SourceRead& source, QString* failure)
{
    pushBatch(source);
    // The abort may come while the last batch waits for the store.
    if (endedByAbort(source))
        return false;
    // A source without a single frame is not a success, even when its end
    // came cleanly: nothing at all was in it.
    if (source.frames == 0) {
        giveEndPulse(source);
        *failure = readError(QCoreApplication::translate("KaFrameTaskLoad", "the source holds no data"), source.url);
    }
    return true;
}

bool KaFrameTaskLoad::finishAtDamage(SourceRead& source, QString reason, QString* failure)
{
    // Every frame read before the damage is handed on, so that a cut
    // recording shows all it holds; then the damage is reported.
    if (source.frames == 0)
        reason = noFrameReason(reason);
    pushBatch(source);
    giveEndPulse(source);
    if (endedByAbort(source))
        return false;
    *failure = readError(reason, source.url);
    return true;
}

bool KaFrameTaskLoad::endedByAbort(SourceRead& source)
{
    if (!isAborted())
        return false;
    giveEndPulse(source);
    return true;
}

void KaFrameTaskLoad::giveEndPulse(SourceRead& source)
{
    if (!source.pulseOwed)
        return;
    source.pulseOwed = false;
    emit toggle();
}

QString KaFrameTaskLoad::noFrameReason(const QString& reason)
{
    return QCoreApplication::translate("KaFrameTaskLoad", "no frame in the data (%1)").arg(reason);
}

QString KaFrameTaskLoad::readError(const QString& reason, const QString& url)
{
    return QCoreApplication::translate("KaFrameTaskLoad", "File read error! Reason: %1, Name: %2").arg(reason, url);
}

void KaFrameTaskLoad::noteFrameRead(const QString& url, bool firstOfSource)
{
    ++mFramesRead;
    if (firstOfSource) {
        // The list is read in order: the source is the next one of that name
        // (a source that failed may have been left out).
        const int i = mUrls.indexOf(url, mReadSource + 1);
        mReadSource = i >= 0 ? i : mReadSource + 1;
    }
    // A clock of its own: the batching rules' clock is theirs alone.
    if (!mReadReported.isValid())
        mReadReported.start();
    if (firstOfSource || mShouldDropFrames || mReadReported.elapsed() >= 100) {
        mReadReported.restart();
        emit framesRead(mReadSource, mFramesRead);
    }
}
