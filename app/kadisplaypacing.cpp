#include "kadisplaypacing.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTableWidget>
#include <QThread>
#include <QToolButton>

#include <algorithm>

#include "kaalarmview.h"
#include "kaframestore.h"

// The texts are the window's: their translations are kept under its name.

namespace {

// Rows of the event log inserted at a time while results are entered: a
// handful of frames' worth, as one insertion costs more than a row.
constexpr size_t kRowsPerInsert = 64;

} // namespace

KaDisplayPacing::KaDisplayPacing(const Window& window, QObject* parent) : QObject(parent), mWindow(window)
{
    mFeed = new KaDisplayFeed(this);
    connect(mFeed, &KaDisplayFeed::delivered, this, &KaDisplayPacing::onDelivered);
    connect(mFeed, &KaDisplayFeed::flushed, this, [this] { enterBacklog(true); });
    mNextSlice.setSingleShot(true);
    mNextSlice.setInterval(0);
    connect(&mNextSlice, &QTimer::timeout, this, [this] { enterBacklog(false); });
}

void KaDisplayPacing::connectStore()
{
    // The store's reports come on the engine's threads, one per frame: the
    // feed gathers them there (direct calls that take only the feed's own
    // mutex) and hands them to the window at the display's pace.
    KaFrameStore* store = mWindow.store;
    connect(
        store, &KaFrameStore::dataRangeChanged, mFeed,
        [this](int start, int length) {
            mFeed->setDataRange(start, length);
            // The window's own drops and clears show at once.
            if (QThread::currentThread() == thread())
                mWindow.dataRangeChanged(start, length);
        },
        Qt::DirectConnection);
    connect(store, &KaFrameStore::alarmRangeChanged, mFeed, &KaDisplayFeed::setAlarmRange, Qt::DirectConnection);
    connect(
        store, &KaFrameStore::alarmCalculated, mFeed,
        [this](int frameno, const KaAlarmResultSharedPtr& result) { mFeed->addResult(frameno, windowCopy(result)); },
        Qt::DirectConnection);
    connect(store, &KaFrameStore::maxFramesReached, mFeed, &KaDisplayFeed::noteRingFull, Qt::DirectConnection);
    connect(store, &KaFrameStore::framesMissed, mFeed, &KaDisplayFeed::noteMissed, Qt::DirectConnection);
    connect(store, &KaFrameStore::memoryLimitReached, mFeed, &KaDisplayFeed::noteMemoryLimit, Qt::DirectConnection);
}

KaAlarmResultSharedPtr KaDisplayPacing::windowCopy(const KaAlarmResultSharedPtr& result)
{
    // A result keeps the frame it was made from and the frames of its
    // background. Play drops a frame as soon as it is evaluated, while its
    // result still waits for the window's next delivery; a frame that result
    // still saw could not go back to the frame pool at the drop, only a
    // delivery or more later, and the reads meanwhile took fresh memory.
    // The window takes only the values it enters: its copy shares them
    // (implicitly shared) and holds no frame.
    if (!result)
        return result;
    auto copy = KaAlarmResultSharedPtr::create();
    copy->mAvalanche0 = result->mAvalanche0;
    copy->mRain0 = result->mRain0;
    copy->mWaterLevel0 = result->mWaterLevel0;
    copy->mLiveData = result->mLiveData;
    return copy;
}

void KaDisplayPacing::onDelivered(const KaFeedBatch& batch)
{
    mBacklog.push_back({batch});
    enterBacklog(false);
}

void KaDisplayPacing::enterBacklog(bool whole)
{
    // A slice that runs the event loop (a frame shown) may find the next
    // delivery there: it waits behind the ones taken, and this slice goes
    // on, to the end when a flush asked for that meanwhile.
    mWhole = mWhole || whole;
    if (mEntering)
        return;
    mEntering = true;
    mNextSlice.stop();
    QElapsedTimer slice;
    slice.start();
    // At least one result per slice, so that every slice moves on.
    const auto timeUp = [&] { return !mWhole && slice.nsecsElapsed() >= mSliceNs; };
    const auto changed = [this, seen = mBacklogChanges] { return mBacklogChanges != seen; };
    bool more = true;
    while (more && !mBacklog.empty()) {
        Delivery& d = mBacklog.front();
        if (!d.started) {
            d.started = true;
            holdShown(true);
            takeBeforeResults(d.batch);
            // A drop or clear from what was called: the backlog is another.
            if (changed())
                break;
        }
        if (d.next < d.batch.results.size()) {
            const size_t next = enterResults(d.batch.results, d.next, timeUp);
            if (changed())
                break;
            d.next = next;
            if (next < d.batch.results.size())
                break; // the time is up inside this delivery
        }
        KaFeedBatch done = std::move(d.batch);
        mBacklog.pop_front();
        takeAfterResults(done);
        holdShown(false);
        mFeed->giveBack(std::move(done.results));
        more = !changed() && !timeUp();
    }
    mEntering = false;
    if (mBacklog.empty())
        mWhole = false;
    else if (mWhole)
        enterBacklog(true);
    else
        mNextSlice.start();
}

void KaDisplayPacing::holdShown(bool hold)
{
    if (hold == mHoldingShown)
        return;
    mHoldingShown = hold;
    if (mWindow.holdShown)
        mWindow.holdShown(hold);
}

void KaDisplayPacing::takeBeforeResults(const KaFeedBatch& batch)
{
    if (batch.dataRange.changed)
        mWindow.dataRangeChanged(batch.dataRange.start, batch.dataRange.length);
    for (const KaFeedBatch::SourceRead& read : batch.sourcesRead)
        mWindow.sourceRead(read);
}

