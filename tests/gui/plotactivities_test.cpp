// The activity plot offscreen: the nearest-marker tracker, the frame line,
// the alarm marker, the layer of many markers, and the curve data with its
// ownership rule.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_text.h>

#include "guitest.h"
#include "kaglobals.h"
#include "kalivecurves.h"
#include "kaplotactivities.h"

namespace {

class DrawProbe : public QwtPlotItem
{
public:
    void draw(QPainter*, const QwtScaleMap&, const QwtScaleMap&, const QRectF&) const override { ++draws; }
    mutable int draws = 0;
};

class ActivitiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fine scales, so that a pixel is a small step in plot units.
        plot.enableAxis(QwtPlot::yRight);
        plot.setAxisScale(QwtPlot::xBottom, 90, 130);
        plot.setAxisScale(QwtPlot::yLeft, 0, 20);
        plot.setAxisScale(QwtPlot::yRight, 100, 120);
        plot.resize(900, 700);
        plot.show();
        ASSERT_TRUE(guitest::waitUntil([&] { return plot.canvas()->isVisible(); }));
        plot.replot();
        picker = plot.canvas()->findChild<KaActivityPicker*>();
        ASSERT_NE(picker, nullptr);
    }

    // The canvas column of frame x.
    int column(double x) const { return int(std::lround(plot.transform(QwtPlot::xBottom, x))); }

    // The canvas column in which the current-frame line is seen: yellow at
    // mid height, or -1.
    int lineColumn()
    {
        const QImage image = plot.canvas()->grab().toImage();
        const int y = image.height() / 2;
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(Qt::yellow))
                return x;
        return -1;
    }

    KaActivityMarker* addMarker(double x, double y, const QString& text, int yAxis = QwtPlot::yLeft)
    {
        auto* m = new KaActivityAlarmMarker(x, y, Qt::red, QwtSymbol::Rect);
        m->setInfoText(text);
        m->setYAxis(yAxis);
        m->attach(&plot); // the plot owns it
        return m;
    }

    // The same marker in a layer of the plot's (one per y axis, made on
    // first use).
    void addLayered(double x, double y, const QString& text, int yAxis = QwtPlot::yLeft)
    {
        KaActivityMarkerLayer*& layer = layers[yAxis == QwtPlot::yRight ? 1 : 0];
        if (!layer) {
            layer = new KaActivityMarkerLayer;
            layer->setYAxis(yAxis);
            layer->attach(&plot); // the plot owns it
        }
        layer->append(x, y, Qt::red, QwtSymbol::Rect, text);
    }

    // The canvas pixel nearest to (x, y) in the units of the given y axis,
    // and the plot position that pixel really stands for.
    QPoint pixel(double x, double y, int yAxis, QPointF* really = nullptr) const
    {
        const QPoint p(int(std::lround(plot.transform(QwtPlot::xBottom, x))),
                       int(std::lround(plot.transform(yAxis, y))));
        if (really)
            *really = QPointF(plot.invTransform(QwtPlot::xBottom, p.x()), plot.invTransform(yAxis, p.y()));
        return p;
    }

    KaPlotActivities plot;
    KaActivityPicker* picker = nullptr;
    KaActivityMarkerLayer* layers[2] = {nullptr, nullptr};
};

TEST_F(ActivitiesTest, NoMarkersNoText)
{
    EXPECT_TRUE(picker->trackerText(pixel(100, 2, QwtPlot::yLeft)).isEmpty());
    // Items of other types are not asked.
    auto* plain = new QwtPlotMarker;
    plain->setValue(100, 2);
    plain->attach(&plot);
    EXPECT_TRUE(picker->trackerText(pixel(100, 2, QwtPlot::yLeft)).isEmpty());
}

struct NearCase
{
    const char* name;
    int yAxis; // of the marker, and the units of the mouse's y
    QPointF marker;
    QPointF mouse;
    bool shown;
    friend void PrintTo(const NearCase& c, std::ostream* os) { *os << c.name; }
};

class ActivitiesNearest : public ActivitiesTest, public ::testing::WithParamInterface<NearCase>
{
};

