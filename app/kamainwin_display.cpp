// Navigation and status, what the frame display shows, activity and live
// curves.

#include "kamainwindow.h"

#include <QSpinBox>
#include <QWheelEvent>

#include <qwt_plot_curve.h>
#include <qwt_slider.h>

#include <algorithm>
#include <cmath>

#include "kadisplaytext.h"
#include "kalivecurves.h"
#include "kaplotactivities.h"
#include "kaplotspectrogram.h"
#include "katimezoneaction.h"
#include "ui_kamainwindow.h"

namespace {

// The same five ids that kaAppendLiveData fills. selectPlotActivityRg and clearLiveSeries both
// walk this list, so an id filled there but absent here would have series that no curve gets bound
// to or released from.
const KaActivityPlotId kLiveIds[] = {KA_PLOT_CHANNEL0, KA_PLOT_ACTIVITY, KA_PLOT_MAINVELOCITY, KA_PLOT_MAXVELOCITY,
                                     KA_PLOT_MEDIANVELOCITY};

} // namespace

void KaMainWindow::wheelEvent(QWheelEvent* ev)
{
    stepByWheel(ev);
}

// The slider's own wheel handling steps by its scale, which on a long
// stream is a small fraction of a frame per notch.
bool KaMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->progressSlider && event->type() == QEvent::Wheel) {
        stepByWheel(static_cast<QWheelEvent*>(event));
        // Consumes the event; otherwise the slider would also apply its own wheel step.
        return true;
    }
    // Not consumed: the resize goes on to the base class and the canvas after the ticks are
    // fitted.
    if (watched == ui->plotLeft->canvas() && event->type() == QEvent::Resize)
        fitPlotLeftTicks();
    return QMainWindow::eventFilter(watched, event);
}

void KaMainWindow::stepByWheel(QWheelEvent* ev)
{
    // Every manual move switches follow mode off first; left on, the next onAlarmRangeChanged
    // would pull the slider back to the newest evaluated frame.
    ui->firstFrameAction->setChecked(false);
    // One notch is one frame, with ctrl twenty, like the frame actions.
    const int perNotch = (ev->modifiers() & Qt::ControlModifier) ? 20 : 1;
    // Two events of 60 units give 0 and then 1 step, so the slider moves on the second, by 20
    // frames with ctrl held.
    const int steps = mWheelSteps.add(ev->angleDelta().y());
    if (steps != 0)
        ui->progressSlider->setValue(ui->progressSlider->value() + steps * perNotch);
    ev->accept();
}

void KaMainWindow::on_nextFrameAction_triggered()
{
    ui->firstFrameAction->setChecked(false);
    ui->progressSlider->setValue(ui->progressSlider->value() + 1);
}

void KaMainWindow::on_prevFrameAction_triggered()
{
    ui->firstFrameAction->setChecked(false);
    ui->progressSlider->setValue(ui->progressSlider->value() - 1);
}

void KaMainWindow::on_nextFrame20Action_triggered()
{
    ui->firstFrameAction->setChecked(false);
    ui->progressSlider->setValue(ui->progressSlider->value() + 20);
}

void KaMainWindow::on_prevFrame20Action_triggered()
{
    ui->firstFrameAction->setChecked(false);
    ui->progressSlider->setValue(ui->progressSlider->value() - 20);
}

// Checking follow mode again only resumes following at the next result.
void KaMainWindow::on_firstFrameAction_triggered()
{
}

void KaMainWindow::on_progressSlider_sliderMoved(double)
{
    ui->firstFrameAction->setChecked(false);
}

void KaMainWindow::on_plotActivity_markerPosChanged(QPointF pos)
{
    ui->firstFrameAction->setChecked(false);
    ui->progressSlider->setValue(pos.x());
}

void KaMainWindow::on_plotCenter_currentPosChanged(QPoint pos, double value)
{
    mStatusLabelCoordinates->setText(kaCoordinatesText(pos, value));
}

void KaMainWindow::on_plotThresholdSliderPALeft_valueChanged(double value)
{
    ui->plotThresholdDoubleSpinBoxPALeft->setValue(value);
    ui->plotActivity->setAxisScale(QwtPlot::yLeft, 0, value);
    ui->plotActivity->replot();
}

