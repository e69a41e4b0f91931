// The in-memory frame: sizes, layouts, wrapping, copying, validation.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "rrd.h"

namespace {

// Checks the in-memory frame functions against exact byte counts, offsets, return codes and
// message texts. The tests create, reserve, resize, wrap or copy frames in the RAW, RRD and RRD0
// layouts, then compare the struct's fields and the raw bytes with expected ones. Frames are held
// by owning pointers, so a failed ASSERT that leaves a test early still releases them. Within a
// test the order of calls matters, because later expectations build on the state that earlier
// calls left.
struct FrameDeleter
{
    // unique_ptr calls this only for a non-null pointer, so a refused creation never gets here.
    void operator()(RRD_FRAME* fr) const { rrd_frame_delete(fr); }
};
using FramePtr = std::unique_ptr<RRD_FRAME, FrameDeleter>;

// Copies instead of casting, so p may have any alignment; the result is in the host's byte order.
uint32_t word(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The gate number is the first four bytes of a block, and i must be a gate the frame has.
void setGate(RRD_FRAME* fr, int i, uint32_t number)
{
    std::memcpy(rrd_frame_datablock(fr, i), &number, 4);
}

// The expected size is header + gates * 4100, for example 10 + 3 * 4100 = 12310 for RRD.
struct SizeCase
{
    rrd_fileformat_t format;
    int gates;
    int header;
    int size;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SizeCase; without it a failure would show the parameter as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << "format " << c.format << ", " << c.gates << " gates";
}

class FrameSize : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(FrameSize, ImageIsHeaderPlusBlocks)
{
    const SizeCase c = GetParam();
    FramePtr fr(rrd_frame_create(c.format, c.gates));
    ASSERT_TRUE(fr);
    EXPECT_EQ(rrd_infosize_bytes(c.format), c.header);
    EXPECT_EQ(rrd_framesize_bytes(c.format, c.gates), c.size);
    EXPECT_EQ(fr->buffer_size, c.size);
    EXPECT_EQ(fr->buffer_size_reserved, c.size);
    EXPECT_EQ(rrd_frame_sizetotal_bytes(fr.get()), c.size);
    EXPECT_EQ(rrd_frame_sizedata_bytes(fr.get()), c.gates * 4100);
    EXPECT_EQ(fr->nr_rangegates, c.gates);
    EXPECT_EQ(fr->nr_rangegates_reserved, c.gates);
    EXPECT_EQ(fr->fformat, c.format);
    EXPECT_EQ(fr->is_external, 0);
    // As the blocks must start on a 16-byte boundary, the buffer itself often cannot: with a
    // 10-byte header it starts at 6 modulo 16, with 4100 bytes at 12.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(fr->dblock), fr->buffer + c.header);
    // Data blocks are aligned for every format, so the values can be read
    // through ordinary uint32 pointers.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fr->dblock) % 16, 0u);
    // Only RRD0 has an info structure, placed right behind the four magic bytes; for the other
    // formats the pointer is null and must be tested before use.
    if (c.format == RRD_FF_RRD0) {
        EXPECT_EQ(reinterpret_cast<uint8_t*>(fr->info), fr->buffer + 4);
        EXPECT_EQ(word(fr->buffer), RRD_MAGIC_RRD0);
    } else {
        EXPECT_EQ(fr->info, nullptr);
    }
}

// RAW with 3 gates and RRD0 with 2 gates both take 12300 bytes, so a size alone does not tell the
// format. RAW with 0 gates is still a valid frame.
INSTANTIATE_TEST_SUITE_P(Formats, FrameSize,
                         ::testing::Values(SizeCase{RRD_FF_RAW, 3, 0, 12300}, SizeCase{RRD_FF_RRD, 3, 10, 12310},
                                           SizeCase{RRD_FF_RRD0, 3, 4100, 16400}, SizeCase{RRD_FF_RRD0, 2, 4100, 12300},
                                           SizeCase{RRD_FF_RAW, 0, 0, 0}));

TEST(Frame, Rrd0ImageIsMagicThenZeros)
{
    FramePtr fr(rrd_frame_create(RRD_FF_RRD0, 2));
    ASSERT_TRUE(fr);
    ASSERT_EQ(fr->buffer_size, 12300);
    EXPECT_EQ(std::memcmp(fr->buffer, "RRD0", 4), 0);
    // ASSERT stops at the first wrong byte instead of reporting thousands.
    for (int i = 4; i < fr->buffer_size; ++i)
        ASSERT_EQ(fr->buffer[i], 0) << "byte " << i;
    EXPECT_EQ(reinterpret_cast<uint8_t*>(rrd_frame_datablock(fr.get(), 0)), fr->buffer + 4100);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(rrd_frame_datablock(fr.get(), 1)), fr->buffer + 8200);
    // Creation does not number the gates: block 1 also says 0 until the caller sets it.
    EXPECT_EQ(rrd_frame_datablock(fr.get(), 1)->rangegate, 0u);
}

TEST(Frame, CreateRefusesWhatIsNoFrameFormat)
{
    // UNDEF is accepted only together with 0 gates and gives a frame object without an image.
    FramePtr empty(rrd_frame_create(RRD_FF_UNDEF, 0));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->buffer, nullptr);
    EXPECT_EQ(empty->fformat, RRD_FF_UNDEF);
    EXPECT_EQ(empty->nr_rangegates, 0);
    EXPECT_EQ(rrd_frame_create(RRD_FF_UNDEF, 1), nullptr);
    EXPECT_EQ(rrd_frame_create(RRD_FF_RLD0, 5), nullptr);
    EXPECT_EQ(rrd_frame_create(RRD_FF_RRD0, -1), nullptr);
    // The image would need 4100 + 1048576 * 4100 = 4299165700 bytes; cut to 32 bits that is a
    // plausible 4198404, so a check of the sign alone would miss it.
    EXPECT_EQ(rrd_frame_create(RRD_FF_RRD0, 1 << 20), nullptr); // image would not fit its int32 size
}

