// Opening sources, alarm task configuration, alarm view and event log.
#include "kamainwindow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileDialog>
#include <QLineEdit>
#include <QMutexLocker>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

#include <qwt_plot_curve.h>

#include <algorithm>
#include <mutex>

#include "kaalarmconfig.h"
#include "kaalarmeventview.h"
#include "kaavalanchewidgets.h"
#include "kacommand.h"
#include "kacommandline.h"
#include "kadialogconfigure.h"
#include "kadialogopenstream.h"
#include "kaframetaskalarm.h"
#include "kalivecurves.h"
#include "kaplotactivities.h"
#include "kawindowalarmtask.h"
#include "kawindowloader.h"
#include "qsettingsext.h"
#include "ui_kadialogconfigure.h"
#include "ui_kamainwindow.h"

// ---------------------------------------------------------------------------
// Opening sources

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
    mFrameStore->setMaxFrames(mFramesMaxSize, 100);
    clearShownSource();
    applyStreamPause();

    scheduleRestartWorkerAlarm();
    // Frame numbers start again: nothing of the new source is evaluated yet.
    mAlarmEvaluatedEnd = 0;
    mLastResultFrameno = -1;
    mMemoryLimitShown = false;

    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    mMaxLiveValues.clear();

    auto* loader = new KaWindowLoader(mFileNames, mLoaderGeneration);
    connect(loader, &KaFrameTask::framesDropped, this, &KaMainWindow::onFramesDropped);
    connect(loader, &KaFrameTaskLoad::toggle, this, &KaMainWindow::onLoadTaskStatus);
    connect(loader, &KaWindowLoader::runEnded, this, &KaMainWindow::onLoaderRunEnded);
    watchSource(loader);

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

// ---------------------------------------------------------------------------
// Alarm task configuration

void KaMainWindow::scheduleRestartWorkerAlarm()
{
    // The task replaced here was stopped by the window, not by the user:
    // its end is not reported as an abort.
    if (mAlarmTask)
        mAlarmTask->markReplaced();
    mWorkers.abortAllOfType<KaFrameTaskAlarm>();
    mFrameStore->clearResults();
    endAlarmState();

    {
        QMutexLocker lock(&mMutexPlot);
        for (KaActivityPlotId id : {KA_PLOT_AV00, KA_PLOT_AV01, KA_PLOT_AV02, KA_PLOT_RAIN0, KA_PLOT_WL0}) {
            KaActivityCurveData* data = mActivityCurveDatas.value(id);
            QwtPlotCurve* curve = mActivityCurves.value(id);
            if (!data || !curve)
                continue;
            data->clear();
            // The first restart binds the series; setData deletes the
            // curve's own empty one.
            if (curve->data() != data)
                curve->setData(data);
            curve->itemChanged();
        }
        clearLiveSeries();
        selectPlotActivityRg(0);
        clearAlarmMarkers();
        ui->plotActivity->updateAxes();
        scheduleActivityReplot();
        mExpectedFrameno = mFrameStore->framenoBegin();
        ui->tableLog->clearContents();
        ui->tableLog->setRowCount(0);
    }

    auto* task = new KaWindowAlarmTask(mFrameStore);
    kaConfigureAlarm(*ui, task->alarm());
    connect(task, &KaFrameTaskAlarm::calculationStarted, this, &KaMainWindow::onAlarmCalculationStarted);
    connect(task, &KaWindowAlarmTask::runEnded, this, [this](bool replaced) {
        // Its finish report follows, queued in the same order.
        if (replaced)
            ++mAlarmReportsReplaced;
    });
    mAlarmTask = task;
    mFrameStore->registerConsumer(task);
    mWorkers.run(task);
}

void KaMainWindow::on_recalcPushButton_clicked()
{
    scheduleRestartWorkerAlarm();
}

void KaMainWindow::on_readPPPushButton_clicked()
{
    QMutexLocker lock(&mCurrentDataMutex);
    if (!mCurrentPacket.hasFrame()) {
        statusBar()->showMessage(tr("Currently no frame available"), 3000);
        return;
    }
    const rrd_info* info = mCurrentPacket.frame().info();
    if (!nyHasProcessParameters(info)) {
        statusBar()->showMessage(tr("No process parameters found in frame"), 3000);
        return;
    }
    readSettingsParam(info);
    scheduleRestartWorkerAlarm();
}

void KaMainWindow::endAlarmState()
{
    mRecording->reportAlarmEnd(std::max(0, mLastResultFrameno));
    aState = sAvclear;
}

// ---------------------------------------------------------------------------
// Flow control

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

// ---------------------------------------------------------------------------
// Alarm view and event log

