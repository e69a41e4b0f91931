// libFuzzer target: arbitrary bytes read as a frame stream until it ends,
// the frames read written out again in every format, and the same bytes
// read as live frames. Bytes that start with the gzip signature are also
// read as a gzip recording, through each of the library's inflaters. And
// the bytes are read as the one entry of a .tar.gz archive, of a tar and as
// a zstd file, as recordings arrive packed by other tools, and by name as
// the program opens a file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <archive.h>
#include <archive_entry.h>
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

// A file the compressed readings open by name: its name lies in a
// directory of its own, made once per process and removed at its end, and
// links to a memory file that each input is written into. So the readings
// cost no file system work, which would otherwise dwarf the reading.
struct ScratchFile
{
    int fd = -1;
    std::string path; // empty when the file could not be made
};

enum ScratchName
{
    kGzipInput,  // the input itself, when it has the gzip signature
    kTarGzInput, // the input as the one entry of a .tar.gz archive
    kZstdInput,  // the input zstd-compressed
    kNamedInput, // the input itself, opened by name: what it holds decides
    kTarInput,   // the input as the one entry of a tar (a gzip entry is inflated)
    kScratchNames
};

std::string scratchDir;
ScratchFile scratchFiles[kScratchNames];

const ScratchFile& scratch(ScratchName which)
{
    static const bool made = []() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rrd-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return false;
        scratchDir = pattern;
        const char* const names[kScratchNames] = {"input.rrd0.gz", "input.tar.gz", "input.rrd0.zst", "input.rrd",
                                                  "input.tar"};
        for (int i = 0; i < kScratchNames; ++i) {
            const int fd = memfd_create(names[i], MFD_CLOEXEC);
            const std::string path = scratchDir + "/" + names[i];
            if (fd >= 0 && symlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path.c_str()) == 0)
                scratchFiles[i] = ScratchFile{fd, path};
            else if (fd >= 0)
                close(fd);
        }
        std::atexit([]() {
            for (const ScratchFile& file : scratchFiles)
                if (!file.path.empty())
                    unlink(file.path.c_str());
            rmdir(scratchDir.c_str());
        });
        return true;
    }();
    static const ScratchFile none;
    return made ? scratchFiles[which] : none;
}

// Empties the memory file for new contents.
bool startOver(const ScratchFile& file)
{
    return !file.path.empty() && ftruncate(file.fd, 0) == 0 && lseek(file.fd, 0, SEEK_SET) == 0;
}

// A compressed or archived file read as the program reads it. It may hold
// far more than its size: the count of reads is bounded, not the bytes.
void readCompressedFile(const std::string& path)
{
    RRD_FILE* f = rrd_open(path.c_str(), 'r');
    RRD_FRAME* fr = detectionFrame();
    for (int i = 0; rrd_is_open(f) && fr && i < 16; ++i) {
        if (rrd_read_frame(f, fr) == 0)
            (void)rrd_frame_validate(fr);
        (void)rrd_strerror(f);
        if (rrd_eof(f) != 0 || !rrd_is_ok(f))
            break;
    }
    rrd_close(f);
}

// The input opened by its name, as the program opens a file: container
// signatures (also those of compressions only an external program reads)
// and frames that look like containers.
void readByName(const uint8_t* data, size_t size)
{
    const ScratchFile& file = scratch(kNamedInput);
    if (!startOver(file) || (size > 0 && pwrite(file.fd, data, size, 0) != ssize_t(size)))
        return;
    readCompressedFile(file.path);
}

void readAsGzipFile(const uint8_t* data, size_t size)
{
    if (size < 2 || data[0] != 0x1f || data[1] != 0x8b)
        return;
    const ScratchFile& file = scratch(kGzipInput);
    if (!startOver(file) || pwrite(file.fd, data, size, 0) != ssize_t(size))
        return;
    for (rrd_inflate_engine_t engine : {RRD_INFLATE_ISAL, RRD_INFLATE_ZLIB}) {
        RrdInflateEngineScope scope(engine);
        readCompressedFile(file.path);
    }
}

// Writes the bytes wrapped with libarchive's writer, compressing at its
// fastest level: the wrapping is the same for every input and not what is
// being fuzzed.
bool writeWrapped(const ScratchFile& file, ScratchName which, const uint8_t* data, size_t size)
{
    if (!startOver(file))
        return false;
    struct archive* a = archive_write_new();
    struct archive_entry* entry = archive_entry_new();
    bool ok = a && entry;
    const bool tar = which == kTarGzInput || which == kTarInput;
    ok = ok && (tar ? archive_write_set_format_pax_restricted(a) : archive_write_set_format_raw(a)) == ARCHIVE_OK;
    if (which != kTarInput) {
        ok = ok && (tar ? archive_write_add_filter_gzip(a) : archive_write_add_filter_zstd(a)) == ARCHIVE_OK;
        ok = ok && archive_write_set_filter_option(a, tar ? "gzip" : "zstd", "compression-level", "1") == ARCHIVE_OK;
    }
    ok = ok && archive_write_open_fd(a, file.fd) == ARCHIVE_OK;
    if (ok) {
        archive_entry_set_pathname(entry, "input.rrd0");
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, la_int64_t(size));
        ok = archive_write_header(a, entry) == ARCHIVE_OK &&
             (size == 0 || archive_write_data(a, data, size) == la_ssize_t(size));
    }
    if (a) {
        ok = archive_write_close(a) == ARCHIVE_OK && ok;
        archive_write_free(a);
    }
    archive_entry_free(entry);
    return ok;
}

void readWrapped(const uint8_t* data, size_t size)
{
    for (ScratchName which : {kTarGzInput, kZstdInput, kTarInput}) {
        const ScratchFile& file = scratch(which);
        if (writeWrapped(file, which, data, size))
            readCompressedFile(file.path);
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
        readByName(data, size);
        readAsGzipFile(data, size);
        readWrapped(data, size);
    }
    close(memfd);
    return 0;
}