TEST(Frame, ReserveLeavesAnEmptyFrameWithCapacity)
{
    FramePtr fr(rrd_frame_create_default());
    ASSERT_EQ(rrd_frame_reserve(fr.get(), RRD_FF_RRD, 3), 0);
    // The reserve may be larger than the 10 + 3 * 4100 bytes asked for, hence no exact comparison.
    EXPECT_GE(fr->buffer_size_reserved, 12310);
    EXPECT_EQ(fr->nr_rangegates_reserved, 3);
    // Reserving provides memory but no shape: format, counts and block pointers stay unset.
    EXPECT_EQ(fr->fformat, RRD_FF_UNDEF);
    EXPECT_EQ(fr->nr_rangegates, 0);
    EXPECT_EQ(fr->buffer_size, 0);
    EXPECT_EQ(fr->info, nullptr);
    EXPECT_EQ(fr->dblock, nullptr);

    // A reserve for RRD0 puts the magic into the buffer at once, although only capacity was asked
    // for.
    ASSERT_EQ(rrd_frame_reserve(fr.get(), RRD_FF_RRD0, 1), 0);
    EXPECT_EQ(word(fr->buffer), RRD_MAGIC_RRD0);
    EXPECT_EQ(fr->nr_rangegates_reserved, 3) << "the reserved count only grows";

    EXPECT_EQ(rrd_frame_reserve(fr.get(), RRD_FF_UNDEF, 0), 0);
    EXPECT_EQ(rrd_frame_reserve(fr.get(), RRD_FF_UNDEF, 2), -1);
    EXPECT_EQ(rrd_frame_reserve(fr.get(), RRD_FF_RLD1, 2), -1);
}

