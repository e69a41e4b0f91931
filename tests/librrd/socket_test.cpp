// TCP streams against a real peer on 127.0.0.1 (a port the system picks):
// frames served and written, a peer that closes or is absent, resolver
// errors, the receive time-out, rrd_shutdown, SIGPIPE and interrupted calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "gzip_test_util.h"
#include "rrd.h"
#include "rrd_test_util.h"

using namespace rrdtest;
using namespace std::chrono_literals;

namespace {

int boundSocket(uint16_t* port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return -1;
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof(a);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(s);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return s;
}

bool sendBytes(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// Waits up to `ms` for the peer to send or close.
bool waitReadable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

// A listening peer that accepts one connection and runs a script on it.
class Peer
{
public:
    // receiveBuffer > 0: a small receive window, so that a client's sends
    // block while this peer reads slowly.
    explicit Peer(int receiveBuffer = 0)
    {
        mListen = boundSocket(&mPort);
        if (mListen >= 0 && receiveBuffer > 0)
            setsockopt(mListen, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        if (mListen >= 0 && listen(mListen, 4) != 0) {
            close(mListen);
            mListen = -1;
        }
    }
    ~Peer()
    {
        join();
        if (mListen >= 0)
            close(mListen);
    }

    // Waits for the script to finish.
    void join()
    {
        if (mThread.joinable())
            mThread.join();
    }

    bool ok() const { return mListen >= 0; }
    std::string port() const { return std::to_string(mPort); }

    // Accepts (waiting at most 10 s) and runs `script` with the connection,
    // which is closed afterwards.
    void serve(std::function<void(int)> script)
    {
        mThread = std::thread([this, script]() {
            if (!waitReadable(mListen, 10000))
                return;
            const int c = accept(mListen, nullptr, nullptr);
            if (c < 0)
                return;
            script(c);
            close(c);
        });
    }

private:
    int mListen = -1;
    uint16_t mPort = 0;
    std::thread mThread;
};

Bytes frames(int count, int gates)
{
    Bytes data;
    for (int i = 0; i < count; ++i)
        append(data, rrd0Frame(gates, 'A', 700 + i, uint32_t(i)));
    return data;
}

// Sends in small pieces, so that frames arrive split over many receives.
void trickle(int c, const Bytes& data, size_t piece)
{
    for (size_t at = 0; at < data.size(); at += piece) {
        if (!sendBytes(c, data.data() + at, std::min(piece, data.size() - at)))
            return;
        std::this_thread::sleep_for(50us);
    }
}

// Receives until the client closes (at most `ms` of silence).
Bytes drain(int c, int ms, bool slow = false)
{
    Bytes got;
    uint8_t buf[8192];
    while (waitReadable(c, ms)) {
        const ssize_t n = recv(c, buf, sizeof(buf), 0);
        if (n <= 0)
            break;
        got.insert(got.end(), buf, buf + n);
        if (slow)
            std::this_thread::sleep_for(200us);
    }
    return got;
}

FilePtr connectTo(const Peer& peer)
{
    FilePtr f(rrd_sopen("127.0.0.1", peer.port().c_str(), 'r'));
    if (f && rrd_is_open(f.get()))
        rrd_set_timeout_recv(f.get(), 10); // every wait of a test is bounded
    return f;
}

TEST(Socket, ReadsFramesServedByThePeer)
{
    const Bytes data = frames(3, 2);
    Peer peer;
    ASSERT_TRUE(peer.ok());
    peer.serve([&](int c) { trickle(c, data, 997); });

    FilePtr f(rrd_sopen("localhost", peer.port().c_str(), 'r'));
    ASSERT_EQ(rrd_is_open(f.get()), 1) << rrd_strerror(f.get());
    ASSERT_EQ(rrd_set_timeout_recv(f.get(), 10), 0);
    EXPECT_EQ(rrd_is_sequential(f.get()), 1);
    EXPECT_EQ(rrd_is_ok(f.get()), 1);
    FramePtr fr(rrd_frame_create_default());
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0) << "frame " << i << ": " << rrd_strerror(f.get());
        EXPECT_EQ(frameImage(fr.get()), Bytes(data.begin() + i * 12300, data.begin() + (i + 1) * 12300));
    }
    EXPECT_EQ(rrd_read_frame(f.get(), fr.get()), -1);
    EXPECT_EQ(rrd_eof(f.get()), 1) << "the peer closed";
    EXPECT_STREQ(rrd_strerror(f.get()), "no error");
    int64_t v;
    EXPECT_EQ(rrd_seek(f.get(), 0), -1);
    EXPECT_EQ(rrd_estimate_nr_frames(f.get(), &v), -1);
}

TEST(Socket, PeerClosingInsideAFrame)
{
    const Bytes data = frames(2, 2);
    Peer peer;
    ASSERT_TRUE(peer.ok());
    peer.serve([&](int c) { sendBytes(c, data.data(), 12300 + 6000); });
    FilePtr f = connectTo(peer);
    ASSERT_EQ(rrd_is_open(f.get()), 1);
    FramePtr fr(rrd_frame_create_default());
    ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0);
    EXPECT_EQ(rrd_read_frame(f.get(), fr.get()), -1);
    EXPECT_EQ(rrd_eof(f.get()), 1);
}

