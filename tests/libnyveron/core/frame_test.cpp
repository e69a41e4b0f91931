// The shared frame value: sharing, copy-on-write, wrapping external images.
#include <gtest/gtest.h>

#include <QVariant>

#include <cstring>
#include <vector>

#include "ny/frame.h"

namespace {

// Read access that never detaches.
const NyFrame& ro(const NyFrame& fr)
{
    return fr;
}

// An RRD0 image of n range gates as the radar writes it, with distinct values.
std::vector<uint8_t> rrd0Image(int n)
{
    // Zero-filled, so whatever is not copied in below stays 0; the length is the header plus n
    // whole blocks, with nothing behind the last one.
    std::vector<uint8_t> image(size_t(RRD_HEADER_SIZE_RRD0 + n * RRD_DATABLOCK_SIZE), 0);
    std::memcpy(image.data(), &RRD_MAGIC_RRD0, 4);
    rrd_info info{};
    info.tv_sec = 1000;
    info.tv_usec = 7;
    info.range_gates = uint16_t(n);
    info.antenna = 'A';
    std::memcpy(image.data() + 4, &info, sizeof info);
    for (int g = 0; g < n; ++g) {
        rrd_datablock block{};
        block.rangegate = uint32_t(g);
        // The sample index stays below 100000, so every value tells its gate and sample: gate 2,
        // sample 8 holds 200008, which the tests below look up.
        for (int c = 0; c < RRD_NR_SAMPLES; ++c)
            block.values[c] = uint32_t(g * 100000 + c);
        std::memcpy(image.data() + RRD_HEADER_SIZE_RRD0 + g * RRD_DATABLOCK_SIZE, &block, sizeof block);
    }
    return image;
}

TEST(NyFrame, CopySharesUntilWrittenThenOnlyTheCopyChanges)
{
    NyFrame a(2);
    NyFrame b = a;
    // Equality means one shared data object, not equal contents: two separately made empty frames
    // compare unequal further down.
    EXPECT_TRUE(a == b);
    EXPECT_EQ(ro(a).data(0), ro(b).data(0)); // const reads share one buffer

    // The non-const data() detaches b before it returns the pointer, so the write lands in b's own
    // copy and a keeps its 0.
    b.data(0)[5] = 7;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    EXPECT_EQ(ro(b).data(0)[5], 7u);
    EXPECT_EQ(ro(a).data(0)[5], 0u);
    EXPECT_EQ(b.height(), 2);

    // The sole owner writes in place: no further copy.
    const uint32_t* before = ro(b).data(0);
    b.data(1)[0] = 3;
    EXPECT_EQ(ro(b).data(0), before);
}

TEST(NyFrame, AssignmentAndSwapMoveShares)
{
    NyFrame a(1), b(3);
    // A third handle on b's data, so that the share can still be recognised after the assignment
    // and the swap.
    NyFrame keep = b;
    a = b;
    EXPECT_TRUE(a == keep);
    EXPECT_EQ(a.height(), 3);

    NyFrame c(5);
    a.swap(c);
    EXPECT_EQ(a.height(), 5);
    EXPECT_TRUE(c == keep);
}

TEST(NyFrame, DefaultIsEmpty)
{
    const NyFrame fr;
    EXPECT_TRUE(fr.empty());
    EXPECT_EQ(fr.height(), 0);
    EXPECT_EQ(fr.width(), 1024);
    EXPECT_EQ(fr.byteSize(), 0);
    EXPECT_FALSE(fr.hasTimeStamp());
    EXPECT_FALSE(fr.hasValidData());
    EXPECT_EQ(fr.info(), nullptr);
    EXPECT_EQ(fr.data(0), nullptr);
    EXPECT_EQ(fr.timestamp(), 0);
    EXPECT_EQ(fr.get_rrdall(), nullptr);
    EXPECT_FALSE(NyFrame() == NyFrame()); // each has data of its own
}

TEST(NyFrame, NewFrameIsZeroFilledRrd0WithItsHeight)
{
    const NyFrame fr(7);
    ASSERT_FALSE(fr.empty());
    EXPECT_EQ(fr.height(), 7);
    // Counts only the samples, 1024 values of 4 bytes for each gate; the header and the leading
    // word of each block are left out.
    EXPECT_EQ(fr.byteSize(), 7 * 4096);
    EXPECT_EQ(fr.get_rrdall()->fformat, RRD_FF_RRD0);
    ASSERT_NE(fr.info(), nullptr);
    // The height comes from the frame's allocation here, not from the header: whoever fills a new
    // frame has to set range_gates too.
    EXPECT_EQ(fr.info()->range_gates, 0);
    EXPECT_TRUE(fr.hasTimeStamp());
    EXPECT_TRUE(fr.hasValidData());
    for (int g = 0; g < 7; ++g)
        for (int c = 0; c < 1024; ++c)
            ASSERT_EQ(fr.data(g)[c], 0u) << g << "," << c;
    // data(r) is the block's address + 4: rows lie 1025 words apart.
    EXPECT_EQ(fr.data(1) - fr.data(0), 1025);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(fr.data(0)),
              reinterpret_cast<const uint8_t*>(fr.get_rrdall()->dblock) + 4);
}

