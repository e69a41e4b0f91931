/*
 * Splits the live values of each detection result into one curve series per range gate, kept in a
 * table keyed by activity id. The append creates missing series on demand and trims right after
 * each added point, so trimming usually costs one removal. The table holds raw pointers and frees
 * them in kaDeleteRgCurves, so a curve that draws one of its series must let go of it first.
 */
#include "kalivecurves.h"

#include <QPointF>

#include <algorithm>

#include <ny/livedata.h>

#include "kaplotactivities.h"

#include <qwt_series_data.h>

void kaTrimSeries(KaActivityCurveData* series, int maxPoints)
{
    // A bound of 0 or less counts as 1, so the newest point survives.
    maxPoints = std::max(1, maxPoints);
    const int n = static_cast<int>(series->size());
    if (n <= maxPoints)
        return;
    // With 12 points and a bound of 10, the 2 at the front go.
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
    for (const Source& s : sources) {
        const QVector<uint16_t>& v = *s.values;
        if (v.isEmpty())
            continue;
        QVector<KaActivityCurveData*>& series = table[s.id];
        // With 3 series and 5 values, two series are added; they start at frame f. If a later
        // result has fewer gates, the surplus series stay and get no point for that frame.
        while (series.size() < v.size())
            series.append(new KaActivityCurveData(s.scale));
        for (int i = 0; i < v.size(); ++i) {
            series[i]->appendRaw(f, v[i]);
            kaTrimSeries(series[i], maxPoints);
        }
    }
}

namespace {

qint64 pointBytes(const KaActivityCurveData* series)
{
    return series ? qint64(series->size()) * qint64(series->pointBytes()) : 0;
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

bool kaHoldsSeries(const QVector<KaActivityCurveData*>& series, const QwtSeriesData<QPointF>* s)
{
    return std::any_of(series.cbegin(), series.cend(), [s](const KaActivityCurveData* d) {
        return static_cast<const QwtSeriesData<QPointF>*>(d) == s;
    });
}

void kaDeleteRgCurves(KaRgCurveTable& table)
{
    for (auto it = table.begin(); it != table.end(); ++it) {
        qDeleteAll(it.value());
        // The ids stay in the table with empty vectors, so no deleted pointer is left and the next
        // append builds new series.
        it.value().clear();
    }
}
