// Pieces of the main window's display that need no window: the rule that
// paces display updates, the wheel's step count, the texts of the frame
// label and the status bar, and the per-range-gate live series built from
// detection results. Kept apart so that they can be tried on their own.
#ifndef KAMAINWIN_DISPLAY_H
#define KAMAINWIN_DISPLAY_H

#include <QDateTime>
#include <QHash>
#include <QPoint>
#include <QString>
#include <QVector>

#include <functional>

#include <qwt_plot_curve.h>

#include "kapacket.h"

class KaActivityCurveData;
class NyLiveData;

// The frame a slider position shows: halves round upward (2.5 -> 3,
// -2.5 -> -2).
int kaDisplayFrame(double sliderValue);

// "UTC" for offset 0, else "UTC +0200", "UTC -0500".
QString kaZoneText(int offsetHours);

// The one-line description of a shown frame: "Fr: 0042 (<time> <zone>,
// dt: 0.25 s) Source: <url>". timestampUsec is the frame's UTC time,
// shown with the offset in hours.
QString kaFrameLabelText(int frameno, qint64 timestampUsec, int offsetHours, const QString& url, double dtSeconds);

// "x:   3 y:  12 z:   123.4"
QString kaCoordinatesText(const QPoint& pos, double value);

// Share of the frames held that carry a result, in per cent (half away
// from zero), or -1 when nothing is held.
int kaProgressPercent(int len, int dataRangeLength);

// Paces display updates. A request is accepted when none is outstanding or
// the last accepted one is at least 200 ms old; a request that comes too
// early is remembered (the newest replaces older ones) and is due once the
// outstanding result has been shown or the window has passed, so the
// display always ends on the newest request. The clock is monotonic (a
// wall clock stepped back must not freeze the display); tests inject one.
class KaUpdateGate
{
public:
    using Clock = std::function<qint64()>;  // milliseconds, never decreasing

    static constexpr qint64 kWindowMs = 200;

    KaUpdateGate();

    void setClock(Clock clock);
    qint64 now() const;

    // True when the request may start extractions now; it is then the
    // outstanding one. False: it is kept as the pending request.
    bool request();
    // The outstanding result has been shown (or there was none to show).
    void done();
    // A request was accepted but an extraction it needs could not start;
    // the request stays pending so that it is repeated.
    void markPending() { mPending = true; }

    bool pending() const { return mPending; }
    bool outstanding() const { return mStamp != 0; }
    // Milliseconds until a pending request may be accepted: 0 when it may
    // be now, -1 when nothing is pending.
    qint64 msUntilDue() const;
    // The time of the outstanding request (0: none), for display only.
    qint64 stamp() const { return mStamp; }

private:
    Clock mClock;
    qint64 mStamp = 0;  // clock value + 1 of the outstanding request; 0: none
    bool mPending = false;
};

// Turns wheel angle deltas into frame steps, one per 120 units; smaller
// deltas from fine-grained wheels and touchpads add up across events.
class KaWheelSteps
{
public:
    int add(int angleDelta);
    void reset() { mRemainder = 0; }
    int remainder() const { return mRemainder; }

private:
    int mRemainder = 0;
};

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

// The per-range-gate live series of the ids 5 to 9, owned by the table.
typedef QHash<KaActivityPlotId, QVector<KaActivityCurveData*>> KaRgCurveTable;

// Adds the live values of one detection result of frame f: for each live
// id whose series is not empty, one point (f, value x scale) per range
// gate, growing the id's vector to the number of gates (it never shrinks).
// Each series keeps at most maxPoints of its newest points (at least 1);
// the oldest go first.
void kaAppendLiveData(KaRgCurveTable& table, const NyLiveData& live, int f, int maxPoints);

// Removes the oldest points of a series so that it holds at most maxPoints.
// A series that grows by one point per frame loses one per frame once full:
// removing the oldest is cheap, and no frame pays for trimming all series
// of all range gates at once.
void kaTrimSeries(KaActivityCurveData* series, int maxPoints);

// Bytes the points of the series take: of the table's, and of a set of
// single series (absent ones count nothing).
qint64 kaSeriesBytes(const KaRgCurveTable& table);
qint64 kaSeriesBytes(const QHash<KaActivityPlotId, KaActivityCurveData*>& series);

// Deletes every series of the table and empties it.
void kaDeleteRgCurves(KaRgCurveTable& table);

#endif // KAMAINWIN_DISPLAY_H
