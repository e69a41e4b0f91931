// The main window as a whole: its construction in named steps, its
// destruction, the tasks' finish reports, the language switch and the
// window-level slots.

#include "kamainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDockWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPen>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QWheelEvent>
#include <QtConcurrent>

#include <qwt_legend.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_point_data.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_widget.h>
#include <qwt_slider.h>
#include <qwt_text.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "kaactivitycurve.h"
#include "kacommandline.h"
#include "kacontrl.h"
#include "kacurvecaptions.h"
#include "kadialogabout.h"
#include "kadialogconfigure.h"
#include "kadialogsave.h"
#include "kadisplaytext.h"
#include "kainfotoolbutton.h"
#include "kalivecurves.h"
#include "kalogrowheader.h"
#include "kamnemonic.h"
#include "kanavigation.h"
#include "kaplotactivities.h"
#include "kaplotspectrogram.h"
#include "katimezoneaction.h"
#include "kautils.h"
#include "kawidgetfit.h"
#include "kawindowlog.h"
#include "ui_kamainwindow.h"

namespace {

// How long the window's destruction waits for its aborted tasks (ms).
constexpr unsigned long kShutdownWaitMs = 10000;

} // namespace

namespace {

// Width of a tick label in the font of a plot's axis.
int labelWidth(QwtPlot* plot, int axis, const QString& text)
{
    return QFontMetrics(plot->axisWidget(axis)->font()).horizontalAdvance(text);
}

void setMinimumExtent(QwtPlot* plot, int axis, int extent)
{
    plot->axisScaleDraw(axis)->setMinimumExtent(extent);
}

// Dock title bars draw a mnemonic's '&' as it stands: the titles lose it.
// A dock's toggle takes the new title; callers that give the toggles texts
// of their own set them afterwards.
void showDockTitlesWithoutMnemonics(QMainWindow* window)
{
    for (QDockWidget* dock : window->findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
        dock->setWindowTitle(kaWithoutMnemonic(dock->windowTitle()));
}

// The items the window adds to its combo boxes: text and item data.
struct ComboItem
{
    const char* text;
    int data;
};
const ComboItem kShowWhatItems[] = {
    {QT_TRANSLATE_NOOP("KaMainWindow", "Original"), KA_PACKET_TYPE_ORIGINAL},
    {QT_TRANSLATE_NOOP("KaMainWindow", "Original Filtered"), KA_PACKET_TYPE_ORIGINAL_FILTERED},
    {QT_TRANSLATE_NOOP("KaMainWindow", "Avalanche Normalized"), KA_PACKET_TYPE_AV_NORMALIZED},
    {QT_TRANSLATE_NOOP("KaMainWindow", "Avalanche Background"), KA_PACKET_TYPE_AV_BG},
    {QT_TRANSLATE_NOOP("KaMainWindow", "Live Half Sym"), KA_PACKET_TYPE_LIVE_SYMHALF},
};
const ComboItem kShowHowItems[] = {
    {QT_TRANSLATE_NOOP("KaMainWindow", "Frame"), SHOW_HOW_FRAME},
    {QT_TRANSLATE_NOOP("KaMainWindow", "Rangegates"), SHOW_HOW_RANGEGATES},
    {QT_TRANSLATE_NOOP("KaMainWindow", "Velocities"), SHOW_HOW_VELOCITIES},
};
const ComboItem kPeakShiftItems[] = {
    {QT_TRANSLATE_NOOP("KaMainWindow", "No Shift"), 0},
    {QT_TRANSLATE_NOOP("KaMainWindow", "To Right"), 200},
    {QT_TRANSLATE_NOOP("KaMainWindow", "To Middle"), 512},
};
const ComboItem kLiveShowWhatItems[] = {
    {QT_TRANSLATE_NOOP("KaMainWindow", "#-Sum"), KA_PLOT_ACTIVITY},
    {QT_TRANSLATE_NOOP("KaMainWindow", "Channel0"), KA_PLOT_CHANNEL0},
    {QT_TRANSLATE_NOOP("KaMainWindow", "Mode"), KA_PLOT_MAINVELOCITY},
    {QT_TRANSLATE_NOOP("KaMainWindow", "Max Velocity"), KA_PLOT_MAXVELOCITY},
    {QT_TRANSLATE_NOOP("KaMainWindow", "Median Velocity"), KA_PLOT_MEDIANVELOCITY},
};
const ComboItem kLiveVelocitySourceItems[] = {
    {QT_TRANSLATE_NOOP("KaMainWindow", "Raw"), 0},
    {QT_TRANSLATE_NOOP("KaMainWindow", "Normalized"), 1},
};

template <size_t N>
void addComboItems(QComboBox* combo, const ComboItem (&items)[N])
{
    for (const ComboItem& item : items)
        combo->addItem(KaMainWindow::tr(item.text), item.data);
}

// Each item in the current language, found by its data; the selection stays.
template <size_t N>
void retranslateComboItems(QComboBox* combo, const ComboItem (&items)[N])
{
    for (const ComboItem& item : items) {
        const int index = combo->findData(item.data);
        if (index >= 0)
            combo->setItemText(index, KaMainWindow::tr(item.text));
    }
}

// A combo of the window's own items is at least as wide as its longest
// item, in whatever language: the form's layout would give it only its
// minimum, which cuts longer texts ("Keine Verschie…").
void fitComboToItems(QComboBox* combo)
{
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setMinimumWidth(0);
    combo->setMinimumWidth(combo->sizeHint().width());
}

} // namespace

KaMainWindow::KaMainWindow(QWidget* parent)
    : QMainWindow(parent), ui(new Ui::KaMainWindow), mDialogOpenFile(this),
      mDialogConfigure(new KaDialogConfigure(this)), mDialogContrl(new KaDialogContrl(this)),
      mDialogAbout(new KaDialogAbout(this)),
      // Made and never shown. It stays: the dialog and its texts are part of
      // the program and of its German catalogue, which names each of them.
      mDialogSave(new KaDialogSave(this)), mFramesBatchSizeStream(1), mFramesBatchSizeFiles(500), mFramesMaxSize(1000),
      mDataRangeStart(0), mDataRangeLength(0), mFrameStore(new KaFrameStore), mWorkers(nullptr), mStreamInput(false),
      mTimezoneAction(new KaTimezoneAction(nullptr)), mShowLegendAction(new QAction(this)), mWriteXLSHeader(true)
{
    ui->setupUi(this);
    kaSizeToText(ui->infoLabel);
    showDockTitlesWithoutMnemonics(this);
    mRecording = new KaRecordingControl(recordingWindow(), mFrameStore, mWorkers, this);
    connect(mRecording, &KaRecordingControl::alarmOnOff, this, &KaMainWindow::alarmOnOff);

    shareToolTips();
    setUpStatusBar();
    // The pacing enters the results through the alarm view; its feed is
    // made before the connections so that the source state can hand the
    // loaders' reports to it, and linked to the store in connectSignals.
    mAlarmView = new KaAlarmView(alarmViewWindow(), this);
    mPacing = new KaDisplayPacing(pacingWindow(), this);
    mSourceState = new KaSourceState(sourceStateWindow(), this);
    mFrameDisplay = new KaFrameDisplay(frameDisplayWindow(), this);
    setUpDisplayMenu();
    setUpDisplayThresholds();
    letPlotsShrink();
    setUpAxesAndProfiles();
    setUpSliders();
    setUpComboBoxes();
    setUpActivityCurves();
    setUpProfileSpinBoxes();
    setUpEventLog();

    // The colour mode restored with the options reaches the spectrogram.
    connect(mDialogConfigure, &KaDialogConfigure::updateColorMode, ui->plotCenter, &KaPlotSpectrogram::setColorMode);
    readSettings();
    connectSignals();
    // The live rows follow the check boxes the settings restored, which were
    // set before the connections existed.
    onLiveParamChanged();

    mWorkers.run(mFrameStore);

    ui->playAction->setChecked(false);
    ui->firstFrameAction->setChecked(true);

    applyCommandLine(QCoreApplication::arguments().mid(1));
}

void KaMainWindow::shareToolTips()
{
    // The debug lines help keep the forms complete.
    for (QLabel* label : findChildren<QLabel*>()) {
        QWidget* buddy = label->buddy();
        if (!buddy)
            continue;
        const bool labelTip = !label->toolTip().isEmpty();
        const bool buddyTip = !buddy->toolTip().isEmpty();
        if (!labelTip && !buddyTip)
            qCDebug(kaLogWindow) << "mnw: no tooltip for Label" << label->objectName() << "and buddy"
                                 << buddy->objectName();
        else if (labelTip && buddyTip)
            qCDebug(kaLogWindow) << "mnw: tooltip for Label" << label->objectName() << "and buddy"
                                 << buddy->objectName();
        else if (labelTip)
            mSharedToolTips.append(qMakePair(QPointer<QWidget>(buddy), QPointer<QWidget>(label)));
        else
            mSharedToolTips.append(qMakePair(QPointer<QWidget>(label), QPointer<QWidget>(buddy)));
    }
    for (const auto& shared : qAsConst(mSharedToolTips))
        shared.first->setToolTip(shared.second->toolTip());
}

void KaMainWindow::setUpStatusBar()
{
    auto* statusWidget = new QWidget;
    auto* statusLayout = new QHBoxLayout(statusWidget);
    statusLayout->setSpacing(0);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    mSaveProgress = new QProgressBar;
    mSaveProgress->setFixedWidth(150);
    mSaveProgress->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mSaveProgress->setFormat(tr("Saving: %p%"));
    mSaveProgress->hide();
    statusLayout->addWidget(mSaveProgress);
    mStatusLabelCoordinates = new QLabel;
    mStatusLabelCoordinates->setMinimumWidth(
        mStatusLabelCoordinates->fontMetrics().horizontalAdvance(QStringLiteral("x:9999 y:9999 z:99999.99")));
    statusLayout->addWidget(mStatusLabelCoordinates);
    mStatusProgress = new QProgressBar;
    mStatusProgress->setObjectName(QStringLiteral("statusProgress"));
    mStatusProgress->setFixedWidth(150);
    mStatusProgress->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    statusLayout->addWidget(mStatusProgress);
    mStatusButtonAlarm = new KaInfoToolButton(tr("Alarm"));
    statusLayout->addWidget(mStatusButtonAlarm);
    mStatusButtonExtract = new KaInfoToolButton(tr("Store"));
    statusLayout->addWidget(mStatusButtonExtract);
    mStatusButtonLoad = new KaInfoToolButton(tr("Load"));
    statusLayout->addWidget(mStatusButtonLoad);
    statusBar()->addPermanentWidget(statusWidget, 0);
    statusBar()->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; padding: 0; margin: 0;}"));
}

