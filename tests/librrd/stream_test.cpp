// Stream handles: opening and closing plain files, gzip files, archives,
// standard input and output and file descriptors; the state queries and
// the error texts.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "blocking_sources.h"
#include "rrd.h"
#include "rrd_test_util.h"

using namespace rrdtest;

namespace {

// Each test gets its own directory, made before SetUp runs and removed after the test body has
// closed its handles. The assertion in SetUp keeps the body from running when no directory could
// be made, since path() would then give names directly under the root.
class Streams : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    ScratchDir dir;
};

// Each frame is a 4100-byte header and two 4100-byte blocks, so 12300 bytes, and the whole is
// 36900. Seconds and seeds differ per frame, so a lost, repeated or swapped frame shows up in a
// comparison.
Bytes threeRrd0Frames()
{
    Bytes data;
    for (int i = 0; i < 3; ++i)
        append(data, rrd0Frame(2, 'A', 500 + i, uint32_t(i)));
    return data;
}

// Reads frames until the stream ends; returns their images.
std::vector<Bytes> readAllFrames(RRD_FILE* f)
{
    std::vector<Bytes> frames;
    FramePtr fr(rrd_frame_create_default());
    // The limit of 100 ends the loop even if reading never fails. A failed read and the end of the
    // data both stop it, so callers tell them apart with rrd_eof and rrd_is_ok.
    for (int i = 0; i < 100 && rrd_read_frame(f, fr.get()) == 0; ++i)
        frames.push_back(frameImage(fr.get()));
    return frames;
}

// Cuts data into images of frameSize bytes, which must not be 0 or the loop would not advance.
// 36900 bytes at 12300 give the starts 0, 12300 and 24600; a tail shorter than a frame is dropped.
std::vector<Bytes> splitFrames(const Bytes& data, size_t frameSize)
{
    std::vector<Bytes> frames;
    for (size_t at = 0; at + frameSize <= data.size(); at += frameSize)
        frames.emplace_back(data.begin() + long(at), data.begin() + long(at + frameSize));
    return frames;
}

// Decompresses with zlib directly, so that the library's writer is not checked by its own reader.
// A file that cannot be opened gives an empty result, and damaged data gives what came before the
// damage, because gzread returns -1 there and 0 at the end.
Bytes gunzip(const std::string& path)
{
    Bytes out;
    gzFile z = gzopen(path.c_str(), "rb");
    if (!z)
        return out;
    uint8_t buf[8192];
    int n;
    while ((n = gzread(z, buf, sizeof(buf))) > 0)
        out.insert(out.end(), buf, buf + n);
    gzclose(z);
    return out;
}

// Runs `body` in a child process with a bound on its run time; its return
// value becomes the exit code (0 = passed).
int runChild(const std::function<int()>& body, const std::function<void(pid_t)>& parent = {})
{
    // Text still buffered in the parent's stdio would be copied into the
    // child and written a second time by it, in the middle of what the child
    // itself writes to standard output.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // SIGALRM ends a child that hangs, well before the parent's 30 seconds are over. It also
        // frees a parent blocked on a pipe to that child, because the child's ends close when it
        // dies.
        alarm(20);
        // _exit leaves at once: the child neither goes on into the remaining tests nor flushes
        // stdio. Output that the body left in a buffer is therefore lost, which StandardOutput
        // relies on.
        _exit(body());
    }
    if (pid < 0)
        return -1;
    // Runs before the wait, while the child is alive, so that it can feed or drain a pipe the
    // child depends on. The deadline below starts only after it returns.
    if (parent)
        parent(pid);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        // With WNOHANG the call returns 0 while the child still runs, so the loop can look at the
        // deadline between short sleeps.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            // Negative results cannot be mistaken for an exit code: -1 is a failed fork, -2 a
            // child that had to be killed.
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal gives 100 plus its number, for example 114 for SIGALRM (14) on
    // Linux.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Reads until the end of the data. On a pipe that comes only when every write end is closed, so
