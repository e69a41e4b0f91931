// Recordings cut short or damaged: every complete frame comes back, then a
// read error that names the damage; a file with the gzip signature is never
// read as a plain file. Also the reason of a RAW block numbered beyond any
// frame.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gzip_test_util.h"
#include "rrd.h"
#include "rrd_inflate.h"
#include "rrd_test_util.h"

using namespace rrdtest;

namespace {

const int kGates = 2;
const size_t kFrameBytes = size_t(RRD_HEADER_SIZE_RRD0 + kGates * RRD_DATABLOCK_SIZE);

Bytes frames(int count)
{
    Bytes data;
    for (int i = 0; i < count; ++i)
        append(data, rrd0Frame(kGates, 'A', 700 + i, uint32_t(i) * 31u));
    return data;
}

struct DamageCase
{
    const char* name;
    const char* file; // name of the damaged file
    int frames;       // frames written
    // Changes the compressed bytes.
    void (*damage)(Bytes& gz);
    int complete;       // complete frames expected back
    const char* reason; // expected text; null: a clean end
    // Makes the gzip file of the data in place of one zlib member.
    Bytes (*make)(const Bytes& data) = nullptr;
};

// Writes deflate bits as the format packs them: from the lowest bit of each
// byte on; Huffman codes go most significant bit first.
class BitWriter
{
public:
    void bits(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            bit((value >> i) & 1u);
    }
    void code(uint32_t code, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            bit((code >> i) & 1u);
    }
    Bytes finish()
    {
        if (mUsed > 0)
            mOut.push_back(mByte);
        mByte = 0;
        mUsed = 0;
        return mOut;
    }

private:
    void bit(uint32_t b)
    {
        mByte = uint8_t(mByte | (b << mUsed));
        if (++mUsed == 8) {
            mOut.push_back(mByte);
            mByte = 0;
            mUsed = 0;
        }
    }
    Bytes mOut;
    uint8_t mByte = 0;
    int mUsed = 0;
};

// A gzip member whose deflate data hold all but the last 4000 bytes of the
// data (well under the 32 KiB window), then a block that copies from 32768
// bytes back: further back than anything inflated. Every byte before that
// reference is sound; the ones a decoder makes from it are not.
Bytes memberWithInvalidBackReference(const Bytes& data)
{
    const Bytes head = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
    Bytes gz = head;
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    const size_t sound = data.size() - 4000;
    EXPECT_LT(sound, size_t(32768));
    Bytes out(deflateBound(&z, uLong(sound)) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(sound);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK); // ends on a byte boundary, the block not final
    out.resize(z.total_out);
    deflateEnd(&z);
    append(gz, out);
    BitWriter w;
    w.bits(1, 1); // final block
    w.bits(1, 2); // fixed Huffman codes
    for (int i = 0; i < 20; ++i)
        w.code(0x30 + data[sound + size_t(i)] % 144, 8); // literals 0..143
    w.code(1, 7);                                        // length 3
    w.code(29, 5);                                       // distances 24577..32768
    w.bits(8191, 13);                                    // 32768
    w.code(0, 7);                                        // end of block
    append(gz, w.finish());
    append(gz, Bytes(8, 0)); // a trailer that is never reached
    return gz;
}

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

class GzipDamage : public ::testing::TestWithParam<DamageCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    ScratchDir dir;
};

TEST_P(GzipDamage, GivesBackEveryCompleteFrameThenNamesTheDamage)
{
    const DamageCase& c = GetParam();
    const Bytes data = frames(c.frames);
    Bytes gz = c.make ? c.make(data) : gzipMember(data);
    c.damage(gz);
    const std::string path = dir.path(c.file);
    writeFile(path, gz);

    // Both inflaters give the same: every complete frame, then the reason.
    for (const rrd_inflate_engine_t engine : {RRD_INFLATE_ISAL, RRD_INFLATE_ZLIB}) {
        SCOPED_TRACE(engine == RRD_INFLATE_ISAL ? "isa-l" : "zlib");
        RrdInflateEngineScope scope(engine);
        const Outcome o = readAll(path);
        ASSERT_EQ(int(o.frames.size()), c.complete) << o.reason;
        for (int i = 0; i < c.complete; ++i)
            EXPECT_TRUE(o.frames[size_t(i)] == slice(data, size_t(i) * kFrameBytes, size_t(i + 1) * kFrameBytes))
                << "frame " << i;
        if (c.reason) {
            EXPECT_EQ(o.eof, 0) << "damaged, not ended";
            EXPECT_EQ(o.ok, 0);
            EXPECT_EQ(o.reason, c.reason);
        } else {
            EXPECT_EQ(o.eof, 1);
            EXPECT_EQ(o.ok, 1) << o.reason;
        }
    }
}

