// The load task on its own thread: batches, the order of sources, open and
// read errors with their texts, live streams from a peer on 127.0.0.1,
// drops while the store is full, waits of a file source, and aborts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ny/file.h>
#include <ny/framepool.h>

#include "blocking_sources.h"
#include "kaframestore.h"
#include "kaframetaskload.h"
#include "kathreadcontroller.h"
#include "tasks_support.h"

using namespace enginetest;

namespace {

NyFrame frameNo(int i, int gates = 3)
{
    return validFrame(gates, uint32_t(i) * 4096u, 1600000000 + i);
}

// The images of frames from..to-1, concatenated.
QByteArray images(int from, int to, int gates = 3)
{
    QByteArray all;
    for (int i = from; i < to; ++i)
        all += frameImage(frameNo(i, gates));
    return all;
}

// A consumer that can be made to refuse packets, as a full store does.
class GateConsumer : public CountingConsumer
{
public:
    GateConsumer() : CountingConsumer(QStringLiteral("Store")) {}
    bool canConsume() const override
    {
        ++mAsked;
        return mOpen && CountingConsumer::canConsume();
    }
    std::atomic<bool> mOpen{true};
    // Pushes that asked whether the consumer takes packets.
    mutable std::atomic<int> mAsked{0};
};

// The nice value of the calling thread alone (Linux names a thread by its
// id to getpriority).
int threadNice()
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
    return errno == 0 ? nice : -100;
}

// The nice values the threads of a loader ran at: the read-ahead threads'
// lowest and highest, and the loader's own (its thread reads the clock).
struct ThreadNice
{
    std::atomic<int> aheadMin{100};
    std::atomic<int> aheadMax{-100};
    std::atomic<int> loader{-100};
};

// A loader whose clock advances by a fixed step at every reading (0: it
// stands still), so that the batching rules do not depend on the machine.
class TestLoader : public KaFrameTaskLoad
{
public:
    TestLoader(const QStringList& urls, qint64 step, std::atomic<int>* aheadEnded, ThreadNice* nice)
        : KaFrameTaskLoad(urls), mStep(step), mAheadEnded(aheadEnded), mNice(nice)
    {
    }

protected:
    void readAheadEnded(int) override
    {
        const int nice = threadNice();
        for (int seen = mNice->aheadMin; nice < seen && !mNice->aheadMin.compare_exchange_weak(seen, nice);) {
        }
        for (int seen = mNice->aheadMax; nice > seen && !mNice->aheadMax.compare_exchange_weak(seen, nice);) {
        }
        ++*mAheadEnded;
    }

    qint64 clockMs() const override
    {
        mNice->loader = threadNice();
        return mNow.fetch_add(mStep);
    }

private:
    const qint64 mStep;
    mutable std::atomic<qint64> mNow{0};
    std::atomic<int>* mAheadEnded;
    ThreadNice* mNice;
};

// The loader's signals, collected on its thread.
struct LoaderLog
{
    explicit LoaderLog(KaFrameTaskLoad* loader)
    {
        QObject::connect(
            loader, &KaFrameTaskLoad::toggle, &context, [this] { ++toggles; }, Qt::DirectConnection);
        QObject::connect(
            loader, &KaFrameTask::framesDropped, &context,
            [this](int n) {
                std::lock_guard<std::mutex> lock(mutex);
                dropped.append(n);
            },
            Qt::DirectConnection);
    }
    QVector<int> drops() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return dropped;
    }

    QObject context;
    std::atomic<int> toggles{0};
    mutable std::mutex mutex;
    QVector<int> dropped;
};

int sum(const QVector<int>& v)
{
    int s = 0;
    for (int x : v)
        s += x;
    return s;
}

class LoadTest : public TaskTest
{
protected:
    void SetUp() override
    {
        TaskTest::SetUp();
        consumer.reset(new GateConsumer);
        // Packets as they arrive, for comparing frames.
        consumer->onPacket = [this](const KaPacket& p) {
            std::lock_guard<std::mutex> lock(packetsMutex);
            packets.append(p);
        };
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // A loader of the sources, linked to `to` (the gate consumer by default)
    // and run; deleted by the controller after its run.
    KaFrameTaskLoad* startLoader(const QStringList& urls, KaFrameTask* to = nullptr, bool runIt = true,
                                 qint64 clockStep = 0)
    {
        KaFrameTaskLoad* loader = new TestLoader(urls, clockStep, &aheadEnded, &nice);
        loader->setReadAheadThreads(readAhead);
        log.reset(new LoaderLog(loader));
        loader->registerConsumer(to ? to : consumer.get());
        if (!to && !consumerRunning) {
            ctrl->run(consumer.get());
            consumerRunning = true;
        }
        if (runIt)
            ctrl->run(loader);
        return loader;
    }

    FinishedRecord loaderEnd(int ms = kWaitMs)
    {
        EXPECT_TRUE(waitUntil([&] { return finished->find("Loader").name == "Loader"; }, ms));
        return finished->find(QStringLiteral("Loader"));
    }

    QList<KaPacket> received() const
    {
        std::lock_guard<std::mutex> lock(packetsMutex);
        return packets;
    }

    // The frames received equal frames from..to-1 of `url`, numbered 0.
    void expectFrames(int from, int to, const QString& url, int offset = 0)
    {
        const QList<KaPacket> got = received();
        ASSERT_GE(got.size(), offset + (to - from));
        for (int i = from; i < to; ++i) {
            const KaPacket& p = got[offset + i - from];
            EXPECT_EQ(p.url(), url);
            EXPECT_EQ(p.frameno(), 0);
            EXPECT_TRUE(frameImage(p.frame()) == frameImage(frameNo(i))) << "frame " << i;
            ASSERT_FALSE(p.matrix(KA_PACKET_TYPE_ORIGINAL).isNull());
            EXPECT_EQ(p.matrix(KA_PACKET_TYPE_ORIGINAL)->rows(), 3);
            EXPECT_EQ((*p.matrix(KA_PACKET_TYPE_ORIGINAL))(2, 5), float(i * 4096 + 2 * 1024 + 5));
        }
    }

    std::unique_ptr<GateConsumer> consumer;
    bool consumerRunning = false;
    // Threads that read a list ahead; -1: as many as the machine gives.
    int readAhead = -1;
    // Sources the loaders' read-ahead threads have read to their end.
    std::atomic<int> aheadEnded{0};
    ThreadNice nice;
    std::unique_ptr<LoaderLog> log;
    mutable std::mutex packetsMutex;
    QList<KaPacket> packets;
};

} // namespace

