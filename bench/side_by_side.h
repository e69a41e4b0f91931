// Two passes timed in the same iterations, so that the load of a busy
// machine falls on both alike.
#ifndef SIDE_BY_SIDE_H
#define SIDE_BY_SIDE_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

// CPU time of this thread: unlike the time that passes, hardly touched by
// other work on the machine.
inline double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Runs `pass` and then `base` once per iteration; each returns false when
// it did not read all it should. Counters: "ratio", the time of `pass` over
// that of `base`; "ratio_cpu", the same in this thread's CPU time; and the
// frames per second of each under the names given.
template <typename Pass, typename Base>
void timeSideBySide(benchmark::State& state, int64_t frames, const std::string& passName, const std::string& baseName,
                    Pass pass, Base base)
{
    double wall[2] = {0, 0};
    double cpu[2] = {0, 0};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = threadSeconds();
        const bool a = pass();
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = threadSeconds();
        const bool b = base();
        const auto t2 = std::chrono::steady_clock::now();
        const double c2 = threadSeconds();
        if (!a || !b) {
            state.SkipWithError("a pass did not read the recording whole");
            return;
        }
        wall[0] += std::chrono::duration<double>(t1 - t0).count();
        wall[1] += std::chrono::duration<double>(t2 - t1).count();
        cpu[0] += c1 - c0;
        cpu[1] += c2 - c1;
    }
    const double n = double(state.iterations()) * double(frames);
    state.counters["ratio"] = wall[1] > 0 ? wall[0] / wall[1] : 0;
    state.counters["ratio_cpu"] = cpu[1] > 0 ? cpu[0] / cpu[1] : 0;
    state.counters[passName] = wall[0] > 0 ? n / wall[0] : 0;
    state.counters[baseName] = wall[1] > 0 ? n / wall[1] : 0;
}

#endif // SIDE_BY_SIDE_H