// The bytes a file gives through the library's reads until they stop.
Bytes streamBytes(const std::string& path)
{
    FilePtr in(rrd_open(path.c_str(), 'r'));
    Bytes all;
    uint8_t buf[5000];
    for (;;) {
        const size_t got = rrd_fread(in.get(), buf, sizeof(buf));
        all.insert(all.end(), buf, buf + got);
        if (got < sizeof(buf))
            return all;
    }
}

TEST(GzipDamage, AnInvalidBackReferenceGivesZlibsBytesWithEitherInflater)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const Bytes data = frames(2);
    const std::string path = dir.path("backref.rrd0.gz");
    writeFile(path, memberWithInvalidBackReference(data));
    Bytes byZlib;
    {
        RrdInflateEngineScope scope(RRD_INFLATE_ZLIB);
        byZlib = streamBytes(path);
    }
    // zlib stops right at the reference: the sound bytes and the literals.
    ASSERT_EQ(byZlib.size(), data.size() - 4000 + 20);
    EXPECT_TRUE(slice(byZlib, 0, data.size() - 4000) == slice(data, 0, data.size() - 4000));
    RrdInflateEngineScope scope(RRD_INFLATE_ISAL);
    for (int read = 0; read < 3; ++read) {
        SCOPED_TRACE(read);
        EXPECT_TRUE(streamBytes(path) == byZlib) << "the same bytes, every time";
    }
}

const DamageCase kDamageCases[] = {
    {"TrailerMissing", "a.rrd0.gz", 40, [](Bytes& gz) { gz.resize(gz.size() - 8); }, 40, "truncated gzip input"},
    // Well under 64 KB of data, cut in the middle of the deflate data.
    {"SmallFileCut", "b.rrd0.gz", 3, [](Bytes& gz) { gz.resize(gz.size() / 2); }, 1, "truncated gzip input"},
    {"OnlyTheHeader", "c.rrd0.gz", 3, [](Bytes& gz) { gz.resize(10); }, 0, "truncated gzip input"},
    {"WrongCrc", "d.rrd0.gz", 5, [](Bytes& gz) { gz[gz.size() - 8] ^= 0x55; }, 5,
     "damaged gzip data: incorrect data check"},
    {"WrongLength", "e.rrd0.gz", 5, [](Bytes& gz) { gz[gz.size() - 4] ^= 0x01; }, 5,
     "damaged gzip data: incorrect length check"},
    // A name without ".gz": the signature decides.
    {"CutUnderAnotherName", "f.rrd0", 3, [](Bytes& gz) { gz.resize(gz.size() - 8); }, 3, "truncated gzip input"},
    {"IntactUnderAnotherName", "g.rrd0", 4, [](Bytes&) {}, 4, nullptr},
    {"Intact", "h.rrd0.gz", 4, [](Bytes&) {}, 4, nullptr},
    // A frame and a half inflated soundly, then a reference to before the
    // data's start: the decoder's copy of the failing block is not kept.
    {"InvalidBackReference", "i.rrd0.gz", 2, [](Bytes&) {}, 1, "damaged gzip data: invalid distance too far back",
     memberWithInvalidBackReference},
};

INSTANTIATE_TEST_SUITE_P(Recordings, GzipDamage, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });

TEST(GzipMembers, MembersOneAfterAnotherReadAsOneStream)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const Bytes data = frames(6);
    Bytes gz = gzipMember(slice(data, 0, 2 * kFrameBytes + 100));
    append(gz, gzipMember(slice(data, 2 * kFrameBytes + 100, data.size())));
    const std::string path = dir.path("m.rrd0.gz");
    writeFile(path, gz);
    const Outcome o = readAll(path);
    ASSERT_EQ(o.frames.size(), 6u);
    EXPECT_TRUE(o.frames[5] == slice(data, 5 * kFrameBytes, 6 * kFrameBytes));
    EXPECT_EQ(o.eof, 1);
    EXPECT_EQ(o.ok, 1) << o.reason;
}