// ---- description ----------------------------------------------------------------

TEST(LoadTask, DescriptionNamesTwoSourcesAndCountsMore)
{
    const struct
    {
        QStringList urls;
        const char* text;
    } cases[] = {
        {{}, "Loader()"},
        {{"a.rrd0"}, "Loader(a.rrd0)"},
        {{"a.rrd0", "10.0.0.1:1023"}, "Loader(a.rrd0, 10.0.0.1:1023)"},
        {{"a", "b", "c"}, "Loader(3 files)"},
    };
    for (const auto& c : cases) {
        KaFrameTaskLoad loader(c.urls);
        EXPECT_EQ(loader.description(), c.text);
        EXPECT_EQ(loader.name(), "Loader");
        EXPECT_TRUE(loader.deleteOnFinished());
        EXPECT_FALSE(loader.shouldDropFrames());
    }
}

// ---- files ----------------------------------------------------------------------

TEST_F(LoadTest, AnEmptyListEndsAtOnce)
{
    startLoader({});
    const FinishedRecord r = loaderEnd();
    EXPECT_EQ(r.status, KA_FRAME_TASK_OK);
    EXPECT_EQ(log->toggles.load(), 1);
}

TEST_F(LoadTest, AFastFileGoesInBatchesOf101)
{
    const QString file = path("a.rrd0.gz");
    ASSERT_TRUE(writeGzFile(file, images(0, 250)));
    startLoader({file});
    const FinishedRecord r = loaderEnd();
    EXPECT_EQ(r.status, KA_FRAME_TASK_OK);
    EXPECT_EQ(r.description, "Loader(" + file + ")");
    ASSERT_TRUE(consumer->waitForReceived(250));
    EXPECT_EQ(consumer->batchSizes(), QVector<int>({101, 101, 48}));
    expectFrames(0, 250, file);
    // Opened, and after the last source.
    EXPECT_EQ(log->toggles.load(), 2);
}

// The rules by which a batch goes, with a clock that advances by a fixed
// step at each of the three readings per frame: a frame whose read took
// more than 50 ms goes at once, and so does a batch whose reads took more
// than 1000 ms in all.
struct BatchRuleCase
{
    const char* name;
    qint64 step;
    QVector<int> batches;
};

void PrintTo(const BatchRuleCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoadBatchRules : public LoadTest, public ::testing::WithParamInterface<BatchRuleCase>
{
};

TEST_P(LoadBatchRules, ABatchGoesBySizeReadTimeOrTotalTime)
{
    const BatchRuleCase& c = GetParam();
    const QString file = path("a.rrd0.gz");
    ASSERT_TRUE(writeGzFile(file, images(0, 250)));
    startLoader({file}, nullptr, true, c.step);
    EXPECT_EQ(loaderEnd().status, KA_FRAME_TASK_OK);
    ASSERT_TRUE(consumer->waitForReceived(250));
    EXPECT_EQ(consumer->batchSizes(), c.batches);
    expectFrames(0, 250, file);
}

QVector<int> ones(int n)
{
    return QVector<int>(n, 1);
}

INSTANTIATE_TEST_SUITE_P(Clock, LoadBatchRules,
                         ::testing::Values(BatchRuleCase{"Standing", 0, {101, 101, 48}},
                                           // 10 ms a frame, taken again 20 ms: the size rule first.
                                           BatchRuleCase{"Fast", 10, {101, 101, 48}},
                                           // 12 ms a frame: over 1000 ms after 84 frames.
                                           BatchRuleCase{"SumOverASecond", 12, {84, 84, 82}},
                                           // 26 ms, taken again 52 ms: every frame is slow.
                                           BatchRuleCase{"EveryReadSlow", 26, ones(250)}),
                         [](const ::testing::TestParamInfo<BatchRuleCase>& i) { return std::string(i.param.name); });

TEST_F(LoadTest, ABatchOfLargeFramesGoesBeforeItHolds64MB)
{
    // 1024 gates: 4.2 MB a frame (a packet holds no matrix of it), so 16
    // frames pass 64 MB; the clock stands still.
    QByteArray all;
    for (int i = 0; i < 20; ++i)
        all += frameImage(validFrame(1024, uint32_t(i), 1600000000 + i));
    const QString file = path("large.rrd0");
    ASSERT_TRUE(writeFile(file, all));
    startLoader({file});
    EXPECT_EQ(loaderEnd(30000).status, KA_FRAME_TASK_OK);
    ASSERT_TRUE(consumer->waitForReceived(20, 30000));
    EXPECT_EQ(consumer->batchSizes(), QVector<int>({16, 4}));
}

// A list of sources reads alike in every mode: on the loader's thread
// alone, and with one or three threads that read the next sources ahead.
class LoadList : public LoadTest, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        LoadTest::SetUp();
        readAhead = GetParam();
    }
};

TEST_P(LoadList, SourcesAreReadInListOrder)
{
    // Plain, gzip and a plain file again: each source's rest goes at its end.
    const QStringList files = {path("a.rrd0"), path("b.rrd0.gz"), path("c.rrd0")};
    ASSERT_TRUE(writeFile(files[0], images(0, 30)));
    ASSERT_TRUE(writeGzFile(files[1], images(30, 70)));
    ASSERT_TRUE(writeFile(files[2], images(70, 120)));
    startLoader(files);
    const FinishedRecord r = loaderEnd();
    EXPECT_EQ(r.status, KA_FRAME_TASK_OK);
    EXPECT_EQ(r.description, "Loader(3 files)");
    ASSERT_TRUE(consumer->waitForReceived(120));
    EXPECT_EQ(consumer->batchSizes(), QVector<int>({30, 40, 50}));
    expectFrames(0, 30, files[0], 0);
    expectFrames(30, 70, files[1], 30);
    expectFrames(70, 120, files[2], 70);
    EXPECT_EQ(log->toggles.load(), 4);
}

