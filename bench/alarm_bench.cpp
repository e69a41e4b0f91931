// NyAlarm::feed on generated scenes: three avalanche instances, rain, water
// level and all five live outputs on.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "bench_scene.h"

namespace {

// A scene with something for every detector: an approaching avalanche,
// rain, a water-level band and two drops. 200 frames, made once before any
// timing (the benchmark function runs several times).
const std::vector<NyFrame>& frames(int gates)
{
    static std::map<int, std::vector<NyFrame>> cache;
    std::vector<NyFrame>& cached = cache[gates];
    if (!cached.empty())
        return cached;
    const SceneConfig config = benchSceneConfig(gates, 200);
    SceneGenerator scene(config);
    for (int k = 0; k < config.frames; ++k)
        cached.push_back(scene.frame(k));
    return cached;
}

// The float matrices of the scene's frames, as the loader makes them for
// the packets.
const std::vector<NyMatrixFloatConstSharedPtr>& matrices(int gates)
{
    static std::map<int, std::vector<NyMatrixFloatConstSharedPtr>> cache;
    std::vector<NyMatrixFloatConstSharedPtr>& cached = cache[gates];
    if (!cached.empty())
        return cached;
    for (const NyFrame& fr : frames(gates)) {
        QSharedPointer<NyMatrixFloat> m(new NyMatrixFloat);
        nyConvert(fr, *m);
        cached.push_back(m);
    }
    return cached;
}

// range(1): 0 feeds the frame alone (the engine converts it), as the alarm
// task does; 1 feeds it with a float matrix made by the caller.
void BM_AlarmFeed(benchmark::State& state)
{
    const int gates = int(state.range(0));
    const bool given = state.range(1) != 0;
    std::vector<NyFrame> scene = frames(gates);
    const std::vector<NyMatrixFloatConstSharedPtr>& m = matrices(gates);
    NyAlarm alarm;
    benchConfigureAlarm(alarm, gates);
    auto feed = [&](size_t k, qint64 t) {
        if (given)
            alarm.feed(scene[k], m[k], t);
        else
            alarm.feed(scene[k], t);
    };
    // Past the warm-up, so that every frame is a full detection.
    for (int k = 0; k < 20; ++k)
        feed(size_t(k), k);
    size_t next = 20;
    qint64 t = 20;
    for (auto _ : state) {
        feed(next, t++);
        benchmark::DoNotOptimize(alarm.result().data());
        if (++next == scene.size())
            next = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_AlarmFeed)
    ->ArgNames({"gates", "matrix"})
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({128, 0})
    ->Args({128, 1})
    ->Unit(benchmark::kMicrosecond);