void KaMainWindow::on_plotThresholdDoubleSpinBoxPALeft_valueChanged(double value)
{
    const QSignalBlocker block(ui->plotThresholdSliderPALeft);
    ui->plotThresholdSliderPALeft->setValue(value);
}

void KaMainWindow::on_plotThresholdDoubleSpinBoxPARight_valueChanged(double value)
{
    // This box gives the upper end of the right axis and doubleSpinBoxPARightStart the lower one.
    // Each of the two slots reads the other box, so changing one end keeps the other.
    ui->plotActivity->setAxisScale(QwtPlot::yRight, ui->doubleSpinBoxPARightStart->value(), value);
    ui->plotActivity->replot();
}

void KaMainWindow::on_doubleSpinBoxPARightStart_valueChanged(double value)
{
    ui->plotActivity->setAxisScale(QwtPlot::yRight, value, ui->plotThresholdDoubleSpinBoxPARight->value());
    ui->plotActivity->replot();
}

// May arrive directly from dropFrames with the store's frames mutex held:
// nothing here calls back into the store.
void KaMainWindow::onDataRangeChanged(int startframe, int len)
{
    // The upper end is one past the last frame: start 100 and length 50 give a scale of 100 to 150
    // with 50 steps. An empty range still gets one step.
    ui->progressSlider->setScale(startframe, startframe + len);
    // One step of the slider is one frame wherever the range starts.
    ui->progressSlider->setTotalSteps(static_cast<uint>(std::max(1, len)));
    // These two convert between frame numbers and raster positions in the slider and marker slots,
    // and give onAlarmRangeChanged its total.
    mDataRangeStart = startframe;
    mDataRangeLength = len;
    ui->plotActivity->setAxisScale(QwtPlot::xBottom, mAlarmView->activityAxisStart(startframe, len), startframe + len);
    mSourceState->noteSourcesStored();
}

void KaMainWindow::onAlarmRangeChanged(int startframe, int len)
{
    // With 30 results for 120 held frames this is 25. A negative value means no frame is held;
    // then neither the progress nor the slider changes.
    const int percent = kaProgressPercent(len, mDataRangeLength);
    if (percent < 0)
        return;
    // Over a file list the bar may show the list's progress instead.
    mSourceState->setDetectionPercent(percent);
    mSourceState->showProgress();
    // The last frame with a result: start 100 and length 30 give 129.
    if (ui->firstFrameAction->isChecked())
        ui->progressSlider->setValue(startframe + len - 1);
}

KaFrameDisplay::Window KaMainWindow::frameDisplayWindow()
{
    KaFrameDisplay::Window w;
    w.store = mFrameStore;
    w.raster = ui->plotCenter;
    w.columnPlot = ui->plotLeft;
    w.rowPlot = ui->plotBottom;
    w.livePlot = ui->plotLive;
    w.rgSumPlot = ui->plotRgSum;
    w.liveDock = ui->dockWidgetLive;
    w.rgSumDock = ui->dockWidgetRgSum;
    w.frameLabel = ui->infoLabel;
    w.details = ui->detailsListWidget;
    w.computed = ui->computedlistWidget;
    w.readParameters = ui->readPPPushButton;
    w.frameSlider = ui->progressSlider;
    w.threshold = ui->plotThresholdSlider;
    w.rowBox = ui->extractRowSpinBox;
    w.columnBox = ui->extractColumnSpinBox;
    w.liveWhat = ui->liveShowWhatComboBox;
    w.rgSumFirst = ui->rgSumChBeginSpinBox;
    w.rgSumLast = ui->rgSumChLastSpinBox;
    w.timezone = mTimezoneAction->mSpinBox;
    w.extractLight = mStatusButtonExtract;
    // A function, not a copied number, so each call reads the limit as it stands then.
    w.framesMaxSize = [this] { return mFramesMaxSize; };
    w.fitColumnTicks = [this] { fitPlotLeftTicks(); };
    return w;
}

void KaMainWindow::onTimezoneOffsetChanged()
{
    mFrameDisplay->requestUpdate();
}