// the caller has to close its own copy first. An interrupted read is repeated; any other error
// returns what has arrived so far.
Bytes readFd(int fd)
{
    Bytes out;
    uint8_t buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

// ---- opening and the state of a handle ----------------------------------------

TEST(StreamState, AbsentHandle)
{
    EXPECT_STREQ(rrd_strerror(nullptr), "rrd_file is null");
    EXPECT_EQ(rrd_is_open(nullptr), 0);
    EXPECT_EQ(rrd_is_ok(nullptr), 0);
    EXPECT_EQ(rrd_is_sequential(nullptr), 0);
    // -1 keeps "no stream" apart from 0, not at the end, and 1, at the end.
    EXPECT_EQ(rrd_eof(nullptr), -1);
    EXPECT_EQ(rrd_fileformat(nullptr), RRD_FF_UNDEF);
    EXPECT_EQ(rrd_fileformat_set(nullptr, RRD_FF_RAW), -1);
    EXPECT_EQ(rrd_nr_rangegates(nullptr), 0);
    EXPECT_EQ(rrd_pos(nullptr), 0);
    EXPECT_EQ(rrd_close(nullptr), -1);
    FramePtr fr(rrd_frame_create_default());
    EXPECT_EQ(rrd_read_frame(nullptr, fr.get()), -1);
}

TEST(StreamState, FixedAnswers)
{
    EXPECT_EQ(rrd_static_init(), 0);
    EXPECT_EQ(rrd_is_infostruct_ok(), 1);
    EXPECT_EQ(rrd_can_read_compressed(), 1);
    EXPECT_EQ(rrd_static_cleanup(), 0);
}

TEST(StreamState, FileModes)
{
    // The last case is a letter that is no mode: it falls back to reading, which cannot harm an
    // existing file. '+' maps to "w+b", which in fopen empties an existing file.
    const struct
    {
        char mode;
        const char* fmode;
    } cases[] = {{'a', "ab"}, {'w', "wb"}, {'+', "w+b"}, {'r', "rb"}, {'x', "rb"}};
    for (const auto& c : cases)
        EXPECT_STREQ(rrd_to_fmode(c.mode), c.fmode) << c.mode;
}

TEST_F(Streams, MissingFileForReading)
{
    // The ending selects the reader, so the two names take the plain and the archive path; both
    // have to report the same system error.
    for (const char* name : {"missing.rrd", "missing.rrd0.gz"}) {
        RRD_FILE* f = rrd_open(dir.path(name).c_str(), 'r');
        // A failed open still returns a handle, which carries the error text and has to be closed.
        // The plain pointer is used because the result of rrd_close is checked.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(rrd_is_open(f), 0) << name;
        EXPECT_EQ(rrd_is_ok(f), 0) << name;
        EXPECT_EQ(rrd_eof(f), -1) << name;
        EXPECT_STREQ(rrd_strerror(f), std::strerror(ENOENT)) << name;
        EXPECT_EQ(rrd_fileformat_set(f, RRD_FF_RAW), -1);
        FramePtr fr(rrd_frame_create_default());
        EXPECT_EQ(rrd_read_frame(f, fr.get()), -1);
        EXPECT_EQ(rrd_close(f), 0) << "a handle without channel is still closed";
    }
}

TEST_F(Streams, FreshHandleHasNoError)
{
    const std::string p = dir.path("a.rrd");
    writeFile(p, rrd0Frame(1, 'A', 1, 1));
    FilePtr f(rrd_open(p.c_str(), 'r'));
    EXPECT_EQ(rrd_is_open(f.get()), 1);
    EXPECT_EQ(rrd_is_ok(f.get()), 1);
    EXPECT_EQ(rrd_is_sequential(f.get()), 0);
    EXPECT_EQ(rrd_eof(f.get()), 0);
    EXPECT_EQ(rrd_pos(f.get()), 0);
    EXPECT_STREQ(rrd_strerror(f.get()), "no error");
    ASSERT_EQ(rrd_fileformat_set(f.get(), RRD_FF_RRD), 0);
    EXPECT_EQ(rrd_fileformat(f.get()), RRD_FF_RRD);
}

TEST_F(Streams, DirectoryReadFailsWithTheSystemText)
{
    FilePtr f(rrd_open(dir.dir().c_str(), 'r'));
    // On Linux a directory can be opened for reading; only the first read fails, with EISDIR. That
    // failure must not count as the end of the data.
    ASSERT_EQ(rrd_is_open(f.get()), 1);
    FramePtr fr(rrd_frame_create_default());
    EXPECT_EQ(rrd_read_frame(f.get(), fr.get()), -1);
    EXPECT_STREQ(rrd_strerror(f.get()), std::strerror(EISDIR));
    EXPECT_EQ(rrd_eof(f.get()), 0);
}

TEST_F(Streams, FrameErrorIsReportedBeforeTheSystemError)
{
    Bytes data = rrd0Frame(1, 'A', 1, 1);
    append(data, rrd0Frame(1, 'Z', 2, 2));
    append(data, Bytes(100, 0)); // a short third frame
    const std::string p = dir.path("order.rrd");
    writeFile(p, data);
    FilePtr f(rrd_open(p.c_str(), 'r'));
    FramePtr fr(rrd_frame_create_default());
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0);
    // The second frame is complete and fails only for its antenna 'Z'. The next read then meets
    // the 100 bytes of the tail and reaches the end, yet the antenna text remains.
    EXPECT_EQ(rrd_read_frame(f.get(), fr.get()), -1);
    EXPECT_STREQ(rrd_strerror(f.get()), "rrd frame antenna not 'A' and not 'B'");
    EXPECT_EQ(rrd_read_frame(f.get(), fr.get()), -1);
    EXPECT_EQ(rrd_eof(f.get()), 1);
    EXPECT_STREQ(rrd_strerror(f.get()), "rrd frame antenna not 'A' and not 'B'")
        << "the validation result stays until the next validation";
}

