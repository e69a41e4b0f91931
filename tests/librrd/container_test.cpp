// Content that looks like a container but is none, and containers that
// must not be opened: plain RRD frames whose first time carries the
// signature of cpio, gzip or lrzip are read as frames; an empty tar says
// so; content with the signature of a compression that libarchive reads
// only through an external program starts no program and fails with a
// reason, also inside a gzip file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include "gzip_test_util.h"
#include "rrd.h"
#include "rrd_test_util.h"

using namespace rrdtest;

namespace {

const int kGates = 2;

// Three RRD frames whose first time begins with the given four bytes.
Bytes rrdFramesWithTime(const uint8_t (&sec)[4])
{
    int32_t s;
    std::memcpy(&s, sec, 4);
    Bytes data;
    for (int i = 0; i < 3; ++i)
        append(data, rrdFrame(kGates, s + i, 1000 * i, uint32_t(i) + 3));
    return data;
}

struct LookAlikeCase
{
    const char* name;
    uint8_t sec[4];
};

void PrintTo(const LookAlikeCase& c, std::ostream* os)
{
    *os << c.name;
}

class LookAlike : public ScratchSuite<LookAlikeCase>
{
};

TEST_P(LookAlike, PlainFramesAreReadAsFrames)
{
    const Bytes data = rrdFramesWithTime(GetParam().sec);
    const size_t frameBytes = data.size() / 3;
    // Under any name: what the file holds decides.
    for (const char* name : {"frames.rrd", "frames.rrd.gz", "frames.cpio"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.path(name);
        writeFile(path, data);
        const Outcome o = readAll(path);
        ASSERT_EQ(o.frames.size(), 3u) << o.reason;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(o.frames[i] == slice(data, i * frameBytes, (i + 1) * frameBytes)) << "frame " << i;
        expectEnd(o, nullptr);
    }
}

const LookAlikeCase kLookAlikes[] = {
    {"OldCpioLittleEndian", {0xc7, 0x71, 0x12, 0x5f}},
    {"OldCpioBigEndian", {0x71, 0xc7, 0x12, 0x5f}},
    {"GzipSignature", {0x1f, 0x8b, 0x12, 0x5f}},
    {"GzipSignatureAndMethod", {0x1f, 0x8b, 0x08, 0x5f}},
    {"GzipHeaderWithoutReservedFlags", {0x1f, 0x8b, 0x08, 0x00}},
    {"LrzipSignature", {'L', 'R', 'Z', 'I'}},
};

INSTANTIATE_TEST_SUITE_P(Times, LookAlike, ::testing::ValuesIn(kLookAlikes),
                         [](const ::testing::TestParamInfo<LookAlikeCase>& i) { return std::string(i.param.name); });

// What opening and reading the file gave.
Outcome openAndRead(const std::string& path)
{
    Outcome o;
    FilePtr in(rrd_open(path.c_str(), 'r'));
    FramePtr fr(rrd_frame_create_default());
    for (int i = 0; i < 10 && rrd_is_open(in.get()) && rrd_read_frame(in.get(), fr.get()) == 0; ++i)
        o.frames.push_back(frameImage(fr.get()));
    o.eof = rrd_eof(in.get());
    o.ok = rrd_is_ok(in.get());
    o.reason = rrd_strerror(in.get());
    return o;
}

TEST(EmptyArchive, TenThousandZerosOfAnEmptyTarSaySo)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const Bytes zeros(10240, 0);
    writeFile(dir.path("empty.tar"), zeros);
    writeFile(dir.path("empty.tar.gz"), gzipMember(zeros));
    for (const char* name : {"empty.tar", "empty.tar.gz"}) {
        SCOPED_TRACE(name);
        const Outcome o = openAndRead(dir.path(name));
        EXPECT_TRUE(o.frames.empty());
        EXPECT_EQ(o.ok, 0);
        EXPECT_EQ(o.reason, "empty archive");
    }
}

// ---- no program is ever started -------------------------------------------

// Every program libarchive may start to decompress, where it lacks a
// decoder of its own.
const char* const kPrograms[] = {"lrzip", "grzip", "lzop", "lz4",  "zstd",   "bzip2",
                                 "gzip",  "xz",    "lzma", "lzip", "unzstd", "compress"};

struct SignatureCase
{
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason; // the exact reason of the plain file; null: any
};

const SignatureCase kSignatures[] = {
    {"Lrzip", {'L', 'R', 'Z', 'I', 0, 6}, "lrzip-compressed data cannot be read"},
    {"Grzip", {'G', 'R', 'Z', 'i', 'p', 'I', 'I', 0x00, 0x02, 0x04, ':', ')'}, "grzip-compressed data cannot be read"},
    {"Lzop", {0x89, 'L', 'Z', 'O', 0x00, 0x0d, 0x0a, 0x1a, 0x0a, 0x10, 0x30}, "lzop-compressed data cannot be read"},
    {"Lz4", {0x04, 0x22, 0x4d, 0x18, 0x64, 0x40, 0xa7}, nullptr},
    {"Zstd", {0x28, 0xb5, 0x2f, 0xfd, 0x04, 0x58}, nullptr},
    {"Bzip2", {'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59}, nullptr},
    {"Xz", {0xfd, '7', 'z', 'X', 'Z', 0x00, 0x00, 0x04}, nullptr},
    {"Lzma", {0x5d, 0x00, 0x00, 0x80, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, nullptr},
    {"Lzip", {'L', 'Z', 'I', 'P', 0x01, 0x0c}, nullptr},
    {"Compress", {0x1f, 0x9d, 0x90}, nullptr},
};

void PrintTo(const SignatureCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoProgram : public ScratchSuite<SignatureCase>
{
protected:
    void SetUp() override
    {
        ScratchSuite::SetUp();
        // Fake programs first on PATH: each notes that it ran.
        marker = dir.path("started");
        const std::string bin = dir.path("bin");
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        const std::string script = "#!/bin/sh\necho \"$0 $*\" >> '" + marker + "'\ncat > /dev/null\nexit 0\n";
        for (const char* program : kPrograms) {
            const std::string path = bin + "/" + program;
            writeFile(path, Bytes(script.begin(), script.end()));
            ASSERT_EQ(chmod(path.c_str(), 0755), 0);
        }
        const char* old = std::getenv("PATH");
        oldPath = old ? old : "";
        setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }

    std::string marker;
    std::string oldPath;
};

TEST_P(NoProgram, ContentWithACompressionSignatureStartsNoProgram)
{
    const SignatureCase& c = GetParam();
    Bytes content(c.bytes.begin(), c.bytes.end());
    for (int i = 0; i < 3000; ++i)
        content.push_back(uint8_t(i * 37 + 11));
    writeFile(dir.path("plain.rrd"), content);
    writeFile(dir.path("wrapped.rrd0.gz"), gzipMember(content));
    for (const char* name : {"plain.rrd", "wrapped.rrd0.gz"}) {
        SCOPED_TRACE(name);
        const Outcome o = openAndRead(dir.path(name));
        EXPECT_TRUE(o.frames.empty());
        EXPECT_EQ(o.ok, 0);
        EXPECT_FALSE(o.reason.empty());
        EXPECT_NE(o.reason, "no error");
        if (c.reason && std::string(name) == "plain.rrd") {
            EXPECT_EQ(o.reason, c.reason);
        }
    }
    const Bytes started = readFile(marker);
    EXPECT_TRUE(started.empty()) << "started: " << std::string(started.begin(), started.end());

    if (c.reason) {
        // The control: libarchive with every registration starts the fake
        // program for this content, so the test above could see one.
        struct archive* a = archive_read_new();
        archive_read_support_filter_all(a);
        archive_read_support_format_raw(a);
        struct archive_entry* entry = nullptr;
        if (archive_read_open_filename(a, dir.path("plain.rrd").c_str(), 10240) == ARCHIVE_OK)
            archive_read_next_header(a, &entry);
        archive_read_free(a);
        EXPECT_FALSE(readFile(marker).empty()) << "the fake program would have been found";
    }
}

INSTANTIATE_TEST_SUITE_P(Signatures, NoProgram, ::testing::ValuesIn(kSignatures),
                         [](const ::testing::TestParamInfo<SignatureCase>& i) { return std::string(i.param.name); });

} // namespace
