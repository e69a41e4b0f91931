// The central plot renders its image away from the GUI thread: the image
// shown equals the one rendered while painting, a newer update supersedes a
// render still running, nothing is drawn for a plot that is gone, and the
// canvas is drawn once per update.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFutureInterface>
#include <QImage>
#include <QSignalSpy>
#include <QThreadPool>

#include <cmath>
#include <deque>
#include <memory>

#include <qwt_plot_canvas.h>
#include <qwt_plot_item.h>

#include "guitest.h"
#include "kaplotspectrogram.h"

namespace {

// Counts how often the plot draws its items: once per canvas redraw.
class DrawProbe : public QwtPlotItem
{
public:
    void draw(QPainter*, const QwtScaleMap&, const QwtScaleMap&, const QRectF&) const override { ++draws; }
    mutable int draws = 0;
};

// Render jobs that run only when the test says so, on the GUI thread.
class ManualRenders
{
public:
    KaPlotSpectrogram::RenderExecutor executor()
    {
        return [this](std::function<QImage()> work) {
            Job job{std::move(work), QFutureInterface<QImage>(QFutureInterfaceBase::Started)};
            mJobs.push_back(job);
            return job.promise.future();
        };
    }

    int waiting() const { return int(mJobs.size()); }

    // Runs the oldest job and reports its image; returns the image.
    QImage finishOldest()
    {
        Job job = mJobs.front();
        mJobs.pop_front();
        QImage image = job.work();
        job.promise.reportResult(image);
        job.promise.reportFinished();
        return image;
    }

private:
    struct Job
    {
        std::function<QImage()> work;
        QFutureInterface<QImage> promise;
    };
    std::deque<Job> mJobs;
};

// A rows x cols matrix with smooth structure over the whole value range.
QVector<double> field(int rows, int cols, double phase = 0.0)
{
    QVector<double> v(rows * cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            v[r * cols + c] = 50.0 + 50.0 * std::sin(r * 0.07 + phase) * std::cos(c * 0.013 - phase);
    return v;
}

QImage canvasImage(KaPlotSpectrogram& plot)
{
    return plot.canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int distinctColours(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

void showPlot(KaPlotSpectrogram& plot)
{
    plot.resize(700, 500);
    plot.show();
    ASSERT_TRUE(guitest::waitUntil([&] { return plot.canvas()->isVisible(); }));
}

void setField(KaPlotSpectrogram& plot, int rows, int cols, double phase = 0.0)
{
    plot.setThreshold(100);
    plot.setData(field(rows, cols, phase), cols, cols, rows, 0, 0);
}

// What the plot shows for that data when it renders while painting.
QImage synchronousImage(int rows, int cols, double phase, QwtLinearColorMap::Mode mode)
{
    KaPlotSpectrogram plot;
    plot.setRenderExecutor(KaPlotSpectrogram::RenderExecutor());
    showPlot(plot);
    plot.setColorMode(mode);
    setField(plot, rows, cols, phase);
    plot.replot();
    return canvasImage(plot);
}

struct ShapeCase
{
    const char* name;
    int rows;
    int cols;
    QwtLinearColorMap::Mode mode;
    friend void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }
};

class RenderShape : public ::testing::TestWithParam<ShapeCase>
{
};

// The finished image reaches the canvas unchanged, pixel for pixel, for
// data coarser and finer than the canvas in either direction.
TEST_P(RenderShape, ImageShownEqualsTheSynchronousRender)
{
    const ShapeCase c = GetParam();
    const QImage expected = synchronousImage(c.rows, c.cols, 0.3, c.mode);
    // Not a blank canvas: the fixed colour mode has four colours.
    ASSERT_GE(distinctColours(expected), 4);

    KaPlotSpectrogram plot; // renders on the thread pool
    showPlot(plot);
    plot.setColorMode(c.mode);
    setField(plot, c.rows, c.cols, 0.3);
    QSignalSpy shown(&plot, &KaPlotSpectrogram::imageShown);
    plot.replot();
    ASSERT_TRUE(guitest::waitUntil([&] { return shown.count() == 1 && !plot.renderPending(); }));
    QApplication::processEvents();
    const QImage got = canvasImage(plot);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RenderShape,
                         ::testing::Values(ShapeCase{"FrameLike", 128, 1024, QwtLinearColorMap::ScaledColors},
                                           ShapeCase{"RingOfRows", 1000, 1024, QwtLinearColorMap::ScaledColors},
                                           ShapeCase{"ChannelOverTheRing", 128, 1000, QwtLinearColorMap::ScaledColors},
                                           ShapeCase{"FewCells", 16, 20, QwtLinearColorMap::ScaledColors},
                                           ShapeCase{"FixedColours", 1000, 1024, QwtLinearColorMap::FixedColors}),
                         [](const auto& info) { return std::string(info.param.name); });

class AsyncRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plot.setRenderExecutor(renders.executor());
        showPlot(plot);
        probe = new DrawProbe;
        probe->attach(&plot); // the plot owns it
        // The first expose draws the empty plot.
        plot.replot();
        ASSERT_TRUE(guitest::waitUntil([&] { return probe->draws > 0; }));
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    ManualRenders renders;
    KaPlotSpectrogram plot;
    DrawProbe* probe = nullptr;
};

// Nothing is drawn while the image is being made; once it is there the
// canvas is drawn exactly once. A replot that changes no data needs no
// render and draws at once.
TEST_F(AsyncRender, CanvasIsDrawnOncePerUpdate)
{
    QSignalSpy shown(&plot, &KaPlotSpectrogram::imageShown);
    const int before = probe->draws;
    setField(plot, 300, 400);
    plot.replot();
    ASSERT_EQ(renders.waiting(), 1);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(probe->draws, before);
    EXPECT_TRUE(plot.renderPending());

    renders.finishOldest();
    ASSERT_TRUE(guitest::waitUntil([&] { return shown.count() == 1 && probe->draws > before; }));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(probe->draws, before + 1);
    EXPECT_FALSE(plot.renderPending());

    // The marker moved, the data did not: drawn at once, nothing rendered.
    plot.setMarkerPos(QPointF(10, 20));
    plot.replot();
    ASSERT_TRUE(guitest::waitUntil([&] { return probe->draws == before + 2; }));
    EXPECT_EQ(renders.waiting(), 0);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(probe->draws, before + 2);
    EXPECT_EQ(shown.count(), 1);
}

// B arrives while A is still rendering: A's image is never shown, B's is,
// and it equals the synchronous render of B.
TEST_F(AsyncRender, NewerUpdateSupersedesARunningRender)
{
    QSignalSpy shown(&plot, &KaPlotSpectrogram::imageShown);
    setField(plot, 300, 400, 0.0);
    plot.replot();
    ASSERT_EQ(renders.waiting(), 1);
    setField(plot, 300, 400, 1.7);
    plot.replot();
    // One render at a time: B waits for A.
    EXPECT_EQ(renders.waiting(), 1);

    const QImage a = renders.finishOldest();
    EXPECT_FALSE(a.isNull());
    ASSERT_TRUE(guitest::waitUntil([&] { return renders.waiting() == 1; }));
    QApplication::processEvents();
    EXPECT_EQ(shown.count(), 0);

    renders.finishOldest();
    ASSERT_TRUE(guitest::waitUntil([&] { return shown.count() == 1; }));
    QApplication::processEvents();
    EXPECT_FALSE(plot.renderPending());
    const QImage expected = synchronousImage(300, 400, 1.7, QwtLinearColorMap::ScaledColors);
    const QImage superseded = synchronousImage(300, 400, 0.0, QwtLinearColorMap::ScaledColors);
    ASSERT_FALSE(expected == superseded);
    EXPECT_TRUE(canvasImage(plot) == expected);
}

// Updates faster than the renders: the newest wins, yet the picture never
// freezes, as every second finished image is shown.
TEST_F(AsyncRender, FloodOfUpdatesStillShowsImages)
{
    QSignalSpy shown(&plot, &KaPlotSpectrogram::imageShown);
    setField(plot, 200, 300, 0.0);
    plot.replot();
    int expectedShown = 0;
    bool dropNext = true;
    for (int k = 1; k <= 6; ++k) {
        setField(plot, 200, 300, 0.5 * k);
        plot.replot();
        ASSERT_EQ(renders.waiting(), 1);
        renders.finishOldest();
        if (!dropNext)
            ++expectedShown;
        dropNext = !dropNext;
        ASSERT_TRUE(guitest::waitUntil([&] { return shown.count() == expectedShown && renders.waiting() == 1; }));
    }
    EXPECT_EQ(shown.count(), 3);
    // The last update's render is the one left; it is shown.
    renders.finishOldest();
    ASSERT_TRUE(guitest::waitUntil([&] { return shown.count() == 4 && !plot.renderPending(); }));
    QApplication::processEvents();
    EXPECT_TRUE(canvasImage(plot) == synchronousImage(200, 300, 3.0, QwtLinearColorMap::ScaledColors));
}

// A resize needs an image of the new size: the old one stands in until it
// is there, then the new one is drawn.
TEST_F(AsyncRender, ResizeRendersForTheNewSize)
{
    QSignalSpy shown(&plot, &KaPlotSpectrogram::imageShown);
    setField(plot, 300, 400);
    plot.replot();
    renders.finishOldest();
    ASSERT_TRUE(guitest::waitUntil([&] { return shown.count() == 1; }));
    plot.resize(600, 420);
    ASSERT_TRUE(guitest::waitUntil([&] { return renders.waiting() == 1; }));
    renders.finishOldest();
    ASSERT_TRUE(guitest::waitUntil([&] { return shown.count() == 2 && !plot.renderPending(); }));
    QApplication::processEvents();
    KaPlotSpectrogram sync;
    sync.setRenderExecutor(KaPlotSpectrogram::RenderExecutor());
    sync.resize(600, 420);
    sync.show();
    ASSERT_TRUE(guitest::waitUntil([&] { return sync.canvas()->isVisible(); }));
    setField(sync, 300, 400);
    sync.replot();
    EXPECT_TRUE(canvasImage(plot) == canvasImage(sync));
}

// The plot is destroyed while its render runs: the render finishes on its
// own copy of the data and its image goes nowhere.
TEST(AsyncRenderLifetime, NothingIsDrawnAfterThePlotIsGone)
{
    ManualRenders renders;
    auto plot = std::make_unique<KaPlotSpectrogram>();
    plot->setRenderExecutor(renders.executor());
    showPlot(*plot);
    QSignalSpy shown(plot.get(), &KaPlotSpectrogram::imageShown);
    setField(*plot, 300, 400);
    plot->replot();
    ASSERT_EQ(renders.waiting(), 1);
    plot.reset();
    const QImage image = renders.finishOldest();
    EXPECT_FALSE(image.isNull());
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(shown.count(), 0);

    // The same on the thread pool, where the render really runs beside
    // the destruction.
    for (int k = 0; k < 5; ++k) {
        auto pooled = std::make_unique<KaPlotSpectrogram>();
        showPlot(*pooled);
        setField(*pooled, 1000, 1024, k);
        pooled->replot();
        EXPECT_TRUE(pooled->renderPending());
        pooled.reset();
    }
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

} // namespace
