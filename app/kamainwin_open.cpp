// Opening sources: the open actions and the command line, the reopen that
// links a new loader to the store, and the end of the loader linked last.

#include "kamainwindow.h"

#include <QCoreApplication>
#include <QFileDialog>

#include <algorithm>

#include "kacommandline.h"
#include "kadialogopenstream.h"
#include "kaframetaskalarm.h"
#include "kawindowloader.h"
#include "qsettingsext.h"
#include "ui_kamainwindow.h"

void KaMainWindow::applyCommandLine(const QStringList& args)
{
    KaCommandLine start;
    start.framesBatchSizeFiles = mFramesBatchSizeFiles;
    start.framesBatchSizeStream = mFramesBatchSizeStream;
    start.framesMaxSize = mFramesMaxSize;
    const KaCommandLine cl = kaParseCommandLine(args, start);
    mFramesBatchSizeFiles = cl.framesBatchSizeFiles;
    mFramesBatchSizeStream = cl.framesBatchSizeStream;
    mFramesMaxSize = cl.framesMaxSize;
    mFileNames << cl.fileNames;
    if (cl.streamInput) {
        ui->playAction->setChecked(true);
        mStreamInput = true;
    }
    if (!mFileNames.isEmpty())
        on_reopenAction_triggered();
}

void KaMainWindow::applySourceKind()
{
    // The loader's own rule: an existing file is a file, whatever its name.
    mStreamInput = std::any_of(mFileNames.cbegin(), mFileNames.cend(),
                               [](const QString& name) { return kaIsStreamAddress(name); });
    ui->playAction->setChecked(mStreamInput);
}

void KaMainWindow::on_openFileAction_triggered()
{
    QFileDialog* chooser = mDialogOpenFile.fileDialog();
    if (chooser->exec() != QDialog::Accepted)
        return;
    const QStringList chosen = chooser->selectedFiles();
    if (chosen.isEmpty())
        return;
    mFileNames = chosen;
    applySourceKind();
    on_reopenAction_triggered();
}

void KaMainWindow::on_openFilesAction_triggered()
{
    mDialogOpenFile.setMaxSize(mFramesMaxSize);
    mDialogOpenFile.setBatchSize(mFramesBatchSizeFiles);
    if (mDialogOpenFile.exec() != QDialog::Accepted)
        return;
    mFileNames = mDialogOpenFile.fileNames();
    mFramesBatchSizeFiles = mDialogOpenFile.batchSize();
    mFramesMaxSize = mDialogOpenFile.maxSize();
    applySourceKind();
    on_reopenAction_triggered();
}

void KaMainWindow::on_openStreamAction_triggered()
{
    QSettingsExt settings;
    KaDialogOpenStream dialog(mFramesMaxSize, mFramesBatchSizeStream, this);
    if (settings.contains(QStringLiteral("streamAddress")))
        dialog.setStreamAddress(settings.value(QStringLiteral("streamAddress")).toString());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString address = dialog.streamAddress();
    mFileNames = QStringList{address};
    applySourceKind();
    mFramesBatchSizeStream = dialog.batchSize();
    mFramesMaxSize = dialog.maxSize();
    settings.setValue(QStringLiteral("streamAddress"), address);
    on_reopenAction_triggered();
}

void KaMainWindow::on_reopenAction_triggered()
{
    // The event passes of a reopen could run another one (a timer, a queued
    // call): it is done after this one instead, so that only one loader is
    // ever linked to the store.
    if (mReopenRunning) {
        mReopenPending = true;
        return;
    }
    mReopenRunning = true;
    do {
        mReopenPending = false;
        reopenOnce();
    } while (mReopenPending);
    mReopenRunning = false;
}

void KaMainWindow::reopenOnce()
{
    // A recording belongs to the source it was started for: it ends with
    // the frames of that source, before anything of the new one comes.
    mRecording->stop();

    // The old loader ends on its own thread, no longer linked to the store;
    // its late end report is recognised by its number.
    mWorkers.abortAllOfType<KaFrameTaskLoad>();
    ++mLoaderGeneration;

    mFrameStore->deregisterAll();
    mFrameStore->clear();
    // Nothing the engine gathered for the window of the old source is shown.
    mPacing->clear();
    mAlarmView->forgetPausedOnset();
    mFrameStore->setMaxFrames(mFramesMaxSize, 100);
    mFrameDisplay->clearShown();
    applyStreamPause();

    scheduleRestartWorkerAlarm();
    // Frame numbers start again: nothing of the new source is evaluated yet.
    mAlarmView->restartNumbering();
    mMemoryLimitShown = false;

    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    mFrameDisplay->forgetLiveMaxima();

    auto* loader = new KaWindowLoader(mFileNames, mLoaderGeneration);
    connect(loader, &KaFrameTask::framesDropped, this, &KaMainWindow::onFramesDropped);
    connect(loader, &KaFrameTaskLoad::toggle, this, &KaMainWindow::onLoadTaskStatus);
    connect(loader, &KaWindowLoader::runEnded, this, &KaMainWindow::onLoaderRunEnded);
    mSourceState->watch(loader, mFileNames);

    mLoaderRunning = true;
    mStatusButtonLoad->setChecked(true);
    mRecording->sourceOpened();

    loader->registerConsumer(mFrameStore);
    mWorkers.run(loader);

    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void KaMainWindow::onLoaderRunEnded(quint64 generation)
{
    // Its finish report follows and has been dealt with here.
    ++mLoaderReportsAnswered;
    if (generation == mLoaderGeneration)
        endOfCurrentLoader();
}

bool KaMainWindow::loaderReportAnswered()
{
    // Every loader of the window says that its run ended before the thread
    // controller reports it, so a report without that word is one of
    // another loader.
    if (mLoaderReportsAnswered == 0)
        return false;
    --mLoaderReportsAnswered;
    return true;
}

void KaMainWindow::endOfCurrentLoader()
{
    mLoaderRunning = false;
    mStatusButtonLoad->setChecked(false);
    mRecording->sourceEnded();
}

void KaMainWindow::onLoadTaskStatus()
{
    // The light shows whether the loader linked last still runs.
    mStatusButtonLoad->setChecked(mLoaderRunning);
}
