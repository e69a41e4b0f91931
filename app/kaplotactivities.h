// The activity plot: detector activities and live values as curves over the
// frame number, a vertical line at the current frame, alarm markers that
// carry an info text (one item each, or many in one layer), and a tracker
// that shows the text of the marker nearest to the mouse.
#ifndef KAPLOTACTIVITIES_H
#define KAPLOTACTIVITIES_H

#include <QColor>
#include <QMetaType>
#include <QPoint>
#include <QPointF>
#include <QString>

#include <qwt_plot.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_picker.h>
#include <qwt_series_data.h>
#include <qwt_symbol.h>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

class KaPlotActivities;
class QwtWidgetOverlay;

// A plot item of the program's own type (KaRtti_ActivityMarker), so that the
// window can find and remove its markers and the picker can show their text.
class KaActivityMarker : public QwtPlotMarker
{
public:
    KaActivityMarker();

    int rtti() const override;

    void setInfoText(const QString& info);
    const QString& infoText() const;

private:
    QString mInfoText;
};

// An alarm event: a 10 x 10 pixel symbol without lines at (xValue, yValue).
class KaActivityAlarmMarker : public KaActivityMarker
{
public:
    KaActivityAlarmMarker(double xValue, double yValue, const QColor& color, QwtSymbol::Style symbolStyle);
};

Q_DECLARE_METATYPE(KaActivityAlarmMarker*)

// The symbol of an alarm marker: style, 10 x 10 pixels, coloured by the
// symbol's own rule (outline or fill, by the style).
QwtSymbol* kaAlarmSymbol(const QColor& color, QwtSymbol::Style symbolStyle);

// Many alarm markers in one plot item, each drawn as a KaActivityAlarmMarker
// at the same place would be. A plot of a marker item per event draws and
// walks all of them on every redraw; this one keeps its markers ordered by
// x (the frame number), so that drawing and the tracker find the few in
// view or near the mouse by binary search. Markers of the same colour and
// symbol share one symbol object.
class KaActivityMarkerLayer : public QwtPlotItem
{
public:
    struct Marker
    {
        double x = 0.0;
        double y = 0.0;
        int symbol = 0; // index of the layer's symbol
        QString info;
    };

    KaActivityMarkerLayer();
    ~KaActivityMarkerLayer() override;
    KaActivityMarkerLayer(const KaActivityMarkerLayer&) = delete;
    KaActivityMarkerLayer& operator=(const KaActivityMarkerLayer&) = delete;

    int rtti() const override;

    // Adds a marker after those of the same or a smaller x. Markers come in
    // frame order, so this is an append.
    void append(double x, double y, const QColor& color, QwtSymbol::Style symbolStyle, const QString& info);
    // Removes the n markers of the smallest x (all when n >= size()).
    void removeFirst(size_t n);
    void clear();

    size_t size() const { return mMarkers.size(); }
    const Marker& marker(size_t i) const { return mMarkers[i]; }
    const QwtSymbol& symbol(size_t i) const { return *mSymbols[size_t(mMarkers[i].symbol)]; }
    // Symbols made so far: one per colour and style used.
    size_t symbolCount() const { return mSymbols.size(); }
    // The markers with lo <= x <= hi: indexes first .. last - 1.
    void range(double lo, double hi, size_t* first, size_t* last) const;

    // Only the markers within the canvas, each once per pixel it lands on.
    void draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
              const QRectF& canvasRect) const override;

private:
    int symbolIndex(const QColor& color, QwtSymbol::Style symbolStyle);

    std::deque<Marker> mMarkers;
    std::vector<QwtSymbol*> mSymbols; // owned
    // The style and colour each symbol was made with.
    std::vector<std::pair<QwtSymbol::Style, QRgb>> mSymbolKeys;
};

// The points of one curve: x is the frame number, y the value.
//
// Ownership: QwtPlotCurve::setData deletes the series the curve held before.
// A series that is kept elsewhere as well (the window keeps one per curve and
// appends to it) must therefore never be replaced through setData while the
// curve holds it; exchange it with swapData, which hands the previous series
// back undeleted (and then call itemChanged(), which swapData does not).
// Whatever a curve holds when it is deleted is deleted with it. Never keep a
// series in a smart pointer.
class KaActivityCurveData : public QwtSeriesData<QPointF>
{
public:
    KaActivityCurveData();
    // A series of whole frame numbers and 16-bit raw values shown times
    // rawScale (the live values of the results, five series per range
    // gate): a point takes 8 bytes instead of 16, and sample() gives
    // exactly QPointF(x, raw * rawScale). A point appended that is not of
    // that form turns the series into a plain one, every point kept as it
    // was.
    explicit KaActivityCurveData(double rawScale);

