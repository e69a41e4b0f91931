#include "kaframetaskrecord.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>

#include <zlib.h>

#include <QList>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kaenginelog.h"
#include "kaglobals.h"

namespace {

// A file is finished by the first frame that arrives more than this long
// (ms, monotonic) after it was opened.
constexpr qint64 kFileMs = 60 * 1000;
// Rotation leaves the task's own files alone while it holds no more of them.
constexpr int kFilesKept = 10;
// Files deleted per finished file when a limit is exceeded.
constexpr int kDeletePerFile = 2;
// Distinguishing suffixes tried for a name that exists already.
constexpr int kMaxSuffix = 1000;
// Frames written are flushed to the file at least this often (ms), and at
// once after a frame that came this long after the one before: a killed
// program or a power cut loses at most the last second of a recording.
constexpr qint64 kFlushMs = 1000;

struct FrameDeleter
{
    void operator()(RRD_FRAME* fr) const { rrd_frame_delete(fr); }
};

QString errnoText(int err)
{
    return QString::fromLocal8Bit(strerror(err));
}

// The reason of a failed gzip operation: the system's when it was an I/O
// error, else zlib's.
QString gzCause(gzFile handle, int savedErrno)
{
    int zerr = 0;
    const char* text = gzerror(handle, &zerr);
    return zerr == Z_ERRNO ? errnoText(savedErrno) : QString::fromLatin1(text);
}

} // namespace

struct KaFrameTaskRecord::OpenFile
{
    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    // Only reached with a file still open when the recording has failed
    // already; the close is then a last attempt to keep what was written.
    ~OpenFile()
    {
        if (handle)
            gzclose(handle);
    }

    gzFile handle = nullptr;
    // The descriptor under handle, owned by it; for the checks that the file
    // is still in the data folder.
    int fd = -1;
    QString name;
    // The monotonic time at which the file was opened; its minute counts
    // from here.
    qint64 startMs = 0;
    int32_t first = 0;
    int32_t last = 0;
    // The frames written since the last flush: they go into the new file
    // when this one turns out to be gone.
    QList<KaPacket> unflushedFrames;
    // Opened and not yet filed.
    bool unfiled = false;
    // Monotonic times of the last flush and of the last frame written, and
    // whether frames were written since that flush.
    qint64 flushedAt = 0;
    qint64 writtenAt = 0;
    bool unflushed = false;
};

KaFrameTaskRecord::KaFrameTaskRecord(KaFrameStore* /*store*/, QFileInfo recPath, int maxFiles, int preserveDiskSpace,
                                     QQueue<QPair<QDateTime, QString>> externMinuteFiles, QObject* parent)
    : KaFrameTask(kaTaskName(KaTaskKind::Record), true, parent), path(recPath), maxFls(maxFiles),
      preserveDS(preserveDiskSpace), externFiles(externMinuteFiles)
{
    mClock.start();
}

KaFrameTaskRecord::~KaFrameTaskRecord() = default;

void KaFrameTaskRecord::abort()
{
    KaFrameTask::abort();
}

bool KaFrameTaskRecord::shouldDropFrames()
{
    return mShouldDropFrames;
}

void KaFrameTaskRecord::alarm(int frameNo, bool alarmState)
{
    std::lock_guard<std::mutex> lock(mAlarmMutex);
    if (alarmState) {
        frameAlarmOn = frameNo;
        mAlarmStarted = true;
    } else {
        frameAlarmOff = frameNo;
    }
    mAlarmRunning = alarmState;
}

QDateTime KaFrameTaskRecord::currentDateTimeUtc() const
{
    return QDateTime::currentDateTimeUtc();
}

int KaFrameTaskRecord::querySpace(RRD_SPACE_INFO* info, const QByteArray& pathUtf8) const
{
    return rrd_space(info, pathUtf8.constData());
}

qint64 KaFrameTaskRecord::monotonicMs() const
{
    return mClock.elapsed();
}

void KaFrameTaskRecord::fail(const QString& what, const QString& cause) const
{
    qWarning() << "tsk:" << this << what << ":" << cause;
    const QString text = QCoreApplication::translate("KaFrameTaskRecord", "Recording error!");
    throw cause.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, cause);
}