void KaMainWindow::setUpDisplayMenu()
{
    if (auto* menuDisplay = menuBar()->findChild<QMenu*>(QStringLiteral("menuDisplay"))) {
        mShowLegendAction->setText(tr("Show Legend"));
        mShowLegendAction->setCheckable(true);
        menuDisplay->addAction(mShowLegendAction);
        for (const auto& t : displayToggleTexts()) {
            QAction* a = t.first->toggleViewAction();
            a->setText(t.second);
            menuDisplay->addAction(a);
        }
        menuDisplay->addAction(mTimezoneAction);
    }
}

void KaMainWindow::setUpDisplayThresholds()
{
    for (KaPacketTypeEnum t : {KA_PACKET_TYPE_ORIGINAL, KA_PACKET_TYPE_ORIGINAL_FILTERED, KA_PACKET_TYPE_AV_BG})
        mShowThreshold[t] = 400;
    for (KaPacketTypeEnum t :
         {KA_PACKET_TYPE_AV00_ACTIVITY, KA_PACKET_TYPE_AV01_ACTIVITY, KA_PACKET_TYPE_AV02_ACTIVITY})
        mShowThreshold[t] = 2;
    ui->plotThresholdSlider->setValue(mShowThreshold.value(KA_PACKET_TYPE_ORIGINAL));
    ui->plotCenter->setThreshold(mShowThreshold.value(KA_PACKET_TYPE_ORIGINAL));
    // The canvas is the widget under the mouse; both track it.
    ui->plotCenter->setMouseTracking(true);
    ui->plotCenter->canvas()->setMouseTracking(true);
}

