// Frame source and sink over a file, an archive, standard input/output or a
// TCP stream to the radar.
#ifndef NY_FILE_H
#define NY_FILE_H

#include <QString>

#include "ny/frame.h"

class NyFileBase
{
public:
    virtual ~NyFileBase() = default;
    virtual int append(const NyFrame& fr);
    virtual bool atEnd() const = 0;
    virtual void close() = 0;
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
    void close() override;
    bool isOpen() const override;
    int pos() const override;
    bool read(NyFrame& fr) override;
    int seek(int pos) override;
    int size() const override;
    QString strerror() override;
    int write(const NyFrame& fr) override;
    virtual bool isNetwork() const;

    // Callable from another thread while read() blocks on a network stream:
    // ends that read as at the end of the data. Does nothing for files.
    void shutdown();

private:
    NyFilePrivate* d;
};

#endif // NY_FILE_H