void KaFrameTaskRecord::makeFolder(const QString& dir, const QString& what) const
{
    // Made a level at a time, so that the reason of a failure is the
    // system's own (no permission, a read-only or full disk, a file in the
    // way).
    const QString clean = QDir::cleanPath(dir);
    int at = clean.startsWith(QLatin1Char('/')) ? 1 : 0;
    for (;;) {
        const int slash = clean.indexOf(QLatin1Char('/'), at);
        const QString level = slash < 0 ? clean : clean.left(slash);
        const QByteArray native = QFile::encodeName(level);
        if (::mkdir(native.constData(), 0777) != 0) {
            const int err = errno;
            struct stat st;
            if (err != EEXIST)
                fail(QStringLiteral("cannot create %1 %2").arg(what, level), errnoText(err));
            if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                fail(QStringLiteral("cannot create %1 %2").arg(what, level), errnoText(ENOTDIR));
        }
        if (slash < 0)
            return;
        at = slash + 1;
    }
}

QString KaFrameTaskRecord::dataPath(const QString& name) const
{
    return mDataDir + QLatin1Char('/') + name;
}

QString KaFrameTaskRecord::alarmDir() const
{
    return QDir::cleanPath(mDataDir + QLatin1Char('/') + pAlarm);
}

namespace {

// Any directory entry takes a name, also a symbolic link whose target is
// missing: an exclusive create refuses such a name all the same.
bool isTaken(const QString& path)
{
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

QString KaFrameTaskRecord::freeName(const QDateTime& start) const
{
    QString stem = start.toString(Qt::ISODate);
    stem.remove(QLatin1Char(':'));
    stem.remove(QLatin1Char('-'));
    const QString alarms = alarmDir() + QLatin1Char('/');
    for (int i = 0; i < kMaxSuffix; ++i) {
        const QString name = (i == 0 ? stem : stem + QStringLiteral("_%1").arg(i)) + GZ_EXT0;
        if (!isTaken(dataPath(name)) && !isTaken(alarms + name))
            return name;
    }
    return QString();
}

void KaFrameTaskRecord::openFile(OpenFile& file, const KaPacket& p)
{
    // The wall clock gives the name only: after a step back it may be the
    // name of an earlier file, which freeName passes over.
    const QDateTime start = currentDateTimeUtc();
    file.first = p.frameno();
    file.last = p.frameno();
    // The file is created exclusively: a name taken meanwhile by someone
    // else is never overwritten, the next free one is tried instead.
    for (int attempt = 0; attempt < kMaxSuffix; ++attempt) {
        const QString name = freeName(start);
        if (name.isEmpty())
            break;
        const QString path = dataPath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int err = errno;
            if (err == EEXIST)
                continue;
            fail(QStringLiteral("cannot create %1").arg(path), errnoText(err));
        }
        file.handle = gzdopen(fd, "wb1");
        if (!file.handle) {
            const int err = errno;
            ::close(fd);
            ::unlink(QFile::encodeName(path).constData());
            fail(QStringLiteral("cannot start the gzip stream of %1").arg(path),
                 err ? errnoText(err) : QStringLiteral("out of memory"));
        }
        file.fd = fd;
        file.name = name;
        file.startMs = monotonicMs();
        file.flushedAt = file.startMs;
        file.writtenAt = file.startMs;
        file.unflushed = false;
        file.unflushedFrames.clear();
        file.unfiled = true;
        qCDebug(kaLogTask) << "tsk:" << this << "recording to" << path;
        return;
    }
    fail(QStringLiteral("no free file name in %1").arg(mDataDir), QStringLiteral("no free file name"));
}

void KaFrameTaskRecord::writeImage(OpenFile& file, const KaPacket& p)
{
    const RRD_FRAME* fr = p.frame().get_rrdall();
    // A frame that wraps a header and blocks kept apart has no image of its
    // own; the library assembles the stream image of it.
    std::unique_ptr<RRD_FRAME, FrameDeleter> assembled;
    if (!fr->buffer) {
        assembled.reset(rrd_frame_create_copy(fr));
        if (!assembled || !assembled->buffer)
            fail(QStringLiteral("cannot assemble frame %1 for %2").arg(p.frameno()).arg(dataPath(file.name)),
                 QStringLiteral("out of memory"));
        fr = assembled.get();
    }
    const unsigned size = unsigned(fr->buffer_size);
    errno = 0;
    if (size > 0 && gzwrite(file.handle, fr->buffer, size) != int(size)) {
        const int err = errno;
        fail(QStringLiteral("gzip write failed on %1").arg(dataPath(file.name)), gzCause(file.handle, err));
    }
    file.last = p.frameno();
}

void KaFrameTaskRecord::writeFrame(OpenFile& file, const KaPacket& p)
{
    writeImage(file, p);
    file.unflushedFrames.append(p);
    const qint64 now = monotonicMs();
    const bool slow = now - file.writtenAt >= kFlushMs;
    file.writtenAt = now;
    file.unflushed = true;
    if (slow || now - file.flushedAt >= kFlushMs)
        flushFile(file);
}

bool KaFrameTaskRecord::fileInPlace(const OpenFile& file) const
{
    struct stat own;
    if (::fstat(file.fd, &own) != 0)
        return true; // nothing to tell by; the writes report real failures
    if (own.st_nlink == 0)
        return false;
    // Still linked, but maybe no longer reachable under its name: the disk
    // was unmounted lazily, or the folder renamed away.
    struct stat named;
    if (::stat(QFile::encodeName(dataPath(file.name)).constData(), &named) != 0)
        return !(errno == ENOENT || errno == ENOTDIR);
    return own.st_dev == named.st_dev && own.st_ino == named.st_ino;
}

void KaFrameTaskRecord::replaceLostFile(OpenFile& file)
{
    qWarning() << "tsk:" << this << "the file" << dataPath(file.name)
               << "is no longer in the data folder (removed or unmounted); recording goes on in a new file";
    // What the old file still takes goes nowhere a user can reach: its
    // close may fail without harm.
    gzclose(file.handle);
    file.handle = nullptr;
    file.fd = -1;
    file.unfiled = false; // nothing left to file
    makeFolder(mDataDir, QStringLiteral("the data folder"));
    const QList<KaPacket> frames = file.unflushedFrames;
    openFile(file, frames.first());
    for (const KaPacket& p : frames)
        writeImage(file, p);
    file.unflushedFrames = frames;
}

void KaFrameTaskRecord::flushFile(OpenFile& file)
{
    if (!file.unflushedFrames.isEmpty() && !fileInPlace(file))
        replaceLostFile(file);
    errno = 0;
    const int rc = gzflush(file.handle, Z_SYNC_FLUSH);
    if (rc != Z_OK) {
        const int err = errno;
        fail(QStringLiteral("gzip flush failed on %1").arg(dataPath(file.name)), gzCause(file.handle, err));
    }
    file.flushedAt = monotonicMs();
    file.unflushed = false;
    file.unflushedFrames.clear();
}

unsigned long KaFrameTaskRecord::waitMs(const OpenFile& file) const
{
    if (!file.handle || !file.unflushed)
        return KA_WAIT_FOREVER;
    const qint64 left = file.flushedAt + kFlushMs - monotonicMs();
    return left > 0 ? static_cast<unsigned long>(left) : 0;
}

void KaFrameTaskRecord::closeFile(OpenFile& file)
{
    // The frames since the last flush are in a file that is still there.
    if (file.unflushed && !file.unflushedFrames.isEmpty() && !fileInPlace(file))
        replaceLostFile(file);
    gzFile handle = file.handle;
    file.handle = nullptr;
    file.fd = -1;
    file.unflushedFrames.clear();
    errno = 0;
    const int rc = gzclose(handle);
    if (rc != Z_OK) {
        const int err = errno;
        fail(QStringLiteral("gzip close failed on %1").arg(dataPath(file.name)),
             rc == Z_ERRNO ? errnoText(err) : QStringLiteral("zlib error %1").arg(rc));
    }
}

bool KaFrameTaskRecord::holdsAlarm(int first, int last) const
{
    std::lock_guard<std::mutex> lock(mAlarmMutex);
    if (!mAlarmStarted)
        return false;
    // The alarm covers the frames from its start to its end, both included;
    // a running alarm has no end yet.
    if (mAlarmRunning)
        return last >= frameAlarmOn;
    return last >= frameAlarmOn && first <= frameAlarmOff;
}

void KaFrameTaskRecord::fileFinished(const QString& name, int first, int last)
{
    if (!holdsAlarm(first, last)) {
        files.enqueue(qMakePair(int32_t(first), name));
        return;
    }
    // Alarm files are never entered in the rotation and never deleted. A
    // file that cannot be moved stays in the data folder.
    const QString dir = alarmDir();
    if (!QDir().mkpath(dir)) {
        qWarning() << "tsk:" << this << "cannot create the alarm folder" << dir << "; left in place:" << dataPath(name);
        return;
    }
    const QString target = dir + QLatin1Char('/') + name;
    QFile file(dataPath(name));
    if (!file.rename(target))
        qWarning() << "tsk:" << this << "cannot move" << dataPath(name) << "to" << target << ":" << file.errorString();
    else
        qCDebug(kaLogTask) << "tsk:" << this << "alarm file" << target;
}

void KaFrameTaskRecord::rotate()
{
    const bool tooMany = maxFls != 0 && maxFls < files.size() + externFiles.size();
    RRD_SPACE_INFO space{};
    bool lowSpace = false;
    if (querySpace(&space, mDataDir.toUtf8()) == 0)
        lowSpace = double(preserveDS) > double(space.available) / double(space.capacity) * 100.0;
    if (!(lowSpace || tooMany) || files.size() <= kFilesKept)
        return;
    for (int i = 0; i < kDeletePerFile; ++i) {
        QString victim;
        if (!externFiles.isEmpty())
            victim = externFiles.dequeue().second;
        else if (!files.isEmpty())
            victim = dataPath(files.dequeue().second);
        else
            break;
        // A file that cannot be deleted leaves the rotation all the same.
        QFile::remove(victim);
        qCDebug(kaLogTask) << "tsk:" << this << "deleted" << victim;
    }
}

void KaFrameTaskRecord::processCore()
{
    // The recording directory itself, whether or not it was given with a
    // trailing slash.
    mDataDir = QDir::cleanPath(path.absoluteFilePath() + QLatin1Char('/') + pData);
    makeFolder(mDataDir, QStringLiteral("the data folder"));

    OpenFile file;
    try {
        record(file);
        // The file cut short by the end of the recording is filed by the
        // same rules as every other: a minute that holds an alarm goes to
        // the alarm folder. No rotation follows; the next recording rotates
        // what it finds on disk.
        if (file.handle) {
            closeFile(file);
            file.unfiled = false;
            fileFinished(file.name, file.first, file.last);
        }
    } catch (...) {
        // A recording that fails keeps its last file where its alarm marks
        // send it, as one that is stopped does.
        if (file.handle) {
            gzclose(file.handle);
            file.handle = nullptr;
        }
        if (file.unfiled) {
            file.unfiled = false;
            fileFinished(file.name, file.first, file.last);
        }
        throw;
    }
}

void KaFrameTaskRecord::record(OpenFile& file)
{
    for (;;) {
        // After an abort the frames handed to the task before it are still
        // written; the queue is then read without waiting, to its end.
        const KaPacket p = mQueueIn.dequeue(isAborted() ? 0 : waitMs(file));
        if (!p.isValid()) {
            if (isAborted())
                break;
            if (file.handle && file.unflushed && waitMs(file) == 0)
                flushFile(file);
            continue;
        }
        if (!p.hasFrame())
            continue;
        if (!file.handle)
            openFile(file, p);
        writeFrame(file, p);
        if (monotonicMs() - file.startMs > kFileMs) {
            closeFile(file);
            file.unfiled = false;
            fileFinished(file.name, file.first, file.last);
            rotate();
        }
        ++mFramesRecorded;
    }
}
