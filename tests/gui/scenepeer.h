// A radar on the loopback interface for tests of live streams.
#ifndef TESTS_GUI_SCENEPEER_H
#define TESTS_GUI_SCENEPEER_H

#include <QElapsedTimer>
#include <QString>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "rrd.h"
#include "scene/scene.h"

// The radar's side: accepts connections on 127.0.0.1 on its own thread and
// sends the frames of a scene, paced, to the connection accepted last, from
// frame 0 for each new connection; with a limit, only frames 0 to
// limit - 1, then it stays silent on the open connection until the limit
// is raised. With an end, it closes the connection once it has sent frames
// 0 to end - 1 (the stream's end for the window).
class ScenePeer
{
public:
    explicit ScenePeer(const SceneConfig& scene, int limit = -1) : mGen(scene), mLimit(limit)
    {
        mFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a;
        std::memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (mFd < 0 || bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(mFd, 4) != 0 ||
            getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        mPort = ntohs(a.sin_port);
        mThread = std::thread([this] { run(); });
    }
    ~ScenePeer()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
        if (mFd >= 0)
            close(mFd);
    }
    bool ok() const { return mPort != 0; }
    void setLimit(int limit) { mLimit = limit; }
    void setEnd(int end) { mEnd = end; }
    // Frames sent on the current connection.
    int sent() const { return mSent; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(mPort); }
    int connections() const { return mConnections; }

private:
    void run()
    {
        int client = -1;
        int k = 0;
        while (!mStop) {
            pollfd p{mFd, POLLIN, 0};
            if (poll(&p, 1, 5) == 1) {
                const int c = accept(mFd, nullptr, nullptr);
                if (c >= 0) {
                    if (client >= 0)
                        close(client);
                    client = c;
                    timeval t{1, 0};
                    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof(t));
                    k = 0;
                    mSent = 0;
                    ++mConnections;
                }
            }
            if (client < 0 || (mLimit >= 0 && k >= mLimit))
                continue;
            RRD_FRAME* fr = mGen.makeFrame(k++);
            const bool sent =
                fr && ::send(client, fr->buffer, size_t(fr->buffer_size), MSG_NOSIGNAL) == ssize_t(fr->buffer_size);
            if (fr)
                rrd_frame_delete(fr);
            if (sent)
                mSent = k;
            if (!sent || (mEnd >= 0 && k >= mEnd)) {
                close(client);
                client = -1;
            }
        }
        if (client >= 0)
            close(client);
    }

    SceneGenerator mGen;
    std::atomic<int> mLimit;
    std::atomic<int> mEnd{-1};
    std::atomic<int> mSent{0};
    int mFd = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::atomic<int> mConnections{0};
    std::thread mThread;
};

// Lets the peer's frames through a few at a time, never far ahead of
// results() (the results the window has taken), until results() reaches
// `frames` or ms pass; true when it does.
inline bool paceStream(ScenePeer& peer, const std::function<int()>& results, int frames, int ms = 240000)
{
    int limit = peer.sent();
    QElapsedTimer waited;
    waited.start();
    while (results() < frames && waited.elapsed() < ms) {
        QTest::qWait(80);
        if (limit < results() + 15)
            limit += 5;
        peer.setLimit(limit);
    }
    return results() >= frames;
}

#endif
