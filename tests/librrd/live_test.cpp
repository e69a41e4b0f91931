// The live frame layouts RLD0 and RLD1: section layout, data bits, reading.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "rrd_live.h"
#include "rrd_test_util.h"

using namespace rrdtest;

namespace {

// Zeroes the header before filling it, so the fields left unset have fixed values and frames built
// from it are repeatable. `ident` receives exactly four characters, without a terminating zero.
rrd_liveinfo liveHeader(const char* ident, int gates, uint32_t status)
{
    rrd_liveinfo h;
    std::memset(&h, 0, sizeof(h));
    std::memcpy(&h.ident, ident, 4);
    h.tv_sec = 1700000000u;
    h.range_gates = uint16_t(gates);
    h.antenna[0] = 'A';
    h.process_status = status;
    return h;
}

// A live frame: the header, then each section as gate g holding base + g.
Bytes liveFrame(const rrd_liveinfo& h, int sections, uint16_t base)
{
    Bytes b(sizeof(h));
    std::memcpy(b.data(), &h, sizeof(h));
    // `s` counts the sections present, not the data bits. With base 1000, gate 2 of the second
    // section holds 1000 + 100 + 2 = 1102. Values stay distinct between sections up to 100 gates.
    for (int s = 0; s < sections; ++s)
        for (int g = 0; g < h.range_gates; ++g)
            put16(b, uint16_t(base + s * 100 + g));
    return b;
}

const uint32_t kBit16 = 1u << RRD_LIVE_DATA_CHANNEL0_BIT;
const uint32_t kBit17 = 1u << RRD_LIVE_DATA_ACTIVITY_BIT;
const uint32_t kBit18 = 1u << RRD_LIVE_DATA_MAIN_VEL_BIT;
const uint32_t kBit19 = 1u << RRD_LIVE_DATA_MAX_VEL_BIT;
const uint32_t kBit20 = 1u << RRD_LIVE_DATA_MEDIAN_VEL_BIT;

struct LayoutCase
{
    const char* name;
    rrd_fileformat_t ff;
    int gates;
    uint32_t status;
    // Total buffer size first, then an offset and a byte size for channel 0, activity, main, max
    // and median, in that order.
    RRD_LIVEFRAME_LAYOUT expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `LayoutCase`. Without it a failing case is shown as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class LiveLayout : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(LiveLayout, SectionsFollowTheHeader)
{
    const LayoutCase& c = GetParam();
    // Any format other than RLD1 gets an RLD0 ident. The `notLive` case therefore passes a live
    // header with a format that is not live, and shows that the format argument decides.
    const rrd_liveinfo h = liveHeader(c.ff == RRD_FF_RLD1 ? "RLD1" : "RLD0", c.gates, c.status);
    RRD_LIVEFRAME_LAYOUT l;
    // A field the function fails to write keeps the 0xab pattern and breaks the comparison below,
    // so absent sections must be set to zero explicitly.
    std::memset(&l, 0xab, sizeof(l));
    ASSERT_EQ(rrd_liveframe_layout(&l, c.ff, &h), 0);
    // Compares the raw bytes of the whole struct, which would include any padding between fields.
    EXPECT_EQ(std::memcmp(&l, &c.expected, sizeof(l)), 0)
        << "bufsize " << l.bufsize << " ch0 " << l.channel0_offset << "/" << l.channel0_bufsize << " act "
        << l.activity_offset << "/" << l.activity_bufsize << " main " << l.main_velocities_offset << "/"
        << l.main_velocities_bufsize << " max " << l.max_velocities_offset << "/" << l.max_velocities_bufsize
        << " median " << l.median_velocities_offset << "/" << l.median_velocities_bufsize;
}

// Each gate takes two bytes and sections are packed behind the 36-byte header. For
// `rld1ActivityMax`, 10 gates give 20 bytes a section: activity at 36, max at 36 + 20 = 56, total
// 76. The absent main section between them takes no room. The low status bits in 0x0f add no
// section.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiveLayout,
    ::testing::Values(
        // RLD0 always has channel 0 and activity, whatever the bits say
        LayoutCase{"rld0", RRD_FF_RLD0, 100, kBit18, {436, 36, 200, 236, 200, 0, 0, 0, 0, 0, 0}},
        LayoutCase{"rld1ActivityMax", RRD_FF_RLD1, 10, kBit17 | kBit19, {76, 0, 0, 36, 20, 0, 0, 56, 20, 0, 0}},
        LayoutCase{"rld1All",
                   RRD_FF_RLD1,
                   3,
                   kBit16 | kBit17 | kBit18 | kBit19 | kBit20 | 0x0f,
                   {66, 36, 6, 42, 6, 48, 6, 54, 6, 60, 6}},
        LayoutCase{"rld1None", RRD_FF_RLD1, 3, 0x0f, {36, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        LayoutCase{"notLive", RRD_FF_RRD0, 10, kBit16, {36, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

TEST(Live, DataBitsPerFormat)
{
    const rrd_liveinfo h = liveHeader("RLD1", 4, kBit17 | kBit20);
    // The same header gives different answers by format: RLD0 ignores bits 17 and 20, RLD1 follows
    // them. A null header with RLD1 reports every section as possible, while a format that is not
    // live has none.
    const struct
    {
        rrd_fileformat_t ff;
        const rrd_liveinfo* info;
        int expected[5]; // channel 0, activity, main, max, median
    } cases[] = {
        {RRD_FF_RLD0, &h, {1, 1, 0, 0, 0}},       {RRD_FF_RLD1, &h, {0, 1, 0, 0, 1}},
        {RRD_FF_RLD1, nullptr, {1, 1, 1, 1, 1}},  {RRD_FF_RRD0, &h, {0, 0, 0, 0, 0}},
        {RRD_FF_UNDEF, nullptr, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rrd_liveframe_has_data_channel0(c.ff, c.info), c.expected[0]) << c.ff;
        EXPECT_EQ(rrd_liveframe_has_data_activity(c.ff, c.info), c.expected[1]) << c.ff;
        EXPECT_EQ(rrd_liveframe_has_data_main_velocity(c.ff, c.info), c.expected[2]) << c.ff;
        EXPECT_EQ(rrd_liveframe_has_data_max_velocity(c.ff, c.info), c.expected[3]) << c.ff;
        EXPECT_EQ(rrd_liveframe_has_data_median_velocity(c.ff, c.info), c.expected[4]) << c.ff;
    }
}

// A known ident of a raw format and an unknown live version both give the undefined format, just
// as null does.
TEST(Live, FormatFromTheIdent)
{
    EXPECT_EQ(rrd_liveframe_format("RLD0"), RRD_FF_RLD0);
    EXPECT_EQ(rrd_liveframe_format("RLD1"), RRD_FF_RLD1);
    EXPECT_EQ(rrd_liveframe_format("RRD0"), RRD_FF_UNDEF);
    EXPECT_EQ(rrd_liveframe_format("RLD2"), RRD_FF_UNDEF);
    EXPECT_EQ(rrd_liveframe_format(nullptr), RRD_FF_UNDEF);
}

TEST(Live, StatusBits)
{
    rrd_liveinfo h = liveHeader("RLD1", 1, 0);
    EXPECT_EQ(rrd_liveframe_set_bit(&h, RRD_LIVE_ALARM_BIG_BIT), 0);
    EXPECT_EQ(h.process_status, 0x8u);
    EXPECT_EQ(rrd_liveframe_test_bit(&h, RRD_LIVE_ALARM_BIG_BIT), 1);
    // 35 modulo 32 is 3, the bit set above as 0x8.
    EXPECT_EQ(rrd_liveframe_test_bit(&h, 35), 1) << "bit numbers are taken modulo 32";
    EXPECT_EQ(rrd_liveframe_test_bit(&h, RRD_LIVE_ALARM_MAJOR_BIT), 0);
    EXPECT_EQ(rrd_liveframe_set_bit(&h, 31), 0);
    EXPECT_EQ(h.process_status, 0x80000008u);
    EXPECT_EQ(rrd_liveframe_clear_bit(&h, 3), 0);
    EXPECT_EQ(h.process_status, 0x80000000u);
    // A null header gives -1, which is true in a plain condition, so callers must compare with 1
    // to learn that a bit is set.
    EXPECT_EQ(rrd_liveframe_test_bit(nullptr, 0), -1);
    EXPECT_EQ(rrd_liveframe_set_bit(nullptr, 0), -1);
    EXPECT_EQ(rrd_liveframe_clear_bit(nullptr, 0), -1);
}

// Lets the frame and its buffer be released even when a failed ASSERT leaves the test early.
struct LiveFrameDeleter
{
    void operator()(RRD_LIVEFRAME* fr) const { rrd_liveframe_delete(fr); }
};
using LiveFramePtr = std::unique_ptr<RRD_LIVEFRAME, LiveFrameDeleter>;

TEST(Live, FrameBufferSizing)
{
    LiveFramePtr fr(rrd_liveframe_create_default());
    ASSERT_TRUE(fr);
    EXPECT_EQ(fr->buffer, nullptr);
    EXPECT_EQ(fr->buffer_size, 0);
    EXPECT_EQ(rrd_liveframe_nr_rangegates(fr.get()), 0);
    ASSERT_EQ(rrd_liveframe_resize(fr.get(), 76), 0);
    EXPECT_EQ(fr->buffer_size, 76);
    EXPECT_GE(fr->buffer_size_reserved, 76);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(rrd_liveframe_info(fr.get())), fr->buffer);

    const rrd_liveinfo h = liveHeader("RLD1", 10, kBit17 | kBit19);
    // The header has to be in the frame's buffer as well: the layout passed to the update has
    // offsets and sizes but no gate count.
    std::memcpy(fr->buffer, &h, sizeof(h));
    RRD_LIVEFRAME_LAYOUT l;
    rrd_liveframe_layout(&l, RRD_FF_RLD1, &h);
    ASSERT_EQ(rrd_liveframe_update(fr.get(), &l), 0);
    EXPECT_EQ(rrd_liveframe_nr_rangegates(fr.get()), 10);
    // `rrd_liveframe_data` gives the activity section, here the first one behind the header.
    // Sections without a data bit give null below.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(rrd_liveframe_data(fr.get())), fr->buffer + 36);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(rrd_liveframe_max_velocity(fr.get())), fr->buffer + 56);
    EXPECT_EQ(rrd_liveframe_data0(fr.get()), nullptr);
    EXPECT_EQ(rrd_liveframe_main_velocity(fr.get()), nullptr);
    EXPECT_EQ(rrd_liveframe_median_velocity(fr.get()), nullptr);

    // Shrinking keeps the buffer and the sections; growing replaces it.
    uint8_t* before = fr->buffer;
    // Activity covers bytes 36 to 55, so its pointer now reaches past the `buffer_size` of 40. It
    // still lies in the reserved memory, which shrinking does not give back.
    ASSERT_EQ(rrd_liveframe_resize(fr.get(), 40), 0);
    EXPECT_EQ(fr->buffer, before);
    EXPECT_EQ(fr->buffer_size, 40);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(rrd_liveframe_data(fr.get())), fr->buffer + 36);
    // After growth the section pointers are null until a layout is applied again.
    ASSERT_EQ(rrd_liveframe_reserve(fr.get(), 100000), 0);
    EXPECT_GE(fr->buffer_size_reserved, 100000);
    EXPECT_EQ(rrd_liveframe_data(fr.get()), nullptr) << "no pointer into the released buffer";
    EXPECT_EQ(rrd_liveframe_reserve(fr.get(), -1), -1);
    EXPECT_EQ(rrd_liveframe_validate(fr.get()), 0);
    rrd_liveframe_delete(nullptr);
}

class LiveRead : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    FilePtr openBytes(const Bytes& bytes)
    {
        // Each call in a test writes the same path, so finish reading one stream before opening
        // the next.
        const std::string p = dir.path("live.rld");
        writeFile(p, bytes);
        return FilePtr(rrd_open(p.c_str(), 'r'));
    }
    ScratchDir dir;
};

TEST_F(LiveRead, Rld1Stream)
{
    const rrd_liveinfo h = liveHeader("RLD1", 5, kBit16 | kBit18);
    Bytes data = liveFrame(h, 2, 1000);
    append(data, liveFrame(h, 2, 2000));
    FilePtr f = openBytes(data);
    LiveFramePtr fr(rrd_liveframe_create_default());

    ASSERT_EQ(rrd_read_liveframe(f.get(), fr.get()), 0) << rrd_strerror(f.get());
    EXPECT_EQ(rrd_fileformat(f.get()), RRD_FF_RLD1);
    // Five gates make 10 bytes a section, and two sections follow the 36-byte header.
    EXPECT_EQ(fr->buffer_size, 36 + 2 * 10);
    EXPECT_EQ(fr->frameno, 0);
    EXPECT_EQ(rrd_liveframe_nr_rangegates(fr.get()), 5);
    ASSERT_NE(rrd_liveframe_data0(fr.get()), nullptr);
    ASSERT_NE(rrd_liveframe_main_velocity(fr.get()), nullptr);
    EXPECT_EQ(rrd_liveframe_data(fr.get()), nullptr);
    EXPECT_EQ(rrd_liveframe_data0(fr.get())[4], 1004);
    EXPECT_EQ(rrd_liveframe_main_velocity(fr.get())[2], 1102);

    // The second read reuses the frame and overwrites the first one's values, so anything needed
    // from a frame must be checked or copied before the next read.
    ASSERT_EQ(rrd_read_liveframe(f.get(), fr.get()), 0);
    EXPECT_EQ(fr->frameno, 1);
    EXPECT_EQ(rrd_liveframe_data0(fr.get())[0], 2000);
    EXPECT_EQ(rrd_liveframe_main_velocity(fr.get())[4], 2104);

    EXPECT_EQ(rrd_read_liveframe(f.get(), fr.get()), -1);
    EXPECT_EQ(rrd_eof(f.get()), 1);
}

TEST_F(LiveRead, Rld0FirstFrameCutShort)
{
    const rrd_liveinfo h = liveHeader("RLD0", 4, 0);
    Bytes data = liveFrame(h, 2, 1);
    // The whole frame has 36 + 2 * 8 = 52 bytes. The cut leaves 49, so the header is complete and
    // the format is still detected, although the read fails.
    data.resize(data.size() - 3);
    FilePtr f = openBytes(data);
    LiveFramePtr fr(rrd_liveframe_create_default());
    EXPECT_EQ(rrd_read_liveframe(f.get(), fr.get()), -1);
    EXPECT_EQ(rrd_fileformat(f.get()), RRD_FF_RLD0);
    EXPECT_EQ(rrd_eof(f.get()), 1);
}

TEST_F(LiveRead, RawDataIsNoLiveStream)
{
    FilePtr f = openBytes(rrd0Frame(1, 'A', 1000, 1));
    LiveFramePtr fr(rrd_liveframe_create_default());
    EXPECT_EQ(rrd_read_liveframe(f.get(), fr.get()), -1);
    EXPECT_EQ(rrd_fileformat(f.get()), RRD_FF_UNDEF);
    EXPECT_EQ(rrd_read_liveframe(f.get(), nullptr), -1);

    // A raw stream once detected is not read as live frames.
    FilePtr raw = openBytes(rrd0Frame(1, 'A', 1000, 1));
    // Reading one raw frame first fixes the stream's format, which the live reader then refuses.
    FramePtr frame(rrd_frame_create_default());
    ASSERT_EQ(rrd_read_frame(raw.get(), frame.get()), 0);
    EXPECT_EQ(rrd_read_liveframe(raw.get(), fr.get()), -1);
}

TEST_F(LiveRead, FrameReusedForAnotherStreamHasOnlyItsSections)
{
    LiveFramePtr fr(rrd_liveframe_create_default());
    FilePtr rld0 = openBytes(liveFrame(liveHeader("RLD0", 3, 0), 2, 1));
    ASSERT_EQ(rrd_read_liveframe(rld0.get(), fr.get()), 0);
    EXPECT_NE(rrd_liveframe_data0(fr.get()), nullptr);

    // This frame is smaller than the one before, 42 bytes against 48, and shrinking alone keeps
    // old section pointers. The read must therefore apply the new layout, or channel 0 and
    // activity would still seem present.
    FilePtr rld1 = openBytes(liveFrame(liveHeader("RLD1", 3, kBit20), 1, 500));
    ASSERT_EQ(rrd_read_liveframe(rld1.get(), fr.get()), 0);
    EXPECT_EQ(rrd_liveframe_data0(fr.get()), nullptr);
    EXPECT_EQ(rrd_liveframe_data(fr.get()), nullptr);
    ASSERT_NE(rrd_liveframe_median_velocity(fr.get()), nullptr);
    EXPECT_EQ(rrd_liveframe_median_velocity(fr.get())[1], 501);
}

TEST_F(LiveRead, LaterFrameNeedsABuffer)
{
    const rrd_liveinfo h = liveHeader("RLD0", 2, 0);
    Bytes data = liveFrame(h, 2, 1);
    append(data, liveFrame(h, 2, 2));
    FilePtr f = openBytes(data);
    LiveFramePtr fr(rrd_liveframe_create_default());
    ASSERT_EQ(rrd_read_liveframe(f.get(), fr.get()), 0);
    // The first read gave `fr` its buffer, but a later read does not do so for a new frame. Keep
    // passing the same frame through a stream.
    LiveFramePtr empty(rrd_liveframe_create_default());
    EXPECT_EQ(rrd_read_liveframe(f.get(), empty.get()), -1);
}

} // namespace
