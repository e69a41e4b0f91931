#include "kadisplaypacing.h"

#include <QCoreApplication>
#include <QDebug>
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

KaDisplayPacing::KaDisplayPacing(const Window& window, QObject* parent) : QObject(parent), mWindow(window)
{
    mFeed = new KaDisplayFeed(this);
    connect(mFeed, &KaDisplayFeed::delivered, this, &KaDisplayPacing::onDelivered);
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
    connect(store, &KaFrameStore::alarmCalculated, mFeed, &KaDisplayFeed::addResult, Qt::DirectConnection);
    connect(store, &KaFrameStore::maxFramesReached, mFeed, &KaDisplayFeed::noteRingFull, Qt::DirectConnection);
    connect(store, &KaFrameStore::framesMissed, mFeed, &KaDisplayFeed::noteMissed, Qt::DirectConnection);
    connect(store, &KaFrameStore::memoryLimitReached, mFeed, &KaDisplayFeed::noteMemoryLimit, Qt::DirectConnection);
}

void KaDisplayPacing::onDelivered(const KaFeedBatch& batch)
{
    if (batch.dataRange.changed)
        mWindow.dataRangeChanged(batch.dataRange.start, batch.dataRange.length);
    for (const KaFeedBatch::SourceRead& read : batch.sourcesRead)
        mWindow.sourceRead(read);
    if (!batch.results.empty())
        enterResults(batch.results);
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

void KaDisplayPacing::enterResults(const std::vector<KaFeedBatch::Result>& results)
{
    const int shown = mWindow.shownFrame();
    bool shownEntered = false;
    {
        QMutexLocker lock(mWindow.plotMutex);
        mBatchingLog = true;
        for (const KaFeedBatch::Result& r : results) {
            if (!mWindow.alarmView->enter(r.frameno, r.result))
                continue;
            shownEntered = shownEntered || r.frameno == shown;
            mWindow.liveData(r.frameno, r.result);
        }
        mBatchingLog = false;
        showEnteredResults();
    }
    mWindow.resultsEntered();
    if (shownEntered && !mWindow.following())
        mWindow.updateShown();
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
