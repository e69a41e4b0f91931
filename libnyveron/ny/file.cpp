// Frame source and sink over files, archives, standard input/output and TCP
// streams.
#include "ny/file.h"
#include "file_p.h"
#include "ny/framepool.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <limits>
#include <utility>

// Reads and writes radar frames through one librrd handle, which open() makes from a file name, a
// host:port address or a descriptor. read() fills a library frame, from the pool if one is set,
// and only then swaps it into the caller's NyFrame. open() and close() replace the handle under
// mHandleMutex, because shutdown() may come from another thread. append() ignores a refused seek,
// so a stream that cannot seek just gets the frame next.
int NyFileBase::append(const NyFrame& fr)
{
    seek(-1);
    return write(fr);
}

NyFile::NyFile() : d(new NyFilePrivate)
{
}

NyFile::NyFile(const QString& fname, char mode) : d(new NyFilePrivate)
{
    open(fname, mode, 0);
}

NyFile::~NyFile()
{
    delete d; // closes the stream
}

namespace {

bool isExistingFile(const QString& fname)
{
    const QFileInfo info(fname);
    return info.exists() && !info.isDir();
}

} // namespace

// Accepts names such as radar:4000 and refuses radar:70000, whose port is out of range. An
// existing file of that very name wins over the address. host and port are written only on
// success.
bool nyIsStreamAddress(const QString& name, QString* host, quint16* port)
{
    static const QRegularExpression pattern(QStringLiteral("\\A([A-Za-z0-9._-]+):([0-9]{1,5})\\z"));
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch())
        return false;
    const uint value = m.captured(2).toUInt();
    if (value < 1 || value > 65535)
        return false;
    if (isExistingFile(name))
        return false;
    if (host)
        *host = m.captured(1);
    if (port)
        *port = quint16(value);
    return true;
}

void NyFile::open(const QString& fname, char mode, int timeout)
{
    {
        std::lock_guard<std::mutex> lock(d->mHandleMutex);
        rrd_close(d->mFile); // a handle opened before is released
        d->mFile = nullptr;
        d->mIsNetwork = false;
    }

    QString host;
    quint16 port = 0;
    if (nyIsStreamAddress(fname, &host, &port)) {
        // The handle is known to shutdown() before the connection is made,
        // so that an abort ends the lookup and the connect as well.
        RRD_FILE* handle = rrd_sopen_prepare();
        {
            std::lock_guard<std::mutex> lock(d->mHandleMutex);
            d->mFile = handle;
            d->mIsNetwork = true;
            if (d->mShutdown && handle)
                rrd_shutdown(handle);
        }
        // Connecting runs without the mutex, or shutdown() could not get in to end it. The
        // time-out, in seconds, is refused without a connected socket, so it is set afterwards.
        if (handle && rrd_sconnect(handle, host.toLatin1().constData(), QByteArray::number(port).constData()) == 0)
            rrd_set_timeout_recv(handle, timeout);
        return;
    }

    RRD_FILE* handle = rrd_open(QFile::encodeName(fname).constData(), mode);
    std::lock_guard<std::mutex> lock(d->mHandleMutex);
    d->mFile = handle;
    // Standard input waits for its writer: a shut-down ends that too.
    if (d->mShutdown && handle)
        rrd_shutdown(handle);
}

void NyFile::open(int handle, char mode)
{
    std::lock_guard<std::mutex> lock(d->mHandleMutex);
    rrd_close(d->mFile);
    d->mFile = rrd_dopen(handle, mode);
    d->mIsNetwork = false;
    d->mShutdown = false;
}

bool NyFile::atEnd() const
{
    return rrd_eof(d->mFile) != 0;
}

int NyFile::close()
{
    if (!d->mFile)
        return 0;
    if (!isOpen())
        return -1; // a stream with an error stays until destruction
    std::lock_guard<std::mutex> lock(d->mHandleMutex);
    // A gzip file being written gets its trailer here, so a full disk may show only in this
    // result.
    const int rc = rrd_close(d->mFile);
    d->mFile = nullptr;
    return rc == 0 ? 0 : -1;
}

bool NyFile::isOpen() const
{
    return d->mFile && rrd_is_open(d->mFile) && rrd_is_ok(d->mFile);
}

int NyFile::pos() const
{
    return rrd_pos(d->mFile);
}

bool NyFile::read(NyFrame& fr)
{
    const rrd_fileformat_t format = rrd_fileformat(d->mFile);
    const int gates = rrd_nr_rangegates(d->mFile);
    RRD_FRAME* frame = d->mFramePool ? d->mFramePool->take(format, gates) : nullptr;
    // Before the first read the format is undefined and the count 0: the pool has nothing for
    // that, and the empty frame made here grows during the read.
    if (!frame)
        frame = rrd_frame_create(format, gates);
    if (!frame)
        return false;
    if (rrd_read_frame(d->mFile, frame) != 0) {
        if (d->mFramePool)
            d->mFramePool->give(frame);
        else
            rrd_frame_delete(frame);
        return false;
    }
    // Reached only after a good read, so a failed one leaves fr as it was.
    NyFrameData* data = fr.detachForReplace();
    data->create(frame);
    if (d->mFramePool)
        data->returnTo(d->mFramePool);
    return true;
}

int NyFile::seek(int pos)
{
    return rrd_seek(d->mFile, pos);
}

int NyFile::size() const
{
    int64_t frames = 0;
    // Counts whole frames: 1000000 bytes of RAW frames with 64 blocks of 4100 bytes give 3. The
    // estimate fails before the format is known and on streams that cannot seek.
    if (rrd_estimate_nr_frames(d->mFile, &frames) != 0)
        return 0;
    return frames > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(frames);
}

QString NyFile::strerror()
{
    return QString::fromLocal8Bit(rrd_strerror(d->mFile));
}

int NyFile::write(const NyFrame& fr)
{
    return rrd_write_frame(d->mFile, fr.get_rrdall(), nullptr);
}

bool NyFile::isNetwork() const
{
    return d->mIsNetwork;
}

void NyFile::setFramePool(std::shared_ptr<NyFramePool> pool)
{
    d->mFramePool = std::move(pool);
}

void NyFile::shutdown()
{
    std::lock_guard<std::mutex> lock(d->mHandleMutex);
    d->mShutdown = true;
    // Refused by files, which have nothing to end.
    if (d->mFile)
        rrd_shutdown(d->mFile);
}
