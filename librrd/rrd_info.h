// Frame header records of the rrd family of radar raw-data formats.
//
// Every record here is the exact little-endian byte image that the radar
// writes; the static checks below pin each offset so that a change of a
// field's type can never silently shift the file layout.
#ifndef RRD_INFO_H
#define RRD_INFO_H

#include <cstddef>
#include <cstdint>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the rrd records are little-endian memory images; a big-endian host would need byte swapping"
#endif

// Seconds and microseconds since 1970-01-01 UTC, as stored in RRD headers.
struct rrd_timeval
{
    // Fixed 32-bit fields keep the stored pair at 8 bytes; a platform's own timeval often has
    // 64-bit members and would not match the file. A signed 32-bit count of seconds ends at
    // 2038-01-19 03:14:07 UTC.
    int32_t tv_sec;
    int32_t tv_usec;
};

// One avalanche detector instance of the process-parameter block.
struct rrd_av0_process_params_v1
{
    // Kept as a byte, not a bool, because the value comes straight from the record and may be
    // other than 0 or 1, which a bool must not hold in memory.
    uint8_t enabled;
    uint8_t enable_prealarm_same_rgs;
    uint16_t length_min;
    uint16_t per_colmin;
    uint16_t per_rowmin;
    uint16_t border_left;
    uint16_t border_right;
    uint32_t sum_perrowmin;
    uint32_t sum_summin;
    // Raw float bits from the record, so NaN is possible, and every ordered comparison with NaN is
    // false.
    float threshold;
    float threshold_off;
    // Gate 37 is in word 37 / 32 = 1 at 0x80000000 >> 5 = 0x04000000. Four words cover gates 0 to
    // 127; a frame's range_gates can be larger, so check g < 128 before indexing.
    uint32_t rgs_ignore[4]; // range-gate set: gate g is bit 0x80000000 >> (g % 32) of word g / 32
    uint32_t rgs_special[4];
    uint32_t rgs_noalarm[4];
    uint16_t rg_begin;
    uint16_t rg_end;
    uint32_t reserved2;
    uint32_t reserved3;
};

// The parameters with which the radar itself evaluated a frame.
struct rrd_process_params_v1
{
    uint16_t bg_len;
    uint16_t bg_delay;
    uint16_t avg_time;
    uint16_t avg_spectrum;
    uint16_t toward_search;
    uint16_t live_chbegin;
    uint16_t live_chlast;
    uint8_t live_veloctiy_source;
    // Fills byte 15 so that the float after it starts at 16, a multiple of 4, with no hidden
    // padding.
    uint8_t reserved0;
    float live_velocitylowlimit;
    uint32_t reserved2;
    uint32_t reserved3;
    // Each instance is 88 bytes, a multiple of 4, so the three follow one another without gaps: 28
    // + 3 * 88 = 292, where wl_enabled starts.
    rrd_av0_process_params_v1 avp[3];

    uint8_t wl_enabled;
    uint8_t wl_reserved0;
    uint16_t wl_rg;
    float wl_threshhold;
    float wl_threshhold_off;
    float wl_incidentthreshhold;
    float wl_incidentthreshhold_off;
    uint16_t wl_chbegin;
    uint16_t wl_chwidth;
    uint16_t wl_bgsamples;
    // Stands before wl_reserved1 despite its number: it fills bytes 318 and 319 so that the 32-bit
    // words start at 320.
    uint16_t wl_reserved4;
    uint32_t wl_reserved1;
    uint32_t wl_reserved2;
    uint32_t wl_reserved3;

    uint8_t rain_enabled;
    uint8_t rain_reserved0;
    uint16_t rain_avg_time;
    uint16_t rain_avg_spectrum;
    uint16_t rain_reserved4;
    // Same size and word type as the gate sets of the avalanche detectors, and likewise with room
    // for 128 gates.
    uint32_t rain_rgs_ignore[4];
    float rain_threshold;
    float rain_threshold_off;
    uint16_t rain_chbegin;
    uint16_t rain_chwidth;
    uint16_t rain_bgdelay;
    uint16_t rain_reserved5;
    uint32_t rain_reserved1;
    uint32_t rain_reserved2;
    uint32_t rain_reserved3;
};

