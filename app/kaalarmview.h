// The alarm view, as the main window shows the detection's results: the
// points of the detector curves, the alarm markers on the activity plot (one
// layer per y axis) and their rows of the event log, both bounded, the
// coalesced redraws of the plot, the alarm state the recording and the alarm
// command follow, and the lasting text of an alarm that began while the view
// of a live stream was paused. The window owns one and forwards to it.
#ifndef KAALARMVIEW_H
#define KAALARMVIEW_H

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>

#include "kaglobals.h"
#include "kapacket.h"

class KaActivityCurveData;
class KaActivityMarkerLayer;
class KaFrameStore;
class KaRecordingControl;
struct KaAlarmEventView;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class QStatusBar;
class QTableWidget;
class QTimer;
class QwtPlot;
class QwtPlotCurve;

namespace Ui {
class KaDialogConfigure;
}

class KaAlarmView : public QObject
{
    Q_OBJECT

public:
    // What the alarm view uses of its window. The functions are asked at
    // the moment they matter.
    struct Window
    {
        QwtPlot* plot = nullptr;       // the activity plot: markers and redraws
        QTableWidget* table = nullptr; // the event log, bounded with the markers
        QStatusBar* statusBar = nullptr;
        const QSpinBox* timezone = nullptr;             // the hours the times shown are offset by
        const Ui::KaDialogConfigure* options = nullptr; // the alarm command
        // The thresholds the rain and water-level rows are judged by.
        const QDoubleSpinBox* rainOn = nullptr;
        const QDoubleSpinBox* rainOff = nullptr;
        const QDoubleSpinBox* waterIncidentOn = nullptr;
        const QDoubleSpinBox* waterIncidentOff = nullptr;
        const QDoubleSpinBox* waterAlarmOn = nullptr;
        const QDoubleSpinBox* waterAlarmOff = nullptr;
        KaRecordingControl* recording = nullptr; // told of the alarms' starts and ends
        KaFrameStore* store = nullptr;
        // The detector series and their curves, by plot id.
        const QHash<KaActivityPlotId, KaActivityCurveData*>* series = nullptr;
        const QHash<KaActivityPlotId, QwtPlotCurve*>* curves = nullptr;
        // Whether the view of a live stream is paused now.
        std::function<bool()> viewPaused;
        // The wall clock of the times shown (ms since the epoch, UTC).
        std::function<qint64()> wallNow;
        // A row of the event log.
        std::function<void(int frameno, const QString& event, const QString& detail)> log;
    };

    KaAlarmView(const Window& window, QObject* parent = nullptr);

    // The bounds of the detector series (points each) and of the alarm
    // markers and event-log rows.
    void setLimits(int detectorPoints, int alarmEvents);

    // The frame whose result is expected next (-1: any); results of frames
    // before it are ignored.
    int expectedFrameno() const { return mExpectedFrameno; }
    void setExpectedFrameno(int frameno) { mExpectedFrameno = frameno; }
    // Avalanche detectors in alarm, as bits (the window's alarmState).
    int stateBits() const { return mState; }
    void clearState() { mState = 0; }
    // The frame of the last result taken (-1: none).
    int lastResultFrameno() const { return mLastResultFrameno; }
    // Frame numbers start again: nothing of a new source is evaluated yet.
    void restartNumbering();

    // Enters the result of frameno: points, markers, rows and alarm states.
    // False when it is ignored (no result, or one of a frame before the
    // expected one).
    bool enter(int frameno, const KaAlarmResultSharedPtr& result);
    // The detector curves that got points since the last call are updated.
    void showGrownCurves();
    void forgetGrownCurves() { mGrownCurves.clear(); }
    // Removes the markers and rows beyond their bound, oldest first.
    void trimEvents();
    void clearMarkers();
    // Redraws the activity plot soon, once for all results until then:
    // a redraw per result would keep the GUI thread from everything else.
    void scheduleReplot();
    // Results have come since the activity plot was last redrawn; it will
    // be soon.
    bool replotOwed() const;

    // Ends the avalanche alarm state a restart leaves behind.
    void endAlarmState();

    // The lasting red text of an alarm that began while the view was
    // paused; empty when there is none.
    QString pausedAlarmText() const { return mPausedAlarmText; }
    // Play is on again: the view follows the stream from its next frame on.
    void followAgain();
    // A new source: no onset of a pause is kept in view.
    void forgetPausedOnset() { mPausedAlarmFrame = -1; }
    // The first frame the activity plot's axis shows: the ring's first, or
    // an alarm onset of a pause before it, while the ring fills again after
    // the pause.
    int activityAxisStart(int startframe, int len);

private:
    // Notes an accepted result; true when its frame was evaluated before.
    bool noteAccepted(int frameno);
    // The point, the marker and row, and the alarm state of avalanche
    // instance i; rain and water level.
    void enterAvalanche(int frameno, int i, const KaAlarmResultSharedPtr& result, bool reevaluated);
    void followAlarmState(int frameno, int i, NyAlarmStatus status, bool reevaluated);
    void enterRain(int frameno, const NyAlarmResultRain0& rain);
    void enterWaterLevel(int frameno, const NyAlarmResultWaterLevel0& wl);
    // One point on the curve of a detector series.
    void appendDetectorPoint(KaActivityPlotId id, const QPointF& point);
    // A marker and a log row for one notable detector status.
    void addEvent(int frameno, const KaAlarmEventView& view);
    // The layer of the markers of one y axis, made on first use.
    KaActivityMarkerLayer* layer(bool rightAxis);
    // Starts the options' alarm command; a failure goes to the status bar.
    void startAlarmCommand();
    // An avalanche alarm begins or ends while the view is paused.
    void notePausedAlarm(int frameno, int instance, const KaAlarmResultSharedPtr& result);
    void clearPausedAlarm();

    Window mWindow;
    int mExpectedFrameno = -1;
    int mState = 0;
    // Frames below this number have been evaluated since the source was
    // opened: a result for one of them is a re-evaluation.
    int mEvaluatedEnd = 0;
    int mLastResultFrameno = -1; // the frame of the last result taken
    int mMaxDetectorPoints = 1000000;
    int mMaxEvents = 100000;
    // The alarm markers on the activity plot: one layer per y axis (the
    // plot owns them, made at the first marker), and for each marker,
    // oldest first, whether it went to the right axis's layer.
    KaActivityMarkerLayer* mLayers[2] = {nullptr, nullptr};
    std::deque<bool> mMarkerRight;
    // The detector curves that got points since they were last updated.
    QSet<KaActivityPlotId> mGrownCurves;
    // Coalesces the activity plot's redraws after results.
    QTimer* mReplotTimer = nullptr;
    QString mPausedAlarmText;
    QLabel* mPausedAlarmLabel = nullptr;
    int mPausedAlarmFrame = -1;      // its onset, kept in the activity plot's view
    int mPausedAlarmFollowFrom = -1; // the stream's next frame when play came again
};

#endif
