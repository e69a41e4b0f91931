// gzip recordings as the inflater meets them: members that split frames,
// many and empty members, damage in a later member, trailing bytes, files
// cut in the header, the data or the trailer. Each file is read once with
// the default engine and once with zlib's: both must give the same frames
// (byte for byte those compressed) and the same reason.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "gzip_test_util.h"
#include "rrd.h"
#include "rrd_inflate.h"
#include "rrd_test_util.h"

using namespace rrdtest;

namespace {

const int kGates = 3;
const size_t kFrameBytes = size_t(RRD_HEADER_SIZE_RRD0 + kGates * RRD_DATABLOCK_SIZE);

Bytes frames(int count)
{
    Bytes data;
    for (int i = 0; i < count; ++i)
        append(data, rrd0Frame(kGates, 'A', 900 + i, uint32_t(i) * 17u + 3u));
    return data;
}

// `count` frames of `gates` range gates, their values stepped by `step`
// from frame to frame.
Bytes framesOf(int count, int gates, uint32_t step)
{
    Bytes data;
    for (int i = 0; i < count; ++i)
        append(data, rrd0Frame(gates, 'B', 100 + i, uint32_t(i) * step));
    return data;
}

// One member of all the bytes with `tail` behind it.
std::function<Bytes(const Bytes&)> followedBy(const Bytes& tail)
{
    return [tail](const Bytes& d) {
        Bytes gz = gzipMember(d);
        append(gz, tail);
        return gz;
    };
}

// The bytes cut into members at the given offsets.
Bytes members(const Bytes& data, const std::vector<size_t>& cuts, int level = 6)
{
    Bytes gz;
    size_t from = 0;
    for (size_t to : cuts) {
        append(gz, gzipMember(slice(data, from, to), level));
        from = to;
    }
    append(gz, gzipMember(slice(data, from, data.size()), level));
    return gz;
}

// Offset of the trailer of the member that starts at `start`, found by
// inflating it with zlib.
size_t trailerOf(const Bytes& gz, size_t start)
{
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
    Bytes out(1 << 20);
    z.next_in = const_cast<Bytef*>(gz.data() + start);
    z.avail_in = uInt(gz.size() - start);
    int rc;
    do {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
    } while (rc == Z_OK);
    EXPECT_EQ(rc, Z_STREAM_END);
    const size_t end = start + size_t(z.total_in);
    inflateEnd(&z);
    return end - 8;
}

Outcome readWith(rrd_inflate_engine_t engine, const std::string& path)
{
    RrdInflateEngineScope scope(engine);
    return readAll(path);
}

struct MemberCase
{
    const char* name;
    int frames; // frames compressed
    // Makes the file from the frames' bytes.
    std::function<Bytes(const Bytes& data)> make;
    int complete;       // complete frames expected back
    const char* reason; // null: a clean end
    const char* file = "r.rrd0.gz";
};

void PrintTo(const MemberCase& c, std::ostream* os)
{
    *os << c.name;
}

class GzipMemberCases : public ::testing::TestWithParam<MemberCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    ScratchDir dir;
};

TEST_P(GzipMemberCases, BothEnginesGiveTheFramesAndTheReason)
{
    const MemberCase& c = GetParam();
    const Bytes data = frames(c.frames);
    const std::string path = dir.path(c.file);
    writeFile(path, c.make(data));

    const Outcome isal = readWith(RRD_INFLATE_ISAL, path);
    const Outcome zlib = readWith(RRD_INFLATE_ZLIB, path);
    ASSERT_EQ(int(isal.frames.size()), c.complete);
    for (int i = 0; i < c.complete; ++i)
        EXPECT_TRUE(isal.frames[size_t(i)] == slice(data, size_t(i) * kFrameBytes, size_t(i + 1) * kFrameBytes))
            << "frame " << i;
    if (c.reason) {
        EXPECT_EQ(isal.eof, 0) << "damaged, not ended";
        EXPECT_EQ(isal.ok, 0);
        EXPECT_EQ(isal.reason, c.reason);
    } else {
        EXPECT_EQ(isal.eof, 1);
        EXPECT_EQ(isal.ok, 1) << isal.reason;
    }

    ASSERT_EQ(zlib.frames.size(), isal.frames.size()) << "zlib: " << zlib.reason;
    for (size_t i = 0; i < zlib.frames.size(); ++i)
        EXPECT_TRUE(zlib.frames[i] == isal.frames[i]) << "frame " << i;
    EXPECT_EQ(zlib.reason, isal.reason);
    EXPECT_EQ(zlib.eof, isal.eof);
    EXPECT_EQ(zlib.ok, isal.ok);
}

