// Opening sources, alarm task configuration, alarm view and event log.
#include "kamainwindow.h"
#include "kamainwin_alarm.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileDialog>
#include <QLineEdit>
#include <QMutexLocker>
#include <QRegExp>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

#include <qwt_plot_curve.h>

#include <algorithm>
#include <mutex>

#include "kacommand.h"
#include "kacommandline.h"
#include "kadialogconfigure.h"
#include "kadialogopenstream.h"
#include "kaframetaskalarm.h"
#include "kaplotactivities.h"
#include "qsettingsext.h"
#include "ui_kadialogconfigure.h"
#include "ui_kamainwindow.h"

// ---------------------------------------------------------------------------
// Window-free pieces

QList<int> toIntList(const QString& s)
{
    QList<int> out;
    // Numbers are separated by anything but digits and the characters that
    // belong to a number: "-5" or "2.5" is one entry that is no range-gate
    // number and is left out, rather than read as 5 or as 2 and 5.
    const QStringList parts = s.split(QRegExp(QStringLiteral("[^0-9.+-]")), Qt::SkipEmptyParts);
    static const QRegExp digits(QStringLiteral("[0-9]+"));
    for (const QString& part : parts) {
        bool ok = false;
        const int v = digits.exactMatch(part) ? part.toInt(&ok, 10) : 0;
        if (ok)
            out.append(v);
        else
            qDebug() << "mnw:" << "failed to convert" << part << "to a range-gate number";
    }
    return out;
}

namespace {

float toFloat(const QDoubleSpinBox* box)
{
    return static_cast<float>(box->value());
}

struct AvalancheWidgets
{
    QGroupBox* group;
    QLineEdit* ignore;
    QLineEdit* special;
    QLineEdit* noAlarm;
    QSpinBox* borderLeft;
    QSpinBox* borderRight;
    QDoubleSpinBox* thresholdOn;
    QDoubleSpinBox* thresholdOff;
    QSpinBox* lengthMin;
    QSpinBox* perRowMin;
    QSpinBox* perColMin;
    QDoubleSpinBox* sumPerRowMin;
    QDoubleSpinBox* sumSumMin;
    QCheckBox* preAlarmSameRgs;
};

AvalancheWidgets avalancheWidgets(const Ui::KaMainWindow& ui, int i)
{
    switch (i) {
    case 0:
        return {ui.gbParamsAv00, ui.alarmAv00RangegatesToIgnore, ui.alarmAv00RangegatesSpecial, ui.alarmAv00RGnoAlarm,
                ui.alarmAv00BorderLeftSpinBox, ui.alarmAv00BorderRightSpinBox, ui.alarmAv00ThresholdOnDoubleSpinBox,
                ui.alarmAv00ThresholdOffDoubleSpinBox, ui.alarmAv00LengthMinSpinBox, ui.alarmAv00PerRowMinSpinBox,
                ui.alarmAv00PerColMinSpinBox, ui.alarmAv00SumPerRowMinDoubleSpinBox,
                ui.alarmAv00SumSumMinDoubleSpinBox, ui.alarmAv00EnablePreAlarmSameRgsCheckBox};
    case 1:
        return {ui.gbParamsAv01, ui.alarmAv01RangegatesToIgnore, ui.alarmAv01RangegatesSpecial, ui.alarmAv01RGnoAlarm,
                ui.alarmAv01BorderLeftSpinBox, ui.alarmAv01BorderRightSpinBox, ui.alarmAv01ThresholdOnDoubleSpinBox,
                ui.alarmAv01ThresholdOffDoubleSpinBox, ui.alarmAv01LengthMinSpinBox, ui.alarmAv01PerRowMinSpinBox,
                ui.alarmAv01PerColMinSpinBox, ui.alarmAv01SumPerRowMinDoubleSpinBox,
                ui.alarmAv01SumSumMinDoubleSpinBox, ui.alarmAv01EnablePreAlarmSameRgsCheckBox};
    default:
        return {ui.gbParamsAv02, ui.alarmAv02RangegatesToIgnore, ui.alarmAv02RangegatesSpecial, ui.alarmAv02RGnoAlarm,
                ui.alarmAv02BorderLeftSpinBox, ui.alarmAv02BorderRightSpinBox, ui.alarmAv02ThresholdOnDoubleSpinBox,
                ui.alarmAv02ThresholdOffDoubleSpinBox, ui.alarmAv02LengthMinSpinBox, ui.alarmAv02PerRowMinSpinBox,
                ui.alarmAv02PerColMinSpinBox, ui.alarmAv02SumPerRowMinDoubleSpinBox,
                ui.alarmAv02SumSumMinDoubleSpinBox, ui.alarmAv02EnablePreAlarmSameRgsCheckBox};
    }
}

}  // namespace

