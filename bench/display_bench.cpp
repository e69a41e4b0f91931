// The main window's display, offscreen: a plot update per display mode, the
// activity plot against its history, and a streaming probe that measures
// how late a 10 ms timer on the GUI thread runs while a radar streams.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QVector>

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_slider.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include "bench_scene.h"
#include "kamainwin_display.h"
#include "kamainwindow.h"
#include "kaplotactivities.h"
#include "kaplotspectrogram.h"
#include "kastartup.h"

namespace {

std::unique_ptr<KaMainWindow> makeWindow()
{
    auto w = std::make_unique<KaMainWindow>(nullptr);
    w->resize(1400, 1000);
    w->show();
    QApplication::processEvents();
    return w;
}

QVector<double> raster(int lines, int width)
{
    QVector<double> v(lines * width);
    for (int r = 0; r < lines; ++r)
        for (int c = 0; c < width; ++c)
            v[r * width + c] = 50.0 + 50.0 * std::sin(r * 0.05) * std::cos(c * 0.02);
    return v;
}

// updatePlot with the raster each mode gets with 1000 frames kept: setData,
// profiles, axes and the replots, until the image is on the canvas. Real
// time is the time to the picture; CPU time is the GUI thread's share.
void BM_UpdatePlot(benchmark::State& state)
{
    const int mode = int(state.range(0));
    auto w = makeWindow();
    int lines = 128, width = 1024, plotWidth = 1024, plotHeight = 128;
    if (mode == SHOW_HOW_RANGEGATES) {
        lines = 1000;
        plotHeight = 1000;
    } else if (mode == SHOW_HOW_VELOCITIES) {
        width = 1000;
        plotWidth = 1000;
    }
    const QVector<double> data = raster(lines, width);
    auto* center = w->findChild<KaPlotSpectrogram*>(QStringLiteral("plotCenter"));
    auto* canvas = center->canvas();
    for (auto _ : state) {
        w->updatePlot(data, width, plotWidth, plotHeight, KaPacket(), KaPacket());
        while (center->renderPending())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const QPixmap p = canvas->grab();
        benchmark::DoNotOptimize(p.cacheKey());
    }
    state.SetLabel(mode == SHOW_HOW_FRAME ? "frame 128x1024" : mode == SHOW_HOW_RANGEGATES ? "rangegates 1000x1024"
                                                                                            : "velocities 128x1000");
}
BENCHMARK(BM_UpdatePlot)->Arg(SHOW_HOW_FRAME)->Arg(SHOW_HOW_RANGEGATES)->Arg(SHOW_HOW_VELOCITIES)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Five detector curves of n points and five live curves of one range gate
// at their cap (10 x 1000 frames kept), redrawn as after each result.
void BM_ActivityReplot(benchmark::State& state)
{
    const int n = int(state.range(0));
    const int live = std::min(n, 10000);
    KaPlotActivities plot;
    plot.resize(1400, 300);
    plot.show();
    QApplication::processEvents();
    for (int id = 0; id < 10; ++id) {
        auto* d = new KaActivityCurveData;
        const int points = id < 5 ? n : live;
        const int first = n - points;
        for (int i = 0; i < points; ++i)
            d->append(QPointF(first + i, 100 + 50 * std::sin((first + i) * 0.01 + id)));
        auto* c = new KaActivityCurve;
        c->setData(d);  // the curve owns it here
        c->attach(&plot);
    }
    // The window shows the frames held: the newest 1000.
    plot.setAxisScale(QwtPlot::xBottom, n - 1000, n);
    for (auto _ : state) {
        plot.replot();
        const QPixmap p = plot.canvas()->grab();
        benchmark::DoNotOptimize(p.cacheKey());
    }
    state.counters["points"] = n;
}
BENCHMARK(BM_ActivityReplot)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The radar: listens on 127.0.0.1 at a port the system picks, accepts one
// connection and sends the scene's frames at the frame period.
class StreamingRadar
{
public:
    StreamingRadar(const SceneConfig& config, int cycle)
    {
        SceneGenerator gen(config);
        for (int k = 0; k < cycle; ++k) {
            const NyFrame fr = gen.frame(k);
            const RRD_FRAME* rf = fr.get_rrdall();
            mImages.append(QByteArray(reinterpret_cast<const char*>(rf->buffer), rf->buffer_size));
        }
        mListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (mListen >= 0 && ::bind(mListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
            ::listen(mListen, 4) == 0 && ::getsockname(mListen, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            mPort = ntohs(addr.sin_port);
    }

    ~StreamingRadar()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
        if (mListen >= 0)
            ::close(mListen);
    }

    int port() const { return mPort; }
    int sent() const { return mSent.load(); }

    void start(int periodMs)
    {
        mThread = std::thread([this, periodMs] {
            pollfd p{mListen, POLLIN, 0};
            while (!mStop && ::poll(&p, 1, 100) != 1) {
            }
            if (mStop)
                return;
            const int client = ::accept(mListen, nullptr, nullptr);
            auto next = std::chrono::steady_clock::now();
            for (int k = 0; client >= 0 && !mStop; ++k) {
                const QByteArray& img = mImages[k % mImages.size()];
                qint64 off = 0;
                while (off < img.size() && !mStop) {
                    const ssize_t n = ::send(client, img.constData() + off, size_t(img.size() - off), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    off += n;
                }
                ++mSent;
                next += std::chrono::milliseconds(periodMs);
                std::this_thread::sleep_until(next);
            }
            if (client >= 0)
                ::close(client);
        });
    }

private:
    QVector<QByteArray> mImages;
    int mListen = -1;
    int mPort = 0;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<int> mSent{0};
};

// 128 range gates at 40 frames/s, 1000 frames kept, range-gate mode, the
// Live and RG Sum docks shown, follow mode on. Reports how late a 10 ms
// timer on the GUI thread fires (max and 99th percentile). The window runs
// as it does for a user: its own alarm task with the Parameters dock's
// settings, its own result handling (curves, markers, redraws) and, with
// play on, its own flow control. The probe only counts the results.
void BM_StreamingProbe(benchmark::State& state)
{
    const int seconds = qEnvironmentVariableIsSet("TOLVANE_PROBE_SECONDS")
                            ? qEnvironmentVariableIntValue("TOLVANE_PROBE_SECONDS")
                            : 60;
    const int gates = 128;
    for (auto _ : state) {
        double loadBefore[1] = {0};
        getloadavg(loadBefore, 1);
        StreamingRadar radar(benchSceneConfig(gates, 400), 200);
        auto w = makeWindow();
        auto* how = w->findChild<QComboBox*>(QStringLiteral("showHowComboBox"));
        how->setCurrentIndex(1);
        for (const char* dock : {"dockWidgetLive", "dockWidgetRgSum"}) {
            auto* d = w->findChild<QDockWidget*>(QString::fromLatin1(dock));
            d->show();
            d->raise();
        }
        w->findChild<QAction*>(QStringLiteral("firstFrameAction"))->setChecked(true);
        radar.start(25);
        w->applyCommandLine({QStringLiteral("127.0.0.1:%1").arg(radar.port())});

        KaFrameStore* store = w->frameStore();
        int results = 0;
        QObject::connect(store, &KaFrameStore::alarmCalculated, w.get(),
                         [&results](int, KaAlarmResultSharedPtr) { ++results; });

        QVector<double> lateness;
        QElapsedTimer since;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double gap = since.nsecsElapsed() / 1e6;
            since.restart();
            lateness.append(std::max(0.0, gap - 10.0));
        });
        // The window's own event loop, waiting for events as the program's
        // does (processEvents with a time limit would spin instead).
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        since.start();
        tick.start();
        loop.exec();
        tick.stop();
        QObject::disconnect(store, &KaFrameStore::alarmCalculated, w.get(), nullptr);
        w.reset();

        std::sort(lateness.begin(), lateness.end());
        const double maxMs = lateness.isEmpty() ? 0 : lateness.last();
        const double p99 = lateness.isEmpty() ? 0 : lateness[int(std::floor(0.99 * (lateness.size() - 1)))];
        state.counters["lateness_max_ms"] = maxMs;
        state.counters["lateness_p99_ms"] = p99;
        state.counters["ticks"] = lateness.size();
        state.counters["frames_sent"] = radar.sent();
        state.counters["results"] = results;
        state.counters["seconds"] = seconds;
        double loadAfter[1] = {0};
        getloadavg(loadAfter, 1);
        state.counters["load1_before"] = loadBefore[0];
        state.counters["load1_after"] = loadAfter[0];
    }
}
BENCHMARK(BM_StreamingProbe)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window reads and writes its settings: keep them away from the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    kaRegisterMetaTypes();
    kaSetSettingsIdentity();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
