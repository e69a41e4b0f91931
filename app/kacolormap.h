// The colour map of the spectrogram and its colour bar: dark blue at the
// low end (up to a fifth of the range), then cyan, green and red at the top.
#ifndef KACOLORMAP_H
#define KACOLORMAP_H

#include <qwt_color_map.h>

class KaColorMap : public QwtLinearColorMap
{
public:
    KaColorMap();

    QRgb rgb(const QwtInterval& interval, double value) const override;
};

#endif