    size_t size() const override;
    QPointF sample(size_t i) const override;

    // Adds the point at the end; no sorting. A series of raw values checks
    // only that the raw form gives the point back exactly.
    void append(const QPointF& point);
    // Adds the point (x, raw * rawScale); a series made without a scale
    // takes 1.
    void appendRaw(int x, quint16 raw);
    // Removes the n oldest points (all of them when n >= size()). A long
    // series drops its oldest points one by one as new ones come, so the
    // points are kept in blocks: appending and removing never move the
    // others, and no series grows or shrinks by copying all it holds. A
    // block emptied at the front is kept for the next one needed at the
    // end, so that a full series takes no new memory.
    void removeFirst(size_t n);
    // Removes all points; the cached rectangle is invalid again.
    void clear();
    // A copy of the points, oldest first.
    QVector<QPointF> samples() const;
    // The bytes one point takes.
    size_t pointBytes() const;

    // The rectangle of all points, computed on every call (so points appended
    // since the last call are always covered) and cached.
    QRectF boundingRect() const override;

    // Points per block: one allocation for this many appended points (a
    // result appends one point to each series of every range gate).
    static constexpr size_t kBlockPoints = 512;

private:
    // Points of one kind in blocks of kBlockPoints.
    template <typename P>
    class Blocks
    {
    public:
        size_t size() const { return mSize; }
        P& at(size_t i) const { return mBlocks[(mFirst + i) / kBlockPoints][(mFirst + i) % kBlockPoints]; }
        void push(const P& p)
        {
            if (mFirst + mSize == mBlocks.size() * kBlockPoints)
                mBlocks.push_back(mSpare ? std::move(mSpare) : Block(new P[kBlockPoints]));
            ++mSize;
            at(mSize - 1) = p;
        }
        void removeFirst(size_t n)
        {
            if (n >= mSize) {
                mBlocks.clear();
                mSpare.reset();
                mFirst = 0;
                mSize = 0;
                return;
            }
            mFirst += n;
            mSize -= n;
            while (mFirst >= kBlockPoints) {
                mSpare = std::move(mBlocks.front());
                mBlocks.pop_front();
                mFirst -= kBlockPoints;
            }
        }

    private:
        using Block = std::unique_ptr<P[]>;
        std::deque<Block> mBlocks;
        Block mSpare;      // the block emptied last at the front
        size_t mFirst = 0; // where the oldest point lies in the first block
        size_t mSize = 0;
    };
    struct RawPoint
    {
        qint32 x;
        quint16 raw;
    };

    QPointF fromRaw(const RawPoint& p) const { return QPointF(double(p.x), double(p.raw) * mRawScale); }
    // The raw points become plain ones, in their order.
    void toPlain();

    Blocks<QPointF> mPoints;
    Blocks<RawPoint> mRawPoints;
    bool mRaw = false; // the points are in mRawPoints
    double mRawScale = 1.0;
};

// Shows the info text of the program's marker nearest to the mouse.
class KaActivityPicker : public QwtPlotPicker
{
    Q_OBJECT

public:
    KaActivityPicker(int xAxis, int yAxis, QwtPicker::RubberBand rubberBand, QwtPicker::DisplayMode displayMode,
                     KaPlotActivities* plot);

    // The text of the nearest marker within a Manhattan distance of 9 plot
    // units (truncated), each marker measured in its own axes; otherwise empty.
    // Markers count in the plot's item order, those of a layer in its order.
    QwtText trackerText(const QPoint& pos) const override;

private:
    KaPlotActivities* mPlot;
};

class KaPlotActivities : public QwtPlot
{
    Q_OBJECT

public:
    explicit KaPlotActivities(QWidget* parent = nullptr);

public slots:
    // Moves the vertical line to (pos, 0) and redraws it. Only the line is
    // drawn again: it lies on an overlay above the canvas, whose curves come
    // back from its backing store unchanged.
    void setMarkerPos(double pos);
    // Moves the vertical line to the frame under the canvas pixel pos and
    // emits markerPosChanged; no redraw.
    void setMarkerScreenPos(const QPoint& pos);

signals:
    void markerPosChanged(QPointF pos);

private:
    QwtPlotMarker* mMarkerPos;
    QwtWidgetOverlay* mLineOverlay;
};

#endif
