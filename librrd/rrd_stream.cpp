// librrd: the stream handle over plain files, standard input and output,
// compressed files and archives: opening, closing, its state and errors,
// and reading and writing bytes (TCP streams are in rrd_socket.cpp, the
// gzip reader in rrd_gzip.cpp).

// File offsets are 64-bit everywhere, so recordings over 2 GiB seek and count.
#define _FILE_OFFSET_BITS 64

#include "rrd.h"
#include "rrd_p.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <algorithm>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static_assert(sizeof(off_t) >= 8, "64-bit file offsets are needed for recordings over 2 GiB");

namespace rrd_detail {

RRD_FILE* newHandle()
{
    return new (std::nothrow) RRD_FILE_();
}

void clearErrors(RRD_FILE* f)
{
    f->rrd_errno = 0;
    f->rrd_errno_gai = 0;
}

// Makes the self-pipe of a handle that rrd_shutdown can end. Without one
// (no descriptors left) the waits look at the flag every kWakeSliceMs.
void makeWakePipe(RRD_FILE* f)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        f->wake_rd = fds[0];
        f->wake_wr = fds[1];
    }
}

// Waits until fd is ready for `events`, at most timeoutMs (-1: without
// limit), or until the handle is shut down. Signals do not end the wait.
WaitResult waitReady(RRD_FILE* f, int fd, short events, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (f->shut_down.load(std::memory_order_acquire))
            return kWaitShutDown;
        int slice = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            slice = left > 0 ? int(left) : 0;
        }
        if (f->wake_rd < 0 && (slice < 0 || slice > kWakeSliceMs))
            slice = kWakeSliceMs;
        pollfd p[2] = {{fd, events, 0}, {f->wake_rd, POLLIN, 0}};
        const int r = poll(p, f->wake_rd >= 0 ? 2 : 1, slice);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return kWaitError;
        }
        if (f->shut_down.load(std::memory_order_acquire))
            return kWaitShutDown;
        if (r > 0 && p[0].revents != 0)
            return kWaitReady;
        if (timeoutMs >= 0 && Clock::now() >= deadline)
            return kWaitTimeout;
    }
}

} // namespace rrd_detail

namespace {

bool endsWithGz(const char* name)
{
    const size_t n = std::strlen(name);
    return n >= 3 && std::strcmp(name + n - 3, ".gz") == 0;
}

void keepArchiveError(RRD_FILE* f)
{
    const char* text = f->archive ? archive_error_string(f->archive) : nullptr;
    if (text) {
        std::strncpy(f->archive_errtext, text, sizeof(f->archive_errtext) - 1);
        f->archive_errtext[sizeof(f->archive_errtext) - 1] = '\0';
    }
}

// A read of the archive failed: its reason is kept, and every later read
// fails alike without asking the archive again (which would only name the
// state it is left in). The archive library does not always say why; the
// reason then names the archive's format.
const char* outerReason(const RRD_FILE* f);

void archiveFailed(RRD_FILE* f)
{
    f->archive_err = 1;
    f->archive_failed = 1;
    // A failure of the compression below the archive is the cause; the
    // archive reader names only what it made of it (a truncated archive).
    if (const char* outer = outerReason(f)) {
        std::snprintf(f->archive_errtext, sizeof(f->archive_errtext), "%s", outer);
        return;
    }
    const char* text = f->archive ? archive_error_string(f->archive) : nullptr;
    if (text && *text) {
        std::snprintf(f->archive_errtext, sizeof(f->archive_errtext), "%s", text);
        return;
    }
    // A single compressed file is named by its compression, an archive by
    // its format.
    const bool single = f->archive && archive_format(f->archive) == ARCHIVE_FORMAT_RAW;
    const char* kind = nullptr;
    if (f->archive)
        kind = single || archive_format(f->archive) == 0 ? archive_filter_name(f->archive, 0)
                                                         : archive_format_name(f->archive);
    std::snprintf(f->archive_errtext, sizeof(f->archive_errtext), "%s (%s)",
                  single || (f->archive && archive_format(f->archive) == 0) ? "damaged compressed data"
                                                                            : "damaged archive",
                  kind ? kind : "unknown format");
}

// A handle read through readPolled, which rrd_shutdown can end.
void makePolled(RRD_FILE* f)
{
    f->is_polled = 1;
    makeWakePipe(f);
    f->can_shutdown.store(1, std::memory_order_release);
}

void closeWakePipe(RRD_FILE* f)
{
    if (f->wake_rd >= 0)
        close(f->wake_rd);
    if (f->wake_wr >= 0)
        close(f->wake_wr);
    f->wake_rd = f->wake_wr = -1;
}

// Standard input or a named pipe, read through the system so that a
// shut-down ends a read that waits for data which never come.
size_t readPolled(RRD_FILE* f, uint8_t* dst, size_t n)
{
    const int fd = fileno(f->handle);
    size_t got = 0;
    while (got < n) {
        const WaitResult w = waitReady(f, fd, POLLIN, -1);
        if (w == kWaitShutDown) {
            f->rrd_eof = 1;
            break;
        }
        if (w == kWaitError) {
            f->rrd_errno = errno;
            break;
        }
        const ssize_t r = read(fd, dst + got, n - got);
        if (r > 0) {
            got += size_t(r);
        } else if (r == 0) {
            f->rrd_eof = 1;
            break;
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            f->rrd_errno = errno;
            break;
        }
    }
    return got;
}

size_t readPlain(RRD_FILE* f, void* dst, size_t n)
{
    const size_t got = std::fread(dst, 1, n, f->handle);
    if (got < n) {
        if (std::ferror(f->handle))
            f->rrd_errno = errno ? errno : EIO;
        if (std::feof(f->handle))
            f->rrd_eof = 1;
    }
    return got;
}

} // namespace

