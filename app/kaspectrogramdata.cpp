/*
 * Holds the spectrogram's matrix on top of Qwt's raster data, and copies itself for rendering
 * elsewhere.
 */
#include "kaspectrogramdata.h"

void KaSpectrogramData::setInterval(Qt::Axis axis, const QwtInterval& interval)
{
    QwtMatrixRasterData::setInterval(axis, interval);
}

double KaSpectrogramData::value(double x, double y) const
{
    return QwtMatrixRasterData::value(x, y);
}

void KaSpectrogramData::setValueMatrix(const QVector<double>& values, int numColumns, int offsetX, int offsetY)
{
    mOffsetX = offsetX;
    mOffsetY = offsetY;
    QwtMatrixRasterData::setValueMatrix(values, numColumns);
}

KaSpectrogramData* KaSpectrogramData::clone() const
{
    auto* c = new KaSpectrogramData;
    for (Qt::Axis axis : {Qt::XAxis, Qt::YAxis, Qt::ZAxis})
        c->QwtMatrixRasterData::setInterval(axis, interval(axis));
    c->setResampleMode(resampleMode());
    // Passing through this class's setter takes the offsets along; QVector shares the values until
    // one side changes them. The caller owns the copy.
    c->setValueMatrix(valueMatrix(), numColumns(), mOffsetX, mOffsetY);
    return c;
}
