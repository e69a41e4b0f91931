// rrd_shutdown from another thread ends the waits that depend on a peer: a
// connect to a listener whose backlog is full, and a read of a standard
// input that never delivers. Also a connection by host name.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "blocking_sources.h"
#include "rrd.h"
#include "rrd_test_util.h"

using namespace rrdtest;
using namespace blocking;
using namespace std::chrono_literals;

namespace {

// A frame read of f waits for data that do not come; rrd_shutdown from
// another thread ends it as at the end of the data.
void expectShutdownEndsAWaitingRead(RRD_FILE* f)
{
    FramePtr fr(rrd_frame_create_default());
    auto reading = std::async(std::launch::async, [&] { return rrd_read_frame(f, fr.get()); });
    ASSERT_EQ(reading.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(rrd_shutdown(f), 0);
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reading.get(), -1);
    EXPECT_EQ(rrd_eof(f), 1) << "ended as at the end of the data";
}

TEST(Abort, ShutdownEndsAConnectToAFullBacklog)
{
    FullListener listener;
    ASSERT_TRUE(listener.ok());
    FilePtr f(rrd_sopen_prepare());
    ASSERT_TRUE(f);
    const std::string port = std::to_string(listener.port());
    auto connecting = std::async(std::launch::async, [&] { return rrd_sconnect(f.get(), "127.0.0.1", port.c_str()); });
    // The connect hangs: the listener takes no more connections.
    ASSERT_EQ(connecting.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(rrd_shutdown(f.get()), 0);
    ASSERT_EQ(connecting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(connecting.get(), -1);
    EXPECT_EQ(rrd_is_open(f.get()), 0);
    EXPECT_STREQ(rrd_strerror(f.get()), std::strerror(ECANCELED));
}

TEST(Abort, AShutdownBeforeTheConnectEndsItAtOnce)
{
    FullListener listener;
    ASSERT_TRUE(listener.ok());
    FilePtr f(rrd_sopen_prepare());
    ASSERT_TRUE(f);
    EXPECT_EQ(rrd_shutdown(f.get()), 0);
    EXPECT_EQ(rrd_sconnect(f.get(), "127.0.0.1", std::to_string(listener.port()).c_str()), -1);
    EXPECT_STREQ(rrd_strerror(f.get()), std::strerror(ECANCELED));
}

TEST(Abort, ShutdownEndsAReadOfSilentStandardInput)
{
    SilentStdin in;
    ASSERT_TRUE(in.ok());
    FilePtr f(rrd_open("-", 'r'));
    ASSERT_EQ(rrd_is_open(f.get()), 1);
    expectShutdownEndsAWaitingRead(f.get());
}

TEST(Abort, StandardInputStillReadsWhatArrives)
{
    SilentStdin in;
    ASSERT_TRUE(in.ok());
    const Bytes data = rrd0Frame(2, 'A', 5, 9);
    FilePtr f(rrd_open("-", 'r'));
    FramePtr fr(rrd_frame_create_default());
    auto reading = std::async(std::launch::async, [&] { return rrd_read_frame(f.get(), fr.get()); });
    // In two parts, the second after a pause: the read waits for it.
    ASSERT_TRUE(in.write(Bytes(data.begin(), data.begin() + 5000)));
    ASSERT_EQ(reading.wait_for(100ms), std::future_status::timeout);
    ASSERT_TRUE(in.write(Bytes(data.begin() + 5000, data.end())));
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reading.get(), 0) << rrd_strerror(f.get());
    EXPECT_TRUE(frameImage(fr.get()) == data);
    in.closeWriter();
    EXPECT_EQ(rrd_read_frame(f.get(), fr.get()), -1);
    EXPECT_EQ(rrd_eof(f.get()), 1);
}

// A named pipe in a scratch directory.
class NamedPipe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.ok());
        path = dir.path("pipe.rrd0");
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    }
    ScratchDir dir;
    std::string path;
};

TEST_F(NamedPipe, OpenWithoutAWriterReturnsAndShutdownEndsTheRead)
{
    // No writer ever comes: neither the open nor the shut-down read wait for one.
    auto opening = std::async(std::launch::async, [&] { return rrd_open(path.c_str(), 'r'); });
    ASSERT_EQ(opening.wait_for(10s), std::future_status::ready) << "the open waits for a writer";
    FilePtr f(opening.get());
    ASSERT_EQ(rrd_is_open(f.get()), 1) << rrd_strerror(f.get());
    expectShutdownEndsAWaitingRead(f.get());
}

TEST_F(NamedPipe, FramesOfAWriterAreReadToItsEnd)
{
    FilePtr f(rrd_open(path.c_str(), 'r'));
    ASSERT_EQ(rrd_is_open(f.get()), 1) << rrd_strerror(f.get());
    Bytes data = rrd0Frame(2, 'A', 5, 9);
    append(data, rrd0Frame(2, 'A', 6, 10));
    // The writer opens after the reader, as a radar tool feeding the pipe.
    auto writing = std::async(std::launch::async, [&] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0)
            return false;
        size_t put = 0;
        while (put < data.size()) {
            const ssize_t r = ::write(fd, data.data() + put, data.size() - put);
            if (r <= 0)
                break;
            put += size_t(r);
        }
        ::close(fd);
        return put == data.size();
    });
    FramePtr fr(rrd_frame_create_default());
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0) << rrd_strerror(f.get());
    EXPECT_TRUE(frameImage(fr.get()) == Bytes(data.begin(), data.begin() + long(data.size() / 2)));
    FramePtr second(rrd_frame_create(rrd_fileformat(f.get()), rrd_nr_rangegates(f.get())));
    ASSERT_EQ(rrd_read_frame(f.get(), second.get()), 0) << rrd_strerror(f.get());
    EXPECT_TRUE(frameImage(second.get()) == Bytes(data.begin() + long(data.size() / 2), data.end()));
    ASSERT_EQ(writing.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(writing.get());
    EXPECT_EQ(rrd_read_frame(f.get(), second.get()), -1);
    EXPECT_EQ(rrd_eof(f.get()), 1);
    EXPECT_EQ(rrd_is_ok(f.get()), 1) << rrd_strerror(f.get());
}

TEST(Abort, ShutdownOfAFileOrAFailedStreamIsRefused)
{
    FilePtr file(rrd_open("/dev/null", 'r'));
    EXPECT_EQ(rrd_shutdown(file.get()), -1);
    FilePtr out(rrd_open("-", 'w'));
    EXPECT_EQ(rrd_shutdown(out.get()), -1);
}

TEST(Abort, AHostNameIsLookedUpAndConnected)
{
    // "localhost" is no address in numbers: the lookup runs on its own
    // thread and the connect waits for it.
    AcceptingListener listener;
    ASSERT_TRUE(listener.ok());
    FilePtr f(rrd_sopen("localhost", std::to_string(listener.port()).c_str(), 'r'));
    ASSERT_TRUE(f);
    EXPECT_EQ(rrd_is_open(f.get()), 1) << rrd_strerror(f.get());
}

} // namespace