int rrd_static_init(void)
{
    // POSIX sockets need no start-up; a closed peer is handled per send.
    return 0;
}

int rrd_static_cleanup(void)
{
    return 0;
}

int rrd_is_infostruct_ok(void)
{
    return 1;
}

int rrd_can_read_compressed(void)
{
    return 1;
}

const char* rrd_to_fmode(char mode)
{
    switch (mode) {
    case 'a':
        return "ab";
    case 'w':
        return "wb";
    case '+':
        return "w+b";
    default:
        return "rb";
    }
}

namespace {

// Standard input or output, named "-".
void openStd(RRD_FILE* f, char mode)
{
    // Binary mode is the only mode on POSIX systems.
    f->handle = mode == 'r' ? stdin : stdout;
    f->is_std = 1;
    f->is_sequential = 1;
    if (mode == 'r')
        makePolled(f);
}

// A named pipe, read as it comes, like standard input: a pipe cannot go
// back to its start, so it is neither unpacked nor decompressed.
void openPipe(RRD_FILE* f, int fd)
{
    f->handle = fdopen(fd, "rb");
    if (!f->handle) {
        f->rrd_errno = errno;
        close(fd);
        return;
    }
    f->is_sequential = 1;
    makePolled(f);
}

// The stream of a file opened without waiting; its reads wait for the disk
// only. Null with errno set when that fails.
FILE* blockingStream(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return nullptr;
    return fdopen(fd, "rb");
}

// ---- the compressions libarchive may be asked to undo -------------------------

using SupportFilter = int (*)(struct archive*);

// Every compression libarchive can recognise. Where it has no decoder of its
// own it starts an external program found on PATH (lrzip, grzip, lzop, or
// any other without its library): content that carries such a signature
// would start that program. Those registrations answer ARCHIVE_WARN.
const SupportFilter kAllFilters[] = {
    archive_read_support_filter_bzip2, archive_read_support_filter_compress, archive_read_support_filter_gzip,
    archive_read_support_filter_grzip, archive_read_support_filter_lrzip,    archive_read_support_filter_lz4,
    archive_read_support_filter_lzip,  archive_read_support_filter_lzma,     archive_read_support_filter_lzop,
    archive_read_support_filter_rpm,   archive_read_support_filter_uu,       archive_read_support_filter_xz,
    archive_read_support_filter_zstd,
};
const size_t kFilterCount = sizeof(kAllFilters) / sizeof(kAllFilters[0]);

struct BuiltinFilters
{
    SupportFilter filters[kFilterCount] = {};
    size_t count = 0;
};

// The registrations that answer ARCHIVE_OK: decoders built into libarchive.
// Asked once, of a reader that reads nothing, so no program ever starts.
const BuiltinFilters& builtinFilters()
{
    static const BuiltinFilters builtin = [] {
        BuiltinFilters b;
        for (SupportFilter support : kAllFilters) {
            struct archive* a = archive_read_new();
            if (a && support(a) == ARCHIVE_OK)
                b.filters[b.count++] = support;
            if (a)
                archive_read_free(a);
        }
        return b;
    }();
    return builtin;
}

void supportBuiltinFilters(struct archive* a)
{
    const BuiltinFilters& b = builtinFilters();
    for (size_t i = 0; i < b.count; ++i)
        b.filters[i](a);
}

// A compression that libarchive reads only through an external program:
// its name, or null when the bytes carry no such signature or libarchive
// has a decoder of its own for it.
const char* programOnlyCompression(const uint8_t* p, size_t n)
{
    static const struct
    {
        const char* name;
        SupportFilter support;
        uint8_t bytes[9];
        size_t size;
    } kSignatures[] = {
        {"lrzip", archive_read_support_filter_lrzip, {'L', 'R', 'Z', 'I'}, 4},
        {"grzip", archive_read_support_filter_grzip, {'G', 'R', 'Z', 'i', 'p', 'I', 'I'}, 7},
        {"lzop", archive_read_support_filter_lzop, {0x89, 'L', 'Z', 'O', 0x00, 0x0d, 0x0a, 0x1a, 0x0a}, 9},
    };
    const BuiltinFilters& b = builtinFilters();
    for (const auto& sig : kSignatures) {
        if (n < sig.size || std::memcmp(p, sig.bytes, sig.size) != 0)
            continue;
        bool builtin = false;
        for (size_t i = 0; i < b.count; ++i)
            builtin = builtin || b.filters[i] == sig.support;
        if (!builtin)
            return sig.name;
    }
    return nullptr;
}

// ---- what a file holds --------------------------------------------------------

// The first bytes of a file as they stand.
struct FileStart
{
    bool gzip = false;             // the gzip signature
    bool rrd = false;              // an RRD frame header the formats allow, and block 0
    bool compressed = false;       // the signature of xz, bzip2, zstd, lz4 or compress
    const char* program = nullptr; // a compression only an external program reads
};

// Whether the bytes begin with the signature of a compression whose single
// files are read decompressed. Only these name a failure to decompress: the
// archive library also tries compressions known by a byte or two, which
// frame data often carry.
bool compressionSignature(const uint8_t* p, size_t n)
{
    static const struct
    {
        uint8_t bytes[6];
        size_t size;
    } kSignatures[] = {
        {{0xfd, '7', 'z', 'X', 'Z', 0x00}, 6}, // xz
        {{'B', 'Z', 'h'}, 3},                  // bzip2
        {{0x28, 0xb5, 0x2f, 0xfd}, 4},         // zstd
        {{0x04, 0x22, 0x4d, 0x18}, 4},         // lz4
        {{0x1f, 0x9d}, 2},                     // compress
    };
    for (const auto& sig : kSignatures) {
        if (n >= sig.size && std::memcmp(p, sig.bytes, sig.size) == 0)
            return true;
    }
    return false;
}

bool gzipSignature(const uint8_t* p, size_t n)
{
    return n >= 2 && p[0] == 0x1f && p[1] == 0x8b;
}

// Looks at the first bytes of the file through its descriptor, which stays
// where it is. Bytes that cannot be read are none: the reads say why.
void sniffStart(int fd, FileStart* start)
{
    uint8_t head[16] = {};
    static_assert(sizeof(head) >= RRD_HEADER_SIZE_RRD + 4, "room for an RRD header and a block number");
    ssize_t n;
    do
        n = pread(fd, head, sizeof(head), 0);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        n = 0;
    start->gzip = gzipSignature(head, size_t(n));
    start->rrd = startsLikeRrd(head, size_t(n));
    start->compressed = compressionSignature(head, size_t(n));
    start->program = programOnlyCompression(head, size_t(n));
}

bool allZeros(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

// Most an empty archive is checked for: GNU tar writes one record of
// 10240 zero bytes; every block of such a file is looked at.
const int64_t kEmptyArchiveLimit = int64_t(1) << 20;

// The file holds nothing but zeros, and no more than kEmptyArchiveLimit.
bool fileOfZeros(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > kEmptyArchiveLimit)
        return false;
    uint8_t buf[16384];
    for (off_t at = 0; at < st.st_size;) {
        const ssize_t r = pread(fd, buf, sizeof(buf), at);
        if (r <= 0 || !allZeros(buf, size_t(r)))
            return false;
        at += r;
    }
    return true;
}

// The handle fails to open with this reason.
void refuse(RRD_FILE* f, const char* why)
{
    f->archive_err = 1;
    f->archive_failed = 1;
    std::snprintf(f->archive_errtext, sizeof(f->archive_errtext), "%s", why);
}

// A reader of the formats (or, with `raw`, of one stream of decompressed
// bytes) and the compressions libarchive decodes itself. Null when memory
// cannot be had.
struct archive* newReader(bool raw)
{
    struct archive* a = archive_read_new();
    if (!a)
        return nullptr;
    supportBuiltinFilters(a);
    if (raw)
        archive_read_support_format_raw(a);
    else
        archive_read_support_format_all(a);
    return a;
}

// Opens a reader on the file's checked descriptor, from the file's start:
// the file is never opened again by name, which could by then name another.
int openOnDescriptor(struct archive* a, int fd)
{
    if (lseek(fd, 0, SEEK_SET) != 0)
        return ARCHIVE_FATAL;
    return archive_read_open_fd(a, fd, 32768);
}

// The first n bytes of a file's content, decompressed; fewer when it is
// shorter or cannot be read.
size_t contentStart(int fd, uint8_t* dst, size_t n)
{
    struct archive* a = newReader(true);
    if (!a)
        return 0;
    struct archive_entry* entry = nullptr;
    size_t got = 0;
    if (openOnDescriptor(a, fd) == ARCHIVE_OK && archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        la_ssize_t r = 1;
        while (got < n && r > 0) {
            r = archive_read_data(a, dst + got, n - got);
            got += r > 0 ? size_t(r) : 0;
        }
    }
    archive_read_free(a);
    return got;
}

// Decompressed bytes enough for every archive format's recognition (an ISO
// image is known by bytes behind its first 32 KiB).
const size_t kGzipSniffBytes = 48 * 1024;

// Whether the n bytes that begin a file's content may begin an archive: a
// format is recognised, whether its first entry lies in them or not. An end
// at once (an empty archive, or zeros that look like the end of one) is no
// archive.
bool mayBeArchive(const uint8_t* p, size_t n)
{
    struct archive* a = newReader(false);
    if (!a)
        return true; // the archive library decides on the file
    struct archive_entry* entry = nullptr;
    bool archive = archive_read_open_memory(a, p, n) == ARCHIVE_OK;
    if (archive) {
        const int h = archive_read_next_header(a, &entry);
        archive = h == ARCHIVE_OK || h == ARCHIVE_WARN || (h == ARCHIVE_FATAL && archive_format(a) != 0);
    }
    archive_read_free(a);
    return archive;
}

// ---- the layers below an archive ------------------------------------------------

const size_t kContentChunk = 65536;

// Up to n bytes of the decompressed content below the archive: from the
// handle's inflater, or from the reader of another compression.
size_t readOuter(RRD_FILE* f, uint8_t* dst, size_t n, rrd_layer_state* st)
{
    if (f->gz)
        return readGzipContent(f, dst, n, st);
    st->ended = st->damaged = st->sys_errno = 0;
    if (!f->outer) {
        st->ended = 1;
        return 0;
    }
    size_t got = 0;
    while (got < n) {
        const la_ssize_t r = archive_read_data(f->outer, dst + got, n - got);
        if (r > 0) {
            got += size_t(r);
            continue;
        }
        struct archive_entry* entry = nullptr;
        if (r == 0 && archive_read_next_header(f->outer, &entry) == ARCHIVE_EOF) {
            st->ended = 1;
        } else {
            const char* text = archive_error_string(f->outer);
            st->damaged = 1;
            if (text && *text)
                std::snprintf(st->text, sizeof(st->text), "%s", text);
            else
                std::snprintf(st->text, sizeof(st->text), "damaged compressed data (%s)",
                              archive_filter_name(f->outer, 0));
        }
        break;
    }
    return got;
}

// The reason of a failure below the archive.
const char* outerReason(const RRD_FILE* f)
{
    if (f->outer_state.damaged)
        return f->outer_state.text;
    if (f->outer_state.sys_errno)
        return std::strerror(f->outer_state.sys_errno);
    return nullptr;
}

// The archive reader's read callback: the decompressed content.
la_ssize_t readContent(struct archive* a, void* client, const void** buffer)
{
    RRD_FILE* f = static_cast<RRD_FILE*>(client);
    *buffer = f->cb_buf;
    const size_t got = readOuter(f, f->cb_buf, kContentChunk, &f->outer_state);
    if (got > 0)
        return la_ssize_t(got);
    if (f->outer_state.ended)
        return 0;
    const char* why = outerReason(f);
    archive_set_error(a, f->outer_state.sys_errno ? f->outer_state.sys_errno : -1, "%s", why ? why : "read error");
    return ARCHIVE_FATAL;
}

// Reads the compression below the archive to its end once the archive has
// ended, so that its checks (a gzip trailer, a bzip2 stream CRC) are made:
// an archive format ends at its end-of-archive mark, before them. False
// when the compression is damaged.
bool drainOuter(RRD_FILE* f)
{
    if (!f->gz && !f->outer)
        return true;
    while (!f->outer_state.ended) {
        readOuter(f, f->cb_buf, kContentChunk, &f->outer_state);
        if (f->outer_state.damaged || f->outer_state.sys_errno)
            return false;
    }
    return true;
}

// The error number libarchive gives a failure of its own (a damaged
// compression), as opposed to a system error or an unknown format.
const int kArchiveOwnFailure = -1;

// What the archive library made of a file.
struct ArchiveProbe
{
    bool opened = false;  // the handle reads it through the archive library
    bool damaged = false; // an archive of a known format whose first entry cannot be read
    bool empty = false;   // an archive of a known format that ends before its first entry
    // Compressed, but cut or damaged before its first decompressed bytes;
    // the archive library's reason is in archive_errtext.
    bool unreadable = false;
    int filter = ARCHIVE_FILTER_NONE; // its outermost compression
};

// An open of the archive library that failed: not "no such format", nor a
// system error, but a compression that was recognised and failed, is noted
// with the library's reason.
void noteUnreadable(RRD_FILE* f, struct archive* a, ArchiveProbe* probe)
{
    if (archive_errno(a) != kArchiveOwnFailure)
        return;
    probe->unreadable = true;
    const char* text = archive_error_string(a);
    std::snprintf(f->archive_errtext, sizeof(f->archive_errtext), "%s", text ? text : "damaged compressed data");
}

// Where the archive reader takes its bytes from.
struct ReaderInput
{
    int fd = -1;                   // the file's descriptor, or -1: the decompressed content through readContent
    const uint8_t* head = nullptr; // the content's first bytes, when known
    size_t headSize = 0;
};

int openReader(RRD_FILE* f, struct archive* a, const ReaderInput& in)
{
    if (in.fd >= 0)
        return openOnDescriptor(a, in.fd);
    return archive_read_open(a, f, nullptr, readContent, nullptr);
}

// Old binary cpio is known by two bytes alone, which the time of an RRD
// frame carries now and then (one recording in 32768): data that begin like
// an RRD stream are frames, not such an archive.
bool framesRatherThanArchive(struct archive* a, const ReaderInput& in)
{
    const int format = archive_format(a);
    if (format != ARCHIVE_FORMAT_CPIO_BIN_LE && format != ARCHIVE_FORMAT_CPIO_BIN_BE)
        return false;
    if (in.fd < 0)
        return startsLikeRrd(in.head, in.headSize);
    uint8_t start[RRD_HEADER_SIZE_RRD + 4];
    return startsLikeRrd(start, contentStart(in.fd, start, sizeof(start)));
}

// Reads the first entry header of an opened archive; true when the handle
// now reads the archive. An archive of a recognised format whose first
// entry cannot be read is noted as damaged, one that ends at once as empty:
// neither is read as anything else unless it holds frames.
bool readFirstEntry(RRD_FILE* f, struct archive* a, const ReaderInput& in, bool raw, ArchiveProbe* probe)
{
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a, &entry);
    if ((r == ARCHIVE_OK || r == ARCHIVE_WARN) && (raw || !framesRatherThanArchive(a, in))) {
        f->archive = a;
        f->archive_entry = entry;
        f->is_pipe = 1;
        f->is_sequential = 1;
        probe->opened = true;
        return true;
    }
    if (r == ARCHIVE_FATAL && !raw && archive_format(a) != 0)
        probe->damaged = true;
    if (r == ARCHIVE_EOF && !raw && archive_format(a) != 0)
        probe->empty = true;
    return false;
}

