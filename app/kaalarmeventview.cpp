/*
 * Translates a detector result into what the plot and the event log show for it. Avalanche
 * statuses are looked up in a table whose rows hold marker look and text templates, which are then
 * filled from the result's details. Rain and water level use a switch instead, because their
 * markers sit at thresholds the caller passes in. All three build notable statuses through
 * markerView and otherwise return a view without a marker. The functions keep no state, so equal
 * input gives an equal view.
 */
#include "kaalarmeventview.h"

#include <algorithm>
#include <iterator>

namespace {

// Sums in general notation with 6 significant digits.
QString sumText(double v)
{
    // For example 1234567 becomes "1.23457e+06", while 0.5 stays "0.5".
    return QString::number(v, 'g', 6);
}

// Builds a complete view for the left axis, with the detail equal to the info. Callers assign the
// result over their own view, so anything that differs, such as rightAxis or a one-line detail,
// has to be set afterwards.
KaAlarmEventView markerView(double y, const QColor& colour, QwtSymbol::Style symbol, const QString& info,
                            const QString& event)
{
    KaAlarmEventView v;
    v.point = true;
    v.marker = true;
    v.y = y;
    v.colour = colour;
    v.symbol = symbol;
    v.info = info;
    v.event = event;
    v.detail = info;
    return v;
}

} // namespace

