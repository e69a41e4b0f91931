/*
 * Turns frame numbers, times and values into the window's texts, rations display updates and wheel
 * movement, and keeps the live curves. kaAppendLiveData fills a table of series held by raw
 * pointer and trims them as they grow; kaSeriesBytes measures their points and kaDeleteRgCurves
 * frees them. Points enter with the frame number as x, and kaVisibleRange relies on x never
 * falling when KaActivityCurve draws only the visible stretch. A user of KaUpdateGate asks with
 * request(), reports with done() and learns from msUntilDue() whether a refused request still
 * waits.
 */
#include "kamainwin_display.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>

#include <ny/livedata.h>

#include "kaplotactivities.h"

#include <qwt_scale_map.h>

// Halves go up, below zero too: 2.5 gives 3 and -0.5 gives 0.
int kaDisplayFrame(double sliderValue)
{
    return static_cast<int>(std::floor(sliderValue + 0.5));
}

QString kaZoneText(int offsetHours)
{
    if (offsetHours == 0)
        return QStringLiteral("UTC");
    // The width of 3 counts the sign, so 2 gives "UTC +0200" and -5 gives "UTC -0500".
    return QString::asprintf("UTC %+03lld00", static_cast<long long>(offsetHours));
}

QString kaFrameLabelText(int frameno, qint64 timestampUsec, int offsetHours, const QString& url, double dtSeconds)
{
    // The offset is added to the instant and the sum formatted as UTC, so the computer's own time
    // zone has no say in the text.
    const qint64 ms = timestampUsec / 1000 + qint64(offsetHours) * 3600000;
    const QString when = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    // One arg call replaces all markers in a single pass, so a "%1" inside the url is not taken
    // for a marker.
    return QCoreApplication::translate("KaMainWindow", "Fr: %1 (%2 %5, dt: %4 s) Source: %3")
        .arg(QStringLiteral("%1").arg(frameno, 4, 10, QLatin1Char('0')), when, url,
             QString::number(dtSeconds, 'f', 2), kaZoneText(offsetHours));
}

QString kaCoordinatesText(const QPoint& pos, double value)
{
    return QStringLiteral("x:%1 y:%2 z:%3")
        .arg(QStringLiteral("%1").arg(pos.x(), 4), QStringLiteral("%1").arg(pos.y(), 4),
             QStringLiteral("%1").arg(value, 8, 'f', 1));
}

int kaProgressPercent(int len, int dataRangeLength)
{
    if (dataRangeLength == 0)
        return -1;
    // 2 of 3 frames give 66.67 and so 67; the result is not capped at 100.
    const float share = float(len) * 100.0f / float(dataRangeLength);
    return static_cast<int>(std::lround(share));
}

// ---- KaUpdateGate -----------------------------------------------------------

KaUpdateGate::KaUpdateGate()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    mClock = [timer] { return timer->elapsed(); };
}

void KaUpdateGate::setClock(Clock clock)
{
    mClock = std::move(clock);
}

qint64 KaUpdateGate::now() const
{
    return mClock();
}

bool KaUpdateGate::request()
{
    const qint64 t = now();
    // mStamp holds the grant time plus one, so 0 can mean "no update running" even for a grant at
    // 0 ms. A grant whose done() never comes blocks others only until kWindowMs has passed.
    if (mStamp != 0 && t - (mStamp - 1) < kWindowMs)
    {
        mPending = true;
        return false;
    }
    mStamp = t + 1;
    mPending = false;
    return true;
}

void KaUpdateGate::done()
{
    // mPending stays set, so after a refused request msUntilDue() now returns 0: the update may be
    // asked for at once.
    mStamp = 0;
}

qint64 KaUpdateGate::msUntilDue() const
{
    if (!mPending)
        return -1;
    if (mStamp == 0)
        return 0;
    const qint64 left = kWindowMs - (now() - (mStamp - 1));
    return left > 0 ? left : 0;
}

// ---- KaWheelSteps -----------------------------------------------------------