// Reads the file through the archive library: as the archive it is, or,
// with `raw`, as one stream of its decompressed bytes. Opened when its first
// entry could be read; the handle then reads it. Otherwise the reader is
// released; an archive found damaged has its reason in the handle, and a
// reader that cannot be made sets rrd_errno.
ArchiveProbe openArchiveReader(RRD_FILE* f, const ReaderInput& in, bool raw)
{
    ArchiveProbe probe;
    struct archive* a = newReader(raw);
    if (!a) {
        f->rrd_errno = kErrNoMemory;
        return probe;
    }
    const int opened = openReader(f, a, in);
    probe.filter = archive_filter_code(a, 0);
    if (opened != ARCHIVE_OK)
        noteUnreadable(f, a, &probe);
    else if (readFirstEntry(f, a, in, raw, &probe))
        return probe;
    if (probe.damaged) {
        f->archive = a;
        archiveFailed(f);
        f->archive = nullptr;
    }
    archive_read_free(a);
    return probe;
}

// A compression that failed counts only when the file carries its
// signature; what a guess of the archive library said is no reason.
void dropGuessedFailure(RRD_FILE* f, const FileStart& start, ArchiveProbe* probe)
{
    if (probe->unreadable && !start.compressed) {
        probe->unreadable = false;
        f->archive_errtext[0] = '\0';
    }
}

