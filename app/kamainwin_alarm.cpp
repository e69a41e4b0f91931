// Detection and the event log: the alarm task's (re)start, which empties
// the alarm view, what the window lends its alarm view (kaalarmview), which
// shows the results, and the feed's deliveries that bring them.

#include "kamainwindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

#include <qwt_plot_curve.h>
#include <qwt_slider.h>

#include <algorithm>
#include <mutex>

#include "kaalarmconfig.h"
#include "kaalarmeventview.h"
#include "kacommand.h"
#include "kadialogconfigure.h"
#include "kaframetaskalarm.h"
#include "kalivecurves.h"
#include "kaplotactivities.h"
#include "kasourcestatus.h"
#include "katimezoneaction.h"
#include "kawindowalarmtask.h"
#include "kawindowlog.h"
#include "ui_kadialogconfigure.h"
#include "ui_kamainwindow.h"

void KaMainWindow::scheduleRestartWorkerAlarm()
{
    // The task replaced here was stopped by the window, not by the user:
    // its end is not reported as an abort.
    if (mAlarmTask)
        mAlarmTask->markReplaced();
    mWorkers.abortAllOfType<KaFrameTaskAlarm>();
    mFrameStore->clearResults();
    // Results of the old detection delivered to the feed meanwhile go too;
    // the aborted task's later ones never reach the store.
    mFeed->dropResults();
    mAlarmView->endAlarmState();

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
        mAlarmView->clearMarkers();
        ui->plotActivity->updateAxes();
        mAlarmView->scheduleReplot();
        mAlarmView->setExpectedFrameno(mFrameStore->framenoBegin());
        ui->tableLog->clearContents();
        ui->tableLog->setRowCount(0);
        mLogRows.clear();
        mMissRows.clear();
        mAlarmView->forgetGrownCurves();
    }
    // From now on only evaluated frames leave the ring.
    mFrameStore->setResultsAwaited(true);

    auto* task = new KaWindowAlarmTask(mFrameStore);
    kaConfigureAlarm(*ui, task->alarm());
    // Once per frame: taken through the feed with the results.
    connect(task, &KaFrameTaskAlarm::calculationStarted, mFeed, &KaDisplayFeed::noteCalculationStarted,
            Qt::DirectConnection);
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

KaAlarmView::Window KaMainWindow::alarmViewWindow()
{
    KaAlarmView::Window w;
    w.plot = ui->plotActivity;
    w.table = ui->tableLog;
    w.statusBar = statusBar();
    w.timezone = mTimezoneAction->mSpinBox;
    w.options = mDialogConfigure->ui;
    w.rainOn = ui->alarmRain0ThresholdAlarmOnSpinBox;
    w.rainOff = ui->alarmRain0ThresholdAlarmOffSpinBox;
    w.waterIncidentOn = ui->alarmWaterlevel0ThresholdIncidentOnSpinBox;
    w.waterIncidentOff = ui->alarmWaterlevel0ThresholdIncidentOffSpinBox;
    w.waterAlarmOn = ui->alarmWaterlevel0ThresholdAlarmOnSpinBox;
    w.waterAlarmOff = ui->alarmWaterlevel0ThresholdAlarmOffSpinBox;
    w.recording = mRecording;
    w.store = mFrameStore;
    w.series = &mActivityCurveDatas;
    w.curves = &mActivityCurves;
    w.viewPaused = [this] { return viewPaused(); };
    w.wallNow = [this] { return mSourceState->wallNow(); };
    w.log = [this](int frameno, const QString& event, const QString& detail) { logEvent(frameno, event, detail); };
    return w;
}

void KaMainWindow::onFeedDelivered(const KaFeedBatch& batch)
{
    if (batch.dataRange.changed)
        onDataRangeChanged(batch.dataRange.start, batch.dataRange.length);
    for (const KaFeedBatch::SourceRead& read : batch.sourcesRead)
        mSourceState->framesRead(read.generation, read.source, read.frames);
    if (!batch.results.empty())
        enterResults(batch.results);
    if (batch.alarmRange.changed)
        onAlarmRangeChanged(batch.alarmRange.start, batch.alarmRange.length);
    for (const KaFeedBatch::Missed& missed : batch.missed)
        showMissedFrames(missed);
    if (batch.memoryLimitedHeld >= 0)
        showMemoryLimit(batch.memoryLimitedHeld);
    if (batch.ringFull)
        onMaxFramesReached();
    if (batch.calculatingChanged)
        mStatusButtonAlarm->setChecked(batch.calculating);
}

void KaMainWindow::enterResults(const std::vector<KaFeedBatch::Result>& results)
{
    const int shown = qRound(ui->progressSlider->value());
    bool shownEntered = false;
    {
        QMutexLocker lock(&mMutexPlot);
        mBatchingLog = true;
        for (const KaFeedBatch::Result& r : results) {
            if (!mAlarmView->enter(r.frameno, r.result))
                continue;
            shownEntered = shownEntered || r.frameno == shown;
            appendLiveData(r.frameno, r.result);
        }
        mBatchingLog = false;
        showEnteredResults();
    }
    if (storeFull())
        applyFlowControl();
    if (shownEntered && !ui->firstFrameAction->isChecked())
        scheduleUpdatePlot();
}

void KaMainWindow::showEnteredResults()
{
    mAlarmView->showGrownCurves();
    flushLogRows();
    mAlarmView->trimEvents();
    selectPlotActivityRg(chosenRangeGate());
    // The curves grow with the frames: they count in the store's budget.
    mFrameStore->setHistoryBytes(kaSeriesBytes(mActivityCurveDatas) + kaSeriesBytes(mRgActivityCurveDatas));
    mAlarmView->scheduleReplot();
}

void KaMainWindow::logEvent(int frameno, const QString& event, const QString& detail)
{
    mLogRows.push_back({frameno, event, detail});
    // The event log also goes to the program's output, where it outlives
    // the window.
    qDebug().noquote() << "mnw: event" << frameno << event;
    if (!mBatchingLog)
        flushLogRows();
}

void KaMainWindow::flushLogRows()
{
    if (mLogRows.empty())
        return;
    // One insertion for the rows of a whole delivery: a row each would
    // relayout the table as often.
    QTableWidget* table = ui->tableLog;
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

void KaMainWindow::showMissedFrames(const KaFeedBatch::Missed& missed)
{
    QString text;
    if (missed.kind == KaTaskKind::Alarm)
        text = tr("%1 frames not evaluated").arg(missed.frames);
    else if (missed.kind == KaTaskKind::Record)
        text = tr("%1 frames not recorded").arg(missed.frames);
    else
        text = tr("%1 frames not processed").arg(missed.frames);
    statusBar()->showMessage(text);
    MissRow& row = mMissRows[int(missed.kind)];
    if (row.episode == missed.episode && row.event.isValid()) {
        ui->tableLog->model()->setData(row.event, text);
        return;
    }
    const int newest = std::max(0, mDataRangeStart + mDataRangeLength - 1);
    {
        QMutexLocker lock(&mMutexPlot);
        logEvent(newest, text,
                 tr("The stream went on faster than this part of the program could "
                    "take it while the view was "
                    "paused"));
    }
    row.episode = missed.episode;
    row.event = QPersistentModelIndex(ui->tableLog->model()->index(ui->tableLog->rowCount() - 1, 1));
}
