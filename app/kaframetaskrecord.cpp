#include "kaframetaskrecord.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>

#include <zlib.h>

#include <cerrno>
#include <memory>

#include <sys/stat.h>

#include "kaglobals.h"

namespace {

// A file is finished by the first frame that arrives more than this long
// after it was opened.
constexpr int kFileSeconds = 60;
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
    QString name;
    QDateTime start;
    int32_t first = 0;
    // Monotonic times of the last flush and of the last frame written, and
    // whether frames were written since that flush.
    qint64 flushedAt = 0;
    qint64 writtenAt = 0;
    bool unflushed = false;
};

KaFrameTaskRecord::KaFrameTaskRecord(KaFrameStore* /*store*/, QFileInfo recPath, int maxFiles,
                                     int preserveDiskSpace, QQueue<QPair<QDateTime, QString>> externMinuteFiles,
                                     QObject* parent)
    : KaFrameTask(QStringLiteral("Record"), true, parent),
      path(recPath),
      maxFls(maxFiles),
      preserveDS(preserveDiskSpace),
      externFiles(externMinuteFiles)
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

void KaFrameTaskRecord::fail(const QString& why) const
{
    qWarning() << "tsk:" << this << why;
    throw QCoreApplication::translate("KaFrameTaskRecord", "Recording error!");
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
    file.start = currentDateTimeUtc();
    file.first = p.frameno();
    // The file is created exclusively: a name taken meanwhile by someone
    // else is never overwritten, the next free one is tried instead.
    for (int attempt = 0; attempt < kMaxSuffix; ++attempt) {
        const QString name = freeName(file.start);
        if (name.isEmpty())
            break;
        errno = 0;
        file.handle = gzopen(dataPath(name).toUtf8().constData(), "wb1x");
        if (file.handle) {
            file.name = name;
            file.flushedAt = monotonicMs();
            file.writtenAt = file.flushedAt;
            file.unflushed = false;
            qDebug() << "tsk:" << this << "recording to" << dataPath(name);
            return;
        }
        if (errno != EEXIST)
            fail(QStringLiteral("cannot create %1: %2").arg(dataPath(name), QString::fromLocal8Bit(strerror(errno))));
    }
    fail(QStringLiteral("no free file name in %1").arg(mDataDir));
}

void KaFrameTaskRecord::writeFrame(OpenFile& file, const KaPacket& p)
{
    const RRD_FRAME* fr = p.frame().get_rrdall();
    // A frame that wraps a header and blocks kept apart has no image of its
    // own; the library assembles the stream image of it.
    std::unique_ptr<RRD_FRAME, FrameDeleter> assembled;
    if (!fr->buffer) {
        assembled.reset(rrd_frame_create_copy(fr));
        if (!assembled || !assembled->buffer)
            fail(QStringLiteral("cannot assemble frame %1 for %2").arg(p.frameno()).arg(dataPath(file.name)));
        fr = assembled.get();
    }
    const unsigned size = unsigned(fr->buffer_size);
    if (size > 0 && gzwrite(file.handle, fr->buffer, size) != int(size)) {
        int zerr = 0;
        const char* text = gzerror(file.handle, &zerr);
        fail(QStringLiteral("gzip write failed on %1: %2")
                 .arg(dataPath(file.name), zerr == Z_ERRNO ? QString::fromLocal8Bit(strerror(errno))
                                                           : QString::fromLatin1(text)));
    }
    const qint64 now = monotonicMs();
    const bool slow = now - file.writtenAt >= kFlushMs;
    file.writtenAt = now;
    file.unflushed = true;
    if (slow || now - file.flushedAt >= kFlushMs)
        flushFile(file);
}

void KaFrameTaskRecord::flushFile(OpenFile& file)
{
    errno = 0;
    const int rc = gzflush(file.handle, Z_SYNC_FLUSH);
    if (rc != Z_OK) {
        int zerr = 0;
        const char* text = gzerror(file.handle, &zerr);
        fail(QStringLiteral("gzip flush failed on %1: %2")
                 .arg(dataPath(file.name), zerr == Z_ERRNO ? QString::fromLocal8Bit(strerror(errno))
                                                           : QString::fromLatin1(text)));
    }
    file.flushedAt = monotonicMs();
    file.unflushed = false;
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
    gzFile handle = file.handle;
    file.handle = nullptr;
    errno = 0;
    const int rc = gzclose(handle);
    if (rc != Z_OK) {
        fail(QStringLiteral("gzip close failed on %1: %2")
                 .arg(dataPath(file.name), rc == Z_ERRNO ? QString::fromLocal8Bit(strerror(errno))
                                                         : QStringLiteral("zlib error %1").arg(rc)));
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
        qDebug() << "tsk:" << this << "alarm file" << target;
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
        qDebug() << "tsk:" << this << "deleted" << victim;
    }
}

void KaFrameTaskRecord::processCore()
{
    // The recording directory itself, whether or not it was given with a
    // trailing slash.
    mDataDir = QDir::cleanPath(path.absoluteFilePath() + QLatin1Char('/') + pData);
    if (!QDir().mkpath(mDataDir))
        fail(QStringLiteral("cannot create the data folder %1").arg(mDataDir));

    OpenFile file;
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
        if (file.start.addSecs(kFileSeconds) < currentDateTimeUtc()) {
            closeFile(file);
            fileFinished(file.name, file.first, p.frameno());
            rotate();
        }
        ++mFramesRecorded;
    }
    // A file cut short by the abort stays where it is, outside the rotation.
    if (file.handle)
        closeFile(file);
}