// Forgets what a probe that is not taken left in the handle.
void forgetProbe(RRD_FILE* f)
{
    f->archive_err = 0;
    f->archive_failed = 0;
    f->archive_errtext[0] = '\0';
}

bool makeContentBuffer(RRD_FILE* f)
{
    if (!f->cb_buf)
        f->cb_buf = static_cast<uint8_t*>(std::malloc(kContentChunk));
    if (!f->cb_buf)
        f->rrd_errno = kErrNoMemory;
    return f->cb_buf != nullptr;
}

// ---- archives whose entries are gzip files ---------------------------------------

size_t readEntries(RRD_FILE* f, uint8_t* dst, size_t n, bool* ended);

// Bytes of the archive's entries: their first bytes, read to look at them,
// then the rest.
size_t readEntriesWithHead(RRD_FILE* f, uint8_t* dst, size_t n, bool* ended)
{
    const size_t got = takeHead(f->entry_head, f->entry_head_size, &f->entry_head_at, dst, n);
    if (got == n)
        return got;
    return got + readEntries(f, dst + got, n - got, ended);
}

// The entries' stream as the input of the entries' inflater.
class EntriesInput final : public rrd_inflate_input
{
public:
    explicit EntriesInput(RRD_FILE* f) : mFile(f) {}

