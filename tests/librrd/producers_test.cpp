// Recordings as the field's tools write them. Each case makes its file at
// test time with the real program from a plain RRD0, RRD or RAW file that
// the library wrote: gzip files of many producers and variants, other
// single compressed files and archives of every common form. Each must give
// exactly the plain file's frames and a clean end. Archives cut short give
// the frames before the cut and the archive library's own reason. A gzip
// file of the real gzip, damaged in each way a copy meets on its way, gives
// every whole frame before the damage, then a reason that names it; zero
// padding behind the last member is a clean end. A case whose program is
// not installed is skipped with the program's name.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "gzip_test_util.h"
#include "rrd.h"
#include "rrd_inflate.h"
#include "rrd_test_util.h"

using namespace rrdtest;

namespace {

// Six frames of six gates: more than the 128 KiB blocks pigz compresses
// one by one, so its variants give several blocks or members.
const int kFrames = 6;
const int kGates = 6;

const char* formatName(rrd_fileformat_t format)
{
    switch (format) {
    case RRD_FF_RRD0:
        return "rrd0";
    case RRD_FF_RRD:
        return "rrd";
    default:
        return "raw";
    }
}

// The plain file of one format, written with the library, and the frames
// the library reads back from it.
struct Plain
{
    std::string name; // in the scratch directory
    Bytes bytes;
    std::vector<Bytes> frames;
    size_t frameBytes = 0;
};

// kFrames frames of `format`, written through the library's writer.
void writePlain(const std::string& path, rrd_fileformat_t format)
{
    FilePtr out(rrd_open(path.c_str(), 'w'));
    ASSERT_EQ(rrd_is_open(out.get()), 1) << rrd_strerror(out.get());
    for (int i = 0; i < kFrames; ++i) {
        FramePtr fr(rrd_frame_create(format, kGates));
        ASSERT_TRUE(fr);
        const uint32_t seed = uint32_t(i) * 7u + 1u;
        for (int g = 0; g < kGates; ++g) {
            const Bytes b = block(uint32_t(g), seed);
            std::memcpy(rrd_frame_datablock(fr.get(), g), b.data(), b.size());
        }
        if (format == RRD_FF_RRD0) {
            *fr->info = makeInfo(kGates, i % 2 ? 'B' : 'A', 1600000000 + i);
        } else if (format == RRD_FF_RRD) {
            const int32_t tv[2] = {1600000000 + i, 1000 * i};
            const uint16_t n = kGates;
            std::memcpy(fr->buffer, tv, sizeof(tv));
            std::memcpy(fr->buffer + 8, &n, sizeof(n));
        }
        ASSERT_EQ(rrd_write_frame(out.get(), fr.get(), nullptr), 0) << rrd_strerror(out.get());
    }
    ASSERT_EQ(rrd_close(out.release()), 0);
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// The first of the space-separated programs that is not installed; empty
// when all are.
std::string missingTool(const char* tools)
{
    std::istringstream in(tools);
    std::string tool;
    while (in >> tool) {
        const std::string probe = "command -v '" + tool + "' >/dev/null 2>&1";
        if (std::system(probe.c_str()) != 0)
            return tool;
    }
    return std::string();
}

std::string expand(std::string text, const std::string& in, const std::string& out)
{
    const std::pair<std::string, std::string> fields[] = {{"{in}", in}, {"{out}", out}};
    for (const auto& [key, value] : fields) {
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

// Runs a shell command in `dir`; what it prints is shown when it fails.
::testing::AssertionResult runIn(const std::string& dir, const std::string& command)
{
    const std::string log = dir + "/tool.log";
    const std::string line = "cd '" + dir + "' && { " + command + " ; } >'" + log + "' 2>&1";
    const int rc = std::system(line.c_str());
    if (rc == 0)
        return ::testing::AssertionSuccess();
    const Bytes said = readFile(log);
    return ::testing::AssertionFailure() << "`" << command << "` failed (" << rc
                                         << "): " << std::string(said.begin(), said.end());
}

// The file read with each inflater of the library: gzip data must give
// the same with both.
std::vector<std::pair<const char*, Outcome>> readWithEachEngine(const std::string& path)
{
    std::vector<std::pair<const char*, Outcome>> outcomes;
    for (const auto& [name, engine] :
         {std::make_pair("isa-l", RRD_INFLATE_ISAL), std::make_pair("zlib", RRD_INFLATE_ZLIB)}) {
        RrdInflateEngineScope scope(engine);
        outcomes.emplace_back(name, readAll(path));
    }
    return outcomes;
}

class ProducerTestBase : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }

    // Writes the plain file of `format` and checks that it reads back as
    // itself, frame by frame, to a clean end.
    void makePlain(rrd_fileformat_t format)
    {
        plain.name = std::string("frames.") + formatName(format);
        ASSERT_NO_FATAL_FAILURE(writePlain(dir.path(plain.name), format));
        plain.bytes = readFile(dir.path(plain.name));
        const Outcome o = readAll(dir.path(plain.name));
        ASSERT_EQ(o.reason, "no error");
        ASSERT_EQ(o.eof, 1);
        ASSERT_EQ(int(o.frames.size()), kFrames);
        plain.frames = o.frames;
        plain.frameBytes = plain.bytes.size() / kFrames;
        Bytes joined;
        for (const Bytes& f : plain.frames) {
            ASSERT_EQ(f.size(), plain.frameBytes);
            append(joined, f);
        }
        ASSERT_TRUE(joined == plain.bytes) << "the frames read are the file's bytes";
    }

    // The plain file of `format` and, made from it by `command`, `output`;
    // the output's name.
    std::string produce(rrd_fileformat_t format, const char* output, const char* command)
    {
        makePlain(format);
        const std::string name = expand(output, plain.name, "");
        EXPECT_TRUE(runIn(dir.dir(), expand(command, plain.name, name)));
        return name;
    }

    ScratchDir dir;
    Plain plain;
};

// ---- producers and archive forms ------------------------------------------------

struct ProducerCase
{
    const char* name;
    const char* tools;   // the programs the command needs
    const char* output;  // the file the command makes; {in} is the plain file's name
    const char* command; // run in the scratch directory; {in} the plain file, {out} the output
};

void PrintTo(const ProducerCase& c, std::ostream* os)
{
    *os << c.name;
}

using ProducerParam = std::tuple<ProducerCase, rrd_fileformat_t>;

class Producer : public ProducerTestBase, public ::testing::WithParamInterface<ProducerParam>
{
};

TEST_P(Producer, GivesThePlainFilesFramesAndEndsClean)
{
    const ProducerCase& c = std::get<0>(GetParam());
    const std::string missing = missingTool(c.tools);
    if (!missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    std::string output;
    ASSERT_NO_FATAL_FAILURE(output = produce(std::get<1>(GetParam()), c.output, c.command));

    for (const auto& [engine, o] : readWithEachEngine(dir.path(output))) {
        SCOPED_TRACE(engine);
        EXPECT_EQ(o.reason, "no error");
        EXPECT_EQ(o.eof, 1);
        EXPECT_EQ(o.ok, 1);
        ASSERT_EQ(o.frames.size(), plain.frames.size());
        for (size_t i = 0; i < o.frames.size(); ++i)
            EXPECT_TRUE(o.frames[i] == plain.frames[i]) << "frame " << i;
    }
}

// Splits the plain file at a third plus a few bytes, inside a frame.
#define SPLIT_INTO_PARTS "n=$(( $(wc -c < {in}) / 3 + 7 )); head -c $n {in} > part1 && tail -c +$((n + 1)) {in} > part2"

const ProducerCase kSingleFiles[] = {
    {"Gzip1", "gzip", "{in}.gz", "gzip -1 -c {in} > {out}"},
    {"Gzip6", "gzip", "{in}.gz", "gzip -6 -c {in} > {out}"},
    {"Gzip9", "gzip", "{in}.gz", "gzip -9 -c {in} > {out}"},
    {"GzipWithoutName", "gzip", "{in}.gz", "gzip -n -c {in} > {out}"},
    {"PigzDefault", "pigz", "{in}.gz", "pigz -c {in} > {out}"},
    {"PigzEightThreads", "pigz", "{in}.gz", "pigz -p 8 -c {in} > {out}"},
    {"PigzIndependentBlocks", "pigz", "{in}.gz", "pigz --independent -c {in} > {out}"},
    {"PigzRsyncable", "pigz", "{in}.gz", "pigz --rsyncable -c {in} > {out}"},
    {"PigzZopfli", "pigz", "{in}.gz", "pigz -11 -c {in} > {out}"},
    {"PigzStoredBlocks", "pigz", "{in}.gz", "pigz -0 -c {in} > {out}"},
    // bgzip ends the file with an empty member.
    {"Bgzip", "bgzip", "{in}.gz", "bgzip -c {in} > {out}"},
    {"Zopfli", "zopfli", "{in}.gz", "zopfli -c {in} > {out}"},
    {"SevenZipGzip", "7z", "{in}.gz", "7z a -tgzip -bd -bso0 -bsp0 {out} {in}"},
    {"GzipMembers", "gzip", "{in}.gz", SPLIT_INTO_PARTS " && gzip -c part1 > {out} && gzip -9 -n -c part2 >> {out}"},
    {"GzipMembersWithEmptyOnes", "gzip", "{in}.gz",
     SPLIT_INTO_PARTS " && gzip -c < /dev/null > {out} && gzip -c part1 >> {out} && gzip -c < /dev/null >> {out}"
                      " && gzip -c part2 >> {out} && gzip -c < /dev/null >> {out}"},
    {"MembersOfDifferentProducers", "pigz bgzip", "{in}.gz",
     SPLIT_INTO_PARTS " && pigz -c part1 > {out} && bgzip -c part2 >> {out}"},
    {"Zstd", "zstd", "{in}.zst", "zstd -q -c {in} > {out}"},
    {"Xz", "xz", "{in}.xz", "xz -c {in} > {out}"},
    {"Bzip2", "bzip2", "{in}.bz2", "bzip2 -c {in} > {out}"},
    {"Lz4", "lz4", "{in}.lz4", "lz4 -q -c {in} > {out}"},
    {"Compress", "compress", "{in}.Z", "compress -c {in} > {out}"},
    // The content decides, not the name.
    {"ZstdUnderAPlainName", "zstd", "zstd-{in}", "zstd -q -c {in} > {out}"},
    {"XzUnderAPlainName", "xz", "xz-{in}", "xz -c {in} > {out}"},
    {"Bzip2UnderAPlainName", "bzip2", "bzip2-{in}", "bzip2 -c {in} > {out}"},
};

const ProducerCase kArchives[] = {
    {"Tar", "tar", "{in}.tar", "tar -cf {out} {in}"},
    {"Pax", "tar", "{in}.tar", "tar --format=pax -cf {out} {in}"},
    {"TarGz", "tar gzip", "{in}.tar.gz", "tar -czf {out} {in}"},
    {"Tgz", "tar gzip", "{in}.tgz", "tar -czf {out} {in}"},
    {"TarGzOfPigz", "tar pigz", "{in}.tar.gz", "tar -cf - {in} | pigz -c > {out}"},
    {"TarGzOfTwoEntries", "tar gzip", "{in}.tar.gz", SPLIT_INTO_PARTS " && tar -czf {out} part1 part2"},
    {"TarBz2", "tar bzip2", "{in}.tar.bz2", "tar -cjf {out} {in}"},
    {"TarXz", "tar xz", "{in}.tar.xz", "tar -cJf {out} {in}"},
    {"TarZst", "tar zstd", "{in}.tar.zst", "tar --zstd -cf {out} {in}"},
    {"ZipStored", "zip", "{in}.zip", "zip -q -0 {out} {in}"},
    {"ZipDeflated", "zip", "{in}.zip", "zip -q -9 {out} {in}"},
    {"ZipStreamed", "zip", "{in}.zip", "zip -q - - < {in} > {out}"},
    {"Zip64", "zip", "{in}.zip", "zip -q -fz {out} {in}"},
    {"ZipOfTwoEntries", "zip", "{in}.zip", SPLIT_INTO_PARTS " && zip -q {out} part1 part2"},
    {"SevenZip", "7z", "{in}.7z", "7z a -bd -bso0 -bsp0 {out} {in}"},
    {"Cpio", "cpio", "{in}.cpio", "echo {in} | cpio -o -H newc --quiet > {out}"},
    {"Ar", "ar", "{in}.a", "ar rc {out} {in}"},
};

const rrd_fileformat_t kFormats[] = {RRD_FF_RRD0, RRD_FF_RRD, RRD_FF_RAW};

std::string producerName(const ::testing::TestParamInfo<ProducerParam>& i)
{
    return std::string(std::get<0>(i.param).name) + "_" + formatName(std::get<1>(i.param));
}

INSTANTIATE_TEST_SUITE_P(SingleFiles, Producer,
                         ::testing::Combine(::testing::ValuesIn(kSingleFiles), ::testing::ValuesIn(kFormats)),
                         producerName);
INSTANTIATE_TEST_SUITE_P(Archives, Producer,
                         ::testing::Combine(::testing::ValuesIn(kArchives), ::testing::ValuesIn(kFormats)),
                         producerName);

// ---- archives cut short -------------------------------------------------------------

const char* const kNoText = "(no text)";

// What libarchive itself says reading the file to its end; empty when it
// ends clean, kNoText when it fails without saying why.
std::string libarchiveReason(const std::string& path)
{
    struct archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    int r = archive_read_open_filename(a, path.c_str(), 32768);
    if (r == ARCHIVE_OK) {
        std::vector<char> buf(1 << 16);
        struct archive_entry* entry = nullptr;
        while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
            la_ssize_t n;
            while ((n = archive_read_data(a, buf.data(), buf.size())) > 0) {
            }
            if (n < 0) {
                r = int(n);
                break;
            }
        }
    }
    const char* text = archive_error_string(a);
    const std::string reason = r == ARCHIVE_EOF ? std::string() : std::string(text ? text : kNoText);
    archive_read_free(a);
    return reason;
}

// Every frame the file gives and the state its stream is left in; an open
// that fails is an outcome too: a cut 7z archive has lost the index that
// stands at its end, so nothing of it can be read.
Outcome readAllOrFailedOpen(const std::string& path)
{
    FilePtr in(rrd_open(path.c_str(), 'r'));
    if (rrd_is_open(in.get()) == 1)
        return readAll(path);
    Outcome o;
    o.eof = rrd_eof(in.get());
    o.ok = rrd_is_ok(in.get());
    o.reason = rrd_strerror(in.get());
    return o;
}

struct CutArchiveCase
{
    ProducerCase archive;
    bool stored; // the entry's bytes stand in the archive as they are
};

void PrintTo(const CutArchiveCase& c, std::ostream* os)
{
    *os << c.archive.name;
}

// The archive forms of the table above that are cut, by name.
std::vector<CutArchiveCase> archivesToCut()
{
    std::vector<CutArchiveCase> cases;
    for (const auto& [name, stored] : std::initializer_list<std::pair<const char*, bool>>{
             {"Tar", true}, {"ZipStored", true}, {"ZipDeflated", false}, {"SevenZip", false}, {"Cpio", true}}) {
        for (const ProducerCase& c : kArchives)
            if (std::strcmp(c.name, name) == 0)
                cases.push_back({c, stored});
    }
    return cases;
}

using CutArchiveParam = std::tuple<CutArchiveCase, rrd_fileformat_t>;

class CutArchive : public ProducerTestBase, public ::testing::WithParamInterface<CutArchiveParam>
{
};

TEST_P(CutArchive, GivesTheFramesBeforeTheCutThenTheArchiveLibrarysReason)
{
    const CutArchiveCase& c = std::get<0>(GetParam());
    const std::string missing = missingTool(c.archive.tools);
    if (!missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    ASSERT_NO_FATAL_FAILURE(makePlain(std::get<1>(GetParam())));
    const std::string output = expand(c.archive.output, plain.name, "");
    ASSERT_TRUE(runIn(dir.dir(), expand(c.archive.command, plain.name, output)));
    Bytes bytes = readFile(dir.path(output));
    const size_t at = bytes.size() / 2;
    bytes.resize(at);
    writeFile(dir.path(output), bytes);
    const std::string own = libarchiveReason(dir.path(output));
    ASSERT_FALSE(own.empty()) << "libarchive finds the cut itself";

    const Outcome o = readAllOrFailedOpen(dir.path(output));
    ASSERT_LE(o.frames.size(), plain.frames.size()) << o.reason;
    for (size_t i = 0; i < o.frames.size(); ++i)
        EXPECT_TRUE(o.frames[i] == plain.frames[i]) << "frame " << i;
    if (c.stored) {
        // Less than a kilobyte of headers stands before the entry's bytes.
        EXPECT_GE(o.frames.size(), (at - 1024) / plain.frameBytes);
    }
    EXPECT_EQ(o.ok, 0);
    if (own != kNoText) {
        EXPECT_EQ(o.reason, own);
    } else {
        // libarchive fails some cut archives (7z, cpio) without a text: the
        // reason must still say more than that the archive failed, and not
        // blame the frames.
        for (const char* vague : {"no error", "archive error", rrd_frame_strerror(RRD_FRAME_CUT_ERROR)})
            EXPECT_NE(o.reason, vague);
        EXPECT_FALSE(o.reason.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Archives, CutArchive,
                         ::testing::Combine(::testing::ValuesIn(archivesToCut()), ::testing::ValuesIn(kFormats)),
                         [](const ::testing::TestParamInfo<CutArchiveParam>& i) {
                             return std::string(std::get<0>(i.param).archive.name) + "_" +
                                    formatName(std::get<1>(i.param));
                         });

// ---- damaged gzip files -----------------------------------------------------------

// Bytes zlib inflates from the start of one gzip member, however it ends.
size_t inflatedBytes(const Bytes& gz)
{
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
    Bytes out(1 << 16);
    z.next_in = const_cast<Bytef*>(gz.data());
    z.avail_in = uInt(gz.size());
    int rc;
    do {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
    } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    const size_t n = size_t(z.total_out);
    inflateEnd(&z);
    return n;
}

// Whether the reason is one of a frame that fails validation (any code
// with a text of its own, but the cut, which is no verdict on the frame).
bool isValidationReason(const std::string& reason)
{
    const std::string unknown = rrd_frame_strerror(-1);
    for (int e = RRD_FRAME_RG_ERROR; e < 32; ++e)
        if (e != RRD_FRAME_CUT_ERROR && reason == rrd_frame_strerror(e) && reason != unknown)
            return true;
    return false;
}

enum class End
{
    Clean,    // every frame, then the end of the data
    Damage,   // the frames before the damage, then the reason
    Trailing, // every frame, then the reason: bytes follow that are no gzip member
};

struct DamageCase
{
    const char* name;
    // Where the damage begins in the intact file of `size` bytes; the whole
    // frames that the bytes before it inflate to must all arrive.
    size_t (*at)(size_t size);
    void (*damage)(Bytes& gz, size_t at);
    End end;
    const char* reason; // a part of the reason that stays stable
    // The damage changes the inflated bytes: frames of the changed bytes may
    // still follow (the trailer's check finds the damage only at the end),
    // and the validation of such a frame may be the first to fail.
    bool changesTheData = false;
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

size_t fromEnd(size_t size, size_t n)
{
    return size - n;
}

void cut(Bytes& gz, size_t at)
{
    gz.resize(at);
}

void flipBit(Bytes& gz, size_t at)
{
    gz[at] ^= 0x10;
}

void zeros(Bytes& gz, size_t n)
{
    gz.insert(gz.end(), n, 0);
}

void text(Bytes& gz, const char* s)
{
    gz.insert(gz.end(), s, s + std::strlen(s));
}

const DamageCase kDamageCases[] = {
    {"CutInTheHeader", [](size_t) { return size_t(6); }, cut, End::Damage, "truncated gzip input"},
    {"CutAfterTheHeader", [](size_t) { return size_t(10); }, cut, End::Damage, "truncated gzip input"},
    {"CutAQuarterIn", [](size_t s) { return s / 4; }, cut, End::Damage, "truncated gzip input"},
    {"CutHalfway", [](size_t s) { return s / 2; }, cut, End::Damage, "truncated gzip input"},
    {"CutThreeQuartersIn", [](size_t s) { return s * 3 / 4; }, cut, End::Damage, "truncated gzip input"},
    {"CutBeforeTheTrailer", [](size_t s) { return fromEnd(s, 8); }, cut, End::Damage, "truncated gzip input"},
    {"CutInTheCrc", [](size_t s) { return fromEnd(s, 6); }, cut, End::Damage, "truncated gzip input"},
    {"CutInTheLength", [](size_t s) { return fromEnd(s, 2); }, cut, End::Damage, "truncated gzip input"},
    {"LastByteMissing", [](size_t s) { return fromEnd(s, 1); }, cut, End::Damage, "truncated gzip input"},
    {"FlippedBitInTheData", [](size_t s) { return s / 2; }, flipBit, End::Damage, "damaged gzip data", true},
    {"FlippedBitInTheCrc", [](size_t s) { return fromEnd(s, 7); }, flipBit, End::Damage, "incorrect data check"},
    {"FlippedBitInTheLength", [](size_t s) { return fromEnd(s, 3); }, flipBit, End::Damage, "incorrect length check"},
    {"OneZeroByte", [](size_t s) { return s; }, [](Bytes& gz, size_t) { zeros(gz, 1); }, End::Clean, nullptr},
    {"ZerosShorterThanAHeader", [](size_t s) { return s; }, [](Bytes& gz, size_t) { zeros(gz, 9); }, End::Clean,
     nullptr},
    {"ManyZeros", [](size_t s) { return s; }, [](Bytes& gz, size_t) { zeros(gz, 100000); }, End::Clean, nullptr},
    {"TrailingText", [](size_t s) { return s; }, [](Bytes& gz, size_t) { text(gz, "not gzip data\n"); }, End::Trailing,
     "trailing data"},
    {"ZerosThenText", [](size_t s) { return s; },
     [](Bytes& gz, size_t) {
         zeros(gz, 600);
         text(gz, "x");
     },
     End::Trailing, "trailing data"},
};

using DamageParam = std::tuple<DamageCase, rrd_fileformat_t>;

class ProducedGzipDamage : public ProducerTestBase, public ::testing::WithParamInterface<DamageParam>
{
};

TEST_P(ProducedGzipDamage, EveryWholeFrameBeforeTheDamageThenTheReason)
{
    const DamageCase& c = std::get<0>(GetParam());
    const std::string missing = missingTool("gzip");
    if (!missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    ASSERT_NO_FATAL_FAILURE(makePlain(std::get<1>(GetParam())));
    const std::string intactName = plain.name + ".intact.gz";
    ASSERT_TRUE(runIn(dir.dir(), "gzip -6 -n -c " + plain.name + " > " + intactName));
    const Bytes intact = readFile(dir.path(intactName));
    ASSERT_GT(intact.size(), 40u);

    const size_t at = c.at(intact.size());
    const size_t before = size_t(inflatedBytes(slice(intact, 0, at)));
    const size_t whole = before / plain.frameBytes;
    if (c.end != End::Damage) {
        ASSERT_EQ(whole, plain.frames.size()) << "nothing is damaged";
    }
    // A part of a first RAW frame cannot be told from a whole one; no case
    // ends there.
    ASSERT_FALSE(std::get<1>(GetParam()) == RRD_FF_RAW && before > 0 && before < plain.frameBytes);

    Bytes gz = intact;
    c.damage(gz, at);
    const std::string path = dir.path(plain.name + ".gz");
    writeFile(path, gz);

    for (const auto& [engine, o] : readWithEachEngine(path)) {
        SCOPED_TRACE(engine);
        if (c.changesTheData) {
            ASSERT_GE(o.frames.size(), whole);
            ASSERT_LE(o.frames.size(), plain.frames.size());
        } else {
            ASSERT_EQ(o.frames.size(), whole) << o.reason;
        }
        for (size_t i = 0; i < whole; ++i)
            EXPECT_TRUE(o.frames[i] == plain.frames[i]) << "frame " << i;
        if (c.end == End::Clean) {
            EXPECT_EQ(o.reason, "no error");
            EXPECT_EQ(o.eof, 1);
            EXPECT_EQ(o.ok, 1);
        } else {
            EXPECT_EQ(o.ok, 0) << "never a clean end";
            EXPECT_TRUE(contains(o.reason, c.reason) || (c.changesTheData && isValidationReason(o.reason)))
                << "reason: " << o.reason;
        }
        if (c.end == End::Trailing) {
            EXPECT_FALSE(contains(o.reason, "damaged")) << "bytes behind the data are no damage: " << o.reason;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Gzip, ProducedGzipDamage,
                         ::testing::Combine(::testing::ValuesIn(kDamageCases), ::testing::ValuesIn(kFormats)),
                         [](const ::testing::TestParamInfo<DamageParam>& i) {
                             return std::string(std::get<0>(i.param).name) + "_" + formatName(std::get<1>(i.param));
                         });

// ---- compressed archives damaged below the archive ------------------------------

// An archive ends at its end-of-archive mark, before the compression's own
// checks (a gzip trailer, a bzip2 stream CRC, an xz footer, a zstd content
// checksum): those are checked all the same. A damage there leaves every
// frame, then the reason; a damage in the data ends after the frames before.
struct ArchiveDamageCase
{
    const char* name;
    const char* tools;
    const char* output;
    const char* command;
    size_t (*at)(size_t size); // the byte flipped
    bool allFrames;            // every frame comes before the reason
    const char* reason;        // a part of the reason
    bool inData = false;       // the flipped byte is one of the gzip data
};

void PrintTo(const ArchiveDamageCase& c, std::ostream* os)
{
    *os << c.name;
}

using ArchiveDamageParam = std::tuple<ArchiveDamageCase, rrd_fileformat_t>;

class CompressedArchiveDamage : public ProducerTestBase, public ::testing::WithParamInterface<ArchiveDamageParam>
{
};

TEST_P(CompressedArchiveDamage, EndsInTheCompressionsReasonAfterTheFramesBefore)
{
    const ArchiveDamageCase& c = std::get<0>(GetParam());
    const std::string missing = missingTool(c.tools);
    if (!missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    std::string output;
    ASSERT_NO_FATAL_FAILURE(output = produce(std::get<1>(GetParam()), c.output, c.command));
    Bytes bytes = readFile(dir.path(output));
    const size_t at = c.at(bytes.size());
    // A damage in gzip data may change every byte inflated after it until
    // the inflater sees it; the frames that lie wholly in the bytes before
    // it (behind the tar header) are exact.
    const size_t kTarHeader = 512;
    // (libarchive's own decoders give nothing of the block they fail in.)
    const size_t sound = c.inData ? inflatedBytes(slice(bytes, 0, at)) : c.allFrames ? plain.bytes.size() * 2 : 0;
    const size_t exact = sound > kTarHeader ? (sound - kTarHeader) / plain.frameBytes : 0;
    if (at < bytes.size())
        bytes[at] ^= 0x10;
    writeFile(dir.path(output), bytes);

    for (const auto& [engine, o] : readWithEachEngine(dir.path(output))) {
        SCOPED_TRACE(engine);
        if (c.allFrames) {
            ASSERT_EQ(o.frames.size(), plain.frames.size()) << o.reason;
        }
        ASSERT_LE(o.frames.size(), plain.frames.size());
        ASSERT_GE(o.frames.size(), std::min(exact, plain.frames.size()));
        for (size_t i = 0; i < std::min(exact, o.frames.size()); ++i)
            EXPECT_TRUE(o.frames[i] == plain.frames[i]) << "frame " << i;
        EXPECT_EQ(o.ok, 0) << "never a clean end";
        EXPECT_EQ(o.eof, 0);
        EXPECT_TRUE(contains(o.reason, c.reason) || (!c.allFrames && isValidationReason(o.reason)))
            << "reason: " << o.reason;
    }
}

const ArchiveDamageCase kArchiveDamage[] = {
    {"TarGzCrc", "tar gzip", "{in}.tar.gz", "tar -czf {out} {in}", [](size_t s) { return s - 7; }, true,
     "damaged gzip data: incorrect data check"},
    {"TarGzLength", "tar gzip", "{in}.tar.gz", "tar -czf {out} {in}", [](size_t s) { return s - 3; }, true,
     "damaged gzip data: incorrect length check"},
    {"TgzData", "tar gzip", "{in}.tgz", "tar -czf {out} {in}", [](size_t s) { return s / 2; }, false,
     "damaged gzip data", true},
    {"TarGzCut", "tar gzip", "{in}.tar.gz", "tar -czf {out} {in} && truncate -s -5 {out}", [](size_t s) { return s; },
     true, "truncated gzip input"},
    // libarchive decodes these itself and hands its output out in blocks of
    // up to 64 KiB: the block in which the check fails is not given, so the
    // frames in it do not come. Never a clean end, though.
    {"TarBz2Crc", "tar bzip2", "{in}.tar.bz2", "tar -cjf {out} {in}", [](size_t s) { return s - 2; }, false, "bzip"},
    {"TarXzFooter", "tar xz", "{in}.tar.xz", "tar -cJf {out} {in}", [](size_t s) { return s - 10; }, false, "Lzma"},
    {"TarZstChecksum", "tar zstd", "{in}.tar.zst", "tar --zstd -cf {out} {in}", [](size_t s) { return s - 1; }, false,
     "Zstd"},
};

INSTANTIATE_TEST_SUITE_P(Archives, CompressedArchiveDamage,
                         ::testing::Combine(::testing::ValuesIn(kArchiveDamage), ::testing::ValuesIn(kFormats)),
                         [](const ::testing::TestParamInfo<ArchiveDamageParam>& i) {
                             return std::string(std::get<0>(i.param).name) + "_" + formatName(std::get<1>(i.param));
                         });

// ---- a day of minute files in one tar ------------------------------------------

#define MINUTE_FILES                                                                                                   \
    SPLIT_INTO_PARTS " && gzip -n part1 && gzip -9 part2 && mv part1.gz a.rrd0.gz && mv part2.gz b.rrd0.gz"

const ProducerCase kMinuteFileArchives[] = {
    {"TarOfGzipFiles", "tar gzip", "day.tar", MINUTE_FILES " && tar -cf {out} a.rrd0.gz b.rrd0.gz"},
    {"TarGzOfGzipFiles", "tar gzip", "day.tar.gz", MINUTE_FILES " && tar -czf {out} a.rrd0.gz b.rrd0.gz"},
    {"PaxOfGzipFiles", "tar gzip", "day.tar", MINUTE_FILES " && tar --format=pax -cf {out} a.rrd0.gz b.rrd0.gz"},
    {"ZipOfGzipFiles", "zip gzip", "day.zip", MINUTE_FILES " && zip -q -0 {out} a.rrd0.gz b.rrd0.gz"},
};

INSTANTIATE_TEST_SUITE_P(MinuteFiles, Producer,
                         ::testing::Combine(::testing::ValuesIn(kMinuteFileArchives), ::testing::ValuesIn(kFormats)),
                         producerName);

TEST_F(ProducerTestBase, ADamagedMinuteFileInATarEndsAfterTheFramesBeforeIt)
{
    const std::string missing = missingTool("tar gzip");
    if (!missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    ASSERT_NO_FATAL_FAILURE(makePlain(RRD_FF_RRD0));
    // Whole frames per minute file, as the recorder writes them: three and three.
    const size_t half = plain.frameBytes * 3;
    writeFile(dir.path("a.rrd0"), slice(plain.bytes, 0, half));
    writeFile(dir.path("b.rrd0"), slice(plain.bytes, half, plain.bytes.size()));
    ASSERT_TRUE(runIn(dir.dir(), "gzip -n a.rrd0 && gzip -n b.rrd0"));
    Bytes a = readFile(dir.path("a.rrd0.gz"));
    a[a.size() - 8] ^= 0x01; // its CRC-32
    writeFile(dir.path("a.rrd0.gz"), a);
    ASSERT_TRUE(runIn(dir.dir(), "tar -cf day.tar a.rrd0.gz b.rrd0.gz"));
    for (const auto& [engine, o] : readWithEachEngine(dir.path("day.tar"))) {
        SCOPED_TRACE(engine);
        ASSERT_EQ(o.frames.size(), 3u) << o.reason;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(o.frames[i] == plain.frames[i]) << "frame " << i;
        EXPECT_EQ(o.ok, 0);
        EXPECT_EQ(o.reason, "damaged gzip data: incorrect data check");
    }
}

TEST_F(ProducerTestBase, AnEmptyTarOfGnuTarSaysEmptyArchive)
{
    const std::string missing = missingTool("tar gzip");
    if (!missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    // What GNU tar writes when every name given is refused.
    ASSERT_TRUE(runIn(dir.dir(), "tar -cf empty.tar -T /dev/null && tar -czf empty.tar.gz -T /dev/null"));
    ASSERT_EQ(readFile(dir.path("empty.tar")).size(), 10240u);
    for (const char* name : {"empty.tar", "empty.tar.gz"}) {
        SCOPED_TRACE(name);
        FilePtr in(rrd_open(dir.path(name).c_str(), 'r'));
        FramePtr fr(rrd_frame_create_default());
        if (rrd_is_open(in.get())) {
            EXPECT_EQ(rrd_read_frame(in.get(), fr.get()), -1);
        }
        EXPECT_EQ(rrd_is_ok(in.get()), 0);
        EXPECT_STREQ(rrd_strerror(in.get()), "empty archive");
    }
}

} // namespace
