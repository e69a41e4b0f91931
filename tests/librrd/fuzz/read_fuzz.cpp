// libFuzzer target: arbitrary bytes read as a frame stream until it ends,
// the frames read written out again in every format, and the same bytes
// read as live frames. Bytes that start with the gzip signature are also
// read as a gzip recording, through each of the library's inflaters.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "rrd.h"
#include "rrd_inflate.h"
#include "rrd_live.h"

namespace {

// A stream over the bytes, through a memory file like any plain file.
RRD_FILE* openBytes(int memfd)
{
    const int fd = dup(memfd);
    if (fd < 0)
        return nullptr;
    lseek(fd, 0, SEEK_SET);
    RRD_FILE* f = rrd_dopen(fd, '+'); // '+' keeps it seekable; fdopen does not truncate
    if (!rrd_is_open(f))
        close(fd);
    return f;
}

struct Sinks
{
    RRD_FILE* out[4];

    Sinks()
    {
        const rrd_fileformat_t formats[4] = {RRD_FF_UNDEF, RRD_FF_RAW, RRD_FF_RRD, RRD_FF_RRD0};
        for (int i = 0; i < 4; ++i) {
            out[i] = rrd_open("/dev/null", 'w');
            if (formats[i] != RRD_FF_UNDEF)
                rrd_fileformat_set(out[i], formats[i]);
        }
    }
    ~Sinks()
    {
        for (RRD_FILE* f : out)
            rrd_close(f);
    }
    void write(const RRD_FRAME* fr)
    {
        static rrd_info info; // all zero: the external header for frames without one
        for (RRD_FILE* f : out)
            rrd_write_frame(f, fr, &info);
    }
};

size_t readLimit(size_t size)
{
    return 64 + size / 64;
}

// The frame the first read of a stream detects the format into. It lives
// across inputs, as a long-running reader's frame does: the reader re-shapes
// it for every new stream, and the fuzzer is spared a large allocation per
// input, which under the sanitizers costs more than the reading itself.
RRD_FRAME* detectionFrame()
{
    static RRD_FRAME* fr = rrd_frame_create_default();
    return fr;
}

// The same frame object for every read, as a tight reader would do it.
void readReusingTheFrame(int memfd, size_t size, Sinks& sinks)
{
    RRD_FILE* f = openBytes(memfd);
    RRD_FRAME* fr = detectionFrame();
    for (size_t i = 0; f && fr && i < readLimit(size); ++i) {
        if (rrd_read_frame(f, fr) == 0) {
            sinks.write(fr);
            (void)rrd_frame_validate(fr);
            (void)rrd_frame_timestamp(fr);
        }
        (void)rrd_strerror(f);
        if (rrd_eof(f) != 0)
            break;
    }
    int64_t n;
    if (rrd_estimate_nr_frames(f, &n) == 0 && rrd_seek(f, 0) == 0 && fr)
        rrd_read_frame(f, fr);
    rrd_seek(f, -1);
    rrd_close(f);
}

// A new frame per read, shaped like the stream, as the frame file does it.
void readWithFreshFrames(int memfd, size_t size)
{
    RRD_FILE* f = openBytes(memfd);
    for (size_t i = 0; f && i < readLimit(size); ++i) {
        // A frame larger than all the input would only meet the end of
        // the data (the first pass covers that) and slow the fuzzer down.
        if (int64_t(rrd_framesize_bytes(rrd_fileformat(f), rrd_nr_rangegates(f))) > int64_t(size))
            break;
        const bool first = rrd_fileformat(f) == RRD_FF_UNDEF;
        RRD_FRAME* fr = first ? detectionFrame() : rrd_frame_create(rrd_fileformat(f), rrd_nr_rangegates(f));
        if (!fr)
            break;
        if (rrd_read_frame(f, fr) == 0 && !first) {
            RRD_FRAME* copy = rrd_frame_create_copy(fr);
            rrd_frame_delete(copy);
        }
        if (!first)
            rrd_frame_delete(fr);
        if (rrd_eof(f) != 0)
            break;
    }
    rrd_close(f);
}

void readLiveFrames(int memfd, size_t size)
{
    RRD_FILE* f = openBytes(memfd);
    RRD_LIVEFRAME* fr = rrd_liveframe_create_default();
    for (size_t i = 0; f && fr && i < readLimit(size); ++i) {
        if (rrd_read_liveframe(f, fr) == 0) {
            RRD_LIVEFRAME_LAYOUT layout;
            rrd_liveframe_layout(&layout, rrd_fileformat(f), rrd_liveframe_info(fr));
        }
        if (rrd_eof(f) != 0)
            break;
    }
    rrd_liveframe_delete(fr);
    rrd_close(f);
}

// The file a gzip input is written to: a name ending in ".gz" in a
// directory of its own, made once per process and removed at its end.
std::string gzipDir;

const std::string& gzipPath()
{
    static const std::string path = []() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rrd-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return std::string();
        gzipDir = pattern;
        std::atexit([]() {
            std::remove((gzipDir + "/input.rrd0.gz").c_str());
            rmdir(gzipDir.c_str());
        });
        return pattern + "/input.rrd0.gz";
    }();
    return path;
}

void readAsGzipFile(const uint8_t* data, size_t size)
{
    if (size < 2 || data[0] != 0x1f || data[1] != 0x8b || gzipPath().empty())
        return;
    FILE* out = std::fopen(gzipPath().c_str(), "wb");
    if (!out)
        return;
    const bool written = std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !written)
        return;
    for (rrd_inflate_engine_t engine : {RRD_INFLATE_ISAL, RRD_INFLATE_ZLIB}) {
        RrdInflateEngineScope scope(engine);
        RRD_FILE* f = rrd_open(gzipPath().c_str(), 'r');
        RRD_FRAME* fr = detectionFrame();
        // A gzip file may hold far more than its size: the count of reads
        // is bounded, not the bytes.
        for (int i = 0; rrd_is_open(f) && fr && i < 16; ++i) {
            if (rrd_read_frame(f, fr) == 0)
                (void)rrd_frame_validate(fr);
            (void)rrd_strerror(f);
            if (rrd_eof(f) != 0 || !rrd_is_ok(f))
                break;
        }
        rrd_close(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int memfd = memfd_create("rrd-fuzz", MFD_CLOEXEC);
    if (memfd < 0)
        return 0;
    size_t at = 0;
    while (at < size) {
        const ssize_t n = write(memfd, data + at, size - at);
        if (n <= 0)
            break;
        at += size_t(n);
    }
    if (at == size) {
        static Sinks sinks; // long-lived writers: later frames are converted to their first one's format
        readReusingTheFrame(memfd, size, sinks);
        readWithFreshFrames(memfd, size);
        readLiveFrames(memfd, size);
        readAsGzipFile(data, size);
    }
    close(memfd);
    return 0;
}