TEST(NyFrame, WrapsExternalImageWithoutCopyingAndLeavesItUntouched)
{
    std::vector<uint8_t> image = rrd0Image(3);
    const std::vector<uint8_t> original = image;
    {
        // Both frames live in this inner block, so the comparison with the original after it also
        // covers what their destructors do to the image.
        NyFrame fr(image.data());
        EXPECT_EQ(fr.height(), 3);
        EXPECT_EQ(fr.byteSize(), 12288);
        // Time stamps are in microseconds: 1000 s * 1000000 + 7 = 1000000007.
        EXPECT_EQ(fr.timestamp(), 1000000007);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(ro(fr).data(0)), image.data() + RRD_HEADER_SIZE_RRD0 + 4);

        // A writer of a shared wrapped frame gets an owned copy; the image stays.
        NyFrame copy = fr;
        copy.data(2)[9] = 42;
        EXPECT_EQ(copy.get_rrdall()->is_external, 0);
        EXPECT_EQ(ro(copy).data(2)[9], 42u);
        // A neighbour of the written sample still has its old value, so the detach copied the
        // image's contents and did not start from zeros.
        EXPECT_EQ(ro(copy).data(2)[8], 200008u);
        EXPECT_EQ(copy.info()->tv_sec, 1000);
        EXPECT_EQ(fr.get_rrdall()->is_external, 1);
    }
    EXPECT_EQ(image, original);
}

TEST(NyFrame, WrapsSeparateHeaderAndBlocks)
{
    std::vector<uint8_t> image = rrd0Image(2);
    rrd_info* info = reinterpret_cast<rrd_info*>(image.data() + 4);
    void* blocks = image.data() + RRD_HEADER_SIZE_RRD0;
    // The frame points into image, as the checks on info() and data(0) show, so image must outlive
    // it; being declared first, it is destroyed last.
    const NyFrame fr(info, blocks);
    EXPECT_EQ(fr.height(), 2);
    EXPECT_EQ(fr.info(), info);
    EXPECT_EQ(fr.data(1)[3], 100003u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(fr.data(0)), image.data() + RRD_HEADER_SIZE_RRD0 + 4);

    NyFrame copy = fr;
    copy.data(0)[0] = 99;
    EXPECT_EQ(ro(copy).data(1)[3], 100003u);
    EXPECT_EQ(fr.data(0)[0], 0u);
}

TEST(NyFrame, BufferThatIsNoRrd0ImageGivesEmptyFrame)
{
    std::vector<uint8_t> image = rrd0Image(1);
    // Only the magic changes and the rest stays a valid image, so the magic alone makes the
    // constructor refuse it.
    std::memcpy(image.data(), "RLD0", 4);
    const NyFrame fr(image.data());
    EXPECT_TRUE(fr.empty());
    EXPECT_EQ(fr.height(), 0);
}

struct FormatCase
{
    rrd_fileformat_t format;
    bool hasTimeStamp;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of FormatCase;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << "format " << int(c.format);
}