// ---- gzip files and archives ----------------------------------------------------

TEST_F(Streams, GzipWrittenAndReadBack)
{
    const Bytes data = threeRrd0Frames();
    const std::string p = dir.path("frames.rrd0.gz");
    {
        RRD_FILE* out = rrd_open(p.c_str(), 'w');
        ASSERT_EQ(rrd_is_open(out), 1) << rrd_strerror(out);
        EXPECT_EQ(rrd_is_sequential(out), 1);
        for (const Bytes& image : splitFrames(data, 12300)) {
            // The frame is created from a non-const pointer, and copy is declared before fr so
            // that the bytes outlive the frame.
            Bytes copy = image;
            FramePtr fr(rrd_frame_create_rrd0(copy.data()));
            ASSERT_EQ(rrd_write_frame(out, fr.get(), nullptr), 0) << rrd_strerror(out);
        }
        EXPECT_EQ(rrd_pos(out), 3);
        // The gzip stream is complete only after the close, so the file is read back after it.
        ASSERT_EQ(rrd_close(out), 0);
    }
    const Bytes file = readFile(p);
    ASSERT_GE(file.size(), 2u);
    // The two bytes that begin a gzip file. They are checked separately because gzread hands
    // uncompressed input through unchanged, so the comparison with gunzip below would also hold
    // for a plain file.
    EXPECT_EQ(file[0], 0x1f);
    EXPECT_EQ(file[1], 0x8b);
    EXPECT_LT(file.size(), data.size());
    EXPECT_EQ(gunzip(p), data) << "one gzip stream of the frame images";

    FilePtr in(rrd_open(p.c_str(), 'r'));
    ASSERT_EQ(rrd_is_open(in.get()), 1);
    EXPECT_EQ(rrd_is_sequential(in.get()), 1);
    EXPECT_EQ(readAllFrames(in.get()), splitFrames(data, 12300));
    EXPECT_EQ(rrd_eof(in.get()), 1);
    EXPECT_EQ(rrd_is_ok(in.get()), 1);
}

TEST_F(Streams, UncompressedFileNamedGzIsReadUnchanged)
{
    const Bytes data = threeRrd0Frames();
    const std::string p = dir.path("plain.rrd0.gz");
    writeFile(p, data);
    FilePtr in(rrd_open(p.c_str(), 'r'));
    ASSERT_EQ(rrd_is_open(in.get()), 1);
    // The name alone selects the archive reader; the contents decide whether anything is
    // decompressed.
    EXPECT_EQ(rrd_is_sequential(in.get()), 1) << "read through the archive reader";
    EXPECT_EQ(readAllFrames(in.get()), splitFrames(data, 12300));
}

