// The frame file: plain, gzip and zip files, standard input and output, TCP
// streams from a real peer on the loop-back interface, and shutdown.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ny/file.h"

namespace {

using namespace std::chrono_literals;

// A valid RRD0 frame of n range gates whose values depend on `seed`.
NyFrame makeFrame(int n, int seed)
{
    NyFrame fr(n);
    rrd_info* info = fr.info();
    // The seed goes into the time stamp as well as the values, so frames of different seeds differ
    // in their header too.
    info->tv_sec = 1700000000 + seed;
    info->tv_usec = seed;
    info->range_gates = uint16_t(n);
    info->antenna = 'A';
    for (int g = 0; g < n; ++g) {
        rrd_datablock* block = rrd_frame_datablock(fr.get_rrdall(), g);
        block->rangegate = uint32_t(g);
        // Frames of different seeds have no value in common as long as a frame stays below 1000000
        // values. Seed 1, gate 2, column 3 gives 1000000 + 2048 + 3 = 1002051. The sum is formed
        // as an int, so the seed must stay small.
        for (int c = 0; c < RRD_NR_SAMPLES; ++c)
            block->values[c] = uint32_t(seed * 1000000 + g * 1024 + c);
    }
    return fr;
}

// The bytes of a frame as they stand in a plain file. Files hold such images back to back with
// nothing between them, which is why the tests can compare a whole file with images().
std::string image(const NyFrame& fr)
{
    const RRD_FRAME* f = fr.get_rrdall();
    return std::string(reinterpret_cast<const char*>(f->buffer), size_t(f->buffer_size));
}

// Uses the seeds 0 .. count-1 in order, the same sequence that expectFrames() checks for.
std::string images(int count, int gates)
{
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += image(makeFrame(gates, i));
    return bytes;
}

// Compares contents. The == of NyFrame will not do here, since it is false for equal frames with
// separate storage.
bool sameFrame(const NyFrame& a, const NyFrame& b)
{
    return a.height() == b.height() && image(a) == image(b);
}

std::string readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty string, which then fails the comparison with the
    // expected images.
    if (!f.open(QIODevice::ReadOnly))
        return std::string();
    const QByteArray all = f.readAll();
    return std::string(all.constData(), size_t(all.size()));
}

// The ASSERT macros return from the function they stand in, so this has to be void, and a failure
// ends the helper but not the calling test.
void writeAll(const QByteArray& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.constData(), "wb");
    ASSERT_NE(f, nullptr) << path.constData();
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    // Buffered bytes may reach the file only here, so a full disk can show up as late as this
    // call.
    ASSERT_EQ(std::fclose(f), 0);
}

// Reads every frame and expects frames 0 .. count-1 of makeFrame, then the end.
void expectFrames(NyFile& file, int count, int gates)
{
    for (int i = 0; i < count; ++i) {
        NyFrame fr;
        ASSERT_TRUE(file.read(fr)) << "frame " << i << ": " << file.strerror().toStdString();
        EXPECT_TRUE(sameFrame(fr, makeFrame(gates, i))) << "frame " << i;
        EXPECT_EQ(fr.height(), gates);
        // The position counts frames from the opening, so the helper needs a stream from which
        // nothing has been read yet.
        EXPECT_EQ(file.pos(), i + 1);
    }
    // A fresh frame, so that the last check shows that a read at the end puts nothing into it.
    NyFrame past;
    EXPECT_FALSE(file.read(past));
    EXPECT_TRUE(file.atEnd());
    EXPECT_TRUE(past.empty());
}

class NyFileTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp() keeps the test body from running without a directory.
    void SetUp() override { ASSERT_TRUE(mDir.isValid()); }
    QString path(const QString& name) const { return mDir.filePath(name); }

    QTemporaryDir mDir;
};

