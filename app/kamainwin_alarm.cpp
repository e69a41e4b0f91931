// Detection and the alarm view: the alarm task's (re)start, the results it
// reports, the detector curves, the alarm markers and the event log.

#include "kamainwindow.h"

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
        qCDebug(kaLogWindow) << "mnw: ignoring result for" << frameno;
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

void KaMainWindow::onAlarmCalculationStarted()
{
    mStatusButtonAlarm->setChecked(true);
}
