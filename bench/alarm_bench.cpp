// NyAlarm::feed on generated scenes: three avalanche instances, rain, water
// level and all five live outputs on; and the engine beside the read and
// conversion of the same scene from a gzip recording.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_read.h"
#include "bench_scene.h"
#include "ny/eigen.h"
#include "ny/file.h"
#include "side_by_side.h"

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

// The scene of `frames(gates)` as a gzip recording, written as recordings
// are (level 1), once per process.
const QString& sceneRecording(int gates)
{
    static std::map<int, QString> cache;
    QString& path = cache[gates];
    if (!path.isEmpty())
        return path;
    const QString file =
        QDir::temp().filePath(QStringLiteral("tolvane_alarm_bench_%1_%2.rrd0.gz").arg(getpid()).arg(gates));
    std::string error;
    if (!sceneWrite(benchSceneConfig(gates, 200), QFile::encodeName(file).toStdString(), true, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(file), error.c_str());
        std::exit(1);
    }
    path = file;
    std::atexit([] {
        for (const auto& entry : cache)
            QFile::remove(entry.second);
    });
    return path;
}

// The engine over the scene's frames beside the read and conversion of the
// same frames from the recording, in the same iterations. The counter
// "ratio" is the engine's time over the read's: the engine keeps up with
// a file read at ratio 1, and is 1.5 times as fast at 0.67.
void BM_FeedOverReadConvert(benchmark::State& state)
{
    const int gates = int(state.range(0));
    std::vector<NyFrame> scene = frames(gates);
    const QString& path = sceneRecording(gates);
    NyAlarm alarm;
    benchConfigureAlarm(alarm, gates);
    qint64 t = 0;
    for (NyFrame& fr : scene)
        alarm.feed(fr, t++);
    NyMatrixFloat mx;
    const int n = int(scene.size());
    timeSideBySide(
        state, n, "feed_fps", "read_fps",
        [&] {
            for (NyFrame& fr : scene)
                alarm.feed(fr, t++);
            benchmark::DoNotOptimize(alarm.result().data());
            return true;
        },
        [&] { return benchReadAndConvert(path, mx) == n; });
}

} // namespace

BENCHMARK(BM_FeedOverReadConvert)->ArgName("gates")->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_AlarmFeed)
    ->ArgNames({"gates", "matrix"})
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({128, 0})
    ->Args({128, 1})
    ->Unit(benchmark::kMicrosecond);
