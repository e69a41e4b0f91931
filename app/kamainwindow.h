// The program's single top-level window. It owns everything that runs: the
// dialogs, the frame store and the thread controller that runs the engine's
// tasks, the plot curves and the status-bar widgets.
#ifndef KAMAINWINDOW_H
#define KAMAINWINDOW_H

#include <QHash>
#include <QMainWindow>
#include <QMap>
#include <QMutex>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QVector>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "kaalarmview.h"
#include "kadialogopenfile.h"
#include "kadisplayfeed.h"
#include "kadisplaypacing.h"
#include "kaframedisplay.h"
#include "kaframestore.h"
#include "kaframetaskrecord.h"
#include "kaglobals.h"
#include "kalivecurves.h"
#include "kanavigation.h"
#include "kapacket.h"
#include "karecordingcontrol.h"
#include "kasourcestate.h"
#include "kathreadcontroller.h"

class KaActivityAlarmMarker;
class KaActivityMarkerLayer;
class KaWindowLoader;
class KaWindowAlarmTask;
class KaActivityCurveData;
struct KaAlarmEventView;
class KaDialogAbout;
class KaDialogConfigure;
class KaDialogContrl;
class KaDialogSave;
class KaTimezoneAction;
class QAction;
class QCloseEvent;
class QComboBox;
class QDockWidget;
class QEvent;
class QLabel;
class QMouseEvent;
class QProgressBar;
class QSettingsExt;
class QShowEvent;
class QSpinBox;
class QWheelEvent;
class QwtPlotCurve;
class QTimer;
template <typename T>
class QwtSeriesData;
struct rrd_info;

namespace Ui {
class KaMainWindow;
}

class KaMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Per display mode: the cross-marker position last clicked in it.
    struct ShowHowParams
    {
        QPointF mMarkerPos;
    };

    // Avalanche detectors in alarm, as bits of aState.
    enum alarmState
    {
        sAvclear = 0,
        sAv00 = 1,
        sAv01 = 2,
        sAv02 = 4
    };

    explicit KaMainWindow(QWidget* parent = nullptr);
    ~KaMainWindow() override;

    // Applies the program's arguments (without the program name) and opens
    // the sources they name. The constructor calls it with the
    // application's arguments.
    void applyCommandLine(const QStringList& args);

    void readSettings();
    void writeSettings();
    void readSettingsParam(QSettingsExt& settings);
    void writeSettingsParam(QSettingsExt& settings);
    void readSettingsParam(const rrd_info* info);

    // Adds a parameter file to the recent list (time of use, ms UTC).
    void updateParamList(qint64 time, QString fileName);

signals:
    void alarmOnOff(int framNo, bool state);

protected:
    void wheelEvent(QWheelEvent* ev) override;
    // The wheel over the frame slider steps frames as over the window.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* ev) override;
    // The first show fits the window to the screen once more, with the
    // sizes of the polished widgets.
    void showEvent(QShowEvent* ev) override;

protected slots:
    void changeEvent(QEvent* event) override;

public slots:
    // Opening sources.
    void on_reopenAction_triggered();

    // Detection.
    void scheduleRestartWorkerAlarm();

    // Navigation and status.
    void onDataRangeChanged(int startframe, int len);
    void onAlarmRangeChanged(int startframe, int len);
    void onFramesDropped(int nFrames);
    void onTaskFinished(QString taskName, QString taskDescription, KaFrameTaskStatus exitCode, QString errorString);
    void onLoadTaskStatus();
    void onMaxFramesReached();

    // Display.
    void onTimezoneOffsetChanged();

    // Activity and live curves.
    void selectPlotActivityRg(int rg);

    // Alarm view and event log.
    void logEvent(int frameno, const QString& event, const QString& detail)
    {
        mPacing->logEvent(frameno, event, detail);
    }

    // Window-level.
    void onShowLegendToggled(bool value);
    void onLiveParamChanged();

