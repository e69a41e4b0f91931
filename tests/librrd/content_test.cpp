// Files are read by what they hold, whatever their name: archives (also
// inside a gzip or another compressed file) entry after entry, single
// compressed files decompressed, and every form ends cleanly after its last
// frame, RAW frames too. Damaged archives are named by the archive library.
// The fixtures are made here with libarchive's writer.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gzip_test_util.h"
#include "rrd.h"
#include "rrd_test_util.h"

using namespace rrdtest;

namespace {

// What a file is made of: an archive format (or the raw format for a single
// compressed file) and a compression filter.
struct Packing
{
    const char* name;
    const char* file;
    int format; // ARCHIVE_FORMAT_*
    int filter; // ARCHIVE_FILTER_*
};

void PrintTo(const Packing& p, std::ostream* os)
{
    *os << p.name;
}

// Packs the data into the file: in two entries split inside a frame, or in
// the one entry of the raw format. False (with the reason) when this
// libarchive cannot write that form.
bool pack(const Packing& p, const std::string& path, const Bytes& data, std::string* why)
{
    struct archive* a = archive_write_new();
    bool ok = archive_write_set_format(a, p.format) == ARCHIVE_OK &&
              (p.filter == ARCHIVE_FILTER_NONE || archive_write_add_filter(a, p.filter) == ARCHIVE_OK) &&
              archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
    if (!ok) {
        *why = archive_error_string(a) ? archive_error_string(a) : "cannot write";
        archive_write_free(a);
        return false;
    }
    std::vector<Bytes> parts;
    if (p.format == ARCHIVE_FORMAT_RAW) {
        parts.push_back(data);
    } else {
        const size_t cut = data.size() / 2 + 7;
        parts.push_back(slice(data, 0, cut));
        parts.push_back(slice(data, cut, data.size()));
    }
    for (size_t i = 0; i < parts.size() && ok; ++i) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, ("part" + std::to_string(i) + ".rrd").c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, la_int64_t(parts[i].size()));
        ok = archive_write_header(a, e) == ARCHIVE_OK &&
             archive_write_data(a, parts[i].data(), parts[i].size()) == la_ssize_t(parts[i].size());
        archive_entry_free(e);
    }
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    if (!ok)
        *why = archive_error_string(a) ? archive_error_string(a) : "write failed";
    archive_write_free(a);
    return ok;
}

const int kGates = 3;

Bytes rrd0Frames(int count)
{
    Bytes data;
    for (int i = 0; i < count; ++i)
        append(data, rrd0Frame(kGates, 'A', 500 + i, uint32_t(i) + 1));
    return data;
}

Bytes rawFrames(int count)
{
    Bytes data;
    for (int i = 0; i < count; ++i)
        append(data, rawFrame(kGates, uint32_t(i) + 1));
    return data;
}

std::vector<Bytes> split(const Bytes& data, size_t frameBytes)
{
    std::vector<Bytes> out;
    for (size_t at = 0; at + frameBytes <= data.size(); at += frameBytes)
        out.push_back(slice(data, at, at + frameBytes));
    return out;
}

