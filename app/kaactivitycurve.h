// The curve of the activity plot that draws only the points of the visible
// frame range, and the search for those points.
#ifndef KAACTIVITYCURVE_H
#define KAACTIVITYCURVE_H

#include <QPointF>
#include <QPolygonF>
#include <QString>

#include <qwt_plot_curve.h>

// The points of from .. to that a curve needs to draw the x range lo .. hi:
// those inside and one on either side. The points are in ascending x. False
// when none is needed.
bool kaVisibleRange(const QwtSeriesData<QPointF>& points, double lo, double hi, int from, int to, int* first,
                    int* last);

// The line through the points first .. last as the screen draws it,
// rounded to pixels: per pixel column its first, lowest, highest and last
// point, without repeats, and a flat stretch by its two ends. Drawn, it
// sets the pixels of the line through every point, but for a single pixel
// here and there where a vertical stroke turns.
QPolygonF kaColumnPolyline(const QwtSeriesData<QPointF>& points, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                           int first, int last);

// A curve over the frame number that draws only the points inside the
// visible frame range (and one on either side, so lines reach the edges).
// Its points must be in ascending x, as the activity series are.
//
// A long range puts many points on each pixel column. A plain line drawn on
// the screen then goes through each column's first, lowest, highest and
// last point only (kaColumnPolyline): the line through all of them is a
// vertical stroke from the lowest to the highest, entered at the first and
// left at the last. Other curves, and drawings for print or files, take
// every point.
class KaActivityCurve : public QwtPlotCurve
{
public:
    explicit KaActivityCurve(const QString& title = QString());

protected:
    void drawSeries(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& canvasRect,
                    int from, int to) const override;

private:
    // True when the visible points are drawn by pixel column: a plain line
    // on a device where points are rounded to pixels, with more points than
    // columns.
    bool drawnByColumn(QPainter* painter, const QRectF& canvasRect, int points) const;
    void drawByColumn(QPainter* painter, const QPolygonF& line, const QRectF& canvasRect) const;
};

#endif // KAACTIVITYCURVE_H
