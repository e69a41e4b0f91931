#include "kaframetaskload.h"

#include <QCoreApplication>
#include <QDebug>

#include <ny/file.h>

namespace {

// A batch goes when one read took longer than this (ms) ...
constexpr qint64 kSlowReadMs = 50;
// ... when the reads since the last batch took longer than this (ms) ...
constexpr int32_t kBatchTimeMs = 1000;
// ... or when it holds more than this many frames ...
constexpr int kBatchFrames = 100;
// ... or more than this many bytes: a batch of large frames is memory the
// store cannot yet count.
constexpr qint64 kBatchBytes = qint64(64) << 20;

} // namespace

KaFrameTaskLoad::KaFrameTaskLoad(const QStringList& urls)
    : KaFrameTask(QStringLiteral("Loader"), true, nullptr), mUrls(urls)
{
    mClock.start();
}

qint64 KaFrameTaskLoad::clockMs() const
{
    return mClock.elapsed();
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

void KaFrameTaskLoad::setCurrent(NyFile* file)
{
    std::lock_guard<std::mutex> lock(mCurrentMutex);
    mCurrent = file;
}

void KaFrameTaskLoad::processCore()
{
    for (const QString& url : qAsConst(mUrls)) {
        if (!readSource(url))
            return;
    }
    emit toggle();
}

bool KaFrameTaskLoad::readSource(const QString& url)
{
    // Known to abort() from before the open until the file is closed, so that
    // an abort during the connection to a stream, or one that comes just
    // before it, ends the connect too.
    NyFile file;
    struct Current
    {
        Current(KaFrameTaskLoad* task, NyFile* file) : mTask(task) { mTask->setCurrent(file); }
        ~Current() { mTask->setCurrent(nullptr); }
        KaFrameTaskLoad* mTask;
    } current(this, &file);
    if (isAborted())
        return false;
    file.open(url, 'r', 0);
    // Aborted while the source was being opened: nothing was read, no pulse
    // was given, and the run ends as aborted rather than as an open error.
    if (isAborted())
        return false;

    qDebug() << "tsk:" << this << "Loading" << url;
    mShouldDropFrames = file.isNetwork();
    if (!file.isOpen())
        throw QCoreApplication::translate("KaFrameTaskLoad", "File open error! Reason: %1, Name: %2").arg(file.strerror(), url);

    emit toggle();
    QList<KaPacket> batch;
    int32_t sum = 0;
    qint64 batchBytes = 0;
    int frames = 0;
    for (;;) {
        const qint64 start = clockMs();
        NyFrame frame;
        if (!file.read(frame)) {
            if (isAborted()) {
                emit toggle();
                return false;
            }
            // The end of the data with no error behind it; data that end
            // inside a frame are an error of the stream.
            if (file.atEnd() && file.isOpen())
                break;
            // Every frame read before the damage is handed on, so that a cut
            // recording shows all it holds; then the damage is reported.
            const QString reason = frames == 0 ? noFrameReason(file.strerror()) : file.strerror();
            if (!batch.isEmpty())
                push(batch);
            emit toggle();
            if (isAborted())
                return false;
            throw readError(reason, url);
        }
        ++frames;
        noteFrameRead(url, frames == 1);
        if (isAborted()) {
            emit toggle();
            return false;
        }
        KaPacket p(frame, 0);
        p.setUrl(url);
        batch.append(p);
        batchBytes += p.memoryBytes();
        sum += int32_t(clockMs() - start);
        if (clockMs() - start > kSlowReadMs || sum > kBatchTimeMs || batch.size() > kBatchFrames ||
            batchBytes > kBatchBytes) {
            push(batch);
            batch.clear();
            sum = 0;
            batchBytes = 0;
        }
        if (isAborted()) {
            emit toggle();
            return false;
        }
        if (file.atEnd())
            break;
    }
    if (!batch.isEmpty())
        push(batch);
    // The abort may come while the last batch waits for the store.
    if (isAborted()) {
        emit toggle();
        return false;
    }
    // A source without a single frame is not a success, even when its end
    // came cleanly: nothing at all was in it.
    if (frames == 0) {
        emit toggle();
        throw readError(QCoreApplication::translate("KaFrameTaskLoad", "the source holds no data"), url);
    }
    return true;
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