void kaConfigureAlarm(const Ui::KaMainWindow& ui, NyAlarm& alarm)
{
    NyAlarmParams p;
    p.mAlarmBgLength = ui.alarmBackgroundLengthSpinBox->value();
    p.mAlarmBgDelay = ui.alarmBackgroundDelaySpinBox->value();
    p.mAvgTime = ui.alarmAvgTimeSpinBox->value();
    p.mAvgSpectrumRadius = ui.alarmAvgSpectrumSpinBox->value();
    p.mToWardSearchFrames = ui.alarmToWardFspinBox->value();
    p.mLiveChannelBegin = ui.liveChBeginSlider->value();
    // The slider counts the channels left out at the right end.
    p.mLiveChannelEnd = 1024 - ui.liveChLastSlider->value();
    p.mLiveVelocityChannelBegin = ui.liveVelocityChBeginSlider->value();
    p.mLiveVelocityLowLimit = toFloat(ui.liveVelocityLowLimitSpinBox);
    p.mLiveVelocitySource = ui.liveVelocitySourceComboBox->currentData().toInt() == NY_LIVE_VSOURCE_NORMALIZED
                                ? NY_LIVE_VSOURCE_NORMALIZED
                                : NY_LIVE_VSOURCE_RAW;
    alarm.setParams(p);

    const bool live = ui.gbParamsLive->isChecked();
    alarm.enableLiveChannel0(live && ui.liveChannel0CheckBox->isChecked());
    alarm.enableLiveActivity(live && ui.liveActivityCheckBox->isChecked());
    alarm.enableLiveMainVelocity(live && ui.liveMainVelocityCheckBox->isChecked());
    alarm.enableLiveMaxVelocity(live && ui.liveMaxVelocityCheckBox->isChecked());
    alarm.enableLiveMedianVelocity(live && ui.liveMedianVelocityCheckBox->isChecked());

    for (int i = 0; i < 3; ++i) {
        const AvalancheWidgets w = avalancheWidgets(ui, i);
        NyAlarmParamsAvalanche0 av;
        av.mIgnoreRangegates = toIntList(w.ignore->text());
        av.mSpecialRangegates = toIntList(w.special->text());
        av.mNoAlarmTriggerRGs = toIntList(w.noAlarm->text());
        av.mIgnoreColsLeft = w.borderLeft->value();
        av.mIgnoreColsRight = w.borderRight->value();
        av.mActivityOnThreshold = toFloat(w.thresholdOn);
        av.mActivityOffThreshold = toFloat(w.thresholdOff);
        av.mActivityLengthMin = w.lengthMin->value();
        av.mEventsPerRowMin = w.perRowMin->value();
        av.mEventsPerColMin = w.perColMin->value();
        av.mActivitySumPerRowMin = toFloat(w.sumPerRowMin);
        av.mActivitySumSumMin = toFloat(w.sumSumMin);
        av.mEnablePreAlarmSameRgs = w.preAlarmSameRgs->isChecked();
        alarm.setParams(av, i);
        alarm.enableAlarmAvalanche0(w.group->isChecked(), i);
    }

    NyAlarmParamsRain0 rain;
    rain.mThresholdAlarmOn = toFloat(ui.alarmRain0ThresholdAlarmOnSpinBox);
    rain.mThresholdAlarmOff = toFloat(ui.alarmRain0ThresholdAlarmOffSpinBox);
    rain.mChBegin = ui.alarmRain0ChBeginSpinBox->value();
    rain.mChWidth = ui.alarmRain0ChWidthSpinBox->value();
    rain.mAvgTime = ui.alarmRainAvgTimeSpinBox->value();
    rain.mAvgSpectrumRadius = ui.alarmRainAvgSpectrumSpinBox->value();
    rain.mAlarmBgFrDelay = ui.alarmRain0BgFrameDelayspinBox->value();
    rain.mIgnoreRangegates = toIntList(ui.alarmRain0RangegatesToIgnore->text());
    alarm.setParams(rain, 0);
    alarm.enableAlarmRain0(ui.scrollAreaWidgetContentsRain0->isChecked(), 0);

    NyAlarmParamsWaterLevel0 wl(80);
    wl.mChBegin = ui.alarmWaterlevel0ChBeginSpinBox->value();
    wl.mChWidth = ui.alarmWaterlevel0ChWidthSpinBox->value();
    wl.mRangegate = ui.alarmWaterlevel0RangegateSpinBox->value();
    wl.mNSamples = ui.alarmWaterlevel0SamplesSpinBox->value();
    wl.mThresholdIncidenceOn = toFloat(ui.alarmWaterlevel0ThresholdIncidentOnSpinBox);
    wl.mThresholdIncidenceOff = toFloat(ui.alarmWaterlevel0ThresholdIncidentOffSpinBox);
    wl.mThresholdAlarmOn = toFloat(ui.alarmWaterlevel0ThresholdAlarmOnSpinBox);
    wl.mThresholdAlarmOff = toFloat(ui.alarmWaterlevel0ThresholdAlarmOffSpinBox);
    alarm.setParams(wl, 0);
    alarm.enableAlarmWaterLevel0(ui.scrollAreaWidgetContentsWaterlevel0->isChecked(), 0);
}