void KaMainWindow::letPlotsShrink()
{
    // A plot asks for room for all its ticks (40 pixels a tick) and by its
    // own policy never gets less: on a small screen that alone makes the
    // window taller than the screen. Plots may shrink to what their axes
    // need; below that they thin out their ticks.
    for (QwtPlot* plot : findChildren<QwtPlot*>()) {
        QSizePolicy policy = plot->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Expanding);
        policy.setVerticalPolicy(QSizePolicy::Expanding);
        plot->setSizePolicy(policy);
    }
}

void KaMainWindow::setUpAxesAndProfiles()
{
    const int w99 = labelWidth(ui->plotCenter, QwtPlot::yLeft, QStringLiteral("99"));
    const int w100000 = labelWidth(ui->plotCenter, QwtPlot::yLeft, QStringLiteral("100000"));
    setMinimumExtent(ui->plotCenter, QwtPlot::yLeft, w100000);
    setMinimumExtent(ui->plotCenter, QwtPlot::yRight, w100000);
    setMinimumExtent(ui->plotBottom, QwtPlot::yLeft, w100000);
    setMinimumExtent(ui->plotBottom, QwtPlot::yRight, w100000);
    ui->plotBottom->enableAxis(QwtPlot::yRight, true);
    setMinimumExtent(ui->plotLeft, QwtPlot::yLeft, w100000);
    ui->plotLeft->setAxisMaxMajor(QwtPlot::xBottom, 5);
    ui->plotLeft->canvas()->installEventFilter(this);
    ui->plotLive->setAutoReplot(true);
    setMinimumExtent(ui->plotLive, QwtPlot::yLeft, w99);
    ui->plotLive->setAxisMaxMajor(QwtPlot::xBottom, 5);
    ui->plotRgSum->setAutoReplot(true);
    setMinimumExtent(ui->plotRgSum, QwtPlot::yLeft, w99);
    ui->plotRgSum->setAxisMaxMajor(QwtPlot::xBottom, 4);
}

