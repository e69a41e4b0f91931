// librrd: frame object, streams, reading and writing of radar raw-data frames.

// File offsets are 64-bit everywhere, so recordings over 2 GiB seek and count.
#define _FILE_OFFSET_BITS 64

#include "rrd.h"
#include "rrd_live.h"
#include "rrd_p.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

static_assert(sizeof(off_t) >= 8, "64-bit file offsets are needed for recordings over 2 GiB");

namespace {

bool isFrameFormat(rrd_fileformat_t format)
{
    return format == RRD_FF_RAW || format == RRD_FF_RRD || format == RRD_FF_RRD0;
}

// Bytes of a frame image, or -1 when it does not fit the int32 size fields.
int64_t imageSize(rrd_fileformat_t format, int nr_rangegates)
{
    if (nr_rangegates < 0)
        return -1;
    const int64_t size = int64_t(rrd_infosize_bytes(format)) + int64_t(nr_rangegates) * RRD_DATABLOCK_SIZE;
    if (size > std::numeric_limits<int32_t>::max())
        return -1;
    return size;
}

// Slack behind every owned allocation, so that the image can be shifted to
// align its data blocks.
const int kAlignSlack = 16;

// Offset of the image inside the allocation that puts block 0 of a frame
// with a header of `header` bytes on a 16-byte boundary.
size_t alignedOffset(const uint8_t* mem, int header)
{
    const uintptr_t blocks = reinterpret_cast<uintptr_t>(mem) + uintptr_t(header);
    return (kAlignSlack - blocks % kAlignSlack) % kAlignSlack;
}

// Places the image of an owned frame so that its blocks are aligned for the
// given header size. The bytes of the image move with it: buffer[i] keeps its
// value.
void placeImage(RRD_FRAME* fr, int header)
{
    if (!fr->mem)
        return;
    uint8_t* target = fr->mem + alignedOffset(fr->mem, header);
    if (target != fr->buffer) {
        if (fr->buffer && fr->buffer_size_reserved > 0)
            std::memmove(target, fr->buffer, size_t(fr->buffer_size_reserved));
        fr->buffer = target;
    }
}

// Places the image of an owned frame for the given header size without
// carrying its bytes along: for a frame whose contents no longer matter.
void placeEmptyImage(RRD_FRAME* fr, int header)
{
    if (fr->mem)
        fr->buffer = fr->mem + alignedOffset(fr->mem, header);
}

// Drops the buffer of an owned frame: no memory, capacity 0.
void releaseBuffer(RRD_FRAME* fr)
{
    std::free(fr->mem);
    fr->mem = nullptr;
    fr->buffer = nullptr;
    fr->buffer_size_reserved = 0;
}

void makeEmpty(RRD_FRAME* fr)
{
    fr->fformat = RRD_FF_UNDEF;
    fr->nr_rangegates = 0;
    fr->buffer_size = 0;
    fr->info = nullptr;
    fr->dblock = nullptr;
}

void writeMagic(uint8_t* p)
{
    std::memcpy(p, &RRD_MAGIC_RRD0, 4);
}

} // namespace

int rrd_frame_grow_internal(RRD_FRAME* fr, int64_t capacity, int header, int64_t keep)
{
    if (fr->mem && capacity <= fr->buffer_size_reserved) {
        placeImage(fr, header);
        return 0;
    }
    uint8_t* mem = static_cast<uint8_t*>(std::calloc(size_t(capacity) + kAlignSlack, 1));
    if (!mem) {
        releaseBuffer(fr);
        return -1;
    }
    uint8_t* buffer = mem + alignedOffset(mem, header);
    if (keep > 0 && fr->buffer) {
        if (keep > fr->buffer_size_reserved)
            keep = fr->buffer_size_reserved;
        std::memcpy(buffer, fr->buffer, size_t(keep));
    }
    std::free(fr->mem);
    fr->mem = mem;
    fr->buffer = buffer;
    fr->buffer_size_reserved = int32_t(capacity);
    return 0;
}

int rrd_infosize_bytes(rrd_fileformat_t format)
{
    switch (format) {
    case RRD_FF_RRD:
        return RRD_HEADER_SIZE_RRD;
    case RRD_FF_RRD0:
        return RRD_HEADER_SIZE_RRD0;
    default:
        return 0;
    }
}

int rrd_framesize_bytes(rrd_fileformat_t format, int nr_rangegates)
{
    return rrd_infosize_bytes(format) + nr_rangegates * RRD_DATABLOCK_SIZE;
}

RRD_FRAME* rrd_frame_create_default(void)
{
    return static_cast<RRD_FRAME*>(std::calloc(1, sizeof(RRD_FRAME)));
}

RRD_FRAME* rrd_frame_create(rrd_fileformat_t format, int nr_rangegates)
{
    if (format == RRD_FF_UNDEF)
        return nr_rangegates == 0 ? rrd_frame_create_default() : nullptr;
    if (!isFrameFormat(format))
        return nullptr;
    const int64_t size = imageSize(format, nr_rangegates);
    if (size < 0)
        return nullptr;
    RRD_FRAME* fr = rrd_frame_create_default();
    if (!fr)
        return nullptr;
    if (rrd_frame_resize(fr, format, nr_rangegates) != 0) {
        rrd_frame_delete(fr);
        return nullptr;
    }
    return fr;
}

RRD_FRAME* rrd_frame_create_rrd0(void* buffer)
{
    if (!buffer)
        return nullptr;
    uint8_t* image = static_cast<uint8_t*>(buffer);
    uint32_t magic;
    std::memcpy(&magic, image, 4);
    if (magic != RRD_MAGIC_RRD0)
        return nullptr;
    uint16_t n;
    std::memcpy(&n, image + 4 + offsetof(rrd_info, range_gates), 2);
    RRD_FRAME* fr = rrd_frame_create_default();
    if (!fr)
        return nullptr;
    fr->buffer = image;
    fr->info = reinterpret_cast<rrd_info*>(image + 4);
    fr->dblock = reinterpret_cast<rrd_datablock*>(image + RRD_HEADER_SIZE_RRD0);
    fr->nr_rangegates = n;
    fr->nr_rangegates_reserved = n;
    fr->buffer_size = fr->buffer_size_reserved = rrd_framesize_bytes(RRD_FF_RRD0, n);
    fr->fformat = RRD_FF_RRD0;
    fr->is_external = 1;
    return fr;
}

RRD_FRAME* rrd_frame_create2_rrd0(rrd_info* info, void* dblocks)
{
    if (!info)
        return nullptr;
    RRD_FRAME* fr = rrd_frame_create_default();
    if (!fr)
        return nullptr;
    const int n = info->range_gates;
    fr->info = info;
    fr->dblock = static_cast<rrd_datablock*>(dblocks);
    fr->nr_rangegates = n;
    fr->nr_rangegates_reserved = n;
    fr->buffer_size = fr->buffer_size_reserved = rrd_framesize_bytes(RRD_FF_RRD0, n);
    fr->fformat = RRD_FF_RRD0;
    fr->is_external = 1;
    return fr;
}

RRD_FRAME* rrd_frame_create_copy(const RRD_FRAME* other)
{
    if (!other)
        return nullptr;
    RRD_FRAME* fr = rrd_frame_create(other->fformat, other->nr_rangegates);
    if (!fr)
        return nullptr;
    if (other->buffer) {
        const int32_t n = other->buffer_size < fr->buffer_size ? other->buffer_size : fr->buffer_size;
        if (n > 0)
            std::memcpy(fr->buffer, other->buffer, size_t(n));
    } else {
        if (other->info && fr->info)
            std::memcpy(fr->info, other->info, sizeof(rrd_info));
        if (other->dblock && fr->dblock)
            std::memcpy(fr->dblock, other->dblock, size_t(rrd_frame_sizedata_bytes(fr)));
    }
    return fr;
}