int KaWheelSteps::add(int angleDelta)
{
    mRemainder += angleDelta;
    const int steps = mRemainder / 120;  // toward zero
    // The rest keeps its sign and counts next time: 80 and 80 give 0 steps, then 1 with 40 left
    // over.
    mRemainder -= steps * 120;
    return steps;
}

// ---- live series ------------------------------------------------------------

void kaTrimSeries(KaActivityCurveData* series, int maxPoints)
{
    maxPoints = std::max(1, maxPoints);
    const int n = static_cast<int>(series->size());
    if (n <= maxPoints)
        return;
    series->removeFirst(size_t(n - maxPoints));
}

void kaAppendLiveData(KaRgCurveTable& table, const NyLiveData& live, int f, int maxPoints)
{
    struct Source
    {
        KaActivityPlotId id;
        const QVector<uint16_t>* values;
        double scale;
    };
    const Source sources[] = {
        {KA_PLOT_CHANNEL0, &live.mChannel0, 1.0},
        {KA_PLOT_ACTIVITY, &live.mLive, 1.0},
        {KA_PLOT_MAINVELOCITY, &live.mMainVelocities, 0.1},
        {KA_PLOT_MAXVELOCITY, &live.mMaxVelocities, 0.1},
        {KA_PLOT_MEDIANVELOCITY, &live.mMedianVelocities, 0.1},
    };
    for (const Source& s : sources)
    {
        const QVector<uint16_t>& v = *s.values;
        // No series is made for an empty vector, so the export menu does not offer a plot without
        // data.
        if (v.isEmpty())
            continue;
        QVector<KaActivityCurveData*>& series = table[s.id];
        // The list only grows: when a later frame brings fewer values, the surplus series get no
        // point for it.
        while (series.size() < v.size())
            series.append(new KaActivityCurveData);
        for (int i = 0; i < v.size(); ++i)
        {
            series[i]->append(QPointF(f, v[i] * s.scale));
            kaTrimSeries(series[i], maxPoints);
        }
    }
}

namespace {

qint64 pointBytes(const KaActivityCurveData* series)
{
    return series ? qint64(series->size()) * qint64(sizeof(QPointF)) : 0;
}

} // namespace

qint64 kaSeriesBytes(const KaRgCurveTable& table)
{
    qint64 n = 0;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        for (const KaActivityCurveData* series : it.value())
            n += pointBytes(series);
    }
    return n;
}

qint64 kaSeriesBytes(const QHash<KaActivityPlotId, KaActivityCurveData*>& series)
{
    qint64 n = 0;
    for (auto it = series.cbegin(); it != series.cend(); ++it)
        n += pointBytes(it.value());
    return n;
}

void kaDeleteRgCurves(KaRgCurveTable& table)
{
    for (auto it = table.begin(); it != table.end(); ++it)
    {
        qDeleteAll(it.value());
        // The keys stay with empty lists, so no deleted pointer can be reached through the table.
        it.value().clear();
    }
}

// ---- KaActivityCurve ----------------------------------------------------------

KaActivityCurve::KaActivityCurve(const QString& title) : QwtPlotCurve(title) {}

// Two binary searches find the points within lo..hi, then one neighbour on each side is added so
// that the lines run on to the canvas edge. With x from 0 to 9, lo 3.5 and hi 6.2, a is 4 and c is
// 7, which gives first 3 and last 7.
bool kaVisibleRange(const QwtSeriesData<QPointF>& points, double lo, double hi, int from, int to, int* first,
                    int* last)
{
    const int n = int(points.size());
    if (n <= 0)
        return false;
    if (to < 0 || to >= n)
        to = n - 1;
    from = std::max(0, from);
    // An inverted axis delivers its limits the other way round.
    if (lo > hi)
        std::swap(lo, hi);
    // First point at or right of lo, and the first right of hi.
    int a = from, b = to + 1;
    while (a < b)
    {
        const int m = a + (b - a) / 2;
        if (points.sample(size_t(m)).x() < lo)
            a = m + 1;
        else
            b = m;
    }
    int c = a, d = to + 1;
    while (c < d)
    {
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