TEST_F(Streams, GzipEndingIsCaseSensitive)
{
    const Bytes data = threeRrd0Frames();
    const std::string p = dir.path("frames.rrd0.GZ");
    // The contents are uncompressed, so the plain reader selected by this name can find all three
    // frames.
    writeFile(p, data);
    FilePtr in(rrd_open(p.c_str(), 'r'));
    EXPECT_EQ(rrd_is_sequential(in.get()), 0) << "no archive: a plain file";
    EXPECT_EQ(readAllFrames(in.get()).size(), 3u);
}

TEST_F(Streams, ZipEntriesFormOneStream)
{
    const Bytes data = threeRrd0Frames();
    // The first entry ends inside the second frame.
    const size_t cut = 12300 + 5000;
    // The cut is at byte 17300: the first entry holds frame 0 and 5000 bytes of frame 1, the
    // second the other 19600 bytes. A reader that started afresh at each entry would lose frame 1.
    const Bytes first(data.begin(), data.begin() + long(cut));
    const Bytes second(data.begin() + long(cut), data.end());
    const std::string p = dir.path("frames.zip");
    {
        // The archive is built with libarchive itself, independent of the library under test.
        struct archive* a = archive_write_new();
        ASSERT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK);
        ASSERT_EQ(archive_write_open_filename(a, p.c_str()), ARCHIVE_OK);
        const std::pair<const char*, const Bytes*> entries[] = {{"a.rrd0", &first}, {"b.rrd0", &second}};
        for (const auto& e : entries) {
            struct archive_entry* entry = archive_entry_new();
            archive_entry_set_pathname(entry, e.first);
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // The size has to be set before the header is written, and the data written afterwards
            // must match it.
            archive_entry_set_size(entry, la_int64_t(e.second->size()));
            ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK);
            ASSERT_EQ(archive_write_data(a, e.second->data(), e.second->size()), la_ssize_t(e.second->size()));
            archive_entry_free(entry);
        }
        // The close writes the zip directory at the end of the file, so it must come before the
        // file is opened for reading.
        ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
        archive_write_free(a);
    }
    FilePtr in(rrd_open(p.c_str(), 'r'));
    ASSERT_EQ(rrd_is_open(in.get()), 1);
    EXPECT_EQ(rrd_is_sequential(in.get()), 1);
    EXPECT_EQ(readAllFrames(in.get()), splitFrames(data, 12300));
    EXPECT_EQ(rrd_eof(in.get()), 1);
    EXPECT_EQ(rrd_is_ok(in.get()), 1);
}

// Frames of 64 gates whose values do not compress, so that a cut in the
// gzip file lies well behind what opening the file decompresses.
Bytes noisyFrames(int count)
{
    Bytes data;
    // A fixed start value gives the same bytes on every run. x runs on across frames, so no frame
    // repeats another.
    uint32_t x = 99;
    for (int i = 0; i < count; ++i) {
        Bytes fr = rrd0Frame(64, 'A', 900 + i, uint32_t(i));
        for (int g = 0; g < 64; ++g) {
            for (int c = 0; c < RRD_NR_SAMPLES; ++c) {
                x = x * 1103515245u + 12345u;
                // The offset skips the 4100-byte header and each block's 4-byte number, which stay
                // as rrd0Frame made them. For g = 1 and c = 2 it is 4100 + 4100 + 4 + 8 = 8212.
                std::memcpy(&fr[size_t(4100 + g * 4100 + 4 + c * 4)], &x, 4);
            }
        }
        append(data, fr);
    }
    return data;
}

