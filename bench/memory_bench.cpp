// Memory held per frame by a whole file analysis: the load task, the frame
// store with a ring of 1000 frames and the alarm task configured from the
// Parameters dock as it stands when the window opens. The recording is
// longer than the ring, so that packets also wait outside it (the store's
// input queue, the packet its loop holds back, the loader's batch). Measured
// once the ring holds 1000 frames with their results and the loader waits:
// the resident bytes after malloc_trim, minus those before the analysis,
// per frame kept, and over the bytes of one frame as read (rss/raw).
// BM_WindowPath does the same on a quiet radar scene (clutter and noise,
// the rrdscene defaults) with the alarm task configured exactly as the
// window configures it (the velocity sources' items added as the window
// adds them), for rings of 1000 and 5000 frames; besides the resident
// bytes it reports the store's own count of the bytes a frame holds
// (budget_KB/frame, budget/raw), which its memory budget divides.
// BM_Reopen opens the same file again a few times as the window does and
// compares what the process holds then, untrimmed, with the first opening.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QStringList>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_memory.h"
#include "bench_scene.h"
#include "kaalarmconfig.h"
#include "kaframestore.h"
#include "kaframetaskalarm.h"
#include "kaframetaskload.h"
#include "kathreadcontroller.h"
#include "ui_kamainwindow.h"