private slots:
    // Window-level.
    void on_quitAction_triggered();
    void on_preferencesAction_triggered();
    void on_actionOptions_triggered();
    void on_actionOpen_CMD_Port_triggered();
    void on_actionAbout_Tolvane_triggered();
    void on_alarmRain0ChBeginSpinBox_valueChanged(int value);

    // Opening sources.
    void on_openFileAction_triggered();
    void on_openFilesAction_triggered();
    void on_openStreamAction_triggered();

    // Detection.
    void on_recalcPushButton_clicked();
    void on_readPPPushButton_clicked();

    // Navigation and status.
    void on_nextFrameAction_triggered();
    void on_prevFrameAction_triggered();
    void on_nextFrame20Action_triggered();
    void on_prevFrame20Action_triggered();
    void on_firstFrameAction_triggered();
    void on_playAction_triggered(bool checked);
    void on_nextBatchAction_triggered();
    void on_progressSlider_sliderMoved(double pos);
    void on_plotActivity_markerPosChanged(QPointF pos);
    void on_plotCenter_currentPosChanged(QPoint pos, double value);
    void on_plotThresholdSliderPALeft_valueChanged(double value);
    void on_plotThresholdDoubleSpinBoxPALeft_valueChanged(double value);
    void on_plotThresholdDoubleSpinBoxPARight_valueChanged(double value);
    void on_doubleSpinBoxPARightStart_valueChanged(double value);

    // Display.
    void on_progressSlider_valueChanged(double pos);
    void on_showHowComboBox_currentIndexChanged(int index);
    void on_showWhatComboBox_currentIndexChanged(int index);
    void on_peakShiftComboBox_currentIndexChanged(int index);
    void on_plotThresholdSlider_valueChanged(double value);
    void on_plotCenter_markerPosChanged(QPointF pos);
    void on_extractRowSpinBox_valueChanged(int value);
    void on_extractColumnSpinBox_valueChanged(int value);
    void on_liveShowWhatComboBox_currentIndexChanged(int index);
    void on_rgSumChBeginSpinBox_valueChanged(int value);
    void on_rgSumChLastSpinBox_valueChanged(int value);

    // Recording.
    void on_actionRecordStart_triggered();

    // Exports and snapshots.
    void on_exportRowAction_triggered();
    void on_plotActivity_customContextMenuRequested(const QPoint& pos);
    void exportPlot(int source);
    void on_snapShotAction_triggered();
    void on_actionSave_frames_triggered();

    // Parameter files.
    void on_actionSave_Parameters_triggered();
    void on_actionLoad_Parameters_triggered();
    void on_menuLast_Parameters_triggered(QAction* action);
    void on_actionDelete_Parameters_entries_triggered();
    void on_actionExport_Parameters_to_Clipboard_triggered();

private:
    // The steps of the constructor, in its order.
    // Label and buddy share one tool tip, copied from the one that has it.
    void shareToolTips();
    // Progress bars, coordinates and status lights at the right end.
    void setUpStatusBar();
    // "Show Legend", the dock toggles and the time offset.
    void setUpDisplayMenu();
    // The upper ends of the colour scale per matrix kind.
    void setUpDisplayThresholds();
    void letPlotsShrink();
    void setUpAxesAndProfiles();
    void setUpSliders();
    void setUpComboBoxes();
    void setUpActivityCurves();
    // The row and column chosen for the profiles, and the first marker.
    void setUpProfileSpinBoxes();
    void setUpEventLog();
    // The connections the form does not make by name.
    void connectSignals();

    // The recent parameter files as entries of "Last Used Parameters".
    void buildRecentParameterMenu();
    // The docks as at first start: Details, Log, Live and the range-gate sum
    // in one tab group.
    void arrangeDocks();
    // Brings the window within the screen's available area, smaller if it
    // must be.
    void fitToScreen();

    Ui::KaMainWindow* ui;
    KaDialogOpenFile mDialogOpenFile;
    KaDialogConfigure* mDialogConfigure;
    KaDialogContrl* mDialogContrl;
    KaDialogAbout* mDialogAbout;
    KaDialogSave* mDialogSave;
    QStringList mFileNames;
    QToolButton* mStatusButtonAlarm = nullptr;
    QToolButton* mStatusButtonLoad = nullptr;
    QToolButton* mStatusButtonExtract = nullptr;
    QLabel* mStatusLabelCoordinates = nullptr;
    QProgressBar* mStatusProgress = nullptr;
    QProgressBar* mSaveProgress = nullptr;
    QHash<KaPacketTypeEnum, int> mShowThreshold;
    QHash<KaShowHow, ShowHowParams> mShowHowParams;
    QHash<KaActivityPlotId, QwtPlotCurve*> mActivityCurves;
    QHash<KaActivityPlotId, KaActivityCurveData*> mActivityCurveDatas;
    QHash<KaActivityPlotId, QVector<KaActivityCurveData*>> mRgActivityCurveDatas;
    QMutex mMutexPlot;
    int mFramesBatchSizeStream;
    int mFramesBatchSizeFiles;
    int mFramesMaxSize;
    int mDataRangeStart;
    int mDataRangeLength;
    KaFrameStore* mFrameStore;
    KaThreadController mWorkers;
    bool mStreamInput;
    KaTimezoneAction* mTimezoneAction;
    QAction* mShowLegendAction;
    bool mWriteXLSHeader;
    QMap<qint64, QString> recentParameterList;
    // The recording: its state, start and end, and the record task's
    // reports (a child of the window).
    KaRecordingControl* mRecording = nullptr;

    // ---- display, navigation and live curves ----------------------------------
