// Reading and writing frames over plain files: format detection, RAW
// assembly, validation, conversion on write, seeking and the frame count.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "rrd.h"
#include "rrd_test_util.h"

using namespace rrdtest;

namespace {

// Shared ground for the tests here. A test builds byte images with the helpers, puts them in a
// scratch directory and reads them back through the library, or writes through the library and
// compares the file byte for byte. File handles are locals of the test body, so they close before
// the fixture and its directory are destroyed.
class ReadWrite : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs without its
    // directory.
    void SetUp() override { ASSERT_TRUE(dir.ok()); }

    // Writes the bytes to a file and opens it for reading.
    FilePtr openBytes(const Bytes& bytes, const std::string& name = "data.rrd")
    {
        // Calls that use the default name share one path and overwrite its content. A test that
        // needs two files open at once has to pass a second name, as the frame count test does
        // with "raw.rrd".
        const std::string p = dir.path(name);
        writeFile(p, bytes);
        return FilePtr(rrd_open(p.c_str(), 'r'));
    }

    ScratchDir dir;
};

// ---- format detection -------------------------------------------------------

struct DetectCase
{
    const char* name;
    Bytes data;
    // The format the stream reports after the read, which can be known even if the frame itself
    // fails: "raw128" ends as RRD_FF_RAW with rc -1.
    rrd_fileformat_t format;
    int rc;
    int gates; // of the frame read
};

// googletest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// case type. Without it a failing case would be reported as a dump of the struct's bytes.
void PrintTo(const DetectCase& c, std::ostream* os)
{
    *os << c.name;
}

class Detection : public ReadWrite, public ::testing::WithParamInterface<DetectCase>
{
};

// Reads one frame into a default frame, which leaves the library to find the format. A first
// uint32 of 0 to 128 means RAW, the RRD0 magic means RRD0, and another value such as 129 is taken
// as the seconds of an RRD header. With fewer than four bytes the format stays undefined.
TEST_P(Detection, FirstFourBytesDecideTheFormat)
{
    const DetectCase& c = GetParam();
    FilePtr f = openBytes(c.data);
    ASSERT_EQ(rrd_is_open(f.get()), 1);
    EXPECT_EQ(rrd_is_sequential(f.get()), 0) << "no archive: read as a plain file";
    FramePtr fr(rrd_frame_create_default());
    EXPECT_EQ(rrd_read_frame(f.get(), fr.get()), c.rc) << rrd_strerror(f.get());
    EXPECT_EQ(rrd_fileformat(f.get()), c.format);
    // Frame and stream are compared only after a successful read, so the gates value of a failing
    // case is a filler.
    if (c.rc == 0) {
        EXPECT_EQ(fr->fformat, c.format);
        EXPECT_EQ(fr->nr_rangegates, c.gates);
        EXPECT_EQ(rrd_nr_rangegates(f.get()), c.gates);
        // It is the blocks that are aligned, not the buffer. With the 10-byte RRD header in front,
        // the buffer itself starts 6 bytes past a multiple of 16.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(fr->dblock) % 16, 0u) << "blocks stay aligned";
    }
}

Bytes magic129Rrd()
{
    // 129 is the smallest time that is not taken for a gate number; with 128 the same bytes would
    // be detected as RAW.
    return rrdFrame(2, 129, 7, 1); // tv_sec 129: the first uint32 is 129, not "RRD0"
}

Bytes rawStartingAt128()
{
    Bytes b = rawBlocks({128, 0}, 1);
    return b;
}

// "raw0" ends with a second block 0 because a RAW frame carries no length: that block closes the
// frame of gates 0 to 2 and gives the count of 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, Detection,
    ::testing::Values(DetectCase{"raw0", rawBlocks({0, 1, 2, 0}, 1), RRD_FF_RAW, 0, 3},
                      // 128 is still a range-gate number: RAW, whose first block then carries the wrong number
                      DetectCase{"raw128", rawStartingAt128(), RRD_FF_RAW, -1, 0},
                      DetectCase{"rrd129", magic129Rrd(), RRD_FF_RRD, 0, 2},
                      DetectCase{"rrd0", rrd0Frame(3, 'A', 100, 1), RRD_FF_RRD0, 0, 3},
                      DetectCase{"empty", Bytes{}, RRD_FF_UNDEF, -1, 0},
                      DetectCase{"short", Bytes{1, 2}, RRD_FF_UNDEF, -1, 0}),
    [](const ::testing::TestParamInfo<DetectCase>& i) { return std::string(i.param.name); });

// ---- RRD0 and RRD ---------------------------------------------------------