    long read(uint8_t* dst, size_t n) override
    {
        bool ended = false;
        const size_t got = readEntriesWithHead(mFile, dst, n, &ended);
        if (got > 0 || ended)
            return long(got);
        // The archive failed; its reason is in the handle already.
        errno = EIO;
        return -1;
    }

private:
    RRD_FILE* mFile;
};

// A day of minute files shipped as a tar: the entries are gzip files, whose
// members one after another are read as one gzip stream, with the checks of
// a gzip file. Decided by the first bytes of the entries: the gzip
// signature where no RRD frame begins.
void inflateEntriesWhenGzip(RRD_FILE* f)
{
    bool ended = false;
    while (f->entry_head_size < sizeof(f->entry_head) && !ended && !f->archive_failed) {
        const size_t got =
            readEntries(f, f->entry_head + f->entry_head_size, sizeof(f->entry_head) - f->entry_head_size, &ended);
        if (got == 0)
            break;
        f->entry_head_size += got;
    }
    if (!gzipSignature(f->entry_head, f->entry_head_size) || startsLikeRrd(f->entry_head, f->entry_head_size))
        return;
    f->entry_input = new (std::nothrow) EntriesInput(f);
    f->entry_gz = f->entry_input ? rrd_inflater_new_input(f->entry_input) : nullptr;
    if (!f->entry_gz)
        f->rrd_errno = kErrNoMemory;
}

// ---- opening a file for reading ----------------------------------------------------

// A file that is no archive and no gzip file: a single file of another
// compression is read decompressed (an uncompressed file with the gzip
// ending unchanged through the raw format, as it always was), anything else
// as it stands.
void openUnarchived(RRD_FILE* f, const char* fname, FILE* fp, const FileStart& start, int filter)
{
    ArchiveProbe probe;
    ReaderInput in;
    in.fd = fileno(fp);
    if (filter != ARCHIVE_FILTER_NONE || endsWithGz(fname))
        probe = openArchiveReader(f, in, true);
    dropGuessedFailure(f, start, &probe);
    if (probe.unreadable) {
        f->archive_err = 1;
        f->archive_failed = 1;
    } else if (!probe.opened && f->rrd_errno == 0) {
        // Read as it stands, from its start: the probes read the descriptor.
        if (lseek(fileno(fp), 0, SEEK_SET) != 0)
            f->rrd_errno = errno;
        f->handle = fp;
        return;
    }
    if (probe.opened) {
        f->handle = fp; // its descriptor is read by the archive library
        return;
    }
    std::fclose(fp);
}

// An archive inside a compression other than gzip (.tar.bz2, .tar.xz,
// .tar.zst): one reader undoes the compression to its end, the archive
// reader takes its bytes. False when that cannot be set up; the probe's
// reader is then used as it stands.
bool readCompressionOutside(RRD_FILE* f, int fd)
{
    struct archive* outer = newReader(true);
    struct archive_entry* entry = nullptr;
    if (!outer || !makeContentBuffer(f) || openOnDescriptor(outer, fd) != ARCHIVE_OK ||
        archive_read_next_header(outer, &entry) != ARCHIVE_OK) {
        if (outer)
            archive_read_free(outer);
        return false;
    }
    struct archive* a = newReader(false);
    if (!a) {
        archive_read_free(outer);
        return false;
    }
    f->outer = outer;
    ReaderInput content;
    ArchiveProbe probe;
    if (archive_read_open(a, f, nullptr, readContent, nullptr) == ARCHIVE_OK &&
        readFirstEntry(f, a, content, false, &probe))
        return true;
    archive_read_free(a);
    archive_read_free(outer);
    f->outer = nullptr;
    f->outer_state = rrd_layer_state();
    return false;
}

// The archive reader now reads the file: an archive inside another
// compression is read with that compression outside, and entries that are
// gzip files are inflated.
void archiveOpened(RRD_FILE* f, int fd, int filter)
{
    if (filter != ARCHIVE_FILTER_NONE && fd >= 0) {
        struct archive* probed = f->archive;
        struct archive_entry* probedEntry = f->archive_entry;
        f->archive = nullptr;
        if (readCompressionOutside(f, fd)) {
            archive_read_free(probed);
        } else {
            f->archive = probed;
            f->archive_entry = probedEntry;
        }
    }
    inflateEntriesWhenGzip(f);
}

