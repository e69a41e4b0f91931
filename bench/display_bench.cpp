// The main window's display, offscreen: a plot update per display mode, the
// activity plot against its history and against many alarm markers, a
// streaming probe that measures how late a 10 ms timer on the GUI thread
// runs while a radar streams, and the same probe during Play over a list of
// minute files.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QDoubleSpinBox>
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

#include <qwt_symbol.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include "bench_scene.h"
#include "kaactivitycurve.h"
#include "kamainwindow.h"
#include "kaplotactivities.h"
#include "kaglobals.h"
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
        w->updatePlot(KaFrameStore::RasterResult{data, width, plotWidth, plotHeight, KaPacket(), KaPacket()});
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

// Redraws the plot and takes its picture, once per iteration.
void replotEachIteration(benchmark::State& state, QwtPlot& plot)
{
    for (auto _ : state) {
        plot.replot();
        const QPixmap p = plot.canvas()->grab();
        benchmark::DoNotOptimize(p.cacheKey());
    }
}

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
    replotEachIteration(state, plot);
    state.counters["points"] = n;
}
BENCHMARK(BM_ActivityReplot)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The activity plot with the newest 1000 frames in view and n alarm markers
// over the frames before and in view (five kinds, 3.5 per frame), redrawn:
// with layer:1 in the two layers the window uses, with layer:0 as a marker
// item per event, as the window had them before.
void BM_ActivityMarkersReplot(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool layered = state.range(1) != 0;
    const int frames = std::max(1000, int(n / 3.5));
    KaPlotActivities plot;
    plot.resize(1400, 300);
    plot.enableAxis(QwtPlot::yRight);
    plot.setAxisScale(QwtPlot::yLeft, 0, 12);
    plot.setAxisScale(QwtPlot::yRight, 0, 2000);
    plot.show();
    QApplication::processEvents();
    auto* left = new KaActivityMarkerLayer;
    left->attach(&plot);
    auto* right = new KaActivityMarkerLayer;
    right->setYAxis(QwtPlot::yRight);
    right->attach(&plot);
    const QwtSymbol::Style styles[] = {QwtSymbol::Rect, QwtSymbol::Diamond, QwtSymbol::UTriangle,
                                       QwtSymbol::DTriangle, QwtSymbol::XCross};
    const QColor colours[] = {Qt::green, Qt::darkGreen, Qt::red, Qt::blue, Qt::yellow};
    for (int k = 0; k < n; ++k) {
        const double x = frames * double(k) / n;
        const bool rain = k % 5 == 4;
        const double y = rain ? 1000 + 100 * (k % 3) : 1 + (k % 4);
        const QString info = rain ? QStringLiteral("Rain0") : QStringLiteral("Avalanche0");
        if (layered) {
            (rain ? right : left)->append(x, y, colours[k % 5], styles[k % 5], info);
            continue;
        }
        auto* m = new KaActivityAlarmMarker(x, y, colours[k % 5], styles[k % 5]);
        m->setInfoText(info);
        if (rain)
            m->setYAxis(QwtPlot::yRight);
        m->attach(&plot);
    }
    plot.setAxisScale(QwtPlot::xBottom, frames - 1000, frames);
    replotEachIteration(state, plot);
    state.counters["markers"] = n;
}
BENCHMARK(BM_ActivityMarkersReplot)
    ->ArgNames({"markers", "layer"})
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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

// The results the window's store reports, counted on the GUI thread.
class ResultCount
{
public:
    explicit ResultCount(KaMainWindow* w) : mWindow(w)
    {
        QObject::connect(w->frameStore(), &KaFrameStore::alarmCalculated, w,
                         [this](int, KaAlarmResultSharedPtr) { ++mCount; });
    }
    void stop() { QObject::disconnect(mWindow->frameStore(), &KaFrameStore::alarmCalculated, mWindow, nullptr); }
    int count() const { return mCount; }

private:
    KaMainWindow* mWindow;
    int mCount = 0;
};

// The 10 ms timer on the GUI thread: how late each tick comes.
class LatenessProbe
{
public:
    LatenessProbe()
    {
        mTick.setTimerType(Qt::PreciseTimer);
        mTick.setInterval(10);
        QObject::connect(&mTick, &QTimer::timeout, [this] {
            const double gap = mSince.nsecsElapsed() / 1e6;
            mSince.restart();
            mLateness.append(std::max(0.0, gap - 10.0));
        });
    }
    void start()
    {
        mSince.start();
        mTick.start();
    }
    void stop() { mTick.stop(); }
    void report(benchmark::State& state)
    {
        std::sort(mLateness.begin(), mLateness.end());
        state.counters["lateness_max_ms"] = mLateness.isEmpty() ? 0 : mLateness.last();
        state.counters["lateness_p99_ms"] =
            mLateness.isEmpty() ? 0 : mLateness[int(std::floor(0.99 * (mLateness.size() - 1)))];
        state.counters["ticks"] = mLateness.size();
    }

private:
    QTimer mTick;
    QElapsedTimer mSince;
    QVector<double> mLateness;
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

        ResultCount results(w.get());