TEST_F(NyFileTest, PlainFileWriteReadSeekAppend)
{
    const QString name = path("a.rrd0");
    {
        // The inner block ends the life of the writer, and with it any buffering, before the file
        // is compared.
        NyFile out(name, 'w');
        ASSERT_TRUE(out.isOpen()) << out.strerror().toStdString();
        EXPECT_FALSE(out.isNetwork());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(out.write(makeFrame(2, i)), 0);
        EXPECT_EQ(out.pos(), 3);
    }
    EXPECT_EQ(readAll(name), images(3, 2));

    NyFile in(name, 'r');
    ASSERT_TRUE(in.isOpen());
    EXPECT_FALSE(in.atEnd());
    EXPECT_EQ(in.size(), 0); // the frame size is unknown before the first frame
    NyFrame first;
    ASSERT_TRUE(in.read(first));
    EXPECT_EQ(in.size(), 3); // known once the first frame fixed the frame size
    EXPECT_EQ(in.seek(2), 0);
    EXPECT_EQ(in.pos(), 2);
    NyFrame third;
    ASSERT_TRUE(in.read(third));
    EXPECT_TRUE(sameFrame(third, makeFrame(2, 2)));
    EXPECT_FALSE(in.read(third));
    EXPECT_TRUE(in.atEnd());
    EXPECT_TRUE(sameFrame(third, makeFrame(2, 2))); // a failed read leaves the frame
    // Having met the end does not stop the stream from going back to the first frame.
    EXPECT_EQ(in.seek(0), 0);
    in.close();
    EXPECT_FALSE(in.isOpen());

    NyFile app(name, 'a');
    ASSERT_TRUE(app.isOpen());
    // Seed 3 continues the sequence 0..2 already in the file, so expectFrames() can check all four
    // frames in one pass.
    EXPECT_EQ(app.append(makeFrame(2, 3)), 0);
    app.close();
    EXPECT_EQ(readAll(name), images(4, 2));
    NyFile again(name, 'r');
    expectFrames(again, 4, 2);
}

TEST_F(NyFileTest, ReadIntoASharedFrameLeavesTheOtherCopy)
{
    const QString name = path("b.rrd0");
    writeAll(QFile::encodeName(name), images(1, 3));
    int marker = 0;
    NyFrame a(1);
    a.setUserData(&marker);
    // b shares the storage of a at this point. The read has to give b storage of its own with
    // three gates, leave a at one gate, and keep the user pointer of b.
    NyFrame b = a;
    NyFile in(name, 'r');
    ASSERT_TRUE(in.read(b));
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a.height(), 1);
    EXPECT_EQ(b.height(), 3);
    EXPECT_EQ(b.userData(), &marker);
    EXPECT_TRUE(sameFrame(b, makeFrame(3, 0)));
}

TEST_F(NyFileTest, MissingFileAndEmptyFrame)
{
    NyFile missing(path("none.rrd0"), 'r');
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(missing.isNetwork());
    EXPECT_EQ(missing.strerror(), QString::fromLocal8Bit(std::strerror(ENOENT)));
    NyFrame fr;
    EXPECT_FALSE(missing.read(fr));
    EXPECT_TRUE(missing.atEnd());
    EXPECT_EQ(missing.size(), 0);

    NyFile out(path("c.rrd0"), 'w');
    // A frame without range gates is refused even though the file itself is open for writing.
    EXPECT_EQ(out.write(NyFrame()), -1);

    NyFile never;
    EXPECT_FALSE(never.isOpen());
    EXPECT_TRUE(never.atEnd());
    // Without a stream there is no system error to report, so the reason is a text of the class
    // itself.
    EXPECT_EQ(never.write(makeFrame(1, 0)), -1);
    EXPECT_EQ(never.strerror(), QStringLiteral("rrd_file is null"));
}