void KaMainWindow::on_progressSlider_valueChanged(double pos)
{
    // In these two modes one raster axis is time, counted from the first held frame: with the
    // range starting at 100, frame 130 puts the marker at 30. on_plotCenter_markerPosChanged
    // converts the other way.
    const KaShowHow how = mFrameDisplay->showHow();
    if (how == SHOW_HOW_RANGEGATES)
        ui->plotCenter->marker()->setYValue(pos - mDataRangeStart);
    else if (how == SHOW_HOW_VELOCITIES)
        ui->plotCenter->marker()->setXValue(pos - mDataRangeStart);
    mFrameDisplay->requestUpdate();
}

void KaMainWindow::on_showHowComboBox_currentIndexChanged(int index)
{
    const auto mode = static_cast<KaShowHow>(ui->showHowComboBox->itemData(index).toInt());
    {
        // The display still reports the old mode here. Unblocked, the marker's slot could store
        // the new mode's position under the old mode and move the slider or the extract boxes.
        const QSignalBlocker block(ui->plotCenter);
        ui->plotCenter->setMarkerPos(mShowHowParams[mode].mMarkerPos);
    }
    mFrameDisplay->setShowHow(mode);
    // Each box stays enabled in just those modes where its slot has an effect on the raster view:
    // the row box not for velocities, the column box not for range gates.
    ui->extractRowSpinBox->setEnabled(mode != SHOW_HOW_VELOCITIES);
    ui->extractColumnSpinBox->setEnabled(mode != SHOW_HOW_RANGEGATES);
    mFrameDisplay->requestUpdate();
}

void KaMainWindow::on_showWhatComboBox_currentIndexChanged(int index)
{
    const auto what = static_cast<KaPacketTypeEnum>(ui->showWhatComboBox->itemData(index).toInt());
    // Must come before the slider is set: the slider's slot stores its value under the type the
    // display reports, so the reverse order would overwrite the threshold of the type being left.
    mFrameDisplay->setShowWhat(what);
    ui->plotThresholdSlider->setValue(mShowThreshold[what]);
    mFrameDisplay->requestUpdate();
}

void KaMainWindow::on_peakShiftComboBox_currentIndexChanged(int index)
{
    mFrameDisplay->setPeakShift(ui->peakShiftComboBox->itemData(index).toInt());
    mFrameDisplay->requestUpdate();
}

void KaMainWindow::on_plotThresholdSlider_valueChanged(double value)
{
    // The remembered threshold is a whole number, while the plot gets the exact one: 2.6 is drawn
    // as 2.6 but comes back as 3 when the type is chosen again.
    const int rounded = int(std::lround(value));
    const KaPacketTypeEnum what = mFrameDisplay->showWhat();
    mShowThreshold[what] = rounded;
    ui->plotCenter->setThreshold(value);
    if (what == KA_PACKET_TYPE_AV_NORMALIZED) {
        for (KaPacketTypeEnum t :
             {KA_PACKET_TYPE_AV00_ACTIVITY, KA_PACKET_TYPE_AV01_ACTIVITY, KA_PACKET_TYPE_AV02_ACTIVITY})
            mShowThreshold[t] = rounded;
    } else {
        // Types share thresholds in groups. A value of 40 set on the original data also goes to
        // the other types in this list, AV_NORMALIZED among them; set on AV_NORMALIZED, it goes to
        // the three activity types instead and leaves the original data's value alone.
        for (KaPacketTypeEnum t : {KA_PACKET_TYPE_ORIGINAL, KA_PACKET_TYPE_ORIGINAL_FILTERED, KA_PACKET_TYPE_AV_BG,
                                   KA_PACKET_TYPE_AV_NORMALIZED, KA_PACKET_TYPE_LIVE_SYMHALF})
            mShowThreshold[t] = rounded;
    }
    mFrameDisplay->requestUpdate();
}

void KaMainWindow::on_plotCenter_markerPosChanged(QPointF pos)
{
    const KaShowHow how = mFrameDisplay->showHow();
    // Remembered per mode, so that on_showHowComboBox_currentIndexChanged can restore it.
    mShowHowParams[how].mMarkerPos = pos;
    switch (how) {
    case SHOW_HOW_FRAME: {
        // The slots of both boxes set the marker and call this method again. Without the blockers,
        // a marker at x 12.7 would be moved to 12, and setting the first box would act while the
        // second still held its old value.
        const QSignalBlocker bc(ui->extractColumnSpinBox);
        const QSignalBlocker br(ui->extractRowSpinBox);
        ui->extractColumnSpinBox->setValue(int(pos.x()));
        ui->extractRowSpinBox->setValue(int(pos.y()));
        break;
    }
    case SHOW_HOW_RANGEGATES:
        ui->progressSlider->setValue(mDataRangeStart + pos.y());
        break;
    case SHOW_HOW_VELOCITIES:
        ui->progressSlider->setValue(mDataRangeStart + pos.x());
        break;
    }
    mFrameDisplay->requestUpdate();
}