const Packing kPackings[] = {
    {"Tar", "frames.tar", ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE},
    {"TarGz", "frames.tar.gz", ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_GZIP},
    // The name says gzip of frames; the content says archive.
    {"TarGzNamedGz", "frames.rrd0.gz", ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_GZIP},
    {"TarGzWithoutEnding", "frames", ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_GZIP},
    {"TarXz", "frames.tar.xz", ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_XZ},
    {"TarZstdNamedGz", "frames.gz", ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_ZSTD},
    {"Zip", "frames.zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE},
    {"SevenZip", "frames.7z", ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE},
    {"Cpio", "frames.cpio", ARCHIVE_FORMAT_CPIO_SVR4_NOCRC, ARCHIVE_FILTER_NONE},
    // Single compressed files, named as they come or not at all.
    {"Xz", "frames.rrd0.xz", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_XZ},
    {"Bzip2", "frames.rrd", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_BZIP2},
    {"Zstd", "frames.rrd0.zst", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_ZSTD},
    {"Lz4", "frames.lz4", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_LZ4},
    {"Compress", "frames.Z", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_COMPRESS},
    {"XzNamedGz", "frames.rrd0.gz", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_XZ},
};

using Content = ScratchSuite<Packing>;

// Every frame, in order, then a clean end that stays clean when read again
// (the archive is not asked once more after its end).
TEST_P(Content, GivesTheFramesOfThePlainFileAndEndsCleanly)
{
    const Packing& p = GetParam();
    const struct
    {
        const char* kind;
        Bytes data;
        size_t frameBytes;
    } contents[] = {
        {"RRD0", rrd0Frames(5), size_t(RRD_HEADER_SIZE_RRD0 + kGates * RRD_DATABLOCK_SIZE)},
        {"RAW", rawFrames(5), size_t(kGates * RRD_DATABLOCK_SIZE)},
    };
    for (const auto& c : contents) {
        SCOPED_TRACE(c.kind);
        const std::string path = dir.path(std::string(c.kind) + "-" + p.file);
        std::string why;
        if (!pack(p, path, c.data, &why))
            GTEST_SKIP() << p.name << ": this libarchive cannot write it: " << why;
        FilePtr in(rrd_open(path.c_str(), 'r'));
        ASSERT_EQ(rrd_is_open(in.get()), 1) << rrd_strerror(in.get());
        FramePtr fr(rrd_frame_create_default());
        std::vector<Bytes> got;
        while (got.size() < 100 && rrd_read_frame(in.get(), fr.get()) == 0)
            got.push_back(frameImage(fr.get()));
        EXPECT_EQ(got, split(c.data, c.frameBytes));
        EXPECT_EQ(rrd_eof(in.get()), 1);
        EXPECT_STREQ(rrd_strerror(in.get()), "no error");
        EXPECT_EQ(rrd_read_frame(in.get(), fr.get()), -1);
        EXPECT_EQ(rrd_eof(in.get()), 1);
        EXPECT_STREQ(rrd_strerror(in.get()), "no error") << "a read after the end is still the end";
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, Content, ::testing::ValuesIn(kPackings),
                         [](const ::testing::TestParamInfo<Packing>& i) { return std::string(i.param.name); });

// RAW data whose first values are zero begin with what a tar reader takes
// for the end of an archive: no archive, so the frames are read.
TEST(ZeroStart, RawFramesThatLookLikeAnEmptyTarAreFrames)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    Bytes data;
    for (int i = 0; i < 4; ++i) {
        Bytes fr = rawFrame(kGates, uint32_t(i) + 1);
        std::fill(fr.begin() + 4, fr.begin() + 1024, uint8_t(0));
        append(data, fr);
    }
    const size_t frameBytes = size_t(kGates * RRD_DATABLOCK_SIZE);
    const struct
    {
        const char* file;
        Bytes bytes;
    } files[] = {{"zero.raw", data}, {"zero.raw.gz", gzipMember(data)}, {"zero.raw.x", gzipMember(data)}};
    for (const auto& c : files) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.path(c.file);
        writeFile(path, c.bytes);
        const Outcome o = readAll(path);
        EXPECT_EQ(o.frames, split(data, frameBytes));
        expectEnd(o, nullptr);
    }
}

// ---- old binary cpio -------------------------------------------------------------

// One entry of an old binary cpio archive (little-endian), made by hand:
// libarchive may not write this format.
void appendBinaryCpioEntry(Bytes& out, const std::string& name, const Bytes& data, uint16_t mode)
{
    const uint16_t namesize = uint16_t(name.size() + 1);
    const uint32_t size = uint32_t(data.size());
    const uint16_t words[13] = {
        070707, 1, 2, mode, 0, 0, 1, 0, 0, 0, namesize, uint16_t(size >> 16), uint16_t(size & 0xffff)};
    for (uint16_t w : words)
        put16(out, w);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    if (out.size() % 2)
        out.push_back(0);
    append(out, data);
    if (out.size() % 2)
        out.push_back(0);
}