TEST_P(LoadList, AMissingSecondSourceIsPassedOverWithItsOpenError)
{
    const QString first = path("a.rrd0");
    const QString missing = path("none.rrd0");
    const QString third = path("c.rrd0");
    ASSERT_TRUE(writeFile(first, images(0, 20)));
    ASSERT_TRUE(writeFile(third, images(20, 30)));
    startLoader({first, missing, third});
    const FinishedRecord r = loaderEnd();
    // One failure: its message alone, as for a single source.
    EXPECT_EQ(r.status, KA_FRAME_TASK_ERROR);
    EXPECT_EQ(r.error, QStringLiteral("File open error! Reason: %1, Name: %2")
                           .arg(QString::fromLocal8Bit(std::strerror(ENOENT)), missing));
    ASSERT_TRUE(consumer->waitForReceived(30));
    // Nothing more may come: a short grace lets a stray extra frame show.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(consumer->received(), 30);
    expectFrames(0, 20, first);
    expectFrames(20, 30, third, 20);
    // Two sources opened, and the end after the last; no pulse for the one
    // that failed.
    EXPECT_EQ(log->toggles.load(), 3);
}

TEST_F(LoadTest, AStreamWithoutPeerIsAnOpenError)
{
    // A port that was free a moment ago: nothing listens there.
    int port;
    {
        RadarPeer gone;
        port = gone.port();
    }
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    startLoader({address});
    const FinishedRecord r = loaderEnd();
    EXPECT_EQ(r.status, KA_FRAME_TASK_ERROR);
    EXPECT_EQ(r.error, QStringLiteral("File open error! Reason: %1, Name: %2")
                           .arg(QString::fromLocal8Bit(std::strerror(ECONNREFUSED)), address));
}

TEST_P(LoadList, ABadFrameIsAReadError)
{
    // The second frame's second block carries the wrong range-gate number.
    QByteArray bytes = images(0, 3);
    const int second = RRD_HEADER_SIZE_RRD0 + 3 * RRD_DATABLOCK_SIZE;
    const uint32_t wrong = 7;
    bytes.replace(second + RRD_HEADER_SIZE_RRD0 + RRD_DATABLOCK_SIZE, 4,
                  QByteArray(reinterpret_cast<const char*>(&wrong), 4));
    const QString file = path("bad.rrd0");
    ASSERT_TRUE(writeFile(file, bytes));
    QString reason;
    {
        NyFile probe(file, 'r');
        NyFrame fr;
        ASSERT_TRUE(probe.read(fr));
        ASSERT_FALSE(probe.read(fr));
        ASSERT_FALSE(probe.atEnd());
        reason = probe.strerror();
    }
    ASSERT_FALSE(reason.isEmpty());

    const QString next = path("next.rrd0");
    ASSERT_TRUE(writeFile(next, images(1, 4)));
    startLoader({file, next});
    const FinishedRecord r = loaderEnd();
    EXPECT_EQ(r.status, KA_FRAME_TASK_ERROR);
    EXPECT_EQ(r.error, QStringLiteral("File read error! Reason: %1, Name: %2").arg(reason, file));
    // The frame read before the damage is handed on first, then the next
    // source; opened and failed, opened and the end: four pulses.
    ASSERT_TRUE(consumer->waitForReceived(4));
    // Nothing more may come: a short grace lets a stray extra frame show.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(consumer->received(), 4);
    expectFrames(0, 1, file);
    expectFrames(1, 4, next, 1);
    EXPECT_EQ(log->toggles.load(), 4);
}

// A source that is cut, empty or garbage: every frame before the damage is
// handed on, then the run ends with a read error that says what was wrong.
struct BadSourceCase
{
    const char* name;
    const char* file;
    QByteArray (*make)();
    int frames;         // frames handed on before the error
    const char* reason; // the reason in the error; %1: the library's cut text, %2: its no-recording text
};

void PrintTo(const BadSourceCase& c, std::ostream* os)
{
    *os << c.name;
}

