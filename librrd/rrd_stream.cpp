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

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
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
void archiveFailed(RRD_FILE* f)
{
    f->archive_err = 1;
    f->archive_failed = 1;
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

// The first bytes of a file as they stand.
struct FileStart
{
    bool gzip = false;       // the gzip signature
    bool rrd = false;        // an RRD frame header the formats allow, and block 0
    bool compressed = false; // the signature of xz, bzip2, zstd, lz4 or compress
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
        {{'B', 'Z', 'h'}, 3},                   // bzip2
        {{0x28, 0xb5, 0x2f, 0xfd}, 4},          // zstd
        {{0x04, 0x22, 0x4d, 0x18}, 4},          // lz4
        {{0x1f, 0x9d}, 2},                      // compress
    };
    for (const auto& sig : kSignatures) {
        if (n >= sig.size && std::memcmp(p, sig.bytes, sig.size) == 0)
            return true;
    }
    return false;
}

// Looks at the first bytes of the file and leaves it at its start. False
// with rrd_errno set when it cannot go back there.
bool sniffStart(RRD_FILE* f, FILE* fp, FileStart* start)
{
    uint8_t head[RRD_HEADER_SIZE_RRD + 4] = {};
    const size_t n = std::fread(head, 1, sizeof(head), fp);
    start->gzip = n >= 2 && head[0] == 0x1f && head[1] == 0x8b;
    start->rrd = startsLikeRrd(head, n);
    start->compressed = compressionSignature(head, n);
    if (fseeko(fp, 0, SEEK_SET) != 0) {
        f->rrd_errno = errno;
        return false;
    }
    return true;
}

// The first n bytes of the file's content, decompressed; fewer when it is
// shorter or cannot be read.
size_t contentStart(const char* fname, uint8_t* dst, size_t n)
{
    struct archive* a = archive_read_new();
    if (!a)
        return 0;
    archive_read_support_filter_all(a);
    archive_read_support_format_raw(a);
    struct archive_entry* entry = nullptr;
    size_t got = 0;
    if (archive_read_open_filename(a, fname, 32768) == ARCHIVE_OK && archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        la_ssize_t r = 1;
        while (got < n && r > 0) {
            r = archive_read_data(a, dst + got, n - got);
            got += r > 0 ? size_t(r) : 0;
        }
    }
    archive_read_free(a);
    return got;
}

// Old binary cpio is known by two bytes alone, which the time of an RRD
// frame carries now and then (one recording in 32768): data that begin like
// an RRD stream are frames, not such an archive.
bool framesRatherThanArchive(struct archive* a, const char* fname)
{
    const int format = archive_format(a);
    if (format != ARCHIVE_FORMAT_CPIO_BIN_LE && format != ARCHIVE_FORMAT_CPIO_BIN_BE)
        return false;
    uint8_t start[RRD_HEADER_SIZE_RRD + 4];
    return startsLikeRrd(start, contentStart(fname, start, sizeof(start)));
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
    struct archive* a = archive_read_new();
    if (!a)
        return true; // the archive library decides on the file
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    struct archive_entry* entry = nullptr;
    bool archive = archive_read_open_memory(a, p, n) == ARCHIVE_OK;
    if (archive) {
        const int h = archive_read_next_header(a, &entry);
        archive = h == ARCHIVE_OK || h == ARCHIVE_WARN || (h == ARCHIVE_FATAL && archive_format(a) != 0);
    }
    archive_read_free(a);
    return archive;
}

// Reads a gzip file, which stands at its start, with the handle's own
// inflater unless its content may be an archive. Most gzip files are
// recordings: the archive library is shown only the start of their content,
// which the handle then delivers first, so telling them from a compressed
// archive costs no second inflation. False when the archive library is to
// read the file; it stands at its start again.
bool openGzipOfFrames(RRD_FILE* f, FILE* fp)
{
    openGzip(f, fp);
    if (!f->gz)
        return true; // no memory: the handle says so, and fp is closed
    const uint8_t* head = nullptr;
    const size_t n = gzPeek(f, kGzipSniffBytes, &head);
    if (!mayBeArchive(head, n))
        return true;
    gzEnd(f);
    f->handle = nullptr;
    f->is_pipe = 0;
    f->is_sequential = 0;
    std::clearerr(fp);
    if (fseeko(fp, 0, SEEK_SET) != 0) {
        f->rrd_errno = errno;
        std::fclose(fp);
        return true;
    }
    return false;
}

// The error number libarchive gives a failure of its own (a damaged
// compression), as opposed to a system error or an unknown format.
const int kArchiveOwnFailure = -1;