void rrd_frame_delete(RRD_FRAME* fr)
{
    if (!fr)
        return;
    if (!fr->is_external)
        std::free(fr->mem);
    std::free(fr);
}

int rrd_frame_reserve(RRD_FRAME* fr, rrd_fileformat_t format, int nr_rangegates)
{
    if (!fr || fr->is_external)
        return -1;
    if (format == RRD_FF_UNDEF) {
        if (nr_rangegates != 0)
            return -1;
        makeEmpty(fr);
        return 0;
    }
    if (!isFrameFormat(format))
        return -1;
    const int64_t size = imageSize(format, nr_rangegates);
    if (size < 0)
        return -1;
    const int header = rrd_infosize_bytes(format);
    if (size > fr->buffer_size_reserved)
        releaseBuffer(fr); // a growing buffer does not keep its contents
    const int rc = rrd_frame_grow_internal(fr, size, header, 0);
    makeEmpty(fr);
    if (rc != 0)
        return -1;
    if (nr_rangegates > fr->nr_rangegates_reserved)
        fr->nr_rangegates_reserved = nr_rangegates;
    if (format == RRD_FF_RRD0 && fr->buffer_size_reserved >= 4)
        writeMagic(fr->buffer);
    return 0;
}

int rrd_frame_resize(RRD_FRAME* fr, rrd_fileformat_t format, int nr_rangegates)
{
    if (!fr || fr->is_external)
        return -1;
    if (format == RRD_FF_UNDEF)
        return nr_rangegates == 0 ? 0 : -1;
    if (!isFrameFormat(format))
        return -1;
    const int64_t size = imageSize(format, nr_rangegates);
    if (size < 0)
        return -1;
    const int header = rrd_infosize_bytes(format);
    if (size > fr->buffer_size_reserved)
        releaseBuffer(fr); // contents are not kept when the buffer grows
    if (rrd_frame_grow_internal(fr, size, header, 0) != 0) {
        makeEmpty(fr);
        return -1;
    }
    fr->buffer_size = int32_t(size);
    fr->fformat = format;
    fr->nr_rangegates = nr_rangegates;
    if (nr_rangegates > fr->nr_rangegates_reserved)
        fr->nr_rangegates_reserved = nr_rangegates;
    fr->dblock = reinterpret_cast<rrd_datablock*>(fr->buffer + header);
    if (format == RRD_FF_RRD0) {
        writeMagic(fr->buffer);
        fr->info = reinterpret_cast<rrd_info*>(fr->buffer + 4);
    } else {
        fr->info = nullptr;
    }
    return 0;
}

int rrd_frame_nr_rangegates(const RRD_FRAME* fr)
{
    return fr ? fr->nr_rangegates : 0;
}

int rrd_frame_nr_samples(const RRD_FRAME*)
{
    return RRD_NR_SAMPLES;
}

rrd_datablock* rrd_frame_datablock(const RRD_FRAME* fr, int i)
{
    if (!fr || !fr->dblock)
        return nullptr;
    return reinterpret_cast<rrd_datablock*>(reinterpret_cast<uint8_t*>(fr->dblock) + ptrdiff_t(i) * RRD_DATABLOCK_SIZE);
}

rrd_fileformat_t rrd_frame_format(const RRD_FRAME* fr)
{
    return fr ? fr->fformat : RRD_FF_UNDEF;
}

int rrd_frame_sizedata_bytes(const RRD_FRAME* fr)
{
    return fr ? fr->nr_rangegates * RRD_DATABLOCK_SIZE : 0;
}

int rrd_frame_sizetotal_bytes(const RRD_FRAME* fr)
{
    return fr ? fr->buffer_size : 0;
}

int rrd_frame_stride(const RRD_FRAME*)
{
    return RRD_DATABLOCK_SIZE;
}

rrd_info* rrd_frame_info(const RRD_FRAME* fr)
{
    return fr ? fr->info : nullptr;
}

int rrd_frame_is_qd4417b(const RRD_FRAME* fr)
{
    return fr && fr->info ? rrd_info_is_qd4147b(fr->info) : 0;
}

int rrd_info_is_qd4147b(const rrd_info* info)
{
    return info && (info->data_flags & RRD_INFO_FLAG_QD4417B) ? 1 : 0;
}

int rrd_is_block_valid(const rrd_datablock*)
{
    return 1;
}

