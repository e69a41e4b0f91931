// librrd: radar raw-data frames and the streams that carry them.
//
// A flat function interface. Handles are made by rrd_open, rrd_dopen,
// rrd_sopen or rrd_frame_create* and released by rrd_close or
// rrd_frame_delete. Failures are return values (0 / -1) with the cause kept
// in the stream handle, to be read with rrd_strerror. The library takes no
// locks: a handle or frame belongs to one thread at a time.
#ifndef RRD_H
#define RRD_H

#include <cstddef>
#include <cstdint>

#include "rrd_info.h"

enum rrd_fileformat_t
{
    RRD_FF_UNDEF = 0,
    RRD_FF_RAW = 1,
    RRD_FF_RRD = 2,
    RRD_FF_RRD0 = 3,
    RRD_FF_RLD0 = 4,
    RRD_FF_RLD1 = 5
};

enum rrd_frame_errno_t
{
    RRD_FRAME_NO_ERROR = 0,
    RRD_FRAME_RG_ERROR = 1,    // block i does not carry range-gate number i
    RRD_FRAME_NRG_ERROR = 2,   // block count differs from rrd_info::range_gates
    RRD_FRAME_ANT_ERROR = 3,   // rrd_info::antenna is neither 'A' nor 'B'
    RRD_FRAME_CUT_ERROR = 4,   // a read met the end of the data inside a frame
    RRD_FRAME_FORMAT_ERROR = 5 // the data begin with no frame the formats allow: no recording
};

enum
{
    RRD_NR_SAMPLES = 1024,     // Doppler channels per data block
    RRD_DATABLOCK_SIZE = 4100, // bytes of one rrd_datablock (the stride)
    RRD_HEADER_SIZE_RAW = 0,
    RRD_HEADER_SIZE_RRD = 10,     // rrd_timeval + uint16 range-gate count
    RRD_HEADER_SIZE_RRD0 = 4100,  // magic + rrd_info + 3200 bytes padding
    RRD_MAX_RANGEGATES = 128,     // the most blocks the format detection plans for
    RRD_USERCONTENT_OFFSET = 1024 // user content inside the RRD0 header padding
};

// "RRD0" read as a little-endian uint32.
static const uint32_t RRD_MAGIC_RRD0 = 0x30445252u;

// One range gate of a frame.
struct rrd_datablock
{
    uint32_t rangegate;
    uint32_t values[RRD_NR_SAMPLES];
};
static_assert(sizeof(rrd_datablock) == RRD_DATABLOCK_SIZE, "rrd_datablock layout");
static_assert(offsetof(rrd_datablock, values) == 4, "rrd_datablock layout");

// The in-memory frame: one contiguous buffer holding the frame byte for byte
// in the layout of its stream format, so it can be written out unchanged by
// copying buffer_size bytes from buffer.
typedef struct RRD_FRAME_
{
    uint8_t* buffer;              // frame image; null for rrd_frame_create2_rrd0 frames
    int32_t buffer_size;          // bytes of the image in use
    int32_t buffer_size_reserved; // capacity of buffer in bytes
    rrd_datablock* dblock;        // block 0
    rrd_info* info;               // buffer + 4 for RRD0 frames, else null
    int32_t nr_rangegates;
    int32_t nr_rangegates_reserved;
    rrd_fileformat_t fformat;
    int32_t frameno;     // stream frame counter when the frame was read
    int32_t is_external; // 1: memory belongs to the caller, never freed or grown

    // Owned frames only: start of the allocation that holds buffer. The image
    // is placed inside it so that the data blocks are 16-byte aligned for
    // every format (an RRD header is 10 bytes long), which lets callers read
    // the uint32 values through ordinary pointers.
    uint8_t* mem;
} RRD_FRAME;

// Opaque stream handle.
typedef struct RRD_FILE_ RRD_FILE;

// ---- format constants -------------------------------------------------------

// Header size of a format: 0, 10 or 4100 (0 for every other format).
int rrd_infosize_bytes(rrd_fileformat_t format);
// Header size + n * 4100.
int rrd_framesize_bytes(rrd_fileformat_t format, int nr_rangegates);

// ---- frame object -----------------------------------------------------------

RRD_FRAME* rrd_frame_create_default(void);
RRD_FRAME* rrd_frame_create(rrd_fileformat_t format, int nr_rangegates);
RRD_FRAME* rrd_frame_create_rrd0(void* buffer);
RRD_FRAME* rrd_frame_create2_rrd0(rrd_info* info, void* dblocks);
RRD_FRAME* rrd_frame_create_copy(const RRD_FRAME* other);
void rrd_frame_delete(RRD_FRAME* fr);

int rrd_frame_reserve(RRD_FRAME* fr, rrd_fileformat_t format, int nr_rangegates);
int rrd_frame_resize(RRD_FRAME* fr, rrd_fileformat_t format, int nr_rangegates);

int rrd_frame_nr_rangegates(const RRD_FRAME* fr);
int rrd_frame_nr_samples(const RRD_FRAME* fr);
rrd_datablock* rrd_frame_datablock(const RRD_FRAME* fr, int i);
rrd_fileformat_t rrd_frame_format(const RRD_FRAME* fr);
int rrd_frame_sizedata_bytes(const RRD_FRAME* fr);
int rrd_frame_sizetotal_bytes(const RRD_FRAME* fr);
int rrd_frame_stride(const RRD_FRAME* fr);
rrd_info* rrd_frame_info(const RRD_FRAME* fr);
int rrd_frame_is_qd4417b(const RRD_FRAME* fr);
int rrd_info_is_qd4147b(const rrd_info* info);
int rrd_is_block_valid(const rrd_datablock* block);

