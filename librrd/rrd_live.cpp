// librrd: live frame layouts: which sections a live frame carries, where
// they lie, and reading live frames from a stream.

#include "rrd_live.h"
#include "rrd.h"
#include "rrd_p.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Learns a stream's shape from its first header and reuses it for each later frame.
// rrd_read_liveframe takes that header, derives the format from its ident, has the layout
// computed, sizes the frame's one buffer and points the section fields into it. Later reads fill
// the same buffer in one go, so buffer, size and section pointers must survive between calls.
// Sections stand back to back behind the header as arrays of 16-bit values, one per range gate.
const int kLiveHeaderSize = int(sizeof(rrd_liveinfo));

bool isLiveFormat(rrd_fileformat_t ff)
{
    return ff == RRD_FF_RLD0 || ff == RRD_FF_RLD1;
}

// RLD0 has a fixed set of sections, so inRld0 is its answer and process_status is not looked at.
// RLD1 goes by the status bit: 0x50000 gives 1 for bits 16 and 18 and 0 for bit 17. Without a
// header an RLD1 section counts as present.
int liveBit(rrd_fileformat_t ff, const rrd_liveinfo* info, int bit, bool inRld0)
{
    if (ff == RRD_FF_RLD0)
        return inRld0 ? 1 : 0;
    if (ff == RRD_FF_RLD1)
        return info ? int((info->process_status >> bit) & 1u) : 1;
    return 0;
}

} // namespace

// Needs four readable bytes at data; they are copied out, so data need not be aligned.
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

// A format that is not live yields the bare header: bufsize 36 and all offsets 0.
int rrd_liveframe_layout(RRD_LIVEFRAME_LAYOUT* layout, rrd_fileformat_t ff, const rrd_liveinfo* info)
{
    if (!layout)
        return -1;
    std::memset(layout, 0, sizeof(*layout));
    int32_t at = kLiveHeaderSize;
    if (isLiveFormat(ff)) {
        // Two bytes per gate, so 100 gates make 200 bytes. Even 65535 gates in five sections come
        // to 655386 bytes with the header, well inside int32_t. Without a header the sections are
        // empty.
        const int32_t section = 2 * int32_t(info ? info->range_gates : 0);
        struct Section
        {
            int present;
            int32_t* offset;
            int32_t* size;
        };
        // The order here is the order in the stream. RLD1 with 100 gates and only data bits 16 and
        // 18 set puts channel 0 at 36 and the main velocities at 236, and bufsize ends at 436.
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
            // An absent section keeps offset and size 0 from the memset. A present one cannot
            // start at 0, where the header lies, so rrd_liveframe_update can take 0 as absent.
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
    // Zeroed memory means null pointers and sizes of 0, the state that rrd_liveframe_reserve takes
    // as having no buffer yet.
    return static_cast<RRD_LIVEFRAME*>(std::calloc(1, sizeof(RRD_LIVEFRAME)));
}

void rrd_liveframe_delete(RRD_LIVEFRAME* fr)
{
    if (!fr)
        return;
    // The only other allocation: info and the section pointers lead into this buffer.
    std::free(fr->buffer);
    std::free(fr);
}

// A large enough buffer is kept, pointers into it included; otherwise a zeroed one takes its place
// and the old contents are lost. When the allocation fails, the frame is left empty and can be
// reserved again.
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
    // A request for 0 bytes still allocates one, so a null result means failure.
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

// Sets only the pointers whose offset is not 0; the others keep their old value, so a caller
// changing layouts clears them first.
int rrd_liveframe_update(RRD_LIVEFRAME* fr, const RRD_LIVEFRAME_LAYOUT* layout)
{
    if (!fr || !layout || !fr->buffer)
        return -1;
    // Sections start behind 36 bytes and have even sizes, so the offsets of a computed layout suit
    // uint16_t.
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
    // The number advances before anything is read, so a failed read uses one up too.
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
        // The buffer's size comes from this header, so it had to be read into a local first and is
        // copied in here.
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
    // Header and sections in one read. buffer_size decides where the next frame starts, so fr must
    // be the frame the first read shaped, or one of equal size.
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

// Borrowed pointer into the frame's buffer, like the other section getters: stale once
// rrd_liveframe_reserve replaces the buffer or the frame is deleted.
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

// Gives 0 or 1, but -1 without a header, which a plain condition takes as true. Bit numbers wrap
// at 32, as in the set and clear functions: 35 means bit 3.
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
