// What the engine produces for the window, gathered on the threads that
// produce it and handed to the window's thread at the display's pace.
//
// A frame evaluated, a range changed, a source read further: each of these
// happens once per frame, and at small gate counts the engine makes them
// far faster than a window can take one event each. The feed keeps them
// (every result, in the order they came; of the ranges and counts only the
// newest) and delivers them in one batch, at most one delivery queued at a
// time and at most one per interval, so that the window's work follows its
// own pace and never the engine's.
#ifndef KADISPLAYFEED_H
#define KADISPLAYFEED_H

#include <QObject>
#include <QTimer>

#include <QElapsedTimer>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "kaframetask.h"
#include "kapacket.h"

struct KaFeedBatch
{
    struct Result
    {
        int frameno;
        KaAlarmResultSharedPtr result;
    };
    struct Range
    {
        bool changed = false;
        int start = 0;
        int length = 0;
    };
    // What a loader said of the frames it has read: the first frame of
    // each source, and the newest count.
    struct SourceRead
    {
        quint64 generation;
        int source;
        int frames;
    };
    // Frames a consumer could not take in time: the episode they belong to
    // and the frames it has missed so far.
    struct Missed
    {
        KaTaskKind kind;
        quint64 episode;
        qint64 frames;
    };

    std::vector<Result> results; // in the order the store accepted them
    Range dataRange;
    Range alarmRange;
    bool ringFull = false;      // the store reported its ring full
    int memoryLimitedHeld = -1; // frames held when memory limited the ring
    // Whether a frame is being evaluated: the newest of the detection's
    // starts and results.
    bool calculatingChanged = false;
    bool calculating = false;
    std::vector<SourceRead> sourcesRead;
    std::vector<Missed> missed;

    bool isEmpty() const
    {
        return results.empty() && !dataRange.changed && !alarmRange.changed && !ringFull && sourcesRead.empty() &&
               missed.empty() && !calculatingChanged && memoryLimitedHeld < 0;
    }
};

class KaDisplayFeed : public QObject
{
    Q_OBJECT

public:
    // Lives on the thread whose event loop delivers (the window's).
    explicit KaDisplayFeed(QObject* parent = nullptr);
    ~KaDisplayFeed() override;

    // The least time between two deliveries; 50 ms by default: the
    // window's work per delivery is bounded, and fewer of them leave the
    // engine more of a small machine.
    void setInterval(int ms);
    int interval() const { return mInterval; }

    // Any thread; each takes only the feed's own mutex, so that they may be
    // called with the store's mutexes held.
    void addResult(int frameno, const KaAlarmResultSharedPtr& result);
    void setDataRange(int start, int length);
    void setAlarmRange(int start, int length);
    void noteRingFull();
    void noteMemoryLimit(int framesHeld);
    // The detection has begun to evaluate a frame (its result ends that).
    void noteCalculationStarted();
    void noteSourceRead(quint64 generation, int source, int frames);
    void noteMissed(KaTaskKind kind, quint64 episode, qint64 frames);

    // Results not delivered yet are dropped: a new detection begins, and
    // the ones of the old one must not reach the window.
    void dropResults();
    // Everything pending is dropped (a new source).
    void clear();

    // What is pending, taken at once; the window's thread.
    KaFeedBatch take();
    // Delivers what is pending now, on the caller's thread (the window's):
    // before the window acts on a state it must have seen whole. Then says
    // flushed, for a receiver that keeps deliveries to take later.
    void flush();
    // Results a receiver kept and has done with: freed, as the feed's own,
    // by the thread that adds the next result.
    void giveBack(std::vector<KaFeedBatch::Result>&& results);

    // Deliveries asked for and not yet made: never more than one.
    int deliveriesOwed() const;

signals:
    // Emitted on the feed's thread, once per delivery with something in it.
    void delivered(const KaFeedBatch& batch);
    // At the end of flush, whether or not it delivered anything.
    void flushed();

private:
    // With mMutex held: asks for a delivery unless one is owed.
    void scheduleLocked();
    void deliver();

private slots:
    // On the feed's thread: delivers as soon as the interval since the
    // last delivery has passed.
    void onScheduled();

private:
    mutable std::mutex mMutex;
    KaFeedBatch mPending; // under mMutex
    // Results the window has had, freed by the next addResult's thread;
    // under mMutex.
    std::vector<KaFeedBatch::Result> mSpent;
    bool mOwed = false; // under mMutex: a delivery is queued or timed
    int mInterval = 50;
    QTimer mTimer;
    QElapsedTimer mSinceDelivery;
};

#endif // KADISPLAYFEED_H
