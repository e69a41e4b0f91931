// The main window draws each plot once per update: a display update draws
// the spectrogram, its two profiles and the Live and RG Sum docks once each
// and only moves the activity plot's frame line; a detection result draws
// the activity plot once, and results that come together are drawn together.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThreadPool>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_item.h>
#include <qwt_slider.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "../common/metacall_counter.h"
#include "guitest.h"
#include "kamainwindow.h"
#include "kaplotspectrogram.h"
#include "scene/scene.h"
#include "signallog.h"
#include "windowtest.h"

namespace {

using windowtest::child;

// Counts how often the plot draws its items: once per canvas redraw.
class DrawProbe : public QwtPlotItem
{
public:
    void draw(QPainter*, const QwtScaleMap&, const QwtScaleMap&, const QRectF&) const override { ++draws; }
    mutable int draws = 0;
};

const char* const kPlots[] = {"plotCenter", "plotLeft", "plotBottom", "plotLive", "plotRgSum", "plotActivity"};

using windowtest::liveResult;

class Draws : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = windowtest::makeWindow();
        ASSERT_TRUE(windowtest::showAtTestSize(win.get()));
        center = child<KaPlotSpectrogram>(win.get(), "plotCenter");
        slider = child<QwtSlider>(win.get(), "progressSlider");
        ASSERT_TRUE(windowtest::showLiveAndSumDocks(win.get()));
        for (const char* name : kPlots) {
            auto* probe = new DrawProbe;
            probe->attach(child<QwtPlot>(win.get(), name)); // the plot owns it
            probes[name] = probe;
        }
    }

    void TearDown() override { win.reset(); }

    // Frames of `gates` range gates, numbered from 0; follow mode off.
    void fill(int count, int gates)
    {
        SceneConfig config;
        config.gates = gates;
        config.frames = count;
        SceneGenerator scene(config);
        win->frameStore()->setMaxFrames(100, 100);
        QList<KaPacket> packets;
        for (int k = 0; k < count; ++k)
            packets.append(KaPacket(scene.frame(k), 0));
        child<QAction>(win.get(), "firstFrameAction")->setChecked(false);
        win->frameStore()->consume(packets);
        ASSERT_TRUE(guitest::waitUntil([&] { return win->dataRangeLength() == count; }));
    }

    // A result with live values for each of the frames, reported from
    // another thread as the alarm task reports.
    void evaluate(int from, int to, int gates)
    {
        std::thread t([&] {
            for (int f = from; f < to; ++f)
                win->frameStore()->onAlarmCalculated(f, liveResult(gates, uint16_t(10 * f)));
        });
        t.join();
    }

    bool idle() const
    {
        return !win->frameDisplay()->updateOutstanding() && !win->frameDisplay()->updatePending() &&
               !center->renderPending() && !win->activityReplotOwed();
    }

    // Lets everything that is due happen, then zeroes the counts. The
    // extractions of the docks run on the pool too: none may still run when
    // the next update starts, or that update skips them. A dock's request
    // that found its job running is repeated when that job's end is taken,
    // so the end of every job is taken until none is owed.
    void settle()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        ASSERT_TRUE(guitest::waitUntil([&] {
            pool->waitForDone();
            QApplication::processEvents();
            return idle() && pool->waitForDone(0) && !win->frameDisplay()->dockUpdateOwed();
        }));
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents();
        for (auto& p : probes)
            p.second->draws = 0;
    }

    std::unique_ptr<KaMainWindow> win;
    KaPlotSpectrogram* center = nullptr;
    QwtSlider* slider = nullptr;
    std::map<std::string, DrawProbe*> probes;
};