TEST_F(NyFileTest, GzipFilesBothWays)
{
    // Written through the frame file, read back by bare zlib.
    const QString written = path("rec.rrd0.gz");
    {
        NyFile out(written, 'w');
        ASSERT_TRUE(out.isOpen()) << out.strerror().toStdString();
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(out.write(makeFrame(4, i)), 0);
    }
    gzFile gz = gzopen(QFile::encodeName(written).constData(), "rb");
    ASSERT_NE(gz, nullptr);
    // The 100 spare bytes let surplus output show: if the file held more than the three frames,
    // gzread would return more than their size and the comparison would fail.
    std::string plain(images(3, 4).size() + 100, '\0');
    const int got = gzread(gz, &plain[0], unsigned(plain.size()));
    gzclose(gz);
    ASSERT_GT(got, 0);
    plain.resize(size_t(got));
    EXPECT_EQ(plain, images(3, 4));

    // Written by zlib, read through the frame file.
    const QString foreign = path("zlib.rrd0.gz");
    gz = gzopen(QFile::encodeName(foreign).constData(), "wb1");
    ASSERT_NE(gz, nullptr);
    const std::string bytes = images(5, 3);
    ASSERT_EQ(gzwrite(gz, bytes.data(), unsigned(bytes.size())), int(bytes.size()));
    // zlib writes its remaining data and the trailer on closing, so the file is complete only
    // after this.
    ASSERT_EQ(gzclose(gz), Z_OK);

    for (const QString& name : {written, foreign}) {
        NyFile in(name, 'r');
        ASSERT_TRUE(in.isOpen()) << in.strerror().toStdString();
        EXPECT_FALSE(in.isNetwork());
        EXPECT_EQ(in.size(), 0); // a compressed stream is sequential
        EXPECT_EQ(in.seek(0), -1);
        expectFrames(in, name == written ? 3 : 5, name == written ? 4 : 3);
        // Reading has fixed the frame size by now, yet the length stays unknown; a plain file
        // reports its frame count at this point.
        EXPECT_EQ(in.size(), 0);
    }
}

TEST_F(NyFileTest, ZipEntriesAreOneStream)
{
    // Two entries; the second frame straddles them.
    const std::string bytes = images(3, 2);
    // Half of three frames is one and a half, so the cut falls 11 bytes past the middle of the
    // second frame. Its first part ends entry a.rrd0 and its rest begins b.rrd0.
    const size_t cut = bytes.size() / 2 + 11;
    const QByteArray name = QFile::encodeName(path("two.zip"));
    archive* a = archive_write_new();
    ASSERT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, name.constData()), ARCHIVE_OK);
    const std::string parts[] = {bytes.substr(0, cut), bytes.substr(cut)};
    int index = 0;
    for (const std::string& part : parts) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, index++ == 0 ? "a.rrd0" : "b.rrd0");
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // libarchive takes the size from the entry and accepts no more data than that, so it must
        // be set before the header is written.
        archive_entry_set_size(e, la_int64_t(part.size()));
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
        ASSERT_EQ(archive_write_data(a, part.data(), part.size()), la_ssize_t(part.size()));
        archive_entry_free(e);
    }
    // Closing writes the central directory of the zip file, so it has to succeed before the
    // archive is read.
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);

    NyFile in(path("two.zip"), 'r');
    ASSERT_TRUE(in.isOpen()) << in.strerror().toStdString();
    expectFrames(in, 3, 2);
}

// Non-ASCII names reach the file system in the local 8-bit encoding (UTF-8).
TEST_F(NyFileTest, NonAsciiNameOpens)
{
    const QString name =
        path(QString::fromUtf8("M\xc3\xbc"
                               "hlbach \xe2\x82\xac-\xd0\xb6.rrd0"));
    // The name is given as UTF-8 bytes here, not through encodeName, so the test fixes the
    // encoding on disk independently of the conversion in Qt. The access() check below does the
    // same for a written file.
    writeAll(name.toUtf8(), images(2, 1));
    NyFile in(name, 'r');
    ASSERT_TRUE(in.isOpen()) << in.strerror().toStdString();
    expectFrames(in, 2, 1);

    const QString out = path(QString::fromUtf8("\xc3\xa9t\xc3\xa9.rrd0"));
    {
        NyFile w(out, 'w');
        ASSERT_TRUE(w.isOpen());
        EXPECT_EQ(w.write(makeFrame(1, 0)), 0);
    }
    EXPECT_EQ(::access(out.toUtf8().constData(), F_OK), 0);
}

// ---- standard input and output ---------------------------------------------

