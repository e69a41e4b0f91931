#include "kadisplayfeed.h"

#include <QMetaObject>

#include <algorithm>
#include <iterator>

KaDisplayFeed::KaDisplayFeed(QObject* parent) : QObject(parent)
{
    mTimer.setSingleShot(true);
    connect(&mTimer, &QTimer::timeout, this, &KaDisplayFeed::deliver);
    mSinceDelivery.start();
}

KaDisplayFeed::~KaDisplayFeed() = default;

void KaDisplayFeed::setInterval(int ms)
{
    mInterval = std::max(0, ms);
}

void KaDisplayFeed::scheduleLocked()
{
    if (mOwed)
        return;
    mOwed = true;
    // One queued call at a time, however many frames come meanwhile. By
    // name, so that the call's event is made inside Qt, as a queued signal's
    // is: handed to this thread under Qt's own mutex.
    QMetaObject::invokeMethod(this, "onScheduled", Qt::QueuedConnection);
}

void KaDisplayFeed::addResult(int frameno, const KaAlarmResultSharedPtr& result)
{
    std::vector<KaFeedBatch::Result> spent;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mPending.results.push_back({frameno, result});
        if (mPending.calculating) {
            mPending.calculatingChanged = true;
            mPending.calculating = false;
        }
        scheduleLocked();
        spent.swap(mSpent);
    }
    // The results the window has had are often the last owners of their
    // memory, made on this thread: they are freed here, outside the mutex.
}

void KaDisplayFeed::setDataRange(int start, int length)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mPending.dataRange = {true, start, length};
    scheduleLocked();
}

void KaDisplayFeed::setAlarmRange(int start, int length)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mPending.alarmRange = {true, start, length};
    scheduleLocked();
}

void KaDisplayFeed::noteRingFull()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mPending.ringFull = true;
    scheduleLocked();
}

void KaDisplayFeed::noteMemoryLimit(int framesHeld)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mPending.memoryLimitedHeld = framesHeld;
    scheduleLocked();
}

void KaDisplayFeed::noteCalculationStarted()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mPending.calculatingChanged && mPending.calculating)
        return;
    mPending.calculatingChanged = true;
    mPending.calculating = true;
    scheduleLocked();
}

void KaDisplayFeed::noteSourceRead(quint64 generation, int source, int frames)
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<KaFeedBatch::SourceRead>& read = mPending.sourcesRead;
    // The first report of a source says where it began: kept; later ones
    // of the same source only move its count on.
    const auto sameSource = [&](size_t fromBack) {
        return read.size() > fromBack && read[read.size() - 1 - fromBack].generation == generation &&
               read[read.size() - 1 - fromBack].source == source;
    };
    if (sameSource(0) && sameSource(1))
        read.back().frames = frames;
    else
        read.push_back({generation, source, frames});
    scheduleLocked();
}

void KaDisplayFeed::noteMissed(KaTaskKind kind, quint64 episode, qint64 frames)
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<KaFeedBatch::Missed>& missed = mPending.missed;
    auto it = std::find_if(missed.begin(), missed.end(),
                           [&](const KaFeedBatch::Missed& m) { return m.kind == kind && m.episode == episode; });
    if (it != missed.end())
        it->frames = frames;
    else
        missed.push_back({kind, episode, frames});
    scheduleLocked();
}

void KaDisplayFeed::dropResults()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mPending.results.clear();
    mPending.alarmRange = {};
}

void KaDisplayFeed::clear()
{
    std::vector<KaFeedBatch::Result> spent;
    std::lock_guard<std::mutex> lock(mMutex);
    mPending = KaFeedBatch();
    // A new source: nothing of the old one stays alive here.
    spent.swap(mSpent);
}

KaFeedBatch KaDisplayFeed::take()
{
    KaFeedBatch batch;
    std::lock_guard<std::mutex> lock(mMutex);
    std::swap(batch, mPending);
    // What comes from now on asks for a delivery of its own.
    mOwed = false;
    return batch;
}

int KaDisplayFeed::deliveriesOwed() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mOwed ? 1 : 0;
}

void KaDisplayFeed::onScheduled()
{
    // Qt keeps its posted calls in a list guarded by a mutex of its own,
    // which the thread sanitizer cannot see. Taking this feed's mutex here,
    // and taking the batch from a timer once Qt is done with that list,
    // puts a mutex it can see between every post and this thread's work on
    // the list: the hand-over is then checked, not hidden by a suppression.
    {
        std::lock_guard<std::mutex> lock(mMutex);
    }
    if (mTimer.isActive())
        return;
    const qint64 since = mSinceDelivery.elapsed();
    mTimer.start(int(std::max<qint64>(0, mInterval - since)));
}

void KaDisplayFeed::flush()
{
    mTimer.stop();
    deliver();
    emit flushed();
}

void KaDisplayFeed::deliver()
{
    mSinceDelivery.restart();
    KaFeedBatch batch = take();
    if (batch.isEmpty())
        return;
    emit delivered(batch);
    giveBack(std::move(batch.results));
}

void KaDisplayFeed::giveBack(std::vector<KaFeedBatch::Result>&& results)
{
    // Freeing memory another thread allocated waits for that thread's
    // allocator lock, which the detection holds while it allocates (and
    // keeps while it is preempted on a busy machine): the window's thread
    // stalled there for up to 200 ms. The results go back to the thread
    // that delivers the next one.
    std::lock_guard<std::mutex> lock(mMutex);
    if (mSpent.empty())
        mSpent.swap(results);
    else
        std::move(results.begin(), results.end(), std::back_inserter(mSpent));
    results.clear();
}
