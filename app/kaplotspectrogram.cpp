#include "kaplotspectrogram.h"

#include <QBrush>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_scale_widget.h>
#include <qwt_symbol.h>
#include <qwt_text.h>

#include "kacolormap.h"
#include "kaspectrogramdata.h"

// The raster item of the plot. On the plot's canvas it draws the image the
// plot has rendered away from the GUI thread; anywhere else (a painter that
// is not a plain raster painter) it renders as the plotting library does.
class KaSpectrogramItem : public QwtPlotSpectrogram
{
public:
    explicit KaSpectrogramItem(KaPlotSpectrogram* owner) : QwtPlotSpectrogram(QString()), mOwner(owner) {}

    void draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
              const QRectF& canvasRect) const override
    {
        if (mOwner->renderAsync() && data() && testDisplayMode(ImageMode) && !testDisplayMode(ContourMode) &&
            paintsCanvas(painter)) {
            mOwner->drawLayer(painter, xMap, yMap, canvasRect);
            return;
        }
        QwtPlotSpectrogram::draw(painter, xMap, yMap, canvasRect);
    }

private:
    // A plain raster painter on the canvas or its backing store: what the
    // rendered layer is made for.
    bool paintsCanvas(const QPainter* painter) const
    {
        const QPaintEngine* engine = painter->paintEngine();
        const QPaintDevice* device = painter->device();
        const QWidget* canvas = mOwner->canvas();
        if (!engine || engine->type() != QPaintEngine::Raster || !device || !canvas ||
            !painter->worldTransform().isIdentity())
            return false;
        const qreal ratio = device->devicePixelRatioF();
        return device->width() == qRound(canvas->width() * ratio) &&
               device->height() == qRound(canvas->height() * ratio);
    }

    KaPlotSpectrogram* mOwner;
};

bool KaPlotSpectrogram::LayerKey::operator==(const LayerKey& o) const
{
    return generation == o.generation && std::equal(x, x + 4, o.x) && std::equal(y, y + 4, o.y) &&
           canvasRect == o.canvasRect && deviceSize == o.deviceSize && pixelRatio == o.pixelRatio;
}

KaPlotPicker::KaPlotPicker(int xAxis, int yAxis, QwtPicker::RubberBand rubberBand, QwtPicker::DisplayMode displayMode,
                           KaPlotSpectrogram* plot)
    : QwtPlotPicker(xAxis, yAxis, rubberBand, displayMode, plot->canvas()), mPlot(plot)
{
}

QPoint KaPlotPicker::plotPosition() const
{
    return mPlotPosI;
}

double KaPlotPicker::plotValue() const
{
    return mPlotValue;
}

QwtText KaPlotPicker::trackerText(const QPoint& pos) const
{
    const QwtRasterData* data = mPlot->mSpectrogram->data();
    if (!data || !dynamic_cast<const QwtMatrixRasterData*>(data))
        return QwtText();
    mPlotPosF = invTransform(pos);
    mPlotValue = data->value(mPlotPosF.x(), mPlotPosF.y());
    // Outside the matrix there is no cell: no text, and the plot emits no
    // position either.
    if (std::isnan(mPlotValue))
        return QwtText();
    mPlotPosI = QPoint(int(std::floor(mPlotPosF.x())), int(std::floor(mPlotPosF.y())));
    return QwtText(
        QStringLiteral("%1, %2 = %3")
            .arg(QString::number(mPlotPosI.x()), QString::number(mPlotPosI.y()), QString::number(mPlotValue, 'f', 1)));
}

