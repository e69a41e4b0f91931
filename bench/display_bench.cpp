// The main window's display, offscreen: a plot update per display mode, the
// activity plot against its history and against many alarm markers, a
// streaming probe that measures how late a 10 ms timer on the GUI thread
// runs while a radar streams, and the same probe during Play over a list of
// minute files, with the wait of a key press and of a quit request and the
// length of the GUI thread's event queue.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPixmap>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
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
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bench_files.h"
#include "bench_scene.h"
#include "kaactivitycurve.h"
#include "kadisplaypacing.h"
#include "kaglobals.h"
#include "kamainwindow.h"
#include "kaplotactivities.h"
#include "kaplotspectrogram.h"
#include "kastartup.h"

namespace {

// Queued slot calls (metacall events) delivered on the GUI thread, counted
// by the application object's notify.
std::atomic<qint64> gGuiMetaCalls{0};
thread_local bool tGuiThread = false;

class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override
    {
        if (tGuiThread && e->type() == QEvent::MetaCall)
            gGuiMetaCalls.fetch_add(1, std::memory_order_relaxed);
        if (!tGuiThread || !gEventProfile)
            return QApplication::notify(receiver, e);
        return gEventProfile->notify(receiver, e, [&] { return QApplication::notify(receiver, e); });
    }

    // Where the GUI thread's time goes, per receiver's class and event type
    // (TOLVANE_EVENT_PROFILE=1): the thread's CPU time and the wall time of
    // each event, without the events handled inside it (a nested event loop,
    // the paints of a window's update), which count on their own and are
    // marked "nested". A timer is told by its interval and its parent's
    // class, a paint by the painted widget's parent's name.
    class EventProfile
    {
    public:
        template <typename Handle>
        bool notify(QObject* receiver, QEvent* e, Handle handle)
        {
            // Named before the event: a receiver may delete itself.
            const std::string key = keyOf(receiver, e);
            const Clocks start = Clocks::now();
            mInner.push_back({});
            const bool handled = handle();
            const Clocks all = Clocks::now() - start;
            const Clocks own = all - mInner.back();
            mInner.pop_back();
            if (!mInner.empty())
                mInner.back() = mInner.back() + all;
            Stat& s = mStats[key + (mInner.empty() ? "" : " nested")];
            ++s.n;
            s.cpu += own.cpu;
            s.wall += own.wall;
            s.maxCpu = std::max(s.maxCpu, own.cpu);
            s.maxWall = std::max(s.maxWall, own.wall);
            s.over8 += own.wall > 8 ? 1 : 0;
            return handled;
        }

        // The 40 largest by wall time, in milliseconds.
        void report() const
        {
            std::vector<std::pair<std::string, Stat>> v(mStats.begin(), mStats.end());
            std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.second.wall > b.second.wall; });
            std::fprintf(stderr, "%-52s %7s %9s %9s %7s %7s %6s\n", "receiver/event", "n", "cpu", "wall", "maxcpu",
                         "maxwall", ">8ms");
            for (size_t i = 0; i < v.size() && i < 40; ++i) {
                const Stat& st = v[i].second;
                std::fprintf(stderr, "%-52s %7lld %9.1f %9.1f %7.1f %7.1f %6lld\n", v[i].first.c_str(), st.n, st.cpu,
                             st.wall, st.maxCpu, st.maxWall, st.over8);
            }
        }

    private:
        struct Clocks
        {
            double cpu = 0;
            double wall = 0;
            static Clocks now()
            {
                timespec c, w;
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c);
                clock_gettime(CLOCK_MONOTONIC, &w);
                return {c.tv_sec * 1e3 + c.tv_nsec / 1e6, w.tv_sec * 1e3 + w.tv_nsec / 1e6};
            }
            Clocks operator-(const Clocks& o) const { return {cpu - o.cpu, wall - o.wall}; }
            Clocks operator+(const Clocks& o) const { return {cpu + o.cpu, wall + o.wall}; }
        };
        struct Stat
        {
            long long n = 0;
            long long over8 = 0;
            double cpu = 0;
            double wall = 0;
            double maxCpu = 0;
            double maxWall = 0;
        };
        static std::string keyOf(QObject* receiver, QEvent* e)
        {
            std::string key = std::string(receiver->metaObject()->className()) + "/" + std::to_string(e->type());
            if (e->type() == QEvent::Paint && receiver->parent())
                key += "[" + receiver->parent()->objectName().toStdString() + "]";
            if (auto* t = qobject_cast<QTimer*>(receiver))
                key += "(" + std::to_string(t->interval()) + "ms," +
                       (t->parent() ? t->parent()->metaObject()->className() : "-") + ")";
            return key;
        }
        std::map<std::string, Stat> mStats;
        std::vector<Clocks> mInner; // the time of the events inside each open one
    };
    static inline EventProfile* gEventProfile = nullptr;
};