TEST(BinaryCpio, AnArchiveIsUnpackedAndFramesThatShareItsMagicStayFrames)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const Bytes frames = rrd0Frames(3);
    Bytes cpio;
    appendBinaryCpioEntry(cpio, "a.rrd0", slice(frames, 0, 5000), 0100644);
    appendBinaryCpioEntry(cpio, "b.rrd0", slice(frames, 5000, frames.size()), 0100644);
    appendBinaryCpioEntry(cpio, "TRAILER!!!", Bytes(), 0);
    // RRD frames whose time carries the archive's magic in its low bytes,
    // in either byte order.
    Bytes rrdLe;
    Bytes rrdBe;
    for (int i = 0; i < 3; ++i) {
        append(rrdLe, rrdFrame(kGates, 0x65a00000 | 070707, 10 + i, uint32_t(i)));
        append(rrdBe, rrdFrame(kGates, 0x65a0c771, 10 + i, uint32_t(i)));
    }
    const size_t rrdBytes = size_t(RRD_HEADER_SIZE_RRD + kGates * RRD_DATABLOCK_SIZE);
    const size_t rrd0Bytes = size_t(RRD_HEADER_SIZE_RRD0 + kGates * RRD_DATABLOCK_SIZE);
    const struct
    {
        const char* file;
        Bytes bytes;
        std::vector<Bytes> expected;
    } cases[] = {
        {"old.cpio", cpio, split(frames, rrd0Bytes)}, {"old.cpio.gz", gzipMember(cpio), split(frames, rrd0Bytes)},
        {"le.rrd", rrdLe, split(rrdLe, rrdBytes)},    {"le.rrd.gz", gzipMember(rrdLe), split(rrdLe, rrdBytes)},
        {"be.rrd", rrdBe, split(rrdBe, rrdBytes)},    {"be.rrd.gz", gzipMember(rrdBe), split(rrdBe, rrdBytes)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.path(c.file);
        writeFile(path, c.bytes);
        const Outcome o = readAll(path);
        EXPECT_EQ(o.frames, c.expected);
        expectEnd(o, nullptr);
    }
}

// compress is known by two bytes and a flag byte, which the time of an RRD
// frame carries now and then: such data are frames as they stand.
TEST(WeakSignature, RrdDataThatBeginLikeCompressAreFrames)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    Bytes data;
    for (int i = 0; i < 3; ++i)
        append(data, rrdFrame(kGates, 0x650c9d1f, 20 + i, uint32_t(i)));
    ASSERT_EQ(data[0], 0x1f);
    ASSERT_EQ(data[1], 0x9d);
    const std::string path = dir.path("weak.rrd");
    writeFile(path, data);
    const Outcome o = readAll(path);
    EXPECT_EQ(o.frames, split(data, size_t(RRD_HEADER_SIZE_RRD + kGates * RRD_DATABLOCK_SIZE)));
    expectEnd(o, nullptr);
}

// ---- damaged archives -----------------------------------------------------------

struct CutArchive
{
    const char* name;
    Packing packing;
    size_t keep;        // bytes of the file kept
    bool opens;         // the open succeeds (the damage shows while reading)
    const char* reason; // expected text; null: any text of the archive library
};

void PrintTo(const CutArchive& c, std::ostream* os)
{
    *os << c.name;
}

using DamagedArchive = ScratchSuite<CutArchive>;

// Frames whose values do not compress, so that a cut lies in the data.
Bytes noisyRrd0Frames(int count)
{
    Bytes data = rrd0Frames(count);
    uint32_t x = 7;
    const size_t frameBytes = size_t(RRD_HEADER_SIZE_RRD0 + kGates * RRD_DATABLOCK_SIZE);
    for (size_t f = 0; f < size_t(count); ++f) {
        for (size_t g = 0; g < size_t(kGates); ++g) {
            for (size_t v = 0; v < RRD_NR_SAMPLES; ++v) {
                x = x * 1103515245u + 12345u;
                std::memcpy(&data[f * frameBytes + RRD_HEADER_SIZE_RRD0 + g * RRD_DATABLOCK_SIZE + 4 + v * 4], &x, 4);
            }
        }
    }
    return data;
}