void KaMainWindow::on_extractRowSpinBox_valueChanged(int value)
{
    const KaShowHow how = mFrameDisplay->showHow();
    if (how == SHOW_HOW_FRAME) {
        ui->plotCenter->marker()->setYValue(value);
        // Called directly so that the new position is stored for the mode and an update requested,
        // just as after a move in the plot.
        on_plotCenter_markerPosChanged(ui->plotCenter->markerPos());
        ui->plotCenter->replot();
    } else if (how == SHOW_HOW_RANGEGATES) {
        mFrameDisplay->requestUpdate();
    }
    // Done in every mode, since the live curves of the activity plot depend on the chosen range
    // gate and not on what the raster shows.
    selectPlotActivityRg(chosenRangeGate());
    ui->plotActivity->replot();
}

void KaMainWindow::on_extractColumnSpinBox_valueChanged(int value)
{
    const KaShowHow how = mFrameDisplay->showHow();
    if (how == SHOW_HOW_FRAME) {
        ui->plotCenter->marker()->setXValue(value);
        on_plotCenter_markerPosChanged(ui->plotCenter->markerPos());
        ui->plotCenter->replot();
    } else if (how == SHOW_HOW_VELOCITIES) {
        mFrameDisplay->requestUpdate();
    }
}

void KaMainWindow::on_liveShowWhatComboBox_currentIndexChanged(int)
{
    mFrameDisplay->updateLive();
}

void KaMainWindow::on_rgSumChBeginSpinBox_valueChanged(int)
{
    mFrameDisplay->updateRgSum();
}

void KaMainWindow::on_rgSumChLastSpinBox_valueChanged(int)
{
    mFrameDisplay->updateRgSum();
}

void KaMainWindow::appendLiveData(int frameno, const KaAlarmResultSharedPtr& result)
{
    if (result.isNull())
        return;
    // Bounded, so that a station streaming for days keeps its memory and
    // its drawing time.
    kaAppendLiveData(mRgActivityCurveDatas, result->liveData(), frameno, 10 * std::max(1, mFramesMaxSize));
}

// A live curve holds either a series of the table (never deleted here), the
// window's empty stand-in, or, before the first switch, a series of its own.
void KaMainWindow::selectPlotActivityRg(int rg)
{
    for (KaActivityPlotId id : kLiveIds) {
        QwtPlotCurve* curve = mActivityCurves.value(id);
        if (!curve)
            continue;
        const QVector<KaActivityCurveData*> series = mRgActivityCurveDatas.value(id);
        QwtSeriesData<QPointF>*& none = mLiveNoSeries[id];
        if (!none)
            none = new KaActivityCurveData;
        QwtSeriesData<QPointF>* target = (rg >= 0 && rg < series.size()) ? series[rg] : none;
        if (curve->data() == target)
            continue;
        // swapData hands the old series back, whereas setData would delete it, and with it a
        // series the table still owns.
        QwtSeriesData<QPointF>* held = curve->swapData(target);
        if (held != none && !kaHoldsSeries(series, held))
            delete held;
        curve->itemChanged();
    }
}

void KaMainWindow::clearLiveSeries()
{
    for (KaActivityPlotId id : kLiveIds) {
        QwtPlotCurve* curve = mActivityCurves.value(id);
        QwtSeriesData<QPointF>* none = mLiveNoSeries.take(id);
        if (curve) {
            const QVector<KaActivityCurveData*> series = mRgActivityCurveDatas.value(id);
            QwtSeriesData<QPointF>* held = curve->swapData(new QwtPointSeriesData);
            if (held != none && !kaHoldsSeries(series, held))
                delete held;
            curve->itemChanged();
        }
        delete none;
    }
    kaDeleteRgCurves(mRgActivityCurveDatas);
}
