// Flow control: the frames held against the store's ring and memory
// budget, "Play", "Next Batch", the pause of a live stream's view and the
// drops of evaluated frames.

#include "kamainwindow.h"

#include <QStatusBar>

#include <algorithm>

#include "ui_kamainwindow.h"

bool KaMainWindow::storeFull()
{
    if (!mFrameStore->isFull())
        return false;
    const int held = mFrameStore->frameCount();
    if (held < mFrameStore->ringSize() && !mMemoryLimitShown) {
        mMemoryLimitShown = true;
        statusBar()->showMessage(tr("Memory limits the frames held to %1").arg(held));
    }
    return true;
}

void KaMainWindow::applyFlowControl()
{
    if (ui->playAction->isChecked())
        dropEvaluatedFrames();
    else
        ui->nextBatchAction->setEnabled(true);
}

void KaMainWindow::onMaxFramesReached()
{
    // The memory budget may keep the next frame out only after the last
    // result came, when no further result can free the store: the store's
    // report of its full ring does it then.
    if (mExpectedFrameno >= 0 && mExpectedFrameno >= mFrameStore->framenoEnd() && storeFull())
        applyFlowControl();
}

void KaMainWindow::dropEvaluatedFrames()
{
    const int batch = mStreamInput ? mFramesBatchSizeStream : mFramesBatchSizeFiles;
    // Frames from the oldest one up to the expected one have their results;
    // before any detection was started there is nothing to wait for.
    const int n = mExpectedFrameno < 0 ? batch : std::min(batch, mExpectedFrameno - mFrameStore->framenoBegin());
    if (n > 0)
        mFrameStore->dropFrames(n);
}

void KaMainWindow::on_nextBatchAction_triggered()
{
    ui->nextBatchAction->setEnabled(false);
    dropEvaluatedFrames();
}

void KaMainWindow::applyStreamPause()
{
    // A paused view stops the ring, not the stream: its frames go on to
    // detection and recording without being kept.
    mFrameStore->setPassWhenFull(mStreamInput && !ui->playAction->isChecked());
    showSourceState();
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