int64_t rrd_frame_timestamp(const RRD_FRAME* fr);
int64_t rrd_timeval_to_ms(const rrd_timeval* tv, int dst_seconds);
int rrd_frame_set_usercontent(RRD_FRAME* fr, const void* buf, int length);

rrd_frame_errno_t rrd_frame_validate(const RRD_FRAME* fr);
const char* rrd_frame_strerror(int code);

// ---- streams ----------------------------------------------------------------

int rrd_static_init(void);
int rrd_static_cleanup(void);
int rrd_is_infostruct_ok(void);
int rrd_can_read_compressed(void);

// Reading: what a file holds decides, not its name. An archive (tar, zip,
// 7z, cpio and the others libarchive reads, also inside gzip, xz, bzip2,
// zstd, lz4 or compress) is read entry after entry as one stream; a gzip
// file of frames is inflated; a single file of another compression is
// decompressed; anything else is read as it stands. One cut short or
// damaged yields every byte up to the damage, then fails with a text that
// names it; zero padding behind a gzip file's last member is a clean end,
// other bytes there fail with "trailing data after the gzip stream". "-"
// is standard input or output. A named pipe is read as it comes, like
// standard input: its open does not wait for a writer, and rrd_shutdown
// ends a read that waits for one.
//
// A read that meets the end of the data inside a frame fails with
// RRD_FRAME_CUT_ERROR (and rrd_eof set): data cut short are no clean end.
// The last frame of a RAW stream, which no following block 0 closes, is
// delivered at the end of the data when it holds as many blocks as the
// frame before it (or is the first).
//
// The first frame of a stream needs a header the formats allow (at least
// one range gate, microseconds below a second) and a first block numbered
// 0, else the read fails with RRD_FRAME_FORMAT_ERROR: the data are no
// recording. Its blocks must be numbered in order (RRD_FRAME_RG_ERROR).
RRD_FILE* rrd_open(const char* fname, char mode);
RRD_FILE* rrd_dopen(int fd, char mode);
// A stream that writes to the open descriptor fd, which it then owns (it is
// closed with the stream, also when the open fails): with `gzip` non-zero
// gzip-compressed, as rrd_open writes a name ending in ".gz", otherwise as
// it stands. So a file made by the caller (exclusively, never through a
// link) is the file written. A failed write or close names the system's
// cause; rrd_close leaves it in errno.
RRD_FILE* rrd_dopen_write(int fd, int gzip);
RRD_FILE* rrd_sopen(const char* hostname, const char* service, char mode);
// rrd_sopen in two steps, so that the handle can be shut down from another
// thread while its connection is being made: rrd_sopen_prepare makes the
// stream handle (null only without memory), rrd_sconnect looks the host up
// and connects it. A shut-down ends the lookup and the connect at once; the
// handle then stays unopened with the reason ECANCELED. 0 or -1.
RRD_FILE* rrd_sopen_prepare(void);
int rrd_sconnect(RRD_FILE* f, const char* hostname, const char* service);
// Seconds a socket read waits for data before it fails with EAGAIN; 0 = no limit.
int rrd_set_timeout_recv(RRD_FILE* f, int timeout);
// Callable from another thread: ends a connect, a name lookup or a blocking
// read of a stream handle, of standard input or of a named pipe; a read then returns as at the
// end of the data, and so do all later reads. 0, or -1 for a handle that
// has neither (a file, or a stream whose connection failed).
int rrd_shutdown(RRD_FILE* f);
int rrd_close(RRD_FILE* f);
const char* rrd_to_fmode(char mode);

int rrd_is_open(const RRD_FILE* f);
int rrd_is_ok(const RRD_FILE* f);
int rrd_is_sequential(const RRD_FILE* f);
int rrd_eof(const RRD_FILE* f);
rrd_fileformat_t rrd_fileformat(const RRD_FILE* f);
int rrd_fileformat_set(RRD_FILE* f, rrd_fileformat_t ff);
int rrd_nr_rangegates(const RRD_FILE* f);
int rrd_pos(const RRD_FILE* f);
const char* rrd_strerror(const RRD_FILE* f);

size_t rrd_fread(RRD_FILE* f, void* dst, size_t n);
size_t rrd_freadcore(RRD_FILE* f, void* dst, size_t n);
size_t rrd_fwrite(RRD_FILE* f, const void* src, size_t n);

// ---- reading and writing frames ---------------------------------------------

int rrd_read_frame(RRD_FILE* f, RRD_FRAME* fr);
int rrd_write_frame(RRD_FILE* f, const RRD_FRAME* fr, const rrd_info* info_extern);
int rrd_seek(RRD_FILE* f, int64_t i);
int rrd_seek_frame(RRD_FILE* f, const RRD_FRAME* fr, int64_t i);
int rrd_estimate_nr_frames(RRD_FILE* f, int64_t* nr_frames);
int rrd_filesize(RRD_FILE* f, int64_t* filesize);

int rrd_read_frame_data(RRD_FILE* f, RRD_FRAME* fr);
int rrd_read_head(RRD_FILE* f, rrd_timeval* tval, uint16_t* nr_rangegates);
int rrd_read_block(RRD_FILE* f, rrd_datablock* block);
int rrd_write_block(RRD_FILE* f, const rrd_datablock* block);
int rrd_write_head(RRD_FILE* f, const rrd_timeval* tval, uint16_t nr_rangegates);
int rrd_write_info(RRD_FILE* f, const rrd_info* info);
int rrd_write(RRD_FILE* f, uint32_t gate, const uint32_t* values);

#endif // RRD_H