TEST_P(ActivitiesNearest, ShowsTheMarkerWithinNine)
{
    const NearCase c = GetParam();
    addMarker(c.marker.x(), c.marker.y(), QStringLiteral("alarm"), c.yAxis);
    QPointF really;
    const QPoint p = pixel(c.mouse.x(), c.mouse.y(), c.yAxis, &really);
    // The pixel stands for the case's distance class.
    const double d = std::fabs(really.x() - c.marker.x()) + std::fabs(really.y() - c.marker.y());
    const double wanted = std::fabs(c.mouse.x() - c.marker.x()) + std::fabs(c.mouse.y() - c.marker.y());
    ASSERT_EQ(std::trunc(d), std::trunc(wanted)) << d;
    EXPECT_EQ(picker->trackerText(p).text(), c.shown ? QStringLiteral("alarm") : QString());
}

// Markers in a layer follow the same rule.
TEST_P(ActivitiesNearest, ShowsTheLayeredMarkerWithinNine)
{
    const NearCase c = GetParam();
    // Others of the layer, far from the mouse, change nothing.
    addLayered(c.marker.x() - 40, c.marker.y(), QStringLiteral("before"), c.yAxis);
    addLayered(c.marker.x(), c.marker.y(), QStringLiteral("alarm"), c.yAxis);
    addLayered(c.marker.x() + 40, c.marker.y(), QStringLiteral("after"), c.yAxis);
    const QPoint p = pixel(c.mouse.x(), c.mouse.y(), c.yAxis);
    EXPECT_EQ(picker->trackerText(p).text(), c.shown ? QStringLiteral("alarm") : QString());
}

