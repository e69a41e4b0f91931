// A whole file analysis: the load task, the frame store and the alarm task on
// their threads over a gzip recording of 64 range gates, beside its two
// stages alone: the read (NyFile::read and the packet of the frame) and the
// engine (NyAlarm::feed in a loop). All in frames per second.
//
// BM_Pipeline/ring:1000 holds the whole file, as the default of 1000 frames
// kept does for a file of 1000 frames: every frame and its result stay in
// memory. BM_Pipeline/ring:200 frees the ring behind the
// results as play mode does (a file batch of 500 frames, only frames already
// evaluated). The stages alone run with keep:0 (each frame's output released
// before the next, the plain stage) and keep:1 (the outputs kept, as the
// store keeps them), which tells the cost of the stage from the cost of the
// memory the analysis holds. BM_ReadRing reads into the memory of a ring of
// frames as play mode recycles it, on one thread; BM_LoadAlone is the load
// task alone into a consumer that lets each frame go.
//
// BM_ReadFolder is the load task alone over a folder of many small gzip
// minute files (a day's recordings in small), with ahead:0 reading them one
// after another on the loader's thread and ahead:N reading the next files
// ahead on N threads; its consumer takes the frames and lets them go.
// BM_PlayFolder is the whole analysis over that folder in play mode (ring
// of 200), as an analyst meets it evaluating a day of recordings;
// BM_EngineFolder is the engine alone over the same frames, its bound.
// BM_PlayFolder also runs over the main window's play benchmark's files
// (display_bench BM_PlayFileList: the same cache, gates and shape, Max
// Size 5000) with the detectors the window configures from its Parameters
// dock's defaults (window:1), so that window/headless can be computed.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <ny/file.h>
#include <ny/framepool.h>

#include "bench_files.h"
#include "bench_memory.h"
#include "bench_scene.h"
#include "kaframestore.h"
#include "kaframetaskalarm.h"
#include "kaframetaskload.h"
#include "kathreadcontroller.h"

#ifdef TOLVANE_BENCH_WINDOW_DETECTORS
#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>

#include "kaalarmconfig.h"
#include "kaparamwidgets.h"
#include "qsettingsext.h"
#include "ui_kamainwindow.h"
#endif

namespace {

constexpr int kGates = 64;
constexpr int kFrames = 1000;
// Frames the main window drops per result while play is on (file batch).
constexpr int kPlayBatch = 500;

// The tasks delete themselves through the event loop of the thread that made
// them, and their signals need an application object; the window's form
// (for its detectors) needs a widget application, offscreen.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "pipeline_bench";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return;
#ifdef TOLVANE_BENCH_WINDOW_DETECTORS
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
#else
    new QCoreApplication(argc, argv);
#endif
}

// How the alarm task is configured: the benchmark's detector set, or the
// main window's (its Parameters dock as a fresh window has it: the form's
// values read through the window's settings reading from empty settings).
enum class Detectors
{
    Bench,
    Window
};

bool configureDetectors(Detectors detectors, NyAlarm& alarm, int gates)
{
    if (detectors == Detectors::Bench) {
        benchConfigureAlarm(alarm, gates);
        return true;
    }
#ifdef TOLVANE_BENCH_WINDOW_DETECTORS
    static QMainWindow* form = nullptr;
    static Ui::KaMainWindow* ui = nullptr;
    if (!ui) {
        form = new QMainWindow;
        ui = new Ui::KaMainWindow;
        ui->setupUi(form);
        QTemporaryDir dir;
        QSettingsExt empty(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
        kaReadSettingsParam(*ui, empty);
    }
    kaConfigureAlarm(*ui, alarm);
    return true;
#else
    (void)alarm;
    return false;
#endif
}

void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}

