#include "kaalarmview.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <algorithm>

#include "kaactivitycurve.h"
#include "kaalarmeventview.h"
#include "kacommand.h"
#include "kaframestore.h"
#include "kalivecurves.h"
#include "kaplotactivities.h"
#include "karecordingcontrol.h"
#include "kasourcestatus.h"
#include "kawindowlog.h"
#include "ui_kadialogconfigure.h"

// The texts are the window's: their translations are kept under its name.

KaAlarmView::KaAlarmView(const Window& window, QObject* parent) : QObject(parent), mWindow(window)
{
}

void KaAlarmView::setLimits(int detectorPoints, int alarmEvents)
{
    mMaxDetectorPoints = detectorPoints;
    mMaxEvents = alarmEvents;
}

void KaAlarmView::restartNumbering()
{
    mEvaluatedEnd = 0;
    mLastResultFrameno = -1;
}

void KaAlarmView::endAlarmState()
{
    mWindow.recording->reportAlarmEnd(std::max(0, mLastResultFrameno));
    mState = 0;
    clearPausedAlarm();
}

bool KaAlarmView::enter(int frameno, const KaAlarmResultSharedPtr& result)
{
    // The store hands on only results of frames it holds (or passed on)
    // from a detection that runs; they come in frame order.
    if (!result || (mExpectedFrameno != -1 && frameno < mExpectedFrameno)) {
        qCDebug(kaLogWindow) << "mnw: ignoring result for" << frameno;
        return false;
    }
    const bool reevaluated = noteAccepted(frameno);
    for (int i = 0; i < 3; ++i)
        enterAvalanche(frameno, i, result, reevaluated);
    enterRain(frameno, result->rain0(0));
    enterWaterLevel(frameno, result->waterlevel0(0));
    return true;
}

bool KaAlarmView::noteAccepted(int frameno)
{
    mExpectedFrameno = frameno + 1;
    mLastResultFrameno = frameno;
    const bool reevaluated = frameno < mEvaluatedEnd;
    mEvaluatedEnd = std::max(mEvaluatedEnd, frameno + 1);
    return reevaluated;
}

void KaAlarmView::enterAvalanche(int frameno, int i, const KaAlarmResultSharedPtr& result, bool reevaluated)
{
    const NyAlarmResultAvalanche0& av = result->avalanche0(i);
    if (av.mAlarmStatus == NY_ALARM_NULL)
        return;
    appendDetectorPoint(static_cast<KaActivityPlotId>(KA_PLOT_AV00 + i), QPointF(frameno, av.mDetails.mActivitySumSum));
    const KaAlarmEventView view = kaAvalancheEventView(i, av);
    if (view.marker)
        addEvent(frameno, view);
    followAlarmState(frameno, i, av.mAlarmStatus, reevaluated);
    if (!reevaluated && (av.mAlarmStatus == NY_ALARM_ALARM_ON || av.mAlarmStatus == NY_ALARM_ALARM_OFF))
        notePausedAlarm(frameno, i, result);
}

void KaAlarmView::followAlarmState(int frameno, int i, NyAlarmStatus status, bool reevaluated)
{
    if (status == NY_ALARM_ALARM_ON) {
        mState |= (1 << i);
        // A re-evaluated frame was reported when it was new.
        if (!reevaluated && mWindow.recording->reportAlarmStart(frameno))
            startAlarmCommand();
    } else if (status == NY_ALARM_ALARM_OFF) {
        const int old = mState;
        mState &= ~(1 << i);
        if (mState == 0 && old != 0)
            mWindow.recording->reportAlarmEnd(frameno);
    }
}

void KaAlarmView::enterRain(int frameno, const NyAlarmResultRain0& rain)
{
    if (rain.mAlarmStatus == NY_ALARM_NULL)
        return;
    appendDetectorPoint(KA_PLOT_RAIN0, QPointF(frameno, rain.mActivitySum));
    const KaAlarmEventView view = kaRainEventView(rain, mWindow.rainOn->value(), mWindow.rainOff->value());
    if (view.marker)
        addEvent(frameno, view);
}