namespace {

constexpr int kRing = 1000;
// Enough beyond the ring to fill the store's input and the loader's batch.
constexpr int kBeyondRing = 400;
constexpr int kFileFrames = kRing + kBeyondRing;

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

QString quietRecordingName(int gates, int frames)
{
    return QDir::temp().filePath(QStringLiteral("tolvane_memory_bench_%1_quiet_%2_%3.rrd0.gz")
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(gates)
                                     .arg(frames));
}

void writeScene(const SceneConfig& config, const QString& file)
{
    std::string error;
    if (!sceneWrite(config, QFile::encodeName(file).toStdString(), true, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(file), error.c_str());
        std::exit(1);
    }
}

// Clutter and noise only, as a radar shows a quiet slope.
QString quietRecording(int gates, int frames)
{
    const QString file = quietRecordingName(gates, frames);
    if (!QFile::exists(file)) {
        SceneConfig config;
        config.gates = gates;
        config.frames = frames;
        writeScene(config, file);
    }
    return file;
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
    writeScene(config, file);
    return file;
}

double trimmedResidentBytes()
{
    malloc_trim(0);
    return benchResidentBytes();
}

// What one analysis of the file holds per frame once a ring of ring
// frames is full: resident bytes and the store's count of its frames.
struct HeldFigures
{
    double rssPerFrame = 0;
    double budgetPerFrame = 0;
    double queued = 0;
};

// The window's form as the window sets it up: the velocity sources' items
// are the window's own, the rest are the form's defaults.
void setUpWindowForm(QMainWindow& form, Ui::KaMainWindow& ui)
{
    ui.setupUi(&form);
    ui.liveVelocitySourceComboBox->addItem(QStringLiteral("Raw"), int(NY_LIVE_VSOURCE_RAW));
    ui.liveVelocitySourceComboBox->addItem(QStringLiteral("Normalized"), int(NY_LIVE_VSOURCE_NORMALIZED));
}

bool measureHeld(benchmark::State& state, const QString& file, int ring, const Ui::KaMainWindow& ui, HeldFigures& out)
{
    const double before = trimmedResidentBytes();
    KaThreadController ctrl;
    KaFrameStore store;
    store.setMaxFrames(ring, 100);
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
    bool ok = true;
    {
        std::unique_lock<std::mutex> lock(mutex);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
        resulted.wait_until(lock, deadline, [&] { return results >= ring; });
        if (results < ring) {
            state.SkipWithError("results missing");
            ok = false;
        }
    }
    // The loader fills the input until the store refuses it, then waits.
    double queued = -1;
    for (int k = 0; ok && k < 100; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double now = double(store.queuedBytes());
        if (now == queued)
            break;
        queued = now;
    }
    const double after = trimmedResidentBytes();
    out.rssPerFrame = (after - before) / double(ring);
    out.budgetPerFrame = double(store.heldBytes()) / double(std::max(1, store.frameCount()));
    out.queued = queued;
    ctrl.abortAll();
    ctrl.waitForDone(KA_WAIT_FOREVER);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ok;
}

void reportHeld(benchmark::State& state, int gates, const HeldFigures& f, bool withBudget)
{
    const double raw = double(rrd_framesize_bytes(RRD_FF_RRD0, gates));
    state.counters["rss_KB/frame"] = f.rssPerFrame / 1024.0;
    state.counters["rss/raw"] = f.rssPerFrame / raw;
    state.counters["queued_MB"] = f.queued / (1024.0 * 1024.0);
    if (withBudget) {
        state.counters["budget_KB/frame"] = f.budgetPerFrame / 1024.0;
        state.counters["budget/raw"] = f.budgetPerFrame / raw;
    }
}

void BM_HeldPerFrame(benchmark::State& state)
{
    application();
    const int gates = int(state.range(0));
    const QString file = recording(gates, state.range(1) != 0);
    QMainWindow form;
    Ui::KaMainWindow ui;
    ui.setupUi(&form);
    HeldFigures figures;
    for (auto _ : state) {
        if (!measureHeld(state, file, kRing, ui, figures))
            break;
    }
    reportHeld(state, gates, figures, false);
}

void BM_WindowPath(benchmark::State& state)
{
    application();
    const int gates = int(state.range(0));
    const int ring = int(state.range(1));
    const QString file = quietRecording(gates, ring + kBeyondRing);
    QMainWindow form;
    Ui::KaMainWindow ui;
    setUpWindowForm(form, ui);
    HeldFigures figures;
    for (auto _ : state) {
        if (!measureHeld(state, file, ring, ui, figures))
            break;
    }
    reportHeld(state, gates, figures, true);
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

// A radar on 127.0.0.1 that sends the frames of a scene (repeated after
// its end, with times that go on) as fast as the engine takes them: at most
// `ahead` frames beyond those evaluated, so that the stream loader, which
// drops what the store cannot take, drops none.
class FastRadar
{
public:
    FastRadar(const SceneConfig& scene, int total, int ahead, const std::atomic<int>& evaluated)
        : mGen(scene), mTotal(total), mAhead(ahead), mEvaluated(evaluated)
    {
        mFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a;
        std::memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (mFd < 0 || bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(mFd, 1) != 0 ||
            getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        mPort = ntohs(a.sin_port);
        mThread = std::thread([this] { run(); });
    }
    ~FastRadar()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
        if (mFd >= 0)
            close(mFd);
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(mPort); }
    bool ok() const { return mPort != 0; }
    bool done() const { return mDone.load(); }
    int sent() const { return mSent.load(); }

private:
    void run()
    {
        send();
        mDone = true;
    }

    void send()
    {
        pollfd p{mFd, POLLIN, 0};
        int client = -1;
        // Bounded: a minute without a connection ends the peer.
        for (int k = 0; k < 600 && !mStop && client < 0; ++k)
            if (poll(&p, 1, 100) == 1)
                client = accept(mFd, nullptr, nullptr);
        if (client < 0)
            return;
        const int period = mGen.config().frames;
        std::vector<RRD_FRAME*> frames;
        for (int k = 0; k < period; ++k)
            frames.push_back(mGen.makeFrame(k));
        for (int k = 0; k < mTotal && !mStop; ++k) {
            while (!mStop && k - mEvaluated.load() > mAhead)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            RRD_FRAME* fr = frames[size_t(k % period)];
            if (!fr)
                break;
            // Times go on from one round of the scene to the next.
            if (rrd_info* info = rrd_frame_info(fr)) {
                const int64_t t = mGen.timestampUsec(k);
                info->tv_sec = int32_t(t / 1000000);
                info->tv_usec = int32_t(t % 1000000);
            }
            if (::send(client, fr->buffer, size_t(fr->buffer_size), MSG_NOSIGNAL) != ssize_t(fr->buffer_size))
                break;
            mSent = k + 1;
        }
        for (RRD_FRAME* fr : frames)
            rrd_frame_delete(fr);
        close(client);
    }

    SceneGenerator mGen;
    int mTotal;
    int mAhead;
    const std::atomic<int>& mEvaluated;
    int mFd = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mDone{false};
    std::atomic<int> mSent{0};
    std::thread mThread;
};

// A day of streaming, faster than real time: the stream loader, the store
// with a ring of `ring` frames and the alarm task configured as the window
// configures it, on the quiet scene; as in the window while playing, the
// oldest evaluated frames are dropped once the ring is full, so that the
// stream goes on. The resident bytes (untrimmed, as the machine sees them)
// are sampled once the ring is full (TOLVANE_SOAK_SAMPLES names a file
// for the samples: frames evaluated, bytes over the start); growth_B/frame
// is their slope over the second half of the run, rss_end_MB the last
// sample over the start.
void BM_StreamSoak(benchmark::State& state)
{
    application();
    const int gates = int(state.range(0));
    const int ring = int(state.range(1));
    // TOLVANE_SOAK_FRAMES shortens (or lengthens) the run, e.g. under a
    // heap profiler.
    const QByteArray frames = qgetenv("TOLVANE_SOAK_FRAMES");
    const int total = frames.toInt() > 0 ? frames.toInt() : int(state.range(2));
    QMainWindow form;
    Ui::KaMainWindow ui;
    setUpWindowForm(form, ui);
    SceneConfig scene;
    scene.gates = gates;
    scene.frames = 400;
    double growth = 0;
    double endMB = 0;
    double fullMB = 0;
    for (auto _ : state) {
        const double before = benchResidentBytes();
        std::atomic<int> evaluated{0};
        // Fewer ahead than the store's input takes (100), so that the
        // stream loader never has to drop a batch.
        FastRadar radar(scene, total, 50, evaluated);
        if (!radar.ok()) {
            state.SkipWithError("no loopback peer");
            break;
        }
        KaThreadController ctrl;
        KaFrameStore store;
        store.setMaxFrames(ring, 100);
        QObject context;
        QObject::connect(
            &store, &KaFrameStore::alarmCalculated, &context,
            [&](int frameno, KaAlarmResultSharedPtr) { evaluated.store(frameno + 1); }, Qt::DirectConnection);
        ctrl.run(&store);
        KaFrameTaskAlarm* alarm = new KaFrameTaskAlarm(&store);
        kaConfigureAlarm(ui, alarm->alarm());
        store.registerConsumer(alarm);
        ctrl.run(alarm);
        KaFrameTaskLoad* loader = new KaFrameTaskLoad(QStringList() << radar.address());
        loader->registerConsumer(&store);
        ctrl.run(loader);
        std::vector<std::pair<int, double>> samples;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(3);
        int nextSample = ring;
        auto lastProgress = std::chrono::steady_clock::now();
        int lastDone = 0;
        while (evaluated.load() < total && std::chrono::steady_clock::now() < deadline) {
            // A peer that has ended sends no more: what came is evaluated
            // within seconds.
            if (evaluated.load() != lastDone) {
                lastDone = evaluated.load();
                lastProgress = std::chrono::steady_clock::now();
            } else if (radar.done() && std::chrono::steady_clock::now() - lastProgress > std::chrono::seconds(10)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // The window's flow while playing: the oldest evaluated frames
            // leave a full ring.
            const int done = evaluated.load();
            const int over = store.frameCount() - (ring - 1);
            const int dropable = done - store.framenoBegin();
            if (over > 0 && dropable > 0)
                store.dropFrames(std::min(over, dropable));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (done >= nextSample) {
                samples.emplace_back(done, benchResidentBytes() - before);
                nextSample += std::max(1000, total / 200);
            }
        }
        if (evaluated.load() < total) {
            std::fprintf(stderr, "evaluated %d of %d frames, the peer sent %d\n", evaluated.load(), total,
                         radar.sent());
            state.SkipWithError("the stream did not end in time");
        }
        if (samples.size() >= 4) {
            const auto& mid = samples[samples.size() / 2];
            const auto& last = samples.back();
            growth = (last.second - mid.second) / double(std::max(1, last.first - mid.first));
            endMB = last.second / (1024.0 * 1024.0);
            fullMB = samples.front().second / (1024.0 * 1024.0);
        }
        if (const char* path = std::getenv("TOLVANE_SOAK_SAMPLES")) {
            if (FILE* f = std::fopen(path, "w")) {
                for (const auto& s : samples)
                    std::fprintf(f, "%d %.0f\n", s.first, s.second);
                std::fclose(f);
            }
        }
        ctrl.abortAll();
        ctrl.waitForDone(KA_WAIT_FOREVER);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["growth_B/frame"] = growth;
    state.counters["rss_full_MB"] = fullMB;
    state.counters["rss_end_MB"] = endMB;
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
BENCHMARK(BM_WindowPath)
    ->ArgNames({"gates", "ring"})
    ->Args({64, 1000})
    ->Args({64, 5000})
    ->Args({128, 1000})
    ->Args({128, 5000})
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kSecond);
// 40 frames a second for two hours and five minutes: 300000 frames.
BENCHMARK(BM_StreamSoak)
    ->ArgNames({"gates", "ring", "frames"})
    ->Args({64, 5000, 300000})
    ->Iterations(1)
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
    for (int gates : {64, 128})
        for (int ring : {1000, 5000})
            QFile::remove(quietRecordingName(gates, ring + kBeyondRing));
    return 0;
}