void KaMainWindow::setUpSliders()
{
    ui->progressSlider->setOrientation(Qt::Horizontal);
    ui->progressSlider->setScalePosition(QwtSlider::LeadingScale);
    ui->progressSlider->setScale(0, mFramesMaxSize);
    ui->progressSlider->installEventFilter(this);
    ui->plotThresholdSlider->setScaleEngine(new QwtLogScaleEngine(10));
    ui->plotThresholdSlider->setScalePosition(QwtSlider::LeadingScale);
    ui->plotThresholdSlider->setScale(1, 999999);
    for (QwtSlider* s : {ui->plotThresholdSliderPALeft, ui->plotThresholdSliderPARight}) {
        s->setScaleEngine(new QwtLogScaleEngine(10));
        s->setScalePosition(QwtSlider::TrailingScale);
        s->setScale(1, 999999);
    }
    ui->plotThresholdSlider->setValue(400);
    ui->plotThresholdSliderPALeft->setValue(1000);
    ui->plotThresholdSliderPARight->setValue(2000);
}

void KaMainWindow::setUpComboBoxes()
{
    addComboItems(ui->showWhatComboBox, kShowWhatItems);
    ui->showWhatComboBox->setCurrentIndex(0);
    addComboItems(ui->showHowComboBox, kShowHowItems);
    ui->showHowComboBox->setCurrentIndex(0);
    addComboItems(ui->peakShiftComboBox, kPeakShiftItems);
    ui->peakShiftComboBox->setCurrentIndex(0);
    mFrameDisplay->setPeakShift(0);
    addComboItems(ui->liveShowWhatComboBox, kLiveShowWhatItems);
    ui->liveShowWhatComboBox->setCurrentIndex(0);
    addComboItems(ui->liveVelocitySourceComboBox, kLiveVelocitySourceItems);
    for (QComboBox* combo : ownCombos())
        fitComboToItems(combo);
}