// Points a standard descriptor at another file for the life of the object.
class Redirect
{
public:
    // The duplicate is made first, as dup2 closes what the descriptor referred to. If fd was not
    // open, mSaved becomes -1 and the destructor closes fd instead of restoring it.
    Redirect(int fd, const QByteArray& path, int flags) : mFd(fd), mSaved(::dup(fd))
    {
        const int other = ::open(path.constData(), flags, 0644);
        // open() returns the lowest free descriptor. If fd was closed before, that can be fd
        // itself; it is then in place already, and closing it would undo the redirection.
        if (other >= 0 && other != fd) {
            ::dup2(other, fd);
            ::close(other);
        }
    }
    ~Redirect()
    {
        // Bytes still buffered in stdout belong to the redirected file, so they must leave before
        // the descriptor is put back.
        std::fflush(stdout);
        if (mSaved >= 0) {
            ::dup2(mSaved, mFd);
            ::close(mSaved);
        } else {
            ::close(mFd);
        }
        // The end-of-file and error marks belong to the C streams, not to the descriptors, and
        // would otherwise outlast the redirection.
        std::clearerr(stdin);
        std::clearerr(stdout);
    }

private:
    int mFd;
    int mSaved;
};

TEST_F(NyFileTest, DashIsStandardInputAndOutput)
{
    const QByteArray input = QFile::encodeName(path("in.rrd0"));
    writeAll(input, images(2, 3));
    // Results are collected in variables and checked after the descriptor is restored.
    bool readBoth = false, endAfter = false, sequential = false, stdinOpen = false;
    {
        Redirect r(STDIN_FILENO, input, O_RDONLY);
        {
            NyFile in(QStringLiteral("-"), 'r');
            NyFrame a, b, c;
            readBoth = in.isOpen() && in.read(a) && in.read(b) && sameFrame(b, makeFrame(3, 1));
            endAfter = !in.read(c) && in.atEnd();
            sequential = in.size() == 0 && in.seek(0) == -1;
        }
        // The inner block has destroyed the NyFile while the redirection still holds. fcntl
        // returns -1 for a closed descriptor.
        stdinOpen = ::fcntl(STDIN_FILENO, F_GETFD) != -1; // closing left standard input open
    }
    EXPECT_TRUE(readBoth);
    EXPECT_TRUE(endAfter);
    EXPECT_TRUE(sequential);
    EXPECT_TRUE(stdinOpen);

    const QByteArray output = QFile::encodeName(path("out.rrd0"));
    int written = -1;
    {
        Redirect r(STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC);
        // Declared after the Redirect and therefore destroyed before it, so its output goes to the
        // file. No check may stand in this block, since GoogleTest reports on standard output and
        // would write into the frames.
        NyFile out(QStringLiteral("-"), 'w');
        // A failed write returns -1, so the sum is 0 only if both succeed.
        written = out.write(makeFrame(2, 0)) + out.write(makeFrame(2, 1));
    }
    EXPECT_EQ(written, 0);
    EXPECT_EQ(readAll(QFile::decodeName(output)), images(2, 2));
}

// ---- TCP streams --------------------------------------------------------------

// A radar on 127.0.0.1 at a port the system picks: accepts one client, sends
// `payload`, then either closes at once or stays silent until released (or
// for at most ten seconds).
class FramePeer
{
public:
    enum Then
    {
        Close,
        StaySilent
    };

