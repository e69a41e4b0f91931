// Navigation and status, display scheduling and plot update, activity and
// live curves.

#include "kamainwindow.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QFutureWatcher>
#include <QLabel>
#include <QListWidget>
#include <QMutexLocker>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWheelEvent>
#include <QtConcurrent>

#include <qwt_plot_curve.h>
#include <qwt_slider.h>

#include <algorithm>
#include <cmath>

#include "kadisplaytext.h"
#include "kalivecurves.h"
#include "kanavigation.h"
#include "kaplotactivities.h"
#include "kaplotspectrogram.h"
#include "kautils.h"
#include "kawidgetfit.h"
#include "kawindowlog.h"
#include "ui_kamainwindow.h"

namespace {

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
        return true;
    }
    if (watched == ui->plotLeft->canvas() && event->type() == QEvent::Resize)
        fitPlotLeftTicks();
    return QMainWindow::eventFilter(watched, event);
}

void KaMainWindow::stepByWheel(QWheelEvent* ev)
{
    ui->firstFrameAction->setChecked(false);
    // One notch is one frame, with ctrl twenty, like the frame actions.
    const int perNotch = (ev->modifiers() & Qt::ControlModifier) ? 20 : 1;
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
    ui->progressSlider->setScale(startframe, startframe + len);
    // One step of the slider is one frame wherever the range starts.
    ui->progressSlider->setTotalSteps(static_cast<uint>(std::max(1, len)));
    mDataRangeStart = startframe;
    mDataRangeLength = len;
    ui->plotActivity->setAxisScale(QwtPlot::xBottom, mAlarmView->activityAxisStart(startframe, len), startframe + len);
    mSourceState->noteSourcesStored();
}

void KaMainWindow::onAlarmRangeChanged(int startframe, int len)
{
    const int percent = kaProgressPercent(len, mDataRangeLength);
    if (percent < 0)
        return;
    // Over a file list the bar may show the list's progress instead.
    mSourceState->setDetectionPercent(percent);
    mSourceState->showProgress();
    if (ui->firstFrameAction->isChecked())
        ui->progressSlider->setValue(startframe + len - 1);
}

int KaMainWindow::displayFrame() const
{
    return kaDisplayFrame(ui->progressSlider->value());
}

void KaMainWindow::setDisplayClock(std::function<qint64()> clock)
{
    mUpdateGate.setClock(std::move(clock));
}

KaPacket KaMainWindow::currentPacket()
{
    QMutexLocker lock(&mCurrentDataMutex);
    return mCurrentPacket;
}

void KaMainWindow::scheduleUpdatePlot()
{
    requestUpdate();
}

void KaMainWindow::requestUpdate()
{
    if (!mUpdateGate.request()) {
        armDeferredUpdate();
        return;
    }
    mUpdateTimeStamp = mUpdateGate.stamp();
    const int frame = displayFrame();
    bool rasterStarted = false;
    switch (mShowHow) {
    case SHOW_HOW_FRAME:
        rasterStarted = scheduleExtractFrame(frame, mShowWhat);
        break;
    case SHOW_HOW_RANGEGATES:
        rasterStarted = scheduleExtractRow(chosenRangeGate(), frame, mShowWhat);
        break;
    case SHOW_HOW_VELOCITIES:
        rasterStarted = scheduleExtractColumn(ui->extractColumnSpinBox->value(), frame, mShowWhat);
        break;
    }
    if (rasterStarted)
        mRasterExtraction = mLastExtraction;
    if (!rasterStarted) {
        // An older raster extraction still runs (its result may even be
        // shown already while its job ends). No raster will answer this
        // request, so it holds no window and starts nothing: it stays
        // pending and is asked for again, whole, when that extraction has
        // ended (onExtractionEnded).
        mUpdateGate.done();
        mUpdateTimeStamp = 0;
        mUpdateGate.markPending();
        return;
    }
    // A dock whose last extraction still runs gets this frame's values when
    // it has ended (onExtractionEnded); the raster need not be made again.
    if (ui->dockWidgetLive->isVisible())
        scheduleExtractInfo(frame);
    if (ui->dockWidgetRgSum->isVisible())
        scheduleExtractRgSum(frame, mShowWhat);
}

