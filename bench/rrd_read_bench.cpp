// Reading an RRD0 recording of 64 range gates frame by frame with
// rrd_read_frame, plain and gzip-compressed (levels 1 and 6), through the
// library's ISA-L inflater and through its zlib inflater, beside a bare zlib
// gzread of the same gzip file. BM_RrdReadOverGzread times the library and
// gzread in the same iterations, so that the machine's load falls on both:
// its counter "ratio" is the library's time over gzread's, "ratio_cpu" the
// same in this thread's CPU time.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "rrd.h"
#include "rrd_inflate.h"
#include "side_by_side.h"

namespace {

const int kGates = 64;
const int kFrames = 300;
const int kFrameSize = RRD_HEADER_SIZE_RRD0 + kGates * RRD_DATABLOCK_SIZE;

// The recordings, written once per process and removed at its end.
struct Recording
{
    std::string dir;
    std::string plain;
    std::string gzip;  // level 1
    std::string gzip6; // level 6
    bool ok = false;

    Recording()
    {
        char pattern[] = "/tmp/rrd-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        dir = pattern;
        plain = dir + "/recording.rrd0";
        gzip = dir + "/recording.rrd0.gz";
        gzip6 = dir + "/recording6.rrd0.gz";
        ok = write();
    }
    ~Recording()
    {
        std::remove(plain.c_str());
        std::remove(gzip.c_str());
        std::remove(gzip6.c_str());
        rmdir(dir.c_str());
    }

    bool write()
    {
        RRD_FILE* out = rrd_open(plain.c_str(), 'w');
        gzFile z = gzopen(gzip.c_str(), "wb1");
        gzFile z6 = gzopen(gzip6.c_str(), "wb6");
        RRD_FRAME* fr = rrd_frame_create(RRD_FF_RRD0, kGates);
        bool good = rrd_is_open(out) && z && z6 && fr;
        uint32_t noise = 1;
        for (int i = 0; good && i < kFrames; ++i) {
            fr->info->tv_sec = 1700000000 + i;
            fr->info->range_gates = kGates;
            fr->info->antenna = 'A';
            for (int g = 0; g < kGates; ++g) {
                rrd_datablock* b = rrd_frame_datablock(fr, g);
                b->rangegate = uint32_t(g);
                for (int c = 0; c < RRD_NR_SAMPLES; ++c) {
                    // A spectrum-like shape with noise, so that gzip has real work to do.
                    noise = noise * 1664525u + 1013904223u;
                    const int centre = c < 512 ? c : 1024 - c;
                    b->values[c] = uint32_t(20000 / (1 + centre)) + (noise >> 22);
                }
            }
            good = rrd_write_frame(out, fr, nullptr) == 0 &&
                   gzwrite(z, fr->buffer, unsigned(fr->buffer_size)) == fr->buffer_size &&
                   gzwrite(z6, fr->buffer, unsigned(fr->buffer_size)) == fr->buffer_size;
        }
        rrd_frame_delete(fr);
        if (z && gzclose(z) != Z_OK)
            good = false;
        if (z6 && gzclose(z6) != Z_OK)
            good = false;
        if (rrd_close(out) != 0)
            good = false;
        return good;
    }
};

const Recording& recording()
{
    static Recording r;
    return r;
}

// Reads every frame of the file as a reader of the library does: the first
// frame detects the stream, later ones are read into a frame of its shape.
int64_t readFrames(const std::string& path)
{
    RRD_FILE* f = rrd_open(path.c_str(), 'r');
    RRD_FRAME* fr = rrd_frame_create_default();
    int64_t bytes = 0;
    if (rrd_read_frame(f, fr) == 0) {
        bytes += fr->buffer_size;
        RRD_FRAME* next = rrd_frame_create(rrd_fileformat(f), rrd_nr_rangegates(f));
        while (next && rrd_read_frame(f, next) == 0) {
            bytes += next->buffer_size;
            benchmark::DoNotOptimize(next->dblock->values[7]);
        }
        rrd_frame_delete(next);
    }
    rrd_frame_delete(fr);
    rrd_close(f);
    return bytes;
}

// Runs `readAll` (which returns the bytes it read) once per iteration and
// reports bytes and frames per second.
template <typename ReadAll>
void measure(benchmark::State& state, ReadAll readAll)
{
    if (!recording().ok) {
        state.SkipWithError("could not write the recording");
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        const int64_t n = readAll();
        if (n != int64_t(kFrames) * kFrameSize) {
            state.SkipWithError("the recording did not read back whole");
            return;
        }
        bytes += n;
    }
    state.SetBytesProcessed(bytes);
    state.counters["frames"] =
        benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RrdReadFramePlain(benchmark::State& state)
{
    measure(state, []() { return readFrames(recording().plain); });
}

const std::string& gzipOfLevel(int64_t level)
{
    return level == 1 ? recording().gzip : recording().gzip6;
}

// Arguments: the gzip level, and 1 to read through zlib instead of ISA-L.
rrd_inflate_engine_t engineOf(int64_t zlib)
{
    return zlib ? RRD_INFLATE_ZLIB : RRD_INFLATE_ISAL;
}

void BM_RrdReadFrameGzip(benchmark::State& state)
{
    RrdInflateEngineScope engine(engineOf(state.range(1)));
    const std::string& path = gzipOfLevel(state.range(0));
    measure(state, [&path]() { return readFrames(path); });
}

// Decompression alone: the same file through zlib in frame-sized pieces.
int64_t gzreadAll(const std::string& path, std::vector<uint8_t>& buf)
{
    gzFile z = gzopen(path.c_str(), "rb");
    int64_t n = 0;
    int got;
    while (z && (got = gzread(z, buf.data(), unsigned(buf.size()))) > 0) {
        n += got;
        benchmark::DoNotOptimize(buf[7]);
    }
    if (z)
        gzclose(z);
    return n;
}

void BM_ZlibGzreadGzip(benchmark::State& state)
{
    std::vector<uint8_t> buf(kFrameSize);
    const std::string& path = gzipOfLevel(state.range(0));
    measure(state, [&buf, &path]() { return gzreadAll(path, buf); });
}

void BM_RrdReadOverGzread(benchmark::State& state)
{
    if (!recording().ok) {
        state.SkipWithError("could not write the recording");
        return;
    }
    RrdInflateEngineScope engine(engineOf(state.range(1)));
    const std::string& path = gzipOfLevel(state.range(0));
    std::vector<uint8_t> buf(kFrameSize);
    const int64_t whole = int64_t(kFrames) * kFrameSize;
    timeSideBySide(
        state, kFrames, "rrd_fps", "gzread_fps", [&]() { return readFrames(path) == whole; },
        [&]() { return gzreadAll(path, buf) == whole; });
}

BENCHMARK(BM_RrdReadFramePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RrdReadFrameGzip)
    ->ArgNames({"level", "zlib"})
    ->ArgsProduct({{1, 6}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibGzreadGzip)->ArgName("level")->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RrdReadOverGzread)
    ->ArgNames({"level", "zlib"})
    ->ArgsProduct({{1, 6}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace
