// Reading an RRD0 recording of 64 range gates frame by frame with
// rrd_read_frame, plain and gzip-compressed, beside a bare zlib gzread of
// the same gzip file: the ratio of the two gzip figures is the library's
// overhead over decompression alone.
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

namespace {

const int kGates = 64;
const int kFrames = 300;
const int kFrameSize = RRD_HEADER_SIZE_RRD0 + kGates * RRD_DATABLOCK_SIZE;

// The two recordings, written once per process and removed at its end.
struct Recording
{
    std::string dir;
    std::string plain;
    std::string gzip;
    bool ok = false;

    Recording()
    {
        char pattern[] = "/tmp/rrd-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        dir = pattern;
        plain = dir + "/recording.rrd0";
        gzip = dir + "/recording.rrd0.gz";
        ok = write();
    }
    ~Recording()
    {
        std::remove(plain.c_str());
        std::remove(gzip.c_str());
        rmdir(dir.c_str());
    }

    bool write()
    {
        RRD_FILE* out = rrd_open(plain.c_str(), 'w');
        // Level 1, as the recorder writes its minute files.
        gzFile z = gzopen(gzip.c_str(), "wb1");
        RRD_FRAME* fr = rrd_frame_create(RRD_FF_RRD0, kGates);
        bool good = rrd_is_open(out) && z && fr;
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
                   gzwrite(z, fr->buffer, unsigned(fr->buffer_size)) == fr->buffer_size;
        }
        rrd_frame_delete(fr);
        if (z && gzclose(z) != Z_OK)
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

void BM_RrdReadFrameGzip(benchmark::State& state)
{
    measure(state, []() { return readFrames(recording().gzip); });
}

// Decompression alone: the same file through zlib in frame-sized pieces.
void BM_ZlibGzreadGzip(benchmark::State& state)
{
    std::vector<uint8_t> buf(kFrameSize);
    measure(state, [&buf]() {
        gzFile z = gzopen(recording().gzip.c_str(), "rb");
        int64_t n = 0;
        int got;
        while (z && (got = gzread(z, buf.data(), unsigned(buf.size()))) > 0) {
            n += got;
            benchmark::DoNotOptimize(buf[7]);
        }
        if (z)
            gzclose(z);
        return n;
    });
}

BENCHMARK(BM_RrdReadFramePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RrdReadFrameGzip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibGzreadGzip)->Unit(benchmark::kMillisecond);

} // namespace
