/*
 * Formats plain arguments into display text and a rounded percentage, keeping no state; the frame
 * label's time and zone suffix come from the same offset.
 */
#include "kadisplaytext.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cmath>

QString kaZoneText(int offsetHours)
{
    if (offsetHours == 0)
        return QStringLiteral("UTC");
    // The width of 3 counts the sign, so -5 gives "-05" before the literal "00".
    return QString::asprintf("UTC %+03lld00", static_cast<long long>(offsetHours));
}

QString kaFrameLabelText(int frameno, qint64 timestampUsec, int offsetHours, const QString& url, double dtSeconds)
{
    // Shifting first lets the UTC formatting show the zone's clock: offset 2 adds 7200000 ms.
    const qint64 ms = timestampUsec / 1000 + qint64(offsetHours) * 3600000;
    const QString when =
        QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    // A single arg call fills every place in one pass, so a "%2" within url stays literal.
    return QCoreApplication::translate("KaMainWindow", "Fr: %1 (%2 %5, dt: %4 s) Source: %3")
        .arg(QStringLiteral("%1").arg(frameno, 4, 10, QLatin1Char('0')), when, url, QString::number(dtSeconds, 'f', 2),
             kaZoneText(offsetHours));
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
    // The fraction survives for rounding: 1 of 8 gives 12.5, hence 13.
    const float share = float(len) * 100.0f / float(dataRangeLength);
    return static_cast<int>(std::lround(share));
}
