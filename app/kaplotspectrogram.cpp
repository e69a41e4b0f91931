#include "kaplotspectrogram.h"

#include <QBrush>
#include <QMouseEvent>
#include <QPen>

#include <cmath>

#include <qwt_picker_machine.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_scale_widget.h>
#include <qwt_symbol.h>
#include <qwt_text.h>

#include "kacolormap.h"
#include "kaspectrogramdata.h"

KaPlotPicker::KaPlotPicker(int xAxis, int yAxis, QwtPicker::RubberBand rubberBand,
                           QwtPicker::DisplayMode displayMode, KaPlotSpectrogram* plot)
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
    return QwtText(QStringLiteral("%1, %2 = %3")
                       .arg(QString::number(mPlotPosI.x()), QString::number(mPlotPosI.y()),
                            QString::number(mPlotValue, 'f', 1)));
}

KaPlotSpectrogram::KaPlotSpectrogram(QWidget* parent)
    : QwtPlot(parent),
      mSpectrogram(new QwtPlotSpectrogram(QString())),
      mDataRange(0.0, -1.0),
      mThreshold(0.0),
      mPicker(nullptr),
      mMarker(nullptr),
      colorMode(QwtLinearColorMap::ScaledColors)
{
    mSpectrogram->attach(this);
    mSpectrogram->setCachePolicy(QwtPlotRasterItem::PaintCache);
    mSpectrogram->setDisplayMode(QwtPlotSpectrogram::ImageMode, true);
    mSpectrogram->setAlpha(255);

    plotLayout()->setAlignCanvasToScales(true);

    setData(QVector<double>(), 0, 0, 0, 0, 0);

    auto* map = new KaColorMap;
    map->setMode(colorMode);
    mSpectrogram->setColorMap(map);  // the item owns its colour map

    mMarker = new QwtPlotMarker(QString());
    mMarker->setLinePen(QPen(QBrush(Qt::yellow, Qt::SolidPattern), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    mMarker->setLineStyle(QwtPlotMarker::Cross);
    mMarker->setSymbol(new QwtSymbol(QwtSymbol::XCross, QBrush(Qt::white, Qt::NoBrush), QPen(Qt::white), QSize(10, 10)));
    mMarker->attach(this);  // the plot owns it

    // A child of the canvas, deleted with it.
    mPicker = new KaPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::CrossRubberBand, QwtPicker::AlwaysOn, this);
    mPicker->setStateMachine(new QwtPickerClickPointMachine);
    mPicker->setTrackerPen(QPen(Qt::white));

    // Mouse moves the canvas does not consume reach the plot only when the
    // plot tracks the mouse too.
    setMouseTracking(true);

    connect(mPicker, QOverload<const QPoint&>::of(&QwtPicker::appended), this,
            &KaPlotSpectrogram::setMarkerScreenPos);
}

KaPlotSpectrogram::~KaPlotSpectrogram()
{
    // Detaches itself; its data and colour map go with it.
    delete mSpectrogram;
}

void KaPlotSpectrogram::setData(const QVector<double>& data, int numColumns, int width, int height, int offsetX,
                                int offsetY)
{
    // The matrix raster data reads outside its vector without a whole row,
    // and divides by a zero cell size for a matrix without area.
    const int rows = numColumns > 0 ? data.size() / numColumns : 0;
    if (rows == 0 || width <= 0 || height <= 0) {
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
        mSpectrogram->setColorMap(imageMap);  // deletes the previous map
    }

    QwtScaleWidget* right = axisWidget(QwtPlot::yRight);
    right->setColorBarEnabled(true);
    auto* barMap = new KaColorMap;
    barMap->setMode(colorMode);
    right->setColorMap(mDataRange, barMap);  // the axis widget owns it
    setAxisScale(QwtPlot::yRight, 0.0, mThreshold);
    enableAxis(QwtPlot::yRight);

    mSpectrogram->setData(raster);  // deletes the previous data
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
