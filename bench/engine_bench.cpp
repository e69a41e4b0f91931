// Frames through the engine: a producer task pushes packets of 64 range
// gates into the frame store, which hands them on to a counting consumer,
// each on its own thread through the thread controller. The consumer frees
// the ring behind itself, as play mode does.
//
// BM_EngineThroughput: as fast as the store and consumer go (the producer's
// input limit is lifted so that it never sleeps); frames per second and the
// CPU time the engine spends per frame on all its threads.
// BM_EngineLatency: frames pushed one at a time at the pace of a file
// analysis (2000 frames/s); the time from push to the consumer's dequeue.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kaframestore.h"
#include "kaframetask.h"
#include "kathreadcontroller.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGates = 64;
constexpr int kRingSize = 1000;

void dropDebugLines(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    // The engine's debug lines per task run would swamp the figures.
    if (type != QtDebugMsg)
        fprintf(stderr, "%s\n", qPrintable(msg));
}

QCoreApplication& application()
{
    qInstallMessageHandler(dropDebugLines);
    static int argc = 1;
    static char name[] = "engine_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

double processCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A few distinct packets; the producer pushes copies of them (a copy costs
// reference counts, as in the loader's batches).
const QList<KaPacket>& samplePackets()
{
    static const QList<KaPacket> packets = [] {
        QList<KaPacket> list;
        for (int i = 0; i < 16; ++i) {
            NyFrame fr(kGates);
            for (int g = 0; g < kGates; ++g)
                std::fill(fr.data(g), fr.data(g) + RRD_NR_SAMPLES, uint32_t(i + g));
            list.append(KaPacket(fr, 0));
        }
        return list;
    }();
    return packets;
}

class BenchProducer : public KaFrameTask
{
public:
    BenchProducer(int total, int batch, std::chrono::nanoseconds interval, std::vector<Clock::time_point>* pushed)
        : KaFrameTask(QStringLiteral("Loader"), false), mTotal(total), mBatch(batch), mInterval(interval),
          mPushed(pushed)
    {
    }

    void processCore() override
    {
        const QList<KaPacket>& samples = samplePackets();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < mTotal && !isAborted(); i += mBatch) {
            QList<KaPacket> batch;
            const int n = std::min(mBatch, mTotal - i);
            for (int k = 0; k < n; ++k)
                batch.append(samples[(i + k) % samples.size()]);
            if (mInterval.count() > 0)
                std::this_thread::sleep_until(start + mInterval * i);
            if (mPushed)
                (*mPushed)[size_t(i)] = Clock::now();
            push(batch);
        }
    }

private:
    int mTotal;
    int mBatch;
    std::chrono::nanoseconds mInterval;
    std::vector<Clock::time_point>* mPushed;
};

class BenchConsumer : public KaFrameTask
{
public:
    BenchConsumer(KaFrameStore* store, int total, std::vector<Clock::time_point>* received)
        : KaFrameTask(QStringLiteral("Alarm"), false), mStore(store), mTotal(total), mReceived(received)
    {
    }

    void processCore() override
    {
        int count = 0;
        while (!isAborted()) {
            KaPacket p = mQueueIn.dequeue(KA_WAIT_FOREVER);
            if (isAborted())
                break;
            if (!p.isValid())
                continue;
            if (mReceived)
                (*mReceived)[size_t(p.frameno())] = Clock::now();
            ++count;
            // Free what has been seen, in steps, so new frames flow in.
            if (count % 50 == 0 || count == mTotal)
                mStore->dropFrames(p.frameno() + 1 - mStore->framenoBegin());
            if (count == mTotal) {
                std::lock_guard<std::mutex> lock(mMutex);
                mDone = true;
                mDoneChanged.notify_all();
            }
        }
    }

    bool waitDone(int ms)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mDoneChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return mDone; });
    }

private:
    KaFrameStore* mStore;
    int mTotal;
    std::vector<Clock::time_point>* mReceived;
    std::mutex mMutex;
    std::condition_variable mDoneChanged;
    bool mDone = false;
};

struct RunResult
{
    double seconds = 0;
    double cpuSeconds = 0;
    bool complete = false;
};

RunResult runPipeline(int total, int batch, std::chrono::nanoseconds interval, int inputLimit,
                      std::vector<Clock::time_point>* pushed, std::vector<Clock::time_point>* received)
{
    application();
    KaThreadController ctrl;
    KaFrameStore store;
    store.setMaxFrames(kRingSize, inputLimit);
    BenchConsumer consumer(&store, total, received);
    BenchProducer producer(total, batch, interval, pushed);
    store.registerConsumer(&consumer);
    producer.registerConsumer(&store);
    ctrl.run(&store);
    ctrl.run(&consumer);

    RunResult r;
    const double cpu0 = processCpuSeconds();
    const Clock::time_point t0 = Clock::now();
    ctrl.run(&producer);
    r.complete = consumer.waitDone(120000);
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.cpuSeconds = processCpuSeconds() - cpu0;
    ctrl.abortAll();
    ctrl.waitForDone(KA_WAIT_FOREVER);
    return r;
}

void BM_EngineThroughput(benchmark::State& state)
{
    const int total = 20000;
    const int batch = int(state.range(0));
    double frames = 0, cpu = 0;
    for (auto _ : state) {
        const RunResult r = runPipeline(total, batch, std::chrono::nanoseconds(0), 1 << 30, nullptr, nullptr);
        if (!r.complete) {
            state.SkipWithError("frames lost or pipeline stalled");
            return;
        }
        state.SetIterationTime(r.seconds);
        frames += total;
        cpu += r.cpuSeconds;
    }
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["cpu_us_per_frame"] = cpu / frames * 1e6;
    // Share of the 500 us per frame a file analysis spends at 2000 frames/s.
    state.counters["pct_of_analysis"] = cpu / frames * 1e6 / 500.0 * 100.0;
}
BENCHMARK(BM_EngineThroughput)->Arg(1)->Arg(10)->Arg(101)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EngineLatency(benchmark::State& state)
{
    const int total = 2000;
    std::vector<Clock::time_point> pushed(total), received(total);
    double sumUs = 0, maxUs = 0, cpu = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const RunResult r = runPipeline(total, 1, std::chrono::microseconds(500), 100, &pushed, &received);
        if (!r.complete) {
            state.SkipWithError("frames lost or pipeline stalled");
            return;
        }
        state.SetIterationTime(r.seconds);
        for (int i = 0; i < total; ++i) {
            const double us =
                std::chrono::duration<double, std::micro>(received[size_t(i)] - pushed[size_t(i)]).count();
            sumUs += us;
            maxUs = std::max(maxUs, us);
        }
        frames += total;
        cpu += r.cpuSeconds;
    }
    state.counters["latency_mean_us"] = sumUs / double(frames);
    state.counters["latency_max_us"] = maxUs;
    state.counters["cpu_us_per_frame"] = cpu / double(frames) * 1e6;
}
BENCHMARK(BM_EngineLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