// The bytes of a file that a container failed on are read as frames when
// they begin like a first frame: from the start, as they stand.
void readAsFrames(RRD_FILE* f, FILE* fp)
{
    forgetProbe(f);
    gzEnd(f);
    f->is_pipe = 0;
    f->is_sequential = 0;
    std::clearerr(fp);
    if (fseeko(fp, 0, SEEK_SET) != 0 || lseek(fileno(fp), 0, SEEK_SET) != 0) {
        f->rrd_errno = errno;
        std::fclose(fp);
        return;
    }
    f->handle = fp;
}

// A gzip file, which stands at its start: read with the handle's own
// inflater. Most gzip files are recordings: the archive library is shown
// only the start of their content, which the handle then delivers first.
// When that start is an archive (.tar.gz), the archive library reads the
// inflated bytes, so every check of the gzip data is made as for a
// recording. Plain frames whose first time carries the gzip signature fail
// the gzip header at once, and are read as frames.
void openGzipFile(RRD_FILE* f, FILE* fp, const FileStart& start)
{
    openGzip(f, fp);
    if (!f->gz)
        return; // no memory: the handle says so, and fp is closed
    const uint8_t* head = nullptr;
    rrd_inflate_status_t status;
    const size_t n = gzPeek(f, kGzipSniffBytes, &head, &status);
    if (n == 0 && start.rrd && (status == RRD_INFLATE_DAMAGED || status == RRD_INFLATE_TRUNCATED)) {
        readAsFrames(f, fp);
        return;
    }
    if (status == RRD_INFLATE_END && n > 0 && allZeros(head, n)) {
        // An empty tar, compressed: no frames, and no archive to read.
        f->handle = nullptr;
        gzEnd(f);
        std::fclose(fp);
        refuse(f, "empty archive");
        return;
    }
    if (!mayBeArchive(head, n))
        return;
    if (!makeContentBuffer(f))
        return;
    ReaderInput content;
    // The start is needed after the archive library has taken it.
    uint8_t start14[RRD_HEADER_SIZE_RRD + 4];
    const size_t startBytes = std::min(n, sizeof(start14));
    std::memcpy(start14, head, startBytes);
    content.head = start14;
    content.headSize = startBytes;
    const ArchiveProbe probe = openArchiveReader(f, content, false);
    if (probe.opened) {
        archiveOpened(f, -1, ARCHIVE_FILTER_NONE);
        return;
    }
    if (f->rrd_errno != 0 || (probe.damaged && !startsLikeRrd(start14, startBytes))) {
        // The reason is in the handle, which is not open.
        gzEnd(f);
        f->handle = nullptr;
        std::fclose(fp);
        return;
    }
    // No archive after all: the inflated bytes are frames, read from the
    // start again.
    forgetProbe(f);
    f->outer_state = rrd_layer_state();
    gzEnd(f);
    std::clearerr(fp);
    if (fseeko(fp, 0, SEEK_SET) != 0) {
        f->rrd_errno = errno;
        f->handle = nullptr;
        std::fclose(fp);
        return;
    }
    openGzip(f, fp);
}

// A file opened for reading, by what it holds, whatever its name: an
// archive is unpacked (also one inside a gzip or other compressed file), a
// gzip file of frames is inflated, a single file of another compression is
// decompressed, anything else is read as it stands. The archive library
// reads the descriptor that was checked.
//
// Some compressions are known by two or three bytes (compress), which the
// time of an RRD frame carries now and then: data that begin like an RRD
// stream are frames unless they are an archive, and an archive that fails
// at its first header is no archive when they begin like one.
void openFile(RRD_FILE* f, const char* fname, FILE* fp)
{
    FileStart start;
    const int fd = fileno(fp);
    sniffStart(fd, &start);
    if (start.program && !start.rrd) {
        // libarchive reads it only through an external program, which a
        // file must never start.
        char why[128];
        std::snprintf(why, sizeof(why), "%s-compressed data cannot be read", start.program);
        refuse(f, why);
        std::fclose(fp);
        return;
    }
    if (start.gzip) {
        openGzipFile(f, fp, start);
        return;
    }
    ReaderInput in;
    in.fd = fd;
    ArchiveProbe probe = openArchiveReader(f, in, false);
    dropGuessedFailure(f, start, &probe);
    if (probe.opened) {
        f->handle = fp; // closed with the handle; the archive library reads its descriptor
        archiveOpened(f, fd, probe.filter);
        return;
    }
    if (probe.damaged && start.rrd) {
        readAsFrames(f, fp);
        return;
    }
    if (probe.empty && !start.rrd && fileOfZeros(fd)) {
        refuse(f, "empty archive");
        std::fclose(fp);
        return;
    }
    if (probe.damaged || f->rrd_errno != 0) {
        std::fclose(fp);
        return;
    }
    if (!start.rrd) {
        openUnarchived(f, fname, fp, start, probe.filter);
        return;
    }
    if (lseek(fd, 0, SEEK_SET) != 0) {
        f->rrd_errno = errno;
        std::fclose(fp);
        return;
    }
    f->handle = fp;
}

// A name opened for reading: a named pipe as it comes, a file by its kind.
void openForReading(RRD_FILE* f, const char* fname)
{
    // Opened without waiting: a named pipe would otherwise hold the open
    // until a writer comes, out of reach of rrd_shutdown.
    const int fd = ::open(fname, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        f->rrd_errno = errno;
        if (fd >= 0)
            close(fd);
        return;
    }
    if (S_ISFIFO(st.st_mode)) {
        openPipe(f, fd);
        return;
    }
    FILE* fp = blockingStream(fd);
    if (!fp) {
        f->rrd_errno = errno;
        close(fd);
        return;
    }
    openFile(f, fname, fp);
}