// A RAW stream has no frame length: a frame ends where the next one's
// block 0 begins. A stream cut inside that block still gives the frame
// before it, as a file does, and then the cut.
TEST(Socket, ARawStreamCutInsideAFrameGivesEveryWholeFrame)
{
    const int gates = 3;
    Bytes data;
    for (int i = 0; i < 6; ++i)
        append(data, rawFrame(gates, uint32_t(i) + 1));
    const size_t frameBytes = size_t(gates) * RRD_DATABLOCK_SIZE;
    for (const size_t cutInto : {size_t(100), frameBytes - 1, size_t(RRD_DATABLOCK_SIZE) + 7}) {
        SCOPED_TRACE(cutInto);
        const size_t sent = 5 * frameBytes + cutInto;
        Peer peer;
        ASSERT_TRUE(peer.ok());
        peer.serve([&](int c) { trickle(c, Bytes(data.begin(), data.begin() + long(sent)), 1500); });
        FilePtr f = connectTo(peer);
        ASSERT_EQ(rrd_is_open(f.get()), 1) << rrd_strerror(f.get());
        FramePtr fr(rrd_frame_create_default());
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0) << "frame " << i << ": " << rrd_strerror(f.get());
            EXPECT_EQ(frameImage(fr.get()), slice(data, size_t(i) * frameBytes, size_t(i + 1) * frameBytes));
        }
        EXPECT_EQ(rrd_read_frame(f.get(), fr.get()), -1);
        EXPECT_EQ(rrd_eof(f.get()), 1);
        EXPECT_EQ(rrd_is_ok(f.get()), 0) << "a cut is no clean end";
        EXPECT_STREQ(rrd_strerror(f.get()), rrd_frame_strerror(RRD_FRAME_CUT_ERROR));
        EXPECT_EQ(rrd_read_frame(f.get(), fr.get()), -1) << "nothing after the cut";
    }
}

TEST(Socket, FramesWrittenToThePeer)
{
    Bytes received;
    Peer peer;
    ASSERT_TRUE(peer.ok());
    peer.serve([&](int c) { received = drain(c, 10000); });
    const Bytes data = frames(3, 64);
    {
        FilePtr f = connectTo(peer);
        ASSERT_EQ(rrd_is_open(f.get()), 1);
        for (int i = 0; i < 3; ++i) {
            Bytes image(data.begin() + i * 266500, data.begin() + (i + 1) * 266500);
            FramePtr fr(rrd_frame_create_rrd0(image.data()));
            ASSERT_EQ(rrd_write_frame(f.get(), fr.get(), nullptr), 0) << rrd_strerror(f.get());
        }
        EXPECT_EQ(rrd_pos(f.get()), 3);
    }
    peer.join();
    EXPECT_TRUE(received == data) << "received " << received.size() << " of " << data.size() << " bytes";
}

TEST(Socket, NoListener)
{
    uint16_t port = 0;
    const int bound = boundSocket(&port); // bound, never listening: connections are refused
    ASSERT_GE(bound, 0);
    RRD_FILE* f = rrd_sopen("127.0.0.1", std::to_string(port).c_str(), 'r');
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(rrd_is_open(f), 0);
    EXPECT_EQ(rrd_is_ok(f), 0);
    EXPECT_EQ(rrd_eof(f), -1);
    EXPECT_STREQ(rrd_strerror(f), std::strerror(ECONNREFUSED));
    EXPECT_EQ(rrd_set_timeout_recv(f, 1), -1);
    EXPECT_EQ(rrd_shutdown(f), -1);
    EXPECT_EQ(rrd_close(f), 0);
    close(bound);
}

TEST(Socket, ResolverErrorText)
{
    const char* service = "no-such-service-tolvane";
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int expected = getaddrinfo("127.0.0.1", service, &hints, &list);
    ASSERT_NE(expected, 0);
    FilePtr f(rrd_sopen("127.0.0.1", service, 'r'));
    ASSERT_TRUE(f);
    EXPECT_EQ(rrd_is_open(f.get()), 0);
    EXPECT_EQ(rrd_is_ok(f.get()), 0);
    EXPECT_STREQ(rrd_strerror(f.get()), gai_strerror(expected));
}