void KaMainWindow::setUpActivityCurves()
{
    const struct
    {
        KaActivityPlotId id;
        QColor colour;
        int yAxis;
    } curves[] = {
        {KA_PLOT_AV00, QColor(0, 0, 0), QwtPlot::yLeft},
        {KA_PLOT_AV01, QColor(66, 66, 66), QwtPlot::yLeft},
        {KA_PLOT_AV02, QColor(132, 132, 132), QwtPlot::yLeft},
        {KA_PLOT_RAIN0, QColor(0, 200, 200), QwtPlot::yRight},
        {KA_PLOT_WL0, QColor(Qt::darkBlue), QwtPlot::yRight},
        {KA_PLOT_CHANNEL0, QColor(Qt::darkGreen), QwtPlot::yRight},
        {KA_PLOT_ACTIVITY, QColor(Qt::green), QwtPlot::yRight},
        {KA_PLOT_MAINVELOCITY, QColor(100, 0, 0), QwtPlot::yRight},
        {KA_PLOT_MAXVELOCITY, QColor(150, 0, 0), QwtPlot::yRight},
        {KA_PLOT_MEDIANVELOCITY, QColor(200, 0, 0), QwtPlot::yRight},
    };
    for (const auto& c : curves) {
        auto* curve = new KaActivityCurve(activityPlotTitleUnit(c.id));
        curve->setPen(QPen(c.colour, 0, Qt::SolidLine));
        curve->setAxes(QwtPlot::xBottom, c.yAxis);
        curve->setItemAttribute(QwtPlotItem::AutoScale, true);
        curve->attach(ui->plotActivity);
        mActivityCurves.insert(c.id, curve);
        if (c.id <= KA_PLOT_RAIN0)
            mActivityCurveDatas.insert(c.id, new KaActivityCurveData);
        else
            mRgActivityCurveDatas.insert(c.id, QVector<KaActivityCurveData*>());
    }
    ui->plotActivity->enableAxis(QwtPlot::yLeft, true);
    ui->plotActivity->enableAxis(QwtPlot::yRight, true);
    ui->plotActivity->enableAxis(QwtPlot::xBottom, false);
}

void KaMainWindow::setUpProfileSpinBoxes()
{
    ui->extractColumnSpinBox->setValue(0);
    // Every gate of the frames a radar sends can be chosen; frames of more
    // gates raise the maximum when they are shown.
    ui->extractRowSpinBox->setMaximum(RRD_MAX_RANGEGATES - 1);
    ui->extractRowSpinBox->setValue(0);
    mShowHowParams.insert(SHOW_HOW_FRAME, ShowHowParams{QPointF(0, 0)});
}

void KaMainWindow::setUpEventLog()
{
    ui->tableLog->setVerticalHeader(new KaLogRowHeader(ui->tableLog));
    ui->tableLog->setColumnCount(3);
    ui->tableLog->setHorizontalHeaderLabels({tr("No"), tr("Event"), tr("Details")});
    ui->tableLog->setColumnWidth(2, 500);
    // Frame numbers and event names are short: shown whole, never elided.
    kaKeepColumnsFitting(ui->tableLog, {0, 1});
}

void KaMainWindow::connectSignals()
{
    for (QCheckBox* box : {ui->liveChannel0CheckBox, ui->liveActivityCheckBox, ui->liveMainVelocityCheckBox,
                           ui->liveMaxVelocityCheckBox, ui->liveMedianVelocityCheckBox})
        connect(box, &QCheckBox::toggled, this, &KaMainWindow::onLiveParamChanged);
    connect(ui->progressSlider, &QwtSlider::valueChanged, ui->plotActivity, &KaPlotActivities::setMarkerPos);
    connect(mTimezoneAction->mSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &KaMainWindow::onTimezoneOffsetChanged);
    connect(mShowLegendAction, &QAction::toggled, this, &KaMainWindow::onShowLegendToggled);
    mPacing->connectStore();
    connect(&mWorkers, &KaThreadController::finishedTask, this, &KaMainWindow::onTaskFinished);
    connect(ui->playAction, &QAction::toggled, this, [this] { applyStreamPause(); });
}

