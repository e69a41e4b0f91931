// Large frames under an address-space limit: the test program runs itself
// under `prlimit --as`, loads a recording whose packets need more memory
// than the limit allows, and the store's memory budget keeps the load going
// as frames are dropped, without running out of memory.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <sys/resource.h>

#include <zlib.h>

#include <memory>
#include <thread>

#include "kaframestore.h"
#include "kaframetaskload.h"
#include "kathreadcontroller.h"
#include "tasks_support.h"

using namespace enginetest;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const char* const kChildVariable = "TOLVANE_MEMORY_LIMIT_CHILD";
// The child's address space, and the recording: 70 frames of 2048 gates,
// 16.8 MB a packet (frame and float matrix), 1.2 GB for all of them.
constexpr qint64 kAddressSpace = qint64(1) << 30;
constexpr int kGates = 2048;
constexpr int kFrames = 70;

// Writes `frames` frames of `gates` gates, fast-compressed, frame by frame.
bool writeRecording(const QString& path, int gates, int frames)
{
    gzFile f = gzopen(QFile::encodeName(path).constData(), "wb1");
    if (!f)
        return false;
    bool ok = true;
    NyFrame fr = validFrame(gates, 17u, 1600000000);
    for (int i = 0; i < frames && ok; ++i) {
        fr.info()->tv_sec = 1600000000 + i;
        const QByteArray image = frameImage(fr);
        ok = gzwrite(f, image.constData(), unsigned(image.size())) == image.size();
    }
    return gzclose(f) == Z_OK && ok;
}

class MemoryLimitTest : public TaskTest
{
};

} // namespace

TEST_F(MemoryLimitTest, ABigRecordingLoadsUnderAnAddressSpaceLimit)
{
    const QByteArray child = qgetenv(kChildVariable);
    if (child.isEmpty()) {
        if (kSanitized)
            GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
        const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
        if (prlimit.isEmpty())
            GTEST_SKIP() << "prlimit is not installed";
        const QString file = dir.filePath(QStringLiteral("big.rrd0.gz"));
        ASSERT_TRUE(writeRecording(file, kGates, kFrames));

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), file);
        // Few malloc arenas: each thread's would reserve 64 MB of the limit.
        env.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("2"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(prlimit, {QStringLiteral("--as=%1").arg(kAddressSpace), QCoreApplication::applicationFilePath(),
                          QStringLiteral("--gtest_filter=MemoryLimitTest.ABigRecordingLoadsUnderAnAddressSpaceLimit")});
        ASSERT_TRUE(p.waitForStarted(30000));
        ASSERT_TRUE(p.waitForFinished(240000)) << "the child did not end";
        const QByteArray out = p.readAllStandardOutput();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << out.constData();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();
        return;
    }

    // The child: the limit is in force and the budget follows it.
    rlimit rl;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &rl), 0);
    ASSERT_EQ(qint64(rl.rlim_cur), kAddressSpace);
    KaFrameStore& s = *startStore(1000, 100);
    ASSERT_LE(s.memoryBudget(), kAddressSpace / 2);

    KaFrameTaskLoad* loader = new KaFrameTaskLoad(QStringList() << QString::fromLocal8Bit(child));
    loader->registerConsumer(&s);
    ctrl->run(loader);
    // Frames are dropped each time the store stops taking them, as the
    // window does when asked to.
    qint64 most = 0;
    int maxSeen = 0;
    int fills = 0;
    while (finished->find(QStringLiteral("Loader")).name.isEmpty()) {
        most = std::max(most, s.heldBytes());
        const int reached = storeLog->count(StoreEvent::MaxFrames);
        if (reached > maxSeen) {
            maxSeen = reached;
            ++fills;
            const int held = s.frameCount();
            if (held > 0)
                s.dropFrames(held);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const FinishedRecord r = finished->find(QStringLiteral("Loader"));
    EXPECT_EQ(r.status, KA_FRAME_TASK_OK) << qPrintable(r.error);
    ASSERT_TRUE(waitUntil([&] { return s.framenoEnd() == kFrames; }, 30000));
    EXPECT_GT(fills, 0) << "the budget stopped the store";
    EXPECT_LE(most, s.memoryBudget());
}