TEST(Frame, ResizeKeepsBytesWhenTheCapacitySuffices)
{
    FramePtr fr(rrd_frame_create_default());
    // 128 gates in RRD0 take 528900 bytes, which also covers the RAW and RRD shapes used below.
    ASSERT_EQ(rrd_frame_reserve(fr.get(), RRD_FF_RRD0, 128), 0);
    // This marker replaces the magic, so finding it after a resize proves that the old bytes were
    // kept and no new header was written.
    const uint8_t head[4] = {1, 2, 3, 4};
    std::memcpy(fr->buffer, head, 4);
    // Changing the format re-places the image for aligned blocks; the bytes
    // in use stay where the frame's buffer says they are.
    ASSERT_EQ(rrd_frame_resize(fr.get(), RRD_FF_RAW, 128), 0);
    EXPECT_EQ(std::memcmp(fr->buffer, head, 4), 0);
    EXPECT_EQ(fr->buffer_size, 128 * 4100);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(fr->dblock), fr->buffer);
    // The blocks move from offset 0 to offset 10 and must stay aligned, so the buffer pointer may
    // change; read buffer and dblock again after a resize.
    ASSERT_EQ(rrd_frame_resize(fr.get(), RRD_FF_RRD, 2), 0);
    EXPECT_EQ(std::memcmp(fr->buffer, head, 4), 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(fr->dblock), fr->buffer + 10);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fr->dblock) % 16, 0u);
    EXPECT_EQ(fr->nr_rangegates_reserved, 128);

    EXPECT_EQ(rrd_frame_resize(fr.get(), RRD_FF_UNDEF, 0), 0);
    EXPECT_EQ(fr->fformat, RRD_FF_RRD) << "UNDEF with 0 changes nothing";
    EXPECT_EQ(rrd_frame_resize(fr.get(), RRD_FF_UNDEF, 3), -1);
    EXPECT_EQ(rrd_frame_resize(fr.get(), RRD_FF_RLD0, 3), -1);
}

TEST(Frame, WrapsAnExternalRrd0Image)
{
    std::vector<uint8_t> image(4100 * 4, 0);
    std::memcpy(image.data(), "RRD0", 4);
    // The gate count lies at byte 12 of the image. The wrapping call is given no length and
    // derives 4100 + 3 * 4100 = 16400 from this count, so the caller must supply that much memory.
    const uint16_t n = 3;
    std::memcpy(image.data() + 12, &n, 2);
    FramePtr fr(rrd_frame_create_rrd0(image.data()));
    ASSERT_TRUE(fr);
    EXPECT_EQ(fr->is_external, 1);
    EXPECT_EQ(fr->nr_rangegates, 3);
    EXPECT_EQ(fr->buffer_size, 16400);
    // The frame points into the vector, which must outlive it; being declared earlier, the vector
    // is destroyed later.
    EXPECT_EQ(fr->buffer, image.data());
    EXPECT_EQ(reinterpret_cast<uint8_t*>(fr->info), image.data() + 4);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(fr->dblock), image.data() + 4100);
    // Memory the frame does not own cannot be re-shaped, so even a request for the present shape
    // is refused.
    EXPECT_EQ(rrd_frame_reserve(fr.get(), RRD_FF_RRD0, 3), -1);
    EXPECT_EQ(rrd_frame_resize(fr.get(), RRD_FF_RRD0, 3), -1);

    std::memcpy(image.data(), "RLD0", 4);
    EXPECT_EQ(rrd_frame_create_rrd0(image.data()), nullptr);
    EXPECT_EQ(rrd_frame_create_rrd0(nullptr), nullptr);
}

