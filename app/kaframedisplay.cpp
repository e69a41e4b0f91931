#include "kaframedisplay.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFutureWatcher>
#include <QLabel>
#include <QListWidget>
#include <QMutexLocker>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QtConcurrent>

#include <qwt_plot_curve.h>
#include <qwt_slider.h>

#include <algorithm>
#include <cmath>

#include <ny/alarm.h>

#include "kadisplaytext.h"
#include "kanavigation.h"
#include "kaplotspectrogram.h"
#include "kautils.h"
#include "kawidgetfit.h"
#include "kawindowlog.h"

KaFrameDisplay::KaFrameDisplay(const Window& window, QObject* parent)
    : QObject(parent), mWindow(window), mColCurve(new QwtPlotCurve(QString())), mRowCurve(new QwtPlotCurve(QString())),
      mLiveCurve(new QwtPlotCurve(QString())), mRgSumCurve(new QwtPlotCurve(QString()))
{
    mColCurve->attach(mWindow.columnPlot);
    mColCurve->setItemAttribute(QwtPlotItem::AutoScale, false);
    mRowCurve->attach(mWindow.rowPlot);
    mRowCurve->setItemAttribute(QwtPlotItem::AutoScale, false);
    mLiveCurve->attach(mWindow.livePlot);
    mRgSumCurve->attach(mWindow.rgSumPlot);

    KaFrameStore* store = mWindow.store;
    connect(store, &KaFrameStore::infoExtracted, this, &KaFrameDisplay::onInfoExtracted);
    connect(store, &KaFrameStore::rgSumExtracted, this, &KaFrameDisplay::onRgSumExtracted);
    connect(store, &KaFrameStore::valueExtracted, this, &KaFrameDisplay::onValueExtracted);
}

KaFrameDisplay::~KaFrameDisplay()
{
    waitForJobs();
    delete mColCurve;
    delete mRowCurve;
    delete mLiveCurve;
    delete mRgSumCurve;
}

void KaFrameDisplay::waitForJobs()
{
    mFutureExtractInfo.waitForFinished();
    mFutureExtractColumn.waitForFinished();
    mFutureExtractFrame.waitForFinished();
    mFutureExtractRgSum.waitForFinished();
    mFutureExtractRow.waitForFinished();
}

int KaFrameDisplay::displayFrame() const
{
    return kaDisplayFrame(mWindow.frameSlider->value());
}

KaPacket KaFrameDisplay::currentPacket()
{
    QMutexLocker lock(&mCurrentDataMutex);
    return mCurrentPacket;
}

void KaFrameDisplay::requestUpdate()
{
    if (mHolds > 0) {
        mHeldRequest = true;
        return;
    }
    if (!mUpdateGate.request()) {
        armDeferredUpdate();
        return;
    }
    mUpdateTimeStamp = mUpdateGate.stamp();
    ++mUpdatesStarted;
    // The slider's range is that of the last delivery. Play drops evaluated
    // frames on the engine's own thread, so the frame the slider stands on
    // may be gone already: the oldest frame held stands in for it, as the
    // slider shows it once the next delivery has moved its range.
    const int frame = std::max(displayFrame(), mWindow.store->framenoBegin());
    bool rasterStarted = false;
    switch (mShowHow) {
    case SHOW_HOW_FRAME:
        rasterStarted = extractFrame(frame);
        break;
    case SHOW_HOW_RANGEGATES:
        rasterStarted = extractRow(chosenRangeGate(), frame);
        break;
    case SHOW_HOW_VELOCITIES:
        rasterStarted = extractColumn(mWindow.columnBox->value(), frame);
        break;
    }
    if (!rasterStarted) {
        // An older raster extraction still runs (its result may even be
        // shown already while its job ends). No raster will answer this
        // request, so it holds no window and starts nothing: it stays
        // pending and is asked for again, whole, when that extraction has
        // ended (onExtractionEnded).
        updateDone();
        mUpdateGate.markPending();
        return;
    }
    mRasterExtraction = mLastExtraction;
    // A dock whose last extraction still runs gets this frame's values when
    // it has ended (onExtractionEnded); the raster need not be made again.
    if (mWindow.liveDock->isVisible())
        extractInfo(frame);
    if (mWindow.rgSumDock->isVisible())
        extractRgSum(frame);
}

void KaFrameDisplay::releaseUpdates()
{
    if (mHolds == 0 || --mHolds > 0 || !mHeldRequest)
        return;
    mHeldRequest = false;
    requestUpdate();
}

void KaFrameDisplay::updateLive()
{
    extractInfo(displayFrame());
}

void KaFrameDisplay::updateRgSum()
{
    extractRgSum(displayFrame());
}