KaPlotSpectrogram::KaPlotSpectrogram(QWidget* parent)
    : QwtPlot(parent), mSpectrogram(new KaSpectrogramItem(this)), mDataRange(0.0, -1.0), mThreshold(0.0),
      mPicker(nullptr), mMarker(nullptr), colorMode(QwtLinearColorMap::ScaledColors)
{
    mSpectrogram->attach(this);
    mSpectrogram->setCachePolicy(QwtPlotRasterItem::PaintCache);
    mSpectrogram->setDisplayMode(QwtPlotSpectrogram::ImageMode, true);
    mSpectrogram->setAlpha(255);

    plotLayout()->setAlignCanvasToScales(true);

    setData(QVector<double>(), 0, 0, 0, 0, 0);

    auto* map = new KaColorMap;
    map->setMode(colorMode);
    mSpectrogram->setColorMap(map); // the item owns its colour map

    mMarker = new QwtPlotMarker(QString());
    mMarker->setLinePen(QPen(QBrush(Qt::yellow, Qt::SolidPattern), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    mMarker->setLineStyle(QwtPlotMarker::Cross);
    mMarker->setSymbol(
        new QwtSymbol(QwtSymbol::XCross, QBrush(Qt::white, Qt::NoBrush), QPen(Qt::white), QSize(10, 10)));
    mMarker->attach(this); // the plot owns it

    // A child of the canvas, deleted with it.
    mPicker = new KaPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::CrossRubberBand, QwtPicker::AlwaysOn, this);
    mPicker->setStateMachine(new QwtPickerClickPointMachine);
    mPicker->setTrackerPen(QPen(Qt::white));

    // Mouse moves the canvas does not consume reach the plot only when the
    // plot tracks the mouse too.
    setMouseTracking(true);

    connect(mPicker, QOverload<const QPoint&>::of(&QwtPicker::appended), this, &KaPlotSpectrogram::setMarkerScreenPos);

    mWatcher = new QFutureWatcher<QImage>(this);
    connect(mWatcher, &QFutureWatcherBase::finished, this, &KaPlotSpectrogram::onRenderFinished);
    mExecutor = [](std::function<QImage()> job) {
        return QtConcurrent::run(QThreadPool::globalInstance(), std::move(job));
    };
}

KaPlotSpectrogram::~KaPlotSpectrogram()
{
    // A render still running works on its own copy of the data; its image
    // goes nowhere once the watcher is gone.
    mWatcher->disconnect(this);
    // Detaches itself; its data and colour map go with it.
    delete mSpectrogram;
}

void KaPlotSpectrogram::setRenderExecutor(RenderExecutor executor)
{
    mExecutor = std::move(executor);
    mShown = Layer();
    mPending.reset();
    endReplotWait();
}

bool KaPlotSpectrogram::renderPending() const
{
    return mRunning || mPending;
}

void KaPlotSpectrogram::replot()
{
    // A hidden canvas draws nothing now; it asks for its image when shown.
    if (!renderAsync() || !mSpectrogram->data() || !canvas()->isVisible()) {
        endReplotWait();
        QwtPlot::replot();
        return;
    }
    // Nothing is drawn until the image is there, also not the canvas
    // repaint that a change of the axes' extent causes.
    canvas()->setUpdatesEnabled(false);
    // The scale maps and the canvas geometry the image is rendered for are
    // those after the axis update and the layout it may cause.
    updateAxes();
    QCoreApplication::sendPostedEvents(this, QEvent::LayoutRequest);
    const QRectF canvasRect = canvas()->contentsRect();
    const QwtScaleMap xMap = canvasMap(mSpectrogram->xAxis());
    const QwtScaleMap yMap = canvasMap(mSpectrogram->yAxis());
    const LayerKey key = layerKey(xMap, yMap, canvasRect, canvas());
    if ((mShown.valid && mShown.key == key) || !requestLayer(key, xMap, yMap, canvasRect)) {
        endReplotWait();
        QwtPlot::replot();
        return;
    }
    mReplotWaiting = true;
}

void KaPlotSpectrogram::endReplotWait()
{
    mReplotWaiting = false;
    if (!canvas()->updatesEnabled())
        canvas()->setUpdatesEnabled(true);
}

KaPlotSpectrogram::LayerKey KaPlotSpectrogram::layerKey(const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                                                        const QRectF& canvasRect, const QPaintDevice* device) const
{
    LayerKey k;
    k.generation = mGeneration;
    const double xs[4] = {xMap.s1(), xMap.s2(), xMap.p1(), xMap.p2()};
    const double ys[4] = {yMap.s1(), yMap.s2(), yMap.p1(), yMap.p2()};
    std::copy(xs, xs + 4, k.x);
    std::copy(ys, ys + 4, k.y);
    k.canvasRect = canvasRect;
    k.pixelRatio = device ? device->devicePixelRatioF() : 1.0;
    k.deviceSize = canvas()->size();
    return k;
}

void KaPlotSpectrogram::drawLayer(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                                  const QRectF& canvasRect)
{
    const LayerKey key = layerKey(xMap, yMap, canvasRect, painter->device());
    // A geometry nobody asked for yet (a resize, an expose): the image for
    // it is made now, and the one there is stands in until then.
    if (!(mShown.valid && mShown.key == key))
        requestLayer(key, xMap, yMap, canvasRect);
    if (mShown.valid && !mShown.image.isNull())
        painter->drawImage(QPointF(0.0, 0.0), mShown.image);
}

bool KaPlotSpectrogram::requestLayer(const LayerKey& key, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                                     const QRectF& canvasRect)
{
    if (mRunning && mRunningKey == key) {
        mPending.reset(); // what runs is the newest again
        return true;
    }
    if (mPending && mPending->key == key)
        return true;

    // Everything the render reads is copied now, on this thread: the data
    // (its values are shared, not copied) and the colour map.
    const auto* data = dynamic_cast<const KaSpectrogramData*>(mSpectrogram->data());
    if (!data)
        return false;
    auto snapshot = std::make_shared<QwtPlotSpectrogram>(QString());
    snapshot->setData(data->clone());
    auto* map = new KaColorMap;
    if (const auto* current = dynamic_cast<const QwtLinearColorMap*>(mSpectrogram->colorMap()))
        map->setMode(current->mode());
    snapshot->setColorMap(map);
    snapshot->setDisplayMode(QwtPlotSpectrogram::ImageMode, true);
    snapshot->setAlpha(mSpectrogram->alpha());
    snapshot->setRenderHint(QwtPlotItem::RenderAntialiased,
                            mSpectrogram->testRenderHint(QwtPlotItem::RenderAntialiased));
    snapshot->setCachePolicy(QwtPlotRasterItem::NoCache);
    // Half the cores: the image is ready sooner, and the alarm task and the
    // extractions keep their share.
    snapshot->setRenderThreadCount(uint(std::max(1, std::min(4, QThread::idealThreadCount() / 2))));

    const QSize size = key.deviceSize;
    const qreal ratio = key.pixelRatio;
    Request request;
    request.key = key;
    request.job = [snapshot, xMap, yMap, canvasRect, size, ratio] {
        // Painted as the canvas paints its items: a layer of the canvas's
        // size, so that drawing it at the origin gives the same pixels.
        QImage layer(size * ratio, QImage::Format_ARGB32_Premultiplied);
        if (layer.isNull())
            return layer;
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing, snapshot->testRenderHint(QwtPlotItem::RenderAntialiased));
        snapshot->draw(&p, xMap, yMap, canvasRect);
        p.end();
        return layer;
    };
    if (mRunning)
        mPending = std::make_unique<Request>(std::move(request));
    else
        startRender(std::move(request));
    return true;
}