INSTANTIATE_TEST_SUITE_P(Table, ActivitiesNearest,
                         ::testing::Values(
                             // 4.6 + 4.9 = 9.5, truncated to 9: shown.
                             NearCase{"LeftNinePointFive", QwtPlot::yLeft, {100, 2}, {104.6, 6.9}, true},
                             // 4.6 + 5.5 = 10.1, truncated to 10: not shown.
                             NearCase{"LeftTenPointOne", QwtPlot::yLeft, {100, 2}, {104.6, 7.5}, false},
                             NearCase{"LeftOnTop", QwtPlot::yLeft, {110, 10}, {110, 10}, true},
                             NearCase{"LeftFarInX", QwtPlot::yLeft, {100, 10}, {115.5, 10}, false},
                             // On the right axis, in its own units (100..120); in left-axis
                             // units the marker would be about a hundred away.
                             NearCase{"RightNinePointFive", QwtPlot::yRight, {100, 102}, {104.6, 106.9}, true},
                             NearCase{"RightTenPointOne", QwtPlot::yRight, {100, 102}, {104.6, 107.5}, false},
                             NearCase{"RightOnTop", QwtPlot::yRight, {120, 110}, {120, 110}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActivitiesTest, RightAxisMarkerIsNotMeasuredInLeftUnits)
{
    // Left: 0..20, right: 100..120. A left marker at value 10 and a right one
    // at 110 sit at the same height on the canvas.
    addMarker(100, 5, QStringLiteral("left"), QwtPlot::yLeft);
    addMarker(100, 110, QStringLiteral("right"), QwtPlot::yRight);
    // At left value 10 (right 110): left marker 5 away, right marker 0.
    EXPECT_EQ(picker->trackerText(pixel(100, 10, QwtPlot::yLeft)).text(), QStringLiteral("right"));
    // At left value 5 (right 105): left 0, right 5.
    EXPECT_EQ(picker->trackerText(pixel(100, 5, QwtPlot::yLeft)).text(), QStringLiteral("left"));
}

TEST_F(ActivitiesTest, EqualDistancesGoToTheFirstInItemOrder)
{
    // Distances 3.2 and 3.7: both 3.
    addMarker(100, 10, QStringLiteral("first"));
    addMarker(100, 10.5, QStringLiteral("second"));
    const QPoint p = pixel(103.2, 10, QwtPlot::yLeft);
    EXPECT_EQ(picker->trackerText(p).text(), QStringLiteral("first"));
    // A later marker strictly nearer wins.
    addMarker(102, 10, QStringLiteral("third"));
    EXPECT_EQ(picker->trackerText(p).text(), QStringLiteral("third"));
}

TEST_F(ActivitiesTest, EqualDistancesInALayerGoToTheFirstInItsOrderAndItemsInPlotOrder)
{
    // Distances 3.2 and 3.7: both 3.
    addLayered(100, 10, QStringLiteral("first"));
    addLayered(100, 10.5, QStringLiteral("second"));
    const QPoint p = pixel(103.2, 10, QwtPlot::yLeft);
    EXPECT_EQ(picker->trackerText(p).text(), QStringLiteral("first"));
    // A marker item after the layer at the same distance does not win...
    addMarker(100, 9.5, QStringLiteral("item"));
    EXPECT_EQ(picker->trackerText(p).text(), QStringLiteral("first"));
    // ...one strictly nearer does, and so does a nearer one of the layer.
    addMarker(102.5, 10, QStringLiteral("nearer item"));
    EXPECT_EQ(picker->trackerText(p).text(), QStringLiteral("nearer item"));
    addLayered(103, 10, QStringLiteral("nearest"));
    EXPECT_EQ(picker->trackerText(p).text(), QStringLiteral("nearest"));
}

TEST_F(ActivitiesTest, NearestWithEmptyTextShowsNothing)
{
    addMarker(100, 10, QStringLiteral("text"));
    addMarker(104, 10, QString());
    EXPECT_TRUE(picker->trackerText(pixel(104.5, 10, QwtPlot::yLeft)).isEmpty());
    EXPECT_EQ(picker->trackerText(pixel(100.5, 10, QwtPlot::yLeft)).text(), QStringLiteral("text"));
}

TEST_F(ActivitiesTest, HugeDistanceNeverWins)
{
    // Far beyond any integer: truncated to int it would wrap and look near.
    addMarker(1e12, 10, QStringLiteral("far"));
    addMarker(-3e9, 10, QStringLiteral("far too"));
    EXPECT_TRUE(picker->trackerText(pixel(100, 10, QwtPlot::yLeft)).isEmpty());
    addMarker(101, 11, QStringLiteral("near"));
    EXPECT_EQ(picker->trackerText(pixel(100, 10, QwtPlot::yLeft)).text(), QStringLiteral("near"));
}

// The line is drawn above the canvas: a replot after an axis change shows
// it at its frame's new column, and a new position replaces the old one.
TEST_F(ActivitiesTest, LineStaysAtItsFrameAcrossReplots)
{
    plot.setMarkerPos(100);
    ASSERT_TRUE(guitest::waitUntil([&] { return lineColumn() == column(100); }));
    const int before = column(100);
    plot.setAxisScale(QwtPlot::xBottom, 80, 110);
    plot.replot();
    ASSERT_NE(column(100), before);
    EXPECT_TRUE(guitest::waitUntil([&] { return lineColumn() == column(100); }));
    plot.setMarkerPos(95);
    EXPECT_TRUE(guitest::waitUntil([&] { return lineColumn() == column(95); }));
    // Only one line: nothing yellow is left at the old column.
    const QImage image = plot.canvas()->grab().toImage();
    EXPECT_NE(image.pixelColor(column(100), image.height() / 2), QColor(Qt::yellow));
}

TEST_F(ActivitiesTest, ClickMovesTheLineOnceWithoutRedrawAndSetMarkerPosRedrawsTheLine)
{
    auto* probe = new DrawProbe;
    probe->attach(&plot);
    plot.replot();
    ASSERT_TRUE(guitest::waitUntil([&] { return probe->draws > 0; }));
    const int draws = probe->draws;
    QSignalSpy spy(&plot, &KaPlotActivities::markerPosChanged);

    QPointF really;
    const QPoint p = pixel(112.3, 7, QwtPlot::yLeft, &really);
    QMouseEvent press(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(plot.canvas(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(plot.canvas(), &release);
    QApplication::processEvents();

    ASSERT_EQ(spy.count(), 1);
    const QPointF got = spy.at(0).at(0).toPointF();
    EXPECT_EQ(got, QPointF(really.x(), 0.0));
    EXPECT_NE(got.x(), std::round(got.x()));
    EXPECT_EQ(probe->draws, draws);

    // The line is drawn where it now is; the curves are not drawn again.
    plot.setMarkerPos(120);
    EXPECT_TRUE(guitest::waitUntil([&] { return lineColumn() == column(120); }));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(probe->draws, draws);
    EXPECT_EQ(spy.count(), 1);

    // The line is the plot's one marker that is not the program's.
    const auto markers = plot.itemList(QwtPlotItem::Rtti_PlotMarker);
    ASSERT_EQ(markers.size(), 1);
    const auto* line = static_cast<const QwtPlotMarker*>(markers.first());
    EXPECT_EQ(line->value(), QPointF(120, 0));
    EXPECT_EQ(line->lineStyle(), QwtPlotMarker::VLine);
}

// Draws the given markers, as marker items or as layers, on a plot of the
// fixture's scales and returns the canvas.
QImage drawMarkers(bool layered, const std::vector<std::tuple<double, double, QColor, QwtSymbol::Style, int>>& ms)
{
    KaPlotActivities plot;
    plot.enableAxis(QwtPlot::yRight);
    plot.setAxisScale(QwtPlot::xBottom, 90, 130);
    plot.setAxisScale(QwtPlot::yLeft, 0, 20);
    plot.setAxisScale(QwtPlot::yRight, 100, 120);
    plot.resize(900, 700);
    plot.setMarkerPos(-1000); // the frame line out of sight
    KaActivityMarkerLayer* layers[2] = {nullptr, nullptr};
    for (const auto& m : ms) {
        const int yAxis = std::get<4>(m);
        if (!layered) {
            auto* item = new KaActivityAlarmMarker(std::get<0>(m), std::get<1>(m), std::get<2>(m), std::get<3>(m));
            item->setYAxis(yAxis);
            item->attach(&plot);
            continue;
        }
        KaActivityMarkerLayer*& layer = layers[yAxis == QwtPlot::yRight ? 1 : 0];
        if (!layer) {
            layer = new KaActivityMarkerLayer;
            layer->setYAxis(yAxis);
            layer->attach(&plot);
        }
        layer->append(std::get<0>(m), std::get<1>(m), std::get<2>(m), std::get<3>(m), QString());
    }
    plot.show();
    EXPECT_TRUE(guitest::waitUntil([&] { return plot.canvas()->isVisible(); }));
    plot.replot();
    return plot.canvas()->grab().toImage();
}

// The layer shows what a marker item per event showed: the same symbols in
// the same colours at the same places, later ones over earlier ones, also
// where many fall on one pixel, at the canvas's edges, and on the right axis.
TEST(ActivityMarkerLayer, DrawsWhatMarkerItemsDraw)
{
    std::vector<std::tuple<double, double, QColor, QwtSymbol::Style, int>> ms;
    const QwtSymbol::Style styles[] = {QwtSymbol::Rect,      QwtSymbol::Diamond, QwtSymbol::UTriangle,
                                       QwtSymbol::DTriangle, QwtSymbol::Hexagon, QwtSymbol::XCross};
    const QColor colours[] = {Qt::green, Qt::darkGreen, Qt::red, Qt::blue, Qt::yellow};
    // Three instances flag every tenth of a frame: dozens of markers per
    // pixel column, alternating symbols.
    for (int k = 0; k < 1200; ++k) {
        const double x = 88 + k * 0.037;
        ms.emplace_back(x, 1 + (k % 3), colours[k % 5], styles[k % 6], QwtPlot::yLeft);
        if (k % 7 == 0)
            ms.emplace_back(x, 110 + (k % 4), colours[(k + 2) % 5], styles[(k + 1) % 6], QwtPlot::yRight);
    }
    // Two symbols in turn, ten markers per pixel, on the same spot.
    for (int k = 0; k < 600; ++k)
        ms.emplace_back(100 + k * 0.004, 15.02 + (k % 2) * 0.03, k % 2 ? Qt::blue : Qt::green,
                        k % 2 ? QwtSymbol::Diamond : QwtSymbol::Rect, QwtPlot::yLeft);
    // An overlap whose order decides the colour on top: red, blue, red.
    ms.emplace_back(120, 10, Qt::red, QwtSymbol::Rect, QwtPlot::yLeft);
    ms.emplace_back(120.05, 10.05, Qt::blue, QwtSymbol::Rect, QwtPlot::yLeft);
    ms.emplace_back(120, 10, Qt::red, QwtSymbol::Rect, QwtPlot::yLeft);
    // Just beyond the edges, partly shown; far beyond, not at all.
    ms.emplace_back(89.9, 19.9, Qt::blue, QwtSymbol::Hexagon, QwtPlot::yLeft);
    ms.emplace_back(130.1, 0.1, Qt::red, QwtSymbol::DTriangle, QwtPlot::yLeft);
    ms.emplace_back(1e6, 5, Qt::red, QwtSymbol::Rect, QwtPlot::yLeft);
    std::stable_sort(ms.begin(), ms.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });

    const QImage items = drawMarkers(false, ms);
    const QImage layered = drawMarkers(true, ms);
    ASSERT_EQ(items.size(), layered.size());
    int differing = 0;
    for (int y = 0; y < items.height(); ++y)
        for (int x = 0; x < items.width(); ++x)
            if (items.pixel(x, y) != layered.pixel(x, y))
                ++differing;
    EXPECT_EQ(differing, 0);
    // Something was drawn at all.
    EXPECT_NE(items, drawMarkers(false, {}));
}

TEST(ActivityMarkerLayer, KeepsFrameOrderAndDropsTheOldest)
{
    KaActivityMarkerLayer layer;
    EXPECT_EQ(layer.rtti(), int(KaRtti_ActivityMarkerLayer));
    layer.append(10, 1, Qt::green, QwtSymbol::Rect, QStringLiteral("a"));
    layer.append(12, 2, Qt::red, QwtSymbol::XCross, QStringLiteral("b"));
    layer.append(12, 3, Qt::green, QwtSymbol::Rect, QStringLiteral("c"));
    // One that comes late goes to its place, after those of its frame.
    layer.append(11, 4, Qt::blue, QwtSymbol::Hexagon, QStringLiteral("d"));
    layer.append(10, 5, Qt::red, QwtSymbol::XCross, QStringLiteral("e"));
    QStringList order;
    for (size_t i = 0; i < layer.size(); ++i)
        order << layer.marker(i).info;
    EXPECT_EQ(order, (QStringList{"a", "e", "d", "b", "c"}));
    // Each marker keeps its own symbol: style, size and colour.
    EXPECT_EQ(layer.symbol(2).style(), QwtSymbol::Hexagon);
    EXPECT_EQ(layer.symbol(2).size(), QSize(10, 10));
    EXPECT_EQ(layer.symbol(2).brush().color(), QColor(Qt::blue));
    EXPECT_EQ(layer.symbol(1).style(), QwtSymbol::XCross);
    EXPECT_EQ(layer.symbol(1).pen().color(), QColor(Qt::red));
    EXPECT_EQ(layer.marker(4).y, 3.0);
    // Markers of one colour and style share their symbol.
    EXPECT_EQ(layer.symbolCount(), 3u);
    EXPECT_EQ(&layer.symbol(0), &layer.symbol(4));

    size_t first = 0, last = 0;
    layer.range(10.5, 12, &first, &last);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(last, 5u);
    layer.range(13, 20, &first, &last);
    EXPECT_EQ(first, last);

    layer.removeFirst(2);
    ASSERT_EQ(layer.size(), 3u);
    EXPECT_EQ(layer.marker(0).info, QStringLiteral("d"));
    layer.removeFirst(10);
    EXPECT_EQ(layer.size(), 0u);
    layer.append(1, 1, Qt::green, QwtSymbol::Rect, QString());
    layer.clear();
    EXPECT_EQ(layer.size(), 0u);
}

TEST(ActivityMarker, AlarmMarkerIsASquareOfTenAtItsPosition)
{
    KaActivityAlarmMarker m(42.5, 3.25, Qt::red, QwtSymbol::Rect);
    EXPECT_EQ(m.rtti(), int(KaRtti_ActivityMarker));
    EXPECT_EQ(m.value(), QPointF(42.5, 3.25));
    EXPECT_EQ(m.lineStyle(), QwtPlotMarker::NoLine);
    EXPECT_TRUE(m.title().isEmpty());
    EXPECT_TRUE(m.infoText().isEmpty());
    ASSERT_NE(m.symbol(), nullptr);
    EXPECT_EQ(m.symbol()->style(), QwtSymbol::Rect);
    EXPECT_EQ(m.symbol()->size(), QSize(10, 10));
    EXPECT_EQ(m.symbol()->brush().color(), QColor(Qt::red));
    m.setInfoText(QStringLiteral("Intern alarm"));
    EXPECT_EQ(m.infoText(), QStringLiteral("Intern alarm"));

    // It travels as a queued-signal value.
    const QVariant v = QVariant::fromValue(QList<KaActivityAlarmMarker*>{&m});
    EXPECT_EQ(QMetaType::typeName(v.userType()), QByteArray("QList<KaActivityAlarmMarker*>"));
    EXPECT_EQ(v.value<QList<KaActivityAlarmMarker*>>().value(0), &m);

    KaActivityMarker plain;
    EXPECT_EQ(plain.rtti(), int(KaRtti_ActivityMarker));
    EXPECT_EQ(plain.symbol(), nullptr);
}

// Reads the cached rectangle, which the base keeps protected.
class CurveData : public KaActivityCurveData
{
public:
    QRectF cached() const { return d_boundingRect; }
};

TEST(ActivityCurveData, BoundingRectCoversEveryPointAtOnce)
{
    CurveData d;
    EXPECT_EQ(d.cached(), QRectF(0, 0, -1, -1));
    const QRectF empty = d.boundingRect();
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(d.size(), 0u);

    d.append(QPointF(3, 4));
    EXPECT_EQ(d.boundingRect(), QRectF(3, 4, 0, 0));
    d.append(QPointF(-1, 10));
    d.append(QPointF(7, 5)); // unsorted, kept as appended
    EXPECT_EQ(d.boundingRect(), QRectF(-1, 4, 8, 6));
    EXPECT_EQ(d.cached(), QRectF(-1, 4, 8, 6));
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d.sample(0), QPointF(3, 4));
    EXPECT_EQ(d.sample(2), QPointF(7, 5));

    d.clear();
    EXPECT_EQ(d.size(), 0u);
    EXPECT_EQ(d.cached(), QRectF(0, 0, -1, -1));
    EXPECT_FALSE(d.boundingRect().isValid());
}

// A full series loses its oldest point for each new one: the newest stay,
// in order.
TEST(ActivityCurveData, TrimmingKeepsTheNewestPointsInOrder)
{
    KaActivityCurveData d;
    for (int i = 0; i < 25; ++i)
        d.append(QPointF(i, 100 + i));
    kaTrimSeries(&d, 20);
    ASSERT_EQ(d.size(), 20u);
    EXPECT_EQ(d.sample(0), QPointF(5, 105));
    EXPECT_EQ(d.sample(19), QPointF(24, 124));
    for (int i = 25; i < 3000; ++i) {
        d.append(QPointF(i, 100 + i));
        kaTrimSeries(&d, 20);
    }
    ASSERT_EQ(d.size(), 20u);
    const QVector<QPointF> all = d.samples();
    ASSERT_EQ(all.size(), 20);
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(all[k], QPointF(2980 + k, 3080 + k)) << k;
    EXPECT_EQ(d.boundingRect(), QRectF(2980, 3080, 19, 19));

    d.removeFirst(5);
    EXPECT_EQ(d.size(), 15u);
    EXPECT_EQ(d.sample(0), QPointF(2985, 3085));
    d.removeFirst(100);
    EXPECT_EQ(d.size(), 0u);
    EXPECT_TRUE(d.samples().isEmpty());
}

// The points live in blocks: series that cross block edges as they grow,
// lose points by ones and by many blocks at once, and empty and grow again
// keep exactly their newest points, in order. Plain series and series of
// raw live values alike.
TEST(ActivityCurveData, PointsAcrossBlocksStayInOrderAsTheSeriesMoves)
{
    const size_t block = KaActivityCurveData::kBlockPoints;
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw" : "plain");
        KaActivityCurveData plain;
        KaActivityCurveData live(0.1);
        KaActivityCurveData& d = raw ? live : plain;
        // Point number n: (n, -n) plain, (n, (n mod 65536) * 0.1) raw.
        const auto value = [&](size_t n) { return raw ? int(n % 65536) * 0.1 : -double(n); };
        size_t next = 0;   // the number of the next point appended
        size_t oldest = 0; // the number of the oldest point kept
        const auto check = [&](const char* when) {
            ASSERT_EQ(d.size(), next - oldest) << when;
            EXPECT_EQ(d.pointBytes(), raw ? 8u : sizeof(QPointF)) << when;
            for (size_t i : {size_t(0), d.size() / 3, d.size() / 2, d.size() - 1}) {
                if (i < d.size()) {
                    EXPECT_EQ(d.sample(i).x(), double(oldest + i)) << when << " " << i;
                    EXPECT_EQ(d.sample(i).y(), value(oldest + i)) << when << " " << i;
                }
            }
            const QVector<QPointF> all = d.samples();
            ASSERT_EQ(size_t(all.size()), d.size()) << when;
            for (int k = 0; k < all.size(); ++k) {
                ASSERT_EQ(all[k].x(), double(oldest + size_t(k))) << when << " " << k;
                ASSERT_EQ(all[k].y(), value(oldest + size_t(k))) << when << " " << k;
            }
        };
        const auto add = [&](size_t n, size_t keep) {
            for (size_t k = 0; k < n; ++k, ++next) {
                if (raw)
                    d.appendRaw(int(next), quint16(next % 65536));
                else
                    d.append(QPointF(double(next), -double(next)));
                kaTrimSeries(&d, int(keep));
                oldest = std::max(oldest, next + 1 > keep ? next + 1 - keep : 0);
            }
        };
        add(3 * block + 7, 10 * block); // grows over four blocks
        check("grown");
        add(5 * block + 3, 2 * block + 5); // full: one out for each one in
        check("full");
        d.removeFirst(block + 1); // a block and one point at once
        oldest += block + 1;
        check("a block dropped");
        d.removeFirst(d.size() - 1); // all but the newest
        oldest = next - 1;
        check("one left");
        d.removeFirst(1);
        oldest = next;
        check("empty");
        add(block + 2, 4 * block); // grows again from nothing
        check("grown again");
    }
}

// A series of raw live values gives back exactly the points the window
// made of them before (x the frame number, y the raw value times the
// scale, both as doubles), whether the raw value or the point is appended.
TEST(ActivityCurveData, RawLiveValuesGiveBackTheirPointsExactly)
{
    const int frames[] = {0, 1, 86399, 2000000000, -3};
    const quint16 raws[] = {0, 1, 7, 123, 12345, 65535};
    for (const double scale : {1.0, 0.1}) {
        KaActivityCurveData byRaw(scale);
        KaActivityCurveData byPoint(scale);
        std::vector<QPointF> want;
        for (int f : frames) {
            for (quint16 v : raws) {
                want.emplace_back(f, v * scale); // as the window computes it
                byRaw.appendRaw(f, v);
                byPoint.append(want.back());
            }
        }
        for (const KaActivityCurveData* d : {&byRaw, &byPoint}) {
            SCOPED_TRACE(scale);
            EXPECT_EQ(d->pointBytes(), 8u);
            ASSERT_EQ(d->size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                const QPointF got = d->sample(i);
                EXPECT_EQ(std::memcmp(&got, &want[i], sizeof(QPointF)), 0)
                    << i << ": " << got.x() << "," << got.y() << " for " << want[i].x() << "," << want[i].y();
            }
        }
    }
}

// A point that raw values cannot give back exactly turns the series into a
// plain one: the points before it, it and those after it are all kept
// exactly, in order.
TEST(ActivityCurveData, APointNotOfTheRawFormTurnsTheSeriesPlainKeepingEveryPoint)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QPointF odd[] = {QPointF(1.5, 1.0), QPointF(3e9, 1.0),  QPointF(-3e9, 1.0),  QPointF(5, -1.0),
                           QPointF(5, 0.05),  QPointF(5, 0.1234), QPointF(5, 70000.0), QPointF(5, -0.0),
                           QPointF(5, nan),   QPointF(nan, 1.0),  QPointF(5, inf),     QPointF(5, 6553.6)};
    const size_t block = KaActivityCurveData::kBlockPoints;
    for (const QPointF& p : odd) {
        SCOPED_TRACE(::testing::Message() << p.x() << "," << p.y());
        KaActivityCurveData d(0.1);
        std::vector<QPointF> want;
        for (size_t n = 0; n < block + 90; ++n) {
            d.appendRaw(int(n), quint16(n * 3));
            want.emplace_back(int(n), int(n * 3) * 0.1);
        }
        d.removeFirst(100);
        want.erase(want.begin(), want.begin() + 100);
        ASSERT_EQ(d.pointBytes(), 8u);

        d.append(p);
        want.push_back(p);
        d.appendRaw(9000, 42);
        want.emplace_back(9000, 42 * 0.1);
        d.append(QPointF(9001, 2.0));
        want.emplace_back(9001, 2.0);

        EXPECT_EQ(d.pointBytes(), sizeof(QPointF));
        ASSERT_EQ(d.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            const QPointF got = d.sample(i);
            ASSERT_EQ(std::memcmp(&got, &want[i], sizeof(QPointF)), 0) << i;
        }
    }
}

// Records its deletion.
class TrackedData : public KaActivityCurveData
{
public:
    explicit TrackedData(bool* deleted) : mDeleted(deleted) {}
    ~TrackedData() override { *mDeleted = true; }

private:
    bool* mDeleted;
};

TEST(ActivityCurveData, SetDataDeletesTheOldSeriesSwapDataHandsItBack)
{
    bool aGone = false, bGone = false, cGone = false;
    auto* a = new TrackedData(&aGone);
    auto* b = new TrackedData(&bGone);
    auto* c = new TrackedData(&cGone);
    a->append(QPointF(1, 1));
    b->append(QPointF(2, 2));
    {
        KaPlotActivities plot;
        auto* curve = new QwtPlotCurve;
        curve->attach(&plot); // the plot owns it
        curve->setData(a);
        plot.replot();

        // Exchanged: the curve shows b; a comes back undeleted.
        QwtSeriesData<QPointF>* back = curve->swapData(b);
        curve->itemChanged();
        EXPECT_EQ(back, a);
        EXPECT_FALSE(aGone);
        EXPECT_EQ(back->sample(0), QPointF(1, 1));
        EXPECT_EQ(curve->data(), b);
        plot.replot();

        // Replaced: the curve deletes what it held.
        curve->setData(c);
        EXPECT_TRUE(bGone);
        EXPECT_FALSE(cGone);
        delete back;
        EXPECT_TRUE(aGone);
    }
    // The plot deleted the curve and the curve its series.
    EXPECT_TRUE(cGone);
}

TEST_F(ActivitiesTest, CurvesOfCurveDataDraw)
{
    auto* data = new KaActivityCurveData;
    for (int i = 0; i < 1000; ++i)
        data->append(QPointF(90 + i * 0.04, 10 + 5 * std::sin(i * 0.01)));
    auto* curve = new QwtPlotCurve;
    curve->setData(data);
    curve->attach(&plot);
    plot.setAxisAutoScale(QwtPlot::yLeft);
    plot.replot();
    EXPECT_FALSE(plot.canvas()->grab().isNull());
    // Appending after the curve took the series is seen by the next replot.
    data->append(QPointF(200, 40));
    plot.setAxisAutoScale(QwtPlot::xBottom);
    plot.replot();
    EXPECT_GE(plot.axisScaleDiv(QwtPlot::xBottom).upperBound(), 200);
    EXPECT_GE(plot.axisScaleDiv(QwtPlot::yLeft).upperBound(), 40);
}

} // namespace
