// The source's state in the main window's status bar and event log: a live
// stream that goes silent and comes back, a link that ends (closed by the
// radar, cut inside a frame, refused), and a list of files that waits for
// "Play" or "Next Batch", with the progress over the whole list.
#include <gtest/gtest.h>

#include <QAction>
#include <QDate>
#include <QDateTime>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "guitest.h"
#include "kaframetaskload.h"
#include "kamainwindow.h"
#include "kasourcestatus.h"
#include "scene/scene.h"
#include "scenepeer.h"
#include "signallog.h"
#include "windowtest.h"

namespace {

using windowtest::child;
using windowtest::makeWindow;
using windowtest::Window;

// 2026-12-17 05:00:00 UTC.
qint64 startMs()
{
    return QDateTime(QDate(2026, 12, 17), QTime(5, 0, 0), Qt::UTC).toMSecsSinceEpoch();
}

// A wall clock that moves only when the test moves it.
class ManualClock
{
public:
    KaMainWindow::SourceClock fn() const
    {
        auto ms = mMs;
        return [ms] { return ms->load(); };
    }
    void advance(qint64 ms) { *mMs += ms; }

private:
    std::shared_ptr<std::atomic<qint64>> mMs = std::make_shared<std::atomic<qint64>>(startMs());
};

// Small frames: a stream of thousands stays light.
SceneConfig smallScene(int frames = 1)
{
    SceneConfig c;
    c.gates = 2;
    c.frames = frames;
    return c;
}

// The details of the event-log rows of that event, in order.
QStringList logRows(KaMainWindow* w, const char* event)
{
    auto* log = child<QTableWidget>(w, "tableLog");
    QStringList out;
    for (int r = 0; r < log->rowCount(); ++r)
        if (log->item(r, 1) && log->item(r, 1)->text() == QLatin1String(event))
            out << log->item(r, 2)->text();
    return out;
}

QLabel* stateLabel(KaMainWindow* w)
{
    return w->findChild<QLabel*>(QStringLiteral("statusSourceState"));
}

// The progress bar of the status bar.
QProgressBar* progressBar(KaMainWindow* w)
{
    return child<QProgressBar>(w, "statusProgress");
}

// More than two of the window's looks at its source (every 250 ms): what a
// look would have found by then it has found.
void letTheWindowLook()
{
    QTest::qWait(700);
}

// ---------------------------------------------------------------------------
// Window-free pieces

TEST(SourceStateText, TimesFollowTheDisplaysOffset)
{
    EXPECT_EQ(kaSourceTimeText(startMs(), 0), QStringLiteral("2026-12-17 05:00:00 UTC"));
    EXPECT_EQ(kaSourceTimeText(startMs() + 999, 2), QStringLiteral("2026-12-17 07:00:00 UTC +0200"));
    EXPECT_EQ(kaSourceTimeText(startMs(), -6), QStringLiteral("2026-12-16 23:00:00 UTC -0600"));
}

TEST(SourceStateText, SilenceIsFiveSecondsOrTenFramePeriods)
{
    const struct
    {
        double periodMs;
        qint64 limitMs;
    } cases[] = {{-1.0, 5000},  {0.0, 5000},     {25.0, 5000},     {500.0, 5000},
                 {600.0, 6000}, {2000.0, 20000}, {1e12, 864000000}};
    for (const auto& c : cases)
        EXPECT_EQ(kaSilenceLimitMs(c.periodMs), c.limitMs) << c.periodMs;
}

TEST(SourceStateText, ListProgressCountsFilesAndWeighsTheOneBeingRead)
{
    const struct
    {
        int filesRead, files, inCurrent, inRead, percent;
    } cases[] = {
        {0, 120, 500, 0, 0},         // the first file: no length known yet
        {20, 120, 0, 2000, 16},      // 20 of 120, rounded down
        {20, 120, 50, 2000, 17},     // and half of the 21st
        {20, 120, 5000, 2000, 17},   // a long 21st counts less than a whole file
        {119, 120, 1000, 11900, 99}, // 100 % only at the end
        {120, 120, 0, 12000, 100},   {130, 120, 0, 0, 100}, {1, 1, 0, 10, 100}, {0, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kaListProgressPercent(c.filesRead, c.files, c.inCurrent, c.inRead), c.percent)
            << c.filesRead << " of " << c.files;
}

// ---------------------------------------------------------------------------
// A silent radar

class SilentRadar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.ok());
        w = makeWindow();
        w->setSourceClock(clock.fn());
    }

    ScenePeer peer{smallScene(), 20};
    ManualClock clock;
    Window w;
};