void KaDisplayPacing::takeAfterResults(const KaFeedBatch& batch)
{
    if (batch.alarmRange.changed)
        mWindow.alarmRangeChanged(batch.alarmRange.start, batch.alarmRange.length);
    for (const KaFeedBatch::Missed& missed : batch.missed)
        showMissedFrames(missed);
    if (batch.memoryLimitedHeld >= 0)
        mWindow.memoryLimited(batch.memoryLimitedHeld);
    if (batch.ringFull)
        mWindow.ringFull();
    if (batch.calculatingChanged)
        mWindow.alarmLight->setChecked(batch.calculating);
}

size_t KaDisplayPacing::enterResults(const std::vector<KaFeedBatch::Result>& results, size_t first,
                                     const std::function<bool()>& timeUp)
{
    const int shown = mWindow.shownFrame();
    bool shownEntered = false;
    size_t k = first;
    {
        QMutexLocker lock(mWindow.plotMutex);
        mBatchingLog = true;
        while (k < results.size()) {
            const KaFeedBatch::Result& r = results[k++];
            if (mWindow.alarmView->enter(r.frameno, r.result)) {
                shownEntered = shownEntered || r.frameno == shown;
                mWindow.liveData(r.frameno, r.result);
            }
            // The rows cost as much as the rest of a result when every frame
            // flags: they go in on the way, so that the slice's time counts
            // them.
            if (mLogRows.size() >= kRowsPerInsert)
                flushLogRows();
            if (timeUp())
                break;
        }
        mBatchingLog = false;
        showEnteredResults();
    }
    mWindow.resultsEntered();
    if (shownEntered && !mWindow.following())
        mWindow.updateShown();
    return k;
}

void KaDisplayPacing::dropResults()
{
    mFeed->dropResults();
    ++mBacklogChanges;
    for (Delivery& d : mBacklog) {
        d.batch.alarmRange = {};
        std::vector<KaFeedBatch::Result> old;
        old.swap(d.batch.results);
        mFeed->giveBack(std::move(old));
        d.next = 0;
    }
}

void KaDisplayPacing::clear()
{
    mFeed->clear();
    ++mBacklogChanges;
    mBacklog.clear();
    mNextSlice.stop();
    // A request the delivery gathered is made still: the user's own moves
    // may be among them.
    holdShown(false);
}

void KaDisplayPacing::showEnteredResults()
{
    KaAlarmView* view = mWindow.alarmView;
    view->showGrownCurves();
    flushLogRows();
    view->trimEvents();
    mWindow.showLiveSeries();
    view->scheduleReplot();
}

void KaDisplayPacing::logEvent(int frameno, const QString& event, const QString& detail)
{
    mLogRows.push_back({frameno, event, detail});
    // The event log also goes to the program's output, where it outlives
    // the window.
    qDebug().noquote() << "mnw: event" << frameno << event;
    if (!mBatchingLog)
        flushLogRows();
}

void KaDisplayPacing::flushLogRows()
{
    if (mLogRows.empty())
        return;
    // One insertion for the rows of a whole delivery: a row each would
    // relayout the table as often.
    QTableWidget* table = mWindow.table;
    QAbstractItemModel* model = table->model();
    const int first = table->rowCount();
    table->setRowCount(first + int(mLogRows.size()));
    {
        // Every item set says so on its own, and the columns are fitted
        // for each: one change for the new rows says it once.
        const QSignalBlocker quiet(model);
        for (size_t k = 0; k < mLogRows.size(); ++k) {
            const int row = first + int(k);
            table->setItem(row, 0, new QTableWidgetItem(QString::number(mLogRows[k].frameno)));
            table->setItem(row, 1, new QTableWidgetItem(mLogRows[k].event));
            auto* detailItem = new QTableWidgetItem(mLogRows[k].detail);
            detailItem->setToolTip(mLogRows[k].detail);
            table->setItem(row, 2, detailItem);
        }
    }
    const int last = table->rowCount() - 1;
    emit model->dataChanged(model->index(first, 0), model->index(last, model->columnCount() - 1));
    mLogRows.clear();
}

void KaDisplayPacing::clearLog()
{
    mWindow.table->clearContents();
    mWindow.table->setRowCount(0);
    mLogRows.clear();
    mMissRows.clear();
}

void KaDisplayPacing::showMissedFrames(const KaFeedBatch::Missed& missed)
{
    QString text;
    if (missed.kind == KaTaskKind::Alarm)
        text = QCoreApplication::translate("KaMainWindow", "%1 frames not evaluated").arg(missed.frames);
    else if (missed.kind == KaTaskKind::Record)
        text = QCoreApplication::translate("KaMainWindow", "%1 frames not recorded").arg(missed.frames);
    else
        text = QCoreApplication::translate("KaMainWindow", "%1 frames not processed").arg(missed.frames);
    mWindow.statusBar->showMessage(text);
    QTableWidget* table = mWindow.table;
    MissRow& row = mMissRows[int(missed.kind)];
    if (row.episode == missed.episode && row.event.isValid()) {
        table->model()->setData(row.event, text);
        return;
    }
    const int newest = std::max(0, mWindow.storedEnd() - 1);
    {
        QMutexLocker lock(mWindow.plotMutex);
        logEvent(newest, text,
                 QCoreApplication::translate("KaMainWindow",
                                             "The stream went on faster than this part of the program could "
                                             "take it while the view was "
                                             "paused"));
    }
    row.episode = missed.episode;
    row.event = QPersistentModelIndex(table->model()->index(table->rowCount() - 1, 1));
}
