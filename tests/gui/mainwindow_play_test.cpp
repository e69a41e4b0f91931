// Play over a list of files as the user runs it: the window keeps serving
// its event loop while the frames flow, so that Space pauses and Ctrl+Q
// quits at once, and a pause stops the flow; the event log's row header
// that keeps a long log cheap is as wide as the stock one.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include "guitest.h"
#include "kalogrowheader.h"
#include "kamainwindow.h"
#include "scene/scene.h"
#include "windowtest.h"

namespace {

using windowtest::child;

// Minute files of 16 range gates with an avalanche in each (markers and
// log rows pile up as they do in real recordings): one recording, linked
// under the other names.
QStringList writeList(const QTemporaryDir& dir, int files, int frames)
{
    SceneConfig c;
    c.gates = 16;
    c.frames = frames;
    c.avalanche.enabled = true;
    c.avalanche.nearGate = 12;
    c.avalanche.startFrame = frames / 4;
    c.avalanche.duration = frames / 2;
    c.rain.enabled = true;
    c.rain.startFrame = frames / 2;
    QStringList names;
    const QString first = dir.filePath(QStringLiteral("m00.rrd0.gz"));
    std::string error;
    EXPECT_TRUE(sceneWrite(c, QFile::encodeName(first).toStdString(), true, &error)) << error;
    names << first;
    for (int i = 1; i < files; ++i) {
        const QString name = dir.filePath(QStringLiteral("m%1.rrd0.gz").arg(i, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(name).constData()), 0);
        names << name;
    }
    return names;
}

// How late a 10 ms timer on the GUI thread comes, at most.
class Lateness
{
public:
    explicit Lateness(std::function<void()> onTick)
    {
        mTick.setTimerType(Qt::PreciseTimer);
        mTick.setInterval(10);
        QObject::connect(&mTick, &QTimer::timeout, [this, onTick] {
            mMaxMs = std::max(mMaxMs, mSince.elapsed() - 10);
            mSince.restart();
            ++mTicks;
            onTick();
        });
        mSince.start();
        mTick.start();
    }
    qint64 maxMs() const { return mMaxMs; }
    int ticks() const { return mTicks; }

private:
    QTimer mTick;
    QElapsedTimer mSince;
    qint64 mMaxMs = 0;
    int mTicks = 0;
};

TEST(MainWindowPlay, SpacePausesAndCtrlQQuitsWhileAListPlays)
{
    constexpr int kFiles = 8;
    constexpr int kFrames = 240;
    constexpr int kKept = 500;
    QTemporaryDir dir;
    const QStringList list = writeList(dir, kFiles, kFrames);
    ASSERT_EQ(list.size(), kFiles);

    windowtest::Window w = windowtest::makeWindow();
    w->resize(1400, 1000);
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // Follow mode: the frame shown and its redraws run along as well.
    child<QAction>(w.get(), "firstFrameAction")->setChecked(true);
    w->applyCommandLine(
        QStringList{QStringLiteral("--n"), QString::number(kKept), QStringLiteral("--batch"), QStringLiteral("100")} +
        list);
    QAction* play = child<QAction>(w.get(), "playAction");
    ASSERT_FALSE(play->isChecked());
    KaFrameStore* store = w->frameStore();

    // The user presses Space to play, and again once a good part of the
    // list has been evaluated, both from the GUI thread's own timer: a key
    // is handled when the event loop gets to it, as a tick is.
    bool pressedPlay = false;
    int pausedAt = -1;
    Lateness lateness([&] {
        if (!pressedPlay) {
            pressedPlay = true;
            QTest::keyClick(w.get(), Qt::Key_Space);
            return;
        }
        if (pausedAt < 0 && w->expectedFrameno() >= 3 * kKept / 2) {
            QTest::keyClick(w.get(), Qt::Key_Space);
            pausedAt = w->expectedFrameno();
        }
    });
    ASSERT_TRUE(guitest::waitUntil([&] { return pressedPlay; }));
    EXPECT_TRUE(play->isChecked());
    ASSERT_TRUE(guitest::waitUntil([&] { return pausedAt >= 0; }, 120000));
    EXPECT_FALSE(play->isChecked());

    // Paused: the ring fills and waits for "Next Batch", short of the list's end.
    QAction* next = child<QAction>(w.get(), "nextBatchAction");
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return store->isFull() && w->expectedFrameno() == store->framenoEnd() && next->isEnabled(); }, 60000));
    const int end = store->framenoEnd();
    EXPECT_LT(end, kFiles * kFrames);
    EXPECT_GE(pausedAt, 3 * kKept / 2);
    // Negative check: nothing flows while paused. A short wait can only
    // miss a fault, never invent one.
    QTest::qWait(500);
    EXPECT_EQ(store->framenoEnd(), end);
    EXPECT_EQ(store->framenoBegin(), end - kKept);

    // The GUI thread never stopped serving while the frames flowed: the
    // generous bound is the second in which a key must take effect.
    EXPECT_LT(lateness.maxMs(), 1000) << lateness.ticks() << " ticks";
    EXPECT_GT(lateness.ticks(), 0);

    // Ctrl+Q quits, with the detection of the held frames all done.
    QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(guitest::waitUntil([&] { return !w->isVisible(); }));
}

// Ctrl+Q in the middle of playing closes the window at once too.
TEST(MainWindowPlay, CtrlQQuitsWhileTheFramesFlow)
{
    QTemporaryDir dir;
    // Enough frames that the engine, which plays at its own pace, is still
    // reading them when the key comes.
    constexpr int kFiles = 40;
    const QStringList list = writeList(dir, kFiles, 240);
    windowtest::Window w = windowtest::makeWindow();
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->applyCommandLine(QStringList{QStringLiteral("--n"), QStringLiteral("300")} + list);
    child<QAction>(w.get(), "playAction")->trigger();
    bool quit = false;
    double latenessBeforeQuit = 0;
    Lateness lateness([&] {
        if (!quit && w->expectedFrameno() >= 400) {
            quit = true;
            // The close itself (tasks aborted and waited for) is not
            // serving the frames: measured up to the key.
            latenessBeforeQuit = lateness.maxMs();
            QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
        }
    });
    ASSERT_TRUE(guitest::waitUntil([&] { return quit; }, 120000));
    EXPECT_FALSE(w->isVisible());
    // The frames were still flowing when the key came.
    EXPECT_LT(w->frameStore()->framenoEnd(), kFiles * 240);
    EXPECT_LT(latenessBeforeQuit, 1000);
}

TEST(MainWindowPlay, TheLogsRowHeaderIsAsWideAsTheStockOne)
{
    QTableWidget stock;
    QTableWidget log;
    log.setVerticalHeader(new KaLogRowHeader(&log));
    for (QTableWidget* t : {&stock, &log})
        t->setColumnCount(3);
    for (int rows : {0, 1, 9, 10, 99, 100, 101, 999, 1000, 12345, 100000}) {
        stock.setRowCount(rows);
        log.setRowCount(rows);
        EXPECT_EQ(log.verticalHeader()->sizeHint(), stock.verticalHeader()->sizeHint()) << rows;
    }
    windowtest::Window w = windowtest::makeWindow();
    EXPECT_NE(qobject_cast<KaLogRowHeader*>(child<QTableWidget>(w.get(), "tableLog")->verticalHeader()), nullptr);
}

} // namespace
