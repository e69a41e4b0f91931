// Sources that keep a reader waiting, for the tests of aborts: a loop-back
// listener whose backlog is full, so that the next connect hangs, and a
// standard input and a named pipe that deliver only what the test writes
// into them.
#ifndef TESTS_BLOCKING_SOURCES_H
#define TESTS_BLOCKING_SOURCES_H

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace blocking {

// Listens on 127.0.0.1 at a port the system picks and never accepts.
class AcceptingListener
{
public:
    explicit AcceptingListener(int backlog = 4)
    {
        mFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (mFd < 0)
            return;
        sockaddr_in a;
        std::memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(mFd, backlog) != 0 ||
            getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            close(mFd);
            mFd = -1;
            return;
        }
        mPort = ntohs(a.sin_port);
    }
    virtual ~AcceptingListener()
    {
        if (mFd >= 0)
            close(mFd);
    }
    AcceptingListener(const AcceptingListener&) = delete;
    AcceptingListener& operator=(const AcceptingListener&) = delete;

    virtual bool ok() const { return mFd >= 0; }
    uint16_t port() const { return mPort; }

protected:
    int mFd = -1;
    uint16_t mPort = 0;
};

// A listener with a backlog of 0, filled with connections it never accepts:
// the system drops the SYN of any further connect, which then waits.
class FullListener : public AcceptingListener
{
public:
    FullListener() : AcceptingListener(0)
    {
        if (mFd < 0)
            return;
        sockaddr_in a;
        std::memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(mPort);
        // Connects until one does not get through within 300 ms.
        for (int i = 0; i < 16 && !mFull; ++i) {
            const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (c < 0)
                return;
            mClients.push_back(c);
            if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0)
                continue;
            if (errno != EINPROGRESS)
                return;
            pollfd p{c, POLLOUT, 0};
            if (poll(&p, 1, 300) == 0)
                mFull = true;
        }
    }
    ~FullListener() override
    {
        for (int c : mClients)
            close(c);
    }
    bool ok() const override { return mFd >= 0 && mFull; }

private:
    std::vector<int> mClients;
    bool mFull = false;
};

// Writes all bytes to descriptor fd; false when the reader has gone.
template <typename Bytes>
bool writeAll(int fd, const Bytes& bytes)
{
    size_t at = 0;
    while (at < size_t(bytes.size())) {
        const ssize_t n = ::write(fd, bytes.data() + at, size_t(bytes.size()) - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += size_t(n);
    }
    return true;
}

// Replaces standard input (descriptor 0) by a pipe for its lifetime.
class SilentStdin
{
public:
    SilentStdin()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        mSaved = dup(0);
        if (mSaved < 0 || dup2(fds[0], 0) < 0) {
            close(fds[0]);
            close(fds[1]);
            return;
        }
        close(fds[0]);
        mWriter = fds[1];
    }
    ~SilentStdin()
    {
        closeWriter();
        if (mSaved >= 0) {
            dup2(mSaved, 0);
            close(mSaved);
        }
    }
    SilentStdin(const SilentStdin&) = delete;
    SilentStdin& operator=(const SilentStdin&) = delete;

    bool ok() const { return mWriter >= 0; }
    template <typename Bytes>
    bool write(const Bytes& bytes)
    {
        return writeAll(mWriter, bytes);
    }
    // The end of the input.
    void closeWriter()
    {
        if (mWriter >= 0)
            close(mWriter);
        mWriter = -1;
    }

private:
    int mSaved = -1;
    int mWriter = -1;
};

// A named pipe made at a path, held open by a writer for its lifetime, so
// that a reader's open does not wait and its reads wait for what the test
// writes.
class SilentFifo
{
public:
    explicit SilentFifo(const char* path)
    {
        // Read and write: the open does not wait for a reader.
        if (mkfifo(path, 0600) == 0)
            mWriter = open(path, O_RDWR | O_CLOEXEC);
    }
    ~SilentFifo()
    {
        if (mWriter >= 0)
            close(mWriter);
    }
    SilentFifo(const SilentFifo&) = delete;
    SilentFifo& operator=(const SilentFifo&) = delete;

    bool ok() const { return mWriter >= 0; }
    template <typename Bytes>
    bool write(const Bytes& bytes)
    {
        return writeAll(mWriter, bytes);
    }

private:
    int mWriter = -1;
};

} // namespace blocking

#endif // TESTS_BLOCKING_SOURCES_H