// The recording, written once, with something for every detector.
const QString& recording()
{
    static QString path;
    if (!path.isEmpty())
        return path;
    qInstallMessageHandler(quietMessages);
    const SceneConfig config = benchSceneConfig(kGates, kFrames);
    const QString file = QDir::temp().filePath(
        QStringLiteral("tolvane_pipeline_bench_%1.rrd0.gz").arg(QCoreApplication::applicationPid()));
    std::string error;
    if (!sceneWrite(config, QFile::encodeName(file).toStdString(), true, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(file), error.c_str());
        std::exit(1);
    }
    path = file;
    std::atexit([] { QFile::remove(path); });
    return path;
}

// Bytes the heap hands out now, over every arena and the mapped blocks.
double heapBytes()
{
    const struct mallinfo2 mi = mallinfo2();
    return double(mi.uordblks) + double(mi.hblkhd);
}

// The bytes of one frame as read (its RRD0 image).
double rawFrameBytes()
{
    return double(rrd_framesize_bytes(RRD_FF_RRD0, kGates));
}

// The read alone: every frame of the recording read and made a packet;
// with keep:1 the packets stay until the pass ends.
void BM_ReadAlone(benchmark::State& state)
{
    const QString& file = recording();
    const bool keep = state.range(0) != 0;
    int64_t frames = 0;
    std::vector<KaPacket> kept;
    for (auto _ : state) {
        NyFile in(file, 'r');
        int n = 0;
        for (;;) {
            NyFrame fr;
            if (!in.read(fr))
                break;
            KaPacket p(fr, 0);
            benchmark::DoNotOptimize(p.frame().get_rrdall());
            if (keep)
                kept.push_back(p);
            ++n;
        }
        if (n != kFrames)
            state.SkipWithError("short read");
        frames += n;
        // Untimed, as the pipeline's teardown: the frames go, and their
        // memory goes back to the system, so that every pass (here and in
        // the pipeline) reads into memory it has not used yet, as the
        // first reading of a file does.
        state.PauseTiming();
        kept.clear();
        kept.shrink_to_fit();
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// The read alone into a ring: every frame read is held until `ring` newer
// ones are, then it lends its memory to the next read through a frame pool,
// as the store's ring does in play mode, on one thread. What holding a ring
// costs the read (its frames no longer fit the caches), without threads and
// without fresh memory.
void BM_ReadRing(benchmark::State& state)
{
    const QString& file = recording();
    const int ring = int(state.range(0));
    int64_t frames = 0;
    for (auto _ : state) {
        // Untimed: the ring's memory made and faulted in first, as the
        // store's pool makes it ahead on a thread of its own.
        state.PauseTiming();
        auto pool = std::make_shared<NyFramePool>(ring + 1, int64_t(1) << 40);
        for (int i = 0; i <= ring; ++i) {
            RRD_FRAME* fr = rrd_frame_create(RRD_FF_RRD0, kGates);
            std::memset(fr->buffer, 0, size_t(fr->buffer_size_reserved));
            pool->give(fr);
        }
        state.ResumeTiming();
        std::deque<NyFrame> held;
        NyFile in(file, 'r');
        in.setFramePool(pool);
        int n = 0;
        for (;;) {
            NyFrame fr;
            if (!in.read(fr))
                break;
            benchmark::DoNotOptimize(fr.get_rrdall());
            held.push_back(fr);
            fr = NyFrame();
            if (int(held.size()) > ring) {
                pool->recycle(held.front());
                held.pop_front();
            }
            ++n;
        }
        if (n != kFrames)
            state.SkipWithError("short read");
        frames += n;
        state.PauseTiming();
        held.clear();
        pool.reset();
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// Every frame of the file, each in memory of its own.
std::vector<NyFrame> readFrames(const QString& file)
{
    std::vector<NyFrame> all;
    NyFile in(file, 'r');
    NyFrame fr;
    while (in.read(fr)) {
        all.push_back(fr);
        fr = NyFrame();
    }
    return all;
}

// The engine alone: a fresh engine fed every frame of the recording, held in
// memory, in order.
void BM_EngineAlone(benchmark::State& state)
{
    std::vector<NyFrame> all = readFrames(recording());
    const bool keep = state.range(0) != 0;
    int64_t frames = 0;
    for (auto _ : state) {
        std::vector<KaAlarmResultSharedPtr> kept;
        KaAlarm alarm;
        benchConfigureAlarm(alarm, kGates);
        for (NyFrame& fr : all) {
            alarm.feed(fr, fr.timestamp());
            if (keep)
                kept.push_back(alarm.result());
        }
        benchmark::DoNotOptimize(alarm.result().data());
        frames += int64_t(all.size());
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// What one pass of the whole analysis held once its last result came, per
// frame of the ring.
struct PassMemory
{
    double heldPerFrame = 0;
    double residentPerFrame = 0;
};

// One pass of the whole analysis over the sources, from the start of the
// load task to the last of `expected` results attached in the store; the
// seconds it took. This thread plays the main window's part: while the
// ring is full it drops evaluated frames, a file batch at a time. ahead:
// the loader's read-ahead threads (-1: its default).
double pipelinePass(benchmark::State& state, const QStringList& sources, int ring, int ahead, int expected,
                    PassMemory* memory, int gates = kGates, Detectors detectors = Detectors::Bench)
{
    const double heapBefore = heapBytes();
    const double residentBefore = benchResidentBytes();
    KaThreadController ctrl;
    KaFrameStore store;
    store.setMaxFrames(ring, 100);
    std::mutex mutex;
    std::condition_variable resulted;
    int results = 0;
    int evaluatedEnd = 0; // one past the newest frame with a result
    QObject context;
    QObject::connect(
        &store, &KaFrameStore::alarmCalculated, &context,
        [&](int frameno, KaAlarmResultSharedPtr) {
            std::lock_guard<std::mutex> lock(mutex);
            ++results;
            evaluatedEnd = std::max(evaluatedEnd, frameno + 1);
            resulted.notify_all();
        },
        Qt::DirectConnection);
    ctrl.run(&store);
    KaFrameTaskAlarm* alarm = new KaFrameTaskAlarm(&store);
    if (!configureDetectors(detectors, alarm->alarm(), gates)) {
        delete alarm;
        state.SkipWithError("built without the window's detectors");
        ctrl.abortAll();
        ctrl.waitForDone(KA_WAIT_FOREVER);
        return 1;
    }
    store.registerConsumer(alarm);
    ctrl.run(alarm);
    KaFrameTaskLoad* loader = new KaFrameTaskLoad(sources);
    if (ahead >= 0)
        loader->setReadAheadThreads(ahead);
    loader->registerConsumer(&store);

    const auto start = std::chrono::steady_clock::now();
    ctrl.run(loader);
    const int limit = qEnvironmentVariableIntValue("TOLVANE_PLAY_SECONDS");
    const auto deadline = start + std::chrono::seconds(limit > 0 ? limit : 300);
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (results < expected) {
            // Also looks now and then: the ring may fill after the last
            // result of the frames it held.
            resulted.wait_for(lock, std::chrono::milliseconds(2));
            if (std::chrono::steady_clock::now() > deadline) {
                state.SkipWithError("results missing");
                break;
            }
            const int evaluated = evaluatedEnd - store.framenoBegin();
            lock.unlock();
            // Not under the lock: the store emits its results under its
            // frames mutex, which dropFrames takes.
            if (evaluated > 0 && store.isFull())
                store.dropFrames(std::min(kPlayBatch, evaluated));
            lock.lock();
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // With the whole file in the ring: what the analysis holds per frame
    // (frames, matrices, results and the engine's own state).
    memory->heldPerFrame = (heapBytes() - heapBefore) / double(std::min(ring, expected));
    memory->residentPerFrame = (benchResidentBytes() - residentBefore) / double(std::min(ring, expected));
    ctrl.abortAll();
    ctrl.waitForDone(KA_WAIT_FOREVER);
    malloc_trim(0);
    return seconds;
}

// The whole analysis of one recording.
void BM_Pipeline(benchmark::State& state)
{
    ensureApplication();
    const QString& file = recording();
    const int ring = int(state.range(0));
    int64_t frames = 0;
    PassMemory memory;
    for (auto _ : state) {
        state.SetIterationTime(pipelinePass(state, QStringList() << file, ring, -1, kFrames, &memory));
        frames += kFrames;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["held_KB/frame"] = memory.heldPerFrame / 1024.0;
    state.counters["held/raw"] = memory.heldPerFrame / rawFrameBytes();
    state.counters["rss_KB/frame"] = memory.residentPerFrame / 1024.0;
    state.counters["rss/raw"] = memory.residentPerFrame / rawFrameBytes();
}

// The folder of minute files: copies of one recording of kFolderFrames
// frames (the reading does not depend on what the frames hold).
constexpr int kFolderFiles = 240;
constexpr int kFolderFrames = 60;

const QStringList& minuteFolder()
{
    static QStringList files;
    if (!files.isEmpty())
        return files;
    qInstallMessageHandler(quietMessages);
    std::string error;
    files = benchMinuteFiles(kGates, kFolderFrames, kFolderFiles, &error);
    if (files.isEmpty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return files;
}

// Takes every batch on the loader's thread and lets it go at once.
class DrainTask : public KaFrameTask
{
public:
    DrainTask() : KaFrameTask(QStringLiteral("Drain"), false, nullptr) {}
    void consume(const QList<KaPacket>& frs) override
    {
        for (const KaPacket& p : frs)
            benchmark::DoNotOptimize(p.frame().get_rrdall());
        mFrames += frs.size();
    }
    void processCore() override {}
    std::atomic<int64_t> mFrames{0};
};

// The load task alone over the sources into a consumer that lets every
// frame go at once; the seconds from its start to its end.
double loadPass(benchmark::State& state, const QStringList& sources, int ahead, int64_t expected)
{
    KaThreadController ctrl;
    DrainTask drain;
    KaFrameTaskLoad* loader = new KaFrameTaskLoad(sources);
    if (ahead >= 0)
        loader->setReadAheadThreads(ahead);
    loader->registerConsumer(&drain);
    const auto start = std::chrono::steady_clock::now();
    ctrl.run(loader);
    ctrl.waitForDone(KA_WAIT_FOREVER);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (drain.mFrames.load() != expected)
        state.SkipWithError("frames missing");
    QCoreApplication::processEvents();
    malloc_trim(0);
    return seconds;
}

// The load task alone over the recording: what the pipeline's first stage
// costs on its own thread, beside BM_ReadAlone's bare loop.
void BM_LoadAlone(benchmark::State& state)
{
    ensureApplication();
    const QString& file = recording();
    int64_t frames = 0;
    for (auto _ : state) {
        state.SetIterationTime(loadPass(state, QStringList() << file, -1, kFrames));
        frames += kFrames;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_ReadFolder(benchmark::State& state)
{
    ensureApplication();
    const QStringList& files = minuteFolder();
    const int ahead = int(state.range(0));
    const int64_t expected = int64_t(kFolderFiles) * kFolderFrames;
    int64_t frames = 0;
    for (auto _ : state) {
        state.SetIterationTime(loadPass(state, files, ahead, expected));
        frames += expected;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// A day's recordings in small as the user evaluates them with "Play" on:
// the folder of minute files through the load task (its read-ahead threads
// as given), the store freeing its ring of 200 behind the results, and the
// alarm task; beside BM_EngineAlone (the bound) and BM_ReadFolder (the
// files read alone).
// The engine alone over the folder's frames: the minute file read into
// memory 16 times (960 frames, far more than the caches hold, as the frames
// of a ring are) and fed to one engine as often as the folder holds it, as
// the alarm task meets them in BM_PlayFolder. The engine's cost depends on
// what the frames hold, so this, not BM_EngineAlone, is the bound of
// BM_PlayFolder.
void BM_EngineFolder(benchmark::State& state)
{
    constexpr int kCopies = 16;
    std::vector<std::vector<NyFrame>> minutes(kCopies);
    for (std::vector<NyFrame>& minute : minutes) {
        minute = readFrames(minuteFolder().first());
        if (int(minute.size()) != kFolderFrames) {
            state.SkipWithError("short read");
            return;
        }
    }
    int64_t frames = 0;
    for (auto _ : state) {
        KaAlarm alarm;
        benchConfigureAlarm(alarm, kGates);
        for (int file = 0; file < kFolderFiles; ++file) {
            for (NyFrame& fr : minutes[size_t(file % kCopies)])
                alarm.feed(fr, fr.timestamp());
        }
        benchmark::DoNotOptimize(alarm.result().data());
        frames += int64_t(kFolderFiles) * kFolderFrames;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// ahead: the loader's read-ahead threads (-1: its default, as the window
// has it); gates, files and frames: the folder (the first shape is
// minuteFolder's); ring: the frames kept; window: the window's detectors.
void BM_PlayFolder(benchmark::State& state)
{
    ensureApplication();
    qInstallMessageHandler(quietMessages);
    const int ahead = int(state.range(0));
    const int gates = int(state.range(1));
    const int nFiles = benchPlayFiles(int(state.range(2)));
    const int perFile = int(state.range(3));
    const int ring = int(state.range(4));
    const Detectors detectors = state.range(5) != 0 ? Detectors::Window : Detectors::Bench;
    std::string error;
    const QStringList files = benchMinuteFiles(gates, perFile, nFiles, &error);
    if (files.isEmpty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const int expected = nFiles * perFile;
    int64_t frames = 0;
    PassMemory memory;
    double load[1] = {0};
    getloadavg(load, 1);
    for (auto _ : state) {
        state.SetIterationTime(pipelinePass(state, files, ring, ahead, expected, &memory, gates, detectors));
        frames += expected;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["frames"] = expected;
    state.counters["load1"] = load[0];
}

} // namespace

BENCHMARK(BM_ReadAlone)->ArgName("keep")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_ReadRing)->ArgName("ring")->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_LoadAlone)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseManualTime();
BENCHMARK(BM_EngineAlone)->ArgName("keep")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
// From the start of the load task to the last result; setting up and ending
// the tasks is not timed.
BENCHMARK(BM_Pipeline)
    ->ArgName("ring")
    ->Arg(kFrames)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseManualTime();
// The load task alone over the folder of minute files: one after another,
// and with 1 or 3 threads that read ahead.
BENCHMARK(BM_ReadFolder)
    ->ArgName("ahead")
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseManualTime();
BENCHMARK(BM_EngineFolder)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
// The whole analysis over the folder in play mode, the files read one after
// another and with 1 or 3 threads that read ahead.
BENCHMARK(BM_PlayFolder)
    ->ArgNames({"ahead", "gates", "files", "frames", "ring", "window"})
    ->Args({0, kGates, kFolderFiles, kFolderFrames, 200, 0})
    ->Args({1, kGates, kFolderFiles, kFolderFrames, 200, 0})
    ->Args({3, kGates, kFolderFiles, kFolderFrames, 200, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseManualTime();
// The headless side of display_bench's BM_PlayFileList: the same files, Max
// Size 5000, the window's detectors, the loader's default read-ahead; once
// each (one pass is many seconds).
void playFileListShapes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"ahead", "gates", "files", "frames", "ring", "window"});
    for (int gates : {16, 32, 64}) {
        b->Args({-1, gates, 240, 240, 5000, 1});
        b->Args({-1, gates, 1440, 60, 5000, 1});
    }
}
BENCHMARK(BM_PlayFolder)->Apply(playFileListShapes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