const size_t F = kFrameBytes;

const MemberCase kMemberCases[] = {
    // Boundaries inside a frame: in its first four bytes (which the first
    // read takes alone), in its header and in its blocks.
    {"BoundaryInsideFrames", 6,
     [](const Bytes& d) {
         return members(d, {2, 3 * F + 100, 4 * F + 4099});
     },
     6, nullptr},
    {"BoundaryOnFrameEdges", 4,
     [](const Bytes& d) {
         return members(d, {F, 2 * F, 3 * F});
     },
     4, nullptr},
    {"ManySmallMembers", 3,
     [](const Bytes& d) {
         std::vector<size_t> cuts;
         for (size_t at = 997; at < d.size(); at += 997)
             cuts.push_back(at);
         return members(d, cuts);
     },
     3, nullptr},
    {"MembersOfAFewBytes", 1,
     [](const Bytes& d) {
         // Members shorter than the bytes the inflater reads ahead.
         std::vector<size_t> cuts;
         for (size_t at = 1; at < 40; ++at)
             cuts.push_back(at);
         for (size_t at = 43; at < d.size(); at += 401)
             cuts.push_back(at);
         return members(d, cuts);
     },
     1, nullptr},
    {"StoredBlocks", 5, [](const Bytes& d) { return members(d, {2 * F + 17}, 0); }, 5, nullptr},
    {"EmptyMembers", 3,
     [](const Bytes& d) {
         Bytes gz = gzipMember(Bytes());
         append(gz, gzipMember(slice(d, 0, F + 5)));
         append(gz, gzipMember(Bytes()));
         append(gz, gzipMember(Bytes()));
         append(gz, gzipMember(slice(d, F + 5, d.size())));
         append(gz, gzipMember(Bytes()));
         return gz;
     },
     3, nullptr},
    {"OnlyAnEmptyMember", 0, [](const Bytes&) { return gzipMember(Bytes()); }, 0, nullptr},
    {"HeaderWithNameExtraCommentAndCrc", 2,
     [](const Bytes& d) {
         GzipHeaderFields h;
         h.name = "minute.rrd0";
         h.comment = "a comment";
         h.extra = 300;
         h.hcrc = true;
         Bytes gz = gzipMember(slice(d, 0, 100), 6, h);
         append(gz, gzipMember(slice(d, 100, d.size()), 6, h));
         return gz;
     },
     2, nullptr},
    {"WrongHeaderCrc", 2,
     [](const Bytes& d) {
         GzipHeaderFields h;
         h.name = "x";
         h.hcrc = true;
         Bytes gz = gzipMember(slice(d, 0, F), 6);
         Bytes second = gzipMember(slice(d, F, d.size()), 6, h);
         second[12] ^= 0x01; // the header's check: flags, time, xfl, os, "x\0", then the CRC
         append(gz, second);
         return gz;
     },
     1, "damaged gzip data: header crc mismatch"},
    // The second of three members has a wrong check: what it held is given
    // back, the frame it shares with the third member is not.
    {"BadCrcInTheSecondMember", 6,
     [](const Bytes& d) {
         Bytes gz = gzipMember(slice(d, 0, 2 * F + F / 2));
         const size_t second = gz.size();
         append(gz, gzipMember(slice(d, 2 * F + F / 2, 4 * F + F / 2)));
         gz[trailerOf(gz, second)] ^= 0x40;
         append(gz, gzipMember(slice(d, 4 * F + F / 2, d.size())));
         return gz;
     },
     4, "damaged gzip data: incorrect data check"},
    {"WrongLengthInTheSecondMember", 6,
     [](const Bytes& d) {
         Bytes gz = gzipMember(slice(d, 0, 2 * F + F / 2));
         const size_t second = gz.size();
         append(gz, gzipMember(slice(d, 2 * F + F / 2, 4 * F + F / 2)));
         gz[trailerOf(gz, second) + 5] ^= 0x01;
         append(gz, gzipMember(slice(d, 4 * F + F / 2, d.size())));
         return gz;
     },
     4, "damaged gzip data: incorrect length check"},
    {"InvalidBlockTypeInTheSecondMember", 4,
     [](const Bytes& d) {
         Bytes gz = gzipMember(slice(d, 0, 2 * F));
         const size_t second = gz.size();
         append(gz, gzipMember(slice(d, 2 * F, d.size())));
         gz[second + 10] |= 0x06; // the first block's type bits
         return gz;
     },
     2, "damaged gzip data: invalid block type"},
    // zlib's own words for the damage, although ISA-L has fewer of them.
    {"StoredLengthsDamagedInTheSecondMember", 4,
     [](const Bytes& d) {
         Bytes gz = gzipMember(slice(d, 0, 2 * F));
         const size_t second = gz.size();
         append(gz, gzipMember(slice(d, 2 * F, d.size()), 0));
         gz[second + 13] ^= 0x10; // the first stored block's complement of its length
         return gz;
     },
     2, "damaged gzip data: invalid stored block lengths"},
    // Bytes behind the last member are no damage of the recording: every
    // frame comes, then they are named.
    {"TrailingGarbage", 2, followedBy(Bytes{'g', 'a', 'r', 'b', 'a', 'g', 'e'}), 2,
     "trailing data after the gzip stream"},
    {"TrailingSingleOtherByte", 2, followedBy(Bytes{'x'}), 2, "trailing data after the gzip stream"},
    {"TrailingSignatureByteAndOther", 2, followedBy(Bytes{0x1f, 'x', 0, 0}), 2, "trailing data after the gzip stream"},
    {"TrailingZerosThenGarbage", 2, followedBy(Bytes{0, 0, 0, 'x'}), 2, "trailing data after the gzip stream"},
    // Zero padding (tapes, transfer tools, block devices) is a clean end,
    // also when it crosses the reader's buffers.
    {"TrailingZeros", 2, followedBy(Bytes(512, 0)), 2, nullptr},
    {"TrailingSingleZero", 2, followedBy(Bytes{0}), 2, nullptr},
    {"TrailingZerosOverManyBuffers", 2, followedBy(Bytes(size_t(1) << 19, 0)), 2, nullptr},
    {"TrailingSignatureWithAnotherMethod", 2, followedBy(Bytes{0x1f, 0x8b, 0x07, 0x00, 0, 0, 0, 0, 0, 3}), 2,
     "damaged gzip data: unknown compression method"},
    {"TrailingHeaderWithReservedFlags", 2, followedBy(Bytes{0x1f, 0x8b, 0x08, 0x20, 0, 0, 0, 0, 0, 3}), 2,
     "damaged gzip data: unknown header flags set"},
    {"TrailingSingleByte", 2, followedBy(Bytes{0x1f}), 2, "truncated gzip input"},
    {"CutInTheSecondHeader", 4,
     [](const Bytes& d) {
         Bytes gz = members(d, {2 * F + 10});
         const size_t second = trailerOf(gz, 0) + 8;
         gz.resize(second + 6);
         return gz;
     },
     2, "truncated gzip input"},
    {"CutInTheDeflateData", 8,
     [](const Bytes& d) {
         Bytes gz = gzipMember(d);
         gz.resize(gz.size() * 2 / 3);
         return gz;
     },
     -1, "truncated gzip input"},
    {"CutInTheTrailer", 3,
     [](const Bytes& d) {
         Bytes gz = gzipMember(d);
         gz.resize(gz.size() - 3);
         return gz;
     },
     3, "truncated gzip input"},
    {"CutInTheSecondMembersTrailer", 3,
     [](const Bytes& d) {
         Bytes gz = members(d, {F + 1});
         gz.resize(gz.size() - 5);
         return gz;
     },
     3, "truncated gzip input"},
    {"OnlyTheSignature", 2,
     [](const Bytes&) {
         return Bytes{0x1f, 0x8b};
     },
     0, "truncated gzip input"},
    {"OnlyTheSignatureUnderAnotherName", 2,
     [](const Bytes&) {
         return Bytes{0x1f, 0x8b};
     },
     0, "truncated gzip input", "sig.rrd0"},
    {"MembersUnderAnotherName", 4,
     [](const Bytes& d) {
         return members(d, {F / 3, 3 * F + 2});
     },
     4, nullptr, "members.rrd0"},
};