TEST_F(SilentRadar, IsReportedOnceAndAnsweredWhenFramesComeAgain)
{
    w->applyCommandLine({peer.address()});
    ASSERT_TRUE(guitest::waitUntil([&] { return w->sourceFramesSeen() == 20; }));
    EXPECT_TRUE(w->sourceStateText().isEmpty());

    // Four seconds without a frame are no silence yet.
    clock.advance(4000);
    letTheWindowLook();
    EXPECT_TRUE(w->sourceStateText().isEmpty());
    EXPECT_TRUE(logRows(w.get(), "NO DATA").isEmpty());

    clock.advance(2000);
    const QString since = QStringLiteral("No data from the radar since 2026-12-17 05:00:00 UTC");
    ASSERT_TRUE(guitest::waitUntil([&] { return w->sourceStateText() == since; }));
    EXPECT_EQ(logRows(w.get(), "NO DATA"), QStringList{since});
    QLabel* label = stateLabel(w.get());
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(label->toolTip(), since);
    // A passing message of the status bar leaves the warning in view.
    w->statusBar()->showMessage(QStringLiteral("passing"), 100);
    EXPECT_FALSE(label->isHidden());

    // The silence is one event, however long it lasts.
    clock.advance(60000);
    letTheWindowLook();
    EXPECT_EQ(logRows(w.get(), "NO DATA").size(), 1);
    EXPECT_EQ(w->sourceStateText(), since);

    peer.setLimit(25);
    ASSERT_TRUE(guitest::waitUntil([&] { return w->sourceFramesSeen() == 25; }));
    EXPECT_TRUE(w->sourceStateText().isEmpty());
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(logRows(w.get(), "DATA AGAIN"),
              QStringList{
                  QStringLiteral("Data from the radar again at 2026-12-17 05:01:06 UTC, after 66 s of silence")});
    EXPECT_EQ(logRows(w.get(), "NO DATA").size(), 1);
}

TEST_F(SilentRadar, OfASlowStreamWaitsTenFramePeriods)
{
    peer.setLimit(1);
    w->applyCommandLine({peer.address()});
    ASSERT_TRUE(guitest::waitUntil([&] { return w->sourceFramesSeen() == 1; }));
    // One frame a second.
    for (int k = 2; k <= 8; ++k) {
        clock.advance(1000);
        peer.setLimit(k);
        ASSERT_TRUE(guitest::waitUntil([&] { return w->sourceFramesSeen() == k; }));
    }
    clock.advance(7000);
    letTheWindowLook();
    EXPECT_TRUE(w->sourceStateText().isEmpty());
    clock.advance(3500);
    ASSERT_TRUE(guitest::waitUntil([&] { return !w->sourceStateText().isEmpty(); }));
    EXPECT_EQ(w->sourceStateText(), QStringLiteral("No data from the radar since 2026-12-17 05:00:07 UTC"));
}

TEST_F(SilentRadar, ThatNeverSendsIsReportedFromTheOpening)
{
    peer.setLimit(0);
    w->applyCommandLine({peer.address()});
    ASSERT_TRUE(guitest::waitUntil([&] { return peer.connections() == 1; }));
    clock.advance(5001);
    ASSERT_TRUE(guitest::waitUntil([&] { return !w->sourceStateText().isEmpty(); }));
    EXPECT_EQ(w->sourceStateText(), QStringLiteral("No data from the radar since 2026-12-17 05:00:00 UTC"));
    // A reopen starts afresh: nothing is said until the new link is silent.
    child<QAction>(w.get(), "reopenAction")->trigger();
    EXPECT_TRUE(w->sourceStateText().isEmpty());
    EXPECT_TRUE(logRows(w.get(), "NO DATA").isEmpty());
}

// ---------------------------------------------------------------------------
// The end of a link

// The radar's side of a link that ends: it sends whole frames, then closes
// (cleanly, or after half a frame), or it refuses the connection.
class EndingPeer
{
public:
    enum Kind
    {
        Close,
        CutFrame,
        Refuse
    };

    EndingPeer(Kind kind, int frames) : mGen(smallScene()), mKind(kind), mFrames(frames)
    {
        mFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a;
        std::memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        // A port that is bound but not listening refuses every connection.
        if (mFd < 0 || bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || (kind != Refuse && listen(mFd, 4) != 0))
            return;
        mPort = ntohs(a.sin_port);
        if (kind != Refuse)
            mThread = std::thread([this] { run(); });
    }
    ~EndingPeer()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
        if (mFd >= 0)
            close(mFd);
    }
    bool ok() const { return mPort != 0; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(mPort); }