public:
    // The live-data step of a detection result of frame frameno: the alarm
    // view calls it for every accepted result, under mMutexPlot.
    void appendLiveData(int frameno, const KaAlarmResultSharedPtr& result);
    // Makes every live curve show no series and frees the per-range-gate
    // series (the alarm-task restart and the destructor).
    void clearLiveSeries();

    // Seams for tests: the frame shown and how it is got, and views of
    // state the widgets do not show.
    KaFrameDisplay* frameDisplay() const { return mFrameDisplay; }
    KaFrameStore* frameStore() const { return mFrameStore; }
    KaThreadController& workers() { return mWorkers; }
    int showThreshold(KaPacketTypeEnum ptype) const { return mShowThreshold.value(ptype); }
    const KaRgCurveTable& rgActivityCurveDatas() const { return mRgActivityCurveDatas; }
    QwtPlotCurve* activityCurve(KaActivityPlotId id) const { return mActivityCurves.value(id); }
    void setRecording(KaFrameTaskRecord* task, bool started) { mRecording->setState(task, started); }
    bool recording() const { return mRecording->running(); }
    KaFrameTaskRecord* recordTask() const { return mRecording->task(); }
    void setStreamInput(bool stream) { mStreamInput = stream; }
    int dataRangeStart() const { return mDataRangeStart; }
    int dataRangeLength() const { return mDataRangeLength; }
    // The range gate chosen in "RG/Ch", kept within the shown frame: the
    // one number the row view, the live curves and "Export row" take.
    int chosenRangeGate() const { return mFrameDisplay->chosenRangeGate(); }

private:
    // What the frame display uses of the window.
    KaFrameDisplay::Window frameDisplayWindow();
    // The frame shown: its raster, profiles, docks and label, and the
    // extraction jobs that make them (a child of the window).
    KaFrameDisplay* mFrameDisplay = nullptr;
    KaWheelSteps mWheelSteps;
    bool mShownOnce = false;
    // The details splitter as read from the settings: applied again once
    // the first show has given the docks their sizes.
    QByteArray mInfoSplitterState;
    // As many ticks on plotLeft's value axis as its labels have room for.
    void fitPlotLeftTicks();
    // Frame steps of one wheel turn over the window or the frame slider.
    void stepByWheel(QWheelEvent* ev);
    // The series each live curve held before the first switch, and the
    // empty one it shows when its range gate has no series; owned here.
    QHash<KaActivityPlotId, QwtSeriesData<QPointF>*> mLiveNoSeries;

    // ---- opening sources, detection and the alarm view --------------------------
public:
    // Seams for tests: views of the detection state the widgets do not show.
    int expectedFrameno() const { return mAlarmView->expectedFrameno(); }
    int alarmStateBits() const { return mAlarmView->stateBits(); }
    const QStringList& fileNames() const { return mFileNames; }
    bool streamInput() const { return mStreamInput; }
    int framesBatchSize(bool stream) const { return stream ? mFramesBatchSizeStream : mFramesBatchSizeFiles; }
    int framesMaxSize() const { return mFramesMaxSize; }
    // Makes the record task of "Start Record"; tests put in one with a clock
    // of their own. An empty function restores the plain task.
    using RecordTaskMaker = KaRecordingControl::TaskMaker;
    void setRecordTaskMaker(RecordTaskMaker maker) { mRecording->setTaskMaker(std::move(maker)); }
    // The bounds of the detector series (points each) and of the alarm
    // markers and event-log rows; small ones let tests reach them.
    void setAlarmViewLimits(int detectorPoints, int alarmEvents) { mAlarmView->setLimits(detectorPoints, alarmEvents); }
    // Results have come since the activity plot was last redrawn; it will
    // be soon.
    bool activityReplotOwed() const { return mAlarmView->replotOwed(); }

private slots:
    // The end of a loader's run; only the loader linked last counts.
    void onLoaderRunEnded(quint64 generation);

