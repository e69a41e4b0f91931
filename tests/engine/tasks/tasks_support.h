// Helpers of the task tests: frame images, gzip files and directories.
#ifndef ENGINE_TASKS_SUPPORT_H
#define ENGINE_TASKS_SUPPORT_H

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

#include "support.h"

namespace enginetest {

// The frame's stream image: buffer_size bytes from its buffer.
QByteArray frameImage(const NyFrame& fr);
// A frame that reads back: blocks numbered, header with its gate count,
// antenna 'A' and a time stamp of `seconds`; value at (gate, channel) =
// base + gate * 1024 + channel.
NyFrame validFrame(int gates, uint32_t base, int32_t seconds = 0);
// A 3-gate frame whose values are pseudo-random (hardly compressible).
NyFrame noiseFrame(uint32_t seed, int gates = 3);
// The decompressed contents of a gzip file; ok false when it cannot be
// read to its end.
QByteArray readGzFile(const QString& path, bool* ok = nullptr);
// Names of the "*.rrd0.gz" files directly in dir, sorted by name.
QStringList recordings(const QString& dir);
// Writes bytes to a new file; false on failure.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
// Writes bytes gzip-compressed to a new file; false on failure.
bool writeGzFile(const QString& path, const QByteArray& bytes);

// A scratch directory, a thread controller whose reports are collected, and
// on demand a running frame store. Every run has ended when a test is over.
class TaskTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A frame store of the given ring size and input limit, run on its thread.
    KaFrameStore* startStore(int maxFrames, int cacheFrames);

    QTemporaryDir dir;
    std::unique_ptr<KaFrameStore> store; // outlives the controller's runs
    std::unique_ptr<StoreLog> storeLog;
    std::unique_ptr<KaThreadController> ctrl;
    std::unique_ptr<FinishedLog> finished;
};

// The radar's side of a live stream: listens on 127.0.0.1 at a port the
// system picks. The test thread accepts the loader's connection and sends
// what the test needs, when it needs it.
class RadarPeer
{
public:
    RadarPeer();
    ~RadarPeer();
    RadarPeer(const RadarPeer&) = delete;
    RadarPeer& operator=(const RadarPeer&) = delete;

    int port() const { return mPort; }
    // "127.0.0.1:<port>"
    QString address() const;
    // Waits at most ms for the loader's connection.
    bool accept(int ms = kWaitMs);
    bool send(const QByteArray& bytes);
    // Ends the connection (the stream's end for the loader).
    void hangUp();

private:
    int mListen = -1;
    int mClient = -1;
    int mPort = 0;
};

} // namespace enginetest

#endif // ENGINE_TASKS_SUPPORT_H
