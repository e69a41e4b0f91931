// The frame file's shut-down from another thread while it waits for a peer
// (a connect that hangs, a standard input that never delivers), and the
// result of close().
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>

#include <unistd.h>

#include "blocking_sources.h"
#include "ny/file.h"

using namespace std::chrono_literals;
using namespace blocking;

namespace {

TEST(NyFileAbort, ShutdownEndsAnOpenThatHangsInTheConnect)
{
    FullListener listener;
    ASSERT_TRUE(listener.ok());
    NyFile in;
    auto opening = std::async(std::launch::async, [&] {
        in.open(QStringLiteral("127.0.0.1:%1").arg(listener.port()), 'r', 0);
        return in.isOpen();
    });
    ASSERT_EQ(opening.wait_for(300ms), std::future_status::timeout);
    in.shutdown();
    ASSERT_EQ(opening.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(opening.get());
    EXPECT_TRUE(in.isNetwork());
    EXPECT_EQ(in.strerror(), QString::fromLocal8Bit(std::strerror(ECANCELED)));
}

TEST(NyFileAbort, AShutdownBeforeTheOpenIsKept)
{
    // An abort may come just before the source is opened: it still ends
    // the connection that follows.
    FullListener listener;
    ASSERT_TRUE(listener.ok());
    NyFile in;
    in.shutdown();
    auto opening = std::async(std::launch::async, [&] {
        in.open(QStringLiteral("127.0.0.1:%1").arg(listener.port()), 'r', 0);
        return in.isOpen();
    });
    ASSERT_EQ(opening.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(opening.get());
}

TEST(NyFileAbort, ShutdownEndsAReadOfSilentStandardInput)
{
    SilentStdin stdinPipe;
    ASSERT_TRUE(stdinPipe.ok());
    NyFile in(QStringLiteral("-"), 'r');
    ASSERT_TRUE(in.isOpen());
    EXPECT_FALSE(in.isNetwork());
    auto reading = std::async(std::launch::async, [&] {
        NyFrame fr;
        return in.read(fr);
    });
    ASSERT_EQ(reading.wait_for(300ms), std::future_status::timeout);
    in.shutdown();
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(reading.get());
    EXPECT_TRUE(in.atEnd());
}

// ---- close ------------------------------------------------------------------------

TEST(NyFileClose, AFailedFlushOnCloseIsReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Every write to /dev/full fails for want of space; the gzip writer
    // keeps the frame in its buffers until the close.
    const QString name = dir.filePath(QStringLiteral("full.rrd0.gz"));
    ASSERT_EQ(symlink("/dev/full", QFile::encodeName(name).constData()), 0);
    NyFile out(name, 'w');
    ASSERT_TRUE(out.isOpen()) << out.strerror().toStdString();
    NyFrame fr(2);
    ASSERT_EQ(out.write(fr), 0);
    EXPECT_EQ(out.close(), -1);
    EXPECT_FALSE(out.isOpen());
}

TEST(NyFileClose, AGoodCloseAndNothingToCloseAreZero)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    NyFile out(dir.filePath(QStringLiteral("a.rrd0.gz")), 'w');
    NyFrame fr(2);
    ASSERT_EQ(out.write(fr), 0);
    EXPECT_EQ(out.close(), 0);
    EXPECT_EQ(out.close(), 0) << "nothing left to close";
    NyFile none;
    EXPECT_EQ(none.close(), 0);
}

TEST(NyFileClose, AStreamWithAnErrorStaysAndSaysSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    NyFile missing(dir.filePath(QStringLiteral("none.rrd0")), 'r');
    ASSERT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.close(), -1);
    EXPECT_EQ(missing.strerror(), QString::fromLocal8Bit(std::strerror(ENOENT)));
}

} // namespace