// The cut in the deflate data leaves as many frames as zlib finds whole;
// -1 in the table stands for "all that the cut leaves", worked out here.
std::vector<MemberCase> memberCases()
{
    std::vector<MemberCase> cases(std::begin(kMemberCases), std::end(kMemberCases));
    for (MemberCase& c : cases) {
        if (c.complete >= 0)
            continue;
        const Bytes data = frames(c.frames);
        const Bytes gz = c.make(data);
        z_stream z;
        std::memset(&z, 0, sizeof(z));
        inflateInit2(&z, 16 + MAX_WBITS);
        Bytes out(data.size());
        z.next_in = const_cast<Bytef*>(gz.data());
        z.avail_in = uInt(gz.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        inflate(&z, Z_SYNC_FLUSH);
        c.complete = int(z.total_out / kFrameBytes);
        inflateEnd(&z);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, GzipMemberCases, ::testing::ValuesIn(memberCases()),
                         [](const ::testing::TestParamInfo<MemberCase>& i) { return std::string(i.param.name); });

TEST(GzipCutInTheData, SomeFramesComeBackBeforeTheCut)
{
    // Guards the table: the cut in the deflate data must leave some, not all.
    for (const MemberCase& c : memberCases()) {
        if (std::string(c.name) == "CutInTheDeflateData") {
            EXPECT_GT(c.complete, 0);
            EXPECT_LT(c.complete, c.frames);
        }
    }
}

// Reads the whole stream in pieces of `piece` bytes with rrd_fread.
Bytes readInPieces(const std::string& path, size_t piece, std::string& reason, int& eof)
{
    FilePtr in(rrd_open(path.c_str(), 'r'));
    EXPECT_EQ(rrd_is_open(in.get()), 1);
    Bytes all;
    Bytes buf(piece);
    for (;;) {
        const size_t got = rrd_fread(in.get(), buf.data(), piece);
        all.insert(all.end(), buf.begin(), buf.begin() + long(got));
        if (got < piece)
            break;
    }
    reason = rrd_strerror(in.get());
    eof = rrd_eof(in.get());
    return all;
}

struct PieceCase
{
    int frames;
    int gates;
    size_t piece;
};

TEST(GzipPieces, AnyPieceSizeGivesTheSameBytes)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // Small pieces over a small file; large ones over one of over a megabyte,
    // whose input is refilled many times. Members of uneven sizes at three
    // levels, one of a single byte.
    const PieceCase cases[] = {{3, 3, 1}, {3, 3, 7}, {40, 8, 4099}, {40, 8, 65536}, {40, 8, size_t(1) << 22}};
    for (const PieceCase& c : cases) {
        const Bytes data = framesOf(c.frames, c.gates, 7919u);
        const size_t a = data.size() / 3;
        Bytes gz = gzipMember(slice(data, 0, a), 1);
        append(gz, gzipMember(slice(data, a, a + 1), 9));
        append(gz, gzipMember(slice(data, a + 1, data.size()), 6));
        const std::string path = dir.path("pieces.rrd0.gz");
        writeFile(path, gz);

        std::string reason;
        int eof = 0;
        const Bytes got = readInPieces(path, c.piece, reason, eof);
        EXPECT_EQ(got.size(), data.size()) << "piece " << c.piece;
        EXPECT_TRUE(got == data) << "piece " << c.piece;
        EXPECT_EQ(eof, 1) << "piece " << c.piece;
        EXPECT_EQ(reason, "no error") << "piece " << c.piece;
    }
}

// The descriptor this process holds open on `path`, found among its open
// descriptors; -1 when there is none or several.
int descriptorOf(const std::string& path)
{
    char want[4096];
    if (!realpath(path.c_str(), want))
        return -1;
    int found = -1;
    DIR* d = opendir("/proc/self/fd");
    if (!d)
        return -1;
    while (dirent* e = readdir(d)) {
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        char target[4096];
        const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
        if (n <= 0)
            continue;
        target[n] = 0;
        if (std::strcmp(target, want) == 0) {
            if (found >= 0) {
                found = -1;
                break;
            }
            found = std::atoi(e->d_name);
        }
    }
    closedir(d);
    return found;
}

// A read of the disk that fails is no end: the bytes before it come, the
// read stops with the system's reason, and once the disk reads again the
// stream goes on where it stopped, every byte once, in order, to a clean
// end (the failure once seen stuck to the file and ended the stream with
// it). The file's descriptor fails with a folder put in its place and is
// mended by putting the file back with its position.
TEST(GzipReadError, TheStreamGoesOnOnceTheDiskReadsAgain)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // Stored blocks: the compressed file is as large as the data and takes
    // many refills of the input.
    const Bytes data = framesOf(24, 16, 2654435761u);
    const std::string path = dir.path("error.rrd0.gz");
    writeFile(path, gzipMember(data, 0));
    for (rrd_inflate_engine_t engine : {RRD_INFLATE_ISAL, RRD_INFLATE_ZLIB}) {
        RrdInflateEngineScope scope(engine);
        FilePtr in(rrd_open(path.c_str(), 'r'));
        ASSERT_EQ(rrd_is_open(in.get()), 1);
        Bytes all;
        Bytes buf(kFrameBytes);
        // The first piece, then the disk fails.
        ASSERT_EQ(rrd_fread(in.get(), buf.data(), 1000), 1000u) << "engine " << engine;
        all.insert(all.end(), buf.begin(), buf.begin() + 1000);
        const int fd = descriptorOf(path);
        ASSERT_GE(fd, 0) << "engine " << engine;
        const int saved = dup(fd); // shares the file position
        const int folder = open(dir.path("").c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(saved, 0);
        ASSERT_GE(folder, 0);
        ASSERT_EQ(dup2(folder, fd), fd);
        size_t got = 0;
        do {
            got = rrd_fread(in.get(), buf.data(), buf.size());
            all.insert(all.end(), buf.begin(), buf.begin() + long(got));
        } while (got == buf.size() && all.size() < data.size());
        ASSERT_LT(all.size(), data.size()) << "engine " << engine << ": the input must not hold the whole file";
        EXPECT_STREQ(rrd_strerror(in.get()), std::strerror(EISDIR)) << "engine " << engine;
        EXPECT_EQ(rrd_eof(in.get()), 0) << "engine " << engine;
        // The disk reads again.
        ASSERT_EQ(dup2(saved, fd), fd);
        close(saved);
        close(folder);
        for (;;) {
            got = rrd_fread(in.get(), buf.data(), buf.size());
            all.insert(all.end(), buf.begin(), buf.begin() + long(got));
            if (got < buf.size())
                break;
        }
        EXPECT_EQ(rrd_eof(in.get()), 1) << "engine " << engine << ": " << rrd_strerror(in.get());
        EXPECT_EQ(all.size(), data.size()) << "engine " << engine;
        EXPECT_TRUE(all == data) << "engine " << engine;
    }
}

TEST(GzipDamageStays, LaterReadsReportTheSameDamageAndPlaceNothing)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const Bytes data = frames(2);
    Bytes gz = gzipMember(data);
    gz[gz.size() - 8] ^= 0x01;
    const std::string path = dir.path("bad.rrd0.gz");
    writeFile(path, gz);
    FilePtr in(rrd_open(path.c_str(), 'r'));
    Bytes buf(data.size() + 10);
    EXPECT_EQ(rrd_fread(in.get(), buf.data(), buf.size()), data.size());
    EXPECT_STREQ(rrd_strerror(in.get()), "damaged gzip data: incorrect data check");
    EXPECT_EQ(rrd_fread(in.get(), buf.data(), buf.size()), 0u);
    EXPECT_STREQ(rrd_strerror(in.get()), "damaged gzip data: incorrect data check");
    EXPECT_EQ(rrd_eof(in.get()), 0);
}

