// The load task: reads files and live streams, in list order, wraps every
// frame in a packet (the frame alone: its matrices are made on request) and
// pushes them to the frame store: a file's in batches, each frame of a
// source that waits for its writer (a stream, standard input, a pipe) as
// soon as it is read. A file waits for the store; a live stream is never
// held back: what the store cannot take is dropped and reported. A source that cannot be opened or read ends only
// itself: its frames read before the damage stay, and the next source is read; the run ends in an error that names the
// first failure and counts the others.
#ifndef KAFRAMETASKLOAD_H
#define KAFRAMETASKLOAD_H

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

#include "kaframetask.h"

class KaLoadReadAhead;
class NyFile;
class NyFramePool;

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

    // Threads that read the next sources of a list of files ahead while the
    // current one is handed on (set before the run): 0 reads every source
    // on the task's own thread; negative, the default, takes
    // defaultReadAheadThreads(). At most 3 are used.
    void setReadAheadThreads(int threads);
    // One per core beyond the three the analysis keeps busy, at most 3.
    static int defaultReadAheadThreads();

signals:
    // The loader's activity pulse: once when a source is open, once when
    // reading one ends early (abort or read error) and once after the last
    // source unless that one failed.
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
    // Called on a read-ahead thread when it has read source index of the
    // list to its end or failed on it, whether or not the loader has taken
    // it yet. For tests; does nothing.
    virtual void readAheadEnded(int index);

private:
    // Makes the file the one abort() shuts down (none: nullptr).
    void setCurrent(NyFile* file);
    // Makes the read-ahead the one abort() ends (none: nullptr).
    void setReadAhead(KaLoadReadAhead* ahead);
    // Reads source index of the list, from its file or, when ahead is
    // given, from what ahead read of it. False when the run was aborted
    // meanwhile. A source that cannot be opened or read sets failure to the
    // message that says so; the frames read before are pushed.
    bool readSource(int index, KaLoadReadAhead* ahead, QString* failure);
    // The steps of readSource. Those that read return false, as it does,
    // when the run was aborted; every such end goes through endedByAbort,
    // so that an abort ends a source alike wherever it comes.
    struct SourceRead;
    // Opens the source from its file, or waits until its read-ahead opened
    // it; a failed open is left in source for the caller.
    bool openSource(SourceRead& source);
    // Gives the opening pulse and hands on the frames of an open source up
    // to its end or its damage.
    bool readFrames(SourceRead& source, QString* failure);
    // Adds a frame, read since start, to the batch and pushes the batch
    // when the batching rules say it is due.
    void addToBatch(SourceRead& source, const KaPacket& p, qint64 start);
    // Pushes what the batch holds, if anything, and starts a new one.
    void pushBatch(SourceRead& source);
    // The source's data ended cleanly: the last batch goes, and a source
    // without a frame fails.
    bool finishAtEnd(SourceRead& source, QString* failure);
    // Reading the source failed for reason: the frames before go, then the
    // failure is set.
    bool finishAtDamage(SourceRead& source, QString reason, QString* failure);
    // Whether the run was aborted; then reading the source ends here, with
    // the closing pulse if the source still owes it.
    bool endedByAbort(SourceRead& source);
    // The pulse that ends the reading of a source, given once, and only
    // after the opening one.
    void giveEndPulse(SourceRead& source);
    // The reason of a source that ended in an error before its first frame.
    static QString noFrameReason(const QString& reason);
    static QString readError(const QString& reason, const QString& url);
    // Counts a frame read from url and says so through framesRead.
    void noteFrameRead(const QString& url, bool firstOfSource);

    QStringList mUrls;
    // Declared and never set or read. It stays: it is part of the loader's
    // state in the engine's header, beside the list of sources.
    QString mUrlCurrent;
    std::atomic<bool> mShouldDropFrames{false};

    // The source being read; abort() shuts it down from another thread.
    std::mutex mCurrentMutex;
    NyFile* mCurrent = nullptr;
    KaLoadReadAhead* mReadAhead = nullptr;
    int mReadAheadThreads = -1;
    // The frame store's pool, when the store is a consumer; the run's own.
    std::shared_ptr<NyFramePool> mFramePool;

    QElapsedTimer mClock;

    // What framesRead says; the loader's thread only.
    int mFramesRead = 0;
    int mReadSource = -1;
    QElapsedTimer mReadReported;
};

#endif // KAFRAMETASKLOAD_H
