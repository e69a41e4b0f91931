// The source's state: what the window lends its source state
// (kasourcestate), which shows a silent radar, a lost link, a paused view or
// a waiting file list in the status bar.

#include "kamainwindow.h"

#include <QMutexLocker>
#include <QSpinBox>
#include <QStatusBar>

#include "katimezoneaction.h"
#include "ui_kamainwindow.h"

KaSourceState::Window KaMainWindow::sourceStateWindow()
{
    KaSourceState::Window w;
    w.statusBar = statusBar();
    w.progress = mStatusProgress;
    w.timezone = mTimezoneAction->mSpinBox;
    w.store = mFrameStore;
    w.feed = mPacing->feed();
    w.playing = [this] { return ui->playAction->isChecked(); };
    w.streamInput = [this] { return mStreamInput; };
    w.recording = [this] { return mRecording->running(); };
    w.storedEnd = [this] { return mDataRangeStart + mDataRangeLength; };
    w.log = [this](int frameno, const QString& event, const QString& detail) {
        QMutexLocker lock(&mMutexPlot);
        mPacing->logEvent(frameno, event, detail);
    };
    return w;
}
