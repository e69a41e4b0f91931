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
#include <unistd.h>

#include "rrd.h"
#include "rrd_test_util.h"
#include "blocking_sources.h"

using namespace rrdtest;
using namespace blocking;
using namespace std::chrono_literals;

namespace {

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
    FramePtr fr(rrd_frame_create_default());
    auto reading = std::async(std::launch::async, [&] { return rrd_read_frame(f.get(), fr.get()); });
    ASSERT_EQ(reading.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(rrd_shutdown(f.get()), 0);
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reading.get(), -1);
    EXPECT_EQ(rrd_eof(f.get()), 1) << "ended as at the end of the data";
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
