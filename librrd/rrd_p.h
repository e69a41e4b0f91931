// Internals of librrd shared between its sources; not part of the interface.
#ifndef RRD_P_H
#define RRD_P_H

#include "rrd.h"
#include "rrd_inflate.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Grows the capacity of an owned frame to at least `capacity` bytes and
// places the image so that the blocks behind a header of `header` bytes are
// aligned. When `keep` > 0 the first `keep` bytes of the old image are
// carried over into a new allocation; otherwise a growing buffer does not
// keep its contents. A frame that already has room keeps its bytes (they move
// with the image). Returns 0, or -1 when memory cannot be had: the frame then
// has no buffer and capacity 0.
int rrd_frame_grow_internal(RRD_FRAME* fr, int64_t capacity, int header, int64_t keep);

// How one layer of a stream below the frames stands after a read: at its
// end, damaged (with the reason), or failed with a system error that a
// later read may not meet again.
struct rrd_layer_state
{
    int32_t ended;
    int32_t damaged;
    int32_t sys_errno;
    char text[256];
};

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
    rrd_datablock dblock_tmp; // look-ahead block of a RAW stream
    int32_t dblock_tmp_is_filled;
    int32_t frameno; // frames read or written so far

    int32_t is_std; // handle is standard input or output: never closed here
    // Read through the system with the waits of rrd_shutdown: standard
    // input, a named pipe or a device.
    int32_t is_polled;
    int64_t frame_bytes; // bytes read by the frame read under way
    int32_t raw_gates;   // blocks of the last complete RAW frame, 0 = none yet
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
    int32_t recv_timeout_ms; // receive time-out of a socket, 0 = none
    // Inflater of a gzip file, read without the archive library so that a
    // damaged or cut recording yields all its complete data and then an
    // error naming the damage.
    rrd_inflater* gz;
    // The start of the gzip content, decompressed when the file was opened
    // and delivered by the first reads.
    uint8_t* gz_head;
    size_t gz_head_size;
    size_t gz_head_at;
    // An archive inside a compressed file: the compression is undone
    // outside the archive reader, by the handle's own inflater (gz) or, for
    // the other compressions, by a reader of the raw decompressed bytes
    // (`outer`), and the archive reader takes those bytes through `cb_buf`.
    // So the compression is read to its very end, where its checks stand,
    // even though the archive ends before.
    struct archive* outer;
    uint8_t* cb_buf;
    rrd_layer_state outer_state; // how the compression below the archive stands
    // An archive whose entries hold gzip files (a day of minute files):
    // the entries, one after another, are inflated as one gzip stream.
    rrd_inflater* entry_gz;
    rrd_inflate_input* entry_input;
    // The first bytes of the entries' stream, read to decide that, and
    // delivered first.
    uint8_t entry_head[RRD_HEADER_SIZE_RRD + 4];
    size_t entry_head_size;
    size_t entry_head_at;
    // A RAW stream ended inside a block right behind a whole frame: the
    // frame was delivered, the next read reports the cut.
    int32_t raw_cut;
    int owned_fd = -1;      // descriptor a gzip writer of rrd_dopen_write closes
    int32_t archive_ended;  // the archive reader met the end of its last entry
    int32_t archive_failed; // a read of the archive failed; archive_errtext says why
    // The archive's error text, kept when the archive object is released on
    // a failed open, so that rrd_strerror can still name the cause.
    char archive_errtext[256];
};

namespace rrd_detail {

const int kErrNoMemory = ENOMEM; // 12

// The frame object (rrd_frame.cpp).
void placeEmptyImage(RRD_FRAME* fr, int header);
void releaseBuffer(RRD_FRAME* fr);
void makeEmpty(RRD_FRAME* fr);

// Stream handles (rrd_stream.cpp).
RRD_FILE* newHandle();
void clearErrors(RRD_FILE* f);

// Longest single wait of a handle without a self-pipe before it looks at
// the shut-down flag again.
const int kWakeSliceMs = 100;

void makeWakePipe(RRD_FILE* f);

enum WaitResult
{
    kWaitShutDown = -2,
    kWaitError = -1, // errno tells
    kWaitTimeout = 0,
    kWaitReady = 1
};

WaitResult waitReady(RRD_FILE* f, int fd, short events, int timeoutMs);

// TCP streams (rrd_socket.cpp).
size_t recvAll(RRD_FILE* f, uint8_t* dst, size_t n);
size_t sendAll(RRD_FILE* f, const uint8_t* src, size_t n);

// Gzip files (rrd_gzip.cpp).
void openGzip(RRD_FILE* f, FILE* fp);
void gzEnd(RRD_FILE* f);
// Decompresses the first up to n bytes of the content into a buffer of the
// handle, which the reads then deliver first; returns the count and sets
// *p to them, and how the inflater stood then in *status. Before any read
// only; a damage met stays for the reads.
size_t gzPeek(RRD_FILE* f, size_t n, const uint8_t** p, rrd_inflate_status_t* status);
size_t readGzip(RRD_FILE* f, uint8_t* dst, size_t n);
// Reads up to n bytes of the inflater z; how it stands afterwards is in *st
// (which this read rewrites).
size_t inflateFrom(rrd_inflater* z, uint8_t* dst, size_t n, rrd_layer_state* st);
// Up to n bytes of the gzip file's content: the peeked start first, then
// the handle's inflater.
size_t readGzipContent(RRD_FILE* f, uint8_t* dst, size_t n, rrd_layer_state* st);
// Takes what a layer's read left into the handle: the end flag, the damage
// as the archive error with its reason, a system error.
void applyLayerState(RRD_FILE* f, const rrd_layer_state& st);

// Copies up to n of the bytes of head (size bytes, *at of them given
// already) to dst; returns how many.
inline size_t takeHead(const uint8_t* head, size_t size, size_t* at, uint8_t* dst, size_t n)
{
    const size_t left = *at < size ? size - *at : 0;
    const size_t got = n < left ? n : left;
    if (got > 0)
        std::memcpy(dst, head + *at, got);
    *at += got;
    return got;
}

// Reading and writing frames (rrd_io.cpp).
bool readAll(RRD_FILE* f, void* dst, size_t n);
// The header of a first RRD or RRD0 frame of that format at p is one the
// formats allow.
bool headerAllowed(rrd_fileformat_t format, const uint8_t* p);
// The n bytes at p begin like an RRD stream.
bool startsLikeRrd(const uint8_t* p, size_t n);

} // namespace rrd_detail

// The library's sources call these helpers unqualified.
using namespace rrd_detail;

#endif // RRD_P_H
