// Reading a gzip RRD0 recording of 64 range gates through NyFile and
// converting every frame to a float matrix, against the floor of bare zlib
// decompression of the same file, the library inflating with ISA-L (argument
// zlib:0) or with zlib (zlib:1); bare ISA-L inflate beside the same floor;
// plus the per-frame conversion and average that the alarm engine runs.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_read.h"
#include "ny/average.h"
#include "ny/eigen.h"
#include "ny/file.h"
#include "rrd_inflate.h"
#include "side_by_side.h"

namespace {

const int kGates = 64;
const int kFrames = 200;
const int kFrameBytes = RRD_HEADER_SIZE_RRD0 + kGates * RRD_DATABLOCK_SIZE;

// A frame that looks like a spectrum: a noise floor with a peak that moves
// from gate to gate, so the recording compresses like a real one.
NyFrame spectrumFrame(int index)
{
    NyFrame fr(kGates);
    rrd_info* info = fr.info();
    info->tv_sec = 1700000000 + index;
    info->range_gates = kGates;
    info->antenna = 'A';
    uint32_t noise = 0x12345u + uint32_t(index);
    for (int g = 0; g < kGates; ++g) {
        rrd_datablock* block = rrd_frame_datablock(fr.get_rrdall(), g);
        block->rangegate = uint32_t(g);
        const int peak = (index * 7 + g * 13) % RRD_NR_SAMPLES;
        for (int c = 0; c < RRD_NR_SAMPLES; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const int dist = std::abs(c - peak);
            block->values[c] = 200 + (noise >> 24) + (dist < 16 ? uint32_t(50000 / (dist + 1)) : 0u);
        }
    }
    return fr;
}

// The recording, written once with the raw-data library.
struct Recording
{
    Recording()
    {
        path = QFile::encodeName(dir.filePath(QStringLiteral("bench.rrd0.gz")));
        RRD_FILE* f = rrd_open(path.constData(), 'w');
        for (int i = 0; i < kFrames; ++i)
            ok = rrd_write_frame(f, spectrumFrame(i).get_rrdall(), nullptr) == 0 && ok;
        ok = rrd_close(f) == 0 && ok;
    }
    QTemporaryDir dir;
    QByteArray path;
    bool ok = true;
};

const Recording& recording()
{
    static const Recording r;
    return r;
}

// One pass of bare decompression, frame by frame; returns the frames read.
int gzreadFrames(const QByteArray& path, std::vector<char>& buffer)
{
    gzFile gz = gzopen(path.constData(), "rb");
    if (!gz)
        return 0;
    gzbuffer(gz, 32768);
    int frames = 0;
    while (gzread(gz, buffer.data(), unsigned(buffer.size())) == int(buffer.size())) {
        benchmark::DoNotOptimize(buffer.data());
        ++frames;
    }
    gzclose(gz);
    return frames;
}

// The floor of any reader built on ISA-L: its inflate alone over the file,
// read in the library's input pieces and inflated into one frame-sized
// buffer per frame; nothing checked, nothing converted. Returns the frames.
int isalFrames(const QByteArray& path, std::vector<uint8_t>& in, std::vector<uint8_t>& out)
{
    FILE* f = std::fopen(path.constData(), "rb");
    if (!f)
        return 0;
    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_GZIP;
    state->avail_in = 0;
    int frames = 0;
    bool more = true;
    while (more) {
        state->next_out = out.data();
        state->avail_out = uint32_t(out.size());
        while (state->avail_out > 0) {
            if (state->avail_in == 0) {
                const size_t r = std::fread(in.data(), 1, in.size(), f);
                if (r == 0)
                    break;
                state->next_in = in.data();
                state->avail_in = uint32_t(r);
            }
            if (isal_inflate(state.get()) < 0 || state->block_state == ISAL_BLOCK_FINISH)
                break;
        }
        more = state->avail_out == 0;
        if (more) {
            benchmark::DoNotOptimize(out.data());
            ++frames;
        }
    }
    std::fclose(f);
    return frames;
}

void setRates(benchmark::State& state, int64_t frames)
{
    state.SetItemsProcessed(frames);
    state.SetBytesProcessed(frames * kFrameBytes);
}

void BM_NyFileReadConvertFloat(benchmark::State& state)
{
    RrdInflateEngineScope engine(state.range(0) ? RRD_INFLATE_ZLIB : RRD_INFLATE_ISAL);
    const Recording& r = recording();
    if (!r.ok) {
        state.SkipWithError("could not write the recording");
        return;
    }
    NyMatrixFloat mx;
    int64_t frames = 0;
    for (auto _ : state)
        frames += benchReadAndConvert(QFile::decodeName(r.path), mx);
    if (frames != int64_t(state.iterations()) * kFrames)
        state.SkipWithError("frames missing");
    setRates(state, frames);
}
BENCHMARK(BM_NyFileReadConvertFloat)->ArgName("zlib")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GzreadFloor(benchmark::State& state)
{
    const Recording& r = recording();
    std::vector<char> buffer(kFrameBytes);
    int64_t frames = 0;
    for (auto _ : state)
        frames += gzreadFrames(r.path, buffer);
    if (frames != int64_t(state.iterations()) * kFrames)
        state.SkipWithError("frames missing");
    setRates(state, frames);
}
BENCHMARK(BM_GzreadFloor)->Unit(benchmark::kMillisecond);

// Both paths in each iteration; the counter "ratio" is the time of the full
// read-and-convert path over the time of bare decompression.
void BM_ReadConvertOverGzread(benchmark::State& state)
{
    RrdInflateEngineScope engine(state.range(0) ? RRD_INFLATE_ZLIB : RRD_INFLATE_ISAL);
    const Recording& r = recording();
    NyMatrixFloat mx;
    std::vector<char> buffer(kFrameBytes);
    timeSideBySide(
        state, kFrames, "full_fps", "zlib_fps",
        [&]() { return benchReadAndConvert(QFile::decodeName(r.path), mx) == kFrames; },
        [&]() { return gzreadFrames(r.path, buffer) == kFrames; });
}
BENCHMARK(BM_ReadConvertOverGzread)->ArgName("zlib")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor beside the same baseline: "ratio" is bare ISA-L over gzread,
// which the full path above can approach but not pass.
void BM_IsalFloorOverGzread(benchmark::State& state)
{
    const Recording& r = recording();
    std::vector<uint8_t> in(128 * 1024);
    std::vector<uint8_t> out(kFrameBytes);
    std::vector<char> buffer(kFrameBytes);
    timeSideBySide(
        state, kFrames, "isal_fps", "zlib_fps", [&]() { return isalFrames(r.path, in, out) == kFrames; },
        [&]() { return gzreadFrames(r.path, buffer) == kFrames; });
}
BENCHMARK(BM_IsalFloorOverGzread)->Unit(benchmark::kMillisecond);

// The alarm engine's per-frame work on the matrices: conversion and one
// feed of a sliding average.
void BM_ConvertFloat64Gates(benchmark::State& state)
{
    const NyFrame fr = spectrumFrame(1);
    NyMatrixFloat mx;
    for (auto _ : state) {
        nyConvert(fr, mx);
        benchmark::DoNotOptimize(mx.data());
    }
    setRates(state, int64_t(state.iterations()));
}
BENCHMARK(BM_ConvertFloat64Gates);

void BM_AverageFeed64Gates(benchmark::State& state)
{
    NyMatrixFloat mx;
    nyConvert(spectrumFrame(2), mx);
    NyAverage avg(int(state.range(0)));
    for (auto _ : state) {
        avg.feed(mx);
        benchmark::DoNotOptimize(avg.avgFrameCount());
    }
    setRates(state, int64_t(state.iterations()));
}
BENCHMARK(BM_AverageFeed64Gates)->Arg(10)->Arg(100);

} // namespace
