// The central plot: one matrix of values as a coloured raster with a colour
// bar on the right axis, a cross-hair the user places by clicking, and a
// tracker showing the cell and value under the mouse.
#ifndef KAPLOTSPECTROGRAM_H
#define KAPLOTSPECTROGRAM_H

#include <QPoint>
#include <QPointF>
#include <QVector>

#include <qwt_color_map.h>
#include <qwt_interval.h>
#include <qwt_plot.h>
#include <qwt_plot_picker.h>

class QwtPlotMarker;
class QwtPlotSpectrogram;
class KaPlotSpectrogram;

// The tracker: "x, y = value" of the cell under the mouse, cached for the
// plot's position signal.
class KaPlotPicker : public QwtPlotPicker
{
    Q_OBJECT

public:
    KaPlotPicker(int xAxis, int yAxis, QwtPicker::RubberBand rubberBand, QwtPicker::DisplayMode displayMode,
                 KaPlotSpectrogram* plot);

    // The last tracked cell (coordinates floored) and its value. The value
    // is NaN when the mouse was last outside the data.
    QPoint plotPosition() const;
    double plotValue() const;

    QwtText trackerText(const QPoint& pos) const override;

private:
    KaPlotSpectrogram* mPlot;
    mutable QPointF mPlotPosF;
    mutable QPoint mPlotPosI;
    mutable double mPlotValue = 0.0;
};

class KaPlotSpectrogram : public QwtPlot
{
    Q_OBJECT

public:
    explicit KaPlotSpectrogram(QWidget* parent = nullptr);
    ~KaPlotSpectrogram() override;

    // Shows a row-major matrix of numColumns values per row over
    // [offsetX, offsetX + width] x [offsetY, offsetY + height], coloured over
    // [0, threshold]. Empty data removes the image and leaves axes and
    // colour bar alone; so does data that holds no whole row or a matrix
    // without area. No redraw.
    void setData(const QVector<double>& data, int numColumns, int width, int height, int offsetX, int offsetY);
    // Upper end of the value range of the next setData; no redraw.
    void setThreshold(double value);

    QPointF markerPos() const;
    QwtPlotMarker* marker() const;

    bool eventFilter(QObject* object, QEvent* event) override;

public slots:
    // Colour mode of the next setData, for the image and the colour bar.
    void setColorMode(QwtLinearColorMap::Mode mode);
    // Moves the cross-hair (plot coordinates); no signal, no redraw.
    void setMarkerPos(const QPointF& pos);
    // Moves the cross-hair to the canvas pixel pos and emits
    // markerPosChanged; no redraw.
    void setMarkerScreenPos(const QPoint& pos);

signals:
    void currentPosChanged(QPoint pos, double value);
    void markerPosChanged(QPointF pos);

protected:
    void mouseMoveEvent(QMouseEvent* ev) override;

private:
    friend class KaPlotPicker;

    QwtPlotSpectrogram* mSpectrogram;
    QwtInterval mDataRange;
    double mThreshold;
    KaPlotPicker* mPicker;
    QwtPlotMarker* mMarker;
    QwtLinearColorMap::Mode colorMode;
};

#endif