TEST_F(Streams, TruncatedGzipReportsTheArchiveError)
{
    const Bytes data = noisyFrames(3);
    const std::string good = dir.path("good.rrd0.gz");
    {
        FilePtr out(rrd_open(good.c_str(), 'w'));
        // Writes the images as plain bytes, without going through frames.
        ASSERT_EQ(rrd_fwrite(out.get(), data.data(), data.size()), data.size());
        // release() hands the handle to rrd_close, so its result can be checked and FilePtr does
        // not close it a second time.
        ASSERT_EQ(rrd_close(out.release()), 0);
    }
    Bytes file = readFile(good);
    // A frame has 65 * 4100 = 266500 bytes and hardly compresses, so losing 1000 bytes at the end
    // damages only the third frame.
    file.resize(file.size() - 1000);
    const std::string p = dir.path("cut.rrd0.gz");
    writeFile(p, file);
    FilePtr in(rrd_open(p.c_str(), 'r'));
    ASSERT_EQ(rrd_is_open(in.get()), 1);
    EXPECT_EQ(rrd_is_sequential(in.get()), 1);
    const std::vector<Bytes> frames = readAllFrames(in.get());
    // The two frames before the damage are still delivered whole; the incomplete third is not.
    EXPECT_EQ(frames, splitFrames(Bytes(data.begin(), data.begin() + 2 * 266500), 266500));
    EXPECT_EQ(rrd_is_ok(in.get()), 0);
    EXPECT_EQ(rrd_eof(in.get()), 0) << "damaged, not ended";
    EXPECT_STREQ(rrd_strerror(in.get()), "truncated gzip input");
}

TEST_F(Streams, GzipWriterThatCannotOpen)
{
    // The parent directory does not exist, so the file cannot be created.
    RRD_FILE* f = rrd_open(dir.path("no/such/dir/x.rrd0.gz").c_str(), 'w');
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(rrd_is_open(f), 0);
    EXPECT_EQ(rrd_is_ok(f), 0);
    const std::string text = rrd_strerror(f);
    EXPECT_NE(text, "no error");
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(rrd_close(f), 0);
}

// A file whose every write fails for want of space.
std::string fullDevice(const ScratchDir& dir, const char* name)
{
    // The link gives the device a name with the ending that selects the writer. An empty result
    // means the link could not be made, which callers check. Removing the scratch directory
    // removes the link, not the device.
    const std::string p = dir.path(name);
    return symlink("/dev/full", p.c_str()) == 0 ? p : std::string();
}

TEST_F(Streams, FailingGzipCloseIsReported)
{
    const std::string p = fullDevice(dir, "full.rrd0.gz");
    ASSERT_FALSE(p.empty());
    RRD_FILE* f = rrd_open(p.c_str(), 'w');
    // Opening the full device succeeds; only writing to it fails.
    ASSERT_EQ(rrd_is_open(f), 1) << rrd_strerror(f);
    FramePtr fr(rrd_frame_create(RRD_FF_RRD0, 1));
    fr->info->antenna = 'A';
    // Small enough to stay in the compressor's buffers until the close.
    ASSERT_EQ(rrd_write_frame(f, fr.get(), nullptr), 0);
    EXPECT_EQ(rrd_close(f), -1) << "the trailer could not be written";
}

TEST_F(Streams, FailingGzipWriteIsReported)
{
    const std::string p = fullDevice(dir, "full2.rrd0.gz");
    ASSERT_FALSE(p.empty());
    FilePtr f(rrd_open(p.c_str(), 'w'));
    ASSERT_EQ(rrd_is_open(f.get()), 1);
    // Incompressible data fills the output buffers at once.
    FramePtr fr(rrd_frame_create(RRD_FF_RAW, 64));
    uint32_t x = 12345;
    for (int i = 0; i < fr->buffer_size; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte, since the high bits of this generator vary more than the low ones.
        fr->buffer[i] = uint8_t(x >> 24);
    }
    int rc = 0;
    // Buffers may let the first writes succeed, so up to 20 frames of 262400 bytes are written
    // until one fails.
    for (int i = 0; i < 20 && rc == 0; ++i)
        rc = rrd_write_frame(f.get(), fr.get(), nullptr);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(rrd_is_ok(f.get()), 0);
    EXPECT_STRNE(rrd_strerror(f.get()), "no error");
}

