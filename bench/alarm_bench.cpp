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

void BM_AlarmFeed(benchmark::State& state)
{
    const int gates = int(state.range(0));
    std::vector<NyFrame> scene = frames(gates);
    NyAlarm alarm;
    benchConfigureAlarm(alarm, gates);
    // Past the warm-up, so that every frame is a full detection.
    for (int k = 0; k < 20; ++k)
        alarm.feed(scene[size_t(k)], k);
    size_t next = 20;
    qint64 t = 20;
    for (auto _ : state) {
        alarm.feed(scene[next], t++);
        benchmark::DoNotOptimize(alarm.result().data());
        if (++next == scene.size())
            next = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_AlarmFeed)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);