bool KaMainWindow::isCurrentResult(int frameno, const KaAlarmResultSharedPtr& result) const
{
    {
        std::lock_guard<std::mutex> lock(mFrameStore->mutex());
        if (mFrameStore->containsFrame(frameno))
            return mFrameStore->at(frameno).result() == result;
    }
    // A frame of a live stream passed on while the view is paused.
    return mFrameStore->isPassedResult(frameno, result);
}

void KaMainWindow::appendDetectorPoint(KaActivityPlotId id, const QPointF& point)
{
    KaActivityCurveData* data = mActivityCurveDatas.value(id);
    if (!data)
        return;
    data->append(point);
    // Bounded, so that days of data keep the memory and the drawing time.
    kaTrimSeries(data, mMaxDetectorPoints);
    if (QwtPlotCurve* curve = mActivityCurves.value(id)) {
        if (curve->data() != data)
            curve->setData(data);
        curve->itemChanged();
    }
}

KaActivityMarkerLayer* KaMainWindow::alarmLayer(bool rightAxis)
{
    KaActivityMarkerLayer*& layer = mAlarmLayers[rightAxis ? 1 : 0];
    if (!layer) {
        layer = new KaActivityMarkerLayer;
        if (rightAxis)
            layer->setAxes(QwtPlot::xBottom, QwtPlot::yRight);
        layer->attach(ui->plotActivity);  // the plot owns it
    }
    return layer;
}

void KaMainWindow::addAlarmEvent(int frameno, const KaAlarmEventView& view)
{
    alarmLayer(view.rightAxis)->append(frameno, view.y, view.colour, view.symbol, view.info);
    mAlarmMarkerRight.push_back(view.rightAxis);
    logEvent(frameno, view.event, view.detail);
    trimAlarmEvents();
}

void KaMainWindow::trimAlarmEvents()
{
    // The oldest markers and rows go, a tenth more than needed at a time,
    // so that a detector that flags every frame for days stays bounded.
    const int cap = std::max(1, mMaxAlarmEvents);
    if (static_cast<int>(mAlarmMarkerRight.size()) > cap) {
        const int drop = static_cast<int>(mAlarmMarkerRight.size()) - cap + cap / 10;
        size_t fromLayer[2] = {0, 0};
        for (int k = 0; k < drop; ++k) {
            ++fromLayer[mAlarmMarkerRight.front() ? 1 : 0];
            mAlarmMarkerRight.pop_front();
        }
        // Markers come in frame order: each layer's first are its oldest.
        for (int side = 0; side < 2; ++side)
            if (fromLayer[side] > 0)
                alarmLayer(side == 1)->removeFirst(fromLayer[side]);
    }
    const int rows = ui->tableLog->rowCount();
    if (rows > cap)
        ui->tableLog->model()->removeRows(0, rows - cap + cap / 10);
}

void KaMainWindow::clearAlarmMarkers()
{
    // Marker items of the program's type, should any be on the plot, go too.
    ui->plotActivity->detachItems(KaRtti_ActivityMarker, true);
    for (KaActivityMarkerLayer* layer : mAlarmLayers)
        if (layer)
            layer->clear();
    mAlarmMarkerRight.clear();
}

bool KaMainWindow::activityReplotOwed() const
{
    return mActivityReplotTimer && mActivityReplotTimer->isActive();
}

void KaMainWindow::scheduleActivityReplot()
{
    // At most one redraw per interval, and always one after the last
    // result, so that the plot ends on the newest state.
    constexpr int kActivityReplotMs = 100;
    if (!mActivityReplotTimer) {
        mActivityReplotTimer = new QTimer(this);
        mActivityReplotTimer->setSingleShot(true);
        mActivityReplotTimer->setInterval(kActivityReplotMs);
        connect(mActivityReplotTimer, &QTimer::timeout, ui->plotActivity, &QwtPlot::replot);
    }
    if (!mActivityReplotTimer->isActive())
        mActivityReplotTimer->start();
}

void KaMainWindow::startAlarmCommand()
{
    const QString command = mDialogConfigure->ui->lineEditTriggerAlarm->text();
    if (command.trimmed().isEmpty())
        return;
    // No shell, null standard streams, detached: the command may read its
    // input or print much, and it outlives the program.
    QString error;
    if (!kaStartCommandDetached(command, &error))
        statusBar()->showMessage(tr("Alarm command '%1' could not be started: %2").arg(command, error));
}

void KaMainWindow::onAlarmCalculated(int frameno, KaAlarmResultSharedPtr result)
{
    if (!acceptResult(frameno, result))
        return;
    const bool reevaluated = noteAcceptedResult(frameno);

    if (storeFull())
        applyFlowControl();

    if (!ui->firstFrameAction->isChecked() && frameno == qRound(ui->progressSlider->value()))
        scheduleUpdatePlot();

    for (int i = 0; i < 3; ++i)
        enterAvalancheResult(frameno, i, result->avalanche0(i), reevaluated);
    enterRainResult(frameno, result->rain0(0));
    enterWaterLevelResult(frameno, result->waterlevel0(0));
    enterLiveResult(frameno, result);
    scheduleActivityReplot();
}

