// The central plot offscreen: axes and colour bar, tracker, cross-hair,
// colours, and data the raster cannot hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>

#include <cmath>
#include <limits>

#include <qwt_matrix_raster_data.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>

#include "guitest.h"
#include "kaplotspectrogram.h"

namespace {

} // namespace

// GoogleTest finds PrintTo by argument-dependent lookup, so this overload has to stand in the
// global namespace beside QwtInterval. Inside the unnamed namespace it would not be found, and a
// failed EXPECT_EQ on two intervals would not print their bounds.
void PrintTo(const QwtInterval& i, std::ostream* os)
{
    *os << "[" << i.minValue() << ", " << i.maxValue() << "]";
}

namespace {

// Counts how often the plot draws its items: a replot draws them, a repaint
// from the canvas's backing store does not.
class DrawProbe : public QwtPlotItem
{
public:
    void draw(QPainter*, const QwtScaleMap&, const QwtScaleMap&, const QRectF&) const override { ++draws; }
    // Mutable because QwtPlotItem declares draw() const, and the count changes in it.
    mutable int draws = 0;
};

// A matrix of rows x cols whose cell (x, y) holds f(x, y).
template <typename F>
QVector<double> matrix(int rows, int cols, F f)
{
    // Values are appended row by row, so cell (x, y) ends up at index y * cols + x, the layout the
    // tests hand to setData. With cols = 20, cell (3, 2) is at index 43.
    QVector<double> v;
    v.reserve(rows * cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            v.append(f(x, y));
    return v;
}

// Gives each test a fresh, visible plot and its picker, plus helpers that convert between plot
// positions and canvas pixels and send mouse events. Expected positions come from the plot's own
// scale maps, so no test depends on the exact width of axes or margins.
class SpectrogramTest : public ::testing::Test
{
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests use picker without
    // checking it again. Waiting for visibility matters because the pixel helpers need a canvas
    // that has been laid out.
    void SetUp() override
    {
        plot.resize(700, 500);
        plot.show();
        ASSERT_TRUE(guitest::waitUntil([&] { return plot.canvas()->isVisible(); }));
        picker = plot.canvas()->findChild<KaPlotPicker*>();
        ASSERT_NE(picker, nullptr);
    }

    // The list is filtered by the Rtti value, which is what makes the static_cast valid. Returns
    // null when no spectrogram is attached. The item exists even while it has no data, so tests
    // check item()->data() for an empty plot.
    QwtPlotSpectrogram* item() const
    {
        const auto items = plot.itemList(QwtPlotItem::Rtti_PlotSpectrogram);
        return items.isEmpty() ? nullptr : static_cast<QwtPlotSpectrogram*>(items.first());
    }

    QwtInterval axis(int id)
    {
        // Scales set by setAxisScale take effect at the next axis update.
        plot.updateAxes();
        const QwtScaleDiv& d = plot.axisScaleDiv(id);
        return QwtInterval(d.lowerBound(), d.upperBound());
    }

    // The canvas pixel nearest to plot position (x, y).
    QPoint pixel(double x, double y) const
    {
        // Rounding to a whole pixel moves the position slightly: plotAt(pixel(x, y)) is close to
        // (x, y) but rarely equal. Tests that need the exact position therefore take it from
        // plotAt.
        return QPoint(int(std::lround(plot.transform(QwtPlot::xBottom, x))),
                      int(std::lround(plot.transform(QwtPlot::yLeft, y))));
    }

    // Inverse of pixel(), through the same two axes. Both follow the scales as last applied, so
    // call them after the replot that follows setData or setAxisScale.
    QPointF plotAt(const QPoint& p) const
    {
        return QPointF(plot.invTransform(QwtPlot::xBottom, p.x()), plot.invTransform(QwtPlot::yLeft, p.y()));
    }

    void moveTo(const QPoint& p)
    {
        QMouseEvent ev(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers before it returns, event filters on the canvas included, so a caller
        // can check its signal spy right after the move.
        QApplication::sendEvent(plot.canvas(), &ev);
    }

    void clickAt(const QPoint& p)
    {
        QMouseEvent press(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(plot.canvas(), &press);
        // The last button argument is the state after the event: the left button is held after the
        // press and no longer held after the release.
        QMouseEvent release(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(plot.canvas(), &release);
    }

    // A 20 x 16 matrix (cell value x + 0.01 y) over [0, 20] x [0, 16], shown.
    void showCells()
    {
        // The threshold comes first because setData is what applies it. The largest cell value is
        // 19.15, well inside 0 to 100.
        plot.setThreshold(100);
        plot.setData(matrix(16, 20, [](int x, int y) { return x + 0.01 * y; }), 20, 20, 16, 0, 0);
        plot.replot();
    }

    KaPlotSpectrogram plot;
    // Not owned: the picker is a child of the canvas and goes with the plot.
    KaPlotPicker* picker = nullptr;
};

TEST_F(SpectrogramTest, NewPlotShowsNothing)
{
    ASSERT_NE(item(), nullptr);
    EXPECT_EQ(item()->data(), nullptr);
    EXPECT_FALSE(plot.axisEnabled(QwtPlot::yRight));
    EXPECT_TRUE(picker->trackerText(QPoint(100, 100)).isEmpty());
    QSignalSpy spy(&plot, &KaPlotSpectrogram::currentPosChanged);
    moveTo(QPoint(100, 100));
    // A second move, at another position, shows that the silence is not peculiar to the first one.
    moveTo(QPoint(120, 110));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(SpectrogramTest, SetDataSetsAxesAndColourBar)
{
    plot.setThreshold(50);
    // 64 rows of 16 values with the origin at (2, -5): x runs from 2 to 2 + 16 = 18 and y from -5
    // to -5 + 64 = 59.
    plot.setData(QVector<double>(64 * 16, 1.0), 16, 16, 64, 2, -5);
    EXPECT_EQ(axis(QwtPlot::xBottom), QwtInterval(2, 18));
    EXPECT_EQ(axis(QwtPlot::yLeft), QwtInterval(-5, 59));
    EXPECT_TRUE(plot.axisEnabled(QwtPlot::yRight));
    EXPECT_EQ(axis(QwtPlot::yRight), QwtInterval(0, 50));
    const QwtScaleWidget* bar = plot.axisWidget(QwtPlot::yRight);
    EXPECT_TRUE(bar->isColorBarEnabled());
    EXPECT_EQ(bar->colorBarInterval(), QwtInterval(0, 50));

    const auto* data = dynamic_cast<const QwtMatrixRasterData*>(item()->data());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->interval(Qt::XAxis), QwtInterval(2, 18));
    EXPECT_EQ(data->interval(Qt::YAxis), QwtInterval(-5, 59));
    // The value range comes from the threshold, not from the data, whose values are all 1.
    EXPECT_EQ(data->interval(Qt::ZAxis), QwtInterval(0, 50));
    EXPECT_EQ(data->numRows(), 64);

    // The threshold is taken at the next setData only.
    plot.setThreshold(80);
    EXPECT_EQ(bar->colorBarInterval(), QwtInterval(0, 50));
    plot.setData(QVector<double>(16, 1.0), 16, 16, 1, 0, 0);
    EXPECT_EQ(bar->colorBarInterval(), QwtInterval(0, 80));
    EXPECT_EQ(axis(QwtPlot::yRight), QwtInterval(0, 80));

    // A threshold of 0: value range and right axis from 0 to 0.
    plot.setThreshold(0);
    plot.setData(QVector<double>(16, 1.0), 16, 16, 1, 0, 0);
    EXPECT_EQ(bar->colorBarInterval(), QwtInterval(0, 0));
    EXPECT_EQ(axis(QwtPlot::yRight), QwtInterval(0, 0));
    // No expectation follows: the point is that drawing with an empty value range returns
    // normally.
    plot.replot();
}

TEST_F(SpectrogramTest, EmptyDataRemovesOnlyTheImage)
{
    plot.setThreshold(50);
    plot.setData(QVector<double>(64 * 16, 1.0), 16, 16, 64, 2, 5);
    plot.setMarkerPos(QPointF(4.5, 7.25));
    // The geometry passed with the empty vector differs from the first on purpose. Were it used,
    // the axes would become 0 to 30 instead of staying at 2 to 18 and 5 to 69.
    plot.setData(QVector<double>(), 16, 30, 30, 0, 0);
    EXPECT_EQ(item()->data(), nullptr);
    EXPECT_EQ(axis(QwtPlot::xBottom), QwtInterval(2, 18));
    EXPECT_EQ(axis(QwtPlot::yLeft), QwtInterval(5, 69));
    EXPECT_TRUE(plot.axisEnabled(QwtPlot::yRight));
    EXPECT_EQ(plot.axisWidget(QwtPlot::yRight)->colorBarInterval(), QwtInterval(0, 50));
    EXPECT_EQ(plot.markerPos(), QPointF(4.5, 7.25));
    EXPECT_TRUE(picker->trackerText(QPoint(100, 100)).isEmpty());
    plot.replot();
}

struct BadShape
{
    const char* name;
    // size is the number of values in the vector and is set independently of the other three, so a
    // case can make them contradict each other.
    int size, numColumns, width, height;
    friend void PrintTo(const BadShape& c, std::ostream* os) { *os << c.name; }
};

// SpectrogramTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would add a second Test base.
class SpectrogramBadShape : public SpectrogramTest, public ::testing::WithParamInterface<BadShape>
{
};

// Data the raster cannot index: an empty plot, and nothing reads outside
// the vector when it is drawn or tracked (AddressSanitizer watches).
TEST_P(SpectrogramBadShape, ShowsAnEmptyPlot)
{
    const BadShape s = GetParam();
    plot.setThreshold(10);
    plot.setData(QVector<double>(s.size, 3.0), s.numColumns, s.width, s.height, 0, 0);
    EXPECT_EQ(item()->data(), nullptr);
    plot.replot();
    EXPECT_FALSE(plot.canvas()->grab().isNull());
    EXPECT_TRUE(picker->trackerText(QPoint(50, 50)).isEmpty());
}

// The first case has too few values: 5 / 8 gives no whole row. The others have 16 values, enough
// for a 4 x 4 matrix, so the zero or negative argument alone makes them unusable.
INSTANTIATE_TEST_SUITE_P(Shapes, SpectrogramBadShape,
                         ::testing::Values(BadShape{"ShorterThanOneRow", 5, 8, 8, 1},
                                           BadShape{"ZeroColumns", 16, 0, 4, 4},
                                           BadShape{"NegativeColumns", 16, -4, 4, 4},
                                           BadShape{"ZeroWidth", 16, 4, 0, 4}, BadShape{"ZeroHeight", 16, 4, 4, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpectrogramTest, OnlyWholeRowsReachTheRaster)
{
    plot.setThreshold(10);
    // 2 whole rows of 4 and 2 values of a third.
    plot.setData(matrix(3, 4, [](int x, int y) { return 10 * y + x; }).mid(0, 10), 4, 4, 2, 0, 0);
    const auto* data = dynamic_cast<const QwtMatrixRasterData*>(item()->data());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->numRows(), 2);
    EXPECT_EQ(data->valueMatrix().size(), 8);
    // Position (3.5, 1.5) lies in cell (3, 1), which holds 10 * 1 + 3 = 13. The exact match also
    // shows that values are not interpolated between cells.
    EXPECT_EQ(data->value(3.5, 1.5), 13.0);
    plot.replot();
    EXPECT_FALSE(plot.canvas()->grab().isNull());
}

TEST_F(SpectrogramTest, TrackerShowsCellAndValueAndPlotEmitsThem)
{
    plot.setThreshold(100);
    // Cell (3, 12) holds 5.26, the others 1.
    plot.setData(matrix(16, 8, [](int x, int y) { return x == 3 && y == 12 ? 5.26 : 1.0; }), 8, 8, 16, 0, 0);
    plot.replot();
    QSignalSpy spy(&plot, &KaPlotSpectrogram::currentPosChanged);

    const QPoint p = pixel(3.7, 12.2);
    const QPointF at = plotAt(p);
    // Guards the test's own premise: after rounding to a pixel the position must still lie inside
    // cell (3, 12), or the texts and signals below would be about a neighbour.
    ASSERT_TRUE(at.x() > 3 && at.x() < 4 && at.y() > 12 && at.y() < 13) << at.x() << " " << at.y();
    EXPECT_EQ(picker->trackerText(p).text(), QStringLiteral("3, 12 = 5.3"));

    moveTo(p);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toPoint(), QPoint(3, 12));
    // The signal carries the full value 5.26, while the tracker text above rounds it to one
    // decimal, 5.3.
    EXPECT_EQ(spy.at(0).at(1).toDouble(), 5.26);

    // The signal belongs to the position of its own move.
    moveTo(pixel(5.5, 2.5));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toPoint(), QPoint(5, 2));
    EXPECT_EQ(spy.at(1).at(1).toDouble(), 1.0);
    EXPECT_EQ(picker->plotPosition(), QPoint(5, 2));
}

TEST_F(SpectrogramTest, CoordinatesFloorTowardMinusInfinity)
{
    plot.setThreshold(100);
    plot.setData(matrix(4, 4, [](int x, int y) { return 10 * x + y + 0.3; }), 4, 4, 4, -2, -2);
    plot.replot();
    // -0.5 tells flooring from truncation: flooring gives -1, truncation would give 0 and so a
    // different cell.
    const QPoint p = pixel(-0.5, -0.5);
    const QPointF at = plotAt(p);
    ASSERT_TRUE(at.x() > -1 && at.x() < 0 && at.y() > -1 && at.y() < 0);
    // Cell (1, 1) of the matrix lies at plot (-1, -1).
    EXPECT_EQ(picker->trackerText(p).text(), QStringLiteral("-1, -1 = 11.3"));
}

TEST_F(SpectrogramTest, NoTextAndNoSignalWhereThereIsNoValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    plot.setThreshold(100);
    plot.setData(matrix(4, 4, [&](int x, int y) { return x == 1 && y == 1 ? nan : 2.0; }), 4, 4, 4, 0, 0);
    // Wider axes than the data: the left part of the canvas has no cell.
    plot.setAxisScale(QwtPlot::xBottom, -4, 4);
    // Replot also applies the new x scale, which pixel() below relies on. The scale is set after
    // setData because setData sets the axes itself.
    plot.replot();
    QSignalSpy spy(&plot, &KaPlotSpectrogram::currentPosChanged);

    moveTo(pixel(2.5, 2.5));
    // A move over a valid cell does emit, so a count that stays at 1 below means the later moves
    // were silent and not that the spy is deaf.
    ASSERT_EQ(spy.count(), 1);

    // The first position is inside the NaN cell (1, 1), the second left of the data, which starts
    // at x = 0.
    for (const QPointF& at : {QPointF(1.5, 1.5), QPointF(-2.5, 1.5)}) {
        EXPECT_TRUE(picker->trackerText(pixel(at.x(), at.y())).isEmpty()) << at.x();
        moveTo(pixel(at.x(), at.y()));
        EXPECT_EQ(spy.count(), 1) << at.x();
    }
}

TEST_F(SpectrogramTest, ClickMovesTheCrossHairOnceWithoutRedraw)
{
    showCells();
    auto* probe = new DrawProbe;
    probe->attach(&plot);
    plot.replot();
    ASSERT_TRUE(guitest::waitUntil([&] { return probe->draws > 0; }));
    // The baseline is taken after the wait, as the draw may come later than the return of
    // replot().
    const int draws = probe->draws;
    QSignalSpy spy(&plot, &KaPlotSpectrogram::markerPosChanged);

    const QPoint p = pixel(7.3, 4.6);
    clickAt(p);
    // Lets a redraw that the click might have queued happen now, so that it would show up in the
    // probe's count.
    QApplication::processEvents();
    ASSERT_EQ(spy.count(), 1);
    const QPointF at = plotAt(p);
    // Exact equality is possible because both sides come from the same whole pixel.
    EXPECT_EQ(spy.at(0).at(0).toPointF(), at);
    EXPECT_EQ(plot.markerPos(), at);
    EXPECT_NE(at.x(), std::floor(at.x())); // not snapped to a cell
    EXPECT_EQ(probe->draws, draws);

    // setMarkerPos moves it without a signal.
    plot.setMarkerPos(QPointF(1.25, 2.5));
    EXPECT_EQ(plot.marker()->value(), QPointF(1.25, 2.5));
    EXPECT_EQ(spy.count(), 1);
    QApplication::processEvents();
    EXPECT_EQ(probe->draws, draws);

    // The probe sees a real redraw.
    plot.replot();
    EXPECT_TRUE(guitest::waitUntil([&] { return probe->draws > draws; }));
}

struct ColourCase
{
    const char* name;
    QwtLinearColorMap::Mode mode;
    double value;  // of threshold 100
    QColor colour; // expected in the image
    friend void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }
};

class SpectrogramColour : public SpectrogramTest, public ::testing::WithParamInterface<ColourCase>
{
};

TEST_P(SpectrogramColour, CellHasTheColourOfItsMode)
{
    const ColourCase c = GetParam();
    plot.setColorMode(c.mode);
    plot.setThreshold(100);
    plot.setData(matrix(4, 4, [&](int x, int y) { return x == 2 && y == 1 ? c.value : 0.0; }), 4, 4, 4, 0, 0);
    plot.replot();
    // The image is rendered on the thread pool and drawn once it is there.
    ASSERT_TRUE(guitest::waitUntil([&] { return !plot.renderPending(); }));
    QApplication::processEvents();

    const QImage image = plot.canvas()->grab().toImage();
    // The centre of the one cell that holds the value, away from its edges, where a pixel could
    // belong to a neighbour with value 0.
    const QColor got = image.pixelColor(pixel(2.5, 1.5));
    // Two steps of tolerance cover the rounding of mixed colours, such as a channel halfway
    // between 0 and 255 at 127.5.
    EXPECT_NEAR(got.red(), c.colour.red(), 2);
    EXPECT_NEAR(got.green(), c.colour.green(), 2);
    EXPECT_NEAR(got.blue(), c.colour.blue(), 2);

    // The colour bar describes the image: the same mode.
    const auto* bar = dynamic_cast<const QwtLinearColorMap*>(plot.axisWidget(QwtPlot::yRight)->colorMap());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->mode(), c.mode);
    // The scale widget and the plot item each own a colour map of their own, so the mode has to
    // reach both and is checked in both.
    const auto* imageMap = dynamic_cast<const QwtLinearColorMap*>(item()->colorMap());
    ASSERT_NE(imageMap, nullptr);
    EXPECT_EQ(imageMap->mode(), c.mode);
}

// Scaled mode mixes the two neighbouring stops. At 25 of 100 the share is (0.25 - 0.2) / (0.3 -
// 0.2) = 0.5, so (0, 0, 128) and (0, 255, 255) give about (0, 127, 191). Fixed mode takes the stop
// at or below the value unmixed.
INSTANTIATE_TEST_SUITE_P(Modes, SpectrogramColour,
                         ::testing::Values(
                             // A quarter: halfway from dark blue (0.2) to cyan (0.3), or dark blue.
                             ColourCase{"ScaledQuarter", QwtLinearColorMap::ScaledColors, 25, QColor(0, 127, 191)},
                             ColourCase{"FixedQuarter", QwtLinearColorMap::FixedColors, 25, QColor(0, 0, 128)},
                             // Four fifths: halfway from green (0.6) to red (1.0), or green.
                             ColourCase{"ScaledHigh", QwtLinearColorMap::ScaledColors, 80, QColor(127, 127, 0)},
                             ColourCase{"FixedHigh", QwtLinearColorMap::FixedColors, 80, QColor(0, 255, 0)},
                             // Below the fifth both are dark blue; at the top both red.
                             ColourCase{"ScaledLow", QwtLinearColorMap::ScaledColors, 10, QColor(0, 0, 128)},
                             ColourCase{"FixedTop", QwtLinearColorMap::FixedColors, 100, QColor(255, 0, 0)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpectrogramTest, ColourModeTakesEffectAtTheNextSetData)
{
    plot.setThreshold(100);
    plot.setData(QVector<double>(16, 25.0), 4, 4, 4, 0, 0);
    plot.setColorMode(QwtLinearColorMap::FixedColors);
    const auto* bar = dynamic_cast<const QwtLinearColorMap*>(plot.axisWidget(QwtPlot::yRight)->colorMap());
    ASSERT_NE(bar, nullptr);
    // Scaled colours are what a new plot uses, and setColorMode alone leaves the bar unchanged.
    EXPECT_EQ(bar->mode(), QwtLinearColorMap::ScaledColors);
    plot.setData(QVector<double>(16, 25.0), 4, 4, 4, 0, 0);
    // Fetched again because the widget owns its colour map and deletes it when given another, so
    // the earlier pointer may no longer be valid after setData.
    bar = dynamic_cast<const QwtLinearColorMap*>(plot.axisWidget(QwtPlot::yRight)->colorMap());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->mode(), QwtLinearColorMap::FixedColors);
}

} // namespace