TEST(Frame, CopyOfSeparateInfoAndBlocksOwnsAFullImage)
{
    rrd_info info;
    // Clears padding too, since the whole structure is compared with memcmp below.
    std::memset(&info, 0, sizeof(info));
    info.range_gates = 2;
    info.antenna = 'B';
    info.tv_sec = 77;
    std::vector<uint8_t> blocks(2 * 4100, 0);
    // Block g gets number g and first value 100 + g, so swapped or shifted blocks would show up.
    for (uint32_t g = 0; g < 2; ++g) {
        std::memcpy(&blocks[g * 4100], &g, 4);
        const uint32_t v = 100 + g;
        std::memcpy(&blocks[g * 4100 + 4], &v, 4);
    }
    FramePtr wrapped(rrd_frame_create2_rrd0(&info, blocks.data()));
    ASSERT_TRUE(wrapped);
    // Info and blocks lie apart, so there is no contiguous image to point to. The size still tells
    // what one would take, so a non-zero buffer_size does not imply a buffer.
    EXPECT_EQ(wrapped->buffer, nullptr);
    EXPECT_EQ(wrapped->buffer_size, 12300);
    EXPECT_EQ(wrapped->is_external, 1);

    FramePtr copy(rrd_frame_create_copy(wrapped.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->is_external, 0);
    ASSERT_EQ(copy->buffer_size, 12300);
    EXPECT_EQ(std::memcmp(copy->buffer, "RRD0", 4), 0);
    EXPECT_EQ(std::memcmp(copy->info, &info, sizeof(info)), 0);
    EXPECT_EQ(std::memcmp(copy->dblock, blocks.data(), blocks.size()), 0);
    EXPECT_EQ(rrd_frame_validate(copy.get()), RRD_FRAME_NO_ERROR);

    // Changes to the copy must not reach the sources: the first value there stays 100 and the time
    // 77.
    copy->dblock->values[0] = 9;
    copy->info->tv_sec = 1;
    uint32_t v;
    std::memcpy(&v, &blocks[4], 4);
    EXPECT_EQ(v, 100u);
    EXPECT_EQ(info.tv_sec, 77);
    EXPECT_EQ(rrd_frame_create_copy(nullptr), nullptr);
}

TEST(Frame, CopyOfAnOwnedFrameIsByteExact)
{
    FramePtr fr(rrd_frame_create(RRD_FF_RRD, 2));
    // The pattern repeats only after 256 bytes, so a shifted copy is noticed. It also overwrites
    // the header and gate numbers, so the copy must not rely on them.
    for (int i = 0; i < fr->buffer_size; ++i)
        fr->buffer[i] = uint8_t(i * 7);
    FramePtr copy(rrd_frame_create_copy(fr.get()));
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->buffer_size, fr->buffer_size);
    EXPECT_EQ(std::memcmp(copy->buffer, fr->buffer, size_t(fr->buffer_size)), 0);
}

TEST(Frame, Timestamps)
{
    FramePtr rrd(rrd_frame_create(RRD_FF_RRD, 1));
    const rrd_timeval tv{10, 5};
    // RRD has no info structure; its time is stored at the very start of the image.
    std::memcpy(rrd->buffer, &tv, sizeof(tv));
    EXPECT_EQ(rrd_frame_timestamp(rrd.get()), 10000005);

    FramePtr rrd0(rrd_frame_create(RRD_FF_RRD0, 1));
    rrd0->info->tv_sec = 1600000000;
    rrd0->info->tv_usec = 999999;
    EXPECT_EQ(rrd_frame_timestamp(rrd0.get()), 1600000000999999LL);

    FramePtr raw(rrd_frame_create(RRD_FF_RAW, 1));
    // A result of 0 stands for a frame without a time as well as for no frame.
    EXPECT_EQ(rrd_frame_timestamp(raw.get()), 0);
    EXPECT_EQ(rrd_frame_timestamp(nullptr), 0);

    // The second argument counts as whole seconds and the result is in microseconds: (10 + 2) *
    // 1000000 + 5.
    EXPECT_EQ(rrd_timeval_to_ms(&tv, 2), 12000005);
}