namespace {

// Sums in general notation with 6 significant digits.
QString sumText(double v)
{
    return QString::number(v, 'g', 6);
}

KaAlarmEventView markerView(double y, const QColor& colour, QwtSymbol::Style symbol, const QString& info,
                            const QString& event)
{
    KaAlarmEventView v;
    v.point = true;
    v.marker = true;
    v.y = y;
    v.colour = colour;
    v.symbol = symbol;
    v.info = info;
    v.event = event;
    v.detail = info;
    return v;
}

}  // namespace

KaAlarmEventView kaAvalancheEventView(int i, const NyAlarmResultAvalanche0& r)
{
    const QString n = QString::number(i);
    const NyEventRange& hit = r.mDetails.mRgGroupHit;
    const QString lower = QString::number(hit.lowerRg);
    const QString upper = QString::number(hit.upperRg);
    const QString maxSum = QString::number(hit.maxSumRg);
    const QString sumSum = sumText(r.mDetails.mActivitySumSum);
    // Texts of the current group hit: %1-%2(%3) the gates, %4 the sum, %5 i.
    auto hitText = [&](const char* text) {
        return QString::fromLatin1(text).arg(lower, upper, maxSum, sumSum, n);
    };
    auto eventText = [&](const char* text) { return QString::fromLatin1(text).arg(n); };
    const QColor red(Qt::red);

    KaAlarmEventView v;
    switch (r.mAlarmStatus) {
    case NY_ALARM_NULL:
        return v;
    case NY_ALARM_PREPARING:
    case NY_ALARM_NONE:
    case NY_ALARM_ALARM:
        v.point = true;
        return v;
    case NY_ALARM_PREALARM:
        v = markerView(1, Qt::green, QwtSymbol::Rect,
                       hitText("Avalanche0-%5 PreAlarm:Active RG=%1-%2(%3) \nSumSum=%4"),
                       eventText("AV0-%1 PREALARM"));
        v.detail = v.info.simplified();
        return v;
    case NY_ALARM_PREALARM_SAME_RGS:
        v = markerView(2, Qt::darkGreen, QwtSymbol::Rect,
                       hitText("Avalanche0-%5 PreAlarm same RGs \nActive RG=%1-%2(%3) \nSumSum=%4"),
                       eventText("AV0-%1 PREALARM S"));
        v.detail = v.info.simplified();
        return v;
    case NY_ALARM_PREALARM_COMING:
        v = markerView(3, Qt::darkGreen, QwtSymbol::Rect,
                       hitText("Avalanche0-%5 PreAlarm event coming \nActive RG=%1-%2(%3) \nSumSum=%4"),
                       eventText("AV0-%1 PREALARM C"));
        v.detail = v.info.simplified();
        return v;
    case NY_ALARM_INCIDENCE:
        return markerView(0.9, Qt::green, QwtSymbol::Diamond,
                          hitText("Avalanche0-%5 Incident: Active RG=%1-%2(%3) \nSumSum=%4"),
                          eventText("AV0-%1 INCIDENT"));
    case NY_ALARM_ALARM_ON:
        return markerView(10, red, QwtSymbol::UTriangle, hitText("Avalanche0-%5 Alarm: Active RG=%1-%2(%3) \nSumSum=%4"),
                          eventText("AV0-%1 ALARM ON"));
    case NY_ALARM_ALARM_SPECIAL_RG:
        return markerView(5, Qt::blue, QwtSymbol::Hexagon,
                          hitText("Avalanche0-%5 Special RG hit: Active RG=%1-%2(%3) \nSumSum=%4"),
                          eventText("AV0-%1 SPECIAL RG"));
    case NY_ALARM_ALARM_OFF: {
        // The alarm that ends is described by the previous group hit.
        const NyEventRange& prev = r.mDetails.mRgGroupHitPrev;
        const QString info = QStringLiteral("Avalanche0-%5 Alarm: Active RG=%1-%2(%3[#%6]) \nSumSum=%4")
                                 .arg(QString::number(prev.lowerRg), QString::number(prev.upperRg),
                                      QString::number(prev.maxSumRg), sumText(prev.groupSum), n,
                                      QString::number(prev.frameNr));
        return markerView(10, red, QwtSymbol::DTriangle, info, eventText("AV0-%1 ALARM OFF"));
    }
    case NY_ALARM_WARNING_SYMMETRIC:
        return markerView(0.5, red, QwtSymbol::XCross, eventText("AV0-%1 many symmetric RGs!"),
                          eventText("AV0-%1 Symmetric"));
    case NY_ALARM_WARNING_PEAK_DROP:
        return markerView(0.5, red, QwtSymbol::XCross, QStringLiteral("Warning: Central peak drop!"),
                          eventText("WARNING AV0-%1"));
    case NY_ALARM_RST_BG_FROM_PD:
    case NY_ALARM_RST_BG_FROM_SYM:
        return markerView(0.5, red, QwtSymbol::XCross, QStringLiteral("Warning: Background reset!"),
                          eventText("WARNING AV0-%1"));
    case NY_ALARM_ERROR_FRAME_GEOMETRY:
        return markerView(0.5, red, QwtSymbol::XCross, QStringLiteral("Error: Frame geometry!"),
                          QStringLiteral("ERROR"));
    case NY_ALARM_ERROR_DATA_INVALID:
        return markerView(0.5, red, QwtSymbol::XCross, QStringLiteral("Error: Data is invalid!"),
                          QStringLiteral("ERROR"));
    default:
        break;
    }
    return markerView(0.5, red, QwtSymbol::XCross,
                      QStringLiteral("Error: Unknown alarm status %1!").arg(int(r.mAlarmStatus)),
                      QStringLiteral("ERROR"));
}

