// Flow control: the frames held against the store's ring and memory
// budget, "Play", "Next Batch", the pause of a live stream's view and the
// drops of evaluated frames; and what the window lends the pacing of the
// engine's output (kadisplaypacing).

#include "kamainwindow.h"

#include <QStatusBar>

#include <qwt_slider.h>

#include <algorithm>

#include "kalivecurves.h"
#include "ui_kamainwindow.h"

bool KaMainWindow::storeFull()
{
    if (!mFrameStore->isFull())
        return false;
    const int held = mFrameStore->frameCount();
    if (held < mFrameStore->ringSize())
        showMemoryLimit(held);
    return true;
}

void KaMainWindow::showMemoryLimit(int held)
{
    // Once per opening: while play is on the store meets the limit again
    // and again.
    if (mMemoryLimitShown)
        return;
    mMemoryLimitShown = true;
    statusBar()->showMessage(tr("Memory limits the frames held to %1").arg(held));
}

void KaMainWindow::applyFlowControl()
{
    // While play is on the store drops evaluated frames itself, on its own
    // thread (see applyStreamPause): the window only offers the next batch
    // while it is off.
    if (!ui->playAction->isChecked())
        ui->nextBatchAction->setEnabled(true);
}

void KaMainWindow::onMaxFramesReached()
{
    // A list that waits says so once the window has had the frames that
    // filled the ring.
    mSourceState->show();
    // The memory budget may keep the next frame out only after the last
    // result came, when no further result can free the store: the store's
    // report of its full ring does it then.
    const int expected = mAlarmView->expectedFrameno();
    if (expected >= 0 && expected >= mFrameStore->framenoEnd() && storeFull())
        applyFlowControl();
}

void KaMainWindow::dropEvaluatedFrames()
{
    mFrameStore->dropEvaluatedFrames(framesBatchSize(mStreamInput));
}

void KaMainWindow::on_nextBatchAction_triggered()
{
    ui->nextBatchAction->setEnabled(false);
    dropEvaluatedFrames();
}

void KaMainWindow::applyStreamPause()
{
    const bool play = ui->playAction->isChecked();
    // A paused view stops the ring, not the stream: its frames go on to
    // detection and recording without being kept.
    mFrameStore->setPassWhenFull(mStreamInput && !play);
    // Play's flow control runs in the store, at the engine's pace.
    mFrameStore->setAutoDrop(play ? framesBatchSize(mStreamInput) : 0);
    if (play)
        mAlarmView->followAgain();
    mSourceState->show();
}

void KaMainWindow::on_playAction_triggered(bool checked)
{
    // A full ring whose results are all in gets no further result that
    // could drop frames: play starts the flow with one batch.
    if (checked && storeFull())
        on_nextBatchAction_triggered();
}

void KaMainWindow::onFramesDropped(int nFrames)
{
    statusBar()->showMessage(tr("%1 Frames dropped!").arg(nFrames), 500);
}

bool KaMainWindow::viewPaused() const
{
    return mStreamInput && !ui->playAction->isChecked();
}

KaDisplayPacing::Window KaMainWindow::pacingWindow()
{
    KaDisplayPacing::Window w;
    w.statusBar = statusBar();
    w.table = ui->tableLog;
    w.alarmLight = mStatusButtonAlarm;
    w.plotMutex = &mMutexPlot;
    w.store = mFrameStore;
    w.alarmView = mAlarmView;
    w.shownFrame = [this] { return qRound(ui->progressSlider->value()); };
    w.following = [this] { return ui->firstFrameAction->isChecked(); };
    w.storedEnd = [this] { return mDataRangeStart + mDataRangeLength; };
    w.dataRangeChanged = [this](int start, int length) { onDataRangeChanged(start, length); };
    w.alarmRangeChanged = [this](int start, int length) { onAlarmRangeChanged(start, length); };
    w.sourceRead = [this](const KaFeedBatch::SourceRead& read) {
        mSourceState->framesRead(read.generation, read.source, read.frames);
    };
    w.memoryLimited = [this](int held) { showMemoryLimit(held); };
    w.ringFull = [this] { onMaxFramesReached(); };
    w.liveData = [this](int frameno, const KaAlarmResultSharedPtr& result) { appendLiveData(frameno, result); };
    w.showLiveSeries = [this] {
        selectPlotActivityRg(chosenRangeGate());
        // The curves grow with the frames: they count in the store's budget.
        mFrameStore->setHistoryBytes(kaSeriesBytes(mActivityCurveDatas) + kaSeriesBytes(mRgActivityCurveDatas));
    };
    w.resultsEntered = [this] {
        if (storeFull())
            applyFlowControl();
    };
    w.updateShown = [this] { mFrameDisplay->requestUpdate(); };
    w.holdShown = [this](bool hold) {
        if (hold)
            mFrameDisplay->holdUpdates();
        else
            mFrameDisplay->releaseUpdates();
    };
    return w;
}
