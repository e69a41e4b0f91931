// The record task: appends every frame the store hands it, byte for byte, to
// gzip files of about one minute, files them as ordinary recordings or, when
// an avalanche alarm touched them, in the alarm folder, and keeps the disk
// within its limits by deleting the oldest recordings.
#ifndef KAFRAMETASKRECORD_H
#define KAFRAMETASKRECORD_H

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPair>
#include <QQueue>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "kaframetask.h"
#include "rrd_fs.h"

class KaFrameStore;

class KaFrameTaskRecord : public KaFrameTask
{
    Q_OBJECT

public:
    // store is not used: the task is registered as the store's consumer by
    // its creator. externMinuteFiles: earlier recordings on disk, oldest
    // first, which rotation deletes before the task's own files.
    KaFrameTaskRecord(KaFrameStore* store, QFileInfo recPath, int maxFiles, int preserveDiskSpace,
                      QQueue<QPair<QDateTime, QString>> externMinuteFiles, QObject* parent = nullptr);
    ~KaFrameTaskRecord() override;

    // The frames already handed to the task are still written: the file
    // holds every frame the task was given before the abort.
    void abort() override;
    void processCore() override;
    bool shouldDropFrames() override;

    // Frames handled so far: each written, and the file it finished filed.
    int framesRecorded() const { return mFramesRecorded.load(); }

public slots:
    // An avalanche alarm began (true) or ended (false) at frameNo. Runs on
    // the thread of the caller (the GUI thread).
    void alarm(int frameNo, bool alarmState);

protected:
    // The clocks and the disk query of the task. Tests replace them so that
    // minutes and full disks pass in milliseconds; all are called on the
    // task's thread. The wall clock names the files only.
    virtual QDateTime currentDateTimeUtc() const;
    virtual int querySpace(RRD_SPACE_INFO* info, const QByteArray& pathUtf8) const;
    // Milliseconds of a monotonic clock: it times the minute of a file and
    // the flushes of the compressed stream, so that a step of the wall clock
    // neither keeps a file open for the length of the step nor closes one
    // early.
    virtual qint64 monotonicMs() const;

private:
    struct OpenFile;

    // Where a finished file goes, by the alarm marks as they stand now.
    bool holdsAlarm(int first, int last) const;
    void openFile(OpenFile& file, const KaPacket& p);
    void writeFrame(OpenFile& file, const KaPacket& p);
    // Appends the frame's image to the file, without flushing.
    void writeImage(OpenFile& file, const KaPacket& p);
    // Makes what was written so far readable in the file (a sync flush of
    // the compressed stream). A file that is no longer in the data folder
    // (the folder removed or unmounted) is replaced first by a new one,
    // which gets the frames written since the last flush.
    void flushFile(OpenFile& file);
    // Whether the open file is still the one under its name in the data
    // folder.
    bool fileInPlace(const OpenFile& file) const;
    void replaceLostFile(OpenFile& file);
    // Creates dir with its missing parents; a failure ends the recording.
    void makeFolder(const QString& dir, const QString& what) const;
    // The wait for the next packet: until the written frames are due to be
    // flushed, without limit when none waits.
    unsigned long waitMs(const OpenFile& file) const;
    // Closes the file; a failed close ends the recording.
    void closeFile(OpenFile& file);
    // The recording loop, until the abort.
    void record(OpenFile& file);
    void fileFinished(const QString& name, int first, int last);
    void rotate();
    QString dataPath(const QString& name) const;
    QString alarmDir() const;
    // A file name for the start time that exists neither in the data
    // folder nor in the alarm folder.
    QString freeName(const QDateTime& start) const;
    // Ends the recording with "Recording error!" and the cause, a short
    // reason the user can act on ("No space left on device"); what says
    // where it happened, for the program's output.
    [[noreturn]] void fail(const QString& what, const QString& cause) const;

    bool mShouldDropFrames = false;
    QFileInfo path;
    int32_t maxFls;
    int32_t preserveDS;
    QQueue<QPair<int32_t, QString>> files;
    QQueue<QPair<QDateTime, QString>> externFiles;

    // The alarm marks, written by the alarm slot and read when a file is
    // filed. An alarm counts once its start has been reported, also one that
    // starts at frame 0.
    mutable std::mutex mAlarmMutex;
    int32_t frameAlarmOn = 0;
    int32_t frameAlarmOff = 0;
    bool mAlarmStarted = false;
    bool mAlarmRunning = false;

    const QString pData = QStringLiteral("rdata/");
    const QString pAlarm = QStringLiteral("alarm/");
    const QString pLog = QStringLiteral("log/");

    // The data folder, absolute and without a trailing slash.
    QString mDataDir;
    std::atomic<int> mFramesRecorded{0};
    QElapsedTimer mClock;
};

#endif // KAFRAMETASKRECORD_H