KaAlarmEventView kaRainEventView(const NyAlarmResultRain0& r, double thresholdOn, double thresholdOff)
{
    KaAlarmEventView v;
    const QString activity = sumText(r.mActivitySum);
    switch (r.mAlarmStatus) {
    case NY_ALARM_NULL:
        return v;
    case NY_ALARM_ALARM_ON:
        v = markerView(thresholdOn, Qt::blue, QwtSymbol::UTriangle,
                       QStringLiteral("Rain0 Alarm On: Activity=%1").arg(activity), QStringLiteral("RAIN0 ALARM ON"));
        break;
    case NY_ALARM_ALARM_OFF:
        v = markerView(thresholdOff, Qt::blue, QwtSymbol::DTriangle,
                       QStringLiteral("Rain0 Alarm Off: Activity=%1").arg(activity),
                       QStringLiteral("RAIN0 ALARM OFF"));
        break;
    default:
        v.point = true;
        break;
    }
    v.rightAxis = true;
    return v;
}

KaAlarmEventView kaWaterLevelEventView(const NyAlarmResultWaterLevel0& r, double incidentOn, double incidentOff,
                                       double alarmOn, double alarmOff)
{
    KaAlarmEventView v;
    const QString sum = sumText(r.mSum);
    switch (r.mAlarmStatus) {
    case NY_ALARM_NULL:
        return v;
    case NY_ALARM_INCIDENCE_ON:
        v = markerView(incidentOn, Qt::green, QwtSymbol::UTriangle,
                       QStringLiteral("Waterlevel0 Incident On: Sum of Values %1").arg(sum),
                       QStringLiteral("WL0 INCIDENT ON"));
        break;
    case NY_ALARM_INCIDENCE_OFF:
        v = markerView(incidentOff, Qt::green, QwtSymbol::DTriangle,
                       QStringLiteral("Waterlevel0 Incident Off: Sum of Values %1").arg(sum),
                       QStringLiteral("WL0 INCIDENT OFF"));
        break;
    case NY_ALARM_ALARM_ON:
        v = markerView(alarmOn, Qt::yellow, QwtSymbol::UTriangle,
                       QStringLiteral("Waterlevel0 Alarm On: Sum of Values %1").arg(sum),
                       QStringLiteral("WL0 ALARM ON"));
        break;
    case NY_ALARM_ALARM_OFF:
        v = markerView(alarmOff, Qt::yellow, QwtSymbol::DTriangle,
                       QStringLiteral("Waterlevel0 Alarm Off: Sum of Values %1").arg(sum),
                       QStringLiteral("WL0 ALARM OFF"));
        break;
    default:
        v.point = true;
        break;
    }
    v.rightAxis = true;
    return v;
}