// A failed archive write: the system's cause when there is one (a full
// disk), else the archive's text.
void keepWriteError(RRD_FILE* f)
{
    const int e = f->archive ? archive_errno(f->archive) : 0;
    if (e > 0)
        std::snprintf(f->archive_errtext, sizeof(f->archive_errtext), "%s", std::strerror(e));
    else
        keepArchiveError(f);
}

// A ".gz" file written as one gzip-compressed entry of the raw format, by
// name or (fd >= 0) to that descriptor.
void openGzipWriter(RRD_FILE* f, const char* fname, int fd = -1)
{
    struct archive* a = archive_write_new();
    struct archive_entry* entry = a ? archive_entry_new() : nullptr;
    if (!a || !entry) {
        if (a)
            archive_write_free(a);
        f->rrd_errno = kErrNoMemory;
        return;
    }
    f->archive = a;
    int r = archive_write_set_format_raw(a);
    if (r == ARCHIVE_OK)
        r = archive_write_add_filter_gzip(a);
    if (r == ARCHIVE_OK)
        r = fd >= 0 ? archive_write_open_fd(a, fd) : archive_write_open_filename(a, fname);
    if (r == ARCHIVE_OK) {
        archive_entry_set_filetype(entry, AE_IFREG);
        r = archive_write_header(a, entry);
    }
    if (r == ARCHIVE_OK) {
        f->archive_entry = entry;
        f->is_pipe = 1;
        f->is_sequential = 1;
        return;
    }
    // The library never prints: the archive's text stays in the handle.
    f->archive_err = r;
    keepWriteError(f);
    archive_write_free(a);
    archive_entry_free(entry);
    f->archive = nullptr;
}

void openPlainWriter(RRD_FILE* f, const char* fname, char mode)
{
    f->handle = std::fopen(fname, rrd_to_fmode(mode));
    if (!f->handle)
        f->rrd_errno = errno;
}

} // namespace

RRD_FILE* rrd_open(const char* fname, char mode)
{
    RRD_FILE* f = newHandle();
    if (!f)
        return nullptr;
    if (!fname) {
        f->rrd_errno = EINVAL;
        return f;
    }
    if (std::strcmp(fname, "-") == 0) {
        openStd(f, mode);
        return f;
    }
    if (mode == 'r') {
        openForReading(f, fname);
        return f;
    }
    f->is_writing = 1;
    if (endsWithGz(fname))
        openGzipWriter(f, fname);
    else
        openPlainWriter(f, fname, mode);
    return f;
}

RRD_FILE* rrd_dopen(int fd, char mode)
{
    RRD_FILE* f = newHandle();
    if (!f)
        return nullptr;
    f->handle = fdopen(fd, rrd_to_fmode(mode));
    if (!f->handle)
        f->rrd_errno = errno;
    f->is_sequential = mode == '+' ? 0 : 1;
    return f;
}

RRD_FILE* rrd_dopen_write(int fd, int gzip)
{
    RRD_FILE* f = newHandle();
    if (!f) {
        close(fd);
        return nullptr;
    }
    f->is_writing = 1;
    if (gzip) {
        openGzipWriter(f, nullptr, fd);
        if (f->archive)
            f->owned_fd = fd;
        else
            close(fd);
        return f;
    }
    f->handle = fdopen(fd, "wb");
    if (!f->handle) {
        f->rrd_errno = errno;
        close(fd);
    }
    f->is_sequential = 1;
    return f;
}

int rrd_shutdown(RRD_FILE* f)
{
    if (!f || !f->can_shutdown.load(std::memory_order_acquire))
        return -1;
    f->shut_down.store(1, std::memory_order_release);
    // Wakes a wait that is under way; the flag ends the ones to come, even
    // while the peer goes on sending.
    if (f->wake_wr >= 0) {
        const char c = 1;
        const ssize_t r = write(f->wake_wr, &c, 1);
        (void)r; // a full pipe has been woken already
    }
    return 0;
}

int rrd_close(RRD_FILE* f)
{
    if (!f)
        return -1;
    int result = 0;
    if (f->sock >= 0)
        close(f->sock);
    closeWakePipe(f);
    // The layers from the top: the entries' inflater reads the archive,
    // which reads the compression below it.
    rrd_inflater_delete(f->entry_gz);
    delete f->entry_input;
    if (f->is_std) {
        gzEnd(f);
        // Standard output stays open, but what was written must reach it.
        if (f->handle == stdout && std::fflush(stdout) != 0)
            result = -1;
        delete f;
        return result;
    }
    if (f->archive) {
        if (f->is_writing) {
            // The gzip trailer is written here: a failure means a damaged file.
            const int r = archive_write_close(f->archive);
            const int e = archive_errno(f->archive);
            f->archive_err = r;
            archive_write_free(f->archive);
            if (f->archive_entry)
                archive_entry_free(f->archive_entry);
            int closeErrno = 0;
            if (f->owned_fd >= 0 && close(f->owned_fd) != 0)
                closeErrno = errno;
            if (r != ARCHIVE_OK || closeErrno) {
                result = -1;
                errno = r != ARCHIVE_OK && e > 0 ? e : closeErrno;
            }
        } else {
            f->archive_err = archive_read_close(f->archive);
            archive_read_free(f->archive);
        }
    }
    if (f->outer)
        archive_read_free(f->outer);
    gzEnd(f);
    std::free(f->cb_buf);
    if (f->handle && std::fclose(f->handle) != 0)
        result = -1;
    delete f;
    return result;
}

int rrd_is_open(const RRD_FILE* f)
{
    return f && (f->handle || f->archive || f->sock >= 0) ? 1 : 0;
}