TEST_F(ReadWrite, Rrd0FileOfTwoFrames)
{
    // Each frame is a 4100-byte header followed by three 4100-byte blocks, 16400 bytes in all. The
    // second differs in time, antenna and sample seed, so a read from the wrong place shows up.
    Bytes data = rrd0Frame(3, 'A', 1000, 1);
    append(data, rrd0Frame(3, 'B', 1001, 2));
    FilePtr f = openBytes(data);

    FramePtr first(rrd_frame_create_default());
    ASSERT_EQ(rrd_read_frame(f.get(), first.get()), 0) << rrd_strerror(f.get());
    EXPECT_EQ(first->buffer_size, 16400);
    EXPECT_EQ(first->fformat, RRD_FF_RRD0);
    ASSERT_NE(first->info, nullptr);
    // The info lies inside the frame's own buffer, right after the 4-byte magic, and is not a
    // separate allocation.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(first->info), first->buffer + 4);
    EXPECT_EQ(first->info->tv_sec, 1000);
    EXPECT_STREQ(first->info->profile, "profile-1");
    EXPECT_EQ(first->frameno, 0);
    EXPECT_EQ(frameImage(first.get()), Bytes(data.begin(), data.begin() + 16400));

    // The format and count are known to the stream after its first frame, so a later frame can be
    // created at its final size.
    FramePtr second(rrd_frame_create(rrd_fileformat(f.get()), rrd_nr_rangegates(f.get())));
    ASSERT_EQ(rrd_read_frame(f.get(), second.get()), 0) << rrd_strerror(f.get());
    EXPECT_EQ(second->info->tv_sec, 1001);
    EXPECT_EQ(second->info->antenna, 'B');
    EXPECT_EQ(rrd_frame_datablock(second.get(), 2)->values[5], sample(2, 2, 5));
    EXPECT_EQ(second->frameno, 1);
    // With RRD0 the header tells the size, so the reader stops at the frame's last byte and has
    // not met the end yet. The failing third read sets the flag. RAW differs: its reader looks one
    // block ahead and meets the end during the last good read.
    EXPECT_EQ(rrd_eof(f.get()), 0);

    FramePtr third(rrd_frame_create(RRD_FF_RRD0, 3));
    EXPECT_EQ(rrd_read_frame(f.get(), third.get()), -1);
    EXPECT_EQ(rrd_eof(f.get()), 1);
    EXPECT_EQ(rrd_pos(f.get()), 3) << "the counter grows on failure too";
    EXPECT_STREQ(rrd_strerror(f.get()), "no error") << "the end of the data is no error";
}

TEST_F(ReadWrite, FirstFrameLargerThanTheDetectionReserve)
{
    // 200 gates: more than the 128 the first read plans for.
    const Bytes data = rrd0Frame(200, 'A', 5, 3);
    FilePtr f = openBytes(data);
    FramePtr fr(rrd_frame_create_default());
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0) << rrd_strerror(f.get());
    EXPECT_EQ(fr->nr_rangegates, 200);
    // The whole image is compared, since growing the buffer must also keep the header bytes
    // already read into it.
    EXPECT_EQ(frameImage(fr.get()), data);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fr->dblock) % 16, 0u);
}

TEST_F(ReadWrite, DamagedCountCostsNoMoreMemoryThanTheData)
{
    // A header that claims 60000 gates with two blocks behind it.
    const Bytes data = rrd0Frame(makeInfo(60000, 'A', 1), 2, 1);
    FilePtr f = openBytes(data);
    FramePtr fr(rrd_frame_create_default());
    EXPECT_EQ(rrd_read_frame(f.get(), fr.get()), -1);
    EXPECT_EQ(rrd_eof(f.get()), 1);
    // The bound is 2 * 129 blocks, 1057800 bytes, while 60000 blocks would take 246000000. The
    // reservation therefore has to follow the data that arrives and not the count in the header.
    EXPECT_LE(fr->buffer_size_reserved, 2 * 4100 * 129) << "not 60000 blocks' worth";
}

TEST_F(ReadWrite, RrdFramesCarryTimeAndCount)
{
    // Times above 128: the first uint32 of an RRD stream must not look like a RAW gate number.
    Bytes data = rrdFrame(3, 1000, 5, 1);
    append(data, rrdFrame(3, 1001, 6, 2));
    FilePtr f = openBytes(data);
    FramePtr fr(rrd_frame_create_default());
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0);
    EXPECT_EQ(fr->buffer_size, 10 + 3 * 4100);
    // The timestamp is in microseconds: 1000 s * 1000000 + 5 = 1000000005.
    EXPECT_EQ(rrd_frame_timestamp(fr.get()), 1000000005);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(fr->dblock), fr->buffer + 10);
    // The same frame object is reused here, so its old content must be fully replaced; the time
    // and the sample below come from the second frame.
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0) << "the frame just read has the stream's shape";
    EXPECT_EQ(rrd_frame_timestamp(fr.get()), 1001000006);
    EXPECT_EQ(fr->dblock->values[1], sample(2, 0, 1));
}

// Later frames are validated; the first is taken as it comes.
struct LaterCase
{
    const char* name;
    Bytes second;
    int rc;
    // The exact error text. It tells the failing cases apart, since they share the return code -1.
    const char* text;
};

void PrintTo(const LaterCase& c, std::ostream* os)
{
    *os << c.name;
}

class LaterFrame : public ReadWrite, public ::testing::WithParamInterface<LaterCase>
{
};

TEST_P(LaterFrame, IsValidated)
{
    const LaterCase& c = GetParam();
    // The passing 'Z' shows that the antenna check is not applied to the first frame, while the
    // "antenna" case has the same letter refused in the second.
    Bytes data = rrd0Frame(3, 'Z', 1, 1); // antenna 'Z' in the first frame passes
    append(data, c.second);
    FilePtr f = openBytes(data);
    FramePtr fr(rrd_frame_create_default());
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0);
    EXPECT_EQ(rrd_is_ok(f.get()), 1);
    FramePtr next(rrd_frame_create(RRD_FF_RRD0, 3));
    EXPECT_EQ(rrd_read_frame(f.get(), next.get()), c.rc);
    EXPECT_STREQ(rrd_strerror(f.get()), c.text);
    // A failed validation also clears the stream's ok state, which was still 1 after the first
    // frame.
    EXPECT_EQ(rrd_is_ok(f.get()), c.rc == 0 ? 1 : 0);
}

