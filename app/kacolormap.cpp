/*
 * Stops are fractions of the interval: over 0 to 100, 25 lies halfway between dark blue and cyan.
 */
#include "kacolormap.h"

KaColorMap::KaColorMap() : QwtLinearColorMap(Qt::darkBlue, Qt::red, QwtColorMap::RGB)
{
    addColorStop(0.2, Qt::darkBlue);
    addColorStop(0.3, Qt::cyan);
    addColorStop(0.6, Qt::green);
}

QRgb KaColorMap::rgb(const QwtInterval& interval, double value) const
{
    return QwtLinearColorMap::rgb(interval, value);
}