class NyFrameFormat : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(NyFrameFormat, InfoOnlyForRrd0TimeStampForRrdAndRrd0)
{
    const FormatCase c = GetParam();
    NyFrame fr;
    RRD_FRAME* raw = rrd_frame_create(c.format, 2);
    ASSERT_NE(raw, nullptr);
    // An RRD frame has its time stamp at the very start of the buffer; 10 s and 5 us give the
    // 10000005 expected below.
    if (c.format == RRD_FF_RRD) {
        const rrd_timeval tv{10, 5};
        std::memcpy(raw->buffer, &tv, sizeof tv);
    }
    // NyFrame(int) makes RRD0 frames, so the other formats are put in through the shared data
    // object.
    fr.getFrameData()->create(raw);
    const NyFrame& cfr = fr;
    EXPECT_EQ(cfr.height(), 2);
    EXPECT_EQ(cfr.info() != nullptr, c.format == RRD_FF_RRD0);
    EXPECT_EQ(fr.info() != nullptr, c.format == RRD_FF_RRD0);
    EXPECT_EQ(cfr.hasTimeStamp(), c.hasTimeStamp);
    EXPECT_TRUE(cfr.hasValidData());
    // A 0 is ambiguous: RRD0 has a stamp that is still zero, RAW has none. Only hasTimeStamp()
    // tells them apart.
    EXPECT_EQ(cfr.timestamp(), c.format == RRD_FF_RRD ? 10000005 : 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, NyFrameFormat,
                         ::testing::Values(FormatCase{RRD_FF_RAW, false}, FormatCase{RRD_FF_RRD, true},
                                           FormatCase{RRD_FF_RRD0, true}));

TEST(NyFrame, InfoForWritingDetaches)
{
    NyFrame a(1);
    NyFrame b = a;
    b.info()->tv_sec = 77;
    // b is the sole owner since the line before, so this second call writes into the same copy.
    b.info()->data_flags = 1;
    EXPECT_FALSE(a == b);
    EXPECT_EQ(ro(a).info()->tv_sec, 0);
    EXPECT_FALSE(a.isQd4417b());
    EXPECT_TRUE(b.isQd4417b());
    EXPECT_EQ(b.timestamp(), 77000000);
}

TEST(NyFrame, CreateAndUserDataDetachAndKeepTheOtherCopy)
{
    int marker = 0;
    NyFrame a(2);
    a.setUserData(&marker);
    a.data(1)[1] = 5;

    NyFrame b = a;
    // b still shares with a here, so create must detach first; it replaces the gates with zeroed
    // ones but carries the user pointer over.
    b.create(4);
    EXPECT_EQ(b.height(), 4);
    EXPECT_EQ(b.userData(), &marker);
    EXPECT_EQ(ro(b).data(1)[1], 0u);
    EXPECT_EQ(a.height(), 2);
    EXPECT_EQ(ro(a).data(1)[1], 5u);

    NyFrame c = a;
    int other = 0;
    c.setUserData(&other);
    EXPECT_EQ(a.userData(), &marker);
    EXPECT_EQ(c.userData(), &other);
    EXPECT_EQ(ro(c).data(1)[1], 5u); // a user pointer change keeps the values
}

TEST(NyFrame, FrameDataIsACountedReference)
{
    QExplicitlySharedDataPointer<NyFrameData> held;
    {
        NyFrame fr(3);
        fr.data(2)[1023] = 11;
        // Takes a reference and no copy, hence the same rrd_frame() pointer on both sides below.
        held = fr.getFrameData();
        EXPECT_EQ(held->rrd_frame(), fr.get_rrdall());
    }
    // The data outlive the frame that handed them out.
    ASSERT_FALSE(held->empty());
    EXPECT_EQ(held->mNGates, 3);
    EXPECT_EQ(rrd_frame_datablock(held->rrd_frame(), 2)->values[1023], 11u);
}

TEST(NyFrame, DataCopyIsDeep)
{
    NyFrameData a;
    a.create(2);
    a.mSourceId = 4;
    rrd_frame_datablock(a.rrd_frame(), 1)->values[7] = 9;
    NyFrameData b(a);
    // Two distinct library frames: a shared pointer would let a write through one object show in
    // the other.
    ASSERT_NE(b.rrd_frame(), a.rrd_frame());
    EXPECT_EQ(b.mNGates, 2);
    EXPECT_EQ(b.mSourceId, 4);
    EXPECT_EQ(rrd_frame_datablock(b.rrd_frame(), 1)->values[7], 9u);

    const NyFrameData empty;
    // Copying must also cope with data that have no library frame at all.
    const NyFrameData emptyCopy(empty);
    EXPECT_TRUE(emptyCopy.empty());
}

TEST(NyFrame, TravelsInVariantsAsTheSameShare)
{
    qRegisterMetaType<NyFrame>("NyFrame");
    EXPECT_NE(QMetaType::type("NyFrame"), 0);
    const NyFrame fr(1);
    const QVariant v = QVariant::fromValue(fr);
    // Since equality is about sharing, this shows that the variant carried the handle and the
    // samples were not duplicated on the way.
    EXPECT_TRUE(v.value<NyFrame>() == fr);
}

} // namespace