// Milliseconds on the steady clock, comparable across threads.
double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double percentile(QVector<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[int(std::floor(p * (v.size() - 1)))];
}

// The one-minute load average, so that every figure carries the machine's
// load beside it (other work shares the machine).
double load1()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// The GUI thread's event queue, sampled. A thread of its own posts a marker
// event to an object of the GUI thread every 50 ms and notes the metacalls
// the GUI thread had delivered by then. Posted events of one priority are
// delivered in the order they were posted, so the metacalls delivered
// between a marker's posting and its delivery are those that were queued
// ahead of it: the queue's length, in queued signal-slot calls, when the
// marker was posted (the engine's signals to the window are such calls;
// events Qt compresses, such as update requests, are not counted). The
// marker's wait is how long any event posted then (a key press, a quit)
// waited before the GUI thread got to it. Markers still queued at the end
// count with what they have waited so far.
class QueueProbe : public QObject
{
public:
    ~QueueProbe() override { stop(); }

    void start()
    {
        mRun = true;
        mThread = std::thread([this] {
            while (mRun) {
                {
                    std::lock_guard<std::mutex> lock(mMutex);
                    mPosted.append(Post{nowMs(), gGuiMetaCalls.load(std::memory_order_relaxed)});
                    QCoreApplication::postEvent(this, new Marker(mPosted.size() - 1));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }

    void stop()
    {
        mRun = false;
        if (mThread.joinable())
            mThread.join();
    }

    // Counters <prefix>queue_max (queued calls), queue_p50, queue_last and
    // queue_wait_max_ms, queue_wait_p99_ms.
    void report(benchmark::State& state)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const double now = nowMs();
        const qint64 delivered = gGuiMetaCalls.load();
        QVector<double> length = mLength;
        QVector<double> wait = mWait;
        for (int i = 0; i < mPosted.size(); ++i) {
            if (mDone.value(i))
                continue;
            length.append(double(delivered - mPosted[i].delivered));
            wait.append(now - mPosted[i].at);
        }
        state.counters["queue_max"] = length.isEmpty() ? 0 : *std::max_element(length.begin(), length.end());
        state.counters["queue_p50"] = percentile(length, 0.5);
        state.counters["queue_last"] = length.isEmpty() ? 0 : length.last();
        state.counters["queue_wait_max_ms"] = wait.isEmpty() ? 0 : *std::max_element(wait.begin(), wait.end());
        state.counters["queue_wait_p99_ms"] = percentile(wait, 0.99);
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != kMarkerType)
            return QObject::event(e);
        const int seq = static_cast<Marker*>(e)->seq;
        const qint64 delivered = gGuiMetaCalls.load(std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(mMutex);
        mLength.append(double(delivered - mPosted[seq].delivered));
        mWait.append(nowMs() - mPosted[seq].at);
        mDone.resize(mPosted.size());
        mDone[seq] = true;
        return true;
    }

private:
    static constexpr QEvent::Type kMarkerType = QEvent::Type(QEvent::User + 37);
    struct Marker : QEvent
    {
        explicit Marker(int s) : QEvent(kMarkerType), seq(s) {}
        int seq;
    };
    struct Post
    {
        double at;
        qint64 delivered;
    };
    std::mutex mMutex;
    QVector<Post> mPosted;
    QVector<bool> mDone;
    QVector<double> mLength;
    QVector<double> mWait;
    std::thread mThread;
    std::atomic<bool> mRun{false};
};

// The results the store emits, counted where they are made (the store's
// thread), not where the window gets them.
class EngineCount
{
public:
    explicit EngineCount(KaFrameStore* store)
    {
        QObject::connect(
            store, &KaFrameStore::alarmCalculated, &mContext,
            [this](int, KaAlarmResultSharedPtr) {
                if (++mCount == mTarget)
                    mReachedAt = nowMs();
            },
            Qt::DirectConnection);
    }
    // The time at which the count reaches target is kept.
    void setTarget(int target) { mTarget = target; }
    int count() const { return mCount.load(); }
    double reachedAt() const { return mReachedAt.load(); }

private:
    QObject mContext;
    std::atomic<int> mCount{0};
    std::atomic<int> mTarget{-1};
    std::atomic<double> mReachedAt{0};
};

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
        w->frameDisplay()->onValueExtracted(
            KaFrameStore::RasterResult{data, width, plotWidth, plotHeight, KaPacket(), KaPacket()});
        while (center->renderPending())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const QPixmap p = canvas->grab();
        benchmark::DoNotOptimize(p.cacheKey());
    }
    state.SetLabel(mode == SHOW_HOW_FRAME        ? "frame 128x1024"
                   : mode == SHOW_HOW_RANGEGATES ? "rangegates 1000x1024"
                                                 : "velocities 128x1000");
}
BENCHMARK(BM_UpdatePlot)
    ->Arg(SHOW_HOW_FRAME)
    ->Arg(SHOW_HOW_RANGEGATES)
    ->Arg(SHOW_HOW_VELOCITIES)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
        c->setData(d); // the curve owns it here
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
    const QwtSymbol::Style styles[] = {QwtSymbol::Rect, QwtSymbol::Diamond, QwtSymbol::UTriangle, QwtSymbol::DTriangle,
                                       QwtSymbol::XCross};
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
// connection and sends the scene's frames at the frame period. A send that
// blocks (the reader holds the stream back) puts it behind its schedule:
// frames_short counts the frames it owes at the end.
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
        stop();
        if (mListen >= 0)
            ::close(mListen);
    }

    int port() const { return mPort; }
    int sent() const { return mSent.load(); }
    // Frames due by now (or by the stop) that were not sent.
    int behind() const { return mBehind.load(); }

    void start(int periodUs)
    {
        mThread = std::thread([this, periodUs] {
            pollfd p{mListen, POLLIN, 0};
            while (!mStop && ::poll(&p, 1, 100) != 1) {
            }
            if (mStop)
                return;
            const int client = ::accept(mListen, nullptr, nullptr);
            const auto begin = std::chrono::steady_clock::now();
            auto next = begin;
            for (int k = 0; client >= 0 && !mStop; ++k) {
                const QByteArray& img = mImages[k % mImages.size()];
                qint64 off = 0;
                while (off < img.size() && !mStop) {
                    const ssize_t n = ::send(client, img.constData() + off, size_t(img.size() - off), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    off += n;
                }
                if (off == img.size())
                    ++mSent;
                next += std::chrono::microseconds(periodUs);
                std::this_thread::sleep_until(next);
                const auto due =
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin)
                        .count() /
                    periodUs;
                mBehind = std::max(0, int(due) - mSent.load());
            }
            if (client >= 0)
                ::close(client);
        });
    }

    void stop()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
    }

