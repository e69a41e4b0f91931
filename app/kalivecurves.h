// The per-range-gate live series built from detection results: their
// table, the append of one result's live values, the trimming to a bound,
// what they take in memory and their deletion.
#ifndef KALIVECURVES_H
#define KALIVECURVES_H

#include <QHash>
#include <QVector>
#include <QtGlobal>

#include "kapacket.h"

class KaActivityCurveData;
class NyLiveData;
class QPointF;
template <typename T>
class QwtSeriesData;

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

// True when s is one of the series; compared as series pointers, since a
// curve may hold a series of another type.
bool kaHoldsSeries(const QVector<KaActivityCurveData*>& series, const QwtSeriesData<QPointF>* s);

// Deletes every series of the table and empties it.
void kaDeleteRgCurves(KaRgCurveTable& table);

#endif // KALIVECURVES_H