// The 896-byte header record of an RRD0 frame.
struct rrd_info
{
    int32_t tv_sec;
    int32_t tv_usec;
    // Stored low byte first: 300 gates are the bytes 2C 01.
    uint16_t range_gates;
    // The array has room for 32 characters and nothing here promises a terminating NUL, so bound
    // any string operation by the array size. The same holds for name.
    char profile[32];
    char name[32];
    // A bit field to be tested with the rrd_info_data_flags_t masks, not compared as a whole:
    // 0x0005 means both named bits are set.
    uint16_t data_flags; // bit 0: hardware variant qd4417b, bit 2: pll_flags valid
    int32_t tm_gmtoff;
    char antenna; // 'A' or 'B'
    char reserved_b[1];
    uint16_t param_mode;
    uint16_t param_prf;
    uint16_t param_range;
    uint16_t param_blindrange;
    uint16_t param_rangegate_width;
    uint32_t param_amplitude;
    uint16_t param_compression_length;
    uint16_t param_tx_delay;
    int16_t param_pulse_delay;
    uint16_t polarity;
    uint16_t gliding_mean;
    // Names the two bytes that the compiler would otherwise insert before the 32-bit frequency,
    // which needs an offset that is a multiple of 4 (106 + 2 = 108).
    char reserved_c[2];
    uint32_t frequency;
    uint16_t integrate;
    uint16_t combine;
    uint16_t param_loops;
    uint16_t param_average_spectrum;
    int16_t param_rx_tx_start;
    int16_t param_rx_tx_end;
    int16_t param_cor_start;
    int16_t param_cor_end;
    int16_t param_pa_start;
    int16_t param_pa_end;
    uint16_t prf;
    uint16_t blind_gates;
    uint16_t divider;
    int16_t param_rx_start;
    int16_t param_rx_end;
    char reserved_d[2];
    int16_t rx_delay_w;
    uint16_t blocks;
    int32_t process_tv_sec;
    int32_t process_tv_usec;
    int32_t process_tm_gmtoff;
    // 27315 is 273.15 K, or 0 °C. Convert to a signed or floating type before subtracting 27315,
    // since the unsigned difference wraps for temperatures below freezing; test for 0 first, or an
    // absent value reads as -273.15 °C.
    uint32_t process_temperatur0; // hundredths of a kelvin, 0 = absent
    uint32_t process_temperatur1;
    uint32_t process_temperatur2;
    uint32_t radar_temperatur0;
    uint32_t radar_temperatur1;
    uint32_t radar_temperatur2;
    uint32_t radar_pwm;
    // Signed, unlike the temperatures; 3300 stands for 3.3 V.
    int32_t radar_vcc0; // millivolts
    int32_t radar_vcc1;
    int32_t radar_vcc2;
    uint32_t radar_firmware_version;
    uint32_t radar_hardware_version;
    uint32_t rangegate_width_mm;
    // Meaningful only when data_flags has RRD_INFO_FLAG_PLL_VALID set.
    uint32_t pll_flags;
    // Fills bytes 216 to 507. A field carved out of it must shrink it by the same number of bytes,
    // so that pp_version stays at 508; a new uint32_t at the front leaves 288.
    char reserved_e[292];
    // Check this before using anything in pp, because the block takes up its 384 bytes in the
    // record whether or not it is valid.
    uint16_t pp_version; // 1: pp is present and valid
    char reserved_f[2];
    rrd_process_params_v1 pp;
};

enum rrd_info_data_flags_t
{
    // Masks, not bit numbers: bit 2 is 1 << 2 = 0x0004. Bit 1 has no name here.
    RRD_INFO_FLAG_QD4417B = 0x0001,
    RRD_INFO_FLAG_PLL_VALID = 0x0004
};

static_assert(sizeof(rrd_timeval) == 8, "rrd_timeval layout");

// A size check alone would miss two changes that cancel out, so offsets are pinned as well.
// Exchanging neighbours of equal width, such as threshold and threshold_off, moves no offset and
// passes every check, so field order needs care by hand.
static_assert(sizeof(rrd_av0_process_params_v1) == 88, "rrd_av0_process_params_v1 layout");
static_assert(offsetof(rrd_av0_process_params_v1, length_min) == 2, "layout");
static_assert(offsetof(rrd_av0_process_params_v1, sum_perrowmin) == 12, "layout");
static_assert(offsetof(rrd_av0_process_params_v1, threshold) == 20, "layout");
static_assert(offsetof(rrd_av0_process_params_v1, rgs_ignore) == 28, "layout");
static_assert(offsetof(rrd_av0_process_params_v1, rgs_special) == 44, "layout");
static_assert(offsetof(rrd_av0_process_params_v1, rgs_noalarm) == 60, "layout");
static_assert(offsetof(rrd_av0_process_params_v1, rg_begin) == 76, "layout");
static_assert(offsetof(rrd_av0_process_params_v1, rg_end) == 78, "layout");
static_assert(offsetof(rrd_av0_process_params_v1, reserved2) == 80, "layout");