TEST_P(DamagedArchive, IsNamedByTheArchiveLibraryAfterTheWholeFrames)
{
    const CutArchive& c = GetParam();
    const Bytes data = noisyRrd0Frames(8);
    const std::string whole = dir.path(std::string("whole-") + c.packing.file);
    std::string why;
    if (!pack(c.packing, whole, data, &why))
        GTEST_SKIP() << c.name << ": this libarchive cannot write it: " << why;
    Bytes bytes = readFile(whole);
    ASSERT_GT(bytes.size(), c.keep);
    bytes.resize(c.keep);
    const std::string path = dir.path(c.packing.file);
    writeFile(path, bytes);

    FilePtr in(rrd_open(path.c_str(), 'r'));
    ASSERT_EQ(rrd_is_open(in.get()), c.opens ? 1 : 0) << rrd_strerror(in.get());
    const std::string cutText = rrd_frame_strerror(RRD_FRAME_CUT_ERROR);
    if (c.opens) {
        const size_t frameBytes = size_t(RRD_HEADER_SIZE_RRD0 + kGates * RRD_DATABLOCK_SIZE);
        const std::vector<Bytes> frames = split(data, frameBytes);
        FramePtr fr(rrd_frame_create_default());
        size_t n = 0;
        while (n < frames.size() && rrd_read_frame(in.get(), fr.get()) == 0) {
            EXPECT_TRUE(frameImage(fr.get()) == frames[n]) << "frame " << n;
            ++n;
        }
        EXPECT_GT(n, 0u) << "the frames before the cut arrive";
        EXPECT_LT(n, frames.size());
        EXPECT_EQ(rrd_eof(in.get()), 0) << "damaged, not ended";
    }
    EXPECT_EQ(rrd_is_ok(in.get()), 0);
    const std::string reason = rrd_strerror(in.get());
    if (c.reason) {
        EXPECT_EQ(reason, c.reason);
    }
    EXPECT_NE(reason, cutText);
    EXPECT_NE(reason, "archive error");
    EXPECT_EQ(reason.find("INTERNAL ERROR"), std::string::npos) << reason;
}

const size_t kHalf = 8 * size_t(RRD_HEADER_SIZE_RRD0 + kGates * RRD_DATABLOCK_SIZE) / 2;

const CutArchive kCutArchives[] = {
    // A 7-Zip archive keeps its index at the end: a cut one cannot be opened.
    {"SevenZip",
     {"SevenZip", "cut.7z", ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE},
     kHalf,
     false,
     "damaged archive (7-Zip)"},
    {"Cpio",
     {"Cpio", "cut.cpio", ARCHIVE_FORMAT_CPIO_SVR4_NOCRC, ARCHIVE_FILTER_NONE},
     kHalf,
     true,
     "damaged archive (ASCII cpio (SVR4 with no CRC))"},
    {"Zip", {"Zip", "cut.zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE}, kHalf, true, nullptr},
    {"TarGz",
     {"TarGz", "cut.tar.gz", ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_GZIP},
     kHalf,
     true,
     "truncated gzip input"},
    {"Xz", {"Xz", "cut.rrd0.xz", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_XZ}, kHalf, true, nullptr},
    // Cut before anything could be decompressed: not read as it stands.
    {"Bzip2BeforeItsFirstBlockEnds",
     {"Bzip2", "cut.rrd0.bz2", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_BZIP2},
     2000,
     false,
     "truncated bzip2 input"},
    {"ZstdInItsFirstBlock", {"Zstd", "cut.rrd0", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_ZSTD}, 200, false, nullptr},
    {"Lz4InItsFirstBlock", {"Lz4", "cut.lz4", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_LZ4}, 200, false, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cuts, DamagedArchive, ::testing::ValuesIn(kCutArchives),
                         [](const ::testing::TestParamInfo<CutArchive>& i) { return std::string(i.param.name); });

} // namespace