Bytes wrongGateNumber()
{
    Bytes b = rrd0Frame(3, 'A', 2, 2);
    const uint32_t seven = 7;
    // Offset 8200 skips the 4100-byte header and block 0, and so lands on the gate number that
    // opens block 1. The header stays valid, which means that only the numbering check can reject
    // this frame.
    std::memcpy(&b[4100 + 4100], &seven, 4); // block 1 numbered 7
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaterFrame,
    ::testing::Values(LaterCase{"ok", rrd0Frame(3, 'B', 2, 2), 0, "no error"},
                      LaterCase{"antenna", rrd0Frame(3, 'Z', 2, 2), -1, "rrd frame antenna not 'A' and not 'B'"},
                      LaterCase{"count", rrd0Frame(makeInfo(4, 'A', 2), 4, 2), -1,
                                "detected amount of rangegate do not match rangegates of current frame"},
                      LaterCase{"numbers", wrongGateNumber(), -1, "rangegate numbers not correctly numbered"}),
    [](const ::testing::TestParamInfo<LaterCase>& i) { return std::string(i.param.name); });

// A frame whose header names another count is still read at the stream's size: 16400 bytes, the
// header and blocks 0 to 2 of the four. The file position is then inside that frame, so a caller
// who goes on after this error does not start at a header.
TEST_F(ReadWrite, LaterFrameWithMoreGatesLeavesTheRestForTheNextRead)
{
    Bytes data = rrd0Frame(3, 'A', 1, 1);
    const Bytes four = rrd0Frame(makeInfo(4, 'A', 2), 4, 2);
    append(data, four);
    FilePtr f = openBytes(data);
    FramePtr fr(rrd_frame_create_default());
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0);
    EXPECT_EQ(rrd_read_frame(f.get(), fr.get()), -1);
    EXPECT_EQ(fr->buffer_size, 16400);
    EXPECT_EQ(rrd_nr_rangegates(f.get()), 3) << "the stream keeps the count of its first frame";
    // The next read starts with the fourth block of that frame.
    rrd_datablock b;
    // Reading a single block shows where the failed read stopped: gate 3 of the frame with seed 2.
    ASSERT_EQ(rrd_read_block(f.get(), &b), 0);
    EXPECT_EQ(b.rangegate, 3u);
    EXPECT_EQ(b.values[0], sample(2, 3, 0));
}

// ---- RAW assembly -----------------------------------------------------------

struct RawStep
{
    int rc;
    int gates;
    // Compared by its text: 0 expects "no error", and a positive code expects the matching
    // rrd_frame_strerror text.
    int frameErrno; // -1: not looked at
    int eof;
};

struct RawCase
{
    const char* name;
    // The gate numbers of the blocks in file order, which is the whole structure a RAW file has.
    std::vector<uint32_t> gates;
    // One entry for each successive read on the same stream, so a step depends on the look-ahead
    // left by the step before it.
    std::vector<RawStep> steps;
};

void PrintTo(const RawCase& c, std::ostream* os)
{
    *os << c.name;
}

class RawAssembly : public ReadWrite, public ::testing::WithParamInterface<RawCase>
{
};

// Reading RAW means collecting blocks until a block 0 arrives, which belongs to the next frame and
// is kept for it. One frame object serves every step, so the cases also cover reuse after a
// failure.
TEST_P(RawAssembly, FramesEndWhereTheNextBlockZeroBegins)
{
    const RawCase& c = GetParam();
    FilePtr f = openBytes(rawBlocks(c.gates, 4));
    FramePtr fr(rrd_frame_create_default());
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const RawStep& s = c.steps[i];
        EXPECT_EQ(rrd_read_frame(f.get(), fr.get()), s.rc) << "read " << i << ": " << rrd_strerror(f.get());
        // The count is also checked after a frame error, because the frame then still reports what
        // was assembled, such as 2 for "lastFrameCut". In steps with frameErrno -1 the gates entry
        // is not compared.
        if (s.rc == 0 || s.frameErrno > 0) {
            EXPECT_EQ(fr->nr_rangegates, s.gates) << "read " << i;
        }
        if (s.frameErrno >= 0) {
            EXPECT_STREQ(rrd_strerror(f.get()), s.frameErrno ? rrd_frame_strerror(s.frameErrno) : "no error")
                << "read " << i;
        }
        EXPECT_EQ(rrd_eof(f.get()), s.eof) << "read " << i;
        // A failed frame does not undo the detection: the stream stays RAW after bad steps too.
        EXPECT_EQ(rrd_fileformat(f.get()), RRD_FF_RAW);
    }
}

// The count comes from the last gate number plus one and not from the number of blocks: {0, 2, 0}
// gives 3 although two blocks were read, and {0, 128, 0} gives 129. In "blockZeroAlone" the second
// 0 ends the first frame and then opens the next, so the second read yields gates 0 and 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawAssembly,
    ::testing::Values(
        // the second frame has no block 0 behind it: it is the last, and
        // whole since it holds as many blocks as the first
        RawCase{"twoFrames", {0, 1, 2, 0, 1, 2}, {{0, 3, 0, 0}, {0, 3, 0, 1}, {-1, 3, -1, 1}}},
        // a last frame with fewer blocks than the one before was cut short
        RawCase{"lastFrameCut", {0, 1, 2, 0, 1}, {{0, 3, 0, 0}, {-1, 2, RRD_FRAME_CUT_ERROR, 1}}},
        RawCase{"threeFrames", {0, 1, 2, 0, 1, 2, 0, 1, 2, 0}, {{0, 3, 0, 0}, {0, 3, 0, 0}, {0, 3, 0, 0}}},
        RawCase{"gap", {0, 2, 0}, {{-1, 3, RRD_FRAME_RG_ERROR, 0}}},
        RawCase{"numberTooLarge", {0, 129, 0}, {{-1, 0, -1, 0}}},
        RawCase{"largestNumber", {0, 128, 0}, {{-1, 129, RRD_FRAME_RG_ERROR, 0}}},
        // a one-block frame keeps the provisional count of 128 and fails
        RawCase{"blockZeroAlone", {0, 0, 1, 0}, {{-1, 128, RRD_FRAME_RG_ERROR, 0}, {0, 2, 0, 0}}}),
    [](const ::testing::TestParamInfo<RawCase>& i) { return std::string(i.param.name); });