private:
    void run()
    {
        int client = -1;
        while (!mStop && client < 0) {
            pollfd p{mFd, POLLIN, 0};
            if (poll(&p, 1, 5) == 1)
                client = accept(mFd, nullptr, nullptr);
        }
        if (client < 0)
            return;
        for (int k = 0; k <= mFrames; ++k) {
            RRD_FRAME* fr = mGen.makeFrame(k);
            if (!fr)
                break;
            size_t n = size_t(fr->buffer_size);
            if (k == mFrames)
                n = mKind == CutFrame ? n / 2 : 0;
            if (n > 0)
                ::send(client, fr->buffer, n, MSG_NOSIGNAL);
            rrd_frame_delete(fr);
        }
        close(client);
    }

    SceneGenerator mGen;
    Kind mKind;
    int mFrames;
    int mFd = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

struct LinkEndCase
{
    const char* name;
    EndingPeer::Kind kind;
    const char* event;
    const char* text; // %1: the address
    const char* taskMessage;
};

class LinkEnd : public ::testing::TestWithParam<LinkEndCase>
{
};

TEST_P(LinkEnd, StaysInTheStatusBarWithItsTimeAndReasonAndIsLogged)
{
    const LinkEndCase& c = GetParam();
    EndingPeer peer(c.kind, 12);
    ASSERT_TRUE(peer.ok());
    Window w = makeWindow();
    ManualClock clock;
    w->setSourceClock(clock.fn());
    guitest::SignalLog finished(&w->workers(), &KaThreadController::finishedTask);
    w->applyCommandLine({peer.address()});
    ASSERT_TRUE(guitest::waitUntil([&] { return !logRows(w.get(), c.event).isEmpty(); }));
    QString pattern = QString::fromLatin1(c.text);
    pattern.replace(QStringLiteral("%1"), QRegularExpression::escape(peer.address()));
    const QRegularExpression text(QStringLiteral("^%1$").arg(pattern));
    EXPECT_TRUE(text.match(w->sourceStateText()).hasMatch()) << w->sourceStateText().toStdString();
    EXPECT_EQ(logRows(w.get(), c.event), QStringList{w->sourceStateText()});
    QLabel* label = stateLabel(w.get());
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isHidden());
    // The task's own message is as it was.
    ASSERT_TRUE(guitest::waitUntil([&] { return finished.count() >= 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->statusBar()->currentMessage().startsWith(
        QString::fromLatin1(c.taskMessage).arg(QStringLiteral("Loader(%1)").arg(peer.address()))))
        << w->statusBar()->currentMessage().toStdString();

    // It lasts, and an ended link is not also a silent one.
    const QString shown = w->sourceStateText();
    clock.advance(60000);
    letTheWindowLook();
    EXPECT_EQ(w->sourceStateText(), shown);
    EXPECT_TRUE(logRows(w.get(), "NO DATA").isEmpty());
    EXPECT_EQ(logRows(w.get(), c.event).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LinkEnd,
    ::testing::Values(
        LinkEndCase{"ClosedByTheRadar", EndingPeer::Close, "LINK LOST",
                    "Link to the radar lost at 2026-12-17 05:00:00 UTC: the radar closed the connection",
                    "Task %1 finished succesfully!"},
        LinkEndCase{"CutInsideAFrame", EndingPeer::CutFrame, "LINK LOST",
                    "Link to the radar lost at 2026-12-17 05:00:00 UTC: File read error! Reason: .+, Name: %1",
                    "Task %1 finished with error 'File read error!"},
        LinkEndCase{"Refused", EndingPeer::Refuse, "LINK FAILED",
                    "No link to the radar at 2026-12-17 05:00:00 UTC: File open error! Reason: .+, Name: %1",
                    "Task %1 finished with error 'File open error!"}),
    [](const ::testing::TestParamInfo<LinkEndCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A list of files that waits

TEST(FileListWaiting, SaysSoAndShowsTheProgressOverTheList)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList files;
    for (int i = 0; i < 6; ++i) {
        const QString path = dir.filePath(QStringLiteral("f%1.rrd0.gz").arg(i));
        std::string error;
        ASSERT_TRUE(sceneWrite(smallScene(40), path.toStdString(), true, &error)) << error;
        files << path;
    }
    Window w = makeWindow();
    QProgressBar* bar = progressBar(w.get());
    ASSERT_NE(bar, nullptr);
    w->applyCommandLine(QStringList{QStringLiteral("--n"), QStringLiteral("50")} + files);
    ASSERT_FALSE(child<QAction>(w.get(), "playAction")->isChecked());

    const QRegularExpression waiting(
        QStringLiteral("^Frames kept: 50, (\\d) of 6 files read\\. Play or Next Batch to go on$"));
    auto filesRead = [&]() {
        const QRegularExpressionMatch m = waiting.match(w->sourceStateText());
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    ASSERT_TRUE(guitest::waitUntil([&] { return filesRead() >= 0; }));
    // The ring, the store's input and the loader's batch hold far fewer
    // than the 240 frames.
    const int first = filesRead();
    EXPECT_GE(first, 1);
    EXPECT_LT(first, 6);
    EXPECT_EQ(first, w->sourceFilesRead());
    EXPECT_EQ(bar->format(), QStringLiteral("%p% of 6 files"));
    EXPECT_GE(bar->value(), first * 100 / 6);
    EXPECT_LT(bar->value(), (first + 1) * 100 / 6);
    // Not a warning.
    QLabel* label = stateLabel(w.get());
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isHidden());
    EXPECT_TRUE(label->styleSheet().isEmpty());

    // Next Batch goes on, and the list waits again further on.
    QAction* nextBatch = child<QAction>(w.get(), "nextBatchAction");
    ASSERT_TRUE(guitest::waitUntil([&] { return nextBatch->isEnabled(); }));
    const int before = w->expectedFrameno();
    nextBatch->trigger();
    ASSERT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() > before && filesRead() >= 0; }));
    EXPECT_GE(filesRead(), first);

    // Play reads the list to its end; then nothing waits.
    child<QAction>(w.get(), "playAction")->trigger();
    ASSERT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() == 240; }, 60000));
    // The loader's end is reported on its own, and may come after the last
    // result has been shown: once it is taken, every file counts as read.
    ASSERT_TRUE(guitest::waitUntil([&] { return w->sourceFilesRead() == 6; }));
    ASSERT_TRUE(guitest::waitUntil([&] { return w->sourceStateText().isEmpty(); }));
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(bar->format(), QStringLiteral("%p%"));
    EXPECT_TRUE(bar->toolTip().isEmpty());
}

