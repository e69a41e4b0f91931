// librrd: the frame object of a radar raw-data frame: making, sizing,
// reserving and inspecting it, and checking its block numbering.

#include "rrd.h"
#include "rrd_p.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include <sys/mman.h>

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

void writeMagic(uint8_t* p)
{
    std::memcpy(p, &RRD_MAGIC_RRD0, 4);
}

} // namespace

namespace rrd_detail {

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

} // namespace rrd_detail

namespace {

// A large frame buffer is written whole right after it is made (a read, a
// copy, the caller's fill). Fresh memory would take one page fault per page
// on that write; asking for all its pages at once is much cheaper, most of
// all in a virtual machine, where a fault is dear (reading a file into a
// full ring was a third faster). Memory the process had already is left
// as it is; a system without the request just faults as before.
void populateForWriting(uint8_t* mem, size_t size)
{
#if defined(MADV_POPULATE_WRITE)
    const uintptr_t page = 4096;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(mem) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(mem) + size) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)mem;
    (void)size;
#endif
}

const int64_t kPopulateFrom = 64 * 1024;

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
    if (capacity >= kPopulateFrom)
        populateForWriting(mem, size_t(capacity) + kAlignSlack);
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
    if (!fr || !fr->buffer || !buf || fr->fformat != RRD_FF_RRD0 || fr->buffer_size <= RRD_USERCONTENT_OFFSET ||
        length <= 0)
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
    case RRD_FRAME_FORMAT_ERROR:
        return "not a radar recording";
    default:
        return "unkown rrd frame errno";
    }
}