TEST_F(ReadWrite, RawFramesHoldTheirBlocks)
{
    Bytes data = rawFrame(3, 1);
    append(data, rawFrame(3, 2));
    // The lone block 0 closes the second frame, so that its end does not depend on the rule for
    // the last frame in a file.
    append(data, rawBlocks({0}, 3));
    FilePtr f = openBytes(data);
    FramePtr fr(rrd_frame_create_default());
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0);
    EXPECT_EQ(frameImage(fr.get()), rawFrame(3, 1));
    // A later frame made as callers do it: the stream's format and count.
    FramePtr next(rrd_frame_create(rrd_fileformat(f.get()), rrd_nr_rangegates(f.get())));
    ASSERT_EQ(rrd_read_frame(f.get(), next.get()), 0);
    EXPECT_EQ(frameImage(next.get()), rawFrame(3, 2));
    EXPECT_EQ(next->frameno, 1);
}

TEST_F(ReadWrite, RawFrameGrowsASmallerFrame)
{
    Bytes data = rawFrame(2, 1);
    append(data, rawFrame(5, 2));
    append(data, rawBlocks({0}, 3));
    FilePtr f = openBytes(data);
    FramePtr fr(rrd_frame_create_default());
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0);
    // Room for 2 blocks is made, but 5 arrive, so the library has to enlarge a buffer it owns.
    FramePtr next(rrd_frame_create(RRD_FF_RAW, 2));
    ASSERT_EQ(rrd_read_frame(f.get(), next.get()), 0) << rrd_strerror(f.get());
    EXPECT_EQ(next->nr_rangegates, 5);
    EXPECT_EQ(frameImage(next.get()), rawFrame(5, 2));
    // For RAW the stream's count follows the latest frame. An RRD0 stream instead keeps the count
    // of its first frame and rejects others.
    EXPECT_EQ(rrd_nr_rangegates(f.get()), 5);
}

// ---- frames that cannot take the data ----------------------------------------

TEST_F(ReadWrite, FrameWithoutBufferIsRefused)
{
    // Both formats are tried because they fill a frame in different ways. The trailing block 0 is
    // the RAW delimiter; with RRD0 it lies behind the two frames that are read and is not reached.
    for (const Bytes& data : {rrd0Frame(2, 'A', 1, 1), rawFrame(2, 1)}) {
        Bytes two = data;
        append(two, data);
        append(two, rawBlocks({0}, 9));
        FilePtr f = openBytes(two);
        FramePtr fr(rrd_frame_create_default());
        // The first read goes into a normal frame, so the refusal below concerns a later frame on
        // a stream whose format is known.
        ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0);

        rrd_info info = makeInfo(2, 'A', 1);
        FramePtr wrapped(rrd_frame_create2_rrd0(&info, nullptr));
        ASSERT_TRUE(wrapped);
        EXPECT_EQ(rrd_read_frame(f.get(), wrapped.get()), -1);
        // The refusal must not give the wrapper a buffer, since its info belongs to the caller and
        // lies elsewhere.
        EXPECT_EQ(wrapped->buffer, nullptr);
    }
}

TEST_F(ReadWrite, FirstFrameIntoExternalMemoryIsRefused)
{
    FilePtr f = openBytes(rrd0Frame(1, 'A', 1, 1));
    Bytes image = rrd0Frame(1, 'A', 0, 0);
    // The frame uses the caller's bytes in place, so the vector is declared first and outlives the
    // frame.
    FramePtr ext(rrd_frame_create_rrd0(image.data()));
    ASSERT_TRUE(ext);
    EXPECT_EQ(rrd_read_frame(f.get(), ext.get()), -1);
    // The format is still undefined because the frame is turned down before detection takes
    // effect.
    EXPECT_EQ(rrd_fileformat(f.get()), RRD_FF_UNDEF);
}

TEST_F(ReadWrite, ExternalFrameTooSmallForRawBlocksIsRefused)
{
    Bytes data = rawFrame(3, 1);
    append(data, rawFrame(3, 2));
    append(data, rawBlocks({0}, 3));
    FilePtr f = openBytes(data);
    FramePtr fr(rrd_frame_create_default());
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0);

    // Caller's memory for a one-gate RRD0 image (8200 bytes) with a guard behind it.
    Bytes memory = rrd0Frame(1, 'A', 0, 0);
    const size_t imageSize = memory.size();
    // The guard brings the vector to 12300 bytes, exactly three RAW blocks. A third block written
    // by mistake would land in the guard and be seen, not run off the vector. The resize has to
    // come before data() is taken, since it may move the storage.
    memory.resize(imageSize + 4100, 0xee);
    FramePtr ext(rrd_frame_create_rrd0(memory.data()));
    ASSERT_TRUE(ext);
    EXPECT_EQ(rrd_read_frame(f.get(), ext.get()), -1);
    for (size_t i = imageSize; i < memory.size(); ++i)
        ASSERT_EQ(memory[i], 0xee) << "written past the caller's memory at " << i;
    // The frame must still point at the caller's memory: a buffer the library does not own may not
    // be swapped for a larger one.
    EXPECT_EQ(ext->buffer, memory.data());
}

