// The raster data of the spectrogram: a row-major matrix with the column and
// row offsets it was given with.
#ifndef KASPECTROGRAMDATA_H
#define KASPECTROGRAMDATA_H

#include <QVector>

#include <qwt_matrix_raster_data.h>

class KaSpectrogramData : public QwtMatrixRasterData
{
public:
    KaSpectrogramData() = default;

    void setInterval(Qt::Axis axis, const QwtInterval& interval) override;
    double value(double x, double y) const override;

    // numColumns values per row. The caller hands whole rows only and a
    // positive numColumns: the base reads outside the vector otherwise.
    void setValueMatrix(const QVector<double>& values, int numColumns, int offsetX, int offsetY);

    // A copy with the same values (shared, not copied), intervals, offsets
    // and resampling, for a render on another thread while this one may be
    // replaced.
    KaSpectrogramData* clone() const;

private:
    // Nothing draws from these (the intervals place the matrix); they stay as
    // what setValueMatrix was given, and clone() hands them on with the copy.
    qint32 mOffsetX = 0;
    qint32 mOffsetY = 0;
};

#endif
