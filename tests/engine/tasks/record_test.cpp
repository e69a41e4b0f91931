// The record task behind a running frame store: minute files byte for byte,
// their names, alarm routing, rotation under the file-count and free-space
// limits, and every failure reported. The clock and the disk query are the
// test's, so minutes and full disks pass in milliseconds.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <ny/file.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "kaframestore.h"
#include "kaframetaskload.h"
#include "kaframetaskrecord.h"
#include "kathreadcontroller.h"
#include "tasks_support.h"

using namespace enginetest;

namespace {

const QDateTime kT0(QDate(2020, 11, 20), QTime(12, 34, 56), Qt::UTC);

// How long a child process may take to start and connect.
constexpr int kChildStartMs = 120000;

// The name of a file opened `secs` after kT0.
QString nameAt(int secs)
{
    QString s = kT0.addSecs(secs).toString(Qt::ISODate);
    s.remove(QLatin1Char(':'));
    s.remove(QLatin1Char('-'));
    return s + QStringLiteral(".rrd0.gz");
}

// The task's error text for a failure of the system's error err.
QString recordingError(int err)
{
    return QStringLiteral("Recording error! (%1)").arg(QString::fromLocal8Bit(strerror(err)));
}

// What the test's clock and disk say; shared with the task, which reads it on
// its own thread.
struct FakeEnv
{
    std::atomic<qint64> msecs{kT0.toMSecsSinceEpoch()};
    std::atomic<qint64> stepMs{0};     // the clock advances by this on every reading
    std::atomic<qint64> wallStepMs{0}; // how far the wall clock was stepped away from the monotonic one
    std::atomic<int> spaceResult{-1};
    std::atomic<uint64_t> capacity{0};
    std::atomic<uint64_t> available{0};
    std::atomic<int> spaceCalls{0};
    std::atomic<qint64> monoMs{0};     // the monotonic clock; stands still unless set
    std::atomic<qint64> monoStepMs{0}; // it advances by this on every reading

    void setSeconds(int secs) { msecs = kT0.toMSecsSinceEpoch() + qint64(secs) * 1000 + wallStepMs; }
};

class TestRecord : public KaFrameTaskRecord
{
public:
    TestRecord(std::shared_ptr<FakeEnv> env, const QFileInfo& path, int maxFiles, int preserve,
               const QQueue<QPair<QDateTime, QString>>& externFiles)
        : KaFrameTaskRecord(nullptr, path, maxFiles, preserve, externFiles), mEnv(std::move(env))
    {
    }

protected:
    QDateTime currentDateTimeUtc() const override
    {
        return QDateTime::fromMSecsSinceEpoch(mEnv->msecs.fetch_add(mEnv->stepMs), Qt::UTC);
    }
    qint64 monotonicMs() const override { return mEnv->monoMs.fetch_add(mEnv->monoStepMs); }
    int querySpace(RRD_SPACE_INFO* info, const QByteArray&) const override
    {
        ++mEnv->spaceCalls;
        if (mEnv->spaceResult != 0)
            return -1;
        info->capacity = mEnv->capacity;
        info->free = mEnv->available;
        info->available = mEnv->available;
        return 0;
    }

private:
    std::shared_ptr<FakeEnv> mEnv;
};

// Files larger than `bytes` cannot be written while it lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        mOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &mOld);
        rlimit lim = mOld;
        lim.rlim_cur = bytes;
        mOk = setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &mOld);
        std::signal(SIGXFSZ, mOldHandler);
    }
    bool ok() const { return mOk; }

private:
    rlimit mOld{};
    void (*mOldHandler)(int) = nullptr;
    bool mOk = false;
};

class RecordTest : public TaskTest
{
protected:
    void SetUp() override
    {
        TaskTest::SetUp();
        startStore(1000, 100);
        env = std::make_shared<FakeEnv>();
    }

    QString recDir() const { return dir.path() + QStringLiteral("/rec"); }
    QString dataDir() const { return recDir() + QStringLiteral("/rdata"); }
    QString alarmDir() const { return dataDir() + QStringLiteral("/alarm"); }

    void start(int maxFiles = 0, int preserve = 0, const QQueue<QPair<QDateTime, QString>>& externFiles = {},
               const QFileInfo& path = QFileInfo())
    {
        const QFileInfo where = path.filePath().isEmpty() ? QFileInfo(recDir() + QStringLiteral("/")) : path;
        rec = new TestRecord(env, where, maxFiles, preserve, externFiles);
        store->registerConsumer(rec);
        ctrl->run(rec);
    }

