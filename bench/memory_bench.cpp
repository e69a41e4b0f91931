// Memory held per frame by a whole file analysis: the load task, the frame
// store with a ring of 1000 frames and the alarm task configured from the
// Parameters dock as it stands when the window opens. The recording is
// longer than the ring, so that packets also wait outside it (the store's
// input queue, the packet its loop holds back, the loader's batch). Measured
// once the ring holds 1000 frames with their results and the loader waits:
// the resident bytes after malloc_trim, minus those before the analysis,
// per frame kept, and over the bytes of one frame as read (rss/raw).
// BM_Reopen opens the same file again a few times as the window does and
// compares what the process holds then, untrimmed, with the first opening.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QStringList>

#include <malloc.h>

#include <chrono>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "bench_memory.h"
#include "bench_scene.h"
#include "kaframestore.h"
#include "kaframetaskalarm.h"
#include "kaframetaskload.h"
#include "kaalarmconfig.h"
#include "kathreadcontroller.h"
#include "ui_kamainwindow.h"

namespace {

constexpr int kRing = 1000;
// Enough beyond the ring to fill the store's input and the loader's batch.
constexpr int kFileFrames = 1400;

void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}

QApplication& application()
{
    static int argc = 1;
    static char name[] = "memory_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = nullptr;
    if (!app) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(quietMessages);
        app = new QApplication(argc, argv);
    }
    return *app;
}

QString recordingName(int gates, bool events)
{
    return QDir::temp().filePath(QStringLiteral("tolvane_memory_bench_%1_%2_%3.rrd0.gz")
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(gates)
                                     .arg(events ? 1 : 0));
}

// With events, the benchmark scene: the background stands while they last,
// and results share it. Without, a quiet scene: every result has a
// background of its own, the most a frame holds.
QString recording(int gates, bool events)
{
    const QString file = recordingName(gates, events);
    if (QFile::exists(file))
        return file;
    SceneConfig config = benchSceneConfig(gates, kFileFrames);
    if (!events) {
        config.avalanche.enabled = false;
        config.rain.enabled = false;
        config.drops.clear();
    }
    std::string error;
    if (!sceneWrite(config, QFile::encodeName(file).toStdString(), true, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(file), error.c_str());
        std::exit(1);
    }
    return file;
}

double trimmedResidentBytes()
{
    malloc_trim(0);
    return benchResidentBytes();
}

void BM_HeldPerFrame(benchmark::State& state)
{
    application();
    const int gates = int(state.range(0));
    const QString file = recording(gates, state.range(1) != 0);
    QMainWindow form;
    Ui::KaMainWindow ui;
    ui.setupUi(&form);
    double perFrame = 0;
    double outside = 0;
    for (auto _ : state) {
        const double before = trimmedResidentBytes();
        KaThreadController ctrl;
        KaFrameStore store;
        store.setMaxFrames(kRing, 100);
        std::mutex mutex;
        std::condition_variable resulted;
        int results = 0;
        QObject context;
        QObject::connect(
            &store, &KaFrameStore::alarmCalculated, &context,
            [&](int, KaAlarmResultSharedPtr) {
                std::lock_guard<std::mutex> lock(mutex);
                ++results;
                resulted.notify_all();
            },
            Qt::DirectConnection);
        ctrl.run(&store);
        KaFrameTaskAlarm* alarm = new KaFrameTaskAlarm(&store);
        kaConfigureAlarm(ui, alarm->alarm());
        store.registerConsumer(alarm);
        ctrl.run(alarm);
        KaFrameTaskLoad* loader = new KaFrameTaskLoad(QStringList() << file);
        loader->registerConsumer(&store);
        ctrl.run(loader);
        {
            std::unique_lock<std::mutex> lock(mutex);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
            resulted.wait_until(lock, deadline, [&] { return results >= kRing; });
            if (results < kRing)
                state.SkipWithError("results missing");
        }
        // The loader fills the input until the store refuses it, then waits.
        double queued = -1;
        for (int k = 0; k < 100; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const double now = double(store.queuedBytes());
            if (now == queued)
                break;
            queued = now;
        }
        const double after = trimmedResidentBytes();
        perFrame = (after - before) / double(kRing);
        outside = queued;
        ctrl.abortAll();
        ctrl.waitForDone(KA_WAIT_FOREVER);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const double raw = double(rrd_framesize_bytes(RRD_FF_RRD0, gates));
    state.counters["rss_KB/frame"] = perFrame / 1024.0;
    state.counters["rss/raw"] = perFrame / raw;
    state.counters["queued_MB"] = outside / (1024.0 * 1024.0);
}

// Waits until the ring holds kRing frames with their results and the loader
// waits for room (what the store has queued stands still); the test
// thread's deferred deletions run meanwhile, as the window's event loop
// runs them. False when the results do not come.
bool waitForFullRing(KaFrameStore& store, std::atomic<int>& results)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (results.load() < kRing) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    double queued = -1;
    for (int k = 0; k < 100; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const double now = double(store.queuedBytes());
        if (now == queued)
            break;
        queued = now;
    }
    return true;
}