    // Any failure while setting up the socket leaves the port at 0 and starts no thread. The
    // socket listens before the thread runs, so a client can connect at once: the system queues it
    // until serve() accepts.
    FramePeer(std::string payload, Then then)
        : mPayload(std::move(payload)), mThen(then), mReleasedFuture(mRelease.get_future())
    {
        mListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (::bind(mListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(mListen, 1) != 0 ||
            ::getsockname(mListen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        mPort = ntohs(addr.sin_port);
        mThread = std::thread([this] { serve(); });
    }
    ~FramePeer()
    {
        // The order matters: the release ends the wait in serve(), the join waits for the thread
        // to finish, and only then may the listening socket it uses be closed.
        release();
        if (mThread.joinable())
            mThread.join();
        ::close(mListen);
    }

    int port() const { return mPort; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(mPort); }
    void release()
    {
        // A promise accepts a value once and throws on the second attempt. A test may release the
        // peer early, and the destructor calls this again.
        if (!mReleased) {
            mReleased = true;
            mRelease.set_value();
        }
    }

private:
    void serve()
    {
        // The limit of ten seconds lets the thread finish, and the destructor return, even if no
        // client connects.
        pollfd p{mListen, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1)
            return;
        const int client = ::accept(mListen, nullptr, nullptr);
        if (client < 0)
            return;
        size_t sent = 0;
        while (sent < mPayload.size()) {
            // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client
            // that has gone away into an error return; otherwise SIGPIPE would end the whole test
            // program.
            const ssize_t n = ::send(client, mPayload.data() + sent, mPayload.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
        if (mThen == StaySilent)
            mReleasedFuture.wait_for(10s);
        ::close(client);
    }

    std::string mPayload;
    Then mThen;
    int mListen = -1;
    int mPort = 0;
    bool mReleased = false;
    std::promise<void> mRelease;
    // Obtained from mRelease in the constructor. Members are built in the order of their
    // declaration, so this must stay below mRelease.
    std::future<void> mReleasedFuture;
    std::thread mThread;
};

// A port on 127.0.0.1 on which nothing listens.
int closedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 from the initialisation, so bind() picks a free one and getsockname() tells
    // which. As listen() is not called and the socket is closed, a connect to it is refused.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

TEST(NyFileStream, ServesFramesThenStops)
{
    FramePeer peer(images(3, 2), FramePeer::Close);
    // Port 0 means that the peer could not be set up.
    ASSERT_NE(peer.port(), 0);
    NyFile in(peer.address(), 'r');
    EXPECT_TRUE(in.isNetwork());
    ASSERT_TRUE(in.isOpen()) << in.strerror().toStdString();
    EXPECT_EQ(in.size(), 0);
    expectFrames(in, 3, 2);
}

TEST(NyFileStream, HostNameIsAStreamAndAPathAroundAnAddressIsNot)
{
    FramePeer peer(images(1, 1), FramePeer::Close);
    NyFile in(QStringLiteral("localhost:") + QString::number(peer.port()), 'r');
    EXPECT_TRUE(in.isNetwork());
    expectFrames(in, 1, 1);
    // A path around an address is a path.
    NyFile path(QStringLiteral("/no/such/dir/127.0.0.1:") + QString::number(peer.port()), 'r');
    // The slashes make the name a path even though it ends in a live address, so the open fails
    // for want of the directory and no connection is made.
    EXPECT_FALSE(path.isNetwork());
    EXPECT_FALSE(path.isOpen());
}

TEST(NyFileStream, AbsentPeer)
{
    NyFile in(QStringLiteral("127.0.0.1:%1").arg(closedPort()), 'r');
    EXPECT_TRUE(in.isNetwork());
    EXPECT_FALSE(in.isOpen());
    EXPECT_EQ(in.strerror(), QString::fromLocal8Bit(std::strerror(ECONNREFUSED)));
    NyFrame fr;
    EXPECT_FALSE(in.read(fr));
}

TEST(NyFileStream, SilentPeerEndsTheReadAfterTheTimeOut)
{
    FramePeer peer(images(1, 2), FramePeer::StaySilent);
    NyFile in;
    // The last argument is the time-out in seconds; 0 means to wait without limit.
    in.open(peer.address(), 'r', 1);
    ASSERT_TRUE(in.isOpen()) << in.strerror().toStdString();
    NyFrame fr;
    ASSERT_TRUE(in.read(fr));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(in.read(fr));
    // Slightly less than the full second, to leave room for the granularity of the timers.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_FALSE(in.atEnd()); // an error, not the end of the data
    const QString reason = in.strerror();
    // EAGAIN is what a socket reports when its receive time-out runs out.
    EXPECT_EQ(reason, QString::fromLocal8Bit(std::strerror(EAGAIN)));
    EXPECT_TRUE(sameFrame(fr, makeFrame(2, 0)));

    // close() leaves a stream with an error alone: its reason stays readable.
    in.close();
    EXPECT_EQ(in.strerror(), reason);
    EXPECT_TRUE(in.isNetwork());
}

TEST(NyFileStream, ShutdownEndsABlockedRead)
{
    FramePeer peer(images(1, 2), FramePeer::StaySilent);
    NyFile in(peer.address(), 'r'); // no time-out: reads wait without limit
    ASSERT_TRUE(in.isOpen()) << in.strerror().toStdString();
    NyFrame first;
    ASSERT_TRUE(in.read(first));

    // Tells that the reader thread is running, so the short sleep below has to cover only the step
    // from there into the blocking read.
    std::promise<bool> started;
    auto reader = std::async(std::launch::async, [&] {
        started.set_value(true);
        NyFrame fr;
        return in.read(fr);
    });
    started.get_future().wait();
    std::this_thread::sleep_for(100ms); // let the read block
    in.shutdown();
    const bool ended = reader.wait_for(10s) == std::future_status::ready;
    // The future of std::async waits for its thread when destroyed. If the read were still
    // blocked, leaving through the ASSERT would hang; the release makes the peer close the
    // connection, which ends the read.
    if (!ended)
        peer.release(); // unblock the reader so the test can end
    ASSERT_TRUE(ended);
    EXPECT_FALSE(reader.get());
    EXPECT_TRUE(in.atEnd());
}

TEST(NyFileStream, ShutdownOfAFileDoesNothing)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("f.rrd0"));
    writeAll(QFile::encodeName(name), images(2, 1));
    NyFile in(name, 'r');
    in.shutdown();
    expectFrames(in, 2, 1);
}

// ---- which names are streams --------------------------------------------------

struct NameCase
{
    const char* name; // %1 is replaced by a closed port
    bool network;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class NyFileName : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(NyFileName, StreamOnlyWhenHostColonAndPort)
{
    const NameCase c = GetParam();
    // arg() leaves a name without %1 as it is and merely prints a warning.
    const QString name = QString::fromUtf8(c.name).arg(closedPort());
    NyFile f(name, 'r');
    EXPECT_EQ(f.isNetwork(), c.network);
    EXPECT_FALSE(f.isOpen());
    if (c.network) {
        EXPECT_EQ(f.strerror(), QString::fromLocal8Bit(std::strerror(ECONNREFUSED)));
    }
}

// The names taken for files fail for different reasons: a path before or after the address, a
// colon after a drive letter, no port, a port that is not a number, or no host name.
INSTANTIATE_TEST_SUITE_P(Names, NyFileName,
                         ::testing::Values(NameCase{"127.0.0.1:%1", true},
                                           NameCase{"/no/such/dir/127.0.0.1:%1/x", false},
                                           NameCase{"C:\\radar\\data.rrd0", false}, NameCase{"/no/such/radar:", false},
                                           NameCase{"/no/such/radar:port", false}, NameCase{"/no/such/:%1", false},
                                           NameCase{"", false}));

// The stream-address rule itself: the whole name, a host and a port 1..65535.
struct AddressCase
{
    const char* name;
    const char* host; // null: not a stream address
    int port;
};

void PrintTo(const AddressCase& c, std::ostream* os)
{
    *os << '"' << c.name << '"';
}

class StreamAddress : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(StreamAddress, TheWholeNameIsHostColonPort)
{
    const AddressCase c = GetParam();
    // Preset to values that no case expects, so the test also shows that a refused name leaves
    // both outputs alone.
    QString host = QStringLiteral("unchanged");
    quint16 port = 7;
    EXPECT_EQ(nyIsStreamAddress(QString::fromUtf8(c.name), &host, &port), c.host != nullptr);
    if (c.host) {
        EXPECT_EQ(host, QString::fromLatin1(c.host));
        EXPECT_EQ(int(port), c.port);
    } else {
        EXPECT_EQ(host, QStringLiteral("unchanged"));
        EXPECT_EQ(int(port), 7);
    }
}

// The port is read as a decimal number, so 00080 gives 80, while 0 and 65536 fall just outside the
// range. A blank at either end, a slash, a second colon, a letter outside ASCII or anything after
// the digits makes the name no address.
INSTANTIATE_TEST_SUITE_P(
    Names, StreamAddress,
    ::testing::Values(AddressCase{"radar-1:1023", "radar-1", 1023}, AddressCase{"10.0.0.7:1023", "10.0.0.7", 1023},
                      AddressCase{"radar_2.example.org:1", "radar_2.example.org", 1},
                      AddressCase{"host:65535", "host", 65535}, AddressCase{"host:00080", "host", 80},
                      AddressCase{"host:0", nullptr, 0}, AddressCase{"host:65536", nullptr, 0},
                      AddressCase{"host:123456", nullptr, 0}, AddressCase{"run 12:30.rrd0.gz", nullptr, 0},
                      AddressCase{"12:30.rrd0.gz", nullptr, 0}, AddressCase{"/data/radar-1:1023", nullptr, 0},
                      AddressCase{"radar-1:1023/x", nullptr, 0}, AddressCase{" radar:1023", nullptr, 0},
                      AddressCase{"radar:1023 ", nullptr, 0}, AddressCase{"radar:", nullptr, 0},
                      AddressCase{":1023", nullptr, 0}, AddressCase{"r\u00e4dar:1023", nullptr, 0},
                      AddressCase{"a:b:1023", nullptr, 0}, AddressCase{"", nullptr, 0}));

// An existing file whose name is an address is a file.
TEST_F(NyFileTest, ExistingFileWithAddressInItsName)
{
    // A name without a directory: the rule applies to the whole name.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(mDir.path()));
    // Goes back to the former directory on every way out, including an ASSERT that returns early,
    // and before the fixture removes the temporary directory.
    struct Restore
    {
        QString dir;
        ~Restore() { QDir::setCurrent(dir); }
    } restore{saved};
    const QString name = QStringLiteral("127.0.0.1:%1").arg(closedPort());
    writeAll(QFile::encodeName(name), images(2, 2));
    // The name has the form of an address, but an existing file of that name takes precedence.
    EXPECT_FALSE(nyIsStreamAddress(name));
    NyFile in(name, 'r');
    EXPECT_FALSE(in.isNetwork());
    ASSERT_TRUE(in.isOpen()) << in.strerror().toStdString();
    expectFrames(in, 2, 2);

    // The same name, once the file is gone, is a stream again.
    ASSERT_TRUE(QFile::remove(name));
    EXPECT_TRUE(nyIsStreamAddress(name));
    NyFile gone(name, 'r');
    // Nothing listens on the port, so the connection fails, but the name still counts as a stream.
    EXPECT_TRUE(gone.isNetwork());

    // A directory of that name is no file.
    ASSERT_TRUE(QDir().mkpath(name));
    NyFile dir(name, 'r');
    EXPECT_TRUE(dir.isNetwork());
}

// A new file whose name holds an address inside is a file to be written.
TEST_F(NyFileTest, ANewFileWithATimeInItsNameIsWritten)
{
    const QString name = path(QStringLiteral("run 12:30.rrd0.gz"));
    {
        NyFile out(name, 'w');
        EXPECT_FALSE(out.isNetwork());
        ASSERT_TRUE(out.isOpen()) << out.strerror().toStdString();
        NyFrame fr(2);
        EXPECT_EQ(out.write(fr), 0);
        // Closed explicitly because the result matters: a compressed file may be written out only
        // at this point.
        EXPECT_EQ(out.close(), 0);
    }
    EXPECT_TRUE(QFileInfo(name).isFile());
}

TEST_F(NyFileTest, ReopeningReleasesTheFormerStream)
{
    const QString a = path("one.rrd0"), b = path("two.rrd0");
    writeAll(QFile::encodeName(a), images(1, 1));
    writeAll(QFile::encodeName(b), images(2, 3));
    NyFile f(a, 'r');
    NyFrame fr;
    // Moves the position to 1 and fixes the frame size at one gate. Neither may carry over: the
    // second file starts at position 0 and has frames of three gates.
    ASSERT_TRUE(f.read(fr));
    f.open(b, 'r', 0);
    EXPECT_EQ(f.pos(), 0);
    expectFrames(f, 2, 3);
}

} // namespace