    // The frame with store number i.
    NyFrame frameFor(int i) { return makeFrame(3, uint32_t(i) * 3072u); }

    // Feeds the next frame at `secs` after kT0 on both clocks (at `monoMs`
    // of the monotonic clock, when given; the wall clock also moved by its
    // steps) and waits until the task has handled it.
    bool feed(int secs, qint64 monoMs = -1)
    {
        env->setSeconds(secs);
        env->monoMs = monoMs >= 0 ? monoMs : qint64(secs) * 1000;
        KaPacket p(frameFor(fed), 0);
        store->consume(QList<KaPacket>() << p);
        ++fed;
        return waitUntil([&] { return rec->framesRecorded() == fed; });
    }

    // The images of frames first..last, concatenated.
    QByteArray images(int first, int last)
    {
        QByteArray all;
        for (int i = first; i <= last; ++i)
            all += frameImage(frameFor(i));
        return all;
    }

    FinishedRecord stop()
    {
        const int before = finished->records().size();
        ctrl->abort(rec);
        rec = nullptr;
        EXPECT_TRUE(finished->waitForCount(before + 1));
        return finished->find(QStringLiteral("Record"));
    }

    FinishedRecord waitForEnd()
    {
        EXPECT_TRUE(finished->waitForCount(1));
        rec = nullptr;
        return finished->find(QStringLiteral("Record"));
    }

    void expectFile(const QString& path, int first, int last)
    {
        bool ok = false;
        const QByteArray got = readGzFile(path, &ok);
        EXPECT_TRUE(ok) << qPrintable(path);
        EXPECT_TRUE(got == images(first, last))
            << qPrintable(path) << " holds " << got.size() << " bytes, frames " << first << ".." << last << " expected";
    }

    std::shared_ptr<FakeEnv> env;
    TestRecord* rec = nullptr; // deleted by the controller after its run
    int fed = 0;
};

} // namespace

TEST_F(RecordTest, ClosesAFileOnTheFirstFrameMoreThanAMinuteAfterItsStart)
{
    start();
    // One frame a second: the frame of second 61 is the last of the first
    // file, the next one opens the second.
    for (int s = 0; s < 130; ++s)
        ASSERT_TRUE(feed(s)) << "frame " << s;
    const FinishedRecord r = stop();
    EXPECT_EQ(r.status, KA_FRAME_TASK_ABORTED);
    EXPECT_EQ(r.error, "Aborted by user!");

    EXPECT_EQ(recordings(dataDir()), QStringList() << nameAt(0) << nameAt(62) << nameAt(124));
    EXPECT_EQ(nameAt(0), "20201120T123456Z.rrd0.gz");
    expectFile(dataDir() + "/" + nameAt(0), 0, 61);
    expectFile(dataDir() + "/" + nameAt(62), 62, 123);
    // Cut short by the abort: closed, readable and left in the data folder.
    expectFile(dataDir() + "/" + nameAt(124), 124, 129);
    EXPECT_FALSE(QFileInfo::exists(alarmDir()));
}

TEST_F(RecordTest, KeepsAFileOpenWhileNoFramesArrive)
{
    start();
    ASSERT_TRUE(feed(0));
    ASSERT_TRUE(feed(1));
    // Long after the minute: nothing closes until a frame arrives.
    env->setSeconds(600);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(recordings(dataDir()), QStringList() << nameAt(0));
    ASSERT_TRUE(feed(601));
    ASSERT_TRUE(feed(602));
    stop();
    EXPECT_EQ(recordings(dataDir()), QStringList() << nameAt(0) << nameAt(602));
    expectFile(dataDir() + "/" + nameAt(0), 0, 2);
    expectFile(dataDir() + "/" + nameAt(602), 3, 3);
}