TEST_F(Draws, EachPlotIsDrawnOncePerDisplayUpdate)
{
    fill(40, 16);
    evaluate(0, 40, 16);
    QwtPlotCurve* channel0 = win->activityCurve(KA_PLOT_CHANNEL0);
    ASSERT_TRUE(guitest::waitUntil([&] { return channel0->dataSize() == 40u; }));
    child<QComboBox>(win.get(), "showHowComboBox")->setCurrentIndex(1); // range gates
    ASSERT_TRUE(guitest::waitUntil([&] { return idle() && win->frameDisplay()->currentPacket().hasFrame(); }));
    for (int frame : {5, 17, 30}) {
        settle();
        QSignalSpy shown(center, &KaPlotSpectrogram::imageShown);
        guitest::SignalLog infos(win->frameStore(), &KaFrameStore::infoExtracted);
        guitest::SignalLog sums(win->frameStore(), &KaFrameStore::rgSumExtracted);
        slider->setValue(frame);
        ASSERT_TRUE(guitest::waitUntil([&] {
            return win->frameDisplay()->currentPacket().frameno() == frame && shown.count() == 1 &&
                   infos.count() == 1 && sums.count() == 1 && idle();
        })) << frame;
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents();
        EXPECT_EQ(probes["plotCenter"]->draws, 1) << frame;
        EXPECT_EQ(probes["plotLeft"]->draws, 1) << frame;
        EXPECT_EQ(probes["plotBottom"]->draws, 1) << frame;
        // The docks redraw by themselves on every change: their several
        // changes per update make one drawing (none where a dock lies
        // under another).
        EXPECT_LE(probes["plotLive"]->draws, 1) << frame;
        EXPECT_LE(probes["plotRgSum"]->draws, 1) << frame;
        // The activity plot only moves its frame line, drawn above the
        // curves: its curves are not drawn again.
        EXPECT_EQ(probes["plotActivity"]->draws, 0) << frame;
    }
}

TEST_F(Draws, ActivityPlotIsDrawnOncePerResult)
{
    fill(40, 16);
    child<QAction>(win.get(), "firstFrameAction")->setChecked(true); // follow: the slider moves too
    settle();
    QwtPlotCurve* channel0 = win->activityCurve(KA_PLOT_CHANNEL0);
    ASSERT_NE(channel0, nullptr);
    for (int f = 0; f < 6; ++f) {
        settle();
        evaluate(f, f + 1, 16);
        ASSERT_TRUE(guitest::waitUntil([&] {
            return channel0->dataSize() == size_t(f + 1) && probes["plotActivity"]->draws > 0 && idle();
        })) << f;
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents();
        EXPECT_EQ(probes["plotActivity"]->draws, 1) << "result " << f;
    }
}