        LatenessProbe probe;
        // The window's own event loop, waiting for events as the program's
        // does (processEvents with a time limit would spin instead).
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        probe.start();
        loop.exec();
        probe.stop();
        results.stop();
        w.reset();

        probe.report(state);
        state.counters["frames_sent"] = radar.sent();
        state.counters["results"] = results.count();
        state.counters["seconds"] = seconds;
        double loadAfter[1] = {0};
        getloadavg(loadAfter, 1);
        state.counters["load1_before"] = loadBefore[0];
        state.counters["load1_after"] = loadAfter[0];
    }
}
BENCHMARK(BM_StreamingProbe)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A list of minute files of 64 range gates (240 frames at the scene's
// 4 frames/s): one recording written once and linked under the other names
// (the reading does not depend on what the frames hold).
QStringList minuteFiles(const QTemporaryDir& dir, int files)
{
    QStringList names;
    const QString first = dir.filePath(QStringLiteral("m0000.rrd0.gz"));
    std::string error;
    if (!sceneWrite(benchSceneConfig(64, 240), QFile::encodeName(first).toStdString(), true, &error))
        return names;
    names << first;
    for (int i = 1; i < files; ++i) {
        const QString name = dir.filePath(QStringLiteral("m%1.rrd0.gz").arg(i, 4, 10, QLatin1Char('0')));
        if (::link(QFile::encodeName(first).constData(), QFile::encodeName(name).constData()) != 0)
            return QStringList();
        names << name;
    }
    return names;
}

// The alarm markers on the window's activity plot.
size_t activityMarkers(KaMainWindow* w)
{
    size_t n = 0;
    auto* plot = w->findChild<KaPlotActivities*>(QStringLiteral("plotActivity"));
    for (const QwtPlotItem* item : plot->itemList(KaRtti_ActivityMarkerLayer))
        n += static_cast<const KaActivityMarkerLayer*>(item)->size();
    return n + size_t(plot->itemList(KaRtti_ActivityMarker).size());
}

// Play over a list of 120 minute files of 64 gates, 5000 frames kept, as
// the user runs it: Open Files, then Space, with the window's defaults
// (frame mode, follow on). Reports the frames evaluated per second from
// Play to the last result (compare pipeline_bench's BM_Pipeline/ring:200)
// and how late a 10 ms timer on the GUI thread came meanwhile. With
// markers:1 the avalanche instances flag nearly every frame (their
// thresholds at the bottom), so that markers pile up to the window's bound
// of 100,000. TOLVANE_PLAY_SECONDS bounds the run.
void BM_PlayFileList(benchmark::State& state)
{
    const bool manyMarkers = state.range(0) != 0;
    const int files = qEnvironmentVariableIsSet("TOLVANE_PLAY_FILES") ? qEnvironmentVariableIntValue("TOLVANE_PLAY_FILES")
                                                                       : 120;
    const int seconds = qEnvironmentVariableIsSet("TOLVANE_PLAY_SECONDS")
                            ? qEnvironmentVariableIntValue("TOLVANE_PLAY_SECONDS")
                            : 600;
    QTemporaryDir dir;
    const QStringList list = minuteFiles(dir, files);
    if (list.size() != files) {
        state.SkipWithError("cannot write the files");
        return;
    }
    const int total = files * 240;
    for (auto _ : state) {
        auto w = makeWindow();
        if (manyMarkers) {
            for (const QString& i : {QStringLiteral("00"), QStringLiteral("01"), QStringLiteral("02")}) {
                for (const QString& box : {QStringLiteral("alarmAv%1ThresholdOnDoubleSpinBox"),
                                           QStringLiteral("alarmAv%1ThresholdOffDoubleSpinBox"),
                                           QStringLiteral("alarmAv%1SumPerRowMinDoubleSpinBox"),
                                           QStringLiteral("alarmAv%1SumSumMinDoubleSpinBox")}) {
                    auto* b = w->findChild<QDoubleSpinBox*>(box.arg(i));
                    if (b)
                        b->setValue(b->minimum());
                }
            }
        }
        w->applyCommandLine(QStringList{QStringLiteral("--n"), QStringLiteral("5000")} + list);
        ResultCount results(w.get());
        LatenessProbe probe;
        QEventLoop loop;
        QElapsedTimer run;
        QTimer done;
        done.setInterval(20);
        QObject::connect(&done, &QTimer::timeout, [&] {
            if (w->expectedFrameno() >= total || run.elapsed() > seconds * 1000)
                loop.quit();
        });
        // Space.
        w->findChild<QAction*>(QStringLiteral("playAction"))->trigger();
        run.start();
        probe.start();
        done.start();
        loop.exec();
        const double elapsed = run.nsecsElapsed() / 1e9;
        probe.stop();
        const int evaluated = std::max(0, w->expectedFrameno());
        state.counters["frames/s"] = evaluated / elapsed;
        state.counters["frames"] = evaluated;
        state.counters["markers"] = double(activityMarkers(w.get()));
        state.counters["results"] = results.count();
        probe.report(state);
        results.stop();
        w.reset();
    }
}
BENCHMARK(BM_PlayFileList)->ArgName("markers")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
