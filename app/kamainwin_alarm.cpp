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

#include "kaavalanchewidgets.h"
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

void configureCommon(const Ui::KaMainWindow& ui, NyAlarm& alarm)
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
}

void configureAvalanche(const KaAvalancheWidgets& w, int i, NyAlarm& alarm)
{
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
    alarm.enableAlarmAvalanche0(w.enable->isChecked(), i);
}

void configureRain(const Ui::KaMainWindow& ui, NyAlarm& alarm)
{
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
}

void configureWaterLevel(const Ui::KaMainWindow& ui, NyAlarm& alarm)
{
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

}  // namespace

void kaConfigureAlarm(const Ui::KaMainWindow& ui, NyAlarm& alarm)
{
    configureCommon(ui, alarm);
    for (int i = 0; i < 3; ++i)
        configureAvalanche(kaAvalancheWidgets(ui, i), i, alarm);
    configureRain(ui, alarm);
    configureWaterLevel(ui, alarm);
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

namespace {

// What an avalanche status shows and what its marker's info text is made of.
enum class AvalancheShows
{
    Nothing,        // the instance is off
    Point,          // a point on the curve only
    HitMarker,      // info: %1-%2(%3) the group hit's gates, %4 its sum, %5 the instance
    AlarmEnd,       // as HitMarker of the previous group hit, %6 its frame
    InstanceMarker, // info: %1 the instance
    FixedMarker,    // info as it stands
};

struct AvalancheRow
{
    NyAlarmStatus status;
    AvalancheShows shows;
    double y;
    Qt::GlobalColor colour;
    QwtSymbol::Style symbol;
    const char* info;
    const char* event;  // %1, where it has one: the instance
    bool oneLineDetail; // the log's detail is the info on one line
};

const AvalancheRow kAvalancheRows[] = {
    {NY_ALARM_NULL, AvalancheShows::Nothing, 0, Qt::color0, QwtSymbol::NoSymbol, "", "", false},
    {NY_ALARM_PREPARING, AvalancheShows::Point, 0, Qt::color0, QwtSymbol::NoSymbol, "", "", false},
    {NY_ALARM_NONE, AvalancheShows::Point, 0, Qt::color0, QwtSymbol::NoSymbol, "", "", false},
    {NY_ALARM_ALARM, AvalancheShows::Point, 0, Qt::color0, QwtSymbol::NoSymbol, "", "", false},
    {NY_ALARM_PREALARM, AvalancheShows::HitMarker, 1, Qt::green, QwtSymbol::Rect,
     "Avalanche0-%5 PreAlarm:Active RG=%1-%2(%3) \nSumSum=%4", "AV0-%1 PREALARM", true},
    {NY_ALARM_PREALARM_SAME_RGS, AvalancheShows::HitMarker, 2, Qt::darkGreen, QwtSymbol::Rect,
     "Avalanche0-%5 PreAlarm same RGs \nActive RG=%1-%2(%3) \nSumSum=%4", "AV0-%1 PREALARM S", true},
    {NY_ALARM_PREALARM_COMING, AvalancheShows::HitMarker, 3, Qt::darkGreen, QwtSymbol::Rect,
     "Avalanche0-%5 PreAlarm event coming \nActive RG=%1-%2(%3) \nSumSum=%4", "AV0-%1 PREALARM C", true},
    {NY_ALARM_INCIDENCE, AvalancheShows::HitMarker, 0.9, Qt::green, QwtSymbol::Diamond,
     "Avalanche0-%5 Incident: Active RG=%1-%2(%3) \nSumSum=%4", "AV0-%1 INCIDENT", false},
    {NY_ALARM_ALARM_ON, AvalancheShows::HitMarker, 10, Qt::red, QwtSymbol::UTriangle,
     "Avalanche0-%5 Alarm: Active RG=%1-%2(%3) \nSumSum=%4", "AV0-%1 ALARM ON", false},
    {NY_ALARM_ALARM_SPECIAL_RG, AvalancheShows::HitMarker, 5, Qt::blue, QwtSymbol::Hexagon,
     "Avalanche0-%5 Special RG hit: Active RG=%1-%2(%3) \nSumSum=%4", "AV0-%1 SPECIAL RG", false},
    {NY_ALARM_ALARM_OFF, AvalancheShows::AlarmEnd, 10, Qt::red, QwtSymbol::DTriangle,
     "Avalanche0-%5 Alarm: Active RG=%1-%2(%3[#%6]) \nSumSum=%4", "AV0-%1 ALARM OFF", false},
    {NY_ALARM_WARNING_SYMMETRIC, AvalancheShows::InstanceMarker, 0.5, Qt::red, QwtSymbol::XCross,
     "AV0-%1 many symmetric RGs!", "AV0-%1 Symmetric", false},
    {NY_ALARM_WARNING_PEAK_DROP, AvalancheShows::FixedMarker, 0.5, Qt::red, QwtSymbol::XCross,
     "Warning: Central peak drop!", "WARNING AV0-%1", false},
    {NY_ALARM_RST_BG_FROM_PD, AvalancheShows::FixedMarker, 0.5, Qt::red, QwtSymbol::XCross,
     "Warning: Background reset!", "WARNING AV0-%1", false},
    {NY_ALARM_RST_BG_FROM_SYM, AvalancheShows::FixedMarker, 0.5, Qt::red, QwtSymbol::XCross,
     "Warning: Background reset!", "WARNING AV0-%1", false},
    {NY_ALARM_ERROR_FRAME_GEOMETRY, AvalancheShows::FixedMarker, 0.5, Qt::red, QwtSymbol::XCross,
     "Error: Frame geometry!", "ERROR", false},
    {NY_ALARM_ERROR_DATA_INVALID, AvalancheShows::FixedMarker, 0.5, Qt::red, QwtSymbol::XCross,
     "Error: Data is invalid!", "ERROR", false},
};

QString groupText(const char* text, const NyEventRange& g, double sum, const QString& n)
{
    return QString::fromLatin1(text).arg(QString::number(g.lowerRg), QString::number(g.upperRg),
                                         QString::number(g.maxSumRg), sumText(sum), n);
}

QString avalancheInfo(const AvalancheRow& row, const NyAlarmResultAvalanche0& r, const QString& n)
{
    const NyAlarmResultDetailsAvalanche0& d = r.mDetails;
    switch (row.shows) {
    case AvalancheShows::HitMarker:
        return groupText(row.info, d.mRgGroupHit, d.mActivitySumSum, n);
    case AvalancheShows::AlarmEnd:
        // The alarm that ends is described by the previous group hit.
        return groupText(row.info, d.mRgGroupHitPrev, d.mRgGroupHitPrev.groupSum, n)
            .arg(QString::number(d.mRgGroupHitPrev.frameNr));
    case AvalancheShows::InstanceMarker:
        return QString::fromLatin1(row.info).arg(n);
    default:
        return QString::fromLatin1(row.info);
    }
}

}  // namespace

KaAlarmEventView kaAvalancheEventView(int i, const NyAlarmResultAvalanche0& r)
{
    const auto row = std::find_if(std::begin(kAvalancheRows), std::end(kAvalancheRows),
                                  [&r](const AvalancheRow& a) { return a.status == r.mAlarmStatus; });
    if (row == std::end(kAvalancheRows))
        return markerView(0.5, Qt::red, QwtSymbol::XCross,
                          QStringLiteral("Error: Unknown alarm status %1!").arg(int(r.mAlarmStatus)),
                          QStringLiteral("ERROR"));
    KaAlarmEventView v;
    if (row->shows == AvalancheShows::Nothing || row->shows == AvalancheShows::Point) {
        v.point = row->shows == AvalancheShows::Point;
        return v;
    }
    const QString n = QString::number(i);
    QString event = QString::fromLatin1(row->event);
    if (event.contains(QLatin1String("%1")))
        event = event.arg(n);
    v = markerView(row->y, row->colour, row->symbol, avalancheInfo(*row, r, n), event);
    if (row->oneLineDetail)
        v.detail = v.info.simplified();
    return v;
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

KaLogRowHeader::KaLogRowHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent)
{
    // As a table's own row header is.
    setSectionsClickable(true);
    setHighlightSections(true);
}

QSize KaLogRowHeader::sizeHint() const
{
    const int n = count();
    QSize hint(0, 0);
    auto measure = [&](int i) {
        if (i >= 0 && i < n && !isSectionHidden(i))
            hint = hint.expandedTo(sectionSizeFromContents(i));
    };
    for (int i = 0; i < 3; ++i)
        measure(i);
    for (int i = std::max(3, n - 3); i < n; ++i)
        measure(i);
    return hint;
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

KaWindowAlarmTask::KaWindowAlarmTask(KaFrameStore* store)
    : KaFrameTaskAlarm(store)
{
}

void KaWindowAlarmTask::processCore()
{
    try {
        KaFrameTaskAlarm::processCore();
    } catch (...) {
        emit runEnded(mReplaced.load());
        throw;
    }
    emit runEnded(mReplaced.load());
}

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
    std::lock_guard<std::mutex> lock(mFrameStore->mutex());
    return mFrameStore->containsFrame(frameno) && mFrameStore->at(frameno).result() == result;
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