void KaMainWindow::armDeferredUpdate()
{
    const qint64 due = mUpdateGate.msUntilDue();
    if (due < 0)
        return;
    if (!mDeferTimer) {
        mDeferTimer = new QTimer(this);
        mDeferTimer->setSingleShot(true);
        connect(mDeferTimer, &QTimer::timeout, this, [this] {
            if (mUpdateGate.pending() && !mInUpdatePlot)
                requestUpdate();
        });
    }
    // An outstanding request ends its window; a raster shown earlier makes
    // the pending request due at once (updatePlot rearms then).
    mDeferTimer->start(int(due));
}

void KaMainWindow::onExtractionEnded(quint64 id)
{
    // A raster job that ended without an answer (its frame had gone, or its
    // packet lacks the kind shown): the request it served holds the window
    // no longer. Its answer, when there was one, came before this and was
    // shown; an answer being shown right now releases the window itself.
    if (id == mRasterExtraction && mUpdateGate.outstanding() && !mInUpdatePlot) {
        mUpdateGate.done();
        mUpdateTimeStamp = 0;
    }
    // The docks' requests that found their kind's last job running.
    if (mInfoOwed)
        scheduleExtractInfo(displayFrame());
    if (mRgSumOwed)
        scheduleExtractRgSum(displayFrame(), mShowWhat);
    if (mUpdateGate.pending() && !mInUpdatePlot)
        armDeferredUpdate();
}

bool KaMainWindow::startExtraction(QFuture<void>& future, const char* skipped, bool light, std::function<void()> job)
{
    if (future.isRunning()) {
        qCDebug(kaLogWindow) << "mnw:" << skipped;
        return false;
    }
    future = QtConcurrent::run(QThreadPool::globalInstance(), std::move(job));
    // Reports the end of the job itself, which comes after its result: a
    // request skipped meanwhile is repeated then.
    const quint64 id = ++mLastExtraction;
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id] {
        watcher->deleteLater();
        onExtractionEnded(id);
    });
    watcher->setFuture(future);
    if (light)
        mStatusButtonExtract->setChecked(true);
    return true;
}

bool KaMainWindow::scheduleExtractFrame(int frameno, KaPacketTypeEnum ptype)
{
    KaFrameStore* store = mFrameStore;
    const int shift = mPeakShift;
    return startExtraction(mFutureExtractFrame, "extract frame skipped", true,
                           [store, frameno, ptype, shift] { store->extractFrame(frameno, ptype, shift); });
}

bool KaMainWindow::scheduleExtractRow(int row, int frameno, KaPacketTypeEnum ptype)
{
    KaFrameStore* store = mFrameStore;
    const int shift = mPeakShift;
    const QSize szMin(1024, mFramesMaxSize);
    return startExtraction(mFutureExtractRow, "extract row skipped", true, [store, row, frameno, ptype, szMin, shift] {
        store->extractRow(row, frameno, ptype, szMin, shift);
    });
}

bool KaMainWindow::scheduleExtractColumn(int column, int frameno, KaPacketTypeEnum ptype)
{
    KaFrameStore* store = mFrameStore;
    const int shift = mPeakShift;
    const QSize szMin(mFramesMaxSize, 0);
    return startExtraction(mFutureExtractColumn, "extract column skipped", true,
                           [store, column, frameno, ptype, szMin, shift] {
                               store->extractColumn(column, frameno, ptype, szMin, shift);
                           });
}

void KaMainWindow::scheduleExtractInfo(int frameno)
{
    KaFrameStore* store = mFrameStore;
    const auto id = static_cast<KaActivityPlotId>(ui->liveShowWhatComboBox->currentData().toInt());
    mInfoOwed = !startExtraction(mFutureExtractInfo, "extract info skipped", false,
                                 [store, frameno, id] { store->extractLive(frameno, id); });
}

