// librrd: reading and writing frames, heads and blocks of a stream, and
// seeking and sizing plain files by frames.

// File offsets are 64-bit everywhere, so recordings over 2 GiB seek and count.
#define _FILE_OFFSET_BITS 64

#include "rrd.h"
#include "rrd_p.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <sys/stat.h>
#include <sys/types.h>

static_assert(sizeof(off_t) >= 8, "64-bit file offsets are needed for recordings over 2 GiB");

namespace rrd_detail {

// Reads exactly n bytes; false on a short read. The channel has recorded the
// cause: the end flag, the runtime's error number or the archive error.
bool readAll(RRD_FILE* f, void* dst, size_t n)
{
    return rrd_fread(f, dst, n) == n;
}

// Where an RRD or RRD0 frame's header holds its range-gate count.
int countOffset(rrd_fileformat_t format)
{
    return format == RRD_FF_RRD0 ? 4 + int(offsetof(rrd_info, range_gates)) : int(sizeof(rrd_timeval));
}

// The header of a first RRD or RRD0 frame, in the buffer: the formats
// allow at least one range gate and a time whose microseconds are below
// a second. Data whose first bytes fail this are no recording.
bool headerAllowed(rrd_fileformat_t format, const uint8_t* buffer)
{
    const int timeAt = format == RRD_FF_RRD0 ? 4 : 0;
    const int countAt = countOffset(format);
    int32_t usec;
    uint16_t n;
    std::memcpy(&usec, buffer + timeAt + offsetof(rrd_timeval, tv_usec), sizeof(usec));
    std::memcpy(&n, buffer + countAt, sizeof(n));
    return n >= 1 && usec >= 0 && usec < 1000000;
}

// The data begin with an RRD frame header the formats allow and a first
// block numbered 0: the start of an RRD stream.
bool startsLikeRrd(const uint8_t* p, size_t n)
{
    if (n < size_t(RRD_HEADER_SIZE_RRD) + 4)
        return false;
    uint32_t m;
    uint32_t gate0;
    std::memcpy(&m, p, sizeof(m));
    std::memcpy(&gate0, p + RRD_HEADER_SIZE_RRD, sizeof(gate0));
    return m > uint32_t(RRD_MAX_RANGEGATES) && m != RRD_MAGIC_RRD0 && gate0 == 0 && headerAllowed(RRD_FF_RRD, p);
}

} // namespace rrd_detail

namespace {

// Bytes the reader reserves for the first frame: an RRD0 header and 128 blocks.
const int kDetectCapacity = RRD_DATABLOCK_SIZE * (RRD_MAX_RANGEGATES + 1);

const uint8_t kZeros[RRD_HEADER_SIZE_RRD0 - 4 - int(sizeof(rrd_info))] = {};
static_assert(sizeof(kZeros) == 3200, "RRD0 header padding");

bool writeAll(RRD_FILE* f, const void* src, size_t n)
{
    return n == 0 || rrd_fwrite(f, src, n) == n;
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
    f->raw_cut = 0;
    return 0;
}

// Reads the blocks of a first RRD or RRD0 frame behind its header of `header`
// bytes until the image holds `end` bytes; the first `have` bytes are in the
// buffer already. The buffer grows as the data arrive rather than at once to
// what the header claims, so a damaged count costs no more memory than the
// data behind it.
int readFirstImage(RRD_FILE* f, RRD_FRAME* fr, int header, int64_t have, int64_t end)
{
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

// Block i of the frame carries number i.
bool numberedInOrder(const RRD_FRAME* fr)
{
    for (int i = 0; i < fr->nr_rangegates; ++i) {
        uint32_t gate;
        std::memcpy(&gate, rrd_frame_datablock(fr, i), sizeof(gate));
        if (gate != uint32_t(i))
            return false;
    }
    return true;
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

// The data stopped right after a whole block: the frame in progress is the
// stream's last. It is whole when it holds as many blocks as the frame
// before it. The data may end cleanly there, or the stream may fail behind
// the frame's last byte (a cut or damaged gzip trailer, bytes after the
// gzip stream, a damaged archive): the frame is delivered all the same and
// the next read reports the failure, as for the other formats.
int lastRawFrame(RRD_FILE* f, RRD_FRAME* fr)
{
    const bool cleanEnd = f->rrd_eof == 1 && rrd_is_ok(f);
    const bool failedBehind =
        f->archive_err != 0 && f->rrd_errno == 0 && f->rrd_errno_gai == 0 && f->rrd_frame_errno == RRD_FRAME_NO_ERROR;
    if (!cleanEnd && !failedBehind)
        return -1;
    if (f->raw_gates > 0 && fr->nr_rangegates != f->raw_gates) {
        // Fewer blocks: cut short, unless the stream's failure says more.
        if (cleanEnd)
            f->rrd_frame_errno = RRD_FRAME_CUT_ERROR;
        return -1;
    }
    return validateRaw(f, fr);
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
            if (!placed)
                return -1;
            // The data may also end inside the block that would start the
            // next frame (a stream cut mid-frame): the frame in progress is
            // whole all the same, and the next read reports the cut.
            const bool cutInBlock = f->frame_bytes != before && f->rrd_eof == 1 && rrd_is_ok(f);
            if (f->frame_bytes != before && !cutInBlock)
                return -1;
            const int rc = lastRawFrame(f, fr);
            if (rc == 0 && cutInBlock)
                f->raw_cut = 1;
            return rc;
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

// The rest of a first RRD or RRD0 frame whose first four bytes are in the
// buffer: the header, and the number of the first block, so that garbage is
// told from a recording before the blocks it claims are read; then the
// blocks.
int readFirstHeaderedFrame(RRD_FILE* f, RRD_FRAME* fr, rrd_fileformat_t format)
{
    const int header = rrd_infosize_bytes(format);
    if (!readAll(f, fr->buffer + 4, size_t(header - 4)))
        return -1;
    if (!headerAllowed(format, fr->buffer)) {
        f->rrd_frame_errno = RRD_FRAME_FORMAT_ERROR;
        return -1;
    }
    uint16_t n;
    std::memcpy(&n, fr->buffer + countOffset(format), 2);
    f->nr_rangegates = n;
    uint32_t gate0;
    if (!readAll(f, fr->buffer + header, sizeof(gate0)))
        return -1;
    std::memcpy(&gate0, fr->buffer + header, sizeof(gate0));
    if (gate0 != 0) {
        f->rrd_frame_errno = RRD_FRAME_FORMAT_ERROR;
        return -1;
    }
    if (readFirstImage(f, fr, header, header + int64_t(sizeof(gate0)), int64_t(rrd_framesize_bytes(format, n))) != 0)
        return -1;
    shapeFrame(fr, format, n);
    // Taken without the checks of its header info, but never with blocks
    // out of order.
    if (!numberedInOrder(fr)) {
        f->rrd_frame_errno = RRD_FRAME_RG_ERROR;
        return -1;
    }
    return 0;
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

    return readFirstHeaderedFrame(f, fr, format);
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
    if (f->raw_cut) {
        // The part of a block behind the last whole RAW frame.
        f->rrd_frame_errno = RRD_FRAME_CUT_ERROR;
        return -1;
    }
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