#if defined(__x86_64__) || defined(__i386__)
// The processor's state components in use (XGETBV with ECX = 1); false
// when the processor cannot tell.
bool stateInUse(uint64_t* bits)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(0xd, 1, &a, &b, &c, &d) || !(a & (1u << 2)))
        return false;
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    *bits = uint64_t(hi) << 32 | lo;
    return true;
}

// The SSE code that converts a frame runs right after its read on the same
// thread; upper halves of the vector registers left in use by the inflater
// would slow every legacy SSE instruction of it down several times.
TEST(GzipVectorState, AReadLeavesNoUpperVectorHalvesInUse)
{
    uint64_t bits = 0;
    if (!stateInUse(&bits) || !__builtin_cpu_supports("avx"))
        GTEST_SKIP() << "the processor does not report the vector state in use";
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const Bytes data = framesOf(40, 8, 7919u);
    const std::string path = dir.path("state.rrd0.gz");
    writeFile(path, gzipMember(data, 6));
    for (rrd_inflate_engine_t engine : {RRD_INFLATE_ISAL, RRD_INFLATE_ZLIB}) {
        RrdInflateEngineScope scope(engine);
        FilePtr in(rrd_open(path.c_str(), 'r'));
        FramePtr fr(rrd_frame_create_default());
        int frames = 0;
        std::vector<uint64_t> after;
        while (rrd_read_frame(in.get(), fr.get()) == 0) {
            uint64_t now = 0;
            stateInUse(&now);
            after.push_back(now);
            ++frames;
        }
        EXPECT_EQ(frames, 40);
        for (size_t k = 0; k < after.size(); ++k) {
            // Bit 2: upper halves of YMM0-15; bit 6: upper halves of ZMM0-15.
            EXPECT_EQ(after[k] & ((1u << 2) | (1u << 6)), 0u) << "engine " << engine << ", frame " << k;
        }
    }
}
#endif

} // namespace