KaWindowLoader::KaWindowLoader(const QStringList& urls, quint64 generation)
    : KaFrameTaskLoad(urls), mGeneration(generation)
{
}

void KaWindowLoader::processCore()
{
    // Failures leave processCore as exceptions; the end is reported either way.
    try {
        KaFrameTaskLoad::processCore();
    } catch (const QString& reason) {
        emit runFailed(mGeneration, reason);
        emit runEnded(mGeneration);
        throw;
    } catch (...) {
        emit runEnded(mGeneration);
        throw;
    }
    emit runEnded(mGeneration);
}

// ---------------------------------------------------------------------------
// Opening sources

namespace {

// After the loader's end, how often (ms) the window looks whether the store
// has taken the loader's last frames, and how long it waits for that at
// most before it ends the recording with the frames the store holds.
constexpr int kRecordEndPollMs = 20;
constexpr qint64 kRecordEndWaitMs = 20000;

}  // namespace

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
    stopRecording();

    // The old loader ends on its own thread, no longer linked to the store;
    // its late end report is recognised by its number.
    mWorkers.abortAllOfType<KaFrameTaskLoad>();
    ++mLoaderGeneration;

    mFrameStore->deregisterAll();
    mFrameStore->clear();
    mFrameStore->setMaxFrames(mFramesMaxSize, 100);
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
    // Recording is offered for one live stream only.
    ui->actionRecordStart->setEnabled(recordingOffered());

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
    ui->actionRecordStart->setEnabled(false);
    if (!taskRecStarted)
        return;
    // The loader's last frames may still wait in the store's input: the
    // recording ends once the store has taken them.
    if (!mRecordEndTimer) {
        mRecordEndTimer = new QTimer(this);
        mRecordEndTimer->setInterval(kRecordEndPollMs);
        connect(mRecordEndTimer, &QTimer::timeout, this, &KaMainWindow::checkRecordEnd);
    }
    mRecordEndWaited.start();
    checkRecordEnd();
    if (taskRecStarted)
        mRecordEndTimer->start();
}

void KaMainWindow::checkRecordEnd()
{
    // A full store takes nothing more unless play frees it.
    const bool taken = mFrameStore->queuedBytes() == 0 || (!ui->playAction->isChecked() && storeFull());
    if (taskRecStarted && !taken && mRecordEndWaited.elapsed() < kRecordEndWaitMs)
        return;
    if (mRecordEndTimer)
        mRecordEndTimer->stop();
    stopRecording();
}

// ---------------------------------------------------------------------------
// Alarm task configuration

void KaMainWindow::scheduleRestartWorkerAlarm()
{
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
        ui->plotActivity->detachItems(KaRtti_ActivityMarker, true);
        mAlarmMarkers.clear();
        ui->plotActivity->updateAxes();
        mExpectedFrameno = mFrameStore->framenoBegin();
        ui->tableLog->clearContents();
        ui->tableLog->setRowCount(0);
    }

    auto* task = new KaFrameTaskAlarm(mFrameStore);
    kaConfigureAlarm(*ui, task->alarm());
    connect(task, &KaFrameTaskAlarm::calculationStarted, this, &KaMainWindow::onAlarmCalculationStarted);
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
    if (taskRecStarted && mAlarmStartReported)
        emit alarmOnOff(std::max(0, mLastResultFrameno), false);
    mAlarmStartReported = false;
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

