// Plot-data extraction on a full ring: 1000 frames of 64 range gates of the
// benchmark scene, each with its own detection result. Besides the time of
// one extraction, the counter lock_ms reports the longest time another
// thread waited for the frames mutex while it ran (a probe thread takes and
// releases the mutex over and over), which is how long the store, the alarm
// task and the window could be kept waiting by it.
#include <benchmark/benchmark.h>

#include <QList>
#include <QPointF>
#include <QSize>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench_scene.h"
#include "kaframestore.h"

namespace {

constexpr int kFrames = 1000;
constexpr int kGates = 64;

using Clock = std::chrono::steady_clock;

struct Ring
{
    KaFrameStore store;
    // Every frame's own result, as the engine made it.
    std::vector<KaAlarmResultSharedPtr> results;

    Ring()
    {
        store.setMaxFrames(kFrames, 100);
        std::thread loop([this] { store.process(); });
        const SceneGenerator scene(benchSceneConfig(kGates, kFrames));
        KaAlarm alarm;
        benchConfigureAlarm(alarm, kGates);
        QList<KaPacket> packets;
        for (int n = 0; n < kFrames; ++n) {
            KaPacket p(scene.frame(n), 0);
            // As the alarm task feeds it: the frame alone.
            alarm.feed(p.frame(), p.frame().timestamp());
            results.push_back(alarm.result());
            packets.append(p);
        }
        store.consume(packets);
        const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
        while (store.framenoEnd() < kFrames && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        store.abort();
        loop.join();
        if (store.framenoEnd() != kFrames) {
            std::fprintf(stderr, "the ring was not filled\n");
            std::abort();
        }
        attachResults();

        QObject::connect(
            &store, &KaFrameStore::valueExtracted, &store,
            [](const KaFrameStore::RasterResult& r) { benchmark::DoNotOptimize(r.plotData.constData()); },
            Qt::DirectConnection);
        QObject::connect(
            &store, &KaFrameStore::rgSumExtracted, &store,
            [](QVector<QPointF> p) { benchmark::DoNotOptimize(p.constData()); }, Qt::DirectConnection);
        QObject::connect(
            &store, &KaFrameStore::infoExtracted, &store,
            [](KaActivityPlotId, QVector<QPointF> p) { benchmark::DoNotOptimize(p.constData()); },
            Qt::DirectConnection);
    }

    // Every frame gets a fresh copy of its result: no matrix derived on an
    // earlier request, and no packet cache.
    void attachResults()
    {
        for (int n = 0; n < kFrames; ++n)
            store.onAlarmCalculated(n, KaAlarmResultSharedPtr(new NyAlarmResult(*results[size_t(n)])));
    }

    // Drops every packet's cache of derived matrices.
    void emptyCaches() { attachResults(); }
};

Ring& ring()
{
    static Ring r;
    return r;
}

// Takes and releases the store's frames mutex over and over on a thread of
// its own and keeps the longest wait for it since the last reset.
class LockProbe
{
public:
    explicit LockProbe(KaFrameStore& store)
        : mThread([this, &store] {
              while (!mStop.load(std::memory_order_relaxed)) {
                  const Clock::time_point t0 = Clock::now();
                  store.mutex().lock();
                  const Clock::time_point t1 = Clock::now();
                  store.mutex().unlock();
                  const int64_t waited = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
                  int64_t longest = mLongest.load(std::memory_order_relaxed);
                  while (waited > longest && !mLongest.compare_exchange_weak(longest, waited)) {
                  }
              }
          })
    {
    }
    ~LockProbe()
    {
        mStop = true;
        mThread.join();
    }
    // The longest wait in seconds since the last call.
    double takeLongest() { return double(mLongest.exchange(0)) * 1e-9; }

private:
    std::atomic<bool> mStop{false};
    std::atomic<int64_t> mLongest{0};
    std::thread mThread;
};

// Times one extraction per iteration; lock_ms is the mean over the
// iterations of the longest wait for the mutex while one ran.
template <typename Extract>
void timeExtraction(benchmark::State& state, Extract extract, bool coldCache = false)
{
    Ring& r = ring();
    double lockedSeconds = 0;
    LockProbe probe(r.store);
    for (auto _ : state) {
        if (coldCache) {
            state.PauseTiming();
            r.emptyCaches();
            state.ResumeTiming();
        }
        probe.takeLongest();
        extract(r.store);
        lockedSeconds += probe.takeLongest();
    }
    state.counters["lock_ms"] = benchmark::Counter(lockedSeconds * 1e3, benchmark::Counter::kAvgIterations);
}

void BM_ExtractFrame(benchmark::State& state)
{
    const int shift = int(state.range(0));
    timeExtraction(state, [shift](KaFrameStore& s) { s.extractFrame(kFrames - 1, KA_PACKET_TYPE_ORIGINAL, shift); });
}

void BM_ExtractRow(benchmark::State& state)
{
    const int shift = int(state.range(0));
    timeExtraction(state, [shift](KaFrameStore& s) {
        s.extractRow(30, kFrames - 1, KA_PACKET_TYPE_ORIGINAL, QSize(1024, kFrames), shift);
    });
}

void BM_ExtractColumn(benchmark::State& state)
{
    const int shift = int(state.range(0));
    timeExtraction(state, [shift](KaFrameStore& s) {
        s.extractColumn(300, kFrames - 1, KA_PACKET_TYPE_ORIGINAL, QSize(kFrames, 0), shift);
    });
}

void BM_ExtractRgSum(benchmark::State& state)
{
    timeExtraction(state, [](KaFrameStore& s) { s.extractRgSum(kFrames - 1, KA_PACKET_TYPE_ORIGINAL, 20, 20, 0); });
}

// A result kind, with the packets' matrix caches as left by earlier requests
// (warm) or emptied as by a new result on every frame (cold): the first
// request after a kind switch or a recomputation must cost no more.
void BM_ExtractRowNormalized(benchmark::State& state)
{
    timeExtraction(
        state,
        [](KaFrameStore& s) { s.extractRow(30, kFrames - 1, KA_PACKET_TYPE_AV_NORMALIZED, QSize(1024, kFrames), 200); },
        state.range(0) != 0);
}

void BM_ExtractColumnNormalized(benchmark::State& state)
{
    timeExtraction(
        state,
        [](KaFrameStore& s) {
            s.extractColumn(300, kFrames - 1, KA_PACKET_TYPE_AV_NORMALIZED, QSize(kFrames, 0), 200);
        },
        state.range(0) != 0);
}

void BM_ExtractLive(benchmark::State& state)
{
    timeExtraction(state, [](KaFrameStore& s) { s.extractLive(kFrames - 1, KA_PLOT_MAINVELOCITY); });
}

void shifts(benchmark::internal::Benchmark* b)
{
    b->ArgName("shift")->Arg(0)->Arg(200)->Arg(512)->Unit(benchmark::kMillisecond)->Repetitions(5);
}

void caches(benchmark::internal::Benchmark* b)
{
    b->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5);
}

} // namespace

BENCHMARK(BM_ExtractFrame)->Apply(shifts);
BENCHMARK(BM_ExtractRow)->Apply(shifts);
BENCHMARK(BM_ExtractColumn)->Apply(shifts);
BENCHMARK(BM_ExtractRgSum)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ExtractRowNormalized)->Apply(caches);
BENCHMARK(BM_ExtractColumnNormalized)->Apply(caches);
BENCHMARK(BM_ExtractLive)->Unit(benchmark::kMillisecond)->Repetitions(5);
