// The curve of the activity plot that draws only the points of the visible
// frame range, and the search for those points.
#ifndef KAACTIVITYCURVE_H
#define KAACTIVITYCURVE_H

#include <QPointF>
#include <QString>

#include <qwt_plot_curve.h>

// The points of from .. to that a curve needs to draw the x range lo .. hi:
// those inside and one on either side. The points are in ascending x. False
// when none is needed.
bool kaVisibleRange(const QwtSeriesData<QPointF>& points, double lo, double hi, int from, int to, int* first,
                    int* last);

// A curve over the frame number that draws only the points inside the
// visible frame range (and one on either side, so lines reach the edges).
// Its points must be in ascending x, as the activity series are.
class KaActivityCurve : public QwtPlotCurve
{
public:
    explicit KaActivityCurve(const QString& title = QString());

protected:
    void drawSeries(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& canvasRect,
                    int from, int to) const override;
};

#endif // KAACTIVITYCURVE_H