TEST_F(Streams, FailingPlainCloseIsReported)
{
    const std::string p = fullDevice(dir, "full.rrd");
    ASSERT_FALSE(p.empty());
    RRD_FILE* f = rrd_open(p.c_str(), 'w');
    ASSERT_EQ(rrd_is_open(f), 1);
    const rrd_timeval tv{1000, 0};
    // Seconds and microseconds take 4 bytes each and the gate count 2. Nothing reaches the device
    // before the close flushes them, so the error can only appear there.
    ASSERT_EQ(rrd_write_head(f, &tv, 1), 0) << "10 bytes stay in the stream's buffer";
    EXPECT_EQ(rrd_close(f), -1);
}

// ---- standard input and output, descriptors ----------------------------------

TEST_F(Streams, StandardInput)
{
    const Bytes data = threeRrd0Frames();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Each check in the child returns its own number, because a failed gtest assertion there would
    // not reach the parent. The child first closes its copy of the write end; otherwise it would
    // never see the end of its input.
    const int code = runChild(
        [&]() {
            ::close(fds[1]);
            if (dup2(fds[0], 0) < 0)
                return 1;
            ::close(fds[0]);
            RRD_FILE* f = rrd_open("-", 'r');
            if (rrd_is_open(f) != 1 || rrd_is_sequential(f) != 1)
                return 2;
            if (readAllFrames(f) != splitFrames(data, 12300))
                return 3;
            if (rrd_eof(f) != 1)
                return 4;
            if (rrd_close(f) != 0)
                return 5;
            return fcntl(0, F_GETFD) == -1 ? 6 : 0; // standard input is still open
        },
        [&](pid_t) {
            ::close(fds[0]);
            // The parent closes the write end after the data, and that is what ends the child's
            // reading.
            blocking::writeAll(fds[1], data);
            ::close(fds[1]);
        });
    EXPECT_EQ(code, 0);
}

TEST_F(Streams, StandardOutput)
{
    const Bytes data = threeRrd0Frames();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Bytes received;
    const int code = runChild(
        [&]() {
            ::close(fds[0]);
            if (dup2(fds[1], 1) < 0)
                return 1;
            ::close(fds[1]);
            RRD_FILE* f = rrd_open("-", 'w');
            if (rrd_is_open(f) != 1 || rrd_is_sequential(f) != 1)
                return 2;
            for (const Bytes& image : splitFrames(data, 12300)) {
                Bytes copy = image;
                FramePtr fr(rrd_frame_create_rrd0(copy.data()));
                if (rrd_write_frame(f, fr.get(), nullptr) != 0)
                    return 3;
            }
            // The child leaves through _exit, so bytes that this close did not flush would be
            // missing from what the parent received.
            if (rrd_close(f) != 0)
                return 4;
            // Closing flushed what was written; standard output stays open.
            return fcntl(1, F_GETFD) == -1 ? 5 : 0;
        },
        [&](pid_t) {
            ::close(fds[1]);
            // The parent has closed its own write end by now, so this read ends when the child's
            // copy closes.
            received = readFd(fds[0]);
            ::close(fds[0]);
        });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(received, data);
}

TEST_F(Streams, DescriptorStreams)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const Bytes data = rrd0Frame(2, 'A', 1, 1);
    // The 12300 bytes fit into a Linux pipe's default buffer, so the write finishes although
    // nobody reads yet.
    ASSERT_TRUE(blocking::writeAll(fds[1], data));
    ::close(fds[1]);
    FilePtr in(rrd_dopen(fds[0], 'r'));
    ASSERT_EQ(rrd_is_open(in.get()), 1);
    EXPECT_EQ(rrd_is_sequential(in.get()), 1);
    EXPECT_EQ(readAllFrames(in.get()), std::vector<Bytes>{data});

    const std::string p = dir.path("fd.rrd");
    writeFile(p, data);
    // Unlike the pipe, a regular file can be positioned, so its stream is not sequential. O_RDWR
    // gives the descriptor both directions that '+' needs.
    const int fd = ::open(p.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    FilePtr rw(rrd_dopen(fd, '+'));
    EXPECT_EQ(rrd_is_sequential(rw.get()), 0);

    // A bad descriptor also gives a handle that is not open and carries the system's text.
    FilePtr bad(rrd_dopen(-1, 'r'));
    EXPECT_EQ(rrd_is_open(bad.get()), 0);
    EXPECT_STREQ(rrd_strerror(bad.get()), std::strerror(EBADF));
}

} // namespace
