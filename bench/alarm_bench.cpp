// NyAlarm::feed on generated scenes: three avalanche instances, rain, water
// level and all five live outputs on.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "ny/alarm.h"
#include "scene/scene.h"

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
    SceneConfig config;
    config.gates = gates;
    config.frames = 200;
    config.avalanche.enabled = true;
    config.avalanche.startFrame = 40;
    config.avalanche.duration = 60;
    config.avalanche.nearGate = gates - 10;
    config.rain.enabled = true;
    config.rain.startFrame = 120;
    config.waterLevel.enabled = true;
    config.drops = {30, 170};
    SceneGenerator scene(config);
    for (int k = 0; k < config.frames; ++k)
        cached.push_back(scene.frame(k));
    return cached;
}

void configure(NyAlarm& alarm, int gates)
{
    alarm.setParams(NyAlarmParams());
    NyAlarmParamsAvalanche0 near;
    near.mRangegateEnd = gates / 2;
    NyAlarmParamsAvalanche0 far;
    far.mRangegateBegin = gates / 2;
    alarm.setParams(near, 0);
    alarm.setParams(far, 1);
    alarm.setParams(NyAlarmParamsAvalanche0(), 2);
    for (int i = 0; i < 3; ++i)
        alarm.enableAlarmAvalanche0(true, i);
    alarm.setParams(NyAlarmParamsRain0(1.1f, 1.0f, 0, 1024, 1, 0, 1000), 0);
    alarm.enableAlarmRain0(true, 0);
    NyAlarmParamsWaterLevel0 wl(80);
    wl.mRangegate = 2;
    wl.mChBegin = 100;
    wl.mChWidth = 200;
    wl.mThresholdAlarmOn = 1e6f;
    wl.mThresholdAlarmOff = 1e6f;
    alarm.setParams(wl, 0);
    alarm.enableAlarmWaterLevel0(true, 0);
    alarm.enableLiveChannel0(true);
    alarm.enableLiveActivity(true);
    alarm.enableLiveMainVelocity(true);
    alarm.enableLiveMaxVelocity(true);
    alarm.enableLiveMedianVelocity(true);
}

void BM_AlarmFeed(benchmark::State& state)
{
    const int gates = int(state.range(0));
    std::vector<NyFrame> scene = frames(gates);
    NyAlarm alarm;
    configure(alarm, gates);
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
