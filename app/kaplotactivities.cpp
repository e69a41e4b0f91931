#include "kaplotactivities.h"

#include <QBrush>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>
#include <qwt_text.h>
#include <qwt_widget_overlay.h>

#include "kaglobals.h"

namespace {

// The current-frame line. It is one of the plot's items like any marker,
// but the canvas does not draw it: the overlay above the canvas does, so
// that moving it repaints the line and leaves the curves alone.
class KaFrameLine : public QwtPlotMarker
{
public:
    KaFrameLine() : QwtPlotMarker(QString()) {}

    void draw(QPainter*, const QwtScaleMap&, const QwtScaleMap&, const QRectF&) const override {}

    void drawOnOverlay(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                       const QRectF& canvasRect) const
    {
        QwtPlotMarker::draw(painter, xMap, yMap, canvasRect);
    }
};

// Covers the canvas without a mask: a repaint of the overlay restores the
// canvas below from its backing store and draws the line on it.
class KaFrameLineOverlay : public QwtWidgetOverlay
{
public:
    KaFrameLineOverlay(QwtPlot* plot, const KaFrameLine* line)
        : QwtWidgetOverlay(plot->canvas()), mPlot(plot), mLine(line)
    {
        setMaskMode(QwtWidgetOverlay::NoMask);
    }

protected:
    void drawOverlay(QPainter* painter) const override
    {
        if (!mLine->isVisible() || mLine->plot() != mPlot)
            return;
        mLine->drawOnOverlay(painter, mPlot->canvasMap(mLine->xAxis()), mPlot->canvasMap(mLine->yAxis()),
                             mPlot->canvas()->contentsRect());
    }

private:
    QwtPlot* mPlot;
    const KaFrameLine* mLine;
};

} // namespace

KaActivityMarker::KaActivityMarker() : QwtPlotMarker(QString())
{
}

int KaActivityMarker::rtti() const
{
    return KaRtti_ActivityMarker;
}

void KaActivityMarker::setInfoText(const QString& info)
{
    mInfoText = info;
}

const QString& KaActivityMarker::infoText() const
{
    return mInfoText;
}

QwtSymbol* kaAlarmSymbol(const QColor& color, QwtSymbol::Style symbolStyle)
{
    auto* symbol = new QwtSymbol(symbolStyle);
    symbol->setSize(10);
    symbol->setColor(color);
    return symbol;
}

KaActivityAlarmMarker::KaActivityAlarmMarker(double xValue, double yValue, const QColor& color,
                                             QwtSymbol::Style symbolStyle)
{
    setLineStyle(QwtPlotMarker::NoLine);
    setSymbol(kaAlarmSymbol(color, symbolStyle)); // the marker owns the symbol
    setValue(xValue, yValue);
}

KaActivityMarkerLayer::KaActivityMarkerLayer() : QwtPlotItem(QwtText())
{
    // Where the marker items were: above the curves.
    setZ(30.0);
}

KaActivityMarkerLayer::~KaActivityMarkerLayer()
{
    for (QwtSymbol* s : mSymbols)
        delete s;
}

int KaActivityMarkerLayer::rtti() const
{
    return KaRtti_ActivityMarkerLayer;
}

int KaActivityMarkerLayer::symbolIndex(const QColor& color, QwtSymbol::Style symbolStyle)
{
    // A handful of colour and symbol pairs exist: a look through them all
    // is cheaper than any index.
    const QRgb rgba = color.rgba();
    for (size_t i = 0; i < mSymbolKeys.size(); ++i)
        if (mSymbolKeys[i].first == symbolStyle && mSymbolKeys[i].second == rgba)
            return int(i);
    mSymbols.push_back(kaAlarmSymbol(color, symbolStyle));
    mSymbolKeys.emplace_back(symbolStyle, rgba);
    return int(mSymbols.size() - 1);
}

void KaActivityMarkerLayer::append(double x, double y, const QColor& color, QwtSymbol::Style symbolStyle,
                                   const QString& info)
{
    Marker m;
    m.x = x;
    m.y = y;
    m.symbol = symbolIndex(color, symbolStyle);
    m.info = info;
    if (mMarkers.empty() || !(x < mMarkers.back().x)) {
        mMarkers.push_back(std::move(m));
    } else {
        const auto at =
            std::upper_bound(mMarkers.begin(), mMarkers.end(), x, [](double v, const Marker& e) { return v < e.x; });
        mMarkers.insert(at, std::move(m));
    }
    itemChanged();
}