TEST_F(RecordTest, RecordsALiveStreamByteForByte)
{
    // Frames that read back, as the radar sends them.
    QByteArray sent;
    for (int i = 0; i < 300; ++i)
        sent += frameImage(validFrame(3, uint32_t(i) * 7777u, 1600000000 + i));
    // Every reading of the clocks is 7 s later: a new file every few frames.
    env->stepMs = 7000;
    env->monoStepMs = 7000;
    // An input limit above the burst: the stream loader drops what the store
    // cannot take, and how fast the store takes it depends on the machine.
    store->setMaxFrames(1000, 1000);
    start();
    RadarPeer peer;
    KaFrameTaskLoad* loader = new KaFrameTaskLoad(QStringList() << peer.address());
    std::atomic<int> loaderDropped{0};
    QObject context;
    QObject::connect(
        loader, &KaFrameTask::framesDropped, &context, [&](int n) { loaderDropped += n; }, Qt::DirectConnection);
    loader->registerConsumer(store.get());
    ctrl->run(loader);
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(peer.send(sent));
    peer.hangUp();
    ASSERT_TRUE(finished->waitForCount(1));
    EXPECT_EQ(finished->find("Loader").status, KA_FRAME_TASK_OK);
    EXPECT_EQ(loaderDropped.load(), 0);
    ASSERT_TRUE(waitUntil([&] { return rec->framesRecorded() == 300; }));
    EXPECT_EQ(stop().status, KA_FRAME_TASK_ABORTED);

    const QStringList files = recordings(dataDir());
    EXPECT_GT(files.size(), 10);
    QByteArray recorded;
    for (const QString& f : files) {
        bool ok = false;
        recorded += readGzFile(dataDir() + "/" + f, &ok);
        EXPECT_TRUE(ok) << qPrintable(f);
    }
    EXPECT_EQ(recorded.size(), sent.size());
    EXPECT_TRUE(recorded == sent);
}

// Every frame handed to the task before its abort is written: the abort
// comes here before the task has even started.
TEST_F(RecordTest, AnAbortWritesEveryFrameHandedToTheTaskFirst)
{
    rec = new TestRecord(env, QFileInfo(recDir() + QStringLiteral("/")), 0, 0, {});
    QList<KaPacket> handed;
    for (int i = 0; i < 50; ++i)
        handed.append(KaPacket(frameFor(i), i));
    rec->consume(handed);
    rec->abort();
    ctrl->run(rec);
    const FinishedRecord r = waitForEnd();
    EXPECT_EQ(r.status, KA_FRAME_TASK_ABORTED);
    ASSERT_EQ(recordings(dataDir()), QStringList() << nameAt(0));
    expectFile(dataDir() + "/" + nameAt(0), 0, 49);
}

// What was written is in the file, readable, within a second: flushed when
// a second has passed since the last flush, at once after a frame that came
// a second after the one before, and by itself a second after the last
// flush while no frame comes.
TEST_F(RecordTest, WrittenFramesReachTheFileWithinASecond)
{
    start();
    const QString path = dataDir() + "/" + nameAt(0);
    // The prefix of the frames written that the file holds now.
    auto readable = [&](int frames) {
        const QByteArray got = readGzFile(path);
        return got.size() >= images(0, frames - 1).size() && got.startsWith(images(0, frames - 1));
    };
    ASSERT_TRUE(feed(0, 0));
    ASSERT_TRUE(feed(0, 300));
    ASSERT_TRUE(feed(0, 600));
    // A second after the first frame: flushed with the frame of that time,
    // or, should the task look at the clock before that frame comes, just
    // before it.
    ASSERT_TRUE(feed(1, 1000));
    EXPECT_TRUE(readable(3));
    ASSERT_TRUE(feed(1, 1200));
    env->monoMs = 2300;
    EXPECT_TRUE(waitUntil([&] { return readable(5); }));
    ASSERT_TRUE(feed(2, 2400));
    EXPECT_TRUE(readable(6));
    stop();
    expectFile(path, 0, 5);
}

// A recording process killed by SIGKILL: its files hold every frame it
// recorded. The child's clock makes every frame come a second after the one
// before, so each is flushed as it is written.
TEST_F(RecordTest, AKilledRecordingKeepsEveryFrameRecordedBeforeTheKill)
{
    RadarPeer peer;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(TOLVANE_RECORD_CHILD), {recDir(), peer.address()});
    ASSERT_TRUE(child.waitForStarted(kChildStartMs));
    // A program started on a busy machine (under a sanitizer, beside other
    // builds) takes long to reach its connect.
    ASSERT_TRUE(peer.accept(kChildStartMs));
    // The number of frames the child has recorded, from its output.
    int recorded = 0;
    auto recordedReaches = [&](int n, int ms) {
        QElapsedTimer t;
        t.start();
        while (recorded < n && t.elapsed() < ms) {
            child.waitForReadyRead(50);
            const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
            for (const QByteArray& l : lines)
                if (!l.trimmed().isEmpty())
                    recorded = l.trimmed().toInt();
        }
        return recorded >= n;
    };
    // The loader hands a frame on when its read waited: one that it holds
    // back goes with the next, sent when nothing came for a second.
    QByteArray sent;
    int frames = 0;
    while (frames < 20 || recorded < frames) {
        ASSERT_LT(frames, 200) << "recorded " << recorded;
        if (frames < 20 || !recordedReaches(frames, 1000)) {
            const QByteArray image = frameImage(validFrame(3, uint32_t(frames) * 7777u, 1600000000 + frames));
            ASSERT_TRUE(peer.send(image));
            sent += image;
            ++frames;
            recordedReaches(frames, 1000);
        }
    }
    ASSERT_EQ(recorded, frames);
    child.kill();
    ASSERT_TRUE(child.waitForFinished(kWaitMs));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    // A file holds a minute of 61 frames: a slow start makes the test send
    // more, and then there are several.
    const QStringList files = recordings(dataDir());
    ASSERT_GE(files.size(), 1);
    QByteArray inFiles;
    int read = 0;
    for (int i = 0; i < files.size(); ++i) {
        const QString path = dataDir() + "/" + files[i];
        bool whole = true;
        inFiles += readGzFile(path, &whole);
        // The last stream ends after its last flush, without a gzip trailer.
        EXPECT_EQ(whole, i + 1 < files.size()) << qPrintable(path);
        // The library reads every frame of it.
        NyFile file;
        file.open(path, 'r', 0);
        ASSERT_TRUE(file.isOpen()) << qPrintable(file.strerror());
        NyFrame fr;
        while (file.read(fr))
            ++read;
    }
    EXPECT_TRUE(inFiles == sent);
    EXPECT_EQ(read, frames);
}