// What the archive library made of a file.
struct ArchiveProbe
{
    bool opened = false;  // the handle reads it through the archive library
    bool damaged = false; // an archive of a known format whose first entry cannot be read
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

// Reads the first entry header of an opened archive; true when the handle
// now reads the archive. An archive of a recognised format whose first
// entry cannot be read is noted as damaged: it is not read as anything else.
bool readFirstEntry(RRD_FILE* f, struct archive* a, const char* fname, bool raw, ArchiveProbe* probe)
{
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a, &entry);
    if ((r == ARCHIVE_OK || r == ARCHIVE_WARN) && (raw || !framesRatherThanArchive(a, fname))) {
        f->archive = a;
        f->archive_entry = entry;
        f->is_pipe = 1;
        f->is_sequential = 1;
        probe->opened = true;
        return true;
    }
    if (r == ARCHIVE_FATAL && !raw && archive_format(a) != 0)
        probe->damaged = true;
    return false;
}

// Reads the file through the archive library: as the archive it is, or,
// with `raw`, as one stream of its decompressed bytes. Opened when its first
// entry could be read; the handle then reads it. Otherwise the reader is
// released; an archive found damaged has its reason in the handle, and a
// reader that cannot be made sets rrd_errno.
ArchiveProbe openArchiveReader(RRD_FILE* f, const char* fname, bool raw)
{
    ArchiveProbe probe;
    struct archive* a = archive_read_new();
    if (!a) {
        f->rrd_errno = kErrNoMemory;
        return probe;
    }
    archive_read_support_filter_all(a);
    if (raw)
        archive_read_support_format_raw(a);
    else
        archive_read_support_format_all(a);
    const int opened = archive_read_open_filename(a, fname, 32768);
    probe.filter = archive_filter_code(a, 0);
    if (opened != ARCHIVE_OK)
        noteUnreadable(f, a, &probe);
    else if (readFirstEntry(f, a, fname, raw, &probe))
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

// A file that is no archive and no gzip file: a single file of another
// compression is read decompressed (an uncompressed file with the gzip
// ending unchanged through the raw format, as it always was), anything else
// as it stands.
void openUnarchived(RRD_FILE* f, const char* fname, FILE* fp, const FileStart& start, int filter)
{
    ArchiveProbe probe;
    if (filter != ARCHIVE_FILTER_NONE || endsWithGz(fname))
        probe = openArchiveReader(f, fname, true);
    dropGuessedFailure(f, start, &probe);
    if (probe.unreadable) {
        f->archive_err = 1;
        f->archive_failed = 1;
    } else if (!probe.opened && f->rrd_errno == 0) {
        f->handle = fp;
        return;
    }
    std::fclose(fp);
}

// A file opened for reading, by what it holds, whatever its name: an
// archive is unpacked (also one inside a gzip or other compressed file), a
// gzip file of frames is inflated, a single file of another compression is
// decompressed, anything else is read as it stands.
//
// Some compressions are known by two or three bytes (compress), which the
// time of an RRD frame carries now and then: data that begin like an RRD
// stream are frames unless they are an archive.
void openFile(RRD_FILE* f, const char* fname, FILE* fp)
{
    FileStart start;
    if (!sniffStart(f, fp, &start)) {
        std::fclose(fp);
        return;
    }
    if (start.gzip && openGzipOfFrames(f, fp))
        return;
    ArchiveProbe probe = openArchiveReader(f, fname, false);
    dropGuessedFailure(f, start, &probe);
    if (probe.opened || probe.damaged || f->rrd_errno != 0) {
        std::fclose(fp);
        return;
    }
    // A file with the gzip signature is never read as it stands.
    if (start.gzip) {
        openGzip(f, fp);
        return;
    }
    if (!start.rrd)
        openUnarchived(f, fname, fp, start, probe.filter);
    else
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

// A ".gz" file written as one gzip-compressed entry of the raw format.
void openGzipWriter(RRD_FILE* f, const char* fname)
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
        r = archive_write_open_filename(a, fname);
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
    keepArchiveError(f);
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
    gzEnd(f);
    if (f->is_std) {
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
            f->archive_err = r;
            if (r != ARCHIVE_OK)
                result = -1;
            archive_write_free(f->archive);
            if (f->archive_entry)
                archive_entry_free(f->archive_entry);
        } else {
            f->archive_err = archive_read_close(f->archive);
            archive_read_free(f->archive);
        }
    }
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
    // Once ended or failed, the archive is not asked again: it would only
    // answer that it is no longer readable.
    if (f->archive_ended) {
        f->rrd_eof = 1;
        return 0;
    }
    if (f->archive_failed) {
        f->archive_err = 1;
        return 0;
    }
    uint8_t* out = static_cast<uint8_t*>(dst);
    size_t got = 0;
    while (got < n) {
        const la_ssize_t r = archive_read_data(f->archive, out + got, n - got);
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
            f->rrd_eof = 1;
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