private:
    QVector<QByteArray> mImages;
    int mListen = -1;
    int mPort = 0;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<int> mSent{0};
    std::atomic<int> mBehind{0};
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
        state.counters["lateness_max_ms"] =
            mLateness.isEmpty() ? 0 : *std::max_element(mLateness.begin(), mLateness.end());
        state.counters["lateness_p99_ms"] = percentile(mLateness, 0.99);
        state.counters["lateness_p50_ms"] = percentile(mLateness, 0.5);
        state.counters["ticks"] = mLateness.size();
    }

private:
    QTimer mTick;
    QElapsedTimer mSince;
    QVector<double> mLateness;
};

// A radar streaming `gates` range gates at `fps` frames/s over 127.0.0.1,
// 1000 frames kept, range-gate mode, the Live and RG Sum docks shown,
// follow mode on. The window runs as it does for a user: its own alarm task
// with the Parameters dock's settings, its own result handling (curves,
// markers, redraws) and, with play on (a stream opens with it), its own
// flow control. Reports how late a 10 ms timer on the GUI thread fires, the
// GUI thread's event queue (QueueProbe), and the frames: sent by the radar,
// stored by the window's store, evaluated by its alarm task (counted on the
// store's thread) and handled by the window (results: its next expected
// frame, the results are not counted on the GUI thread, which would add an
// event per frame of the benchmark's own); dropped = sent - evaluated,
// after the radar stops and the frames in flight have had 5 s to arrive.
// TOLVANE_PROBE_SECONDS sets the streaming time (default 60).
void BM_StreamingProbe(benchmark::State& state)
{
    const int seconds =
        qEnvironmentVariableIsSet("TOLVANE_PROBE_SECONDS") ? qEnvironmentVariableIntValue("TOLVANE_PROBE_SECONDS") : 60;
    const int gates = int(state.range(0));
    const int fps = int(state.range(1));
    for (auto _ : state) {
        const double loadBefore = load1();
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
        // Counting from before the stream opens: a result that came before
        // the count began would show as a frame dropped.
        EngineCount engine(w->frameStore());
        radar.start(1000000 / fps);
        w->applyCommandLine({QStringLiteral("127.0.0.1:%1").arg(radar.port())});

        LatenessProbe probe;
        QueueProbe queue;
        // The window's own event loop, waiting for events as the program's
        // does (processEvents with a time limit would spin instead).
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        probe.start();
        queue.start();
        loop.exec();
        probe.stop();
        radar.stop();
        const int behind = radar.behind();
        // The frames in flight: on to the engine, then the window's share.
        QElapsedTimer drain;
        drain.start();
        while (engine.count() < radar.sent() && drain.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        queue.stop();
        queue.report(state);
        const int stored = w->frameStore()->framenoEnd();
        const int handled = w->expectedFrameno();
        w.reset();

        probe.report(state);
        state.counters["frames_sent"] = radar.sent();
        state.counters["frames_short"] = behind;
        state.counters["frames_stored"] = stored;
        state.counters["evaluated"] = engine.count();
        state.counters["dropped"] = radar.sent() - engine.count();
        state.counters["results"] = handled;
        state.counters["seconds"] = seconds;
        state.counters["load1_before"] = loadBefore;
        state.counters["load1_after"] = load1();
    }
}
BENCHMARK(BM_StreamingProbe)
    ->ArgNames({"gates", "fps"})
    ->Args({128, 40})
    ->Args({16, 200})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The alarm markers on the window's activity plot.
size_t activityMarkers(KaMainWindow* w)
{
    size_t n = 0;
    auto* plot = w->findChild<KaPlotActivities*>(QStringLiteral("plotActivity"));
    for (const QwtPlotItem* item : plot->itemList(KaRtti_ActivityMarkerLayer))
        n += static_cast<const KaActivityMarkerLayer*>(item)->size();
    return n + size_t(plot->itemList(KaRtti_ActivityMarker).size());
}

// Key presses and a quit request as the user makes them during play, each
// posted at a point of the engine's progress from a thread of its own: an
// event posted to an object of the GUI thread queues behind what the engine
// has posted before it, as a key from the window system waits for the GUI
// thread; on its delivery the key is typed into the window (QTest, through
// the shortcut map). Space (pause) is handled when "Play/Pause" is
// triggered; the benchmark resumes play at once, so that the play's time
// holds no pause of its own. Ctrl+Q is handled when the window gets its
// close event, which is then refused so that play goes on.
class UserPokes : public QObject
{
public:
    UserPokes(KaMainWindow* w, const EngineCount& engine, int total) : mWindow(w), mEngine(engine), mTotal(total)
    {
        mPlay = w->findChild<QAction*>(QStringLiteral("playAction"));
        QObject::connect(mPlay, &QAction::triggered, this, [this](bool checked) {
            if (checked || mSpaceHandled >= 0 || mSpacePosted < 0)
                return;
            mSpaceHandled = nowMs();
            mPlay->trigger();
        });
        w->installEventFilter(this);
    }
    ~UserPokes() override
    {
        mRun = false;
        if (mThread.joinable())
            mThread.join();
        mWindow->removeEventFilter(this);
    }

    // Space once a third of the frames are evaluated, Ctrl+Q at two thirds.
    void start()
    {
        mThread = std::thread([this] {
            while (mRun && mQuitPosted < 0) {
                const int n = mEngine.count();
                if (mSpacePosted < 0 && n >= mTotal / 3) {
                    mSpacePosted = nowMs();
                    QCoreApplication::postEvent(this, new Poke(Qt::Key_Space, Qt::NoModifier));
                }
                if (mSpacePosted >= 0 && n >= 2 * mTotal / 3) {
                    mQuitPosted = nowMs();
                    QCoreApplication::postEvent(this, new Poke(Qt::Key_Q, Qt::ControlModifier));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }

    bool done() const { return mSpaceHandled >= 0 && mQuitHandled >= 0; }

    // space_ms and quit_ms: from the posting to the handling; -1 when not
    // handled by the end of the run (space_wait_ms/quit_wait_ms then say
    // how long it had waited).
    void report(benchmark::State& state) const
    {
        const double now = nowMs();
        auto put = [&](const char* name, const char* waitName, double posted, double handled) {
            state.counters[name] = handled >= 0 ? handled - posted : -1;
            state.counters[waitName] = posted < 0 ? -1 : (handled >= 0 ? handled : now) - posted;
        };
        put("space_ms", "space_wait_ms", mSpacePosted.load(), mSpaceHandled);
        put("quit_ms", "quit_wait_ms", mQuitPosted.load(), mQuitHandled);
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != kPokeType)
            return QObject::event(e);
        const auto* poke = static_cast<Poke*>(e);
        QApplication::setActiveWindow(mWindow);
        QTest::keyClick(mWindow, poke->key, poke->modifiers);
        return true;
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == mWindow && e->type() == QEvent::Close && mQuitPosted >= 0) {
            if (mQuitHandled < 0)
                mQuitHandled = nowMs();
            e->ignore();
            return true;
        }
        return false;
    }

private:
    static constexpr QEvent::Type kPokeType = QEvent::Type(QEvent::User + 38);
    struct Poke : QEvent
    {
        Poke(Qt::Key k, Qt::KeyboardModifiers m) : QEvent(kPokeType), key(k), modifiers(m) {}
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    KaMainWindow* mWindow;
    const EngineCount& mEngine;
    const int mTotal;
    QAction* mPlay = nullptr;
    std::thread mThread;
    std::atomic<bool> mRun{true};
    std::atomic<double> mSpacePosted{-1};
    std::atomic<double> mQuitPosted{-1};
    double mSpaceHandled = -1;
    double mQuitHandled = -1;
};

// Play over a list of minute files as the user runs it: Open Files with
// Max Size 5000 (--n 5000), then Space, with the window's defaults (frame
// mode, follow on, the Parameters dock's detectors); the files are
// display_bench's and pipeline_bench's shared cache (bench_files.h), so
// that BM_PlayFolder with the same gates, files and frames and window:1 is
// the headless play of the same frames. Reports:
// - seconds and frames/s from Play to the last result the window handled
//   (finished 0 when TOLVANE_PLAY_SECONDS, default 600, ran out first), and
//   engine_seconds, engine_frames/s to the last result the store emitted;
// - how late a 10 ms timer on the GUI thread came (p50, p99, max);
// - space_ms and quit_ms (UserPokes) and the event queue (QueueProbe);
// - the load average before and after.
// With markers:1 the avalanche instances flag nearly every frame (their
// thresholds at the bottom), so that markers pile up to the window's bound
// of 100,000. TOLVANE_PLAY_FILES caps the number of files for shorter runs;
// TOLVANE_SLICE_US sets the window's slice time for entering results, and
// TOLVANE_EVENT_PROFILE=1 prints where the GUI thread's time went during
// play (BenchApplication::EventProfile).
void BM_PlayFileList(benchmark::State& state)
{
    const int gates = int(state.range(0));
    const int files = benchPlayFiles(int(state.range(1)));
    const int perFile = int(state.range(2));
    const bool manyMarkers = state.range(3) != 0;
    const int seconds =
        qEnvironmentVariableIsSet("TOLVANE_PLAY_SECONDS") ? qEnvironmentVariableIntValue("TOLVANE_PLAY_SECONDS") : 600;
    std::string error;
    const QStringList list = benchMinuteFiles(gates, perFile, files, &error);
    if (list.size() != files) {
        state.SkipWithError(error.c_str());
        return;
    }
    const int total = files * perFile;
    for (auto _ : state) {
        const double loadBefore = load1();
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
        if (qEnvironmentVariableIsSet("TOLVANE_SLICE_US"))
            w->displayPacing()->setSliceTime(qEnvironmentVariableIntValue("TOLVANE_SLICE_US"));
        EngineCount engine(w->frameStore());
        engine.setTarget(total);
        w->applyCommandLine(QStringList{QStringLiteral("--n"), QStringLiteral("5000")} + list);
        LatenessProbe probe;
        QueueProbe queue;
        // Goes before the window: it leaves the window's event filters.
        auto pokes = std::make_unique<UserPokes>(w.get(), engine, total);
        QEventLoop loop;
        QElapsedTimer run;
        double played = -1;
        QTimer done;
        done.setInterval(20);
        QObject::connect(&done, &QTimer::timeout, [&] {
            if (played < 0 && w->expectedFrameno() >= total)
                played = run.nsecsElapsed() / 1e9;
            if ((played >= 0 && pokes->done()) || run.elapsed() > seconds * 1000)
                loop.quit();
        });
        // Space.
        w->findChild<QAction*>(QStringLiteral("playAction"))->trigger();
        const double playAt = nowMs();
        run.start();
        probe.start();
        queue.start();
        pokes->start();
        std::unique_ptr<BenchApplication::EventProfile> profile;
        if (qEnvironmentVariableIsSet("TOLVANE_EVENT_PROFILE")) {
            profile = std::make_unique<BenchApplication::EventProfile>();
            BenchApplication::gEventProfile = profile.get();
        }
        done.start();
        loop.exec();
        const double elapsed = played >= 0 ? played : run.nsecsElapsed() / 1e9;
        probe.stop();
        queue.stop();
        if (profile) {
            BenchApplication::gEventProfile = nullptr;
            profile->report();
        }
        const int evaluated = std::max(0, w->expectedFrameno());
        state.counters["finished"] = played >= 0 ? 1 : 0;
        state.counters["seconds"] = elapsed;
        state.counters["frames/s"] = evaluated / elapsed;
        state.counters["frames"] = evaluated;
        const double engineSeconds = engine.reachedAt() > 0 ? (engine.reachedAt() - playAt) / 1e3 : -1;
        state.counters["engine_seconds"] = engineSeconds;
        state.counters["engine_frames/s"] = engineSeconds > 0 ? total / engineSeconds : engine.count() / elapsed;
        state.counters["markers"] = double(activityMarkers(w.get()));
        probe.report(state);
        queue.report(state);
        pokes->report(state);
        pokes.reset();
        state.counters["load1_before"] = loadBefore;
        state.counters["load1_after"] = load1();
        w.reset();
    }
}
// The shapes: 240 files of 240 frames and 1440 of 60, at 16, 32 and
// 64 range gates; and the marker load at 120 files of 64 gates.
void playShapes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"gates", "files", "frames", "markers"});
    for (int gates : {16, 32, 64}) {
        b->Args({gates, 240, 240, 0});
        b->Args({gates, 1440, 60, 0});
    }
    b->Args({64, 120, 240, 0});
    b->Args({64, 120, 240, 1});
}
BENCHMARK(BM_PlayFileList)->Apply(playShapes)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The window's and the tasks' debug lines would bury the figures.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window reads and writes its settings: keep them away from the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    kaRegisterMetaTypes();
    kaSetSettingsIdentity();
    tGuiThread = true;
    if (qEnvironmentVariableIsEmpty("TOLVANE_BENCH_DEBUG"))
        qInstallMessageHandler(quietMessages);
    BenchApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