TEST(Frame, UserContentOnlyInRrd0Frames)
{
    FramePtr raw(rrd_frame_create(RRD_FF_RAW, 1));
    const char text[] = "hello";
    // The result is the number of bytes stored, here none, and the image must stay untouched.
    EXPECT_EQ(rrd_frame_set_usercontent(raw.get(), text, 5), 0);
    for (int i = 0; i < raw->buffer_size; ++i)
        ASSERT_EQ(raw->buffer[i], 0);

    FramePtr rrd0(rrd_frame_create(RRD_FF_RRD0, 1));
    EXPECT_EQ(rrd_frame_set_usercontent(rrd0.get(), text, 5), 5);
    EXPECT_EQ(std::memcmp(rrd0->buffer + 1024, text, 5), 0);
    std::vector<uint8_t> big(10000, 0xab);
    // The limit is the end of the image, not of the header: 4100 + 4100 - 1024 = 7176 bytes.
    // Content longer than 3076 bytes therefore reaches into the blocks.
    EXPECT_EQ(rrd_frame_set_usercontent(rrd0.get(), big.data(), int(big.size())), 8200 - 1024);
}

TEST(Frame, HardwareVariantBit)
{
    FramePtr fr(rrd_frame_create(RRD_FF_RRD0, 1));
    EXPECT_EQ(rrd_frame_is_qd4417b(fr.get()), 0);
    fr->info->data_flags = 0x0005;
    EXPECT_EQ(rrd_frame_is_qd4417b(fr.get()), 1);
    EXPECT_EQ(rrd_info_is_qd4147b(fr->info), 1);
    // Without an info structure there are no flags to look at, and the answer is 0.
    FramePtr raw(rrd_frame_create(RRD_FF_RAW, 1));
    EXPECT_EQ(rrd_frame_is_qd4417b(raw.get()), 0);
}

TEST(Frame, ValidationOrderAndTexts)
{
    FramePtr fr(rrd_frame_create(RRD_FF_RRD0, 3));
    // A new frame has all gate numbers at 0, so numbers, gate count and antenna must be filled in
    // before it validates.
    for (int i = 0; i < 3; ++i)
        setGate(fr.get(), i, uint32_t(i));
    fr->info->range_gates = 3;
    fr->info->antenna = 'A';
    EXPECT_EQ(rrd_frame_validate(fr.get()), RRD_FRAME_NO_ERROR);

    // From here errors pile up without being mended, so each result shows which check runs first.
    fr->info->antenna = 'Z';
    EXPECT_EQ(rrd_frame_validate(fr.get()), RRD_FRAME_ANT_ERROR);
    fr->info->range_gates = 4; // checked before the antenna
    EXPECT_EQ(rrd_frame_validate(fr.get()), RRD_FRAME_NRG_ERROR);
    setGate(fr.get(), 2, 7); // checked first of all
    EXPECT_EQ(rrd_frame_validate(fr.get()), RRD_FRAME_RG_ERROR);

    FramePtr raw(rrd_frame_create(RRD_FF_RAW, 2));
    setGate(raw.get(), 1, 1);
    EXPECT_EQ(rrd_frame_validate(raw.get()), RRD_FRAME_NO_ERROR) << "frames without info skip the header checks";

    // Texts are compared letter for letter, so a change of wording must be made here as well.
    // Numbers outside 0 to 5 share one text.
    EXPECT_STREQ(rrd_frame_strerror(0), "rrd frame is ok");
    EXPECT_STREQ(rrd_frame_strerror(1), "rangegate numbers not correctly numbered");
    EXPECT_STREQ(rrd_frame_strerror(2), "detected amount of rangegate do not match rangegates of current frame");
    EXPECT_STREQ(rrd_frame_strerror(3), "rrd frame antenna not 'A' and not 'B'");
    EXPECT_STREQ(rrd_frame_strerror(4), "data end inside a frame");
    EXPECT_STREQ(rrd_frame_strerror(5), "not a radar recording");
    EXPECT_STREQ(rrd_frame_strerror(6), "unkown rrd frame errno");
    EXPECT_STREQ(rrd_frame_strerror(-1), "unkown rrd frame errno");
}

} // namespace