int64_t rrd_frame_timestamp(const RRD_FRAME* fr)
{
    if (!fr)
        return 0;
    rrd_timeval tv;
    if (fr->info) {
        tv.tv_sec = fr->info->tv_sec;
        tv.tv_usec = fr->info->tv_usec;
    } else if (fr->fformat == RRD_FF_RRD && fr->buffer && fr->buffer_size >= RRD_HEADER_SIZE_RRD) {
        std::memcpy(&tv, fr->buffer, sizeof(tv));
    } else {
        return 0;
    }
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int64_t rrd_timeval_to_ms(const rrd_timeval* tv, int dst_seconds)
{
    if (!tv)
        return 0;
    return (int64_t(tv->tv_sec) + dst_seconds) * 1000000 + tv->tv_usec;
}

int rrd_frame_set_usercontent(RRD_FRAME* fr, const void* buf, int length)
{
    if (!fr || !fr->buffer || !buf || fr->fformat != RRD_FF_RRD0 || fr->buffer_size <= RRD_USERCONTENT_OFFSET || length <= 0)
        return 0;
    const int room = fr->buffer_size - RRD_USERCONTENT_OFFSET;
    const int n = length < room ? length : room;
    std::memcpy(fr->buffer + RRD_USERCONTENT_OFFSET, buf, size_t(n));
    return n;
}

rrd_frame_errno_t rrd_frame_validate(const RRD_FRAME* fr)
{
    if (!fr)
        return RRD_FRAME_NO_ERROR;
    for (int i = 0; i < fr->nr_rangegates; ++i) {
        uint32_t gate;
        std::memcpy(&gate, rrd_frame_datablock(fr, i), sizeof(gate));
        if (gate != uint32_t(i))
            return RRD_FRAME_RG_ERROR;
    }
    if (fr->info) {
        if (fr->nr_rangegates != fr->info->range_gates)
            return RRD_FRAME_NRG_ERROR;
        if (fr->info->antenna != 'A' && fr->info->antenna != 'B')
            return RRD_FRAME_ANT_ERROR;
    }
    return RRD_FRAME_NO_ERROR;
}

const char* rrd_frame_strerror(int code)
{
    switch (code) {
    case RRD_FRAME_NO_ERROR:
        return "rrd frame is ok";
    case RRD_FRAME_RG_ERROR:
        return "rangegate numbers not correctly numbered";
    case RRD_FRAME_NRG_ERROR:
        return "detected amount of rangegate do not match rangegates of current frame";
    case RRD_FRAME_ANT_ERROR:
        return "rrd frame antenna not 'A' and not 'B'";
    case RRD_FRAME_CUT_ERROR:
        return "data end inside a frame";
    default:
        return "unkown rrd frame errno";
    }
}

// ---- streams -----------------------------------------------------------------

// The stream handle. Its fields are those every operation documents; a handle
// is zero-filled when made, except that `sock` uses -1 for "no socket" (0 is
// a valid descriptor here).
struct RRD_FILE_
{
    int sock = -1;                       // TCP socket of an rrd_sopen stream, -1 = none
    FILE* handle;                        // plain file, standard input or standard output
    struct archive* archive;             // reader or writer of a compressed or archived stream
    struct archive_entry* archive_entry; // current entry (reading) or the one entry written
    int32_t archive_err;                 // non-zero after a failed archive call
    int32_t zheaderskipped;              // not used
    rrd_frame_errno_t rrd_frame_errno;   // result of the last frame validation
    int32_t rrd_errno;                   // system error number
    int32_t rrd_errno_gai;               // resolver error of rrd_sopen
    int32_t is_pipe;                     // 1 for archive streams
    int32_t is_sequential;               // 1 when the stream cannot seek
    int32_t is_writing;                  // 1 when opened for writing by name
    rrd_fileformat_t fformat;
    int32_t nr_rangegates;
    int32_t rrd_eof;
    rrd_datablock dblock_tmp;            // look-ahead block of a RAW stream
    int32_t dblock_tmp_is_filled;
    int32_t frameno;                     // frames read or written so far

    int32_t is_std;                      // handle is standard input or output: never closed here
    // Read through the system with the waits of rrd_shutdown: standard
    // input, a named pipe or a device.
    int32_t is_polled;
    int64_t frame_bytes;                 // bytes read by the frame read under way
    int32_t raw_gates;                   // blocks of the last complete RAW frame, 0 = none yet
    // Set by rrd_shutdown from another thread; a connection being made, a
    // name being looked up or a read of a socket or standard input that sees
    // it ends, a read as at the end of the data.
    std::atomic<int> shut_down{0};
    // 1 while rrd_shutdown has something to end: a stream being connected or
    // connected, or standard input being read.
    std::atomic<int> can_shutdown{0};
    // Self-pipe that rrd_shutdown writes to; every blocking wait of the
    // handle polls its read end as well, so a shut-down ends it at once.
    int wake_rd = -1;
    int wake_wr = -1;
    int32_t recv_timeout_ms;             // receive time-out of a socket, 0 = none
    // Inflater of a gzip file, read without the archive library so that a
    // damaged or cut recording yields all its complete data and then an
    // error naming the damage.
    z_stream* gz;
    uint8_t* gz_in;                      // its input buffer
    int32_t gz_member_done;              // 1 after a member's end, before the next one
    // The archive's error text, kept when the archive object is released on
    // a failed open, so that rrd_strerror can still name the cause.
    char archive_errtext[256];
};

namespace {

const int kErrNoMemory = ENOMEM; // 12

// Bytes the reader reserves for the first frame: an RRD0 header and 128 blocks.
const int kDetectCapacity = RRD_DATABLOCK_SIZE * (RRD_MAX_RANGEGATES + 1);

const uint8_t kZeros[RRD_HEADER_SIZE_RRD0 - 4 - int(sizeof(rrd_info))] = {};
static_assert(sizeof(kZeros) == 3200, "RRD0 header padding");

bool endsWithGz(const char* name)
{
    const size_t n = std::strlen(name);
    return n >= 3 && std::strcmp(name + n - 3, ".gz") == 0;
}

RRD_FILE* newHandle()
{
    return new (std::nothrow) RRD_FILE_();
}

void keepArchiveError(RRD_FILE* f)
{
    const char* text = f->archive ? archive_error_string(f->archive) : nullptr;
    if (text) {
        std::strncpy(f->archive_errtext, text, sizeof(f->archive_errtext) - 1);
        f->archive_errtext[sizeof(f->archive_errtext) - 1] = '\0';
    }
}

void clearErrors(RRD_FILE* f)
{
    f->rrd_errno = 0;
    f->rrd_errno_gai = 0;
}

// Reads exactly n bytes; false on a short read. The channel has recorded the
// cause: the end flag, the runtime's error number or the archive error.
bool readAll(RRD_FILE* f, void* dst, size_t n)
{
    return rrd_fread(f, dst, n) == n;
}

bool writeAll(RRD_FILE* f, const void* src, size_t n)
{
    return n == 0 || rrd_fwrite(f, src, n) == n;
}

// Longest single wait of a handle without a self-pipe before it looks at
// the shut-down flag again.
const int kWakeSliceMs = 100;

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

enum WaitResult
{
    kWaitShutDown = -2,
    kWaitError = -1,  // errno tells
    kWaitTimeout = 0,
    kWaitReady = 1
};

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

size_t recvAll(RRD_FILE* f, uint8_t* dst, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const WaitResult w = waitReady(f, f->sock, POLLIN, f->recv_timeout_ms > 0 ? f->recv_timeout_ms : -1);
        if (w == kWaitShutDown) {
            f->rrd_eof = 1;
            break;
        }
        if (w == kWaitTimeout) {
            f->rrd_errno = EAGAIN;
            break;
        }
        if (w == kWaitError) {
            f->rrd_errno = errno;
            break;
        }
        const ssize_t r = recv(f->sock, dst + got, n - got, MSG_DONTWAIT);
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

#ifdef MSG_NOSIGNAL
const int kSendFlags = MSG_NOSIGNAL; // a closed peer gives EPIPE, not SIGPIPE
#else
const int kSendFlags = 0;
#endif

size_t sendAll(RRD_FILE* f, const uint8_t* src, size_t n)
{
    size_t sent = 0;
    while (sent < n) {
        const ssize_t r = send(f->sock, src + sent, n - sent, kSendFlags);
        if (r > 0) {
            sent += size_t(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else {
            f->rrd_errno = r < 0 ? errno : EIO;
            break;
        }
    }
    return sent;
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

// ---- gzip files ----

const size_t kGzChunk = 65536;

// Records a damage of the gzip data: the read fails with this text.
void gzDamage(RRD_FILE* f, const char* what, const char* detail)
{
    f->archive_err = 1;
    std::snprintf(f->archive_errtext, sizeof(f->archive_errtext), "%s%s%s", what, detail ? ": " : "",
                  detail ? detail : "");
}

// Sets up the inflater of a gzip file read through f->handle, which stands
// at the file's start. False when memory cannot be had.
bool gzStart(RRD_FILE* f)
{
    f->gz = new (std::nothrow) z_stream();
    f->gz_in = static_cast<uint8_t*>(std::malloc(kGzChunk));
    if (!f->gz || !f->gz_in || inflateInit2(f->gz, 16 + MAX_WBITS) != Z_OK) {
        delete f->gz;
        f->gz = nullptr;
        std::free(f->gz_in);
        f->gz_in = nullptr;
        return false;
    }
    f->is_pipe = 1;
    f->is_sequential = 1;
    return true;
}

// The handle reads the gzip file fp; on failure fp is closed and the
// handle is not open.
void openGzip(RRD_FILE* f, FILE* fp)
{
    f->handle = fp;
    if (!gzStart(f)) {
        std::fclose(fp);
        f->handle = nullptr;
        f->rrd_errno = kErrNoMemory;
    }
}

void gzEnd(RRD_FILE* f)
{
    if (f->gz) {
        inflateEnd(f->gz);
        delete f->gz;
        f->gz = nullptr;
    }
    std::free(f->gz_in);
    f->gz_in = nullptr;
}

// Decompresses up to n bytes. Every byte the intact part of the file holds
// is delivered; the read then stops short with the damage recorded: data
// cut short (a crash or a full disk while recording), a wrong check sum or
// length in a member's trailer, or data that are no gzip data. Members
// written one after another are read as one stream.
size_t readGzip(RRD_FILE* f, uint8_t* dst, size_t n)
{
    z_stream& z = *f->gz;
    z.next_out = dst;
    z.avail_out = uInt(std::min<size_t>(n, std::numeric_limits<uInt>::max()));
    const size_t want = z.avail_out;
    // The inflater keeps bytes of its own: at the end of the file it is
    // asked once more before the data count as cut short.
    bool inputEnded = false;
    while (z.avail_out > 0) {
        if (z.avail_in == 0 && !inputEnded) {
            const size_t r = std::fread(f->gz_in, 1, kGzChunk, f->handle);
            if (r == 0) {
                if (std::ferror(f->handle)) {
                    f->rrd_errno = errno ? errno : EIO;
                    break;
                }
                inputEnded = true;
            }
            z.next_in = f->gz_in;
            z.avail_in = uInt(r);
        }
        if (f->gz_member_done) {
            if (z.avail_in == 0) {
                f->rrd_eof = 1;
                break;
            }
            // More bytes behind a member's end: the next member.
            if (inflateReset(&z) != Z_OK) {
                gzDamage(f, "damaged gzip data", z.msg);
                break;
            }
            f->gz_member_done = 0;
        }
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            f->gz_member_done = 1;
        } else if (rc == Z_MEM_ERROR) {
            f->rrd_errno = ENOMEM;
            break;
        } else if (rc == Z_BUF_ERROR || (rc == Z_OK && inputEnded && z.avail_in == 0 && z.avail_out > 0)) {
            if (inputEnded) {
                gzDamage(f, "truncated gzip input", nullptr);
                break;
            }
        } else if (rc != Z_OK) {
            gzDamage(f, "damaged gzip data", z.msg ? z.msg : "inflate failed");
            break;
        }
    }
    const size_t got = want - z.avail_out;
    if (got == want && n > want)
        return got + readGzip(f, dst + got, n - got);
    return got;
}

bool isPlainFile(const RRD_FILE* f)
{
    return f && f->handle && !f->is_sequential;
}

// Moves a plain file to byte `offset`.
int seekBytes(RRD_FILE* f, int64_t offset, int whence)
{
    if (fseeko(f->handle, off_t(offset), whence) != 0) {
        f->rrd_errno = errno;
        return -1;
    }
    return 0;
}

int seekToFrame(RRD_FILE* f, rrd_fileformat_t format, int nr_rangegates, int64_t i)
{
    if (format == RRD_FF_UNDEF || nr_rangegates == 0)
        return -1;
    if (i < 0 || i > std::numeric_limits<int32_t>::max())
        return -1;
    const int64_t frameSize = int64_t(rrd_infosize_bytes(format)) + int64_t(nr_rangegates) * RRD_DATABLOCK_SIZE;
    if (frameSize <= 0)
        return -1;
    clearErrors(f);
    if (seekBytes(f, i * frameSize, SEEK_SET) != 0)
        return -1;
    f->frameno = int32_t(i);
    // The stream now stands at the start of frame i: a RAW block kept from
    // the old position does not belong to it, and the end is no longer near.
    f->dblock_tmp_is_filled = 0;
    f->rrd_eof = 0;
    return 0;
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
        // Binary mode is the only mode on POSIX systems.
        f->handle = mode == 'r' ? stdin : stdout;
        f->is_std = 1;
        f->is_sequential = 1;
        if (mode == 'r')
            makePolled(f);
        return f;
    }

    if (mode == 'r') {
        // Opened without waiting: a named pipe would otherwise hold the open
        // until a writer comes, out of reach of rrd_shutdown.
        const int fd = ::open(fname, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
            f->rrd_errno = errno;
            if (fd >= 0)
                close(fd);
            return f;
        }
        if (S_ISFIFO(st.st_mode)) {
            // Read as it comes, like standard input: a pipe cannot go back
            // to its start, so it is neither unpacked nor decompressed.
            f->handle = fdopen(fd, "rb");
            if (!f->handle) {
                f->rrd_errno = errno;
                close(fd);
                return f;
            }
            f->is_sequential = 1;
            makePolled(f);
            return f;
        }
        // A file: its reads wait for the disk only.
        const int flags = fcntl(fd, F_GETFL);
        FILE* fp = flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, "rb");
        if (!fp) {
            f->rrd_errno = errno;
            close(fd);
            return f;
        }
        // A file with the gzip signature is never read as it stands.
        uint8_t sig[2] = {0, 0};
        const bool gzip = std::fread(sig, 1, 2, fp) == 2 && sig[0] == 0x1f && sig[1] == 0x8b;
        if (fseeko(fp, 0, SEEK_SET) != 0) {
            f->rrd_errno = errno;
            std::fclose(fp);
            return f;
        }
        if (gzip && endsWithGz(fname)) {
            openGzip(f, fp);
            return f;
        }
        struct archive* a = archive_read_new();
        if (!a) {
            std::fclose(fp);
            f->rrd_errno = kErrNoMemory;
            return f;
        }
        archive_read_support_filter_all(a);
        if (endsWithGz(fname))
            archive_read_support_format_raw(a);
        else
            archive_read_support_format_all(a);
        struct archive_entry* entry = nullptr;
        if (archive_read_open_filename(a, fname, 32768) == ARCHIVE_OK) {
            const int r = archive_read_next_header(a, &entry);
            if (r == ARCHIVE_OK || r == ARCHIVE_WARN) {
                std::fclose(fp);
                f->archive = a;
                f->archive_entry = entry;
                f->is_pipe = 1;
                f->is_sequential = 1;
                return f;
            }
        }
        archive_read_free(a);
        // No archive: a gzip file of another name, or the bytes as they are.
        if (gzip)
            openGzip(f, fp);
        else
            f->handle = fp;
        return f;
    } else {
        f->is_writing = 1;
        if (endsWithGz(fname)) {
            struct archive* a = archive_write_new();
            struct archive_entry* entry = a ? archive_entry_new() : nullptr;
            if (!a || !entry) {
                if (a)
                    archive_write_free(a);
                f->rrd_errno = kErrNoMemory;
                return f;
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
                if (r != ARCHIVE_OK) {
                    const char* text = archive_error_string(a);
                    std::fprintf(stderr, "%s\n", text ? text : "");
                }
            }
            if (r == ARCHIVE_OK) {
                f->archive_entry = entry;
                f->is_pipe = 1;
                f->is_sequential = 1;
                return f;
            }
            f->archive_err = r;
            keepArchiveError(f);
            archive_write_free(a);
            archive_entry_free(entry);
            f->archive = nullptr;
            return f;
        }
    }

    f->handle = std::fopen(fname, rrd_to_fmode(mode));
    if (!f->handle)
        f->rrd_errno = errno;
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

namespace {

// A name lookup made on a thread of its own, so that rrd_shutdown can end
// the wait for it: the resolver may take minutes on an unreachable name
// server. An abandoned lookup finishes on its own and frees its result.
struct Lookup
{
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    bool abandoned = false;
    int rc = 0;
    int err = 0;
    addrinfo* list = nullptr;
    std::string host;
    std::string service;
};

addrinfo streamHints(int flags)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    return hints;
}

// 0 and the list, a resolver error, or kWaitShutDown when the handle was
// shut down meanwhile.
int lookUp(RRD_FILE* f, const char* hostname, const char* service, addrinfo** list)
{
    // An address in numbers needs no resolver and cannot block.
    const addrinfo numeric = streamHints(AI_NUMERICHOST);
    int rc = getaddrinfo(hostname, service, &numeric, list);
    if (rc != EAI_NONAME)
        return rc;
    *list = nullptr;

    std::shared_ptr<Lookup> state;
    try {
        state = std::make_shared<Lookup>();
        state->host = hostname ? hostname : "";
        state->service = service ? service : "";
        std::thread([state] {
            const addrinfo hints = streamHints(0);
            addrinfo* found = nullptr;
            const int r = getaddrinfo(state->host.c_str(), state->service.c_str(), &hints, &found);
            const int e = errno;
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->abandoned) {
                if (r == 0)
                    freeaddrinfo(found);
            } else {
                state->rc = r;
                state->err = e;
                state->list = r == 0 ? found : nullptr;
            }
            state->done = true;
            state->done_cv.notify_all();
        }).detach();
    } catch (const std::exception&) {
        // No thread to be had: the lookup is made here.
        const addrinfo hints = streamHints(0);
        return getaddrinfo(hostname, service, &hints, list);
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->done) {
        if (f->shut_down.load(std::memory_order_acquire)) {
            state->abandoned = true;
            return kWaitShutDown;
        }
        state->done_cv.wait_for(lock, std::chrono::milliseconds(kWakeSliceMs));
    }
    *list = state->list;
    errno = state->err;
    return state->rc;
}

// Connects a new socket to one address. 0 with the socket in *out, -1 with
// errno, or kWaitShutDown.
int connectTo(RRD_FILE* f, const addrinfo* ai, int* out)
{
    // Close-on-exec: an external command started by the program must not
    // keep the radar connection alive. Non-blocking while connecting, so
    // that the wait for the peer can be ended.
    const int s = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (s < 0)
        return -1;
    if (connect(s, ai->ai_addr, ai->ai_addrlen) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) {
            const int e = errno;
            close(s);
            errno = e;
            return -1;
        }
        const WaitResult w = waitReady(f, s, POLLOUT, -1);
        if (w != kWaitReady) {
            const int e = errno;
            close(s);
            errno = e;
            return w == kWaitShutDown ? int(kWaitShutDown) : -1;
        }
        int err = 0;
        socklen_t len = sizeof(err);
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            if (err == 0)
                err = errno;
            close(s);
            errno = err;
            return -1;
        }
    }
    // Blocking again: sends wait for the peer, receives wait through poll.
    const int flags = fcntl(s, F_GETFL);
    if (flags < 0 || fcntl(s, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int e = errno;
        close(s);
        errno = e;
        return -1;
    }
    *out = s;
    return 0;
}

} // namespace

RRD_FILE* rrd_sopen_prepare(void)
{
    RRD_FILE* f = newHandle();
    if (!f)
        return nullptr;
    makeWakePipe(f);
    f->can_shutdown.store(1, std::memory_order_release);
    return f;
}

int rrd_sconnect(RRD_FILE* f, const char* hostname, const char* service)
{
    if (!f || f->sock >= 0 || f->handle || f->archive || f->gz)
        return -1;
    clearErrors(f);
    addrinfo* list = nullptr;
    const int rc = lookUp(f, hostname, service, &list);
    if (rc == kWaitShutDown) {
        f->rrd_errno = ECANCELED;
    } else if (rc != 0) {
        f->rrd_errno_gai = rc;
        if (rc == EAI_SYSTEM)
            f->rrd_errno = errno;
    } else {
        for (addrinfo* ai = list; ai; ai = ai->ai_next) {
            f->rrd_errno = 0;
            int s = -1;
            const int r = connectTo(f, ai, &s);
            if (r == 0) {
                f->sock = s;
                f->is_sequential = 1;
                break;
            }
            if (r == kWaitShutDown) {
                f->rrd_errno = ECANCELED;
                break;
            }
            f->rrd_errno = errno;
        }
        freeaddrinfo(list);
    }
    if (f->sock < 0) {
        f->can_shutdown.store(0, std::memory_order_release);
        return -1;
    }
    return 0;
}

RRD_FILE* rrd_sopen(const char* hostname, const char* service, char /*mode*/)
{
    RRD_FILE* f = rrd_sopen_prepare();
    if (f)
        rrd_sconnect(f, hostname, service);
    return f;
}

int rrd_set_timeout_recv(RRD_FILE* f, int timeout)
{
    if (!f || f->sock < 0)
        return -1;
    f->recv_timeout_ms = timeout > 0 ? (timeout > std::numeric_limits<int32_t>::max() / 1000 ? std::numeric_limits<int32_t>::max() : timeout * 1000) : 0;
    return 0;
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
        const char* text = f->archive ? archive_error_string(f->archive) : nullptr;
        if (text)
            return text;
        if (f->archive_errtext[0])
            return f->archive_errtext;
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
    size_t got = 0;
    while (got < n) {
        const la_ssize_t r = archive_read_data(f->archive, out + got, n - got);
        if (r > 0) {
            got += size_t(r);
            continue;
        }
        if (r < 0) {
            f->archive_err = 1;
            break;
        }
        // This entry is exhausted: the stream goes on in the next one.
        const int h = archive_read_next_header(f->archive, &f->archive_entry);
        if (h == ARCHIVE_EOF) {
            f->rrd_eof = 1;
            break;
        }
        if (h != ARCHIVE_OK && h != ARCHIVE_WARN) {
            f->archive_err = 1;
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

// ---- reading and writing frames ----------------------------------------------

namespace {

// Reads the blocks of a first RRD or RRD0 frame behind its header of `header`
// bytes (already in the buffer) until the image holds `end` bytes. The buffer
// grows as the data arrive rather than at once to what the header claims, so
// a damaged count costs no more memory than the data behind it.
int readFirstImage(RRD_FILE* f, RRD_FRAME* fr, int header, int64_t end)
{
    int64_t have = header;
    while (have < end) {
        if (have >= fr->buffer_size_reserved) {
            const int64_t grown = std::max<int64_t>(2 * int64_t(fr->buffer_size_reserved), kDetectCapacity);
            if (rrd_frame_grow_internal(fr, std::min(end, grown), header, have) != 0) {
                f->rrd_errno = kErrNoMemory;
                return -1;
            }
        }
        const size_t want = size_t(std::min<int64_t>(end, fr->buffer_size_reserved) - have);
        const size_t got = rrd_fread(f, fr->buffer + have, want);
        have += int64_t(got);
        if (got < want)
            return -1;
    }
    return 0;
}

// Gives the frame the shape of a complete first frame.
void shapeFrame(RRD_FRAME* fr, rrd_fileformat_t format, int n)
{
    const int header = rrd_infosize_bytes(format);
    fr->fformat = format;
    fr->nr_rangegates = n;
    if (n > fr->nr_rangegates_reserved)
        fr->nr_rangegates_reserved = n;
    fr->buffer_size = rrd_framesize_bytes(format, n);
    fr->dblock = reinterpret_cast<rrd_datablock*>(fr->buffer + header);
    fr->info = format == RRD_FF_RRD0 ? reinterpret_cast<rrd_info*>(fr->buffer + 4) : nullptr;
}

// Puts the look-ahead block, numbered r, into slot r of a RAW frame.
int placeRawBlock(RRD_FILE* f, RRD_FRAME* fr)
{
    const uint32_t r = f->dblock_tmp.rangegate;
    if (r > uint32_t(RRD_MAX_RANGEGATES)) {
        // No RAW frame has a block of this number: the data are damaged or
        // in another layout.
        f->rrd_frame_errno = RRD_FRAME_RG_ERROR;
        return -1;
    }
    const int n = int(r) + 1;
    const int64_t size = int64_t(n) * RRD_DATABLOCK_SIZE;
    if (fr->is_external) {
        // Caller's memory: it cannot grow, so a block beyond it is refused.
        if (!fr->buffer || size > fr->buffer_size_reserved) {
            f->rrd_errno = ENOBUFS;
            return -1;
        }
    } else {
        // Grows geometrically up to the largest frame, so a small frame that
        // is filled block by block is not copied once per block.
        int64_t capacity = fr->buffer_size_reserved;
        if (size > capacity)
            capacity = std::max<int64_t>(size, std::min<int64_t>(2 * capacity, kDetectCapacity));
        const int64_t keep = fr->fformat == RRD_FF_RAW ? fr->buffer_size : 0;
        if (rrd_frame_grow_internal(fr, capacity, RRD_HEADER_SIZE_RAW, keep) != 0) {
            makeEmpty(fr);
            f->rrd_errno = kErrNoMemory;
            return -1;
        }
    }
    fr->fformat = RRD_FF_RAW;
    fr->nr_rangegates = n;
    if (n > fr->nr_rangegates_reserved)
        fr->nr_rangegates_reserved = n;
    fr->buffer_size = int32_t(size);
    fr->dblock = reinterpret_cast<rrd_datablock*>(fr->buffer);
    fr->info = nullptr;
    f->nr_rangegates = n;
    std::memcpy(fr->buffer + size - RRD_DATABLOCK_SIZE, &f->dblock_tmp, RRD_DATABLOCK_SIZE);
    f->dblock_tmp_is_filled = 0;
    return 0;
}

int validate(RRD_FILE* f, const RRD_FRAME* fr)
{
    f->rrd_frame_errno = rrd_frame_validate(fr);
    return f->rrd_frame_errno == RRD_FRAME_NO_ERROR ? 0 : -1;
}

// Validates a complete RAW frame; a valid one sets the block count that the
// stream's last frame is measured by.
int validateRaw(RRD_FILE* f, const RRD_FRAME* fr)
{
    if (validate(f, fr) != 0)
        return -1;
    f->raw_gates = fr->nr_rangegates;
    return 0;
}

// Collects RAW blocks up to the block 0 that starts the next frame.
// `placed`: the frame already holds the first block of this frame.
int collectRaw(RRD_FILE* f, RRD_FRAME* fr, bool placed)
{
    if (f->dblock_tmp_is_filled) {
        if (placeRawBlock(f, fr) != 0)
            return -1;
        placed = true;
    }
    for (;;) {
        clearErrors(f);
        f->dblock_tmp_is_filled = 0;
        const int64_t before = f->frame_bytes;
        if (!readAll(f, &f->dblock_tmp, RRD_DATABLOCK_SIZE)) {
            // The end of the data right after a whole block: the frame in
            // progress is the stream's last. It is whole when it holds as
            // many blocks as the frame before it.
            if (placed && f->frame_bytes == before && f->rrd_eof == 1 && rrd_is_ok(f)) {
                if (f->raw_gates > 0 && fr->nr_rangegates != f->raw_gates) {
                    f->rrd_frame_errno = RRD_FRAME_CUT_ERROR;
                    return -1;
                }
                return validateRaw(f, fr);
            }
            return -1;
        }
        // Block 0 ends the frame in progress; it starts a frame only when
        // nothing has been placed yet (right after a seek).
        if (f->dblock_tmp.rangegate == 0 && placed) {
            f->dblock_tmp_is_filled = 1;
            return validateRaw(f, fr);
        }
        if (placeRawBlock(f, fr) != 0)
            return -1;
        placed = true;
    }
}

int readFirstFrame(RRD_FILE* f, RRD_FRAME* fr)
{
    if (fr->is_external)
        return -1;
    if (!fr->mem || fr->buffer_size_reserved < kDetectCapacity) {
        releaseBuffer(fr); // a growing buffer does not keep its contents
        if (rrd_frame_grow_internal(fr, kDetectCapacity, RRD_HEADER_SIZE_RRD0, 0) != 0) {
            makeEmpty(fr);
            f->rrd_errno = kErrNoMemory;
            return -1;
        }
    }
    if (fr->nr_rangegates_reserved < RRD_MAX_RANGEGATES)
        fr->nr_rangegates_reserved = RRD_MAX_RANGEGATES;
    makeEmpty(fr);

    // The first four bytes decide the format, and with it where the image
    // sits in its allocation so that the blocks are aligned; the frame is
    // empty, so nothing has to move.
    uint8_t first[4];
    if (!readAll(f, first, 4))
        return -1;
    uint32_t m;
    std::memcpy(&m, first, 4);
    rrd_fileformat_t format;
    if (m <= uint32_t(RRD_MAX_RANGEGATES))
        format = RRD_FF_RAW;
    else if (m == RRD_MAGIC_RRD0)
        format = RRD_FF_RRD0;
    else
        format = RRD_FF_RRD;
    const int header = rrd_infosize_bytes(format);
    placeEmptyImage(fr, header);
    std::memcpy(fr->buffer, first, 4);
    f->fformat = format;

    if (format == RRD_FF_RAW) {
        // Provisional count: the next block placed sets the real one.
        shapeFrame(fr, RRD_FF_RAW, RRD_MAX_RANGEGATES);
        if (!readAll(f, fr->buffer + 4, RRD_DATABLOCK_SIZE - 4))
            return -1;
        f->dblock_tmp_is_filled = 0;
        return collectRaw(f, fr, true);
    }

    if (!readAll(f, fr->buffer + 4, size_t(header - 4)))
        return -1;
    uint16_t n;
    const int countAt = format == RRD_FF_RRD0 ? 4 + int(offsetof(rrd_info, range_gates)) : int(sizeof(rrd_timeval));
    std::memcpy(&n, fr->buffer + countAt, 2);
    f->nr_rangegates = n;
    if (readFirstImage(f, fr, header, int64_t(rrd_framesize_bytes(format, n))) != 0)
        return -1;
    shapeFrame(fr, format, n);
    return 0;
}

} // namespace

namespace {

int readFrame(RRD_FILE* f, RRD_FRAME* fr);

} // namespace

int rrd_read_frame(RRD_FILE* f, RRD_FRAME* fr)
{
    if (!fr || !f)
        return -1;
    fr->frameno = f->frameno++;
    clearErrors(f);
    f->frame_bytes = 0;
    const int rc = readFrame(f, fr);
    // A read that got part of a frame before the data ended: the data were
    // cut short, which is no clean end.
    if (rc != 0 && f->rrd_eof == 1 && f->frame_bytes > 0 && rrd_is_ok(f))
        f->rrd_frame_errno = RRD_FRAME_CUT_ERROR;
    return rc;
}

namespace {

int readFrame(RRD_FILE* f, RRD_FRAME* fr)
{
    switch (f->fformat) {
    case RRD_FF_UNDEF:
        if (fr->is_external) {
            f->rrd_errno = EINVAL; // the first frame needs a frame that can grow
            return -1;
        }
        return readFirstFrame(f, fr);
    case RRD_FF_RRD:
    case RRD_FF_RRD0:
        // One read straight into the caller's frame, at the frame's own size.
        if (!fr->buffer || fr->buffer_size < 0 || fr->buffer_size > fr->buffer_size_reserved) {
            f->rrd_errno = EINVAL;
            return -1;
        }
        if (!readAll(f, fr->buffer, size_t(fr->buffer_size)))
            return -1;
        return validate(f, fr);
    case RRD_FF_RAW:
        if (fr->is_external && !fr->buffer) {
            f->rrd_errno = EINVAL;
            return -1;
        }
        return collectRaw(f, fr, false);
    default:
        f->rrd_errno = EINVAL; // a live layout carries no raw frames
        return -1;
    }
}

} // namespace

int rrd_write_frame(RRD_FILE* f, const RRD_FRAME* fr, const rrd_info* info_extern)
{
    if (!rrd_is_open(f) || !fr || !fr->buffer)
        return -1;
    const rrd_info* info = fr->info ? fr->info : info_extern;
    clearErrors(f);
    if (f->nr_rangegates == 0)
        f->nr_rangegates = fr->nr_rangegates;
    if (f->fformat == RRD_FF_UNDEF)
        f->fformat = fr->fformat;

    const uint8_t* blocks = reinterpret_cast<const uint8_t*>(fr->dblock);
    const size_t blockBytes = size_t(rrd_frame_sizedata_bytes(fr));
    if (blockBytes > 0 && !blocks)
        return -1;
    bool ok = true;
    if (f->fformat == fr->fformat) {
        ok = writeAll(f, fr->buffer, size_t(fr->buffer_size));
    } else {
        switch (f->fformat) {
        case RRD_FF_RAW:
            ok = writeAll(f, blocks, blockBytes);
            break;
        case RRD_FF_RRD: {
            // The count is the frame's own block count, so that a frame
            // without header info still makes a readable RRD frame.
            if (fr->nr_rangegates > std::numeric_limits<uint16_t>::max())
                return -1;
            uint8_t head[RRD_HEADER_SIZE_RRD] = {};
            if (info) {
                std::memcpy(head, &info->tv_sec, 4);
                std::memcpy(head + 4, &info->tv_usec, 4);
            }
            const uint16_t n = uint16_t(fr->nr_rangegates);
            std::memcpy(head + 8, &n, 2);
            ok = writeAll(f, head, sizeof(head)) && writeAll(f, blocks, blockBytes);
            break;
        }
        case RRD_FF_RRD0:
            if (!info)
                return -1;
            ok = writeAll(f, &RRD_MAGIC_RRD0, 4) && writeAll(f, info, sizeof(rrd_info)) &&
                 writeAll(f, kZeros, sizeof(kZeros)) && writeAll(f, blocks, blockBytes);
            break;
        default:
            // The live layouts carry no raw frames: nothing to write.
            break;
        }
    }
    if (!ok)
        return -1;
    ++f->frameno;
    return 0;
}

int rrd_seek(RRD_FILE* f, int64_t i)
{
    if (!isPlainFile(f))
        return -1;
    if (f->fformat == RRD_FF_UNDEF || f->nr_rangegates == 0)
        return -1;
    if (i == -1) {
        clearErrors(f);
        if (seekBytes(f, 0, SEEK_END) != 0)
            return -1;
        f->dblock_tmp_is_filled = 0;
        return 0;
    }
    return seekToFrame(f, f->fformat, f->nr_rangegates, i);
}

int rrd_seek_frame(RRD_FILE* f, const RRD_FRAME* fr, int64_t i)
{
    if (!isPlainFile(f) || !fr)
        return -1;
    return seekToFrame(f, fr->fformat, fr->nr_rangegates, i);
}

int rrd_filesize(RRD_FILE* f, int64_t* filesize)
{
    if (!isPlainFile(f) || !filesize)
        return -1;
    struct stat st;
    if (fstat(fileno(f->handle), &st) != 0) {
        f->rrd_errno = errno;
        return -1;
    }
    *filesize = int64_t(st.st_size);
    return 0;
}

int rrd_estimate_nr_frames(RRD_FILE* f, int64_t* nr_frames)
{
    if (!isPlainFile(f) || !nr_frames)
        return -1;
    int64_t size;
    if (rrd_filesize(f, &size) != 0)
        return -1;
    const int64_t frameSize = int64_t(rrd_infosize_bytes(f->fformat)) + int64_t(f->nr_rangegates) * RRD_DATABLOCK_SIZE;
    if (frameSize <= 0)
        return -1;
    *nr_frames = size / frameSize;
    return 0;
}

int rrd_read_frame_data(RRD_FILE* f, RRD_FRAME* fr)
{
    if (!f || !fr)
        return -1;
    clearErrors(f);
    const int64_t n = int64_t(fr->nr_rangegates) * RRD_DATABLOCK_SIZE;
    if (!fr->buffer || n < 0 || n > fr->buffer_size_reserved)
        return -1;
    return readAll(f, fr->buffer, size_t(n)) ? 0 : -1;
}

int rrd_read_head(RRD_FILE* f, rrd_timeval* tval, uint16_t* nr_rangegates)
{
    if (!f || !tval || !nr_rangegates)
        return -1;
    clearErrors(f);
    return readAll(f, tval, sizeof(*tval)) && readAll(f, nr_rangegates, sizeof(*nr_rangegates)) ? 0 : -1;
}

int rrd_read_block(RRD_FILE* f, rrd_datablock* block)
{
    if (!f || !block)
        return -1;
    clearErrors(f);
    return readAll(f, block, sizeof(*block)) ? 0 : -1;
}

int rrd_write_block(RRD_FILE* f, const rrd_datablock* block)
{
    if (!f || !block)
        return -1;
    clearErrors(f);
    return writeAll(f, block, sizeof(*block)) ? 0 : -1;
}

int rrd_write_head(RRD_FILE* f, const rrd_timeval* tval, uint16_t nr_rangegates)
{
    if (!f || !tval)
        return -1;
    clearErrors(f);
    return writeAll(f, tval, sizeof(*tval)) && writeAll(f, &nr_rangegates, sizeof(nr_rangegates)) ? 0 : -1;
}

int rrd_write_info(RRD_FILE* f, const rrd_info* info)
{
    if (!f || !info)
        return -1;
    clearErrors(f);
    return writeAll(f, &RRD_MAGIC_RRD0, 4) && writeAll(f, info, sizeof(*info)) && writeAll(f, kZeros, sizeof(kZeros))
               ? 0
               : -1;
}

int rrd_write(RRD_FILE* f, uint32_t gate, const uint32_t* values)
{
    if (!f || !f->handle || !values)
        return -1;
    clearErrors(f);
    return writeAll(f, &gate, sizeof(gate)) && writeAll(f, values, RRD_NR_SAMPLES * sizeof(uint32_t)) ? 0 : -1;
}


// ---- live frame layouts ---------------------------------------------------------

namespace {

const int kLiveHeaderSize = int(sizeof(rrd_liveinfo));

bool isLiveFormat(rrd_fileformat_t ff)
{
    return ff == RRD_FF_RLD0 || ff == RRD_FF_RLD1;
}

int liveBit(rrd_fileformat_t ff, const rrd_liveinfo* info, int bit, bool inRld0)
{
    if (ff == RRD_FF_RLD0)
        return inRld0 ? 1 : 0;
    if (ff == RRD_FF_RLD1)
        return info ? int((info->process_status >> bit) & 1u) : 1;
    return 0;
}

} // namespace

rrd_fileformat_t rrd_liveframe_format(const void* data)
{
    if (!data)
        return RRD_FF_UNDEF;
    uint32_t ident;
    std::memcpy(&ident, data, 4);
    if (ident == RRD_MAGIC_RLD0)
        return RRD_FF_RLD0;
    if (ident == RRD_MAGIC_RLD1)
        return RRD_FF_RLD1;
    return RRD_FF_UNDEF;
}

int rrd_liveframe_has_data_channel0(rrd_fileformat_t ff, const rrd_liveinfo* info)
{
    return liveBit(ff, info, RRD_LIVE_DATA_CHANNEL0_BIT, true);
}

int rrd_liveframe_has_data_activity(rrd_fileformat_t ff, const rrd_liveinfo* info)
{
    return liveBit(ff, info, RRD_LIVE_DATA_ACTIVITY_BIT, true);
}

int rrd_liveframe_has_data_main_velocity(rrd_fileformat_t ff, const rrd_liveinfo* info)
{
    return liveBit(ff, info, RRD_LIVE_DATA_MAIN_VEL_BIT, false);
}

int rrd_liveframe_has_data_max_velocity(rrd_fileformat_t ff, const rrd_liveinfo* info)
{
    return liveBit(ff, info, RRD_LIVE_DATA_MAX_VEL_BIT, false);
}

int rrd_liveframe_has_data_median_velocity(rrd_fileformat_t ff, const rrd_liveinfo* info)
{
    return liveBit(ff, info, RRD_LIVE_DATA_MEDIAN_VEL_BIT, false);
}

int rrd_liveframe_layout(RRD_LIVEFRAME_LAYOUT* layout, rrd_fileformat_t ff, const rrd_liveinfo* info)
{
    if (!layout)
        return -1;
    std::memset(layout, 0, sizeof(*layout));
    int32_t at = kLiveHeaderSize;
    if (isLiveFormat(ff)) {
        const int32_t section = 2 * int32_t(info ? info->range_gates : 0);
        struct Section
        {
            int present;
            int32_t* offset;
            int32_t* size;
        };
        const Section sections[] = {
            {rrd_liveframe_has_data_channel0(ff, info), &layout->channel0_offset, &layout->channel0_bufsize},
            {rrd_liveframe_has_data_activity(ff, info), &layout->activity_offset, &layout->activity_bufsize},
            {rrd_liveframe_has_data_main_velocity(ff, info), &layout->main_velocities_offset,
             &layout->main_velocities_bufsize},
            {rrd_liveframe_has_data_max_velocity(ff, info), &layout->max_velocities_offset,
             &layout->max_velocities_bufsize},
            {rrd_liveframe_has_data_median_velocity(ff, info), &layout->median_velocities_offset,
             &layout->median_velocities_bufsize},
        };
        for (const Section& s : sections) {
            if (!s.present)
                continue;
            *s.offset = at;
            *s.size = section;
            at += section;
        }
    }
    layout->bufsize = at;
    return 0;
}

RRD_LIVEFRAME* rrd_liveframe_create_default(void)
{
    return static_cast<RRD_LIVEFRAME*>(std::calloc(1, sizeof(RRD_LIVEFRAME)));
}

void rrd_liveframe_delete(RRD_LIVEFRAME* fr)
{
    if (!fr)
        return;
    std::free(fr->buffer);
    std::free(fr);
}

int rrd_liveframe_reserve(RRD_LIVEFRAME* fr, int bufsize)
{
    if (!fr || bufsize < 0)
        return -1;
    if (fr->buffer && bufsize <= fr->buffer_size_reserved)
        return 0;
    // A growing buffer is replaced; pointers into the old one would dangle.
    std::free(fr->buffer);
    fr->buffer = nullptr;
    fr->buffer_size = 0;
    fr->buffer_size_reserved = 0;
    fr->info = nullptr;
    fr->channel_0_data = fr->live_data = nullptr;
    fr->main_velocity_data = fr->max_velocity_data = fr->median_velocity_data = nullptr;
    fr->buffer = static_cast<uint8_t*>(std::calloc(size_t(bufsize > 0 ? bufsize : 1), 1));
    if (!fr->buffer)
        return -1;
    fr->buffer_size_reserved = bufsize;
    return 0;
}

int rrd_liveframe_resize(RRD_LIVEFRAME* fr, int bufsize)
{
    if (rrd_liveframe_reserve(fr, bufsize) != 0)
        return -1;
    fr->buffer_size = bufsize;
    fr->info = reinterpret_cast<rrd_liveinfo*>(fr->buffer);
    return 0;
}

int rrd_liveframe_update(RRD_LIVEFRAME* fr, const RRD_LIVEFRAME_LAYOUT* layout)
{
    if (!fr || !layout || !fr->buffer)
        return -1;
    auto at = [fr](int32_t offset) { return reinterpret_cast<uint16_t*>(fr->buffer + offset); };
    if (layout->channel0_offset)
        fr->channel_0_data = at(layout->channel0_offset);
    if (layout->activity_offset)
        fr->live_data = at(layout->activity_offset);
    if (layout->main_velocities_offset)
        fr->main_velocity_data = at(layout->main_velocities_offset);
    if (layout->max_velocities_offset)
        fr->max_velocity_data = at(layout->max_velocities_offset);
    if (layout->median_velocities_offset)
        fr->median_velocity_data = at(layout->median_velocities_offset);
    return 0;
}

int rrd_read_liveframe(RRD_FILE* f, RRD_LIVEFRAME* fr)
{
    if (!fr || !f)
        return -1;
    fr->frameno = f->frameno++;
    clearErrors(f);

    if (f->fformat == RRD_FF_UNDEF) {
        rrd_liveinfo head;
        if (!readAll(f, &head, sizeof(head)))
            return -1;
        const rrd_fileformat_t ff = rrd_liveframe_format(&head);
        if (ff == RRD_FF_UNDEF)
            return -1;
        f->fformat = ff;
        RRD_LIVEFRAME_LAYOUT layout;
        rrd_liveframe_layout(&layout, ff, &head);
        if (rrd_liveframe_resize(fr, layout.bufsize) != 0)
            return -1;
        // Only the sections of this stream: none left from an earlier one.
        fr->channel_0_data = fr->live_data = nullptr;
        fr->main_velocity_data = fr->max_velocity_data = fr->median_velocity_data = nullptr;
        rrd_liveframe_update(fr, &layout);
        std::memcpy(fr->buffer, &head, sizeof(head));
        if (!readAll(f, fr->buffer + sizeof(head), size_t(layout.bufsize - kLiveHeaderSize)))
            return -1;
        f->rrd_frame_errno = RRD_FRAME_NO_ERROR;
        return 0;
    }
    if (!isLiveFormat(f->fformat))
        return -1;
    // The layout of the first frame holds for the whole stream.
    if (!fr->buffer || fr->buffer_size < 0 || fr->buffer_size > fr->buffer_size_reserved)
        return -1;
    if (!readAll(f, fr->buffer, size_t(fr->buffer_size)))
        return -1;
    f->rrd_frame_errno = RRD_FRAME_NO_ERROR;
    return 0;
}

rrd_liveinfo* rrd_liveframe_info(const RRD_LIVEFRAME* fr)
{
    return fr ? fr->info : nullptr;
}

int rrd_liveframe_nr_rangegates(const RRD_LIVEFRAME* fr)
{
    return fr && fr->info ? fr->info->range_gates : 0;
}

uint16_t* rrd_liveframe_data0(const RRD_LIVEFRAME* fr)
{
    return fr ? fr->channel_0_data : nullptr;
}

uint16_t* rrd_liveframe_data(const RRD_LIVEFRAME* fr)
{
    return fr ? fr->live_data : nullptr;
}

uint16_t* rrd_liveframe_main_velocity(const RRD_LIVEFRAME* fr)
{
    return fr ? fr->main_velocity_data : nullptr;
}

uint16_t* rrd_liveframe_max_velocity(const RRD_LIVEFRAME* fr)
{
    return fr ? fr->max_velocity_data : nullptr;
}

uint16_t* rrd_liveframe_median_velocity(const RRD_LIVEFRAME* fr)
{
    return fr ? fr->median_velocity_data : nullptr;
}

int rrd_liveframe_test_bit(const rrd_liveinfo* info, int bit)
{
    if (!info)
        return -1;
    return int((info->process_status >> (unsigned(bit) % 32u)) & 1u);
}

int rrd_liveframe_set_bit(rrd_liveinfo* info, int bit)
{
    if (!info)
        return -1;
    info->process_status |= 1u << (unsigned(bit) % 32u);
    return 0;
}

int rrd_liveframe_clear_bit(rrd_liveinfo* info, int bit)
{
    if (!info)
        return -1;
    info->process_status &= ~(1u << (unsigned(bit) % 32u));
    return 0;
}

int rrd_liveframe_validate(const RRD_LIVEFRAME*)
{
    return 0;
}