TEST(Socket, ReceiveTimeout)
{
    Peer peer;
    ASSERT_TRUE(peer.ok());
    peer.serve([](int c) { drain(c, 10000); }); // silent until the client leaves
    FilePtr f = connectTo(peer);
    ASSERT_EQ(rrd_is_open(f.get()), 1);
    ASSERT_EQ(rrd_set_timeout_recv(f.get(), 1), 0);
    FramePtr fr(rrd_frame_create_default());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rrd_read_frame(f.get(), fr.get()), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    EXPECT_EQ(rrd_eof(f.get()), 0) << "a time-out is no end of the data";
    EXPECT_STREQ(rrd_strerror(f.get()), std::strerror(EAGAIN));

    FilePtr file(rrd_open("/dev/null", 'r'));
    EXPECT_EQ(rrd_set_timeout_recv(file.get(), 1), -1);
    EXPECT_EQ(rrd_set_timeout_recv(nullptr, 1), -1);
    EXPECT_EQ(rrd_shutdown(file.get()), -1);
    EXPECT_EQ(rrd_shutdown(nullptr), -1);
}

TEST(Socket, EveryFrameSentIsReadWhileThePeerStaysSilent)
{
    // The peer sends its frames and then keeps the connection open without
    // a word: the reader asks for no byte beyond a frame, so each frame is
    // read without waiting for data that do not come.
    const int kFrames = 40;
    const Bytes data = frames(kFrames, 16);
    Peer peer;
    ASSERT_TRUE(peer.ok());
    peer.serve([&](int c) {
        sendBytes(c, data.data(), data.size());
        drain(c, 60000); // silent until the client leaves
    });
    FilePtr f = connectTo(peer);
    ASSERT_EQ(rrd_is_open(f.get()), 1);
    ASSERT_EQ(rrd_set_timeout_recv(f.get(), 60), 0);
    FramePtr fr(rrd_frame_create_default());
    const size_t size = data.size() / kFrames;
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(rrd_read_frame(f.get(), fr.get()), 0) << "frame " << i << ": " << rrd_strerror(f.get());
        EXPECT_EQ(frameImage(fr.get()), Bytes(data.begin() + i * size, data.begin() + (i + 1) * size));
    }
    // Only the frame after them waits, and gives up with the time-out.
    ASSERT_EQ(rrd_set_timeout_recv(f.get(), 1), 0);
    EXPECT_EQ(rrd_read_frame(f.get(), fr.get()), -1);
    EXPECT_EQ(rrd_eof(f.get()), 0);
    EXPECT_STREQ(rrd_strerror(f.get()), std::strerror(EAGAIN));
}

TEST(Socket, TimeoutZeroWaitsWithoutLimit)
{
    const Bytes data = frames(1, 1);
    Peer peer;
    ASSERT_TRUE(peer.ok());
    peer.serve([&](int c) {
        std::this_thread::sleep_for(1500ms); // longer than the first time-out
        sendBytes(c, data.data(), data.size());
    });
    FilePtr f = connectTo(peer);
    ASSERT_EQ(rrd_is_open(f.get()), 1);
    ASSERT_EQ(rrd_set_timeout_recv(f.get(), 1), 0);
    ASSERT_EQ(rrd_set_timeout_recv(f.get(), 0), 0);
    FramePtr fr(rrd_frame_create_default());
    EXPECT_EQ(rrd_read_frame(f.get(), fr.get()), 0) << rrd_strerror(f.get());
    EXPECT_EQ(frameImage(fr.get()), data);
}

TEST(Socket, ShutdownEndsABlockedRead)
{
    // Silent; gives up after 15 s, which also frees the reader should the
    // shutdown not work.
    Peer peer;
    ASSERT_TRUE(peer.ok());
    peer.serve([](int c) { drain(c, 15000); });
    FilePtr f(rrd_sopen("127.0.0.1", peer.port().c_str(), 'r'));
    ASSERT_EQ(rrd_is_open(f.get()), 1);
    FramePtr fr(rrd_frame_create_default());
    auto reader = std::async(std::launch::async, [&]() { return rrd_read_frame(f.get(), fr.get()); });
    EXPECT_EQ(reader.wait_for(200ms), std::future_status::timeout) << "the read blocks";
    EXPECT_EQ(rrd_shutdown(f.get()), 0);
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reader.get(), -1);
    EXPECT_EQ(rrd_eof(f.get()), 1) << "ended as at the end of the data";
}