TEST_F(ReadWrite, ExternalFrameTakesRawBlocksThatFit)
{
    Bytes data = rawFrame(2, 1);
    append(data, rawFrame(2, 2));
    append(data, rawBlocks({0}, 3));
    FilePtr f = openBytes(data);
    FramePtr fr(rrd_frame_create_default());
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0);
    Bytes memory = rrd0Frame(1, 'A', 0, 0); // 8200 bytes: two RAW blocks
    FramePtr ext(rrd_frame_create_rrd0(memory.data()));
    ASSERT_EQ(rrd_read_frame(f.get(), ext.get()), 0) << rrd_strerror(f.get());
    EXPECT_EQ(ext->fformat, RRD_FF_RAW);
    EXPECT_EQ(ext->nr_rangegates, 2);
    // Two RAW blocks fill the 8200 bytes exactly, so block 0 replaces the former RRD0 header. What
    // the caller's memory holds afterwards is a RAW image.
    EXPECT_EQ(memory, rawFrame(2, 2));
}

// ---- writing and conversion ---------------------------------------------------

// A frame of 2 gates in the given format with recognisable content.
FramePtr makeFrame(rrd_fileformat_t format)
{
    FramePtr fr(rrd_frame_create(format, 2));
    for (int g = 0; g < 2; ++g) {
        const Bytes b = block(uint32_t(g), 5);
        std::memcpy(rrd_frame_datablock(fr.get(), g), b.data(), b.size());
    }
    if (format == RRD_FF_RRD0) {
        *fr->info = makeInfo(2, 'A', 333);
    } else if (format == RRD_FF_RRD) {
        const int32_t tv[2] = {444, 9};
        // The RRD header is packed: two int32 for the time, then a uint16 count at offset 8, 10
        // bytes in all. Copying the fields in avoids access through pointers that may be
        // misaligned.
        std::memcpy(fr->buffer, tv, 8);
        const uint16_t n = 2;
        std::memcpy(fr->buffer + 8, &n, 2);
    }
    return fr;
}

struct ConvertCase
{
    const char* name;
    rrd_fileformat_t frame;
    rrd_fileformat_t stream;
    bool withExtern;
    int rc;
    // The complete content of the file after closing; an empty value means that not one byte may
    // be written.
    Bytes expected;
};

void PrintTo(const ConvertCase& c, std::ostream* os)
{
    *os << c.name;
}

class Conversion : public ReadWrite, public ::testing::WithParamInterface<ConvertCase>
{
};

TEST_P(Conversion, FrameIsWrittenInTheStreamsFormat)
{
    const ConvertCase& c = GetParam();
    const std::string p = dir.path("out.rrd");
    FilePtr f(rrd_open(p.c_str(), 'w'));
    ASSERT_EQ(rrd_is_open(f.get()), 1);
    EXPECT_EQ(rrd_fileformat(f.get()), RRD_FF_UNDEF);
    if (c.stream != RRD_FF_UNDEF) {
        // The format has to be set before the first write, because a stream without one takes over
        // the format of the first frame.
        ASSERT_EQ(rrd_fileformat_set(f.get(), c.stream), 0);
    }
    FramePtr fr = makeFrame(c.frame);
    // One case claims 7 gates in the external info while the frame holds 2. The case is picked by
    // its name, so renaming it in the list would silently turn it into the ordinary one.
    const rrd_info ext = makeInfo(std::string(c.name) == "rawToRrdExternCountDiffers" ? 7 : 2, 'B', 555);
    EXPECT_EQ(rrd_write_frame(f.get(), fr.get(), c.withExtern ? &ext : nullptr), c.rc);
    // The write counter moves on success and stays at 0 after a refusal, unlike the read counter,
    // which grows on failure too.
    EXPECT_EQ(rrd_pos(f.get()), c.rc == 0 ? 1 : 0);
    EXPECT_EQ(rrd_nr_rangegates(f.get()), 2);
    if (c.stream == RRD_FF_UNDEF) {
        EXPECT_EQ(rrd_fileformat(f.get()), c.frame) << "the first write adopts the frame's format";
    }
    // release() hands the handle to rrd_close, so FilePtr does not close it a second time. The
    // file is compared after closing, when the output is complete.
    ASSERT_EQ(rrd_close(f.release()), 0);
    EXPECT_EQ(readFile(p), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Conversion,
    ::testing::Values(
        ConvertCase{"rawAsIs", RRD_FF_RAW, RRD_FF_UNDEF, false, 0, rawFrame(2, 5)},
        ConvertCase{"rrdAsIs", RRD_FF_RRD, RRD_FF_UNDEF, false, 0, rrdFrame(2, 444, 9, 5)},
        ConvertCase{"rrd0AsIs", RRD_FF_RRD0, RRD_FF_UNDEF, false, 0, rrd0Frame(makeInfo(2, 'A', 333), 2, 5)},
        // time from the info, the frame's block count
        ConvertCase{"rrd0ToRrd", RRD_FF_RRD0, RRD_FF_RRD, false, 0, rrdFrame(2, 333, 250, 5)},
        // no header info: zero time, but still the real block count
        ConvertCase{"rawToRrd", RRD_FF_RAW, RRD_FF_RRD, false, 0, rrdFrame(2, 0, 0, 5)},
        ConvertCase{"rawToRrdWithExtern", RRD_FF_RAW, RRD_FF_RRD, true, 0, rrdFrame(2, 555, 250, 5)},
        // the external info claims 7 gates; the header carries the 2 that follow
        ConvertCase{"rawToRrdExternCountDiffers", RRD_FF_RAW, RRD_FF_RRD, true, 0, rrdFrame(2, 555, 250, 5)},
        ConvertCase{"rrdToRaw", RRD_FF_RRD, RRD_FF_RAW, false, 0, rawFrame(2, 5)},
        ConvertCase{"rrd0ToRaw", RRD_FF_RRD0, RRD_FF_RAW, false, 0, rawFrame(2, 5)},
        ConvertCase{"rrdToRrd0", RRD_FF_RRD, RRD_FF_RRD0, true, 0, rrd0Frame(makeInfo(2, 'B', 555), 2, 5)},
        ConvertCase{"rrdToRrd0NoInfo", RRD_FF_RRD, RRD_FF_RRD0, false, -1, Bytes{}},
        ConvertCase{"rrd0OwnInfoWins", RRD_FF_RRD0, RRD_FF_RRD0, true, 0, rrd0Frame(makeInfo(2, 'A', 333), 2, 5)},
        ConvertCase{"toLiveLayout", RRD_FF_RRD0, RRD_FF_RLD0, false, 0, Bytes{}}),
    [](const ::testing::TestParamInfo<ConvertCase>& i) { return std::string(i.param.name); });

TEST_F(ReadWrite, RawFramesWrittenToAnRrdStreamReadBack)
{
    const std::string p = dir.path("converted.rrd");
    {
        FilePtr out(rrd_open(p.c_str(), 'w'));
        // The order matters: a RAW frame converted without info gets time 0, and a file starting
        // with that would be detected as RAW. Here the first uint32 is 444, which is above 128,
        // and later frames are not used for detection.
        FramePtr rrd = makeFrame(RRD_FF_RRD); // makes the stream RRD, with a real time
        ASSERT_EQ(rrd_write_frame(out.get(), rrd.get(), nullptr), 0);
        FramePtr raw = makeFrame(RRD_FF_RAW);
        ASSERT_EQ(rrd_write_frame(out.get(), raw.get(), nullptr), 0);
        ASSERT_EQ(rrd_write_frame(out.get(), raw.get(), nullptr), 0);
        ASSERT_EQ(rrd_close(out.release()), 0);
    }
    const Bytes file = readFile(p);
    // Each frame is 10 + 2 * 4100 = 8210 bytes, and its block count lies 8 bytes into it.
    ASSERT_EQ(file.size(), 3u * 8210);
    EXPECT_EQ(get16(&file[8210 + 8]), 2) << "the RAW frame's real block count";
    EXPECT_EQ(get16(&file[2 * 8210 + 8]), 2);

    FilePtr in(rrd_open(p.c_str(), 'r'));
    FramePtr fr(rrd_frame_create_default());
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(rrd_read_frame(in.get(), fr.get()), 0) << "frame " << i << ": " << rrd_strerror(in.get());
        EXPECT_EQ(fr->nr_rangegates, 2);
        EXPECT_EQ(rrd_frame_datablock(fr.get(), 1)->values[3], sample(5, 1, 3));
    }
}

