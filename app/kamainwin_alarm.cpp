// Detection and the alarm view: the alarm task's (re)start, the results it
// reports, the detector curves, the alarm markers and the event log.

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
        mLogRows.clear();
        mMissRows.clear();
        mGrownCurves.clear();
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

void KaMainWindow::endAlarmState()
{
    mRecording->reportAlarmEnd(std::max(0, mLastResultFrameno));
    aState = sAvclear;
    clearPausedAlarm();
}

void KaMainWindow::appendDetectorPoint(KaActivityPlotId id, const QPointF& point)
{
    KaActivityCurveData* data = mActivityCurveDatas.value(id);
    if (!data)
        return;
    data->append(point);
    // Bounded, so that days of data keep the memory and the drawing time.
    kaTrimSeries(data, mMaxDetectorPoints);
    mGrownCurves.insert(id);
}

KaActivityMarkerLayer* KaMainWindow::alarmLayer(bool rightAxis)
{
    KaActivityMarkerLayer*& layer = mAlarmLayers[rightAxis ? 1 : 0];
    if (!layer) {
        layer = new KaActivityMarkerLayer;
        if (rightAxis)
            layer->setAxes(QwtPlot::xBottom, QwtPlot::yRight);
        layer->attach(ui->plotActivity); // the plot owns it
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
            // The store hands on only results of frames it holds (or passed
            // on) from a detection that runs; they come in frame order.
            if (!r.result || (mExpectedFrameno != -1 && r.frameno < mExpectedFrameno)) {
                qCDebug(kaLogWindow) << "mnw: ignoring result for" << r.frameno;
                continue;
            }
            const bool reevaluated = noteAcceptedResult(r.frameno);
            shownEntered = shownEntered || r.frameno == shown;
            for (int i = 0; i < 3; ++i)
                enterAvalancheResult(r.frameno, i, r.result, reevaluated);
            enterRainResult(r.frameno, r.result->rain0(0));
            enterWaterLevelResult(r.frameno, r.result->waterlevel0(0));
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
    for (KaActivityPlotId id : mGrownCurves) {
        KaActivityCurveData* data = mActivityCurveDatas.value(id);
        if (QwtPlotCurve* curve = mActivityCurves.value(id)) {
            if (curve->data() != data)
                curve->setData(data);
            curve->itemChanged();
        }
    }
    mGrownCurves.clear();
    flushLogRows();
    trimAlarmEvents();
    selectPlotActivityRg(chosenRangeGate());
    // The curves grow with the frames: they count in the store's budget.
    mFrameStore->setHistoryBytes(kaSeriesBytes(mActivityCurveDatas) + kaSeriesBytes(mRgActivityCurveDatas));
    scheduleActivityReplot();
}

bool KaMainWindow::noteAcceptedResult(int frameno)
{
    mExpectedFrameno = frameno + 1;
    mLastResultFrameno = frameno;
    const bool reevaluated = frameno < mAlarmEvaluatedEnd;
    mAlarmEvaluatedEnd = std::max(mAlarmEvaluatedEnd, frameno + 1);
    return reevaluated;
}

void KaMainWindow::enterAvalancheResult(int frameno, int i, const KaAlarmResultSharedPtr& result, bool reevaluated)
{
    const NyAlarmResultAvalanche0& av = result->avalanche0(i);
    if (av.mAlarmStatus == NY_ALARM_NULL)
        return;
    appendDetectorPoint(static_cast<KaActivityPlotId>(KA_PLOT_AV00 + i), QPointF(frameno, av.mDetails.mActivitySumSum));
    const KaAlarmEventView view = kaAvalancheEventView(i, av);
    if (view.marker)
        addAlarmEvent(frameno, view);
    followAlarmState(frameno, i, av.mAlarmStatus, reevaluated);
    if (!reevaluated && (av.mAlarmStatus == NY_ALARM_ALARM_ON || av.mAlarmStatus == NY_ALARM_ALARM_OFF))
        notePausedAlarm(frameno, i, result);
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
    appendDetectorPoint(KA_PLOT_WL0, QPointF(frameno, wl.mSum));
    const KaAlarmEventView view = kaWaterLevelEventView(wl, ui->alarmWaterlevel0ThresholdIncidentOnSpinBox->value(),
                                                        ui->alarmWaterlevel0ThresholdIncidentOffSpinBox->value(),
                                                        ui->alarmWaterlevel0ThresholdAlarmOnSpinBox->value(),
                                                        ui->alarmWaterlevel0ThresholdAlarmOffSpinBox->value());
    if (view.marker)
        addAlarmEvent(frameno, view);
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
    const int first = table->rowCount();
    table->setRowCount(first + int(mLogRows.size()));
    for (size_t k = 0; k < mLogRows.size(); ++k) {
        const int row = first + int(k);
        table->setItem(row, 0, new QTableWidgetItem(QString::number(mLogRows[k].frameno)));
        table->setItem(row, 1, new QTableWidgetItem(mLogRows[k].event));
        auto* detailItem = new QTableWidgetItem(mLogRows[k].detail);
        detailItem->setToolTip(mLogRows[k].detail);
        table->setItem(row, 2, detailItem);
    }
    mLogRows.clear();
}

bool KaMainWindow::viewPaused() const
{
    return mStreamInput && !ui->playAction->isChecked();
}

void KaMainWindow::notePausedAlarm(int frameno, int instance, const KaAlarmResultSharedPtr& result)
{
    if (result->avalanche0(instance).mAlarmStatus == NY_ALARM_ALARM_OFF) {
        if (aState == 0)
            clearPausedAlarm();
        return;
    }
    // While the view is paused the ring holds older frames and the alarm's
    // frames pass by: only the log would show it, behind its tab.
    if (!viewPaused() || !mPausedAlarmText.isEmpty())
        return;
    // The first onset of a pause is the one kept in view after it.
    if (mPausedAlarmFrame < 0 || mPausedAlarmFollowFrom >= 0) {
        mPausedAlarmFrame = frameno;
        mPausedAlarmFollowFrom = -1;
    }
    mPausedAlarmText = tr("AV0-%1 ALARM ON at %2 (frame %3) while the view is paused")
                           .arg(instance)
                           .arg(kaSourceTimeText(mSourceState->wallNow(), mTimezoneAction->mSpinBox->value()))
                           .arg(frameno);
    if (!mStatusLabelAlarm) {
        mStatusLabelAlarm = new QLabel;
        mStatusLabelAlarm->setObjectName(QStringLiteral("statusPausedAlarm"));
        mStatusLabelAlarm->setStyleSheet(QStringLiteral("QLabel { color: #c00000; font-weight: bold; }"));
        statusBar()->insertPermanentWidget(0, mStatusLabelAlarm);
    }
    mStatusLabelAlarm->setText(mPausedAlarmText);
    mStatusLabelAlarm->setToolTip(mPausedAlarmText);
    mStatusLabelAlarm->show();
}

void KaMainWindow::clearPausedAlarm()
{
    if (mPausedAlarmText.isEmpty())
        return;
    mPausedAlarmText.clear();
    if (mStatusLabelAlarm)
        mStatusLabelAlarm->hide();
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
                 tr("The stream went on faster than this part of the program could take it while the view was "
                    "paused"));
    }
    row.episode = missed.episode;
    row.event = QPersistentModelIndex(ui->tableLog->model()->index(ui->tableLog->rowCount() - 1, 1));
}
