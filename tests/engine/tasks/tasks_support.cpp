/*
 * Makes the frames and files the task tests work with, reads files back, and supplies the fixture
 * and the TCP peer they share. Frames come from validFrame or noiseFrame, and frameImage turns one
 * into plain bytes. The fixture's controller exists from SetUp on, startStore puts a store on it,
 * and TearDown ends the runs before the controller goes. In RadarPeer a successful accept must
 * come before send, and hangUp closes that connection but keeps the listening socket.
 */
#include "tasks_support.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace enginetest {

QByteArray frameImage(const NyFrame& fr)
{
    const RRD_FRAME* rf = fr.get_rrdall();
    if (!rf || !rf->buffer)
        return QByteArray();
    // This constructor copies the bytes, so the image stays usable after the frame is gone.
    return QByteArray(reinterpret_cast<const char*>(rf->buffer), rf->buffer_size);
}

NyFrame validFrame(int gates, uint32_t base, int32_t seconds)
{
    NyFrame fr = makeFrame(gates, base);
    RRD_FRAME* rf = fr.getFrameData()->rrd_frame();
    for (int g = 0; g < gates; ++g)
        rrd_frame_datablock(rf, g)->rangegate = uint32_t(g);
    rrd_info* info = fr.info();
    // The cast keeps 16 bits, so gates must not exceed 65535.
    info->range_gates = uint16_t(gates);
    info->antenna = 'A';
    info->tv_sec = seconds;
    return fr;
}

NyFrame noiseFrame(uint32_t seed, int gates)
{
    NyFrame fr(gates);
    // Xorshift never leaves the state 0; the + 1 makes seed 0 start at 1 instead.
    uint32_t x = seed * 2654435761u + 1u;
    for (int g = 0; g < gates; ++g) {
        uint32_t* row = fr.data(g);
        for (int c = 0; c < RRD_NR_SAMPLES; ++c) {
            // xorshift32
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            row[c] = x;
        }
    }
    return fr;
}

QByteArray readGzFile(const QString& path, bool* ok)
{
    if (ok)
        *ok = false;
    gzFile f = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return QByteArray();
    QByteArray all;
    char buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof(buf))) > 0)
        all.append(buf, n);
    int err = Z_OK;
    gzerror(f, &err);
    // A truncated file can also end the loop with n == 0, so the error code must be checked as
    // well, and before gzclose frees the state. Bytes read up to a failure are still returned.
    const bool complete = n == 0 && err == Z_OK && gzeof(f);
    gzclose(f);
    if (ok)
        *ok = complete;
    return all;
}

QStringList recordings(const QString& dir)
{
    return QDir(dir).entryList(QStringList() << QStringLiteral("*.rrd0.gz"), QDir::Files, QDir::Name);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeGzFile(const QString& path, const QByteArray& bytes)
{
    gzFile f = gzopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        return false;
    const bool written = bytes.isEmpty() || gzwrite(f, bytes.constData(), unsigned(bytes.size())) == bytes.size();
    // gzclose stands first so that the handle is released even after a failed write; it also
    // flushes, so its result counts.
    return gzclose(f) == Z_OK && written;
}

// ---- TaskTest -----------------------------------------------------------------

void TaskTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    takeWarnings();
    ctrl.reset(new KaThreadController);
    finished.reset(new FinishedLog(*ctrl));
}

void TaskTest::TearDown()
{
    // The controller got only a raw pointer to the store, so its runs must end while the store
    // still exists.
    ctrl->abortAll();
    EXPECT_TRUE(ctrl->waitForDone(kWaitMs));
    ctrl.reset();
}

KaFrameStore* TaskTest::startStore(int maxFrames, int cacheFrames)
{
    store.reset(new KaFrameStore);
    store->setMaxFrames(maxFrames, cacheFrames);
    storeLog.reset(new StoreLog(*store));
    // Limits and log are set up before the run starts.
    ctrl->run(store.get());
    return store.get();
}

// ---- RadarPeer ----------------------------------------------------------------

RadarPeer::RadarPeer()
{
    mListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays 0, which lets the system choose one; getsockname then tells which. After a
    // failure mPort remains 0.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (mListen < 0 || ::bind(mListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(mListen, 4) != 0 || ::getsockname(mListen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    mPort = ntohs(addr.sin_port);
}

RadarPeer::~RadarPeer()
{
    hangUp();
    if (mListen >= 0)
        ::close(mListen);
}

QString RadarPeer::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(mPort);
}

bool RadarPeer::accept(int ms)
{
    pollfd p{mListen, POLLIN, 0};
    // The poll limits the wait, as accept alone would block until someone connects.
    if (mListen < 0 || ::poll(&p, 1, ms) != 1)
        return false;
    mClient = ::accept(mListen, nullptr, nullptr);
    return mClient >= 0;
}

bool RadarPeer::send(const QByteArray& bytes)
{
    qint64 sent = 0;
    while (mClient >= 0 && sent < bytes.size()) {
        // A call may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL, writing to
        // a closed connection would raise SIGPIPE and end the test process.
        const ssize_t n = ::send(mClient, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return mClient >= 0;
}

void RadarPeer::hangUp()
{
    if (mClient >= 0)
        ::close(mClient);
    // Makes a second call harmless, such as the destructor's.
    mClient = -1;
}

} // namespace enginetest