void KaAlarmView::enterWaterLevel(int frameno, const NyAlarmResultWaterLevel0& wl)
{
    if (wl.mAlarmStatus == NY_ALARM_NULL)
        return;
    appendDetectorPoint(KA_PLOT_WL0, QPointF(frameno, wl.mSum));
    const KaAlarmEventView view =
        kaWaterLevelEventView(wl, mWindow.waterIncidentOn->value(), mWindow.waterIncidentOff->value(),
                              mWindow.waterAlarmOn->value(), mWindow.waterAlarmOff->value());
    if (view.marker)
        addEvent(frameno, view);
}

void KaAlarmView::appendDetectorPoint(KaActivityPlotId id, const QPointF& point)
{
    KaActivityCurveData* data = mWindow.series->value(id);
    if (!data)
        return;
    data->append(point);
    // Bounded, so that days of data keep the memory and the drawing time.
    kaTrimSeries(data, mMaxDetectorPoints);
    mGrownCurves.insert(id);
}

void KaAlarmView::showGrownCurves()
{
    for (KaActivityPlotId id : mGrownCurves) {
        KaActivityCurveData* data = mWindow.series->value(id);
        if (QwtPlotCurve* curve = mWindow.curves->value(id)) {
            if (curve->data() != data)
                curve->setData(data);
            curve->itemChanged();
        }
    }
    mGrownCurves.clear();
}

KaActivityMarkerLayer* KaAlarmView::layer(bool rightAxis)
{
    KaActivityMarkerLayer*& layer = mLayers[rightAxis ? 1 : 0];
    if (!layer) {
        layer = new KaActivityMarkerLayer;
        if (rightAxis)
            layer->setAxes(QwtPlot::xBottom, QwtPlot::yRight);
        layer->attach(mWindow.plot); // the plot owns it
    }
    return layer;
}

void KaAlarmView::addEvent(int frameno, const KaAlarmEventView& view)
{
    layer(view.rightAxis)->append(frameno, view.y, view.colour, view.symbol, view.info);
    mMarkerRight.push_back(view.rightAxis);
    mWindow.log(frameno, view.event, view.detail);
    trimEvents();
}

void KaAlarmView::trimEvents()
{
    // The oldest markers and rows go, a tenth more than needed at a time,
    // so that a detector that flags every frame for days stays bounded.
    const int cap = std::max(1, mMaxEvents);
    if (static_cast<int>(mMarkerRight.size()) > cap) {
        const int drop = static_cast<int>(mMarkerRight.size()) - cap + cap / 10;
        size_t fromLayer[2] = {0, 0};
        for (int k = 0; k < drop; ++k) {
            ++fromLayer[mMarkerRight.front() ? 1 : 0];
            mMarkerRight.pop_front();
        }
        // Markers come in frame order: each layer's first are its oldest.
        for (int side = 0; side < 2; ++side)
            if (fromLayer[side] > 0)
                layer(side == 1)->removeFirst(fromLayer[side]);
    }
    const int rows = mWindow.table->rowCount();
    if (rows > cap)
        mWindow.table->model()->removeRows(0, rows - cap + cap / 10);
}

void KaAlarmView::clearMarkers()
{
    // Marker items of the program's type, should any be on the plot, go too.
    mWindow.plot->detachItems(KaRtti_ActivityMarker, true);
    for (KaActivityMarkerLayer* layer : mLayers)
        if (layer)
            layer->clear();
    mMarkerRight.clear();
}

bool KaAlarmView::replotOwed() const
{
    return mReplotTimer && mReplotTimer->isActive();
}

