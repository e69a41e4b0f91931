// Plot-data extraction on a full ring: 1000 frames of 64 range gates of the
// benchmark scene, each with its own detection result. Besides the time of one extraction, the counter
// lock_ms reports how long it held the frames mutex: for the raster and sum
// extractions from the call until the answer is emitted (they lock first
// and emit under the lock), for the live lookup the locked lookup itself.
#include <benchmark/benchmark.h>

#include <QList>
#include <QPointF>
#include <QSize>
#include <QVector>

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
    Clock::time_point answered;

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

        auto stamp = [this] { answered = Clock::now(); };
        QObject::connect(
            &store, &KaFrameStore::valueExtracted, &store,
            [stamp](QVector<double> d, int, int, int, KaPacket, KaPacket) {
                benchmark::DoNotOptimize(d.constData());
                stamp();
            },
            Qt::DirectConnection);
        QObject::connect(
            &store, &KaFrameStore::rgSumExtracted, &store,
            [stamp](QVector<QPointF> p) {
                benchmark::DoNotOptimize(p.constData());
                stamp();
            },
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

// Times one extraction per iteration; lock_ms is the mean time to the answer.
template <typename Extract>
void timeExtraction(benchmark::State& state, Extract extract, bool coldCache = false)
{
    Ring& r = ring();
    double lockedSeconds = 0;
    for (auto _ : state) {
        if (coldCache) {
            state.PauseTiming();
            r.emptyCaches();
            state.ResumeTiming();
        }
        const Clock::time_point start = Clock::now();
        extract(r.store);
        lockedSeconds += std::chrono::duration<double>(r.answered - start).count();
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
        [](KaFrameStore& s) { s.extractColumn(300, kFrames - 1, KA_PACKET_TYPE_AV_NORMALIZED, QSize(kFrames, 0), 200); },
        state.range(0) != 0);
}

void BM_ExtractLive(benchmark::State& state)
{
    Ring& r = ring();
    double lockedSeconds = 0;
    QVector<QPointF> points;
    for (auto _ : state) {
        r.store.extractLive(kFrames - 1, KA_PLOT_MAINVELOCITY);
        // The part of it that holds the lock.
        const Clock::time_point start = Clock::now();
        {
            std::lock_guard<std::mutex> lock(r.store.mutex());
            points = r.store.liveData(kFrames - 1, KA_PLOT_MAINVELOCITY, QVector<QPointF>());
        }
        lockedSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(points.constData());
    }
    state.counters["lock_ms"] = benchmark::Counter(lockedSeconds * 1e3, benchmark::Counter::kAvgIterations);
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
