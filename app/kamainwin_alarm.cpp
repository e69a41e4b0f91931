// Opening sources, alarm task configuration, alarm view and event log.
#include "kamainwindow.h"

#include <QCoreApplication>

#include "kacommandline.h"
#include "kaframetaskload.h"
#include "ui_kamainwindow.h"

void KaMainWindow::on_openFileAction_triggered() {}
void KaMainWindow::on_openFilesAction_triggered() {}
void KaMainWindow::on_openStreamAction_triggered() {}

void KaMainWindow::on_reopenAction_triggered()
{
    // The old loader ends on its own thread, no longer linked to the store.
    mWorkers.abortAllOfType<KaFrameTaskLoad>();

    mFrameStore->deregisterAll();
    mFrameStore->clear();
    mFrameStore->setMaxFrames(mFramesMaxSize, 100);

    scheduleRestartWorkerAlarm();

    QCoreApplication::processEvents();

    mMaxLiveValues.clear();

    auto* loader = new KaFrameTaskLoad(mFileNames);
    connect(loader, &KaFrameTask::framesDropped, this, &KaMainWindow::onFramesDropped);
    connect(loader, &KaFrameTaskLoad::toggle, this, &KaMainWindow::onLoadTaskStatus);

    // Recording is offered for one live stream only.
    ui->actionRecordStart->setEnabled(mFileNames.size() == 1 && kaIsStreamAddress(mFileNames.first()));

    loader->registerConsumer(mFrameStore);
    mWorkers.run(loader);

    QCoreApplication::processEvents();
}

void KaMainWindow::scheduleRestartWorkerAlarm() {}
void KaMainWindow::on_recalcPushButton_clicked() {}
void KaMainWindow::on_readPPPushButton_clicked() {}

void KaMainWindow::onAlarmCalculated(int, KaAlarmResultSharedPtr) {}
void KaMainWindow::logEvent(int, const QString&, const QString&) {}