// ---- alarm routing ------------------------------------------------------------

namespace {

struct AlarmCall
{
    int beforeFrame; // reported before this frame is fed
    int frameNo;
    bool state;
};

struct RoutingCase
{
    const char* name;
    QList<AlarmCall> calls;
    // Files of frames 0-7, 8-15, 16-23, 24-31, 32-39: true when in the
    // alarm folder.
    QList<bool> alarmFiles;
};

void PrintTo(const RoutingCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordRouting : public RecordTest, public ::testing::WithParamInterface<RoutingCase>
{
};

} // namespace

TEST_P(RecordRouting, MovesFilesThatOverlapAnAlarm)
{
    const RoutingCase& c = GetParam();
    start();
    // A frame every 10 s: each file holds 8 frames (0 s to 70 s after its start).
    for (int i = 0; i < 40; ++i) {
        for (const AlarmCall& a : c.calls)
            if (a.beforeFrame == i)
                rec->alarm(a.frameNo, a.state);
        ASSERT_TRUE(feed(i * 10)) << "frame " << i;
    }
    stop();
    for (int f = 0; f < 5; ++f) {
        const QString name = nameAt(f * 80);
        const bool inAlarm = QFileInfo::exists(alarmDir() + "/" + name);
        const bool inData = QFileInfo::exists(dataDir() + "/" + name);
        EXPECT_NE(inAlarm, inData) << "file " << f;
        EXPECT_EQ(inAlarm, c.alarmFiles[f]) << "file " << f << " (frames " << f * 8 << "-" << f * 8 + 7 << ")";
        expectFile((inAlarm ? alarmDir() : dataDir()) + "/" + name, f * 8, f * 8 + 7);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordRouting,
    ::testing::Values(
        RoutingCase{"NoAlarm", {}, {false, false, false, false, false}},
        // Reported before the file of frames 8-15 is finished, but starting
        // after its last frame.
        RoutingCase{"StartsAfterAFile", {{8, 20, true}}, {false, false, true, true, true}},
        RoutingCase{"StartsOnTheClosingFrame", {{15, 15, true}}, {false, true, true, true, true}},
        RoutingCase{"RunsFromFrameZero", {{1, 0, true}}, {true, true, true, true, true}},
        RoutingCase{"OneFrameAtFrameZero", {{1, 0, true}, {1, 0, false}}, {true, false, false, false, false}},
        RoutingCase{"EndsInsideAFile", {{11, 10, true}, {14, 13, false}}, {false, true, false, false, false}},
        RoutingCase{"EndsBeforeTheFileIsFinished", {{3, 2, true}, {5, 4, false}}, {true, false, false, false, false}},
        RoutingCase{"SpansFiles", {{13, 12, true}, {27, 26, false}}, {false, true, true, true, false}},
        RoutingCase{"EndsOnAFilesFirstFrame", {{11, 10, true}, {17, 16, false}}, {false, true, true, false, false}},
        RoutingCase{"SecondAlarmCounts",
                    {{3, 2, true}, {4, 3, false}, {21, 20, true}, {22, 21, false}},
                    {true, false, true, false, false}}),
    [](const ::testing::TestParamInfo<RoutingCase>& info) { return std::string(info.param.name); });

// The file open when the recording ends (stopped, a new source, the
// stream's end) goes where its alarm marks send it, as every other file.
namespace {

struct EndCase
{
    const char* name;
    QList<AlarmCall> calls;
    bool lastInAlarm;  // the file of frames 8-11, open at the end
    bool firstInAlarm; // the file of frames 0-7
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordEnd : public RecordTest, public ::testing::WithParamInterface<EndCase>
{
};

} // namespace

TEST_P(RecordEnd, TheLastFileIsFiledByTheAlarmMarks)
{
    const EndCase& c = GetParam();
    start();
    // A frame every 10 s: frames 0-7 fill the first file, 8-11 the second.
    for (int i = 0; i < 12; ++i) {
        for (const AlarmCall& a : c.calls)
            if (a.beforeFrame == i)
                rec->alarm(a.frameNo, a.state);
        ASSERT_TRUE(feed(i * 10)) << "frame " << i;
    }
    for (const AlarmCall& a : c.calls)
        if (a.beforeFrame == 12)
            rec->alarm(a.frameNo, a.state);
    EXPECT_EQ(stop().status, KA_FRAME_TASK_ABORTED);
    expectFile((c.firstInAlarm ? alarmDir() : dataDir()) + "/" + nameAt(0), 0, 7);
    expectFile((c.lastInAlarm ? alarmDir() : dataDir()) + "/" + nameAt(80), 8, 11);
    EXPECT_EQ(recordings(dataDir()).size(), int(!c.firstInAlarm) + int(!c.lastInAlarm));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordEnd,
    ::testing::Values(EndCase{"NoAlarm", {}, false, false},
                      // Running at the end, as a stop that reports no end.
                      EndCase{"Running", {{10, 9, true}}, true, false},
                      // The window reports the end of a running alarm as it stops.
                      EndCase{"EndedByTheStop", {{10, 9, true}, {12, 11, false}}, true, false},
                      EndCase{"EndedInsideTheLastFile", {{9, 8, true}, {11, 10, false}}, true, false},
                      EndCase{"EndedInTheFileBefore", {{3, 2, true}, {5, 4, false}}, false, true},
                      EndCase{"StartsAfterTheLastFrame", {{12, 20, true}}, false, false}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// ---- clock steps --------------------------------------------------------------

namespace {

struct StepCase
{
    const char* name;
    int stepSecs; // the wall clock steps by this 30 s into the first minute
    // The names of the second and third files, after the step.
    QString second;
    QString third;
};

void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordClockStep : public RecordTest, public ::testing::WithParamInterface<StepCase>
{
};

} // namespace

// The minute of a file is timed by the monotonic clock; the wall clock
// only names the files.
TEST_P(RecordClockStep, MinutesFollowTheMonotonicClockAndNamesStayUnique)
{
    const StepCase& c = GetParam();
    start();
    for (int s = 0; s < 130; ++s) {
        if (s == 30)
            env->wallStepMs = qint64(c.stepSecs) * 1000;
        ASSERT_TRUE(feed(s)) << "frame " << s;
    }
    EXPECT_EQ(stop().status, KA_FRAME_TASK_ABORTED);
    QStringList expected = QStringList() << nameAt(0) << c.second << c.third;
    expected.sort();
    EXPECT_EQ(recordings(dataDir()), expected);
    // Neither kept open for the length of a step back nor closed early by a
    // step forward.
    expectFile(dataDir() + "/" + nameAt(0), 0, 61);
    expectFile(dataDir() + "/" + c.second, 62, 123);
    expectFile(dataDir() + "/" + c.third, 124, 129);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordClockStep,
                         ::testing::Values(StepCase{"BackOneHour", -3600, nameAt(62 - 3600), nameAt(124 - 3600)},
                                           StepCase{"ForwardOneHour", 3600, nameAt(62 + 3600), nameAt(124 + 3600)},
                                           // The second file would take the first one's name.
                                           StepCase{"BackToTheFirstName", -62, nameAt(0).chopped(8) + "_1.rrd0.gz",
                                                    nameAt(62)}),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// ---- rotation -----------------------------------------------------------------

TEST_F(RecordTest, RotationDeletesImportedFilesFirstAndKeepsTenOwnFiles)
{
    const QString oldDir = dir.path() + "/old";
    ASSERT_TRUE(QDir().mkpath(oldDir));
    QQueue<QPair<QDateTime, QString>> imported;
    for (int i = 0; i < 3; ++i) {
        const QString p = oldDir + QStringLiteral("/old%1.rrd0.gz").arg(i);
        ASSERT_TRUE(writeFile(p, "old"));
        imported.enqueue(qMakePair(kT0.addDays(-1).addSecs(i), p));
    }
    start(5, 0, imported);

    // A frame every 61 s: every second frame finishes a file, file k holds
    // frames 2k-2 and 2k-1 and is named by the time of the first.
    struct Expected
    {
        int imported; // imported files left (the newest ones)
        int firstOwn; // oldest own file left
    };
    const QList<Expected> after = {{3, 1}, {3, 1}, {3, 1}, {3, 1}, {3, 1}, {3, 1}, {3, 1},
                                   {3, 1}, {3, 1}, {3, 1}, {1, 1}, {0, 2}, {0, 4}, {0, 6}};
    for (int k = 1; k <= after.size(); ++k) {
        ASSERT_TRUE(feed((2 * k - 2) * 61));
        ASSERT_TRUE(feed((2 * k - 1) * 61));
        EXPECT_EQ(env->spaceCalls.load(), k);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(QFileInfo::exists(imported[i].second), i >= 3 - after[k - 1].imported)
                << "imported file " << i << " after own file " << k;
        QStringList own;
        for (int j = after[k - 1].firstOwn; j <= k; ++j)
            own << nameAt((2 * j - 2) * 61);
        EXPECT_EQ(recordings(dataDir()), own) << "after own file " << k;
    }
    stop();
}

namespace {

struct SpaceCase
{
    const char* name;
    int result;
    uint64_t available;
    uint64_t capacity;
    int firstLeft; // oldest of 12 own files left
};

void PrintTo(const SpaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordSpace : public RecordTest, public ::testing::WithParamInterface<SpaceCase>
{
};

} // namespace

TEST_P(RecordSpace, DeletesWhenFreeSpaceIsBelowThePreservedShare)
{
    const SpaceCase& c = GetParam();
    env->spaceResult = c.result;
    env->available = c.available;
    env->capacity = c.capacity;
    start(0, 5);
    for (int k = 1; k <= 12; ++k) {
        ASSERT_TRUE(feed((2 * k - 2) * 61));
        ASSERT_TRUE(feed((2 * k - 1) * 61));
    }
    stop();
    QStringList own;
    for (int j = c.firstLeft; j <= 12; ++j)
        own << nameAt((2 * j - 2) * 61);
    EXPECT_EQ(recordings(dataDir()), own);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordSpace,
                         ::testing::Values(SpaceCase{"Below", 0, 49, 1000, 3}, SpaceCase{"Exactly", 0, 50, 1000, 1},
                                           SpaceCase{"QueryFails", -1, 0, 1000, 1},
                                           SpaceCase{"NoCapacity", 0, 0, 0, 1}),
                         [](const ::testing::TestParamInfo<SpaceCase>& info) { return std::string(info.param.name); });

// ---- names and folders --------------------------------------------------------

TEST_F(RecordTest, NeverOverwritesAnExistingFile)
{
    ASSERT_TRUE(QDir().mkpath(alarmDir()));
    const QString stem = nameAt(0).chopped(8);
    ASSERT_TRUE(writeFile(dataDir() + "/" + nameAt(0), "keep"));
    ASSERT_TRUE(writeFile(alarmDir() + "/" + stem + "_1.rrd0.gz", "keep too"));
    start();
    ASSERT_TRUE(feed(0));
    stop();
    EXPECT_EQ(readFile(dataDir() + "/" + nameAt(0)), "keep");
    EXPECT_EQ(readFile(alarmDir() + "/" + stem + "_1.rrd0.gz"), "keep too");
    EXPECT_EQ(recordings(dataDir()), QStringList() << nameAt(0) << stem + "_2.rrd0.gz");
    expectFile(dataDir() + "/" + stem + "_2.rrd0.gz", 0, 0);
}

TEST_F(RecordTest, ADanglingLinkTakesItsNameToo)
{
    // Links with the names of the first two files, both pointing nowhere:
    // the recording goes on under the next free name and leaves them alone.
    ASSERT_TRUE(QDir().mkpath(alarmDir()));
    const QString stem = nameAt(0).chopped(8);
    const QString missing = dir.path() + QStringLiteral("/gone");
    ASSERT_EQ(symlink(QFile::encodeName(missing).constData(),
                      QFile::encodeName(dataDir() + "/" + nameAt(0)).constData()),
              0);
    ASSERT_EQ(symlink(QFile::encodeName(missing).constData(),
                      QFile::encodeName(alarmDir() + "/" + stem + "_1.rrd0.gz").constData()),
              0);
    start();
    ASSERT_TRUE(feed(0));
    const FinishedRecord r = stop();
    EXPECT_EQ(r.status, KA_FRAME_TASK_ABORTED) << qPrintable(r.error);
    expectFile(dataDir() + "/" + stem + "_2.rrd0.gz", 0, 0);
    EXPECT_TRUE(QFileInfo(dataDir() + "/" + nameAt(0)).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(missing)) << "nothing was written through a link";
}

// The data folder removed, or taken away as an unmount does, in the middle
// of a minute: noticed at the next flush, the folder is made again and the
// recording goes on in a new file, which holds every frame written since the
// flush before.
namespace {

struct LostCase
{
    const char* name;
    std::function<bool(const QString& dataDir)> takeAway;
};

void PrintTo(const LostCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordLostFolder : public RecordTest, public ::testing::WithParamInterface<LostCase>
{
};

} // namespace

TEST_P(RecordLostFolder, GoesOnInANewFileInTheFolderMadeAgain)
{
    start();
    // Four frames a second: flushed with frames 4, 8, ..., 20, 24.
    for (int i = 0; i < 40; ++i) {
        if (i == 22) {
            ASSERT_TRUE(GetParam().takeAway(dataDir()));
        }
        ASSERT_TRUE(feed(i / 4, qint64(i) * 250)) << "frame " << i;
    }
    const FinishedRecord r = stop();
    EXPECT_EQ(r.status, KA_FRAME_TASK_ABORTED) << qPrintable(r.error);
    // Frame 24 (6 s) found the file gone: the new one starts with the
    // frames written after the flush at frame 20.
    EXPECT_EQ(recordings(dataDir()), QStringList() << nameAt(6));
    expectFile(dataDir() + "/" + nameAt(6), 21, 39);
    EXPECT_TRUE(takeWarnings().join('\n').contains("no longer in the data folder")) << "no warning";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordLostFolder,
    ::testing::Values(LostCase{"Removed", [](const QString& d) { return QDir(d).removeRecursively(); }},
                      LostCase{"TakenAway", [](const QString& d) { return QDir().rename(d, d + ".away"); }}),
    [](const ::testing::TestParamInfo<LostCase>& info) { return std::string(info.param.name); });

TEST_F(RecordTest, ALostFolderThatCannotBeMadeAgainEndsTheRecordingAtOnce)
{
    start();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(feed(0, qint64(i) * 250));
    ASSERT_TRUE(QDir(dataDir()).removeRecursively());
    ASSERT_TRUE(writeFile(dataDir(), "a file in the way"));
    // The next flush is due with this frame.
    env->setSeconds(1);
    env->monoMs = 1000;
    store->consume(QList<KaPacket>() << KaPacket(frameFor(3), 0));
    const FinishedRecord r = waitForEnd();
    EXPECT_EQ(r.status, KA_FRAME_TASK_ERROR);
    EXPECT_EQ(r.error, recordingError(ENOTDIR));
}

class RecordFolder : public RecordTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(RecordFolder, DataFolderIsInsideTheRecordingDirectory)
{
    const QString given = recDir() + QString::fromLatin1(GetParam());
    start(0, 0, {}, QFileInfo(given));
    ASSERT_TRUE(feed(0));
    stop();
    EXPECT_EQ(recordings(dataDir()), QStringList() << nameAt(0));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/rdata"));
}

INSTANTIATE_TEST_SUITE_P(Forms, RecordFolder, ::testing::Values("", "/"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "TrailingSlash" : "NoTrailingSlash");
                         });

// ---- frames -------------------------------------------------------------------

TEST_F(RecordTest, WritesAFrameWithoutAnImageOfItsOwn)
{
    // Header and blocks kept apart by their owner, as a wrapping frame has them.
    rrd_info info{};
    info.range_gates = 2;
    info.tv_sec = 1234;
    std::vector<rrd_datablock> blocks(2);
    for (int g = 0; g < 2; ++g) {
        blocks[size_t(g)].rangegate = uint32_t(g);
        for (int c = 0; c < RRD_NR_SAMPLES; ++c)
            blocks[size_t(g)].values[c] = uint32_t(g * 5000 + c);
    }
    QByteArray expected("RRD0");
    expected += QByteArray(reinterpret_cast<const char*>(&info), sizeof(info));
    expected += QByteArray(RRD_HEADER_SIZE_RRD0 - 4 - int(sizeof(info)), '\0');
    expected += QByteArray(reinterpret_cast<const char*>(blocks.data()), 2 * RRD_DATABLOCK_SIZE);

    start();
    {
        const NyFrame wrapped(&info, blocks.data());
        ASSERT_EQ(wrapped.get_rrdall()->buffer, nullptr);
        env->setSeconds(0);
        store->consume(QList<KaPacket>() << KaPacket(wrapped, 0));
        ASSERT_TRUE(waitUntil([&] { return rec->framesRecorded() == 1; }));
    }
    const FinishedRecord r = stop();
    // The store still holds the wrapping frame: gone before the memory goes.
    store->clear();
    EXPECT_EQ(r.status, KA_FRAME_TASK_ABORTED);
    bool ok = false;
    EXPECT_TRUE(readGzFile(dataDir() + "/" + nameAt(0), &ok) == expected);
    EXPECT_TRUE(ok);
}

TEST_F(RecordTest, SkipsPacketsWithoutAFrame)
{
    start();
    ASSERT_TRUE(feed(0));
    rec->consume(QList<KaPacket>() << KaPacket());
    ASSERT_TRUE(feed(1));
    stop();
    expectFile(dataDir() + "/" + nameAt(0), 0, 1);
}

// ---- failures -----------------------------------------------------------------

TEST_F(RecordTest, AFailedWriteEndsTheRecordingWithAnError)
{
    start();
    ASSERT_TRUE(feed(0));
    FileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(limit.ok());
    QList<KaPacket> batch;
    for (int i = 0; i < 30; ++i)
        batch << KaPacket(noiseFrame(uint32_t(i)), 0);
    store->consume(batch);
    const FinishedRecord r = waitForEnd();
    EXPECT_EQ(r.status, KA_FRAME_TASK_ERROR);
    // The cause is told with the message.
    EXPECT_EQ(r.error, recordingError(EFBIG));
    EXPECT_TRUE(takeWarnings().join('\n').contains("gzip write failed")) << "no warning";
}

// A full disk in an alarm minute: the file, with what it could take, is in
// the alarm folder, out of reach of rotation.
TEST_F(RecordTest, AFailedRecordingFilesItsLastFileByTheAlarmMarks)
{
    start();
    rec->alarm(0, true);
    ASSERT_TRUE(feed(0));
    FileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(limit.ok());
    QList<KaPacket> batch;
    for (int i = 0; i < 30; ++i)
        batch << KaPacket(noiseFrame(uint32_t(i)), 0);
    store->consume(batch);
    EXPECT_EQ(waitForEnd().status, KA_FRAME_TASK_ERROR);
    EXPECT_TRUE(QFileInfo::exists(alarmDir() + "/" + nameAt(0)));
    EXPECT_TRUE(recordings(dataDir()).isEmpty());
}

TEST_F(RecordTest, AFailedCloseIsAnError)
{
    start();
    {
        // Small and compressible: it stays in the compressor until the close.
        FileSizeLimit limit(1);
        ASSERT_TRUE(limit.ok());
        env->setSeconds(0);
        store->consume(QList<KaPacket>() << KaPacket(NyFrame(1), 0));
        ASSERT_TRUE(waitUntil([&] { return rec->framesRecorded() == 1; }));
        ctrl->abort(rec);
        rec = nullptr;
        ASSERT_TRUE(finished->waitForCount(1));
    }
    const FinishedRecord r = finished->find(QStringLiteral("Record"));
    EXPECT_EQ(r.status, KA_FRAME_TASK_ERROR);
    EXPECT_EQ(r.error, recordingError(EFBIG));
    EXPECT_TRUE(takeWarnings().join('\n').contains("gzip close failed")) << "no warning";
}

TEST_F(RecordTest, AFailedMoveLeavesTheFileAndGoesOn)
{
    ASSERT_TRUE(QDir().mkpath(dataDir()));
    ASSERT_TRUE(writeFile(alarmDir(), "not a folder"));
    start();
    rec->alarm(0, true);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(feed(i * 10));
    const FinishedRecord r = stop();
    EXPECT_EQ(r.status, KA_FRAME_TASK_ABORTED);
    EXPECT_EQ(recordings(dataDir()), QStringList() << nameAt(0) << nameAt(80));
    expectFile(dataDir() + "/" + nameAt(0), 0, 7);
    expectFile(dataDir() + "/" + nameAt(80), 8, 9);
    EXPECT_TRUE(takeWarnings().join('\n').contains("cannot create the alarm folder")) << "no warning";
}

TEST_F(RecordTest, AnUnusableDirectoryIsARecordingError)
{
    ASSERT_TRUE(writeFile(recDir(), "a file, not a folder"));
    start();
    const FinishedRecord r = waitForEnd();
    EXPECT_EQ(r.status, KA_FRAME_TASK_ERROR);
    EXPECT_EQ(r.error, recordingError(ENOTDIR));
}
