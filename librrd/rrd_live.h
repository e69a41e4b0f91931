// Live frame layouts RLD0 and RLD1: per range gate only the results of the
// radar's own processing (channel 0, activity and, in RLD1, velocities)
// behind a short header.
#ifndef RRD_LIVE_H
#define RRD_LIVE_H

#include <cstddef>
#include <cstdint>

#include "rrd.h"

// Describes a live frame at three levels: the 36 header bytes as they stand in the stream, the
// computed place of each section behind them, and the frame in memory that owns one buffer and
// points into it. The way leads from ident to the format, from format, process_status and
// range_gates to a layout, and from the layout to buffer size and section pointers.
// rrd_read_liveframe goes through these steps on a stream's first frame; later frames reuse the
// result.
struct rrd_liveinfo
{
    uint32_t ident; // "RLD0" or "RLD1"
    uint32_t tv_sec;
    uint32_t tv_usec;
    uint32_t tm_gmtoff;
    // Values per section; a section takes twice this many bytes.
    uint16_t range_gates;
    char antenna[1];
    uint8_t radar_ok;
    uint32_t process_status; // bit set of rrd_liveinfo_bit_t
    uint32_t temperatur_0;
    uint32_t temperatur_1;
    uint32_t temperatur_2;
};
// The header is read from the stream straight into this struct, without converting fields, so size
// and offsets must match the bytes there.
static_assert(sizeof(rrd_liveinfo) == 36, "rrd_liveinfo layout");
static_assert(offsetof(rrd_liveinfo, range_gates) == 16, "layout");
static_assert(offsetof(rrd_liveinfo, antenna) == 18, "layout");
static_assert(offsetof(rrd_liveinfo, process_status) == 20, "layout");
static_assert(offsetof(rrd_liveinfo, temperatur_2) == 32, "layout");

// Compared as host integers: on a little-endian machine the bytes R, L, D, 0 load as 0x30444c52.
static const uint32_t RRD_MAGIC_RLD0 = 0x30444c52u; // "RLD0"
static const uint32_t RRD_MAGIC_RLD1 = 0x31444c52u; // "RLD1"

// Bit positions, not masks: channel 0 is (process_status >> 16) & 1. The DATA bits decide which
// sections an RLD1 frame carries; for RLD0 they have no say.
enum rrd_liveinfo_bit_t
{
    RRD_LIVE_ALARM_MAJOR_BIT = 0,
    RRD_LIVE_ALARM_MINOR_BIT = 1,
    RRD_LIVE_ALARM_WATERLEVEL_BIT = 2,
    RRD_LIVE_ALARM_BIG_BIT = 3,
    RRD_LIVE_ALARM_CATEGORY1_BIT = 8,
    RRD_LIVE_ALARM_CATEGORY2_BIT = 9,
    RRD_LIVE_ALARM_CATEGORY3_BIT = 10,
    RRD_LIVE_ALARM_CATEGORY4_BIT = 11,
    RRD_LIVE_DATA_CHANNEL0_BIT = 16,
    RRD_LIVE_DATA_ACTIVITY_BIT = 17,
    RRD_LIVE_DATA_MAIN_VEL_BIT = 18,
    RRD_LIVE_DATA_MAX_VEL_BIT = 19,
    RRD_LIVE_DATA_MEDIAN_VEL_BIT = 20
};

// Offsets count bytes from the start of the buffer, header included; 0 marks an absent section.
typedef struct RRD_LIVEFRAME_LAYOUT_
{
    int32_t bufsize;
    int32_t channel0_offset;
    int32_t channel0_bufsize;
    int32_t activity_offset;
    int32_t activity_bufsize;
    int32_t main_velocities_offset;
    int32_t main_velocities_bufsize;
    int32_t max_velocities_offset;
    int32_t max_velocities_bufsize;
    int32_t median_velocities_offset;
    int32_t median_velocities_bufsize;
} RRD_LIVEFRAME_LAYOUT;

// Must start out zeroed, as rrd_liveframe_create_default makes it, because rrd_liveframe_reserve
// frees whatever buffer holds.
typedef struct RRD_LIVEFRAME_
{
    uint8_t* buffer;
    // Bytes in one whole frame, header included; a read is refused when this exceeds
    // buffer_size_reserved.
    int32_t buffer_size;
    int32_t buffer_size_reserved;
    int32_t frameno;
    rrd_liveinfo* info;
    uint16_t* channel_0_data;
    uint16_t* live_data;
    uint16_t* main_velocity_data;
    uint16_t* max_velocity_data;
    uint16_t* median_velocity_data;
} RRD_LIVEFRAME;

rrd_fileformat_t rrd_liveframe_format(const void* data);
int rrd_liveframe_has_data_channel0(rrd_fileformat_t ff, const rrd_liveinfo* info);
int rrd_liveframe_has_data_activity(rrd_fileformat_t ff, const rrd_liveinfo* info);
int rrd_liveframe_has_data_main_velocity(rrd_fileformat_t ff, const rrd_liveinfo* info);
int rrd_liveframe_has_data_max_velocity(rrd_fileformat_t ff, const rrd_liveinfo* info);
int rrd_liveframe_has_data_median_velocity(rrd_fileformat_t ff, const rrd_liveinfo* info);
int rrd_liveframe_layout(RRD_LIVEFRAME_LAYOUT* layout, rrd_fileformat_t ff, const rrd_liveinfo* info);

int rrd_read_liveframe(RRD_FILE* f, RRD_LIVEFRAME* fr);

RRD_LIVEFRAME* rrd_liveframe_create_default(void);
void rrd_liveframe_delete(RRD_LIVEFRAME* fr);
int rrd_liveframe_reserve(RRD_LIVEFRAME* fr, int bufsize);
int rrd_liveframe_resize(RRD_LIVEFRAME* fr, int bufsize);
// Call it after rrd_liveframe_resize with this layout's bufsize, so that the offsets fall inside
// the buffer.
int rrd_liveframe_update(RRD_LIVEFRAME* fr, const RRD_LIVEFRAME_LAYOUT* layout);

rrd_liveinfo* rrd_liveframe_info(const RRD_LIVEFRAME* fr);
int rrd_liveframe_nr_rangegates(const RRD_LIVEFRAME* fr);
uint16_t* rrd_liveframe_data0(const RRD_LIVEFRAME* fr);
uint16_t* rrd_liveframe_data(const RRD_LIVEFRAME* fr);
uint16_t* rrd_liveframe_main_velocity(const RRD_LIVEFRAME* fr);
uint16_t* rrd_liveframe_max_velocity(const RRD_LIVEFRAME* fr);
uint16_t* rrd_liveframe_median_velocity(const RRD_LIVEFRAME* fr);

int rrd_liveframe_test_bit(const rrd_liveinfo* info, int bit);
int rrd_liveframe_set_bit(rrd_liveinfo* info, int bit);
int rrd_liveframe_clear_bit(rrd_liveinfo* info, int bit);
int rrd_liveframe_validate(const RRD_LIVEFRAME* fr);

#endif // RRD_LIVE_H