private:
    // One pass of the reopen; on_reopenAction_triggered never nests them.
    void reopenOnce();
    // Drops the oldest frames, one batch of the current input's size, but
    // never one a consumer has not had, nor (once detection runs) one
    // whose result has not come.
    void dropEvaluatedFrames();
    // What the alarm view uses of the window.
    KaAlarmView::Window alarmViewWindow();
    // Sets the play state and the batch size from the kind of mFileNames.
    void applySourceKind();
    // Tells the store whether a full ring passes a live stream's frames on
    // (stream input, play off), and shows it.
    void applyStreamPause();
    // A loader's finish report whose run end was taken already.
    bool loaderReportAnswered();
    // An alarm task's finish report of a task the window replaced.
    bool alarmReportReplaced();
    // The status-bar message of a task's end.
    void showTaskEnd(const QString& taskDescription, KaFrameTaskStatus exitCode, const QString& errorString);
    // The loader linked last has ended: no recording without it.
    void endOfCurrentLoader();
    // What the recording uses of the window.
    KaRecordingControl::Window recordingWindow();
    // Whether a recording may run now: one live stream whose loader runs.
    bool recordingOffered() const;
    // The store's isFull(); says once per opening when memory, not the
    // number of frames kept, limits the frames held.
    bool storeFull();
    // Says once per opening that memory limits the frames held to held.
    void showMemoryLimit(int held);
    // For a full store: frees one batch while play is on, otherwise offers
    // "Next Batch".
    void applyFlowControl();

    quint64 mLoaderGeneration = 0;  // the number of the loader linked last
    int mLoaderReportsAnswered = 0; // run ends whose finish report is due
    bool mLoaderRunning = false;    // the loader linked last has not ended
    bool mMemoryLimitShown = false; // the memory message of this opening
    bool mReopenRunning = false;
    bool mReopenPending = false; // a reopen asked for while one ran
    // The detector curves, markers and alarm state as results come (a
    // child of the window).
    KaAlarmView* mAlarmView = nullptr;
    // The alarm task linked last (deleted by the thread controller when it
    // ends), and the finish reports due of the tasks the window replaced.
    QPointer<KaWindowAlarmTask> mAlarmTask;
    int mAlarmReportsReplaced = 0;

    // ---- the engine's output, taken at the display's pace ----------------------
public:
    // What the engine has produced for the window and not yet delivered.
    KaDisplayFeed* displayFeed() const { return mPacing->feed(); }
    // Takes the feed's deliveries and enters their results.
    KaDisplayPacing* displayPacing() const { return mPacing; }
    // The lasting red text of an alarm that began while the view was
    // paused; empty when there is none.
    QString pausedAlarmText() const { return mAlarmView->pausedAlarmText(); }

private:
    // Whether the view of a live stream is paused now.
    bool viewPaused() const;
    // What the pacing uses of the window.
    KaDisplayPacing::Window pacingWindow();
    // Takes the feed's deliveries and enters their results (a child of the
    // window).
    KaDisplayPacing* mPacing = nullptr;

    // ---- the source's state: a silent radar, a lost link, a waiting list ------
public:
    // The wall clock of the source-state display, ms since the epoch (UTC),
    // never decreasing; tests put in their own. An empty function restores
    // the plain one.
    using SourceClock = KaSourceState::Clock;
    void setSourceClock(SourceClock clock) { mSourceState->setClock(std::move(clock)); }
    // The lasting text of the status bar about the source, as shown; empty
    // when all is well.
    QString sourceStateText() const { return mSourceState->text(); }
    // Frames the loader linked last has read, and files of the list read
    // whole, as the window knows them.
    int sourceFramesSeen() const { return mSourceState->framesSeen(); }
    int sourceFilesRead() const { return mSourceState->filesRead(); }

private:
    // What the source state uses of the window.
    KaSourceState::Window sourceStateWindow();
    // The state of the source being read, shown in the status bar (a child
    // of the window).
    KaSourceState* mSourceState = nullptr;

    // ---- texts the window sets itself, set again at a language change ------
private:
    // The Display menu's dock toggles and their texts.
    QVector<QPair<QDockWidget*, QString>> displayToggleTexts() const;
    // The combo boxes the window fills with items of its own.
    QVector<QComboBox*> ownCombos() const;
    // Every text the window gives its widgets, curves and menus beyond its
    // form, in the current language; state (selections, the frame shown)
    // stays as it is.
    void retranslateOwnTexts();

    // Label and buddy pairs whose tool tip one has from the other: the
    // receiver first.
    QVector<QPair<QPointer<QWidget>, QPointer<QWidget>>> mSharedToolTips;
};

#endif