TEST(FileListWaiting, APausedStreamIsNoWaitingList)
{
    ScenePeer peer(smallScene());
    ASSERT_TRUE(peer.ok());
    Window w = makeWindow();
    w->applyCommandLine({QStringLiteral("--n"), QStringLiteral("20"), peer.address()});
    child<QAction>(w.get(), "playAction")->trigger();
    ASSERT_FALSE(child<QAction>(w.get(), "playAction")->isChecked());
    ASSERT_TRUE(guitest::waitUntil([&] { return w->sourceFramesSeen() > 60; }));
    letTheWindowLook();
    EXPECT_FALSE(w->sourceStateText().startsWith(QStringLiteral("Frames kept")));
    EXPECT_EQ(progressBar(w.get())->format(), QStringLiteral("%p%"));
}

} // namespace

// ---------------------------------------------------------------------------
// What the loader says of the frames it reads

TEST(LoaderFramesRead, NamesTheSourceAtItsFirstFrameAlsoWhenANameRepeats)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath(QStringLiteral("a.rrd0.gz"));
    const QString b = dir.filePath(QStringLiteral("b.rrd0.gz"));
    std::string error;
    ASSERT_TRUE(sceneWrite(smallScene(30), a.toStdString(), true, &error)) << error;
    ASSERT_TRUE(sceneWrite(smallScene(20), b.toStdString(), true, &error)) << error;
    KaFrameTaskLoad loader({a, a, b});
    QList<QPair<int, int>> reports;
    // Run here, without a consumer: the reports come on this thread.
    QObject::connect(&loader, &KaFrameTaskLoad::framesRead,
                     [&](int source, int frames) { reports.append(qMakePair(source, frames)); });
    loader.processCore();
    ASSERT_FALSE(reports.isEmpty());
    QList<QPair<int, int>> firsts;
    for (int k = 0; k < reports.size(); ++k) {
        if (k == 0 || reports[k].first != reports[k - 1].first)
            firsts.append(reports[k]);
        if (k > 0) {
            EXPECT_GT(reports[k].second, reports[k - 1].second);
        }
    }
    EXPECT_EQ(firsts, (QList<QPair<int, int>>{{0, 1}, {1, 31}, {2, 61}}));
    EXPECT_LE(reports.last().second, 80);
}