void KaActivityMarkerLayer::removeFirst(size_t n)
{
    if (n == 0)
        return;
    if (n >= mMarkers.size())
        mMarkers.clear();
    else
        mMarkers.erase(mMarkers.begin(), mMarkers.begin() + std::ptrdiff_t(n));
    itemChanged();
}

void KaActivityMarkerLayer::clear()
{
    mMarkers.clear();
    itemChanged();
}

void KaActivityMarkerLayer::range(double lo, double hi, size_t* first, size_t* last) const
{
    const auto b =
        std::lower_bound(mMarkers.begin(), mMarkers.end(), lo, [](const Marker& e, double v) { return e.x < v; });
    const auto e = std::upper_bound(b, mMarkers.end(), hi, [](double v, const Marker& m) { return v < m.x; });
    *first = size_t(b - mMarkers.begin());
    *last = size_t(e - mMarkers.begin());
}

void KaActivityMarkerLayer::draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                                 const QRectF& canvasRect) const
{
    if (mMarkers.empty())
        return;
    // A marker is drawn when its centre lies within a symbol's size of the
    // canvas (the rule of QwtPlotMarker); the symbols are 10 pixels.
    double lo = xMap.invTransform(canvasRect.left() - 10.0);
    double hi = xMap.invTransform(canvasRect.right() + 10.0);
    if (hi < lo)
        std::swap(lo, hi);
    size_t first = 0, last = 0;
    range(lo, hi, &first, &last);

    // Later markers lie over earlier ones. A symbol is drawn as one opaque
    // image at its rounded position, so a marker that a later one of the
    // same symbol at the same pixel covers changes nothing: it is left out.
    // Thousands of markers in view then cost no more than the pixels they
    // fill.
    struct Spot
    {
        QPointF pos;
        int symbol;
    };
    std::vector<Spot> spots;
    std::unordered_set<quint64> seen;
    spots.reserve(std::min<size_t>(last - first, 4096));
    for (size_t i = last; i-- > first;) {
        const Marker& m = mMarkers[i];
        const QPointF pos(xMap.transform(m.x), yMap.transform(m.y));
        const QSizeF sz = mSymbols[size_t(m.symbol)]->size();
        const QRectF clip = canvasRect.adjusted(-sz.width(), -sz.height(), sz.width(), sz.height());
        if (!clip.contains(pos))
            continue;
        const quint64 key = (quint64(quint16(m.symbol)) << 48) | (quint64(quint32(qRound(pos.x())) & 0xffffffu) << 24) |
                            quint64(quint32(qRound(pos.y())) & 0xffffffu);
        if (!seen.insert(key).second)
            continue;
        spots.push_back({pos, m.symbol});
    }
    for (auto it = spots.rbegin(); it != spots.rend(); ++it)
        mSymbols[size_t(it->symbol)]->drawSymbol(painter, it->pos);
}

KaActivityCurveData::KaActivityCurveData() = default;

KaActivityCurveData::KaActivityCurveData(double rawScale) : mRaw(true), mRawScale(rawScale)
{
}

size_t KaActivityCurveData::size() const
{
    return mRaw ? mRawPoints.size() : mPoints.size();
}

QPointF KaActivityCurveData::sample(size_t i) const
{
    return mRaw ? fromRaw(mRawPoints.at(i)) : mPoints.at(i);
}

void KaActivityCurveData::append(const QPointF& point)
{
    if (mRaw) {
        // Kept raw only when the raw point gives back this very point (its
        // doubles compared as they are: QPointF's == is fuzzy).
        const double x = point.x();
        const double raw = point.y() / mRawScale;
        if (x >= double(std::numeric_limits<qint32>::min()) && x <= double(std::numeric_limits<qint32>::max()) &&
            double(qint32(x)) == x && raw >= 0.0 && raw <= 65535.0 && !std::signbit(point.y())) {
            const RawPoint p{qint32(x), quint16(std::lround(raw))};
            if (fromRaw(p).y() == point.y()) {
                mRawPoints.push(p);
                return;
            }
        }
        toPlain();
    }
    mPoints.push(point);
}

void KaActivityCurveData::appendRaw(int x, quint16 raw)
{
    if (mRaw)
        mRawPoints.push(RawPoint{qint32(x), raw});
    else
        mPoints.push(QPointF(x, raw * mRawScale));
}

void KaActivityCurveData::toPlain()
{
    for (size_t i = 0; i < mRawPoints.size(); ++i)
        mPoints.push(fromRaw(mRawPoints.at(i)));
    mRawPoints.removeFirst(mRawPoints.size());
    mRaw = false;
}

void KaActivityCurveData::removeFirst(size_t n)
{
    if (mRaw)
        mRawPoints.removeFirst(n);
    else
        mPoints.removeFirst(n);
}

