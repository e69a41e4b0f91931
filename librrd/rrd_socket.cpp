// librrd: TCP streams: name lookup and connecting that a shut-down can end,
// receiving with a time-out and sending.

#include "rrd.h"
#include "rrd_p.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

#ifdef MSG_NOSIGNAL
const int kSendFlags = MSG_NOSIGNAL; // a closed peer gives EPIPE, not SIGPIPE
#else
const int kSendFlags = 0;
#endif

} // namespace

namespace rrd_detail {

size_t recvAll(RRD_FILE* f, uint8_t* dst, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const WaitResult w = waitReady(f, f->sock, POLLIN, f->recv_timeout_ms > 0 ? f->recv_timeout_ms : -1);
        if (w == kWaitShutDown) {
            f->rrd_eof = 1;
            break;
        }
        if (w == kWaitTimeout) {
            f->rrd_errno = EAGAIN;
            break;
        }
        if (w == kWaitError) {
            f->rrd_errno = errno;
            break;
        }
        const ssize_t r = recv(f->sock, dst + got, n - got, MSG_DONTWAIT);
        if (r > 0) {
            got += size_t(r);
        } else if (r == 0) {
            f->rrd_eof = 1;
            break;
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            f->rrd_errno = errno;
            break;
        }
    }
    return got;
}

size_t sendAll(RRD_FILE* f, const uint8_t* src, size_t n)
{
    size_t sent = 0;
    while (sent < n) {
        const ssize_t r = send(f->sock, src + sent, n - sent, kSendFlags);
        if (r > 0) {
            sent += size_t(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else {
            f->rrd_errno = r < 0 ? errno : EIO;
            break;
        }
    }
    return sent;
}

} // namespace rrd_detail

namespace {

// A name lookup made on a thread of its own, so that rrd_shutdown can end
// the wait for it: the resolver may take minutes on an unreachable name
// server. An abandoned lookup finishes on its own and frees its result.
struct Lookup
{
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    bool abandoned = false;
    int rc = 0;
    int err = 0;
    addrinfo* list = nullptr;
    std::string host;
    std::string service;
};

addrinfo streamHints(int flags)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    return hints;
}

// 0 and the list, a resolver error, or kWaitShutDown when the handle was
// shut down meanwhile.
int lookUp(RRD_FILE* f, const char* hostname, const char* service, addrinfo** list)
{
    // An address in numbers needs no resolver and cannot block.
    const addrinfo numeric = streamHints(AI_NUMERICHOST);
    int rc = getaddrinfo(hostname, service, &numeric, list);
    if (rc != EAI_NONAME)
        return rc;
    *list = nullptr;

    std::shared_ptr<Lookup> state;
    try {
        state = std::make_shared<Lookup>();
        state->host = hostname ? hostname : "";
        state->service = service ? service : "";
        std::thread([state] {
            const addrinfo hints = streamHints(0);
            addrinfo* found = nullptr;
            const int r = getaddrinfo(state->host.c_str(), state->service.c_str(), &hints, &found);
            const int e = errno;
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->abandoned) {
                if (r == 0)
                    freeaddrinfo(found);
            } else {
                state->rc = r;
                state->err = e;
                state->list = r == 0 ? found : nullptr;
            }
            state->done = true;
            state->done_cv.notify_all();
        }).detach();
    } catch (const std::exception&) {
        // No thread to be had: the lookup is made here.
        const addrinfo hints = streamHints(0);
        return getaddrinfo(hostname, service, &hints, list);
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->done) {
        if (f->shut_down.load(std::memory_order_acquire)) {
            state->abandoned = true;
            return kWaitShutDown;
        }
        state->done_cv.wait_for(lock, std::chrono::milliseconds(kWakeSliceMs));
    }
    *list = state->list;
    errno = state->err;
    return state->rc;
}

// Connects a new socket to one address. 0 with the socket in *out, -1 with
// errno, or kWaitShutDown.
int connectTo(RRD_FILE* f, const addrinfo* ai, int* out)
{
    // Close-on-exec: an external command started by the program must not
    // keep the radar connection alive. Non-blocking while connecting, so
    // that the wait for the peer can be ended.
    const int s = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (s < 0)
        return -1;
    if (connect(s, ai->ai_addr, ai->ai_addrlen) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) {
            const int e = errno;
            close(s);
            errno = e;
            return -1;
        }
        const WaitResult w = waitReady(f, s, POLLOUT, -1);
        if (w != kWaitReady) {
            const int e = errno;
            close(s);
            errno = e;
            return w == kWaitShutDown ? int(kWaitShutDown) : -1;
        }
        int err = 0;
        socklen_t len = sizeof(err);
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            if (err == 0)
                err = errno;
            close(s);
            errno = err;
            return -1;
        }
    }
    // Blocking again: sends wait for the peer, receives wait through poll.
    const int flags = fcntl(s, F_GETFL);
    if (flags < 0 || fcntl(s, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int e = errno;
        close(s);
        errno = e;
        return -1;
    }
    *out = s;
    return 0;
}

} // namespace

RRD_FILE* rrd_sopen_prepare(void)
{
    RRD_FILE* f = newHandle();
    if (!f)
        return nullptr;
    makeWakePipe(f);
    f->can_shutdown.store(1, std::memory_order_release);
    return f;
}

int rrd_sconnect(RRD_FILE* f, const char* hostname, const char* service)
{
    if (!f || f->sock >= 0 || f->handle || f->archive || f->gz)
        return -1;
    clearErrors(f);
    addrinfo* list = nullptr;
    const int rc = lookUp(f, hostname, service, &list);
    if (rc == kWaitShutDown) {
        f->rrd_errno = ECANCELED;
    } else if (rc != 0) {
        f->rrd_errno_gai = rc;
        if (rc == EAI_SYSTEM)
            f->rrd_errno = errno;
    } else {
        for (addrinfo* ai = list; ai; ai = ai->ai_next) {
            f->rrd_errno = 0;
            int s = -1;
            const int r = connectTo(f, ai, &s);
            if (r == 0) {
                f->sock = s;
                f->is_sequential = 1;
                break;
            }
            if (r == kWaitShutDown) {
                f->rrd_errno = ECANCELED;
                break;
            }
            f->rrd_errno = errno;
        }
        freeaddrinfo(list);
    }
    if (f->sock < 0) {
        f->can_shutdown.store(0, std::memory_order_release);
        return -1;
    }
    return 0;
}

RRD_FILE* rrd_sopen(const char* hostname, const char* service, char /*mode*/)
{
    RRD_FILE* f = rrd_sopen_prepare();
    if (f)
        rrd_sconnect(f, hostname, service);
    return f;
}

int rrd_set_timeout_recv(RRD_FILE* f, int timeout)
{
    if (!f || f->sock < 0)
        return -1;
    f->recv_timeout_ms =
        timeout > 0 ? (timeout > std::numeric_limits<int32_t>::max() / 1000 ? std::numeric_limits<int32_t>::max()
                                                                            : timeout * 1000)
                    : 0;
    return 0;
}