KaMainWindow::~KaMainWindow()
{
    // Every task ends before anything it may reach is deleted; each of them
    // can be aborted, so the wait is short in practice. A task that does not
    // end would keep the program from ever exiting: after a bounded wait
    // (the output names the task) the process ends without freeing what
    // that task may still use. The settings were written at the close.
    if (!mWorkers.shutdown(kShutdownWaitMs).isEmpty()) {
        qWarning() << "mnw:"
                   << "the program ends without waiting for its tasks";
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
    mFrameDisplay->waitForJobs();

    clearLiveSeries();
    // The per-range-gate series belong to their lists, never to a curve.
    for (auto it = mRgActivityCurveDatas.begin(); it != mRgActivityCurveDatas.end(); ++it) {
        QwtPlotCurve* curve = mActivityCurves.value(it.key());
        if (curve) {
            QwtSeriesData<QPointF>* held = curve->swapData(new QwtPointSeriesData);
            const bool owned = std::any_of(it.value().cbegin(), it.value().cend(),
                                           [held](const KaActivityCurveData* d) { return d == held; });
            if (!owned)
                delete held;
        }
        qDeleteAll(it.value());
        it.value().clear();
    }
    // A detector series that no curve holds yet is freed here; one bound to
    // its curve goes with the curve.
    for (auto it = mActivityCurveDatas.begin(); it != mActivityCurveDatas.end(); ++it) {
        QwtPlotCurve* curve = mActivityCurves.value(it.key());
        if (!curve || curve->data() != it.value())
            delete it.value();
    }
    mActivityCurveDatas.clear();

    delete mTimezoneAction;
    delete mFrameStore;
    // Its curves detach from the plots, which the window's children still
    // are.
    delete mFrameDisplay;
    delete mDialogConfigure;
    delete mDialogContrl;
    delete ui;
}

void KaMainWindow::closeEvent(QCloseEvent* ev)
{
    writeSettings();
    QMainWindow::closeEvent(ev);
}

void KaMainWindow::showEvent(QShowEvent* ev)
{
    QMainWindow::showEvent(ev);
    if (!mShownOnce) {
        mShownOnce = true;
        // After the layout requests of the first show have been handled:
        // the window may have grown to a minimum it no longer has.
        QTimer::singleShot(0, this, [this] {
            fitToScreen();
            if (!mInfoSplitterState.isEmpty())
                ui->infoSplitter->restoreState(mInfoSplitterState);
        });
    }
}

void KaMainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The form's texts come back as the form has them ("<info>" in the
        // frame label among them): the window's own follow.
        const QString infoText = ui->infoLabel->text();
        ui->retranslateUi(this);
        showDockTitlesWithoutMnemonics(this);
        if (mFrameDisplay->frameLabelShown()) {
            mFrameDisplay->showFrameLabel();
        } else {
            ui->infoLabel->setText(infoText);
            kaSizeToText(ui->infoLabel);
        }
        retranslateOwnTexts();
        return;
    }
    // The base class repaints for font, style and palette changes.
    QMainWindow::changeEvent(event);
}

QVector<QPair<QDockWidget*, QString>> KaMainWindow::displayToggleTexts() const
{
    return {
        {ui->dockDetails, tr("Show Details")},
        {ui->dockWidgetLive, tr("Show Live")},
        {ui->dockWidgetRgSum, tr("Show Sum of Rangegates")},
        {ui->dockWidgetLog, tr("Show Log")},
        {ui->dockParams, tr("Show Alarm Parameters")},
        {ui->dockComputed, tr("Show Computed Parameters")},
    };
}

QVector<QComboBox*> KaMainWindow::ownCombos() const
{
    return {ui->showWhatComboBox, ui->showHowComboBox, ui->peakShiftComboBox, ui->liveShowWhatComboBox,
            ui->liveVelocitySourceComboBox};
}

void KaMainWindow::retranslateOwnTexts()
{
    for (const auto& shared : qAsConst(mSharedToolTips))
        if (shared.first && shared.second)
            shared.first->setToolTip(shared.second->toolTip());

    mSaveProgress->setFormat(tr("Saving: %p%"));
    mStatusButtonAlarm->setToolTip(tr("Alarm"));
    mStatusButtonExtract->setToolTip(tr("Store"));
    mStatusButtonLoad->setToolTip(tr("Load"));

    // A dock's toggle took the dock's new title: the Display menu has texts
    // of its own.
    if (menuBar()->findChild<QMenu*>(QStringLiteral("menuDisplay"))) {
        mShowLegendAction->setText(tr("Show Legend"));
        for (const auto& t : displayToggleTexts())
            t.first->toggleViewAction()->setText(t.second);
    }
    mTimezoneAction->retranslate();

    retranslateComboItems(ui->showWhatComboBox, kShowWhatItems);
    retranslateComboItems(ui->showHowComboBox, kShowHowItems);
    retranslateComboItems(ui->peakShiftComboBox, kPeakShiftItems);
    retranslateComboItems(ui->liveShowWhatComboBox, kLiveShowWhatItems);
    retranslateComboItems(ui->liveVelocitySourceComboBox, kLiveVelocitySourceItems);
    for (QComboBox* combo : ownCombos())
        fitComboToItems(combo);

    // The legend shows the curves' titles.
    {
        QMutexLocker lock(&mMutexPlot);
        for (auto it = mActivityCurves.cbegin(); it != mActivityCurves.cend(); ++it)
            it.value()->setTitle(activityPlotTitleUnit(it.key()));
    }
    ui->plotActivity->replot();

    ui->tableLog->setHorizontalHeaderLabels({tr("No"), tr("Event"), tr("Details")});

    mSourceState->show();
    mSourceState->showProgress();
}