void KaActivityCurveData::clear()
{
    removeFirst(size());
    d_boundingRect = QRectF(0.0, 0.0, -1.0, -1.0);
}

QVector<QPointF> KaActivityCurveData::samples() const
{
    QVector<QPointF> out;
    out.reserve(int(size()));
    for (size_t i = 0; i < size(); ++i)
        out.append(sample(i));
    return out;
}

size_t KaActivityCurveData::pointBytes() const
{
    return mRaw ? sizeof(RawPoint) : sizeof(QPointF);
}

QRectF KaActivityCurveData::boundingRect() const
{
    d_boundingRect = qwtBoundingRect(*this);
    return d_boundingRect;
}

KaActivityPicker::KaActivityPicker(int xAxis, int yAxis, QwtPicker::RubberBand rubberBand,
                                   QwtPicker::DisplayMode displayMode, KaPlotActivities* plot)
    : QwtPlotPicker(xAxis, yAxis, rubberBand, displayMode, plot->canvas()), mPlot(plot)
{
}

QwtText KaActivityPicker::trackerText(const QPoint& pos) const
{
    const QString* best = nullptr;
    double bestDistance = 0.0;
    // Kept as a double: a marker far away can never wrap into a small
    // integer distance.
    auto consider = [&](double x, double y, const QPointF& at, const QString& text) {
        const double distance = std::trunc(std::fabs(x - at.x()) + std::fabs(y - at.y()));
        if (std::isnan(distance))
            return;
        if (!best || distance < bestDistance) {
            best = &text;
            bestDistance = distance;
        }
    };
    for (const QwtPlotItem* item : mPlot->itemList()) {
        const int type = item->rtti();
        if (type != KaRtti_ActivityMarker && type != KaRtti_ActivityMarkerLayer)
            continue;
        // Each marker in the units of its own axes: rain and water-level
        // markers sit on the right axis.
        const double x = mPlot->canvasMap(item->xAxis()).invTransform(pos.x());
        const double y = mPlot->canvasMap(item->yAxis()).invTransform(pos.y());
        if (type == KaRtti_ActivityMarkerLayer) {
            const auto* layer = static_cast<const KaActivityMarkerLayer*>(item);
            // Only markers less than 10 frames away can be within 9.
            size_t first = 0, last = 0;
            layer->range(x - 10.0, x + 10.0, &first, &last);
            for (size_t i = first; i < last; ++i) {
                const KaActivityMarkerLayer::Marker& m = layer->marker(i);
                consider(x, y, QPointF(m.x, m.y), m.info);
            }
            continue;
        }
        const auto* marker = dynamic_cast<const KaActivityMarker*>(item);
        if (!marker)
            continue;
        // A marker's bounding rectangle in this Qwt is always the invalid
        // one; its centre would be the marker's position, taken directly.
        consider(x, y, marker->value(), marker->infoText());
    }
    if (best && bestDistance <= 9.0)
        return QwtText(*best);
    return QwtText();
}

KaPlotActivities::KaPlotActivities(QWidget* parent) : QwtPlot(parent)
{
    auto* line = new KaFrameLine;
    mMarkerPos = line;
    mMarkerPos->setLinePen(QPen(QBrush(Qt::yellow, Qt::SolidPattern), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    mMarkerPos->setLineStyle(QwtPlotMarker::VLine);
    mMarkerPos->attach(this); // the plot owns it
    mMarkerPos->setValue(0.0, 0.0);
    // A child of the canvas, deleted with it.
    mLineOverlay = new KaFrameLineOverlay(this, line);
    mLineOverlay->show();

    // A child of the canvas, deleted with it.
    auto* picker =
        new KaActivityPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::CrossRubberBand, QwtPicker::AlwaysOn, this);
    picker->setStateMachine(new QwtPickerClickPointMachine);
    picker->setTrackerPen(QPen(Qt::black));

    connect(picker, QOverload<const QPoint&>::of(&QwtPicker::appended), this, &KaPlotActivities::setMarkerScreenPos);
}

void KaPlotActivities::setMarkerPos(double pos)
{
    if (mMarkerPos->value() == QPointF(pos, 0.0))
        return;
    mMarkerPos->setValue(pos, 0.0);
    mLineOverlay->updateOverlay();
}

void KaPlotActivities::setMarkerScreenPos(const QPoint& pos)
{
    const double x = invTransform(QwtPlot::xBottom, pos.x());
    mMarkerPos->setValue(x, 0.0);
    emit markerPosChanged(QPointF(x, 0.0));
}