TEST(GzipMembers, GarbageBehindTheLastMemberIsNamedAfterTheFrames)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const Bytes data = frames(2);
    Bytes gz = gzipMember(data);
    append(gz, Bytes{'n', 'o', 't', ' ', 'g', 'z'});
    const std::string path = dir.path("t.rrd0.gz");
    writeFile(path, gz);
    const Outcome o = readAll(path);
    EXPECT_EQ(o.frames.size(), 2u);
    EXPECT_EQ(o.eof, 0);
    EXPECT_EQ(o.reason, "trailing data after the gzip stream");
}

TEST(GzipWriter, ACutRecordingOfTheLibraryReadsBackToItsLastCompleteFrame)
{
    // As the record task leaves a file when the program dies: the library's
    // own writer, the trailer and a part of the last frame missing.
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const Bytes data = frames(30);
    const std::string good = dir.path("good.rrd0.gz");
    {
        FilePtr out(rrd_open(good.c_str(), 'w'));
        ASSERT_EQ(rrd_fwrite(out.get(), data.data(), data.size()), data.size());
        ASSERT_EQ(rrd_close(out.release()), 0);
    }
    Bytes gz = readFile(good);
    gz.resize(gz.size() - 8);
    const std::string cut = dir.path("cut.rrd0.gz");
    writeFile(cut, gz);
    const Outcome o = readAll(cut);
    EXPECT_EQ(o.frames.size(), 30u);
    EXPECT_EQ(o.reason, "truncated gzip input");
    EXPECT_EQ(o.eof, 0);
}

// ---- RAW block numbers ----------------------------------------------------------

TEST(RawBlocks, ABlockNumberedBeyondAnyFrameHasAReason)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.path("raw.rrd");
    writeFile(path, rawBlocks({0, 200, 0}, 5));
    FilePtr in(rrd_open(path.c_str(), 'r'));
    ASSERT_EQ(rrd_is_open(in.get()), 1);
    FramePtr fr(rrd_frame_create_default());
    EXPECT_EQ(rrd_read_frame(in.get(), fr.get()), -1);
    EXPECT_EQ(rrd_eof(in.get()), 0);
    EXPECT_EQ(rrd_is_ok(in.get()), 0);
    EXPECT_STREQ(rrd_strerror(in.get()), rrd_frame_strerror(RRD_FRAME_RG_ERROR));
}

// ---- plain data cut short --------------------------------------------------------

struct CutCase
{
    const char* name;
    Bytes (*make)();
    int complete;      // frames expected back, each equal to its image
    size_t frameBytes; // size of each of them
    bool cut;          // the end comes with "data end inside a frame"
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlainCut : public ::testing::TestWithParam<CutCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    ScratchDir dir;
};

TEST_P(PlainCut, DataCutInsideAFrameIsNoCleanEnd)
{
    const CutCase& c = GetParam();
    const Bytes data = c.make();
    const std::string path = dir.path("cut.rrd0");
    writeFile(path, data);
    const Outcome o = readAll(path);
    ASSERT_EQ(int(o.frames.size()), c.complete);
    for (int i = 0; i < c.complete; ++i)
        EXPECT_TRUE(o.frames[size_t(i)] == slice(data, size_t(i) * c.frameBytes, size_t(i + 1) * c.frameBytes))
            << "frame " << i;
    EXPECT_EQ(o.eof, 1);
    if (c.cut) {
        EXPECT_EQ(o.ok, 0);
        EXPECT_EQ(o.reason, rrd_frame_strerror(RRD_FRAME_CUT_ERROR));
    } else {
        EXPECT_EQ(o.ok, 1) << o.reason;
    }
}

Bytes cutTo(Bytes b, size_t n)
{
    b.resize(n);
    return b;
}

const size_t kRawFrame = size_t(3 * RRD_DATABLOCK_SIZE);

