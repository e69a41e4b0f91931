// The marker and the event-log row each detector status of a result gives:
// position, colour, symbol and texts.
#ifndef KAALARMEVENTVIEW_H
#define KAALARMEVENTVIEW_H

#include <QColor>
#include <QString>

#include <qwt_symbol.h>

#include "kapacket.h"

// What one detector status of one result shows: a point on its curve, and
// for notable statuses a marker with an info text and a row of the event log.
struct KaAlarmEventView
{
    bool point = false;
    bool marker = false; // marker and log row
    double y = 0.0;
    bool rightAxis = false; // the right y axis (rain, water level)
    QColor colour;
    QwtSymbol::Style symbol = QwtSymbol::NoSymbol;
    QString info;
    QString event;
    QString detail;
};

// Avalanche instance i (0, 1, 2) of a result.
KaAlarmEventView kaAvalancheEventView(int i, const NyAlarmResultAvalanche0& r);
// Rain instance 0; the markers sit at the on and off thresholds.
KaAlarmEventView kaRainEventView(const NyAlarmResultRain0& r, double thresholdOn, double thresholdOff);
// Water-level instance 0; the markers sit at the incident and alarm
// thresholds.
KaAlarmEventView kaWaterLevelEventView(const NyAlarmResultWaterLevel0& r, double incidentOn, double incidentOff,
                                       double alarmOn, double alarmOff);

#endif // KAALARMEVENTVIEW_H