TEST_F(ReadWrite, WriteRefusesWhatHasNoImage)
{
    const std::string p = dir.path("refused.rrd");
    FilePtr f(rrd_open(p.c_str(), 'w'));
    rrd_info info = makeInfo(1, 'A', 1);
    Bytes blocks = rawFrame(1, 1);
    // The info and the blocks are two separate pieces of memory here, so the frame has no single
    // image that could be written out.
    FramePtr wrapped(rrd_frame_create2_rrd0(&info, blocks.data()));
    EXPECT_EQ(rrd_write_frame(f.get(), wrapped.get(), nullptr), -1);
    EXPECT_EQ(rrd_write_frame(f.get(), nullptr, nullptr), -1);
    FramePtr fr = makeFrame(RRD_FF_RAW);
    EXPECT_EQ(rrd_write_frame(nullptr, fr.get(), nullptr), -1);
    FilePtr closed(rrd_open(dir.path("no/such/dir.rrd").c_str(), 'w'));
    EXPECT_EQ(rrd_write_frame(closed.get(), fr.get(), nullptr), -1);
}

// ---- the further readers and writers -----------------------------------------

TEST_F(ReadWrite, HeadBlockAndInfoWritersMakeReadableStreams)
{
    const std::string rrdPath = dir.path("pieces.rrd");
    {
        FilePtr f(rrd_open(rrdPath.c_str(), 'w'));
        // 77 is a valid time for the piecewise readers below, which are told what comes next.
        // Format detection in rrd_read_frame would take such a small first number for a RAW gate.
        const rrd_timeval tv{77, 8};
        ASSERT_EQ(rrd_write_head(f.get(), &tv, 2), 0);
        const Bytes b0 = block(0, 6);
        rrd_datablock blk;
        std::memcpy(&blk, b0.data(), sizeof(blk));
        ASSERT_EQ(rrd_write_block(f.get(), &blk), 0);
        const Bytes b1 = block(1, 6);
        // This writer takes the gate number as an argument, so the pointer skips the 4 bytes in
        // which the built block holds its own.
        ASSERT_EQ(rrd_write(f.get(), 1, reinterpret_cast<const uint32_t*>(b1.data() + 4)), 0);
        ASSERT_EQ(rrd_close(f.release()), 0);
    }
    EXPECT_EQ(readFile(rrdPath), rrdFrame(2, 77, 8, 6));

    FilePtr in(rrd_open(rrdPath.c_str(), 'r'));
    rrd_timeval tv{};
    uint16_t n = 0;
    ASSERT_EQ(rrd_read_head(in.get(), &tv, &n), 0);
    EXPECT_EQ(tv.tv_sec, 77);
    EXPECT_EQ(tv.tv_usec, 8);
    EXPECT_EQ(n, 2);
    rrd_datablock b;
    ASSERT_EQ(rrd_read_block(in.get(), &b), 0);
    EXPECT_EQ(b.values[9], sample(6, 0, 9));
    FramePtr one(rrd_frame_create(RRD_FF_RAW, 1));
    // Reads as many bytes as the frame has room for, without detection or header. A RAW frame of
    // one gate therefore takes exactly the block that is left.
    ASSERT_EQ(rrd_read_frame_data(in.get(), one.get()), 0);
    EXPECT_EQ(one->dblock->rangegate, 1u);
    EXPECT_EQ(rrd_read_block(in.get(), &b), -1);
    EXPECT_EQ(rrd_eof(in.get()), 1);

    const std::string rrd0Path = dir.path("pieces.rrd0");
    {
        FilePtr f(rrd_open(rrd0Path.c_str(), 'w'));
        const rrd_info info = makeInfo(1, 'A', 31);
        // One call writes the whole 4100-byte header, including the magic, so adding a single
        // block completes the 8200-byte file.
        ASSERT_EQ(rrd_write_info(f.get(), &info), 0);
        const Bytes b0 = block(0, 7);
        ASSERT_EQ(rrd_fwrite(f.get(), b0.data(), b0.size()), b0.size());
        ASSERT_EQ(rrd_close(f.release()), 0);
    }
    EXPECT_EQ(readFile(rrd0Path), rrd0Frame(1, 'A', 31, 7));
}