void KaFrameDisplay::updateDone()
{
    mUpdateGate.done();
    mUpdateTimeStamp = 0;
}

void KaFrameDisplay::armDeferredUpdate()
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

void KaFrameDisplay::onExtractionEnded(quint64 id)
{
    // A raster job that ended without an answer (its frame had gone, or its
    // packet lacks the kind shown): the request it served holds the window
    // no longer. Its answer, when there was one, came before this and was
    // shown; an answer being shown right now releases the window itself.
    if (id == mRasterExtraction && mUpdateGate.outstanding() && !mInUpdatePlot)
        updateDone();
    // The docks' requests that found their kind's last job running.
    if (mInfoOwed)
        updateLive();
    if (mRgSumOwed)
        updateRgSum();
    if (mUpdateGate.pending() && !mInUpdatePlot)
        armDeferredUpdate();
}

bool KaFrameDisplay::startExtraction(QFuture<void>& future, const char* skipped, bool light, std::function<void()> job)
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
        mWindow.extractLight->setChecked(true);
    return true;
}

bool KaFrameDisplay::extractFrame(int frameno)
{
    KaFrameStore* store = mWindow.store;
    const KaPacketTypeEnum ptype = mShowWhat;
    const int shift = mPeakShift;
    return startExtraction(mFutureExtractFrame, "extract frame skipped", true,
                           [store, frameno, ptype, shift] { store->extractFrame(frameno, ptype, shift); });
}

bool KaFrameDisplay::extractRow(int row, int frameno)
{
    KaFrameStore* store = mWindow.store;
    const KaPacketTypeEnum ptype = mShowWhat;
    const int shift = mPeakShift;
    const QSize szMin(1024, mWindow.framesMaxSize());
    return startExtraction(mFutureExtractRow, "extract row skipped", true, [store, row, frameno, ptype, szMin, shift] {
        store->extractRow(row, frameno, ptype, szMin, shift);
    });
}

bool KaFrameDisplay::extractColumn(int column, int frameno)
{
    KaFrameStore* store = mWindow.store;
    const KaPacketTypeEnum ptype = mShowWhat;
    const int shift = mPeakShift;
    const QSize szMin(mWindow.framesMaxSize(), 0);
    return startExtraction(mFutureExtractColumn, "extract column skipped", true,
                           [store, column, frameno, ptype, szMin, shift] {
                               store->extractColumn(column, frameno, ptype, szMin, shift);
                           });
}

void KaFrameDisplay::extractInfo(int frameno)
{
    KaFrameStore* store = mWindow.store;
    const auto id = static_cast<KaActivityPlotId>(mWindow.liveWhat->currentData().toInt());
    mInfoOwed = !startExtraction(mFutureExtractInfo, "extract info skipped", false,
                                 [store, frameno, id] { store->extractLive(frameno, id); });
}

void KaFrameDisplay::extractRgSum(int frameno)
{
    KaFrameStore* store = mWindow.store;
    const KaPacketTypeEnum ptype = mShowWhat;
    const int shift = mPeakShift;
    const int left = mWindow.rgSumFirst->value();
    const int right = mWindow.rgSumLast->value();
    mRgSumOwed = !startExtraction(mFutureExtractRgSum, "extract rg sum skipped", false,
                                  [store, frameno, ptype, left, right, shift] {
                                      store->extractRgSum(frameno, ptype, left, right, shift);
                                  });
}

void KaFrameDisplay::onValueExtracted(const RasterResult& raster)
{
    mWindow.extractLight->setChecked(false);
    // A frame of the source before: its job's end releases the request.
    if (mStaleExtractions > 0)
        return;
    updatePlot(raster);
}

void KaFrameDisplay::clearShown()
{
    // Every result of an extraction of the store's frames before its clear
    // was queued before this mark: the store emits them holding the frames
    // mutex, which its clear takes.
    ++mStaleExtractions;
    QMetaObject::invokeMethod(
        this, [this] { --mStaleExtractions; }, Qt::QueuedConnection);

    mFrameLabel = FrameLabel();
    showFrameLabel();
    mWindow.details->clear();
    mWindow.computed->clear();
    mWindow.readParameters->setEnabled(false);
    mWindow.raster->setData(QVector<double>(), 0, 0, 0, 0, 0);
    mWindow.raster->replot();
    mColCurve->setSamples(QVector<QPointF>());
    mWindow.columnPlot->replot();
    mRowCurve->setSamples(QVector<QPointF>());
    mWindow.rowPlot->replot();
    mLiveCurve->setSamples(QVector<QPointF>());
    mRgSumCurve->setSamples(QVector<QPointF>());
    QMutexLocker lock(&mCurrentDataMutex);
    mCurrentPacket = KaPacket();
}