const CutCase kCutCases[] = {
    {"Empty", [] { return Bytes(); }, 0, kFrameBytes, false},
    {"WholeFrames", [] { return frames(3); }, 3, kFrameBytes, false},
    {"InsideTheMagic", [] { return cutTo(frames(1), 2); }, 0, kFrameBytes, true},
    {"InsideTheFirstHeader", [] { return cutTo(frames(2), 900); }, 0, kFrameBytes, true},
    {"InsideTheFirstBlocks", [] { return cutTo(frames(2), kFrameBytes - 1); }, 0, kFrameBytes, true},
    {"InsideTheThirdFrame", [] { return cutTo(frames(3), 2 * kFrameBytes + 5000); }, 2, kFrameBytes, true},
    {"RrdInsideTheSecondFrame",
     [] {
         Bytes b = rrdFrame(2, 1600000000, 0, 1);
         append(b, cutTo(rrdFrame(2, 1600000001, 0, 2), 100));
         return b;
     },
     1, size_t(10 + 2 * RRD_DATABLOCK_SIZE), true},
    // A RAW stream's last frame has no block 0 behind it: it is whole when
    // it holds as many blocks as the one before.
    {"RawWholeFrames",
     [] {
         return rawBlocks({0, 1, 2, 0, 1, 2, 0, 1, 2}, 3);
     },
     3, kRawFrame, false},
    {"RawOneFrame",
     [] {
         return rawBlocks({0, 1, 2}, 3);
     },
     1, kRawFrame, false},
    {"RawLastFrameShort",
     [] {
         return rawBlocks({0, 1, 2, 0, 1}, 3);
     },
     1, kRawFrame, true},
    {"RawInsideABlock",
     [] {
         return cutTo(rawBlocks({0, 1, 2, 0, 1, 2}, 3), 5 * RRD_DATABLOCK_SIZE + 7);
     },
     1, kRawFrame, true},
};

INSTANTIATE_TEST_SUITE_P(Files, PlainCut, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<CutCase>& i) { return std::string(i.param.name); });

TEST(Garbage, RandomBytesGiveNoFrameAndAReason)
{
    // Seeded, so that every run reads the same 4 MB.
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        std::mt19937 gen(seed);
        Bytes data(size_t(4) << 20);
        for (uint8_t& b : data)
            b = uint8_t(gen());
        const std::string path = dir.path("random-" + std::to_string(seed) + ".rrd");
        writeFile(path, data);
        const Outcome o = readAll(path);
        EXPECT_EQ(o.frames.size(), 0u) << "seed " << seed;
        EXPECT_EQ(o.ok, 0) << "seed " << seed;
        EXPECT_NE(o.reason, "no error");
    }
}

// ---- data that are no recording ---------------------------------------------------

// The first frame needs a header the formats allow and blocks numbered in
// order; anything else gives no frame at all, however it happens to parse.
struct NoFrameCase
{
    const char* name;
    const char* file;
    Bytes (*make)();
    int frameErrno;
};

void PrintTo(const NoFrameCase& c, std::ostream* os)
{
    *os << c.name;
}

using NoRecording = ScratchSuite<NoFrameCase>;

TEST_P(NoRecording, GivesNoFrameAndSaysWhy)
{
    const NoFrameCase& c = GetParam();
    const std::string path = dir.path(c.file);
    writeFile(path, c.make());
    const Outcome o = readAll(path);
    EXPECT_EQ(o.frames.size(), 0u);
    EXPECT_EQ(o.ok, 0);
    EXPECT_EQ(o.eof, 0) << "refused, not ended";
    EXPECT_EQ(o.reason, rrd_frame_strerror(c.frameErrno));
}

Bytes repeat(const Bytes& b, int times)
{
    Bytes out;
    for (int i = 0; i < times; ++i)
        append(out, b);
    return out;
}

rrd_info infoWithUsec(int32_t usec)
{
    rrd_info info = makeInfo(2, 'A', 1);
    info.tv_usec = usec;
    return info;
}

Bytes randomData()
{
    std::mt19937 gen(11);
    Bytes data(size_t(1) << 16);
    for (uint8_t& b : data)
        b = uint8_t(gen());
    return data;
}