TEST_F(ReadWrite, ReadFrameDataNeedsRoomInTheFrame)
{
    FilePtr in = openBytes(rawFrame(3, 1));
    rrd_info info = makeInfo(2, 'A', 1);
    FramePtr wrapped(rrd_frame_create2_rrd0(&info, nullptr));
    // The refused call must not consume data: the next read on the same stream still gets the file
    // from its first byte.
    EXPECT_EQ(rrd_read_frame_data(in.get(), wrapped.get()), -1);
    FramePtr fr(rrd_frame_create(RRD_FF_RAW, 3));
    ASSERT_EQ(rrd_read_frame_data(in.get(), fr.get()), 0);
    EXPECT_EQ(frameImage(fr.get()), rawFrame(3, 1));
}

TEST_F(ReadWrite, BlockWriterNeedsAPlainFile)
{
    FilePtr gz(rrd_open(dir.path("x.rrd.gz").c_str(), 'w'));
    ASSERT_EQ(rrd_is_open(gz.get()), 1);
    std::vector<uint32_t> values(RRD_NR_SAMPLES, 1);
    EXPECT_EQ(rrd_write(gz.get(), 0, values.data()), -1);
}

// ---- seeking and counting ----------------------------------------------------

Bytes rrdFile(int frames, int gates)
{
    // Each frame can be told apart by its time, 1000 + i seconds, and its sample seed i. Starting
    // at 1000 keeps the first number out of the RAW range.
    Bytes data;
    for (int i = 0; i < frames; ++i)
        append(data, rrdFrame(gates, 1000 + i, 0, uint32_t(i)));
    return data;
}

TEST_F(ReadWrite, SeekMovesToAFrame)
{
    FilePtr f = openBytes(rrdFile(4, 3));
    FramePtr fr(rrd_frame_create_default());
    EXPECT_EQ(rrd_seek(f.get(), 0), -1) << "format still unknown";
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0);

    // The target is index times frame size, 2 * 12310 = 24620. The size is taken from the first
    // frame, which is why the same call fails before that read.
    ASSERT_EQ(rrd_seek(f.get(), 2), 0);
    EXPECT_EQ(rrd_pos(f.get()), 2);
    int64_t size = 0;
    ASSERT_EQ(rrd_filesize(f.get(), &size), 0);
    EXPECT_EQ(size, 4 * 12310);
    // Byte 24620 is where frame 2 begins.
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0);
    EXPECT_EQ(rrd_frame_timestamp(fr.get()), 1002000000);
    EXPECT_EQ(fr->frameno, 2);

    // A refused index leaves the counter alone: it is 3 from the seek to 2 and the read after it.
    // -1 is the one negative value with a meaning, the end of the file.
    EXPECT_EQ(rrd_seek(f.get(), -2), -1);
    EXPECT_EQ(rrd_pos(f.get()), 3);

    ASSERT_EQ(rrd_seek(f.get(), -1), 0);
    EXPECT_EQ(rrd_pos(f.get()), 3) << "seeking to the end leaves the counter";
    EXPECT_EQ(rrd_read_frame(f.get(), fr.get()), -1);
    EXPECT_EQ(rrd_eof(f.get()), 1);

    ASSERT_EQ(rrd_seek(f.get(), 1), 0);
    EXPECT_EQ(rrd_eof(f.get()), 0) << "back inside the file";
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0);
    EXPECT_EQ(rrd_frame_timestamp(fr.get()), 1001000000);

    // With the size of another frame: 3 one-gate RRD frames are 12330 bytes.
    FramePtr small(rrd_frame_create(RRD_FF_RRD, 1));
    // The offset is counted in units of the frame passed in: 3 * (10 + 4100) = 12330. In this file
    // of three-gate frames that is 20 bytes into frame 1, so raw bytes are compared, as no frame
    // starts there.
    ASSERT_EQ(rrd_seek_frame(f.get(), small.get(), 3), 0);
    EXPECT_EQ(rrd_pos(f.get()), 3);
    uint8_t got[8];
    ASSERT_EQ(rrd_fread(f.get(), got, sizeof(got)), sizeof(got));
    const Bytes all = rrdFile(4, 3);
    EXPECT_EQ(Bytes(got, got + 8), Bytes(all.begin() + 12330, all.begin() + 12338));
    // Unlike rrd_seek, this call does not accept -1 as the end of the file.
    EXPECT_EQ(rrd_seek_frame(f.get(), small.get(), -1), -1);
    EXPECT_EQ(rrd_seek_frame(f.get(), nullptr, 0), -1);
}

