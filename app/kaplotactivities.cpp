#include "kaplotactivities.h"

#include <QBrush>
#include <QPen>

#include <cmath>

#include <qwt_picker_machine.h>
#include <qwt_scale_map.h>
#include <qwt_text.h>

#include "kaglobals.h"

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

void KaActivityCurveData::append(const QPointF& point)
{
    d_samples.append(point);
}

void KaActivityCurveData::clear()
{
    d_samples.clear();
    d_boundingRect = QRectF(0.0, 0.0, -1.0, -1.0);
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
    mMarkerPos = new QwtPlotMarker(QString());
    mMarkerPos->setLinePen(QPen(QBrush(Qt::yellow, Qt::SolidPattern), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    mMarkerPos->setLineStyle(QwtPlotMarker::VLine);
    mMarkerPos->attach(this);  // the plot owns it
    mMarkerPos->setValue(0.0, 0.0);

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
    mMarkerPos->setValue(pos, 0.0);
    replot();
}

void KaPlotActivities::setMarkerScreenPos(const QPoint& pos)
{
    const double x = invTransform(QwtPlot::xBottom, pos.x());
    mMarkerPos->setValue(x, 0.0);
    emit markerPosChanged(QPointF(x, 0.0));
}