TEST(Socket, ShutdownEndsReadingWhileThePeerGoesOnSending)
{
    std::atomic<bool> stop{false};
    Peer peer;
    ASSERT_TRUE(peer.ok());
    peer.serve([&](int c) {
        const Bytes one = frames(1, 2);
        for (int i = 0; i < 4000 && !stop; ++i) {
            if (!sendBytes(c, one.data(), one.size()))
                break;
            std::this_thread::sleep_for(1ms);
        }
    });
    FilePtr f = connectTo(peer);
    ASSERT_EQ(rrd_is_open(f.get()), 1);
    std::atomic<int> read{0};
    auto reader = std::async(std::launch::async, [&]() {
        FramePtr fr(rrd_frame_create_default());
        while (rrd_read_frame(f.get(), fr.get()) == 0)
            ++read;
        return rrd_eof(f.get());
    });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (read < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(read, 3);
    EXPECT_EQ(rrd_shutdown(f.get()), 0);
    const auto ended = reader.wait_for(5s);
    stop = true;
    ASSERT_EQ(ended, std::future_status::ready);
    EXPECT_EQ(reader.get(), 1);
    EXPECT_STREQ(rrd_strerror(f.get()), "no error") << "not a broken connection";
}

TEST(Socket, ClosedPeerDoesNotKillTheProcess)
{
    Peer peer;
    ASSERT_TRUE(peer.ok());
    peer.serve([](int) {}); // accepts and closes at once
    FilePtr f = connectTo(peer);
    ASSERT_EQ(rrd_is_open(f.get()), 1);
    FramePtr fr(rrd_frame_create(RRD_FF_RAW, 4));
    int rc = 0;
    for (int i = 0; i < 500 && rc == 0; ++i) {
        rc = rrd_write_frame(f.get(), fr.get(), nullptr);
        std::this_thread::sleep_for(2ms);
    }
    // Still running: the broken connection is a failed write, not SIGPIPE.
    EXPECT_EQ(rc, -1);
    const std::string text = rrd_strerror(f.get());
    EXPECT_TRUE(text == std::strerror(EPIPE) || text == std::strerror(ECONNRESET)) << text;
}

std::atomic<int> gSignals{0};

void countSignal(int)
{
    ++gSignals;
}

TEST(Socket, InterruptedCallsAreRetried)
{
    // Frames larger than the largest socket send buffer: each send blocks
    // part way, where the timer's signals interrupt it.
    const int bigGates = 1100;
    const size_t bigSize = size_t(bigGates) * RRD_DATABLOCK_SIZE;
    const Bytes out = [&]() {
        Bytes b = rawFrame(bigGates, 1);
        append(b, rawFrame(bigGates, 2));
        return b;
    }();
    const Bytes back = frames(3, 8);
    Bytes received;

    // The peer thread does not take the timer's signals: they go to the
    // thread that reads and writes through the library.
    sigset_t alarmOnly, old;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarmOnly, &old);
    Peer peer(4096);
    ASSERT_TRUE(peer.ok());
    peer.serve([&](int c) {
        uint8_t buf[16384];
        while (received.size() < out.size() && waitReadable(c, 10000)) {
            const ssize_t n = recv(c, buf, sizeof(buf), 0);
            if (n <= 0)
                break;
            received.insert(received.end(), buf, buf + n);
            std::this_thread::sleep_for(20us);
        }
        trickle(c, back, 333);
        drain(c, 10000);
    });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    struct sigaction sa, oldSa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = countSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: blocked calls return early
    ASSERT_EQ(sigaction(SIGALRM, &sa, &oldSa), 0);
    itimerval timer{{0, 300}, {0, 300}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

    FilePtr f = connectTo(peer);
    int written = 0;
    int readOk = 0;
    if (rrd_is_open(f.get())) {
        for (int i = 0; i < 2; ++i) {
            FramePtr fr(rrd_frame_create(RRD_FF_RAW, bigGates));
            std::memcpy(fr->buffer, out.data() + size_t(i) * bigSize, bigSize);
            if (rrd_write_frame(f.get(), fr.get(), nullptr) == 0)
                ++written;
        }
        // The stream took the format and count of the frames written, so a
        // frame of the peer's shape is read at its own size.
        ASSERT_EQ(rrd_fileformat_set(f.get(), RRD_FF_RRD0), 0);
        FramePtr fr(rrd_frame_create(RRD_FF_RRD0, 8));
        for (int i = 0; i < 3; ++i) {
            if (rrd_read_frame(f.get(), fr.get()) == 0 &&
                frameImage(fr.get()) == Bytes(back.begin() + i * 36900, back.begin() + (i + 1) * 36900))
                ++readOk;
        }
    }
    const itimerval off{{0, 0}, {0, 0}};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &oldSa, nullptr);
    const std::string text = rrd_strerror(f.get());
    f.reset();

    EXPECT_GT(gSignals.load(), 10) << "the timer interrupted the transfers";
    EXPECT_EQ(written, 2) << text;
    EXPECT_EQ(readOk, 3) << text;
    peer.join();
    EXPECT_TRUE(received == out) << "received " << received.size() << " of " << out.size() << " bytes";
}

} // namespace