TEST_F(ReadWrite, SeekClearsTheRawLookAhead)
{
    Bytes data;
    for (uint32_t i = 0; i < 4; ++i)
        append(data, rawFrame(3, 10 + i));
    FilePtr f = openBytes(data);
    FramePtr fr(rrd_frame_create_default());
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0);
    // After this read the stream already holds block 0 of the frame with seed 12. If a seek kept
    // it, the next frame would begin with that block and go on with blocks from the new position.
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0);
    EXPECT_EQ(frameImage(fr.get()), rawFrame(3, 11));

    ASSERT_EQ(rrd_seek(f.get(), 0), 0);
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0) << rrd_strerror(f.get());
    EXPECT_EQ(frameImage(fr.get()), rawFrame(3, 10)) << "not the block kept from the old position";
    ASSERT_EQ(rrd_seek(f.get(), 2), 0);
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0) << rrd_strerror(f.get());
    EXPECT_EQ(frameImage(fr.get()), rawFrame(3, 12));
    EXPECT_EQ(fr->frameno, 2);
}

TEST_F(ReadWrite, EstimateCountsWholeFrames)
{
    Bytes data = rrdFile(3, 2);
    // 3 * 8210 + 5000 = 29630 bytes, which is about 3.6 frames; the estimate rounds down to 3.
    data.resize(data.size() + 5000, 0); // half a frame more
    FilePtr f = openBytes(data);
    int64_t frames = -5;
    EXPECT_EQ(rrd_estimate_nr_frames(f.get(), &frames), -1) << "frame size unknown before the first frame";
    FramePtr fr(rrd_frame_create_default());
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0);
    ASSERT_EQ(rrd_estimate_nr_frames(f.get(), &frames), 0);
    EXPECT_EQ(frames, 3);

    // This stream has not read a frame yet, and the second name keeps it from overwriting the file
    // still open in f.
    FilePtr raw = openBytes(rawFrame(3, 1), "raw.rrd");
    EXPECT_EQ(rrd_estimate_nr_frames(raw.get(), &frames), -1);
}

TEST_F(ReadWrite, SequentialStreamsDoNotSeek)
{
    const std::string gz = dir.path("seq.rrd.gz");
    {
        FilePtr out(rrd_open(gz.c_str(), 'w'));
        FramePtr fr = makeFrame(RRD_FF_RRD);
        ASSERT_EQ(rrd_write_frame(out.get(), fr.get(), nullptr), 0);
        ASSERT_EQ(rrd_close(out.release()), 0);
    }
    FilePtr in(rrd_open(gz.c_str(), 'r'));
    // The .gz name makes the stream sequential, for which the library offers neither a position to
    // seek to nor a size. One frame is read first, so the refusals below do not come from an
    // unknown format.
    ASSERT_EQ(rrd_is_sequential(in.get()), 1);
    FramePtr fr(rrd_frame_create_default());
    ASSERT_EQ(rrd_read_frame(in.get(), fr.get()), 0);
    int64_t v;
    EXPECT_EQ(rrd_seek(in.get(), 0), -1);
    EXPECT_EQ(rrd_seek(in.get(), -1), -1);
    EXPECT_EQ(rrd_seek_frame(in.get(), fr.get(), 0), -1);
    EXPECT_EQ(rrd_estimate_nr_frames(in.get(), &v), -1);
    EXPECT_EQ(rrd_filesize(in.get(), &v), -1);
    EXPECT_EQ(rrd_seek(nullptr, 0), -1);
}

TEST_F(ReadWrite, OffsetsBeyondTwoGigabytes)
{
    // A sparse file: frame 0 at the start, frame 180000 about 2.2 GB in.
    const int64_t frameSize = 12310;
    // 180000 * 12310 = 2215800000, which is above the signed 32-bit limit of 2147483647. An offset
    // kept in 32 bits anywhere on the way would miss this frame.
    const int64_t far = 180000;
    const int64_t frames = 200000; // 2.46 GB
    const std::string p = dir.path("big.rrd");
    writeFile(p, rrdFrame(3, 1000, 0, 0));
    {
        // Opened without O_TRUNC, so that frame 0 written above stays in place.
        const int fd = ::open(p.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const Bytes farFrame = rrdFrame(3, 9900, 0, 99);
        // Writing far behind the end leaves a hole that reads as zeros, so the test needs little
        // disk space. Those zeros are no valid frames, and the test reads just frame 0 and this
        // one.
        ASSERT_EQ(pwrite(fd, farFrame.data(), farFrame.size(), off_t(far * frameSize)), ssize_t(farFrame.size()));
        // Extends the file to 200000 whole frames, so the size and the estimate are beyond 32 bits
        // as well.
        ASSERT_EQ(ftruncate(fd, off_t(frames * frameSize)), 0);
        ::close(fd);
    }
    FilePtr f(rrd_open(p.c_str(), 'r'));
    FramePtr fr(rrd_frame_create_default());
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0);

    int64_t size = 0;
    ASSERT_EQ(rrd_filesize(f.get(), &size), 0);
    EXPECT_EQ(size, frames * frameSize);
    int64_t count = 0;
    ASSERT_EQ(rrd_estimate_nr_frames(f.get(), &count), 0);
    EXPECT_EQ(count, frames);

    ASSERT_EQ(rrd_seek(f.get(), far), 0);
    EXPECT_EQ(rrd_pos(f.get()), far);
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0) << rrd_strerror(f.get());
    // The seconds are chosen so that the microseconds, 9900 * 1000000, do not fit in 32 bits
    // either, hence the LL constant.
    EXPECT_EQ(rrd_frame_timestamp(fr.get()), 9900000000LL);
    EXPECT_EQ(fr->dblock->values[2], sample(99, 0, 2));
}

} // namespace