void KaMainWindow::addAlarmEvent(int frameno, const KaAlarmEventView& view)
{
    auto* marker = new KaActivityAlarmMarker(frameno, view.y, view.colour, view.symbol);
    if (view.rightAxis)
        marker->setAxes(QwtPlot::xBottom, QwtPlot::yRight);
    marker->setInfoText(view.info);
    marker->attach(ui->plotActivity);
    mAlarmMarkers.push_back(marker);
    logEvent(frameno, view.event, view.detail);

    // The oldest markers and rows go, a tenth more than needed at a time,
    // so that a detector that flags every frame for days stays bounded.
    const int cap = std::max(1, mMaxAlarmEvents);
    if (static_cast<int>(mAlarmMarkers.size()) > cap) {
        const int drop = static_cast<int>(mAlarmMarkers.size()) - cap + cap / 10;
        for (int k = 0; k < drop; ++k) {
            delete mAlarmMarkers.front();  // detaches itself
            mAlarmMarkers.pop_front();
        }
    }
    const int rows = ui->tableLog->rowCount();
    if (rows > cap)
        ui->tableLog->model()->removeRows(0, rows - cap + cap / 10);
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
    mStatusButtonAlarm->setChecked(false);
    // Only the result attached to its frame now is the current task's: one
    // an aborted task left queued is not, nor is one for a frame long gone.
    if (!result || (mExpectedFrameno != -1 && frameno < mExpectedFrameno) || !isCurrentResult(frameno, result)) {
        qDebug() << "mnw: ignoring result for" << frameno;
        return;
    }
    mExpectedFrameno = frameno + 1;
    mLastResultFrameno = frameno;
    const bool reevaluated = frameno < mAlarmEvaluatedEnd;
    mAlarmEvaluatedEnd = std::max(mAlarmEvaluatedEnd, frameno + 1);
    if (!taskRecStarted)
        mAlarmStartReported = false;

    if (storeFull())
        applyFlowControl();

    if (!ui->firstFrameAction->isChecked() && frameno == qRound(ui->progressSlider->value()))
        scheduleUpdatePlot();

    for (int i = 0; i < 3; ++i) {
        const NyAlarmResultAvalanche0& av = result->avalanche0(i);
        if (av.mAlarmStatus == NY_ALARM_NULL)
            continue;
        QMutexLocker lock(&mMutexPlot);
        appendDetectorPoint(static_cast<KaActivityPlotId>(KA_PLOT_AV00 + i),
                            QPointF(frameno, av.mDetails.mActivitySumSum));
        const KaAlarmEventView view = kaAvalancheEventView(i, av);
        if (view.marker)
            addAlarmEvent(frameno, view);
        if (av.mAlarmStatus == NY_ALARM_ALARM_ON) {
            aState |= (1 << i);
            // A re-evaluated frame was reported when it was new.
            if (taskRecStarted && !reevaluated && !mAlarmStartReported) {
                mAlarmStartReported = true;
                emit alarmOnOff(frameno, true);
                startAlarmCommand();
            }
        } else if (av.mAlarmStatus == NY_ALARM_ALARM_OFF) {
            const int old = aState;
            aState &= ~(1 << i);
            if (taskRecStarted && aState == 0 && old != 0 && mAlarmStartReported) {
                mAlarmStartReported = false;
                emit alarmOnOff(frameno, false);
            }
        }
    }

    const NyAlarmResultRain0& rain = result->rain0(0);
    if (rain.mAlarmStatus != NY_ALARM_NULL) {
        QMutexLocker lock(&mMutexPlot);
        appendDetectorPoint(KA_PLOT_RAIN0, QPointF(frameno, rain.mActivitySum));
        const KaAlarmEventView view = kaRainEventView(rain, ui->alarmRain0ThresholdAlarmOnSpinBox->value(),
                                                      ui->alarmRain0ThresholdAlarmOffSpinBox->value());
        if (view.marker)
            addAlarmEvent(frameno, view);
    }

    const NyAlarmResultWaterLevel0& wl = result->waterlevel0(0);
    if (wl.mAlarmStatus != NY_ALARM_NULL) {
        QMutexLocker lock(&mMutexPlot);
        appendDetectorPoint(KA_PLOT_WL0, QPointF(frameno, wl.mSum));
        const KaAlarmEventView view = kaWaterLevelEventView(
            wl, ui->alarmWaterlevel0ThresholdIncidentOnSpinBox->value(),
            ui->alarmWaterlevel0ThresholdIncidentOffSpinBox->value(),
            ui->alarmWaterlevel0ThresholdAlarmOnSpinBox->value(), ui->alarmWaterlevel0ThresholdAlarmOffSpinBox->value());
        if (view.marker)
            addAlarmEvent(frameno, view);
    }

    {
        QMutexLocker lock(&mMutexPlot);
        appendLiveData(frameno, result);
        selectPlotActivityRg(chosenRangeGate());
        // The curves grow with the frames: they count in the store's budget.
        mFrameStore->setHistoryBytes(kaSeriesBytes(mActivityCurveDatas) + kaSeriesBytes(mRgActivityCurveDatas));
    }
    ui->plotActivity->replot();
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