const NoFrameCase kNoFrameCases[] = {
    // Bytes that parse as RRD frames of no range gate, one after another.
    {"RrdOfNoGate", "zero.rrd", [] { return repeat(rrdFrame(0, 1600000000, 0, 1), 50); }, RRD_FRAME_FORMAT_ERROR},
    {"Rrd0OfNoGate", "zero.rrd0", [] { return repeat(rrd0Frame(makeInfo(0, 'A', 1), 0, 1), 3); },
     RRD_FRAME_FORMAT_ERROR},
    {"RrdMicrosecondsOfASecond", "usec.rrd", [] { return rrdFrame(2, 1600000000, 1000000, 1); },
     RRD_FRAME_FORMAT_ERROR},
    {"RrdNegativeMicroseconds", "neg.rrd", [] { return rrdFrame(2, 1600000000, -1, 1); }, RRD_FRAME_FORMAT_ERROR},
    {"Rrd0MicrosecondsBeyondASecond", "usec.rrd0", [] { return rrd0Frame(infoWithUsec(2000000), 2, 1); },
     RRD_FRAME_FORMAT_ERROR},
    {"RrdFirstBlockNotZero", "block.rrd",
     [] {
         Bytes b = rrdFrame(2, 1600000000, 0, 1);
         b[10] = 5;
         return b;
     },
     RRD_FRAME_FORMAT_ERROR},
    {"Rrd0LaterBlockOutOfOrder", "order.rrd0",
     [] {
         Bytes b = rrd0Frame(3, 'A', 1, 1);
         b[size_t(RRD_HEADER_SIZE_RRD0 + RRD_DATABLOCK_SIZE)] = 7;
         return b;
     },
     RRD_FRAME_RG_ERROR},
    // A gzip file whose signature lost a bit: its compressed bytes are no frames.
    {"GzipWithAFlippedSignatureBit", "flipped.rrd0.gz",
     [] {
         Bytes gz = gzipMember(frames(4));
         gz[1] ^= 0x01;
         return gz;
     },
     RRD_FRAME_FORMAT_ERROR},
    {"RandomBytes", "random.rrd", randomData, RRD_FRAME_FORMAT_ERROR},
};

INSTANTIATE_TEST_SUITE_P(Data, NoRecording, ::testing::ValuesIn(kNoFrameCases),
                         [](const ::testing::TestParamInfo<NoFrameCase>& i) { return std::string(i.param.name); });

// ---- the end of RAW data in a gzip file ------------------------------------------

// A RAW frame has no length: the last one is whole once the data stop right
// behind a block and it holds as many blocks as the one before. It is
// delivered also when the gzip stream fails behind it, as the last RRD0
// frame is; the failure comes with the next read.
struct RawEndCase
{
    const char* name;
    void (*change)(Bytes& gz);
    int complete;       // of the 6 frames
    const char* reason; // null: a clean end
};

void PrintTo(const RawEndCase& c, std::ostream* os)
{
    *os << c.name;
}

using RawGzipEnd = ScratchSuite<RawEndCase>;

TEST_P(RawGzipEnd, TheLastWholeFrameComesBeforeTheReason)
{
    const RawEndCase& c = GetParam();
    const int gates = 3;
    Bytes data;
    for (int i = 0; i < 6; ++i)
        append(data, rawFrame(gates, uint32_t(i) + 3));
    Bytes gz = gzipMember(data);
    c.change(gz);
    const std::string path = dir.path("raw.rrd.gz");
    writeFile(path, gz);
    const Outcome o = readAll(path);
    const size_t frameBytes = size_t(gates * RRD_DATABLOCK_SIZE);
    ASSERT_EQ(int(o.frames.size()), c.complete) << o.reason;
    for (int i = 0; i < c.complete; ++i)
        EXPECT_TRUE(o.frames[size_t(i)] == slice(data, size_t(i) * frameBytes, size_t(i + 1) * frameBytes))
            << "frame " << i;
    expectEnd(o, c.reason);
}

const RawEndCase kRawEndCases[] = {
    {"Intact", [](Bytes&) {}, 6, nullptr},
    {"ZeroPadding", [](Bytes& gz) { gz.resize(gz.size() + 4096, 0); }, 6, nullptr},
    {"ASingleZero", [](Bytes& gz) { gz.push_back(0); }, 6, nullptr},
    {"TrailingBytes",
     [](Bytes& gz) {
         append(gz, Bytes{'e', 'n', 'd'});
     },
     6, "trailing data after the gzip stream"},
    {"TrailerMissing", [](Bytes& gz) { gz.resize(gz.size() - 8); }, 6, "truncated gzip input"},
    {"TrailerCutInTheLength", [](Bytes& gz) { gz.resize(gz.size() - 2); }, 6, "truncated gzip input"},
    {"WrongCrc", [](Bytes& gz) { gz[gz.size() - 8] ^= 0x01; }, 6, "damaged gzip data: incorrect data check"},
    {"WrongLength", [](Bytes& gz) { gz[gz.size() - 1] ^= 0x01; }, 6, "damaged gzip data: incorrect length check"},
};

INSTANTIATE_TEST_SUITE_P(Ends, RawGzipEnd, ::testing::ValuesIn(kRawEndCases),
                         [](const ::testing::TestParamInfo<RawEndCase>& i) { return std::string(i.param.name); });

} // namespace