bool KaMainWindow::acceptResult(int frameno, const KaAlarmResultSharedPtr& result)
{
    mStatusButtonAlarm->setChecked(false);
    // Only the result attached to its frame now is the current task's: one
    // an aborted task left queued is not, nor is one for a frame long gone.
    if (!result || (mExpectedFrameno != -1 && frameno < mExpectedFrameno) || !isCurrentResult(frameno, result)) {
        qDebug() << "mnw: ignoring result for" << frameno;
        return false;
    }
    return true;
}

bool KaMainWindow::noteAcceptedResult(int frameno)
{
    mExpectedFrameno = frameno + 1;
    mLastResultFrameno = frameno;
    const bool reevaluated = frameno < mAlarmEvaluatedEnd;
    mAlarmEvaluatedEnd = std::max(mAlarmEvaluatedEnd, frameno + 1);
    return reevaluated;
}

void KaMainWindow::enterAvalancheResult(int frameno, int i, const NyAlarmResultAvalanche0& av, bool reevaluated)
{
    if (av.mAlarmStatus == NY_ALARM_NULL)
        return;
    QMutexLocker lock(&mMutexPlot);
    appendDetectorPoint(static_cast<KaActivityPlotId>(KA_PLOT_AV00 + i), QPointF(frameno, av.mDetails.mActivitySumSum));
    const KaAlarmEventView view = kaAvalancheEventView(i, av);
    if (view.marker)
        addAlarmEvent(frameno, view);
    followAlarmState(frameno, i, av.mAlarmStatus, reevaluated);
}

void KaMainWindow::followAlarmState(int frameno, int i, NyAlarmStatus status, bool reevaluated)
{
    if (status == NY_ALARM_ALARM_ON) {
        aState |= (1 << i);
        // A re-evaluated frame was reported when it was new.
        if (!reevaluated && mRecording->reportAlarmStart(frameno))
            startAlarmCommand();
    } else if (status == NY_ALARM_ALARM_OFF) {
        const int old = aState;
        aState &= ~(1 << i);
        if (aState == 0 && old != 0)
            mRecording->reportAlarmEnd(frameno);
    }
}

void KaMainWindow::enterRainResult(int frameno, const NyAlarmResultRain0& rain)
{
    if (rain.mAlarmStatus == NY_ALARM_NULL)
        return;
    QMutexLocker lock(&mMutexPlot);
    appendDetectorPoint(KA_PLOT_RAIN0, QPointF(frameno, rain.mActivitySum));
    const KaAlarmEventView view = kaRainEventView(rain, ui->alarmRain0ThresholdAlarmOnSpinBox->value(),
                                                  ui->alarmRain0ThresholdAlarmOffSpinBox->value());
    if (view.marker)
        addAlarmEvent(frameno, view);
}

void KaMainWindow::enterWaterLevelResult(int frameno, const NyAlarmResultWaterLevel0& wl)
{
    if (wl.mAlarmStatus == NY_ALARM_NULL)
        return;
    QMutexLocker lock(&mMutexPlot);
    appendDetectorPoint(KA_PLOT_WL0, QPointF(frameno, wl.mSum));
    const KaAlarmEventView view = kaWaterLevelEventView(
        wl, ui->alarmWaterlevel0ThresholdIncidentOnSpinBox->value(),
        ui->alarmWaterlevel0ThresholdIncidentOffSpinBox->value(), ui->alarmWaterlevel0ThresholdAlarmOnSpinBox->value(),
        ui->alarmWaterlevel0ThresholdAlarmOffSpinBox->value());
    if (view.marker)
        addAlarmEvent(frameno, view);
}

void KaMainWindow::enterLiveResult(int frameno, const KaAlarmResultSharedPtr& result)
{
    QMutexLocker lock(&mMutexPlot);
    appendLiveData(frameno, result);
    selectPlotActivityRg(chosenRangeGate());
    // The curves grow with the frames: they count in the store's budget.
    mFrameStore->setHistoryBytes(kaSeriesBytes(mActivityCurveDatas) + kaSeriesBytes(mRgActivityCurveDatas));
}

void KaMainWindow::logEvent(int frameno, const QString& event, const QString& detail)
{
    const int row = ui->tableLog->rowCount();
    ui->tableLog->insertRow(row);
    ui->tableLog->setItem(row, 0, new QTableWidgetItem(QString::number(frameno)));
    ui->tableLog->setItem(row, 1, new QTableWidgetItem(event));
    auto* detailItem = new QTableWidgetItem(detail);
    detailItem->setToolTip(detail);
    ui->tableLog->setItem(row, 2, detailItem);
    // The event log also goes to the program's output, where it outlives
    // the window.
    qDebug().noquote() << "mnw: event" << frameno << event;
}