// Made up of 28 bytes of general fields, 264 of detectors, 40 of wl fields and 52 of rain fields.
static_assert(sizeof(rrd_process_params_v1) == 384, "rrd_process_params_v1 layout");
static_assert(offsetof(rrd_process_params_v1, live_veloctiy_source) == 14, "layout");
static_assert(offsetof(rrd_process_params_v1, live_velocitylowlimit) == 16, "layout");
static_assert(offsetof(rrd_process_params_v1, avp) == 28, "layout");
static_assert(offsetof(rrd_process_params_v1, wl_enabled) == 292, "layout");
static_assert(offsetof(rrd_process_params_v1, wl_rg) == 294, "layout");
static_assert(offsetof(rrd_process_params_v1, wl_threshhold) == 296, "layout");
static_assert(offsetof(rrd_process_params_v1, wl_chbegin) == 312, "layout");
static_assert(offsetof(rrd_process_params_v1, wl_bgsamples) == 316, "layout");
static_assert(offsetof(rrd_process_params_v1, wl_reserved1) == 320, "layout");
static_assert(offsetof(rrd_process_params_v1, rain_enabled) == 332, "layout");
static_assert(offsetof(rrd_process_params_v1, rain_avg_time) == 334, "layout");
static_assert(offsetof(rrd_process_params_v1, rain_rgs_ignore) == 340, "layout");
static_assert(offsetof(rrd_process_params_v1, rain_threshold) == 356, "layout");
static_assert(offsetof(rrd_process_params_v1, rain_chbegin) == 364, "layout");
static_assert(offsetof(rrd_process_params_v1, rain_bgdelay) == 368, "layout");
static_assert(offsetof(rrd_process_params_v1, rain_reserved1) == 372, "layout");

static_assert(sizeof(rrd_info) == 896, "rrd_info layout");
static_assert(offsetof(rrd_info, range_gates) == 8, "layout");
static_assert(offsetof(rrd_info, profile) == 10, "layout");
static_assert(offsetof(rrd_info, name) == 42, "layout");
// 10 + 32 + 32 = 74: the two texts follow range_gates directly, and data_flags then brings
// tm_gmtoff to 76, a multiple of 4.
static_assert(offsetof(rrd_info, data_flags) == 74, "layout");
static_assert(offsetof(rrd_info, tm_gmtoff) == 76, "layout");
static_assert(offsetof(rrd_info, antenna) == 80, "layout");
static_assert(offsetof(rrd_info, param_mode) == 82, "layout");
static_assert(offsetof(rrd_info, param_prf) == 84, "layout");
static_assert(offsetof(rrd_info, param_amplitude) == 92, "layout");
static_assert(offsetof(rrd_info, param_pulse_delay) == 100, "layout");
static_assert(offsetof(rrd_info, reserved_c) == 106, "layout");
static_assert(offsetof(rrd_info, frequency) == 108, "layout");
static_assert(offsetof(rrd_info, integrate) == 112, "layout");
static_assert(offsetof(rrd_info, param_rx_tx_start) == 120, "layout");
static_assert(offsetof(rrd_info, param_pa_end) == 130, "layout");
static_assert(offsetof(rrd_info, prf) == 132, "layout");
static_assert(offsetof(rrd_info, divider) == 136, "layout");
static_assert(offsetof(rrd_info, param_rx_start) == 138, "layout");
static_assert(offsetof(rrd_info, reserved_d) == 142, "layout");
static_assert(offsetof(rrd_info, rx_delay_w) == 144, "layout");
static_assert(offsetof(rrd_info, blocks) == 146, "layout");
static_assert(offsetof(rrd_info, process_tv_sec) == 148, "layout");
static_assert(offsetof(rrd_info, process_tm_gmtoff) == 156, "layout");
static_assert(offsetof(rrd_info, process_temperatur0) == 160, "layout");
static_assert(offsetof(rrd_info, radar_temperatur0) == 172, "layout");
static_assert(offsetof(rrd_info, radar_pwm) == 184, "layout");
static_assert(offsetof(rrd_info, radar_vcc0) == 188, "layout");
static_assert(offsetof(rrd_info, radar_firmware_version) == 200, "layout");
static_assert(offsetof(rrd_info, rangegate_width_mm) == 208, "layout");
static_assert(offsetof(rrd_info, pll_flags) == 212, "layout");
static_assert(offsetof(rrd_info, reserved_e) == 216, "layout");
static_assert(offsetof(rrd_info, pp_version) == 508, "layout");
// 508 + 2 for pp_version + 2 for reserved_f = 512, and 512 + 384 gives the 896 bytes of the whole
// record, so pp ends it with no tail padding.
static_assert(offsetof(rrd_info, pp) == 512, "layout");

#endif // RRD_INFO_H