QByteArray gzipped(const QByteArray& raw)
{
    QTemporaryDir tmp;
    const QString p = QDir(tmp.path()).filePath(QStringLiteral("x.gz"));
    if (!writeGzFile(p, raw))
        return QByteArray();
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray randomBytes()
{
    std::mt19937 gen(7);
    QByteArray b(4 << 20, Qt::Uninitialized);
    for (char& c : b)
        c = char(gen());
    return b;
}

class LoadBadSources : public LoadTest, public ::testing::WithParamInterface<BadSourceCase>
{
};

TEST_P(LoadBadSources, FramesBeforeTheDamageArriveThenTheErrorSaysWhat)
{
    const BadSourceCase& c = GetParam();
    const QString file = path(QString::fromLatin1(c.file));
    ASSERT_TRUE(writeFile(file, c.make()));
    startLoader({file});
    const FinishedRecord r = loaderEnd();
    EXPECT_EQ(r.status, KA_FRAME_TASK_ERROR);
    QString reason = QString::fromLatin1(c.reason);
    if (reason.contains(QLatin1String("%1")))
        reason = reason.arg(QString::fromLatin1(rrd_frame_strerror(RRD_FRAME_CUT_ERROR)));
    if (reason.contains(QLatin1String("%2")))
        reason = reason.arg(QString::fromLatin1(rrd_frame_strerror(RRD_FRAME_FORMAT_ERROR)));
    EXPECT_EQ(r.error, QStringLiteral("File read error! Reason: %1, Name: %2").arg(reason, file));
    if (c.frames > 0) {
        ASSERT_TRUE(consumer->waitForReceived(c.frames));
    }
    // Nothing more may come: a short grace lets a stray extra frame show.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(consumer->received(), c.frames);
    expectFrames(0, c.frames, file);
    EXPECT_EQ(log->toggles.load(), 2);
}

const int kFrameSize = RRD_HEADER_SIZE_RRD0 + 3 * RRD_DATABLOCK_SIZE;

INSTANTIATE_TEST_SUITE_P(Cases, LoadBadSources,
                         ::testing::Values(
                             // More than a batch before the cut, so that the last batch is the unsent one.
                             BadSourceCase{"PlainCutInsideAFrame", "cut.rrd0",
                                           [] { return images(0, 151).left(150 * kFrameSize + 900); }, 150, "%1"},
                             BadSourceCase{"GzipCutShort", "cut.rrd0.gz",
                                           [] {
                                               const QByteArray gz = gzipped(images(0, 3));
                                               return gz.left(gz.size() - 8);
                                           },
                                           3, "truncated gzip input"},
                             BadSourceCase{"Empty", "empty.rrd0", [] { return QByteArray(); }, 0,
                                           "the source holds no data"},
                             BadSourceCase{"CutBeforeTheFirstFrameEnds", "short.rrd0",
                                           [] { return images(0, 1).left(5000); }, 0, "no frame in the data (%1)"},
                             // Random data are not a recording, which the reason says.
                             BadSourceCase{"RandomBytes", "random.rrd", randomBytes, 0, "no frame in the data (%2)"}),
                         [](const ::testing::TestParamInfo<BadSourceCase>& i) { return std::string(i.param.name); });

// A folder of minute files as crashes and power cuts leave them: a cut
// gzip file, an empty one, garbage and a name that is gone, among good
// ones. Every good frame arrives in order, the cut file's whole frames too;
// each failure is one warning naming its source, and the run's end names
// the first and counts the others.
TEST_P(LoadList, BadSourcesAmongGoodOnesArePassedOverAndEachIsNamed)
{
    struct Entry
    {
        QString file;
        QByteArray bytes;
        int from, to;    // frames it delivers
        QString failure; // empty: none
    };
    const QByteArray cutGz = gzipped(images(20, 25));
    QVector<Entry> entries = {
        {path("m00.rrd0.gz"), gzipped(images(0, 20)), 0, 20, {}},
        {path("m01.rrd0.gz"), cutGz.left(cutGz.size() - 8), 20, 25, "truncated gzip input"},
        {path("m02.rrd0.gz"), gzipped(images(25, 60)), 25, 60, {}},
        {path("m03.rrd0"), QByteArray(), 60, 60, "the source holds no data"},
        {path("m04.rrd0"), images(60, 90), 60, 90, {}},
        {path("m05.rrd"), randomBytes(), 90, 90,
         QStringLiteral("no frame in the data (%1)")
             .arg(QString::fromLatin1(rrd_frame_strerror(RRD_FRAME_FORMAT_ERROR)))},
        {path("m06.rrd0.gz"), QByteArray(), 90, 90, QString::fromLocal8Bit(std::strerror(ENOENT))},
        {path("m07.rrd0.gz"), gzipped(images(90, 130)), 90, 130, {}},
    };
    QStringList urls;
    QStringList failures;
    for (int i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        urls << e.file;
        if (i == 6) {
            failures << QStringLiteral("File open error! Reason: %1, Name: %2").arg(e.failure, e.file);
            continue;
        }
        ASSERT_TRUE(writeFile(e.file, e.bytes));
        if (!e.failure.isEmpty())
            failures << QStringLiteral("File read error! Reason: %1, Name: %2").arg(e.failure, e.file);
    }
    takeWarnings();
    startLoader(urls);
    const FinishedRecord r = loaderEnd();
    EXPECT_EQ(r.status, KA_FRAME_TASK_ERROR);
    EXPECT_EQ(r.error, failures[0] + " (and 3 more sources failed)");
    ASSERT_TRUE(consumer->waitForReceived(130));
    // Nothing more may come: a short grace lets a stray extra frame show.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(consumer->received(), 130);
    for (const Entry& e : entries)
        expectFrames(e.from, e.to, e.file, e.from);

    QStringList lines;
    for (const QString& w : takeWarnings()) {
        if (w.startsWith(QLatin1String("tsk:")))
            lines << w;
    }
    ASSERT_EQ(lines.size(), failures.size()) << lines.join('\n').toStdString();
    for (int i = 0; i < failures.size(); ++i)
        EXPECT_TRUE(lines[i].contains(failures[i])) << lines[i].toStdString();
    // Seven sources opened, three of them failed in reading, and the end.
    EXPECT_EQ(log->toggles.load(), 11);
}

// How the end counts the failures after the first.
TEST_P(LoadList, TheEndCountsTheFailuresAfterTheFirst)
{
    const QString good = path("a.rrd0");
    ASSERT_TRUE(writeFile(good, images(0, 5)));
    const QString empty = path("empty.rrd0");
    ASSERT_TRUE(writeFile(empty, QByteArray()));
    const QString missing = path("none.rrd0");
    const QString open = QStringLiteral("File open error! Reason: %1, Name: %2")
                             .arg(QString::fromLocal8Bit(std::strerror(ENOENT)), missing);
    const struct
    {
        QStringList urls;
        QString error;
        int toggles;
    } cases[] = {
        {{missing, empty}, open + " (and 1 more source failed)", 2},
        {{missing, good, empty, missing}, open + " (and 2 more sources failed)", 3},
    };
    int runs = 0;
    for (const auto& c : cases) {
        startLoader(c.urls);
        ASSERT_TRUE(finished->waitForCount(++runs));
        const FinishedRecord r = finished->records().last();
        EXPECT_EQ(r.status, KA_FRAME_TASK_ERROR);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(log->toggles.load(), c.toggles) << c.error.toStdString();
    }
}

// A folder of small minute files read while the store takes nothing for a
// while, so that the sources ahead are read long before their turn: each
// source's frames still go in their own batches, in list order, whole.
TEST_P(LoadList, MinuteFilesArriveInListOrderAfterAWaitForTheStore)
{
    QStringList files;
    QVector<int> sizes;
    int total = 0;
    for (int i = 0; i < 40; ++i) {
        const int n = 1 + (i * 7) % 9;
        files << path(QStringLiteral("m%1.rrd0.gz").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(writeGzFile(files.last(), images(total, total + n)));
        sizes << n;
        total += n;
    }
    consumer->mOpen = false;
    startLoader(files);
    ASSERT_TRUE(waitUntil([&] { return consumer->mAsked.load() > 0; }));
    // Negative check: nothing may pass while the store refuses.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(consumer->received(), 0);
    consumer->mOpen = true;
    EXPECT_EQ(loaderEnd().status, KA_FRAME_TASK_OK);
    ASSERT_TRUE(consumer->waitForReceived(total));
    EXPECT_EQ(consumer->batchSizes(), sizes);
    int from = 0;
    for (int i = 0; i < files.size(); ++i) {
        expectFrames(from, from + sizes[i], files[i], from);
        from += sizes[i];
    }
    EXPECT_EQ(log->toggles.load(), files.size() + 1);
}

TEST_P(LoadList, AbortEndsAListLoadThatWaitsForTheStore)
{
    QStringList files;
    for (int i = 0; i < 20; ++i) {
        files << path(QStringLiteral("m%1.rrd0.gz").arg(i));
        ASSERT_TRUE(writeGzFile(files.last(), images(0, 150)));
    }
    consumer->mOpen = false;
    KaFrameTaskLoad* loader = startLoader(files);
    ASSERT_TRUE(waitUntil([&] { return consumer->mAsked.load() > 0; }));
    ctrl->abort(loader);
    const FinishedRecord r = loaderEnd(1000);
    EXPECT_EQ(r.status, KA_FRAME_TASK_ABORTED);
    EXPECT_EQ(r.error, "Aborted by user!");
    EXPECT_EQ(consumer->received(), 0);
    EXPECT_TRUE(log->drops().isEmpty());
}

// Into a real store of 100 frames: the loader waits while the store's input
// is at its limit, and the sources read ahead meanwhile come in their turn.
TEST_P(LoadList, AListFillsTheStoreAsItFreesFrames)
{
    KaFrameStore& store = *startStore(100, 100);
    QStringList files;
    for (int i = 0; i < 5; ++i) {
        files << path(QStringLiteral("m%1.rrd0.gz").arg(i));
        ASSERT_TRUE(writeGzFile(files.last(), images(i * 50, i * 50 + 50)));
    }
    startLoader(files, &store);
    int tail = 0;
    while (tail < 200) {
        ASSERT_TRUE(storeLog->waitForDataRange(tail, 100)) << "tail " << tail;
        {
            std::lock_guard<std::mutex> lock(store.mutex());
            for (int n = tail; n < tail + 100; ++n) {
                EXPECT_EQ(store.at(n).url(), files[n / 50]);
                EXPECT_TRUE(frameImage(store.at(n).frame()) == frameImage(frameNo(n))) << "frame " << n;
            }
        }
        store.dropFrames(100);
        tail += 100;
    }
    EXPECT_EQ(loaderEnd().status, KA_FRAME_TASK_OK);
    ASSERT_TRUE(storeLog->waitForDataRange(200, 50));
    std::lock_guard<std::mutex> lock(store.mutex());
    for (int n = 200; n < 250; ++n)
        EXPECT_TRUE(frameImage(store.at(n).frame()) == frameImage(frameNo(n))) << "frame " << n;
}

TEST_F(LoadTest, AListOfFilesIsReadAheadWhileTheStoreTakesNothing)
{
    readAhead = 3;
    QStringList files;
    for (int i = 0; i < 12; ++i) {
        files << path(QStringLiteral("m%1.rrd0.gz").arg(i));
        ASSERT_TRUE(writeGzFile(files.last(), images(i * 5, i * 5 + 5)));
    }
    consumer->mOpen = false;
    startLoader(files);
    // The first batch waits for the store; every source is read meanwhile.
    ASSERT_TRUE(waitUntil([&] { return aheadEnded.load() == files.size(); }));
    EXPECT_EQ(consumer->received(), 0);
    consumer->mOpen = true;
    EXPECT_EQ(loaderEnd().status, KA_FRAME_TASK_OK);
    ASSERT_TRUE(consumer->waitForReceived(60));
    for (int i = 0; i < files.size(); ++i)
        expectFrames(i * 5, i * 5 + 5, files[i], i * 5);
}

// Reading ahead gives way to the rest of the program: its threads run a
// few nice steps lower, and the loader's thread, which the controller's pool
// runs other tasks on later, keeps the program's priority, run after run.
TEST_F(LoadTest, TheReadAheadThreadsAloneRunAtALowerPriority)
{
    readAhead = 3;
    const int program = threadNice();
    ASSERT_GT(program, -100);
    QStringList files;
    for (int i = 0; i < 6; ++i) {
        files << path(QStringLiteral("m%1.rrd0.gz").arg(i));
        ASSERT_TRUE(writeGzFile(files.last(), images(i * 5, i * 5 + 5)));
    }
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // The first batch waits for the store: every source is read ahead.
        consumer->mOpen = false;
        startLoader(files);
        ASSERT_TRUE(waitUntil([&] { return aheadEnded.load() == run * files.size(); }));
        consumer->mOpen = true;
        ASSERT_TRUE(finished->waitForCount(run));
        EXPECT_EQ(finished->records().last().status, KA_FRAME_TASK_OK);
        EXPECT_EQ(nice.aheadMin.load(), std::min(19, program + 5));
        EXPECT_EQ(nice.aheadMax.load(), std::min(19, program + 5));
        EXPECT_EQ(nice.loader.load(), program);
        EXPECT_EQ(threadNice(), program);
    }
    ASSERT_TRUE(consumer->waitForReceived(2 * 30));
}

TEST_F(LoadTest, ASingleFileOrAListWithAStreamIsNotReadAhead)
{
    readAhead = 3;
    const QString file = path("a.rrd0.gz");
    ASSERT_TRUE(writeGzFile(file, images(0, 5)));
    startLoader({file});
    EXPECT_EQ(loaderEnd().status, KA_FRAME_TASK_OK);

    RadarPeer peer;
    ASSERT_NE(peer.port(), 0);
    startLoader({file, peer.address()});
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(peer.send(images(5, 8)));
    peer.hangUp();
    ASSERT_TRUE(finished->waitForCount(2));
    EXPECT_EQ(finished->records().last().status, KA_FRAME_TASK_OK);
    ASSERT_TRUE(consumer->waitForReceived(13));
    expectFrames(0, 5, file, 0);
    expectFrames(0, 5, file, 5);
    expectFrames(5, 8, peer.address(), 10);
    EXPECT_EQ(aheadEnded.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(ReadAhead, LoadList, ::testing::Values(0, 1, 3), [](const ::testing::TestParamInfo<int>& i) {
    return i.param == 0 ? std::string("Sequential") : "Threads" + std::to_string(i.param);
});

TEST_F(LoadTest, AStreamOfGarbageThatClosesIsAReadError)
{
    RadarPeer peer;
    ASSERT_NE(peer.port(), 0);
    startLoader({peer.address()});
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(peer.send(QByteArray(20000, 'x')));
    peer.hangUp();
    const FinishedRecord r = loaderEnd();
    EXPECT_EQ(r.status, KA_FRAME_TASK_ERROR);
    // Its first bytes are no frame header the formats allow.
    EXPECT_EQ(r.error, QStringLiteral("File read error! Reason: no frame in the data (%1), Name: %2")
                           .arg(QString::fromLatin1(rrd_frame_strerror(RRD_FRAME_FORMAT_ERROR)), peer.address()));
    EXPECT_EQ(consumer->received(), 0);
}

TEST_F(LoadTest, AStreamThatClosesInsideAFrameHandsOnTheFramesBefore)
{
    RadarPeer peer;
    ASSERT_NE(peer.port(), 0);
    startLoader({peer.address()});
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(peer.send(images(0, 4) + images(4, 5).left(3000)));
    peer.hangUp();
    const FinishedRecord r = loaderEnd();
    EXPECT_EQ(r.status, KA_FRAME_TASK_ERROR);
    EXPECT_EQ(r.error, QStringLiteral("File read error! Reason: %1, Name: %2")
                           .arg(QString::fromLatin1(rrd_frame_strerror(RRD_FRAME_CUT_ERROR)), peer.address()));
    ASSERT_TRUE(consumer->waitForReceived(4));
    expectFrames(0, 4, peer.address());
}

TEST_F(LoadTest, AbortEndsTheWaitOfANamedPipeWithoutWriter)
{
    const QString fifo = path(QStringLiteral("pipe.rrd0"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    KaFrameTaskLoad* loader = startLoader({fifo});
    // Opened without a writer: the pulse says so, and the read waits.
    ASSERT_TRUE(waitUntil([&] { return log->toggles.load() == 1; }, 10000)) << "the open waits for a writer";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(finished->records().isEmpty());
    ctrl->abort(loader);
    const FinishedRecord r = loaderEnd(10000);
    EXPECT_EQ(r.status, KA_FRAME_TASK_ABORTED);
    EXPECT_EQ(log->toggles.load(), 2);
}

TEST_F(LoadTest, AFileWaitsForAFullStoreWithoutDropping)
{
    const QString file = path("a.rrd0");
    ASSERT_TRUE(writeFile(file, images(0, 250)));
    consumer->mOpen = false;
    startLoader({file});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(consumer->received(), 0);
    EXPECT_TRUE(log->drops().isEmpty());
    EXPECT_TRUE(finished->records().isEmpty());

    consumer->mOpen = true;
    const FinishedRecord r = loaderEnd();
    EXPECT_EQ(r.status, KA_FRAME_TASK_OK);
    ASSERT_TRUE(consumer->waitForReceived(250));
    expectFrames(0, 250, file);
    EXPECT_TRUE(log->drops().isEmpty());
}

TEST_F(LoadTest, AFileFillsTheStoreAsItFreesFrames)
{
    // A real store of 100 frames: the loader waits while the store's input is
    // at its limit and goes on as frames are dropped from the ring.
    KaFrameStore& store = *startStore(100, 100);
    const QString file = path("a.rrd0");
    ASSERT_TRUE(writeFile(file, images(0, 250)));
    KaFrameTaskLoad* loader = startLoader({file}, &store);
    ASSERT_TRUE(storeLog->waitForDataRange(0, 100));
    // 101 + 102 queued at most: the third batch waits.
    ASSERT_TRUE(waitUntil([&] { return loader->countPushed() == 202; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(loader->countPushed(), 202);
    EXPECT_TRUE(finished->records().isEmpty());

    store.dropFrames(100);
    ASSERT_TRUE(storeLog->waitForDataRange(100, 100));
    store.dropFrames(100);
    EXPECT_EQ(loaderEnd().status, KA_FRAME_TASK_OK);
    ASSERT_TRUE(storeLog->waitForDataRange(200, 50));
    EXPECT_TRUE(log->drops().isEmpty());
    std::lock_guard<std::mutex> lock(store.mutex());
    for (int n = 200; n < 250; ++n) {
        EXPECT_EQ(store.at(n).frameno(), n);
        EXPECT_TRUE(frameImage(store.at(n).frame()) == frameImage(frameNo(n))) << "frame " << n;
    }
}

// Writes all bytes to a pipe, waiting for its reader as needed, until stop
// is set.
bool writeToPipe(int fd, const QByteArray& bytes, const std::atomic<bool>* stop = nullptr)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 100) == 0) {
            if (stop && stop->load())
                return false;
            continue;
        }
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Frames dropped from the ring lend their memory to the frames read after
// them; a frame that somebody still holds (here as the display and an
// export would) is never read into, and every frame is read exactly. The
// source is a pipe, so that the test decides when the loader reads.
TEST_F(LoadTest, FramesReadAfterADropTakeTheMemoryOfDroppedOnesHoldersKeepTheirs)
{
    KaFrameStore& store = *startStore(100, 100);
    // The frames counted here are those that left the ring; none made ahead.
    store.framePool()->setSpare(0, 0);
    const QString fifo = path(QStringLiteral("pipe.rrd0"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    startLoader({fifo}, &store);
    ASSERT_TRUE(waitUntil([&] { return log->toggles.load() == 1; }, 10000));
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // One batch of 101 frames: 100 fill the ring, the loader waits for more.
    ASSERT_TRUE(writeToPipe(fd, images(0, 101)));
    ASSERT_TRUE(storeLog->waitForDataRange(0, 100));
    // The loader lets go of its batch only after the push: until then it
    // holds the frames too.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(store.mutex());
        for (int n = 0; n < 100; ++n) {
            // The ring's share and the one asked for here.
            if (store.at(n).frame().getFrameData()->ref.loadAcquire() != 2)
                return false;
        }
        return true;
    }));
    KaPacket shown;
    NyFrame exported;
    {
        std::lock_guard<std::mutex> lock(store.mutex());
        shown = store.at(10);
        exported = store.valueFrame(20, NyFrame());
    }
    const NyFramePool& pool = *store.framePool();
    EXPECT_EQ(pool.count(), 0);
    store.dropFrames(100);
    ASSERT_TRUE(storeLog->waitForDataRange(100, 1));
    // All but the two held and the first frame of the source, which was
    // read into more memory than a frame needs before its size was known.
    // The loader hands on each frame of a pipe as it is read, so it may
    // already have taken one of them for its next read, which waits for the
    // pipe.
    EXPECT_GE(pool.count(), 96);
    EXPECT_LE(pool.count(), 97);
    // The next frames read take that memory.
    ASSERT_TRUE(writeToPipe(fd, images(101, 202)));
    EXPECT_TRUE(waitUntil([&] { return pool.count() == 0; }));
    // The rest as the ring frees room for it.
    std::atomic<bool> stop{false};
    std::thread writer([fd, &stop] {
        writeToPipe(fd, images(202, 500), &stop);
        ::close(fd);
    });
    struct Join
    {
        std::thread& t;
        std::atomic<bool>& stop;
        ~Join()
        {
            stop = true;
            t.join();
        }
    } join{writer, stop};
    for (int from = 100; from < 500; from += 100) {
        ASSERT_TRUE(storeLog->waitForDataRange(from, 100)) << from;
        {
            std::lock_guard<std::mutex> lock(store.mutex());
            for (int n = from; n < from + 100; ++n)
                EXPECT_TRUE(frameImage(store.at(n).frame()) == frameImage(frameNo(n))) << "frame " << n;
        }
        store.dropFrames(100);
        EXPECT_TRUE(frameImage(shown.frame()) == frameImage(frameNo(10)));
        EXPECT_TRUE(frameImage(exported) == frameImage(frameNo(20)));
    }
    EXPECT_EQ(loaderEnd().status, KA_FRAME_TASK_OK);
}

TEST_F(LoadTest, AbortEndsAWaitForTheStore)
{
    const QString file = path("a.rrd0");
    ASSERT_TRUE(writeFile(file, images(0, 250)));
    consumer->mOpen = false;
    KaFrameTaskLoad* loader = startLoader({file});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ctrl->abort(loader);
    const FinishedRecord r = loaderEnd(1000);
    EXPECT_EQ(r.status, KA_FRAME_TASK_ABORTED);
    EXPECT_EQ(r.error, "Aborted by user!");
    EXPECT_EQ(consumer->received(), 0);
    EXPECT_TRUE(log->drops().isEmpty());
}

// ---- live streams ---------------------------------------------------------------

TEST_F(LoadTest, AStreamThatSendsGoesSilentAndCloses)
{
    RadarPeer peer;
    ASSERT_NE(peer.port(), 0);
    // The clock stands still: no rule of time ends a batch.
    KaFrameTaskLoad* loader = startLoader({peer.address()});
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(peer.send(images(0, 5)));
    // Silent: the frames received are handed on while the next read waits.
    ASSERT_TRUE(consumer->waitForReceived(5, 60000));
    EXPECT_TRUE(loader->shouldDropFrames());
    EXPECT_TRUE(finished->records().isEmpty());
    ASSERT_TRUE(peer.send(images(5, 8)));
    peer.hangUp();

    const FinishedRecord r = loaderEnd();
    EXPECT_EQ(r.status, KA_FRAME_TASK_OK);
    ASSERT_TRUE(consumer->waitForReceived(8));
    expectFrames(0, 8, peer.address());
    // Each frame of a stream went on its own, as soon as it was read.
    EXPECT_EQ(consumer->batchSizes(), ones(8));
}

// ---- sources that wait for their writer -----------------------------------------

// The writer's side of a source whose reads wait for it: it writes what the
// test gives and then stays silent, the source open, for its lifetime.
class SilentWriter
{
public:
    virtual ~SilentWriter() = default;
    virtual bool ok() const = 0;
    virtual QString url() const = 0;
    // Once the loader runs: takes its connection, where it makes one.
    virtual bool attach() { return true; }
    virtual bool write(const QByteArray& bytes) = 0;
};

class StreamWriter : public SilentWriter
{
public:
    bool ok() const override { return mPeer.port() != 0; }
    QString url() const override { return mPeer.address(); }
    bool attach() override { return mPeer.accept(60000); }
    bool write(const QByteArray& bytes) override { return mPeer.send(bytes); }

private:
    RadarPeer mPeer;
};

class StdinWriter : public SilentWriter
{
public:
    bool ok() const override { return mInput.ok(); }
    QString url() const override { return QStringLiteral("-"); }
    bool write(const QByteArray& bytes) override { return mInput.write(bytes); }

private:
    blocking::SilentStdin mInput;
};

class FifoWriter : public SilentWriter
{
public:
    explicit FifoWriter(const QString& path) : mPath(path), mFifo(QFile::encodeName(path).constData()) {}
    bool ok() const override { return mFifo.ok(); }
    QString url() const override { return mPath; }
    bool write(const QByteArray& bytes) override { return mFifo.write(bytes); }

private:
    const QString mPath;
    blocking::SilentFifo mFifo;
};

struct SilentSourceCase
{
    const char* name;
    std::function<std::unique_ptr<SilentWriter>(const QString& dir)> make;
};

void PrintTo(const SilentSourceCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoadSilentSources : public LoadTest, public ::testing::WithParamInterface<SilentSourceCase>
{
};

// A radar that has sent its frames and then keeps the link open without a
// word: the read of the next frame waits for as long as it is silent, and
// every frame read before it has reached the store. The clock stands still
// and the frames are far fewer than a batch holds, so that no batching rule
// could hand them on.
TEST_P(LoadSilentSources, EveryFrameReadArrivesWhileTheWriterIsSilent)
{
    const std::unique_ptr<SilentWriter> writer = GetParam().make(dir.path());
    ASSERT_TRUE(writer->ok());
    KaFrameTaskLoad* loader = startLoader({writer->url()});
    ASSERT_TRUE(writer->attach());
    ASSERT_TRUE(writer->write(images(0, 20)));
    ASSERT_TRUE(consumer->waitForReceived(20, 60000));
    expectFrames(0, 20, writer->url());
    // Data again after the silence, then silence again.
    ASSERT_TRUE(writer->write(images(20, 23)));
    ASSERT_TRUE(consumer->waitForReceived(23, 60000));
    expectFrames(0, 23, writer->url());
    EXPECT_TRUE(finished->records().isEmpty()) << "the source is still open";

    ctrl->abort(loader);
    EXPECT_EQ(loaderEnd(60000).status, KA_FRAME_TASK_ABORTED);
    EXPECT_EQ(consumer->received(), 23);
    EXPECT_TRUE(log->drops().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Writer, LoadSilentSources,
    ::testing::Values(SilentSourceCase{"Stream",
                                       [](const QString&) { return std::unique_ptr<SilentWriter>(new StreamWriter); }},
                      SilentSourceCase{"StandardInput",
                                       [](const QString&) { return std::unique_ptr<SilentWriter>(new StdinWriter); }},
                      SilentSourceCase{"NamedPipe",
                                       [](const QString& dir) {
                                           return std::unique_ptr<SilentWriter>(new FifoWriter(dir + "/pipe.rrd0"));
                                       }}),
    [](const ::testing::TestParamInfo<SilentSourceCase>& i) { return std::string(i.param.name); });

TEST_F(LoadTest, AStreamDropsWhatAFullStoreCannotTake)
{
    consumer->mOpen = false;
    RadarPeer peer;
    startLoader({peer.address()});
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(peer.send(images(0, 300)));
    peer.hangUp();
    const FinishedRecord r = loaderEnd();
    EXPECT_EQ(r.status, KA_FRAME_TASK_OK);
    // Every batch is dropped whole and reported with its size; reading went on.
    EXPECT_EQ(sum(log->drops()), 300);
    EXPECT_GE(log->drops().size(), 3);
    EXPECT_EQ(consumer->received(), 0);
}

TEST_F(LoadTest, AStreamIntoAFullFrameStoreReportsDrops)
{
    // A store of one frame with an input limit of one packet, filled: full.
    KaFrameStore& store = *startStore(1, 1);
    store.consume(QList<KaPacket>() << KaPacket(frameNo(100), 0) << KaPacket(frameNo(101), 0));
    ASSERT_TRUE(storeLog->waitForDataRange(0, 1));
    ASSERT_FALSE(store.canConsume());

    RadarPeer peer;
    startLoader({peer.address()}, &store);
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(peer.send(images(0, 150)));
    peer.hangUp();
    const FinishedRecord r = loaderEnd();
    EXPECT_EQ(r.status, KA_FRAME_TASK_OK);
    EXPECT_EQ(sum(log->drops()), 150);
    std::lock_guard<std::mutex> lock(store.mutex());
    EXPECT_EQ(store.framenoEnd(), 1);
    EXPECT_TRUE(frameImage(store.at(0).frame()) == frameImage(frameNo(100)));
}

TEST_F(LoadTest, AbortEndsAReadOnASilentStream)
{
    RadarPeer peer;
    KaFrameTaskLoad* loader = startLoader({peer.address()});
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(peer.send(images(0, 2)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(finished->records().isEmpty());
    ctrl->abort(loader);
    // Well before the peer would hang up (it never does on its own).
    const FinishedRecord r = loaderEnd(2000);
    EXPECT_EQ(r.status, KA_FRAME_TASK_ABORTED);
    EXPECT_EQ(r.error, "Aborted by user!");
    // Opened, and aborted.
    EXPECT_EQ(log->toggles.load(), 2);
}

TEST_F(LoadTest, AnAbortBeforeTheRunEndsItBeforeTheOpen)
{
    RadarPeer peer;
    KaFrameTaskLoad* loader = startLoader({peer.address()}, nullptr, false);
    loader->abort();
    ctrl->run(loader);
    const FinishedRecord r = loaderEnd(10000);
    EXPECT_EQ(r.status, KA_FRAME_TASK_ABORTED);
    EXPECT_EQ(consumer->received(), 0);
    // No source was opened: no pulse.
    EXPECT_EQ(log->toggles.load(), 0);
}

// ---- aborts where the loader waits for a peer -----------------------------------

TEST_F(LoadTest, AbortEndsAConnectThatHangs)
{
    // The listener's backlog is full: the connect waits for an answer that
    // does not come for minutes.
    blocking::FullListener listener;
    ASSERT_TRUE(listener.ok());
    KaFrameTaskLoad* loader = startLoader({QStringLiteral("127.0.0.1:%1").arg(listener.port())});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(finished->records().isEmpty()) << "the connect hangs";
    ctrl->abort(loader);
    const FinishedRecord r = loaderEnd(10000);
    EXPECT_EQ(r.status, KA_FRAME_TASK_ABORTED);
    EXPECT_EQ(r.error, "Aborted by user!");
    EXPECT_EQ(log->toggles.load(), 0);
}

TEST_F(LoadTest, AbortEndsAReadOfSilentStandardInput)
{
    blocking::SilentStdin input;
    ASSERT_TRUE(input.ok());
    ASSERT_TRUE(input.write(images(0, 2)));
    KaFrameTaskLoad* loader = startLoader({QStringLiteral("-")});
    // Both frames arrive; the third read waits for a writer that is silent.
    ASSERT_TRUE(waitUntil([&] { return consumer->mAsked.load() > 0 || log->toggles.load() > 0; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(finished->records().isEmpty());
    ctrl->abort(loader);
    const FinishedRecord r = loaderEnd(10000);
    EXPECT_EQ(r.status, KA_FRAME_TASK_ABORTED);
    EXPECT_EQ(r.error, "Aborted by user!");
    EXPECT_EQ(log->toggles.load(), 2);
}

TEST_F(LoadTest, StandardInputIsReadToItsEnd)
{
    blocking::SilentStdin input;
    ASSERT_TRUE(input.ok());
    // Less than a pipe holds, so that the write does not wait for the reader.
    ASSERT_TRUE(input.write(images(0, 3)));
    input.closeWriter();
    startLoader({QStringLiteral("-")});
    EXPECT_EQ(loaderEnd(10000).status, KA_FRAME_TASK_OK);
    ASSERT_TRUE(consumer->waitForReceived(3));
    expectFrames(0, 3, QStringLiteral("-"));
    EXPECT_EQ(log->toggles.load(), 2);
}

TEST_F(LoadTest, AnAbortWhileTheLastBatchWaitsStillPulsesTwice)
{
    // The file is read to its end; its only batch waits for a store that
    // does not take it, and the abort comes in that push.
    const QString file = path("a.rrd0");
    ASSERT_TRUE(writeFile(file, images(0, 50)));
    consumer->mOpen = false;
    KaFrameTaskLoad* loader = startLoader({file});
    ASSERT_TRUE(waitUntil([&] { return consumer->mAsked.load() > 0; }, 10000));
    ctrl->abort(loader);
    const FinishedRecord r = loaderEnd(10000);
    EXPECT_EQ(r.status, KA_FRAME_TASK_ABORTED);
    EXPECT_EQ(consumer->received(), 0);
    // Opened, and aborted: the light is back where it was.
    EXPECT_EQ(log->toggles.load(), 2);
}