void KaMainWindow::scheduleExtractRgSum(int frameno, KaPacketTypeEnum ptype)
{
    KaFrameStore* store = mFrameStore;
    const int shift = mPeakShift;
    const int left = ui->rgSumChBeginSpinBox->value();
    const int right = ui->rgSumChLastSpinBox->value();
    mRgSumOwed = !startExtraction(mFutureExtractRgSum, "extract rg sum skipped", false,
                                  [store, frameno, ptype, left, right, shift] {
                                      store->extractRgSum(frameno, ptype, left, right, shift);
                                  });
}

void KaMainWindow::onValueExtracted(const RasterResult& raster)
{
    mStatusButtonExtract->setChecked(false);
    // A frame of the source before: its job's end releases the request.
    if (mStaleExtractions > 0)
        return;
    updatePlot(raster);
}

void KaMainWindow::clearShownSource()
{
    // Every result of an extraction of the store's frames before its clear
    // was queued before this mark: the store emits them holding the frames
    // mutex, which its clear takes.
    ++mStaleExtractions;
    QMetaObject::invokeMethod(
        this, [this] { --mStaleExtractions; }, Qt::QueuedConnection);

    mFrameLabel = FrameLabel();
    ui->infoLabel->clear();
    ui->detailsListWidget->clear();
    ui->computedlistWidget->clear();
    ui->readPPPushButton->setEnabled(false);
    ui->plotCenter->setData(QVector<double>(), 0, 0, 0, 0, 0);
    ui->plotCenter->replot();
    mColCurve->setSamples(QVector<QPointF>());
    ui->plotLeft->replot();
    mRowCurve->setSamples(QVector<QPointF>());
    ui->plotBottom->replot();
    mLiveCurve->setSamples(QVector<QPointF>());
    mRgSumCurve->setSamples(QVector<QPointF>());
    QMutexLocker lock(&mCurrentDataMutex);
    mCurrentPacket = KaPacket();
}

void KaMainWindow::updatePlot(const RasterResult& raster)
{
    // The event loop runs inside the update: a raster arriving meanwhile is
    // shown after this one, never interleaved with it.
    if (mInUpdatePlot) {
        mQueuedRaster = raster;
        mHasQueuedRaster = true;
        return;
    }
    mInUpdatePlot = true;
    showRaster(raster);
    while (mHasQueuedRaster) {
        mHasQueuedRaster = false;
        const RasterResult next = std::move(mQueuedRaster);
        mQueuedRaster = RasterResult();
        showRaster(next);
    }
    mInUpdatePlot = false;
    armDeferredUpdate();
}