void KaMainWindow::on_quitAction_triggered()
{
    close();
}

void KaMainWindow::on_preferencesAction_triggered()
{
    mDialogConfigure->show();
}

void KaMainWindow::on_actionOptions_triggered()
{
    mDialogConfigure->show();
}

void KaMainWindow::on_actionOpen_CMD_Port_triggered()
{
    mDialogContrl->show();
}

void KaMainWindow::on_actionAbout_Tolvane_triggered()
{
    mDialogAbout->show();
}

void KaMainWindow::onShowLegendToggled(bool value)
{
    if (value) {
        if (!ui->plotActivity->legend())
            ui->plotActivity->insertLegend(new QwtLegend, QwtPlot::RightLegend);
    } else {
        ui->plotActivity->insertLegend(nullptr);
    }
}

void KaMainWindow::onLiveParamChanged()
{
    ui->liveChSliderWidget->setEnabled(ui->liveChannel0CheckBox->isChecked() || ui->liveActivityCheckBox->isChecked());
    const bool velocity = ui->liveMainVelocityCheckBox->isChecked() || ui->liveMaxVelocityCheckBox->isChecked() ||
                          ui->liveMedianVelocityCheckBox->isChecked();
    ui->liveVelocityChSliderWidget->setEnabled(velocity);
    ui->liveVelocitySourceComboBox->setEnabled(velocity);
}

void KaMainWindow::on_alarmRain0ChBeginSpinBox_valueChanged(int value)
{
    ui->alarmRain0ChWidthSpinBox->setMaximum(1024 - value);
}

void KaMainWindow::fitPlotLeftTicks()
{
    QwtPlot* plot = ui->plotLeft;
    // The upper bound has the widest label of a scale that starts at 0.
    const double upper = plot->axisScaleDiv(QwtPlot::xBottom).upperBound();
    const QString widest = plot->axisScaleDraw(QwtPlot::xBottom)->label(upper).text();
    const int ticks = kaMaxMajorTicks(plot->canvas()->width(), labelWidth(plot, QwtPlot::xBottom, widest), 5);
    if (ticks != plot->axisMaxMajor(QwtPlot::xBottom)) {
        plot->setAxisMaxMajor(QwtPlot::xBottom, ticks);
        plot->replot();
    }
}

void KaMainWindow::onTaskFinished(QString taskName, QString taskDescription, KaFrameTaskStatus exitCode,
                                  QString errorString)
{
    const KaTaskKind kind = kaTaskKind(taskName);
    // A detection the window restarted ("Recalculate", "PP", an opening)
    // was not aborted by the user: its end says nothing. A failure is still
    // shown.
    if (kind == KaTaskKind::Alarm && alarmReportReplaced() && exitCode == KA_FRAME_TASK_ABORTED)
        return;
    showTaskEnd(taskDescription, exitCode, errorString);
    if (kind == KaTaskKind::Record)
        mRecording->taskFinished();
    // The end of the loader linked last disables "Start Record" and ends a
    // recording; a replaced loader's late report does neither.
    if (kind == KaTaskKind::Loader && !loaderReportAnswered())
        endOfCurrentLoader();
}

bool KaMainWindow::alarmReportReplaced()
{
    if (mAlarmReportsReplaced == 0)
        return false;
    --mAlarmReportsReplaced;
    return true;
}

void KaMainWindow::showTaskEnd(const QString& taskDescription, KaFrameTaskStatus exitCode, const QString& errorString)
{
    switch (exitCode) {
    case KA_FRAME_TASK_OK:
        // Spelled as the German catalogue knows it: corrected, it would lose
        // its translation.
        statusBar()->showMessage(tr("Task %1 finished succesfully!").arg(taskDescription), 4000);
        break;
    case KA_FRAME_TASK_ABORTED:
        statusBar()->showMessage(tr("Task %1 aborted on user request!").arg(taskDescription), 4000);
        break;
    default:
        statusBar()->showMessage(tr("Task %1 finished with error '%2'").arg(taskDescription, errorString));
        break;
    }
}