void KaPlotSpectrogram::startRender(Request request)
{
    mRunning = true;
    mRunningKey = request.key;
    mWatcher->setFuture(mExecutor(std::move(request.job)));
}

void KaPlotSpectrogram::onRenderFinished()
{
    if (!mRunning)
        return;
    const QFuture<QImage> done = mWatcher->future();
    const QImage image = done.resultCount() > 0 ? done.result() : QImage();
    mRunning = false;
    // An image whose data or geometry has been superseded is dropped, but
    // never two in a row: under updates faster than a render, every second
    // image still reaches the screen and the picture never freezes.
    const bool show = !mPending || mDroppedLast;
    if (show) {
        mShown.key = mRunningKey;
        mShown.image = image;
        mShown.valid = true;
    }
    mDroppedLast = !show;
    if (mPending) {
        std::unique_ptr<Request> next = std::move(mPending);
        startRender(std::move(*next));
    }
    if (show) {
        endReplotWait();
        QwtPlot::replot();
        emit imageShown();
    }
}

void KaPlotSpectrogram::setData(const QVector<double>& data, int numColumns, int width, int height, int offsetX,
                                int offsetY)
{
    // The matrix raster data reads outside its vector without a whole row,
    // and divides by a zero cell size for a matrix without area.
    const int rows = numColumns > 0 ? data.size() / numColumns : 0;
    if (rows == 0 || width <= 0 || height <= 0) {
        ++mGeneration;
        mSpectrogram->setData(nullptr);
        return;
    }

    auto* raster = new KaSpectrogramData;
    const double x0 = offsetX, x1 = double(offsetX) + width;
    const double y0 = offsetY, y1 = double(offsetY) + height;
    raster->setInterval(Qt::XAxis, QwtInterval(x0, x1));
    raster->setInterval(Qt::YAxis, QwtInterval(y0, y1));

    setAxisScale(QwtPlot::xBottom, x0, x1);
    setAxisScale(QwtPlot::yLeft, y0, y1);

    mDataRange = QwtInterval(0.0, mThreshold);
    raster->setInterval(Qt::ZAxis, mDataRange);

    raster->setValueMatrix(data.size() == rows * numColumns ? data : data.mid(0, rows * numColumns), numColumns,
                           offsetX, offsetY);

    // The image and the bar in the same mode, so the bar describes the image.
    const auto* current = dynamic_cast<const QwtLinearColorMap*>(mSpectrogram->colorMap());
    if (!current || current->mode() != colorMode) {
        auto* imageMap = new KaColorMap;
        imageMap->setMode(colorMode);
        mSpectrogram->setColorMap(imageMap); // deletes the previous map
    }

    QwtScaleWidget* right = axisWidget(QwtPlot::yRight);
    right->setColorBarEnabled(true);
    auto* barMap = new KaColorMap;
    barMap->setMode(colorMode);
    right->setColorMap(mDataRange, barMap); // the axis widget owns it
    setAxisScale(QwtPlot::yRight, 0.0, mThreshold);
    enableAxis(QwtPlot::yRight);

    ++mGeneration;
    mSpectrogram->setData(raster); // deletes the previous data
}