namespace {

// What an avalanche status shows and what its marker's info text is made of.
enum class AvalancheShows
{
    Nothing,        // the instance is off
    Point,          // a point on the curve only
    HitMarker,      // info: %1-%2(%3) the group hit's gates, %4 its sum, %5 the instance
    AlarmEnd,       // as HitMarker of the previous group hit, %6 its frame
    InstanceMarker, // info: %1 the instance
    FixedMarker,    // info as it stands
};

// For rows that show nothing or just a point, the marker fields and texts are not read; they are
// there to fill the row.
struct AvalancheRow
{
    NyAlarmStatus status;
    AvalancheShows shows;
    double y;
    Qt::GlobalColor colour;
    QwtSymbol::Style symbol;
    const char* info;
    const char* event;  // %1, where it has one: the instance
    bool oneLineDetail; // the log's detail is the info on one line
};

// The first row with a matching status is used, and a status without a row is shown as an
// unknown-status error, so a new engine status needs an entry here. The placeholders in a template
// may stand in any order, since they are filled by number, but they must be the ones listed for
// the row's kind in AvalancheShows.
const AvalancheRow kAvalancheRows[] = {
    {NY_ALARM_NULL, AvalancheShows::Nothing, 0, Qt::color0, QwtSymbol::NoSymbol, "", "", false},
    {NY_ALARM_PREPARING, AvalancheShows::Point, 0, Qt::color0, QwtSymbol::NoSymbol, "", "", false},
    {NY_ALARM_NONE, AvalancheShows::Point, 0, Qt::color0, QwtSymbol::NoSymbol, "", "", false},
    {NY_ALARM_ALARM, AvalancheShows::Point, 0, Qt::color0, QwtSymbol::NoSymbol, "", "", false},
    {NY_ALARM_PREALARM, AvalancheShows::HitMarker, 1, Qt::green, QwtSymbol::Rect,
     "Avalanche0-%5 PreAlarm:Active RG=%1-%2(%3) \nSumSum=%4", "AV0-%1 PREALARM", true},
    {NY_ALARM_PREALARM_SAME_RGS, AvalancheShows::HitMarker, 2, Qt::darkGreen, QwtSymbol::Rect,
     "Avalanche0-%5 PreAlarm same RGs \nActive RG=%1-%2(%3) \nSumSum=%4", "AV0-%1 PREALARM S", true},
    {NY_ALARM_PREALARM_COMING, AvalancheShows::HitMarker, 3, Qt::darkGreen, QwtSymbol::Rect,
     "Avalanche0-%5 PreAlarm event coming \nActive RG=%1-%2(%3) \nSumSum=%4", "AV0-%1 PREALARM C", true},
    {NY_ALARM_INCIDENCE, AvalancheShows::HitMarker, 0.9, Qt::green, QwtSymbol::Diamond,
     "Avalanche0-%5 Incident: Active RG=%1-%2(%3) \nSumSum=%4", "AV0-%1 INCIDENT", false},
    {NY_ALARM_ALARM_ON, AvalancheShows::HitMarker, 10, Qt::red, QwtSymbol::UTriangle,
     "Avalanche0-%5 Alarm: Active RG=%1-%2(%3) \nSumSum=%4", "AV0-%1 ALARM ON", false},
    {NY_ALARM_ALARM_SPECIAL_RG, AvalancheShows::HitMarker, 5, Qt::blue, QwtSymbol::Hexagon,
     "Avalanche0-%5 Special RG hit: Active RG=%1-%2(%3) \nSumSum=%4", "AV0-%1 SPECIAL RG", false},
    {NY_ALARM_ALARM_OFF, AvalancheShows::AlarmEnd, 10, Qt::red, QwtSymbol::DTriangle,
     "Avalanche0-%5 Alarm: Active RG=%1-%2(%3[#%6]) \nSumSum=%4", "AV0-%1 ALARM OFF", false},
    {NY_ALARM_WARNING_SYMMETRIC, AvalancheShows::InstanceMarker, 0.5, Qt::red, QwtSymbol::XCross,
     "AV0-%1 many symmetric RGs!", "AV0-%1 Symmetric", false},
    {NY_ALARM_WARNING_PEAK_DROP, AvalancheShows::FixedMarker, 0.5, Qt::red, QwtSymbol::XCross,
     "Warning: Central peak drop!", "WARNING AV0-%1", false},
    {NY_ALARM_RST_BG_FROM_PD, AvalancheShows::FixedMarker, 0.5, Qt::red, QwtSymbol::XCross,
     "Warning: Background reset!", "WARNING AV0-%1", false},
    {NY_ALARM_RST_BG_FROM_SYM, AvalancheShows::FixedMarker, 0.5, Qt::red, QwtSymbol::XCross,
     "Warning: Background reset!", "WARNING AV0-%1", false},
    {NY_ALARM_ERROR_FRAME_GEOMETRY, AvalancheShows::FixedMarker, 0.5, Qt::red, QwtSymbol::XCross,
     "Error: Frame geometry!", "ERROR", false},
    {NY_ALARM_ERROR_DATA_INVALID, AvalancheShows::FixedMarker, 0.5, Qt::red, QwtSymbol::XCross,
     "Error: Data is invalid!", "ERROR", false},
};

// One arg call with five strings fills %1 to %5 together and leaves a %6 in place for the caller.
// With gates 12 to 15, strongest sum at 13, sum 2.5 and instance 0, the alarm-on template gives
// "Avalanche0-0 Alarm: Active RG=12-15(13)" and, on the next line, "SumSum=2.5".
QString groupText(const char* text, const NyEventRange& g, double sum, const QString& n)
{
    return QString::fromLatin1(text).arg(QString::number(g.lowerRg), QString::number(g.upperRg),
                                         QString::number(g.maxSumRg), sumText(sum), n);
}

QString avalancheInfo(const AvalancheRow& row, const NyAlarmResultAvalanche0& r, const QString& n)
{
    const NyAlarmResultDetailsAvalanche0& d = r.mDetails;
    switch (row.shows) {
    case AvalancheShows::HitMarker:
        return groupText(row.info, d.mRgGroupHit, d.mActivitySumSum, n);
    // %6 is the one placeholder left after groupText, so the second arg fills it: "13[#%6]"
    // becomes "13[#480]" for frame 480. The sum is the one stored with that earlier group, not the
    // current frame's.
    case AvalancheShows::AlarmEnd:
        // The alarm that ends is described by the previous group hit.
        return groupText(row.info, d.mRgGroupHitPrev, d.mRgGroupHitPrev.groupSum, n)
            .arg(QString::number(d.mRgGroupHitPrev.frameNr));
    case AvalancheShows::InstanceMarker:
        return QString::fromLatin1(row.info).arg(n);
    // Reached for fixed texts; the kinds without a marker have already returned in
    // kaAvalancheEventView.
    default:
        return QString::fromLatin1(row.info);
    }
}

} // namespace