// One delivery of the engine's output that brings new frames and their
// results moves the data range, the evaluated range and, following, the
// slider: the frame is asked for, extracted and drawn once for it all.
TEST_F(Draws, ADeliveryThatMovesBothRangesAndTheSliderShowsTheFrameOnce)
{
    SceneConfig config;
    config.gates = 16;
    config.frames = 50;
    fill(40, 16);
    evaluate(0, 40, 16);
    QwtPlotCurve* channel0 = win->activityCurve(KA_PLOT_CHANNEL0);
    ASSERT_TRUE(guitest::waitUntil([&] { return channel0->dataSize() == 40u; }));
    child<QAction>(win.get(), "firstFrameAction")->setChecked(true);
    settle();
    const int started = win->frameDisplay()->updatesStarted();
    QSignalSpy shown(center, &KaPlotSpectrogram::imageShown);
    testevents::MetaCallCounter deliveries(win->displayFeed());
    // The frames and their results come while this thread handles no event,
    // as from a quick engine: the window takes them in one delivery.
    bool stored = false;
    std::thread engine([&] {
        SceneGenerator scene(config);
        QList<KaPacket> packets;
        for (int k = 40; k < 50; ++k)
            packets.append(KaPacket(scene.frame(k), 0));
        KaFrameStore* store = win->frameStore();
        store->consume(packets);
        QElapsedTimer waited;
        waited.start();
        while (store->framenoEnd() < 50 && waited.elapsed() < 30000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stored = store->framenoEnd() == 50;
        for (int f = 40; f < 50; ++f)
            store->onAlarmCalculated(f, liveResult(16, uint16_t(10 * f)));
    });
    engine.join();
    ASSERT_TRUE(stored);
    // Following, the slider stands on the newest frame of the evaluated
    // range, which ends before the frame evaluated last.
    ASSERT_TRUE(guitest::waitUntil([&] {
        return channel0->dataSize() == 50u && qRound(slider->value()) == 48 &&
               win->frameDisplay()->currentPacket().frameno() == 48 && idle();
    }));
    settle();
    EXPECT_EQ(deliveries.calls, 1);
    EXPECT_EQ(win->frameDisplay()->updatesStarted() - started, 1);
    EXPECT_EQ(shown.count(), 1);
}

// Play drops evaluated frames on the engine's thread, and the slider's
// range follows a delivery later: a frame asked for meanwhile that is
// already gone is shown as the oldest frame held, not left unanswered.
TEST_F(Draws, AFrameDroppedBeforeTheSliderKnowsIsShownAsTheOldestHeld)
{
    fill(40, 16);
    slider->setValue(5);
    ASSERT_TRUE(guitest::waitUntil([&] { return win->frameDisplay()->currentPacket().frameno() == 5 && idle(); }));
    settle();
    std::atomic<int> answered{-1};
    QObject context;
    QObject::connect(
        win->frameStore(), &KaFrameStore::valueExtracted, &context,
        [&](const KaFrameStore::RasterResult& r) {
            int none = -1;
            answered.compare_exchange_strong(none, r.packet.frameno());
        },
        Qt::DirectConnection);
    std::thread engine([&] { win->frameStore()->dropFrames(10); });
    engine.join();
    ASSERT_EQ(win->frameStore()->framenoBegin(), 10);
    ASSERT_EQ(qRound(slider->value()), 5); // no event handled since
    win->frameDisplay()->requestUpdate();
    // The extraction answers before this thread takes the drop's delivery.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(answered.load(), 10);
    ASSERT_TRUE(guitest::waitUntil([&] { return win->frameDisplay()->currentPacket().frameno() == 10 && idle(); }));
}

// Reports at each drawing what the curve it watches holds.
class SizeProbe : public QwtPlotItem
{
public:
    explicit SizeProbe(std::function<size_t()> size) : mSize(std::move(size)) {}
    void draw(QPainter*, const QwtScaleMap&, const QwtScaleMap&, const QRectF&) const override
    {
        ++draws;
        drawnSize = mSize();
    }
    mutable int draws = 0;
    mutable size_t drawnSize = 0;

private:
    std::function<size_t()> mSize;
};

TEST_F(Draws, ResultsThatComeTogetherAreDrawnTogetherAndTheLastIsShown)
{
    const int n = 100;
    fill(n, 16);
    settle();
    QwtPlotCurve* channel0 = win->activityCurve(KA_PLOT_CHANNEL0);
    ASSERT_NE(channel0, nullptr);
    auto* probe = new SizeProbe([channel0] { return channel0->dataSize(); });
    probe->attach(child<QwtPlot>(win.get(), "plotActivity")); // the plot owns it
    QElapsedTimer elapsed;
    elapsed.start();
    // All results are queued before the window takes the first.
    evaluate(0, n, 16);
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return channel0->dataSize() == size_t(n) && !win->activityReplotOwed() && probe->draws > 0; }));
    const qint64 ms = elapsed.elapsed();
    // At most one drawing per redraw interval (100 ms), whatever the
    // machine's speed; far fewer than one per result.
    EXPECT_LE(probe->draws, 2 + ms / 100) << ms << " ms";
    EXPECT_LT(probe->draws, n);
    // The last drawing shows every result.
    EXPECT_EQ(probe->drawnSize, size_t(n));
}

} // namespace