void KaPlotSpectrogram::setThreshold(double value)
{
    mThreshold = value;
}

void KaPlotSpectrogram::setColorMode(QwtLinearColorMap::Mode mode)
{
    colorMode = mode;
}

void KaPlotSpectrogram::setMarkerPos(const QPointF& pos)
{
    mMarker->setValue(pos);
}

void KaPlotSpectrogram::setMarkerScreenPos(const QPoint& pos)
{
    const QPointF p(invTransform(QwtPlot::xBottom, pos.x()), invTransform(QwtPlot::yLeft, pos.y()));
    mMarker->setValue(p);
    emit markerPosChanged(p);
}

QPointF KaPlotSpectrogram::markerPos() const
{
    return mMarker->value();
}

QwtPlotMarker* KaPlotSpectrogram::marker() const
{
    return mMarker;
}

bool KaPlotSpectrogram::eventFilter(QObject*, QEvent*)
{
    return false;
}

void KaPlotSpectrogram::mouseMoveEvent(QMouseEvent*)
{
    if (!mSpectrogram->data())
        return;
    // The picker has tracked this move on the canvas before it reached us.
    if (std::isnan(mPicker->plotValue()))
        return;
    emit currentPosChanged(mPicker->plotPosition(), mPicker->plotValue());
}
