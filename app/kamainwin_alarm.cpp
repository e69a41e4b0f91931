// Detection: the alarm task's (re)start, which empties the alarm view and
// the event log, and what the window lends its alarm view (kaalarmview),
// which shows the results.

#include "kamainwindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

#include <qwt_plot_curve.h>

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
    mPacing->dropResults();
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
        mPacing->clearLog();
        mAlarmView->forgetGrownCurves();
    }
    // From now on only evaluated frames leave the ring.
    mFrameStore->setResultsAwaited(true);

    auto* task = new KaWindowAlarmTask(mFrameStore);
    kaConfigureAlarm(*ui, task->alarm());
    // Once per frame: taken through the feed with the results.
    connect(task, &KaFrameTaskAlarm::calculationStarted, mPacing->feed(), &KaDisplayFeed::noteCalculationStarted,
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
    // The copy keeps the frame and its header alive while they are read.
    const KaPacket packet = mFrameDisplay->currentPacket();
    if (!packet.hasFrame()) {
        statusBar()->showMessage(tr("Currently no frame available"), 3000);
        return;
    }
    const rrd_info* info = packet.frame().info();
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
    w.log = [this](int frameno, const QString& event, const QString& detail) {
        mPacing->logEvent(frameno, event, detail);
    };
    return w;
}