// The same file opened again and again, as the window reopens a source: the
// loader and the alarm task are ended, the store cleared, and new ones
// started; each time the ring fills with kRing frames and their results.
// The resident bytes are taken as the machine sees them, without a trim
// by the benchmark: rss_fresh_MB after the first opening, rss_reopen_MB
// the most after any of the reopenings, both over the process before.
void BM_Reopen(benchmark::State& state)
{
    application();
    const int gates = int(state.range(0));
    const int reopens = int(state.range(1));
    const QString file = recording(gates, true);
    QMainWindow form;
    Ui::KaMainWindow ui;
    ui.setupUi(&form);
    double fresh = 0;
    double reopened = 0;
    for (auto _ : state) {
        const double before = trimmedResidentBytes();
        KaThreadController ctrl;
        KaFrameStore store;
        std::atomic<int> results{0};
        QObject context;
        QObject::connect(
            &store, &KaFrameStore::alarmCalculated, &context, [&](int, KaAlarmResultSharedPtr) { ++results; },
            Qt::DirectConnection);
        ctrl.run(&store);
        reopened = 0;
        for (int round = 0; round <= reopens; ++round) {
            // The window's order: the loader goes, the store is emptied,
            // detection starts again, a new loader reads.
            ctrl.abortAllOfType<KaFrameTaskLoad>();
            store.deregisterAll();
            store.clear();
            store.setMaxFrames(kRing, 100);
            ctrl.abortAllOfType<KaFrameTaskAlarm>();
            store.clearResults();
            results = 0;
            KaFrameTaskAlarm* alarm = new KaFrameTaskAlarm(&store);
            kaConfigureAlarm(ui, alarm->alarm());
            store.registerConsumer(alarm);
            ctrl.run(alarm);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            KaFrameTaskLoad* loader = new KaFrameTaskLoad(QStringList() << file);
            loader->registerConsumer(&store);
            ctrl.run(loader);
            if (!waitForFullRing(store, results)) {
                state.SkipWithError("results missing");
                break;
            }
            const double now = benchResidentBytes() - before;
            if (round == 0)
                fresh = now;
            else
                reopened = std::max(reopened, now);
        }
        ctrl.abortAll();
        ctrl.waitForDone(KA_WAIT_FOREVER);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["rss_fresh_MB"] = fresh / (1024.0 * 1024.0);
    state.counters["rss_reopen_MB"] = reopened / (1024.0 * 1024.0);
    state.counters["reopen/fresh"] = fresh > 0 ? reopened / fresh : 0;
}

} // namespace

BENCHMARK(BM_HeldPerFrame)
    ->ArgNames({"gates", "events"})
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({128, 0})
    ->Args({128, 1})
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_Reopen)
    ->ArgNames({"gates", "reopens"})
    ->Args({64, 4})
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    application();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (int gates : {64, 128})
        for (bool events : {false, true})
            QFile::remove(recordingName(gates, events));
    return 0;
}
