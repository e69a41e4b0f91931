// The load task: reads files and live streams, in list order, wraps every
// frame in a packet (the frame alone: its matrices are made on request) and
// pushes batches of them to the frame store. A file waits for the store; a
// live stream is never held back: a batch the store cannot take is dropped
// and reported.
#ifndef KAFRAMETASKLOAD_H
#define KAFRAMETASKLOAD_H

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

#include "kaframetask.h"

class NyFile;

class KaFrameTaskLoad : public KaFrameTask
{
    Q_OBJECT

public:
    // A source of host, colon and port is a TCP stream, anything else a path
    // (plain, compressed, an archive, or "-" for standard input).
    explicit KaFrameTaskLoad(const QStringList& urls);
    ~KaFrameTaskLoad() override;

    // Also ends what waits for a peer: a read of a silent stream or of
    // standard input, a connect or a name lookup.
    void abort() override;
    QString description() const override;
    void processCore() override;
    bool shouldDropFrames() override;

signals:
    // The loader's activity pulse: once when a source is open, once when
    // reading ends early (abort or read error) and once after the last
    // source, so that pulses come in pairs.
    void toggle();
    // Frames have come: `frames` read in this run so far, the last of them
    // from the source at index `source` of the list. Sent for every frame of
    // a live stream, so that the window sees a silent radar at once, and for
    // files at the first frame of each source and then at most every 100 ms.
    void framesRead(int source, int frames);

protected:
    // Milliseconds of a monotonic clock, for the batching rules. Tests
    // replace it so that the rules never depend on the machine's speed;
    // called on the task's thread.
    virtual qint64 clockMs() const;

private:
    // Makes the file the one abort() shuts down (none: nullptr).
    void setCurrent(NyFile* file);
    // False when the run was aborted while reading the source.
    bool readSource(const QString& url);
    // The reason of a source that ended in an error before its first frame.
    static QString noFrameReason(const QString& reason);
    static QString readError(const QString& reason, const QString& url);
    // Counts a frame read from url and says so through framesRead.
    void noteFrameRead(const QString& url, bool firstOfSource);

    QStringList mUrls;
    QString mUrlCurrent;
    std::atomic<bool> mShouldDropFrames{false};

    // The source being read; abort() shuts it down from another thread.
    std::mutex mCurrentMutex;
    NyFile* mCurrent = nullptr;

    QElapsedTimer mClock;

    // What framesRead says; the loader's thread only.
    int mFramesRead = 0;
    int mReadSource = -1;
    QElapsedTimer mReadReported;
};

#endif // KAFRAMETASKLOAD_H