void KaMainWindow::showRaster(const RasterResult& r)
{
    if (r.plotData.isEmpty() || r.width <= 0) {
        mUpdateGate.done();
        mUpdateTimeStamp = 0;
        return;
    }
    const QVector<double>& plotData = r.plotData;
    const int width = r.width;
    const int h = plotData.size() / width;

    ui->plotCenter->setData(plotData, width, width, h, 0, 0);
    ui->plotCenter->setAxisScale(QwtPlot::yLeft, 0, r.plotHeight - 0.2);
    ui->plotCenter->setAxisScale(QwtPlot::xBottom, 0, r.plotWidth - 0.1);
    ui->plotCenter->replot();

    if (h > 0) {
        const QPointF m = ui->plotCenter->markerPos();
        const int row = qBound(0, int(std::floor(m.y())), h - 1);
        const int column = qBound(0, int(std::floor(m.x())), width - 1);
        const double t = ui->plotThresholdSlider->value();

        QVector<QPointF> col(h);
        for (int i = 0; i < h; ++i)
            col[i] = QPointF(plotData[i * width + column], i);
        mColCurve->setSamples(col);
        ui->plotLeft->setAxisScale(QwtPlot::yLeft, 0, r.plotHeight - 0.2);
        ui->plotLeft->setAxisScale(QwtPlot::xBottom, 0, t);
        fitPlotLeftTicks();
        ui->plotLeft->replot();

        QVector<QPointF> rowPts(width);
        for (int i = 0; i < width; ++i)
            rowPts[i] = QPointF(i, plotData[row * width + i]);
        mRowCurve->setSamples(rowPts);
        ui->plotBottom->setAxisScale(QwtPlot::yLeft, 0, t);
        ui->plotBottom->setAxisScale(QwtPlot::yRight, 0, t);
        ui->plotBottom->setAxisScale(QwtPlot::xBottom, 0, width);
        ui->plotBottom->replot();
    }

    const KaPacket& packet = r.packet;
    if (packet.hasFrame()) {
        noteShownGates(packet.frame().height());
        QCoreApplication::processEvents();
        const KaPacket& prev = r.packetPrev;
        double dt = 0.0;
        if (prev.hasFrame())
            dt = double(packet.frame().timestamp() - prev.frame().timestamp()) / 1000000.0;
        // The number is the shown packet's, so label and raster always agree.
        mFrameLabel = FrameLabel{true, packet.frameno(), packet.frame().timestamp(), packet.url(), dt};
        showFrameLabel();
        if (ui->detailsListWidget->isVisible()) {
            ui->detailsListWidget->clear();
            ui->detailsListWidget->addItems(kaFmtInfo(packet.frame()));
        }
        if (ui->computedlistWidget->isVisible()) {
            kaSetLines(ui->computedlistWidget, kaResultInfo(packet));
        }
        ui->readPPPushButton->setEnabled(nyHasProcessParameters(packet.frame().info()));
    }
    {
        QMutexLocker lock(&mCurrentDataMutex);
        mCurrentPacket = packet;
    }
    QCoreApplication::processEvents();
    mUpdateGate.done();
    mUpdateTimeStamp = 0;
}

void KaMainWindow::onTimezoneOffsetChanged()
{
    requestUpdate();
}

void KaMainWindow::on_progressSlider_valueChanged(double pos)
{
    if (mShowHow == SHOW_HOW_RANGEGATES)
        ui->plotCenter->marker()->setYValue(pos - mDataRangeStart);
    else if (mShowHow == SHOW_HOW_VELOCITIES)
        ui->plotCenter->marker()->setXValue(pos - mDataRangeStart);
    requestUpdate();
}

void KaMainWindow::on_showHowComboBox_currentIndexChanged(int index)
{
    const auto mode = static_cast<KaShowHow>(ui->showHowComboBox->itemData(index).toInt());
    {
        const QSignalBlocker block(ui->plotCenter);
        ui->plotCenter->setMarkerPos(mShowHowParams[mode].mMarkerPos);
    }
    mShowHow = mode;
    ui->extractRowSpinBox->setEnabled(mode != SHOW_HOW_VELOCITIES);
    ui->extractColumnSpinBox->setEnabled(mode != SHOW_HOW_RANGEGATES);
    requestUpdate();
}

void KaMainWindow::on_showWhatComboBox_currentIndexChanged(int index)
{
    mShowWhat = static_cast<KaPacketTypeEnum>(ui->showWhatComboBox->itemData(index).toInt());
    ui->plotThresholdSlider->setValue(mShowThreshold[mShowWhat]);
    requestUpdate();
}

void KaMainWindow::on_peakShiftComboBox_currentIndexChanged(int index)
{
    mPeakShift = ui->peakShiftComboBox->itemData(index).toInt();
    requestUpdate();
}