// The index i goes into the texts alone; the caller has to pass the result that belongs to that
// instance.
KaAlarmEventView kaAvalancheEventView(int i, const NyAlarmResultAvalanche0& r)
{
    const auto row = std::find_if(std::begin(kAvalancheRows), std::end(kAvalancheRows),
                                  [&r](const AvalancheRow& a) { return a.status == r.mAlarmStatus; });
    // An unlisted status is made visible with its number rather than dropped: a red cross at 0.5
    // and a log row.
    if (row == std::end(kAvalancheRows))
        return markerView(0.5, Qt::red, QwtSymbol::XCross,
                          QStringLiteral("Error: Unknown alarm status %1!").arg(int(r.mAlarmStatus)),
                          QStringLiteral("ERROR"));
    KaAlarmEventView v;
    // y stays 0 here because it is the marker's height. KaAlarmView takes the curve's value from
    // the result itself.
    if (row->shows == AvalancheShows::Nothing || row->shows == AvalancheShows::Point) {
        v.point = row->shows == AvalancheShows::Point;
        return v;
    }
    const QString n = QString::number(i);
    QString event = QString::fromLatin1(row->event);
    // Some event texts, such as "ERROR", have no placeholder, and QString::arg prints a warning
    // when there is nothing to replace.
    if (event.contains(QLatin1String("%1")))
        event = event.arg(n);
    v = markerView(row->y, row->colour, row->symbol, avalancheInfo(*row, r, n), event);
    // Collapses each run of whitespace, line break included, to one space: "(13) \nSumSum=2.5"
    // becomes "(13) SumSum=2.5". The marker's info keeps its line breaks.
    if (row->oneLineDetail)
        v.detail = v.info.simplified();
    return v;
}

// The thresholds are the marker heights, not a test: whether the alarm goes on or off was already
// decided in the status. KaAlarmView passes the spin boxes' present values, so a marker shows the
// setting at the time the result is entered.
KaAlarmEventView kaRainEventView(const NyAlarmResultRain0& r, double thresholdOn, double thresholdOff)
{
    KaAlarmEventView v;
    const QString activity = sumText(r.mActivitySum);
    switch (r.mAlarmStatus) {
    case NY_ALARM_NULL:
        return v;
    case NY_ALARM_ALARM_ON:
        v = markerView(thresholdOn, Qt::blue, QwtSymbol::UTriangle,
                       QStringLiteral("Rain0 Alarm On: Activity=%1").arg(activity), QStringLiteral("RAIN0 ALARM ON"));
        break;
    case NY_ALARM_ALARM_OFF:
        v = markerView(thresholdOff, Qt::blue, QwtSymbol::DTriangle,
                       QStringLiteral("Rain0 Alarm Off: Activity=%1").arg(activity), QStringLiteral("RAIN0 ALARM OFF"));
        break;
    // Any other status gives a plain point. Unlike for avalanches, an unknown one raises no error
    // marker.
    default:
        v.point = true;
        break;
    }
    // Must follow the switch, as markerView's result has replaced the whole view and with it this
    // flag.
    v.rightAxis = true;
    return v;
}

// Works like the rain view but with two on/off pairs, green for incidents and yellow for alarms. A
// result carries one status, so it yields at most one marker. With alarmOn 80 and alarmOff 60, an
// alarm shows an upward triangle at 80 when it starts and a downward one at 60 when it ends.
KaAlarmEventView kaWaterLevelEventView(const NyAlarmResultWaterLevel0& r, double incidentOn, double incidentOff,
                                       double alarmOn, double alarmOff)
{
    KaAlarmEventView v;
    const QString sum = sumText(r.mSum);
    switch (r.mAlarmStatus) {
    // An instance that is off returns the default view: no point, no marker, and the axis flag
    // still false.
    case NY_ALARM_NULL:
        return v;
    case NY_ALARM_INCIDENCE_ON:
        v = markerView(incidentOn, Qt::green, QwtSymbol::UTriangle,
                       QStringLiteral("Waterlevel0 Incident On: Sum of Values %1").arg(sum),
                       QStringLiteral("WL0 INCIDENT ON"));
        break;
    case NY_ALARM_INCIDENCE_OFF:
        v = markerView(incidentOff, Qt::green, QwtSymbol::DTriangle,
                       QStringLiteral("Waterlevel0 Incident Off: Sum of Values %1").arg(sum),
                       QStringLiteral("WL0 INCIDENT OFF"));
        break;
    case NY_ALARM_ALARM_ON:
        v = markerView(alarmOn, Qt::yellow, QwtSymbol::UTriangle,
                       QStringLiteral("Waterlevel0 Alarm On: Sum of Values %1").arg(sum),
                       QStringLiteral("WL0 ALARM ON"));
        break;
    case NY_ALARM_ALARM_OFF:
        v = markerView(alarmOff, Qt::yellow, QwtSymbol::DTriangle,
                       QStringLiteral("Waterlevel0 Alarm Off: Sum of Values %1").arg(sum),
                       QStringLiteral("WL0 ALARM OFF"));
        break;
    default:
        v.point = true;
        break;
    }
    // Set for plain points too, so each status but the null one reports the right axis.
    v.rightAxis = true;
    return v;
}
