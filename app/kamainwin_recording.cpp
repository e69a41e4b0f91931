// Recording: what the window lends its recording control (karecordingcontrol),
// and "Start Record", which it forwards there.

#include "kamainwindow.h"

#include <QAction>
#include <QStatusBar>

#include "kacommandline.h"
#include "kadialogconfigure.h"
#include "ui_kamainwindow.h"

bool KaMainWindow::recordingOffered() const
{
    return mLoaderRunning && mFileNames.size() == 1 && kaIsStreamAddress(mFileNames.first());
}

KaRecordingControl::Window KaMainWindow::recordingWindow()
{
    KaRecordingControl::Window w;
    w.action = ui->actionRecordStart;
    w.statusBar = statusBar();
    w.options = mDialogConfigure->ui;
    w.offered = [this] { return recordingOffered(); };
    // A full store takes nothing more unless play frees it.
    w.storeBlocked = [this] { return !ui->playAction->isChecked() && storeFull(); };
    w.alarmEndFrame = [this] { return mAlarmView->lastResultFrameno(); };
    w.clearAlarmState = [this] { mAlarmView->clearState(); };
    return w;
}

void KaMainWindow::on_actionRecordStart_triggered()
{
    mRecording->toggle();
}
