// Frame source and sink over files, archives, standard input/output and TCP
// streams.
#include "ny/file.h"
#include "file_p.h"

#include <QFile>
#include <QFileInfo>
#include <QRegExp>

#include <limits>

int NyFileBase::append(const NyFrame& fr)
{
    seek(-1);
    return write(fr);
}

NyFile::NyFile()
    : d(new NyFilePrivate)
{
}

NyFile::NyFile(const QString& fname, char mode)
    : d(new NyFilePrivate)
{
    open(fname, mode, 0);
}

NyFile::~NyFile()
{
    delete d; // closes the stream
}

namespace {

// Colons are legal in file names here: an existing file is never taken
// for a stream address.
bool isExistingFile(const QString& fname)
{
    const QFileInfo info(fname);
    return info.exists() && !info.isDir();
}

} // namespace

void NyFile::open(const QString& fname, char mode, int timeout)
{
    {
        std::lock_guard<std::mutex> lock(d->mHandleMutex);
        rrd_close(d->mFile); // a handle opened before is released
        d->mFile = nullptr;
        d->mIsNetwork = false;
        d->mShutdown = false;
    }

    RRD_FILE* handle = nullptr;
    bool network = false;
    // A host or address, a colon and a port, leftmost anywhere in the name,
    // in QRegExp syntax: \w is a letter, digit, mark or underscore.
    QRegExp pattern(QStringLiteral("([\\w\\.]+):(\\d+)"), Qt::CaseSensitive, QRegExp::RegExp);
    if (pattern.indexIn(fname) >= 0 && !isExistingFile(fname)) {
        const QByteArray host = pattern.cap(1).toLatin1();
        const QByteArray service = pattern.cap(2).toLatin1();
        handle = rrd_sopen(host.constData(), service.constData(), mode);
        if (handle)
            rrd_set_timeout_recv(handle, timeout);
        network = true;
    } else {
        handle = rrd_open(QFile::encodeName(fname).constData(), mode);
    }

    std::lock_guard<std::mutex> lock(d->mHandleMutex);
    d->mFile = handle;
    d->mIsNetwork = network;
    if (d->mShutdown && network && handle)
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

void NyFile::close()
{
    if (!isOpen())
        return; // a stream with an error stays until destruction
    std::lock_guard<std::mutex> lock(d->mHandleMutex);
    rrd_close(d->mFile);
    d->mFile = nullptr;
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
    RRD_FRAME* frame = rrd_frame_create(rrd_fileformat(d->mFile), rrd_nr_rangegates(d->mFile));
    if (!frame)
        return false;
    if (rrd_read_frame(d->mFile, frame) != 0) {
        rrd_frame_delete(frame);
        return false;
    }
    fr.detachForReplace()->create(frame);
    return true;
}

int NyFile::seek(int pos)
{
    return rrd_seek(d->mFile, pos);
}

int NyFile::size() const
{
    int64_t frames = 0;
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

void NyFile::shutdown()
{
    std::lock_guard<std::mutex> lock(d->mHandleMutex);
    d->mShutdown = true;
    if (d->mFile && d->mIsNetwork)
        rrd_shutdown(d->mFile);
}
