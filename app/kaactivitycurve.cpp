/*
 * Draws a curve from just the samples the visible x range needs. drawSeries narrows the index
 * range by binary search, then either reduces those samples to a polyline in pixel columns and
 * strokes it, or passes the narrowed range on to QwtPlotCurve. The reduction works in rounded
 * paint coordinates, so it depends on the current scale maps and is rebuilt on each draw; nothing
 * is kept between calls.
 */
#include "kaactivitycurve.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

#include <qwt_clipper.h>
#include <qwt_painter.h>
#include <qwt_scale_map.h>
#include <qwt_symbol.h>

KaActivityCurve::KaActivityCurve(const QString& title) : QwtPlotCurve(title)
{
}

// Two binary searches find the ends, so unsorted x would give a wrong range. With x = 0..9, lo =
// 2.5 and hi = 5.5, a ends at 3 and c at 6, giving 2..6. If lo and hi fall between two neighbours,
// both are returned, so the line crossing the view is still drawn.
bool kaVisibleRange(const QwtSeriesData<QPointF>& points, double lo, double hi, int from, int to, int* first, int* last)
{
    const int n = int(points.size());
    if (n <= 0)
        return false;
    // A negative end means up to the last point, as in Qwt's own drawSeries.
    if (to < 0 || to >= n)
        to = n - 1;
    from = std::max(0, from);
    // An inverted axis hands its larger bound over first.
    if (lo > hi)
        std::swap(lo, hi);
    // First point at or right of lo, and the first right of hi.
    int a = from, b = to + 1;
    while (a < b) {
        const int m = a + (b - a) / 2;
        if (points.sample(size_t(m)).x() < lo)
            a = m + 1;
        else
            b = m;
    }
    // The <= keeps several points lying exactly at hi inside the range; c ends just after them.
    int c = a, d = to + 1;
    while (c < d) {
        const int m = c + (d - c) / 2;
        if (points.sample(size_t(m)).x() <= hi)
            c = m + 1;
        else
            d = m;
    }
    *first = std::max(from, a - 1);
    *last = std::min(to, c);
    return *first <= *last && from <= to;
}

void KaActivityCurve::drawSeries(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                                 const QRectF& canvasRect, int from, int to) const
{
    int first = 0, last = -1;
    if (!data() || !kaVisibleRange(*data(), xMap.s1(), xMap.s2(), from, to, &first, &last))
        return;
    if (drawnByColumn(painter, canvasRect, last - first + 1))
        drawByColumn(painter, kaColumnPolyline(*data(), xMap, yMap, first, last), canvasRect);
    else
        QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, first, last);
}

bool KaActivityCurve::drawnByColumn(QPainter* painter, const QRectF& canvasRect, int points) const
{
    // drawByColumn strokes an open polyline with the pen and nothing else, so fitted, filled or
    // symbol curves must go to the base class.
    if (style() != QwtPlotCurve::Lines || testCurveAttribute(QwtPlotCurve::Fitted) || brush().style() != Qt::NoBrush ||
        (symbol() && symbol()->style() != QwtSymbol::NoSymbol))
        return false;
    // The curve rounds to pixels where the painter is not scaled (the
    // screen, an image); a print or a vector file keeps exact positions.
    if (!QwtPainter::roundingAlignment(painter))
        return false;
    return points > std::max(1.0, canvasRect.width());
}

QPolygonF kaColumnPolyline(const QwtSeriesData<QPointF>& points, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                           int first, int last)
{
    QPolygonF line;
    if (first > last)
        return line;
    const auto add = [&line](double x, double y) {
        const QPointF p(x, y);
        const int n = line.size();
        // Points (3,5), (4,5), (5,5) end up as (3,5), (5,5): the last end is moved along instead
        // of adding a third.
        if (n > 0 && line.last() == p)
            return;
        // A flat stretch keeps its two ends.
        if (n >= 2 && line[n - 1].y() == y && line[n - 2].y() == y)
            line.last() = p;
        else
            line.append(p);
    };
    // Rounded as the curve rounds each point it draws.
    const auto at = [&](int i) {
        const QPointF s = points.sample(size_t(i));
        return QPointF(std::round(xMap.transform(s.x())), std::round(yMap.transform(s.y())));
    };
    QPointF p = at(first);
    double column = p.x(), entry = p.y(), low = p.y(), high = p.y(), exit = p.y();
    // Captures by reference, so it must run before the loop overwrites the column's values. A
    // column with y 5, 9, 2, 6 adds 5, 2, 9, 6.
    const auto closeColumn = [&] {
        add(column, entry);
        add(column, low);
        add(column, high);
        add(column, exit);
    };
    for (int i = first + 1; i <= last; ++i) {
        p = at(i);
        if (p.x() != column) {
            closeColumn();
            column = p.x();
            entry = low = high = p.y();
        }
        low = std::min(low, p.y());
        high = std::max(high, p.y());
        exit = p.y();
    }
    // No later point closes the last column, so it is closed here.
    closeColumn();
    return line;
}

void KaActivityCurve::drawByColumn(QPainter* painter, const QPolygonF& line, const QRectF& canvasRect) const
{
    painter->save();
    painter->setPen(pen());
    if (testPaintAttribute(QwtPlotCurve::ClipPolygons)) {
        // Clipping at the bare canvas edge could cut off part of a wide stroke that still reaches
        // inside, hence the margin of one pen width, at least 1.
        const double pw = std::max(1.0, pen().widthF());
        QwtPainter::drawPolyline(painter, QwtClipper::clipPolygonF(canvasRect.adjusted(-pw, -pw, pw, pw), line, false));
    } else {
        QwtPainter::drawPolyline(painter, line);
    }
    painter->restore();
}