void KaMainWindow::on_plotThresholdSlider_valueChanged(double value)
{
    const int rounded = int(std::lround(value));
    mShowThreshold[mShowWhat] = rounded;
    ui->plotCenter->setThreshold(value);
    if (mShowWhat == KA_PACKET_TYPE_AV_NORMALIZED) {
        for (KaPacketTypeEnum t :
             {KA_PACKET_TYPE_AV00_ACTIVITY, KA_PACKET_TYPE_AV01_ACTIVITY, KA_PACKET_TYPE_AV02_ACTIVITY})
            mShowThreshold[t] = rounded;
    } else {
        for (KaPacketTypeEnum t : {KA_PACKET_TYPE_ORIGINAL, KA_PACKET_TYPE_ORIGINAL_FILTERED, KA_PACKET_TYPE_AV_BG,
                                   KA_PACKET_TYPE_AV_NORMALIZED, KA_PACKET_TYPE_LIVE_SYMHALF})
            mShowThreshold[t] = rounded;
    }
    requestUpdate();
}

void KaMainWindow::on_plotCenter_markerPosChanged(QPointF pos)
{
    mShowHowParams[mShowHow].mMarkerPos = pos;
    switch (mShowHow) {
    case SHOW_HOW_FRAME: {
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
    requestUpdate();
}

void KaMainWindow::on_extractRowSpinBox_valueChanged(int value)
{
    if (mShowHow == SHOW_HOW_FRAME) {
        ui->plotCenter->marker()->setYValue(value);
        on_plotCenter_markerPosChanged(ui->plotCenter->markerPos());
        ui->plotCenter->replot();
    } else if (mShowHow == SHOW_HOW_RANGEGATES) {
        requestUpdate();
    }
    selectPlotActivityRg(chosenRangeGate());
    ui->plotActivity->replot();
}

int KaMainWindow::chosenRangeGate() const
{
    const int gate = ui->extractRowSpinBox->value();
    return mShownGates > 0 ? std::min(gate, mShownGates - 1) : gate;
}

void KaMainWindow::noteShownGates(int gates)
{
    mShownGates = gates;
    // Every gate a frame carries can be chosen, and never fewer than a
    // radar sends.
    QSpinBox* box = ui->extractRowSpinBox;
    const int top = std::max(gates, int(RRD_MAX_RANGEGATES)) - 1;
    if (top > box->maximum())
        box->setMaximum(top);
}

void KaMainWindow::on_extractColumnSpinBox_valueChanged(int value)
{
    if (mShowHow == SHOW_HOW_FRAME) {
        ui->plotCenter->marker()->setXValue(value);
        on_plotCenter_markerPosChanged(ui->plotCenter->markerPos());
        ui->plotCenter->replot();
    } else if (mShowHow == SHOW_HOW_VELOCITIES) {
        requestUpdate();
    }
}

void KaMainWindow::on_liveShowWhatComboBox_currentIndexChanged(int)
{
    scheduleExtractInfo(displayFrame());
}

void KaMainWindow::on_rgSumChBeginSpinBox_valueChanged(int)
{
    scheduleExtractRgSum(displayFrame(), mShowWhat);
}

void KaMainWindow::on_rgSumChLastSpinBox_valueChanged(int)
{
    scheduleExtractRgSum(displayFrame(), mShowWhat);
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

void KaMainWindow::onInfoExtracted(KaActivityPlotId plotid, QVector<QPointF> liveData)
{
    if (mStaleExtractions > 0)
        return;
    double m = 0.0;
    for (const QPointF& p : liveData)
        m = std::max(m, p.x());
    auto it = mMaxLiveValues.find(plotid);
    if (it == mMaxLiveValues.end())
        it = mMaxLiveValues.insert(plotid, m);
    else
        *it = std::max(*it, m);
    ui->plotLive->setAxisScale(QwtPlot::xBottom, 0, *it);
    mLiveCurve->setSamples(liveData);
    ui->plotLive->setAxisScale(QwtPlot::yLeft, 0, liveData.size() - 1);
}

void KaMainWindow::onRgSumExtracted(QVector<QPointF> rgSumPoints)
{
    if (mStaleExtractions > 0)
        return;
    mRgSumCurve->setSamples(rgSumPoints);
    ui->plotRgSum->setAxisScale(QwtPlot::yLeft, 0, rgSumPoints.size() - 1);
}
