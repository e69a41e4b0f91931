// Frame source and sink over a file, an archive, standard input/output or a
// TCP stream to the radar.
#ifndef NY_FILE_H
#define NY_FILE_H

#include <QString>

#include <memory>

#include "ny/frame.h"

class NyFramePool;

// The rule by which a source name is a TCP stream to the radar rather than
// a path: the whole name is a host, a colon and a port from 1 to 65535, the
// host being a DNS name of letters, digits, '.', '-' and '_' or an address
// in dotted numbers; and no file of that name exists (an existing file
// always wins, so colons are free to use in file names). "radar-1:1023" and
// "10.0.0.7:1023" are streams; "run 12:30.rrd0.gz" is a path. On true, host
// and port (when given) receive the two parts.
bool nyIsStreamAddress(const QString& name, QString* host = nullptr, quint16* port = nullptr);

class NyFileBase
{
public:
    virtual ~NyFileBase() = default;
    virtual int append(const NyFrame& fr);
    virtual bool atEnd() const = 0;
    // 0, or -1 when closing failed (a gzip trailer or buffered data could
    // not be written) or the stream has an error and stays open.
    virtual int close() = 0;
    virtual bool isOpen() const = 0;
    virtual int pos() const = 0;
    virtual bool read(NyFrame& fr) = 0;
    virtual int seek(int pos) = 0;
    virtual int size() const = 0;
    virtual QString strerror() = 0;
    virtual int write(const NyFrame& fr) = 0;
};

class NyFilePrivate;

class NyFile : public NyFileBase
{
public:
    NyFile();
    NyFile(const QString& fname, char mode);
    ~NyFile() override;
    NyFile(const NyFile&) = delete;
    NyFile& operator=(const NyFile&) = delete;

    // timeout: receive time-out of a network stream in seconds, 0 = none.
    void open(const QString& fname, char mode, int timeout);
    void open(int handle, char mode);

    bool atEnd() const override;
    int close() override;
    bool isOpen() const override;
    int pos() const override;
    bool read(NyFrame& fr) override;
    int seek(int pos) override;
    int size() const override;
    QString strerror() override;
    int write(const NyFrame& fr) override;
    virtual bool isNetwork() const;

    // Reads of RRD and RRD0 frames take their library frame from the pool
    // when it keeps one of the size, instead of fresh memory, and give it
    // back when the read fails; a frame read is the file's own, as any
    // other. Null, the default, reads into fresh memory.
    void setFramePool(std::shared_ptr<NyFramePool> pool);

    // Callable from another thread: ends a read that waits on a network
    // stream or standard input as at the end of the data, and a connection
    // being made, also one this object begins later (a shut-down object
    // opens no more streams). Does nothing for files.
    void shutdown();

private:
    NyFilePrivate* d;
};

#endif // NY_FILE_H
