#include "kaplotactivities.h"

#include <QBrush>
#include <QPen>

#include <cmath>

#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>
#include <qwt_text.h>
#include <qwt_widget_overlay.h>

#include "kaglobals.h"

namespace {

// The current-frame line. It is one of the plot's items like any marker,
// but the canvas does not draw it: the overlay above the canvas does, so
// that moving it repaints the line and leaves the curves alone.
class KaFrameLine : public QwtPlotMarker
{
public:
    KaFrameLine() : QwtPlotMarker(QString()) {}

    void draw(QPainter*, const QwtScaleMap&, const QwtScaleMap&, const QRectF&) const override {}

    void drawOnOverlay(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                       const QRectF& canvasRect) const
    {
        QwtPlotMarker::draw(painter, xMap, yMap, canvasRect);
    }
};

// Covers the canvas without a mask: a repaint of the overlay restores the
// canvas below from its backing store and draws the line on it.
class KaFrameLineOverlay : public QwtWidgetOverlay
{
public:
    KaFrameLineOverlay(QwtPlot* plot, const KaFrameLine* line)
        : QwtWidgetOverlay(plot->canvas()), mPlot(plot), mLine(line)
    {
        setMaskMode(QwtWidgetOverlay::NoMask);
    }

protected:
    void drawOverlay(QPainter* painter) const override
    {
        if (!mLine->isVisible() || mLine->plot() != mPlot)
            return;
        mLine->drawOnOverlay(painter, mPlot->canvasMap(mLine->xAxis()), mPlot->canvasMap(mLine->yAxis()),
                             mPlot->canvas()->contentsRect());
    }

private:
    QwtPlot* mPlot;
    const KaFrameLine* mLine;
};

}  // namespace

KaActivityMarker::KaActivityMarker() : QwtPlotMarker(QString()) {}

int KaActivityMarker::rtti() const
{
    return KaRtti_ActivityMarker;
}

void KaActivityMarker::setInfoText(const QString& info)
{
    mInfoText = info;
}

QString KaActivityMarker::infoText() const
{
    return mInfoText;
}

KaActivityAlarmMarker::KaActivityAlarmMarker(double xValue, double yValue, const QColor& color,
                                             QwtSymbol::Style symbolStyle)
{
    setLineStyle(QwtPlotMarker::NoLine);
    auto* symbol = new QwtSymbol(symbolStyle);
    symbol->setSize(10);
    symbol->setColor(color);
    setSymbol(symbol);  // the marker owns the symbol
    setValue(xValue, yValue);
}

KaActivityCurveData::KaActivityCurveData() = default;

size_t KaActivityCurveData::size() const
{
    return mPoints.size();
}

QPointF KaActivityCurveData::sample(size_t i) const
{
    return mPoints[i];
}

void KaActivityCurveData::append(const QPointF& point)
{
    mPoints.push_back(point);
}

void KaActivityCurveData::removeFirst(size_t n)
{
    if (n >= mPoints.size()) {
        mPoints.clear();
        return;
    }
    mPoints.erase(mPoints.begin(), mPoints.begin() + std::ptrdiff_t(n));
}

void KaActivityCurveData::clear()
{
    mPoints.clear();
    d_boundingRect = QRectF(0.0, 0.0, -1.0, -1.0);
}

QVector<QPointF> KaActivityCurveData::samples() const
{
    QVector<QPointF> out;
    out.reserve(int(mPoints.size()));
    for (const QPointF& p : mPoints)
        out.append(p);
    return out;
}

QRectF KaActivityCurveData::boundingRect() const
{
    d_boundingRect = qwtBoundingRect(*this);
    return d_boundingRect;
}

KaActivityPicker::KaActivityPicker(int xAxis, int yAxis, QwtPicker::RubberBand rubberBand,
                                   QwtPicker::DisplayMode displayMode, KaPlotActivities* plot)
    : QwtPlotPicker(xAxis, yAxis, rubberBand, displayMode, plot->canvas()), mPlot(plot)
{
}

QwtText KaActivityPicker::trackerText(const QPoint& pos) const
{
    const KaActivityMarker* best = nullptr;
    double bestDistance = 0.0;
    for (const QwtPlotItem* item : mPlot->itemList(KaRtti_ActivityMarker)) {
        const auto* marker = dynamic_cast<const KaActivityMarker*>(item);
        if (!marker)
            continue;
        // Each marker in the units of its own axes: rain and water-level
        // markers sit on the right axis.
        const double x = mPlot->canvasMap(marker->xAxis()).invTransform(pos.x());
        const double y = mPlot->canvasMap(marker->yAxis()).invTransform(pos.y());
        // A marker's bounding rectangle in this Qwt is always the invalid
        // one; its centre would be the marker's position, taken directly.
        const QPointF at = marker->value();
        // Kept as a double: a marker far away can never wrap into a small
        // integer distance.
        const double distance = std::trunc(std::fabs(x - at.x()) + std::fabs(y - at.y()));
        if (std::isnan(distance))
            continue;
        if (!best || distance < bestDistance) {
            best = marker;
            bestDistance = distance;
        }
    }
    if (best && bestDistance <= 9.0)
        return QwtText(best->infoText());
    return QwtText();
}

KaPlotActivities::KaPlotActivities(QWidget* parent) : QwtPlot(parent)
{
    auto* line = new KaFrameLine;
    mMarkerPos = line;
    mMarkerPos->setLinePen(QPen(QBrush(Qt::yellow, Qt::SolidPattern), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    mMarkerPos->setLineStyle(QwtPlotMarker::VLine);
    mMarkerPos->attach(this);  // the plot owns it
    mMarkerPos->setValue(0.0, 0.0);
    // A child of the canvas, deleted with it.
    mLineOverlay = new KaFrameLineOverlay(this, line);
    mLineOverlay->show();

    // A child of the canvas, deleted with it.
    auto* picker = new KaActivityPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::CrossRubberBand,
                                        QwtPicker::AlwaysOn, this);
    picker->setStateMachine(new QwtPickerClickPointMachine);
    picker->setTrackerPen(QPen(Qt::black));

    connect(picker, QOverload<const QPoint&>::of(&QwtPicker::appended), this,
            &KaPlotActivities::setMarkerScreenPos);
}

void KaPlotActivities::setMarkerPos(double pos)
{
    if (mMarkerPos->value() == QPointF(pos, 0.0))
        return;
    mMarkerPos->setValue(pos, 0.0);
    mLineOverlay->updateOverlay();
}

void KaPlotActivities::setMarkerScreenPos(const QPoint& pos)
{
    const double x = invTransform(QwtPlot::xBottom, pos.x());
    mMarkerPos->setValue(x, 0.0);
    emit markerPosChanged(QPointF(x, 0.0));
}