void KaFrameDisplay::forgetLiveMaxima()
{
    mMaxLiveValues.clear();
}

void KaFrameDisplay::updatePlot(const RasterResult& raster)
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

void KaFrameDisplay::showRaster(const RasterResult& r)
{
    if (r.plotData.isEmpty() || r.width <= 0) {
        updateDone();
        return;
    }
    const int width = r.width;
    const int h = r.plotData.size() / width;
    KaPlotSpectrogram* raster = mWindow.raster;
    raster->setData(r.plotData, width, width, h, 0, 0);
    raster->setAxisScale(QwtPlot::yLeft, 0, r.plotHeight - 0.2);
    raster->setAxisScale(QwtPlot::xBottom, 0, r.plotWidth - 0.1);
    raster->replot();
    if (h > 0)
        showProfiles(r);
    showPacket(r);
    QCoreApplication::processEvents();
    updateDone();
}

void KaFrameDisplay::showProfiles(const RasterResult& r)
{
    const QVector<double>& plotData = r.plotData;
    const int width = r.width;
    const int h = plotData.size() / width;
    const QPointF m = mWindow.raster->markerPos();
    const int row = qBound(0, int(std::floor(m.y())), h - 1);
    const int column = qBound(0, int(std::floor(m.x())), width - 1);
    const double t = mWindow.threshold->value();

    QVector<QPointF> col(h);
    for (int i = 0; i < h; ++i)
        col[i] = QPointF(plotData[i * width + column], i);
    mColCurve->setSamples(col);
    QwtPlot* left = mWindow.columnPlot;
    left->setAxisScale(QwtPlot::yLeft, 0, r.plotHeight - 0.2);
    left->setAxisScale(QwtPlot::xBottom, 0, t);
    mWindow.fitColumnTicks();
    left->replot();

    QVector<QPointF> rowPts(width);
    for (int i = 0; i < width; ++i)
        rowPts[i] = QPointF(i, plotData[row * width + i]);
    mRowCurve->setSamples(rowPts);
    QwtPlot* bottom = mWindow.rowPlot;
    bottom->setAxisScale(QwtPlot::yLeft, 0, t);
    bottom->setAxisScale(QwtPlot::yRight, 0, t);
    bottom->setAxisScale(QwtPlot::xBottom, 0, width);
    bottom->replot();
}

void KaFrameDisplay::showPacket(const RasterResult& r)
{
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
        if (mWindow.details->isVisible())
            kaUpdateLines(mWindow.details, kaFmtInfo(packet.frame()));
        if (mWindow.computed->isVisible())
            kaSetLines(mWindow.computed, kaResultInfo(packet));
        mWindow.readParameters->setEnabled(nyHasProcessParameters(packet.frame().info()));
    }
    QMutexLocker lock(&mCurrentDataMutex);
    mCurrentPacket = packet;
}

void KaFrameDisplay::showFrameLabel()
{
    // The label changes with every frame shown; sized to its text, it leaves
    // the window's layout alone while its size stays the same.
    if (!mFrameLabel.shown)
        mWindow.frameLabel->clear();
    else
        mWindow.frameLabel->setText(kaFrameLabelText(mFrameLabel.frameno, mFrameLabel.timestamp,
                                                     mWindow.timezone->value(), mFrameLabel.url, mFrameLabel.dt));
    kaSizeToText(mWindow.frameLabel);
}

int KaFrameDisplay::chosenRangeGate() const
{
    const int gate = mWindow.rowBox->value();
    return mShownGates > 0 ? std::min(gate, mShownGates - 1) : gate;
}

void KaFrameDisplay::noteShownGates(int gates)
{
    mShownGates = gates;
    // Every gate a frame carries can be chosen, and never fewer than a
    // radar sends.
    QSpinBox* box = mWindow.rowBox;
    const int top = std::max(gates, int(RRD_MAX_RANGEGATES)) - 1;
    if (top > box->maximum())
        box->setMaximum(top);
}

void KaFrameDisplay::onInfoExtracted(KaActivityPlotId plotid, QVector<QPointF> liveData)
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
    mWindow.livePlot->setAxisScale(QwtPlot::xBottom, 0, *it);
    mLiveCurve->setSamples(liveData);
    mWindow.livePlot->setAxisScale(QwtPlot::yLeft, 0, liveData.size() - 1);
}

void KaFrameDisplay::onRgSumExtracted(QVector<QPointF> rgSumPoints)
{
    if (mStaleExtractions > 0)
        return;
    mRgSumCurve->setSamples(rgSumPoints);
    mWindow.rgSumPlot->setAxisScale(QwtPlot::yLeft, 0, rgSumPoints.size() - 1);
}