void KaAlarmView::scheduleReplot()
{
    // At most one redraw per interval, and always one after the last
    // result, so that the plot ends on the newest state.
    constexpr int kActivityReplotMs = 100;
    if (!mReplotTimer) {
        mReplotTimer = new QTimer(this);
        mReplotTimer->setSingleShot(true);
        mReplotTimer->setInterval(kActivityReplotMs);
        connect(mReplotTimer, &QTimer::timeout, mWindow.plot, &QwtPlot::replot);
    }
    if (!mReplotTimer->isActive())
        mReplotTimer->start();
}

void KaAlarmView::startAlarmCommand()
{
    const QString command = mWindow.options->lineEditTriggerAlarm->text();
    if (command.trimmed().isEmpty())
        return;
    // No shell, null standard streams, detached: the command may read its
    // input or print much, and it outlives the program.
    QString error;
    if (!kaStartCommandDetached(command, &error))
        mWindow.statusBar->showMessage(
            QCoreApplication::translate("KaMainWindow", "Alarm command '%1' could not be started: %2")
                .arg(command, error));
}

void KaAlarmView::notePausedAlarm(int frameno, int instance, const KaAlarmResultSharedPtr& result)
{
    if (result->avalanche0(instance).mAlarmStatus == NY_ALARM_ALARM_OFF) {
        if (mState == 0)
            clearPausedAlarm();
        return;
    }
    // While the view is paused the ring holds older frames and the alarm's
    // frames pass by: only the log would show it, behind its tab.
    if (!mWindow.viewPaused() || !mPausedAlarmText.isEmpty())
        return;
    // The first onset of a pause is the one kept in view after it.
    if (mPausedAlarmFrame < 0 || mPausedAlarmFollowFrom >= 0) {
        mPausedAlarmFrame = frameno;
        mPausedAlarmFollowFrom = -1;
    }
    mPausedAlarmText =
        QCoreApplication::translate("KaMainWindow", "AV0-%1 ALARM ON at %2 (frame %3) while the view is paused")
            .arg(instance)
            .arg(kaSourceTimeText(mWindow.wallNow(), mWindow.timezone->value()))
            .arg(frameno);
    if (!mPausedAlarmLabel) {
        mPausedAlarmLabel = new QLabel;
        mPausedAlarmLabel->setObjectName(QStringLiteral("statusPausedAlarm"));
        mPausedAlarmLabel->setStyleSheet(QStringLiteral("QLabel { color: #c00000; font-weight: bold; }"));
        mWindow.statusBar->insertPermanentWidget(0, mPausedAlarmLabel);
    }
    mPausedAlarmLabel->setText(mPausedAlarmText);
    mPausedAlarmLabel->setToolTip(mPausedAlarmText);
    mPausedAlarmLabel->show();
}

void KaAlarmView::clearPausedAlarm()
{
    if (mPausedAlarmText.isEmpty())
        return;
    mPausedAlarmText.clear();
    if (mPausedAlarmLabel)
        mPausedAlarmLabel->hide();
}

void KaAlarmView::followAgain()
{
    clearPausedAlarm();
    // The view follows again from the stream's next frame on.
    if (mPausedAlarmFrame >= 0 && mPausedAlarmFollowFrom < 0)
        mPausedAlarmFollowFrom = mWindow.store->framenoEnd() + mWindow.store->passedFrames();
}

int KaAlarmView::activityAxisStart(int startframe, int len)
{
    // After a pause the ring starts again at the live frame: an alarm that
    // began meanwhile stays in view (its markers and curves are kept) while
    // the ring fills from there, one ring's span of frames.
    const int onset = mPausedAlarmFrame;
    if (onset < 0 || onset >= startframe)
        return startframe;
    if (mWindow.viewPaused())
        return startframe;
    if (mPausedAlarmFollowFrom < 0)
        mPausedAlarmFollowFrom = startframe + len;
    if (startframe + len - mPausedAlarmFollowFrom > std::max(1, mWindow.store->ringSize())) {
        mPausedAlarmFrame = -1;
        return startframe;
    }
    return onset;
}
