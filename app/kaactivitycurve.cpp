#include "kaactivitycurve.h"

#include <algorithm>

#include <qwt_scale_map.h>

KaActivityCurve::KaActivityCurve(const QString& title) : QwtPlotCurve(title)
{
}

bool kaVisibleRange(const QwtSeriesData<QPointF>& points, double lo, double hi, int from, int to, int* first, int* last)
{
    const int n = int(points.size());
    if (n <= 0)
        return false;
    if (to < 0 || to >= n)
        to = n - 1;
    from = std::max(0, from);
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
    if (data() && kaVisibleRange(*data(), xMap.s1(), xMap.s2(), from, to, &first, &last))
        QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, first, last);
}