int rrd_is_ok(const RRD_FILE* f)
{
    return f && f->rrd_frame_errno == 0 && f->rrd_errno == 0 && f->rrd_errno_gai == 0 && f->archive_err == 0 ? 1 : 0;
}

int rrd_is_sequential(const RRD_FILE* f)
{
    return f && f->is_sequential == 1 ? 1 : 0;
}

int rrd_eof(const RRD_FILE* f)
{
    if (!rrd_is_open(f))
        return -1;
    return f->rrd_eof;
}

rrd_fileformat_t rrd_fileformat(const RRD_FILE* f)
{
    return f ? f->fformat : RRD_FF_UNDEF;
}

int rrd_fileformat_set(RRD_FILE* f, rrd_fileformat_t ff)
{
    if (!rrd_is_open(f))
        return -1;
    f->fformat = ff;
    return 0;
}

int rrd_nr_rangegates(const RRD_FILE* f)
{
    return f ? f->nr_rangegates : 0;
}

int rrd_pos(const RRD_FILE* f)
{
    return f ? f->frameno : 0;
}

const char* rrd_strerror(const RRD_FILE* f)
{
    if (!f)
        return "rrd_file is null";
    if (f->rrd_frame_errno != RRD_FRAME_NO_ERROR)
        return rrd_frame_strerror(f->rrd_frame_errno);
    if (f->rrd_errno_gai != 0)
        return gai_strerror(f->rrd_errno_gai);
    if (f->archive_err != 0) {
        // The reason kept when it arose comes first: the archive may have
        // been released since, or asked again.
        if (f->archive_errtext[0])
            return f->archive_errtext;
        const char* text = f->archive ? archive_error_string(f->archive) : nullptr;
        if (text)
            return text;
        return "archive error";
    }
    if (f->rrd_errno != 0)
        return std::strerror(f->rrd_errno);
    return "no error";
}

size_t rrd_freadcore(RRD_FILE* f, void* dst, size_t n)
{
    if (!f || !dst || n == 0)
        return 0;
    if (f->sock >= 0)
        return recvAll(f, static_cast<uint8_t*>(dst), n);
    if (f->gz)
        return readGzip(f, static_cast<uint8_t*>(dst), n);
    if (f->is_polled)
        return readPolled(f, static_cast<uint8_t*>(dst), n);
    if (f->handle)
        return readPlain(f, dst, n);
    return 0;
}

namespace {

size_t freadChannel(RRD_FILE* f, void* dst, size_t n);

} // namespace

size_t rrd_fread(RRD_FILE* f, void* dst, size_t n)
{
    const size_t got = freadChannel(f, dst, n);
    if (f)
        f->frame_bytes += int64_t(got);
    return got;
}

namespace {

size_t freadChannel(RRD_FILE* f, void* dst, size_t n)
{
    if (!f || !dst || n == 0)
        return 0;
    if (!f->archive)
        return rrd_freadcore(f, dst, n);
    if (f->is_writing) {
        f->rrd_errno = EBADF;
        return 0;
    }
    uint8_t* out = static_cast<uint8_t*>(dst);
    if (f->entry_gz) {
        rrd_layer_state st;
        const size_t got = inflateFrom(f->entry_gz, out, n, &st);
        // A failure of the archive below is in the handle already, with
        // its reason.
        if (st.sys_errno && f->archive_err)
            st.sys_errno = 0;
        applyLayerState(f, st);
        return got;
    }
    bool ended = false;
    const size_t got = readEntriesWithHead(f, out, n, &ended);
    if (ended)
        f->rrd_eof = 1;
    return got;
}

// Up to n bytes of the archive's entries, one after another; *ended at the
// end of the last, once the compression below has been read to its end too.
size_t readEntries(RRD_FILE* f, uint8_t* dst, size_t n, bool* ended)
{
    // Once ended or failed, the archive is not asked again: it would only
    // answer that it is no longer readable.
    if (f->archive_ended) {
        *ended = true;
        return 0;
    }
    if (f->archive_failed) {
        f->archive_err = 1;
        return 0;
    }
    size_t got = 0;
    while (got < n) {
        const la_ssize_t r = archive_read_data(f->archive, dst + got, n - got);
        if (r > 0) {
            got += size_t(r);
            continue;
        }
        if (r < 0) {
            archiveFailed(f);
            break;
        }
        // This entry is exhausted: the stream goes on in the next one.
        const int h = archive_read_next_header(f->archive, &f->archive_entry);
        if (h == ARCHIVE_EOF) {
            if (!drainOuter(f)) {
                archiveFailed(f);
                break;
            }
            *ended = true;
            f->archive_ended = 1;
            break;
        }
        if (h != ARCHIVE_OK && h != ARCHIVE_WARN) {
            archiveFailed(f);
            break;
        }
    }
    return got;
}

} // namespace

size_t rrd_fwrite(RRD_FILE* f, const void* src, size_t n)
{
    if (!f || !src || n == 0)
        return 0;
    if (f->sock >= 0)
        return sendAll(f, static_cast<const uint8_t*>(src), n);
    if (f->gz || f->is_polled) {
        f->rrd_errno = EBADF;
        return 0;
    }
    if (f->archive) {
        if (!f->is_writing) {
            f->rrd_errno = EBADF;
            return 0;
        }
        const la_ssize_t r = archive_write_data(f->archive, src, n);
        if (r < 0) {
            f->archive_err = int32_t(r);
            keepWriteError(f);
            return 0;
        }
        return n;
    }
    if (f->handle) {
        errno = 0;
        const size_t put = std::fwrite(src, 1, n, f->handle);
        if (put < n)
            f->rrd_errno = errno ? errno : EIO;
        return put;
    }
    return 0;
}
