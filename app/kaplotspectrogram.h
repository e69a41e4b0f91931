// The central plot: one matrix of values as a coloured raster with a colour
// bar on the right axis, a cross-hair the user places by clicking, and a
// tracker showing the cell and value under the mouse.
//
// The raster image is rendered off the GUI thread: a replot after new data
// starts the render and draws the plot once the finished image is there, so
// the window never waits for a render and the plot is drawn once per
// update.
#ifndef KAPLOTSPECTROGRAM_H
#define KAPLOTSPECTROGRAM_H

#include <QFuture>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QVector>

#include <functional>
#include <memory>

#include <qwt_color_map.h>
#include <qwt_interval.h>
#include <qwt_plot.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_map.h>

template <typename T>
class QFutureWatcher;
class QPaintDevice;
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

    // Runs a render job away from the GUI thread and returns its future. The
    // default runs it on the process-wide thread pool. Without one (an empty
    // function) the image is rendered on the GUI thread while the canvas
    // paints, as the plotting library does by itself.
    using RenderExecutor = std::function<QFuture<QImage>(std::function<QImage()>)>;
    void setRenderExecutor(RenderExecutor executor);
    // True while a render is running or waiting for the running one.
    bool renderPending() const;

public slots:
    // Brings the axes up to date at once; the canvas is drawn when the image
    // for the current data and geometry is ready (at once when it is).
    void replot() override;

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
    // A finished image has been handed to the canvas, which draws it next.
    void imageShown();

protected:
    void mouseMoveEvent(QMouseEvent* ev) override;

private:
    friend class KaPlotPicker;
    friend class KaSpectrogramItem;

    // What an image is rendered for: the data (by generation), the scale
    // maps, the canvas rectangle and the device the canvas paints on.
    struct LayerKey
    {
        quint64 generation = 0;
        double x[4] = {0, 0, 0, 0};
        double y[4] = {0, 0, 0, 0};
        QRectF canvasRect;
        QSize deviceSize;
        qreal pixelRatio = 1.0;
        bool operator==(const LayerKey& o) const;
        bool operator!=(const LayerKey& o) const { return !(*this == o); }
    };
    struct Layer
    {
        LayerKey key;
        QImage image; // canvas-sized, transparent where the raster is not
        bool valid = false;
    };
    struct Request
    {
        LayerKey key;
        std::function<QImage()> job;
    };

    bool renderAsync() const { return bool(mExecutor); }
    LayerKey layerKey(const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& canvasRect,
                      const QPaintDevice* device) const;
    // Called by the raster item while the canvas paints.
    void drawLayer(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& canvasRect);
    // Starts or queues the render for key; false when nothing can render.
    bool requestLayer(const LayerKey& key, const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& canvasRect);
    // The canvas draws again (it drew nothing while waiting for an image).
    void endReplotWait();
    void startRender(Request request);
    void onRenderFinished();

    QwtPlotSpectrogram* mSpectrogram;
    QwtInterval mDataRange;
    double mThreshold;
    KaPlotPicker* mPicker;
    QwtPlotMarker* mMarker;
    QwtLinearColorMap::Mode colorMode;

    RenderExecutor mExecutor;
    QFutureWatcher<QImage>* mWatcher = nullptr;
    quint64 mGeneration = 0;
    Layer mShown; // what the canvas draws
    bool mRunning = false;
    LayerKey mRunningKey;
    std::unique_ptr<Request> mPending; // the newest request after the running one
    bool mDroppedLast = false;         // the last finished image was superseded
    bool mReplotWaiting = false;       // a replot waits for its image
};

#endif
