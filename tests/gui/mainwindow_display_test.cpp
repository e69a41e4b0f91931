// The main window's display: rasters of the three modes against the store's
// frames, profiles, axes, marker clamping, thresholds, the frame label and
// panels; the pacing of updates with an injected clock; navigation, follow
// mode, progress and finished tasks; the live curves and their series.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPicture>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QWheelEvent>

#include <qwt_plot_curve.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>
#include <qwt_slider.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>

#include "guitest.h"
#include "kaactivitycurve.h"
#include "kacurvecaptions.h"
#include "kadialogopenfile.h"
#include "kadisplaytext.h"
#include "kaframetaskrecord.h"
#include "kalivecurves.h"
#include "kamainwindow.h"
#include "kanavigation.h"
#include "kaplotactivities.h"
#include "kaplotspectrogram.h"
#include "kaupdategate.h"
#include "kautils.h"
#include "ny/livedata.h"
#include "scene/scene.h"
#include "signallog.h"
#include "windowtest.h"

namespace {

template <class T = QWidget>
T* child(QObject* w, const char* name)
{
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

QVector<QPointF> samples(const QwtPlotCurve* c)
{
    QVector<QPointF> out;
    for (size_t i = 0; i < c->dataSize(); ++i)
        out.append(c->sample(int(i)));
    return out;
}

double upper(QwtPlot* p, int axis)
{
    return p->axisScaleDiv(axis).upperBound();
}

// A window with a store filled directly from a scene; the display clock is
// the test's.
class Display : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = std::make_unique<KaMainWindow>(nullptr);
        win->frameDisplay()->setClock([this] { return clock.load(); });
        ASSERT_TRUE(windowtest::showAtTestSize(win.get()));
        slider = child<QwtSlider>(win.get(), "progressSlider");
        plotCenter = child<KaPlotSpectrogram>(win.get(), "plotCenter");
        label = child<QLabel>(win.get(), "infoLabel");
    }

    void TearDown() override { win.reset(); }

    // Frames of `gates` range gates; numbered by the store from 0.
    void fill(int count, int gates, int kept = 1000)
    {
        SceneConfig config;
        config.gates = gates;
        config.frames = count;
        scene = std::make_unique<SceneGenerator>(config);
        win->frameStore()->setMaxFrames(kept, 100);
        QList<KaPacket> packets;
        for (int k = 0; k < count; ++k) {
            KaPacket p(scene->frame(k), 0);
            p.setUrl(QStringLiteral("scene%2.rrd0"));
            packets.append(p);
        }
        win->frameStore()->consume(packets);
        // Results attached by a test must not move the slider.
        child<QAction>(win.get(), "firstFrameAction")->setChecked(false);
        ASSERT_TRUE(guitest::waitUntil([&] { return win->frameStore()->framenoEnd() == count; }));
        ASSERT_TRUE(guitest::waitUntil([&] { return win->dataRangeLength() == count; }));
    }

    float value(int k, int gate, int channel) const
    {
        const NyFrame fr = scene->frame(k);
        KaPacket p(fr, k);
        return (*p.matrix(KA_PACKET_TYPE_ORIGINAL))(gate, channel);
    }

    // Waits until no extraction runs or is queued, every answer has been
    // taken and no dock still waits to ask again.
    bool extractionsSettled()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        return guitest::waitUntil([&] {
            pool->waitForDone();
            QApplication::processEvents(); // answers and ends; may start what a dock still owes
            if (!pool->waitForDone(0) || win->frameDisplay()->dockUpdateOwed())
                return false;
            // Every job has ended, so every answer has been posted: take them.
            QApplication::processEvents();
            return pool->waitForDone(0) && !win->frameDisplay()->dockUpdateOwed();
        });
    }

    // Waits until the raster of frame k is shown and nothing is outstanding.
    bool shown(int k)
    {
        return guitest::waitUntil([&] {
            return win->frameDisplay()->currentPacket().frameno() == k && !win->frameDisplay()->updateOutstanding() &&
                   !win->frameDisplay()->updatePending();
        });
    }

    std::atomic<qint64> clock{100000};
    std::unique_ptr<KaMainWindow> win;
    std::unique_ptr<SceneGenerator> scene;
    QwtSlider* slider = nullptr;
    KaPlotSpectrogram* plotCenter = nullptr;
    QLabel* label = nullptr;
};

// ---- rasters of the three modes -----------------------------------------------

TEST_F(Display, FrameModeProfilesAxesAndClampedMarker)
{
    fill(3, 60);
    plotCenter->setMarkerPos(QPointF(1500, -3));
    slider->setValue(1);
    ASSERT_TRUE(shown(1));
    EXPECT_DOUBLE_EQ(upper(plotCenter, QwtPlot::yLeft), 59.8);
    EXPECT_DOUBLE_EQ(upper(plotCenter, QwtPlot::xBottom), 1023.9);
    const QVector<QPointF> col = samples(win->frameDisplay()->columnCurve());
    const QVector<QPointF> row = samples(win->frameDisplay()->rowCurve());
    ASSERT_EQ(col.size(), 60);
    ASSERT_EQ(row.size(), 1024);
    for (int g : {0, 17, 59}) {
        EXPECT_FLOAT_EQ(float(col[g].x()), value(1, g, 1023)) << g;
        EXPECT_EQ(col[g].y(), g);
    }
    for (int c : {0, 5, 512, 1023})
        EXPECT_FLOAT_EQ(float(row[c].y()), value(1, 0, c)) << c;
    EXPECT_DOUBLE_EQ(upper(child<QwtPlot>(win.get(), "plotLeft"), QwtPlot::xBottom), 400);
}

TEST_F(Display, FrameModePeakShiftRotatesTheRow)
{
    fill(2, 8);
    auto* shift = child<QComboBox>(win.get(), "peakShiftComboBox");
    shift->setCurrentIndex(1); // 200 channels to the right
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return !win->frameDisplay()->updateOutstanding() && win->frameDisplay()->currentPacket().isValid(); }));
    slider->setValue(1);
    ASSERT_TRUE(shown(1));
    const QVector<QPointF> row = samples(win->frameDisplay()->rowCurve());
    ASSERT_EQ(row.size(), 1024);
    EXPECT_FLOAT_EQ(float(row[0].y()), value(1, 0, 824));
    EXPECT_FLOAT_EQ(float(row[200].y()), value(1, 0, 0));
}

TEST_F(Display, RangeGateModeRasterOverTheRing)
{
    fill(300, 8, 1000);
    auto* how = child<QComboBox>(win.get(), "showHowComboBox");
    child<QSpinBox>(win.get(), "extractRowSpinBox")->setMaximum(200);
    child<QSpinBox>(win.get(), "extractRowSpinBox")->setValue(3);
    clock += 1000;
    how->setCurrentIndex(1);
    ASSERT_TRUE(guitest::waitUntil([&] { return !win->frameDisplay()->updateOutstanding(); }));
    EXPECT_FALSE(child<QSpinBox>(win.get(), "extractColumnSpinBox")->isEnabled());
    EXPECT_TRUE(child<QSpinBox>(win.get(), "extractRowSpinBox")->isEnabled());
    // A click at y = 120 moves the slider to the frame at that position.
    clock += 1000;
    plotCenter->setMarkerPos(QPointF(7, 120)); // what a click does
    plotCenter->markerPosChanged(QPointF(7, 120));
    EXPECT_EQ(slider->value(), 120);
    ASSERT_TRUE(shown(120));
    EXPECT_DOUBLE_EQ(upper(plotCenter, QwtPlot::yLeft), 999.8);
    // The column profile runs over all 1000 lines; lines 300 .. 999 are 0.
    const QVector<QPointF> col = samples(win->frameDisplay()->columnCurve());
    ASSERT_EQ(col.size(), 1000);
    EXPECT_FLOAT_EQ(float(col[120].x()), value(120, 3, 7));
    EXPECT_FLOAT_EQ(float(col[299].x()), value(299, 3, 7));
    EXPECT_EQ(col[300].x(), 0.0);
    EXPECT_EQ(col[999].x(), 0.0);
    // The row profile is the marker's line: frame 120, range gate 3.
    const QVector<QPointF> row = samples(win->frameDisplay()->rowCurve());
    EXPECT_FLOAT_EQ(float(row[500].y()), value(120, 3, 500));
}

// Holds the store's extraction thread inside the delivery of one of its
// signals, once armed, until released; the connection goes, and a held
// thread is let go, when the test ends, whatever it asserted.
class ExtractionHold
{
public:
    template <typename Signal>
    ExtractionHold(KaFrameStore* store, Signal signal, bool armed) : mArmed(armed)
    {
        // On the extraction's thread, after the window's own (queued) delivery.
        mConnection = QObject::connect(
            store, signal, store,
            [this] {
                if (mArmed.exchange(false)) {
                    mHeld.release();
                    mRelease.acquire();
                }
            },
            Qt::DirectConnection);
    }
    ~ExtractionHold()
    {
        QObject::disconnect(mConnection);
        mRelease.release();
        QThreadPool::globalInstance()->waitForDone();
    }
    ExtractionHold(const ExtractionHold&) = delete;
    ExtractionHold& operator=(const ExtractionHold&) = delete;

    void arm() { mArmed = true; }
    bool holding() const { return mHeld.available() == 1; }
    void release() { mRelease.release(); }

private:
    std::atomic<bool> mArmed;
    QSemaphore mHeld;
    QSemaphore mRelease;
    QMetaObject::Connection mConnection;
};

// A raster is shown by the window while the job that made it may not have
// returned yet; a request in that moment finds that extraction still
// running. It starts nothing then and is repeated, whole, once the job has
// ended, not when the clock has moved on (the test holds the clock): the
// docks answer once for the frame, with the raster.
TEST_F(Display, ARequestThatFindsTheLastJobStillEndingIsRepeatedWhenItEnds)
{
    ASSERT_TRUE(windowtest::showLiveAndSumDocks(win.get()));
    fill(5, 8);
    ExtractionHold hold(win->frameStore(), &KaFrameStore::valueExtracted, false);

    guitest::SignalLog firstInfos(win->frameStore(), &KaFrameStore::infoExtracted);
    guitest::SignalLog firstSums(win->frameStore(), &KaFrameStore::rgSumExtracted);
    hold.arm();
    clock += 1000;
    slider->setValue(1);
    ASSERT_TRUE(guitest::waitUntil([&] {
        return hold.holding() && win->frameDisplay()->currentPacket().frameno() == 1 &&
               !win->frameDisplay()->updateOutstanding() && firstInfos.count() >= 1 && firstSums.count() >= 1;
    }));
    guitest::SignalLog infos(win->frameStore(), &KaFrameStore::infoExtracted);
    guitest::SignalLog sums(win->frameStore(), &KaFrameStore::rgSumExtracted);
    slider->setValue(2);
    QTest::qWait(50);
    EXPECT_EQ(win->frameDisplay()->currentPacket().frameno(), 1) << "the job of frame 1 still runs";
    EXPECT_EQ(infos.count(), 0) << "nothing starts before it has ended";
    hold.release();
    ASSERT_TRUE(shown(2));
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    EXPECT_EQ(infos.count(), 1);
    EXPECT_EQ(sums.count(), 1);
}

TEST_F(Display, VelocityModeRasterOfOneChannel)
{
    fill(50, 140, 1000);
    child<QSpinBox>(win.get(), "extractColumnSpinBox")->setValue(10);
    clock += 1000;
    child<QComboBox>(win.get(), "showHowComboBox")->setCurrentIndex(2);
    ASSERT_TRUE(guitest::waitUntil([&] { return !win->frameDisplay()->updateOutstanding(); }));
    EXPECT_FALSE(child<QSpinBox>(win.get(), "extractRowSpinBox")->isEnabled());
    clock += 1000;
    plotCenter->setMarkerPos(QPointF(20, 5));
    plotCenter->markerPosChanged(QPointF(20, 5));
    EXPECT_EQ(slider->value(), 20);
    ASSERT_TRUE(shown(20));
    // 128 range gates at most, one column per frame position of the ring.
    EXPECT_DOUBLE_EQ(upper(plotCenter, QwtPlot::yLeft), 127.8);
    EXPECT_DOUBLE_EQ(upper(plotCenter, QwtPlot::xBottom), 999.9);
    const QVector<QPointF> col = samples(win->frameDisplay()->columnCurve());
    ASSERT_EQ(col.size(), 128);
    EXPECT_FLOAT_EQ(float(col[77].x()), value(20, 77, 10));
    const QVector<QPointF> row = samples(win->frameDisplay()->rowCurve());
    ASSERT_EQ(row.size(), 1000);
    EXPECT_FLOAT_EQ(float(row[49].y()), value(49, 5, 10));
    EXPECT_EQ(row[50].y(), 0.0);
}

// ---- label, panels, thresholds -------------------------------------------------

TEST_F(Display, LabelPanelsAndProcessParameters)
{
    fill(3, 16);
    child<QDockWidget>(win.get(), "dockDetails")->raise();
    ASSERT_TRUE(guitest::waitUntil([&] { return child<QListWidget>(win.get(), "detailsListWidget")->isVisible(); }));
    slider->setValue(2);
    ASSERT_TRUE(shown(2));
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(scene->timestampUsec(2) / 1000, Qt::UTC);
    EXPECT_EQ(label->text(), QStringLiteral("Fr: 0002 (%1 UTC, dt: 0.25 s) Source: scene%2.rrd0")
                                 .arg(t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))));
    EXPECT_EQ(child<QListWidget>(win.get(), "detailsListWidget")->count(), kaFmtInfo(scene->frame(2)).size());
    EXPECT_GT(child<QListWidget>(win.get(), "detailsListWidget")->count(), 0);
    EXPECT_TRUE(child<QPushButton>(win.get(), "readPPPushButton")->isEnabled());
    // The Details panel keeps its rows from frame to frame (and so where it
    // was scrolled to); each shows the line of the frame shown.
    auto* details = child<QListWidget>(win.get(), "detailsListWidget");
    for (int i = 0; i < details->count(); ++i)
        details->item(i)->setData(Qt::UserRole, i);

    // The first frame held has no predecessor: dt 0.00; an offset of -5 h.
    clock += 1000;
    QSpinBox* tz = nullptr;
    for (QSpinBox* b : win->findChildren<QSpinBox*>())
        if (b->suffix() == QStringLiteral(" h"))
            tz = b;
    ASSERT_NE(tz, nullptr);
    tz->setValue(-5);
    clock += 1000;
    slider->setValue(0);
    ASSERT_TRUE(shown(0));
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(scene->timestampUsec(0) / 1000 - 5 * 3600000, Qt::UTC);
    EXPECT_EQ(label->text(), QStringLiteral("Fr: 0000 (%1 UTC -0500, dt: 0.00 s) Source: scene%2.rrd0")
                                 .arg(t0.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))));
    const QStringList lines0 = kaFmtInfo(scene->frame(0));
    ASSERT_EQ(details->count(), lines0.size());
    ASSERT_NE(lines0, kaFmtInfo(scene->frame(2)));
    for (int i = 0; i < details->count(); ++i) {
        EXPECT_EQ(details->item(i)->data(Qt::UserRole), QVariant(i)) << i;
        EXPECT_EQ(details->item(i)->text(), lines0[i]) << i;
    }
}

TEST_F(Display, ThresholdSharedByTheDisplayableKinds)
{
    auto* thr = child<QwtSlider>(win.get(), "plotThresholdSlider");
    thr->setValue(1234.6);
    for (KaPacketTypeEnum t : {KA_PACKET_TYPE_ORIGINAL, KA_PACKET_TYPE_ORIGINAL_FILTERED, KA_PACKET_TYPE_AV_BG,
                               KA_PACKET_TYPE_AV_NORMALIZED, KA_PACKET_TYPE_LIVE_SYMHALF})
        EXPECT_EQ(win->showThreshold(t), 1235) << t;
    EXPECT_EQ(win->showThreshold(KA_PACKET_TYPE_AV00_ACTIVITY), 2);
    auto* what = child<QComboBox>(win.get(), "showWhatComboBox");
    what->setCurrentIndex(2); // Avalanche Normalized
    EXPECT_NEAR(thr->value(), 1235, 1.0);
    thr->setValue(3);
    EXPECT_EQ(win->showThreshold(KA_PACKET_TYPE_AV_NORMALIZED), 3);
    EXPECT_EQ(win->showThreshold(KA_PACKET_TYPE_AV01_ACTIVITY), 3);
    EXPECT_EQ(win->showThreshold(KA_PACKET_TYPE_ORIGINAL), 1235);
}

// A raster request whose job finds nothing to answer with (the packet lacks
// the kind shown) holds the display no longer once that job has ended: the
// next request is shown although the test holds the clock.
TEST_F(Display, ARasterRequestWithoutAnAnswerHoldsNoLaterRequest)
{
    fill(2, 8);
    slider->setValue(1);
    ASSERT_TRUE(shown(1));
    clock += 1000;
    auto* what = child<QComboBox>(win.get(), "showWhatComboBox");
    what->setCurrentIndex(1); // a result kind; no frame has a result
    ASSERT_TRUE(extractionsSettled());
    EXPECT_FALSE(win->frameDisplay()->updateOutstanding());
    EXPECT_EQ(win->frameDisplay()->currentPacket().frameno(), 1);
    what->setCurrentIndex(0);
    slider->setValue(0);
    ASSERT_TRUE(shown(0));
}

TEST_F(Display, MissingKindKeepsTheRasterAndTheLight)
{
    fill(2, 8);
    slider->setValue(1);
    ASSERT_TRUE(shown(1));
    const QString before = label->text();
    clock += 1000;
    child<QComboBox>(win.get(), "showWhatComboBox")->setCurrentIndex(1); // no result yet
    auto* light = win->statusBar()->findChildren<QToolButton*>().value(1);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->toolTip(), QStringLiteral("Store"));
    QTest::qWait(50);
    EXPECT_TRUE(light->isChecked());
    EXPECT_EQ(label->text(), before);
    EXPECT_EQ(win->frameDisplay()->currentPacket().frameno(), 1);
}

// ---- pacing -----------------------------------------------------------------------

TEST(UpdateGate, WindowAndPendingRequest)
{
    qint64 now = 0;
    KaUpdateGate gate;
    gate.setClock([&] { return now; });
    EXPECT_TRUE(gate.request()); // t = 0: the clock may start at 0
    now = 150;
    EXPECT_FALSE(gate.request()); // inside the window: kept
    EXPECT_TRUE(gate.pending());
    EXPECT_EQ(gate.msUntilDue(), 50);
    now = 250;
    EXPECT_EQ(gate.msUntilDue(), 0);
    EXPECT_TRUE(gate.request()); // the window has passed
    EXPECT_FALSE(gate.pending());
    now = 260;
    gate.done(); // the raster is shown
    EXPECT_EQ(gate.msUntilDue(), -1);
    EXPECT_TRUE(gate.request()); // accepted at once after a raster
}

TEST(UpdateGate, DefaultClockIsMonotonic)
{
    KaUpdateGate gate;
    const qint64 a = gate.now();
    const qint64 b = gate.now();
    EXPECT_LE(a, b);
    // Not the wall clock: milliseconds since the gate was made.
    EXPECT_LT(a, qint64(1000) * 3600 * 24);
}

// Slider moves within the window: the display still ends on the last one,
// and its label carries that frame's number.
TEST_F(Display, LastRequestInsideTheWindowIsShown)
{
    fill(10, 8);
    slider->setValue(1);
    slider->setValue(2); // same instant: dropped before, kept now
    slider->setValue(7);
    ASSERT_TRUE(shown(7));
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("Fr: 0007 ")));
}

// The clock does not move: without the kept request the display would
// stay on frame 1 for good.
TEST_F(Display, FrozenClockNeverFreezesTheDisplay)
{
    fill(10, 8);
    slider->setValue(1);
    ASSERT_TRUE(shown(1));
    for (int k : {3, 4, 5, 9})
        slider->setValue(k);
    ASSERT_TRUE(shown(9));
}

// Two rasters back to back: the second arrives while the first is drawn
// (the event loop runs inside the update). Packet and label stay one frame.
TEST_F(Display, UpdateIsNeverReentered)
{
    fill(4, 8);
    slider->setValue(1);
    ASSERT_TRUE(shown(1));
    QTest::qWait(50);
    const int f2 = 2, f3 = 3;
    auto post = [&](int k) {
        KaPacket p = win->frameStore()->value(k, KaPacket());
        QVector<double> data(8 * 1024, double(k));
        QMetaObject::invokeMethod(
            win.get(),
            [w = win.get(), data, p] {
                w->frameDisplay()->onValueExtracted(KaFrameStore::RasterResult{data, 1024, 1024, 8, p, KaPacket()});
            },
            Qt::QueuedConnection);
    };
    post(f2);
    post(f3);
    ASSERT_TRUE(guitest::waitUntil([&] { return win->frameDisplay()->currentPacket().frameno() == f3; }));
    QTest::qWait(20);
    EXPECT_EQ(win->frameDisplay()->currentPacket().frameno(), f3);
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("Fr: 0003 ")));
    EXPECT_EQ(samples(win->frameDisplay()->rowCurve()).value(10).y(), 3.0);
}

// ---- navigation -------------------------------------------------------------------

struct StepCase
{
    const char* action;
    double from;
    double to;
};

TEST_F(Display, StepsStopAtTheEnds)
{
    win->onDataRangeChanged(500, 1000);
    const StepCase cases[] = {
        {"nextFrameAction", 700, 701},   {"prevFrameAction", 700, 699},   {"nextFrame20Action", 700, 720},
        {"prevFrame20Action", 700, 680}, {"nextFrameAction", 1500, 1500}, {"nextFrame20Action", 1490, 1500},
        {"prevFrameAction", 500, 500},   {"prevFrame20Action", 510, 500},
    };
    auto* follow = child<QAction>(win.get(), "firstFrameAction");
    for (const StepCase& c : cases) {
        follow->setChecked(true);
        slider->setValue(c.from);
        child<QAction>(win.get(), c.action)->trigger();
        EXPECT_EQ(slider->value(), c.to) << c.action << " from " << c.from;
        EXPECT_FALSE(follow->isChecked()) << c.action;
    }
}

TEST_F(Display, WheelStepsAndFineWheels)
{
    win->onDataRangeChanged(0, 100);
    struct
    {
        QVector<int> deltas;
        double moved;
    } cases[] = {
        {{120}, 1}, {{60}, 0}, {{-240}, -2}, {{60, 60}, 1}, {{30, 30, 30, 30, 30}, 1}, {{-119, -1}, -1}, {{361}, 3},
    };
    auto* follow = child<QAction>(win.get(), "firstFrameAction");
    for (const auto& c : cases) {
        slider->setValue(50);
        follow->setChecked(true);
        for (int d : c.deltas) {
            QWheelEvent ev(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, d), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(win.get(), &ev);
            EXPECT_TRUE(ev.isAccepted());
        }
        EXPECT_EQ(slider->value(), 50 + c.moved) << c.deltas.size() << " " << c.deltas.value(0);
        EXPECT_FALSE(follow->isChecked());
        // What a case leaves over must not leak into the next.
        int rest = 0;
        for (int d : c.deltas)
            rest += d;
        rest -= int(c.moved) * 120;
        QWheelEvent back(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -rest), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        const double at = slider->value();
        QCoreApplication::sendEvent(win.get(), &back);
        ASSERT_EQ(slider->value(), at);
    }
}

TEST(WheelSteps, RemainderIsKept)
{
    KaWheelSteps w;
    EXPECT_EQ(w.add(60), 0);
    EXPECT_EQ(w.add(60), 1);
    EXPECT_EQ(w.remainder(), 0);
    EXPECT_EQ(w.add(-240), -2);
    EXPECT_EQ(w.add(-100), 0);
    EXPECT_EQ(w.add(200), 0); // -100 + 200 = 100
    EXPECT_EQ(w.add(20), 1);
}

TEST_F(Display, ClickInTheActivityPlotAndFollowMode)
{
    win->onDataRangeChanged(500, 1000);
    auto* follow = child<QAction>(win.get(), "firstFrameAction");
    EXPECT_TRUE(follow->isChecked());
    win->onAlarmRangeChanged(500, 241);
    EXPECT_EQ(slider->value(), 740);
    auto* activity = child<KaPlotActivities>(win.get(), "plotActivity");
    activity->markerPosChanged(QPointF(1200, 3));
    EXPECT_EQ(slider->value(), 1200);
    EXPECT_FALSE(follow->isChecked());
    win->onAlarmRangeChanged(500, 300);
    EXPECT_EQ(slider->value(), 1200); // no longer following
    follow->setChecked(true);
    win->onAlarmRangeChanged(500, 301);
    EXPECT_EQ(slider->value(), 800);
}

TEST_F(Display, ProgressAndScale)
{
    QProgressBar* progress = nullptr;
    for (QProgressBar* b : win->statusBar()->findChildren<QProgressBar*>())
        if (!b->format().startsWith(QStringLiteral("Saving")))
            progress = b;
    ASSERT_NE(progress, nullptr);
    progress->setValue(7);
    win->onAlarmRangeChanged(0, 10); // nothing held yet: unchanged
    EXPECT_EQ(progress->value(), 7);
    win->onDataRangeChanged(0, 1000);
    EXPECT_EQ(slider->lowerBound(), 0);
    EXPECT_EQ(slider->upperBound(), 1000);
    const struct
    {
        int len;
        int percent;
    } cases[] = {{333, 33}, {995, 100}, {994, 99}, {5, 1}, {4, 0}, {1000, 100}};
    for (const auto& c : cases) {
        win->onAlarmRangeChanged(0, c.len);
        EXPECT_EQ(progress->value(), c.percent) << c.len;
    }
    win->onDataRangeChanged(500, 1000);
    EXPECT_EQ(win->dataRangeStart(), 500);
    EXPECT_EQ(slider->lowerBound(), 500);
    EXPECT_EQ(slider->upperBound(), 1500);
}

TEST_F(Display, NextBatchDropsOneBatch)
{
    fill(600, 2, 1000);
    auto* next = child<QAction>(win.get(), "nextBatchAction");
    next->setEnabled(true);
    win->setStreamInput(true);
    next->trigger();
    EXPECT_FALSE(next->isEnabled());
    EXPECT_EQ(win->frameStore()->framenoBegin(), 1);
    EXPECT_EQ(win->dataRangeStart(), 1); // arrives directly
    next->setEnabled(true);
    win->setStreamInput(false);
    next->trigger();
    EXPECT_EQ(win->frameStore()->framenoBegin(), 501);
    EXPECT_EQ(win->dataRangeLength(), 99);
}

TEST_F(Display, CoordinatesAndDroppedFrames)
{
    plotCenter->currentPosChanged(QPoint(3, 12), 123.46);
    QLabel* coords = nullptr;
    for (QLabel* l : win->statusBar()->findChildren<QLabel*>())
        if (l->text().startsWith(QStringLiteral("x:")))
            coords = l;
    ASSERT_NE(coords, nullptr);
    EXPECT_EQ(coords->text(), QStringLiteral("x:   3 y:  12 z:   123.5"));
    win->onFramesDropped(17);
    EXPECT_EQ(win->statusBar()->currentMessage(), QStringLiteral("17 Frames dropped!"));
}

TEST_F(Display, ActivityAxesFollowTheirControls)
{
    auto* activity = child<KaPlotActivities>(win.get(), "plotActivity");
    child<QwtSlider>(win.get(), "plotThresholdSliderPALeft")->setValue(5000);
    EXPECT_EQ(upper(activity, QwtPlot::yLeft), 5000);
    EXPECT_EQ(child<QDoubleSpinBox>(win.get(), "plotThresholdDoubleSpinBoxPALeft")->value(), 5000);
    child<QDoubleSpinBox>(win.get(), "plotThresholdDoubleSpinBoxPALeft")->setValue(300);
    EXPECT_NEAR(child<QwtSlider>(win.get(), "plotThresholdSliderPALeft")->value(), 300, 1);
    EXPECT_EQ(upper(activity, QwtPlot::yLeft), 5000); // typed: the axis stays
    child<QDoubleSpinBox>(win.get(), "doubleSpinBoxPARightStart")->setValue(10);
    child<QDoubleSpinBox>(win.get(), "plotThresholdDoubleSpinBoxPARight")->setValue(700);
    EXPECT_EQ(activity->axisScaleDiv(QwtPlot::yRight).lowerBound(), 10);
    EXPECT_EQ(upper(activity, QwtPlot::yRight), 700);
}

// ---- finished tasks ---------------------------------------------------------------------

TEST_F(Display, TaskFinishedMessagesAndRecording)
{
    const struct
    {
        const char* name;
        KaFrameTaskStatus status;
        bool recording;
        const char* message;
        bool recordingAfter;
        bool recordEnabledAfter;
    } cases[] = {
        {"Loader", KA_FRAME_TASK_OK, false, "Task Load 100%2 finished succesfully!", false, false},
        {"Loader", KA_FRAME_TASK_ABORTED, false, "Task Load 100%2 aborted on user request!", false, false},
        {"Loader", KA_FRAME_TASK_ERROR, false, "Task Load 100%2 finished with error 'no %5 here'", false, false},
        {"Record", KA_FRAME_TASK_OK, true, "Task Load 100%2 finished succesfully!", false, true},
        {"Record", KA_FRAME_TASK_ERROR, true, "Task Load 100%2 finished with error 'no %5 here'", false, true},
        {"Alarm", KA_FRAME_TASK_OK, true, "Task Load 100%2 finished succesfully!", true, true},
        {"Alarm", KA_FRAME_TASK_ERROR, false, "Task Load 100%2 finished with error 'no %5 here'", false, true},
        {"Alarm", KA_FRAME_TASK_ABORTED, false, "Task Load 100%2 aborted on user request!", false, true},
        {"loader", KA_FRAME_TASK_OK, true, "Task Load 100%2 finished succesfully!", true, true},
    };
    auto* rec = child<QAction>(win.get(), "actionRecordStart");
    for (const auto& c : cases) {
        rec->setEnabled(true);
        rec->setChecked(c.recording);
        win->setRecording(nullptr, c.recording);
        win->onTaskFinished(QString::fromLatin1(c.name), QStringLiteral("Load 100%2"), c.status,
                            QStringLiteral("no %5 here"));
        EXPECT_EQ(win->statusBar()->currentMessage(), QString::fromLatin1(c.message)) << c.name << c.status;
        EXPECT_EQ(win->recording(), c.recordingAfter) << c.name << c.status;
        EXPECT_EQ(rec->isEnabled(), c.recordEnabledAfter) << c.name;
        if (QLatin1String(c.name) == QLatin1String("Record")) {
            EXPECT_FALSE(rec->isChecked());
        }
    }
}

// A loader that ends while a recording runs aborts it; the record task's
// own end then clears the recording and the window's reference.
TEST_F(Display, LoaderEndAbortsTheRecording)
{
    QTemporaryDir dir;
    auto* task = new KaFrameTaskRecord(win->frameStore(), QFileInfo(dir.path()), 10, 0, {});
    win->workers().run(task);
    win->setRecording(task, true);
    auto* rec = child<QAction>(win.get(), "actionRecordStart");
    rec->setEnabled(true);
    rec->setChecked(true);
    win->onTaskFinished(QStringLiteral("Loader"), QStringLiteral("Load"), KA_FRAME_TASK_OK, QString());
    EXPECT_FALSE(rec->isEnabled());
    ASSERT_TRUE(guitest::waitUntil([&] { return !win->recording(); }));
    EXPECT_FALSE(rec->isChecked());
    ASSERT_TRUE(guitest::waitUntil([&] { return win->recordTask() == nullptr; }));
}

// ---- live curves ---------------------------------------------------------------------------

using windowtest::liveResult;

TEST(LiveSeries, GrowsPerGateAndScalesVelocities)
{
    KaRgCurveTable table;
    NyLiveData off;
    kaAppendLiveData(table, off, 0, 100);
    EXPECT_TRUE(table.isEmpty()); // all outputs off: no entry at all

    NyLiveData l40;
    l40.mMainVelocities = QVector<uint16_t>(40, 10);
    l40.mMainVelocities[7] = 123;
    kaAppendLiveData(table, l40, 500, 100);
    EXPECT_EQ(table.size(), 1);
    ASSERT_EQ(table[KA_PLOT_MAINVELOCITY].size(), 40);
    EXPECT_EQ(table[KA_PLOT_MAINVELOCITY][7]->sample(0), QPointF(500, 12.3));

    NyLiveData l60;
    l60.mMainVelocities = QVector<uint16_t>(60, 20);
    kaAppendLiveData(table, l60, 501, 100);
    ASSERT_EQ(table[KA_PLOT_MAINVELOCITY].size(), 60);
    EXPECT_EQ(table[KA_PLOT_MAINVELOCITY][10]->size(), 2u);
    EXPECT_EQ(table[KA_PLOT_MAINVELOCITY][50]->size(), 1u);
    EXPECT_EQ(table[KA_PLOT_MAINVELOCITY][50]->sample(0), QPointF(501, 2.0));
    kaAppendLiveData(table, l40, 502, 100); // fewer gates: the vector stays
    EXPECT_EQ(table[KA_PLOT_MAINVELOCITY].size(), 60);
    // Each value exactly the raw one times the scale; a point takes 8
    // bytes of the budget (gates 0-39 three points, 40-59 one).
    EXPECT_EQ(table[KA_PLOT_MAINVELOCITY][7]->sample(2).y(), 123 * 0.1);
    EXPECT_EQ(table[KA_PLOT_MAINVELOCITY][8]->sample(1).y(), 20 * 0.1);
    EXPECT_EQ(kaSeriesBytes(table), (40 * 3 + 20) * 8);
    kaDeleteRgCurves(table);
}

TEST(LiveSeries, HistoryIsBoundedOldestFirst)
{
    KaRgCurveTable table;
    NyLiveData l;
    l.mChannel0 = QVector<uint16_t>(2, 1);
    for (int f = 0; f < 5000; ++f) {
        kaAppendLiveData(table, l, f, 1000);
        ASSERT_LE(table[KA_PLOT_CHANNEL0][0]->size(), 1000u) << f;
    }
    const KaActivityCurveData* s = table[KA_PLOT_CHANNEL0][1];
    EXPECT_GE(s->size(), 900u);
    EXPECT_EQ(s->sample(int(s->size()) - 1).x(), 4999);    // the newest kept
    EXPECT_EQ(s->sample(0).x(), 5000 - double(s->size())); // contiguous
    EXPECT_EQ(s->boundingRect().left(), s->sample(0).x());
    kaDeleteRgCurves(table);
}

// Switching range gates only exchanges references; every series is freed
// once, by the table (the leak checker sees the rest).
TEST_F(Display, SwitchingRangeGatesOfTheLiveCurves)
{
    for (int f = 0; f < 3; ++f)
        win->appendLiveData(f, liveResult(40, 100));
    for (int f = 3; f < 5; ++f)
        win->appendLiveData(f, liveResult(60, 200));
    const KaRgCurveTable& t = win->rgActivityCurveDatas();
    for (KaActivityPlotId id :
         {KA_PLOT_CHANNEL0, KA_PLOT_ACTIVITY, KA_PLOT_MAINVELOCITY, KA_PLOT_MAXVELOCITY, KA_PLOT_MEDIANVELOCITY})
        ASSERT_EQ(t.value(id).size(), 60) << id;
    EXPECT_EQ(t.value(KA_PLOT_CHANNEL0)[45]->size(), 2u);
    auto* rowBox = child<QSpinBox>(win.get(), "extractRowSpinBox");
    rowBox->setMaximum(200);
    for (int rg : {0, 1, 2, 0, 70, 0}) {
        rowBox->setValue(rg);
        win->selectPlotActivityRg(rg);
        for (KaActivityPlotId id : {KA_PLOT_CHANNEL0, KA_PLOT_MEDIANVELOCITY}) {
            QwtPlotCurve* c = win->activityCurve(id);
            if (rg < 60) {
                EXPECT_EQ(c->data(), t.value(id)[rg]) << rg;
                EXPECT_EQ(c->dataSize(), 5u);
            } else {
                EXPECT_EQ(c->dataSize(), 0u) << rg;
            }
        }
    }
    EXPECT_EQ(win->activityCurve(KA_PLOT_MAINVELOCITY)->sample(4), QPointF(4, 20.0));
    EXPECT_EQ(win->activityCurve(KA_PLOT_CHANNEL0)->sample(0), QPointF(0, 100));
    child<KaPlotActivities>(win.get(), "plotActivity")->replot();
    win->clearLiveSeries();
    EXPECT_EQ(win->activityCurve(KA_PLOT_CHANNEL0)->dataSize(), 0u);
    win->appendLiveData(6, liveResult(3, 1));
    win->selectPlotActivityRg(2);
    win.reset(); // the window frees the series the curves show
}

TEST_F(Display, LiveDockAxisGrowsPerId)
{
    auto* live = child<QwtPlot>(win.get(), "plotLive");
    QVector<QPointF> pts;
    for (int g = 0; g < 60; ++g)
        pts.append(QPointF(g * 350.0 / 59, g));
    win->frameDisplay()->onInfoExtracted(KA_PLOT_CHANNEL0, pts);
    EXPECT_DOUBLE_EQ(upper(live, QwtPlot::xBottom), 350);
    EXPECT_DOUBLE_EQ(upper(live, QwtPlot::yLeft), 59);
    EXPECT_EQ(win->frameDisplay()->liveCurve()->dataSize(), 60u);
    QVector<QPointF> low(10, QPointF(200, 0));
    win->frameDisplay()->onInfoExtracted(KA_PLOT_CHANNEL0, low);
    EXPECT_DOUBLE_EQ(upper(live, QwtPlot::xBottom), 350);
    win->frameDisplay()->onInfoExtracted(KA_PLOT_MAINVELOCITY, {QPointF(12.5, 0)});
    EXPECT_DOUBLE_EQ(upper(live, QwtPlot::xBottom), 12.5);
    EXPECT_EQ(win->frameDisplay()->maxLiveValue(KA_PLOT_CHANNEL0), 350);
    win->frameDisplay()->onInfoExtracted(KA_PLOT_ACTIVITY, {});
    EXPECT_DOUBLE_EQ(live->axisScaleDiv(QwtPlot::yLeft).upperBound(), -1);
    EXPECT_EQ(win->frameDisplay()->liveCurve()->dataSize(), 0u);

    auto* rgsum = child<QwtPlot>(win.get(), "plotRgSum");
    win->frameDisplay()->onRgSumExtracted({QPointF(5, 0), QPointF(7, 1), QPointF(9, 2)});
    EXPECT_EQ(win->frameDisplay()->rgSumCurve()->dataSize(), 3u);
    EXPECT_DOUBLE_EQ(upper(rgsum, QwtPlot::yLeft), 2);
}

// A change of the RG Sum channel cuts while the dock's last extraction
// still runs is not lost: it is extracted once that one has ended.
TEST_F(Display, ACutChangedWhileTheSumIsExtractedIsExtractedAfterIt)
{
    fill(3, 16);
    ASSERT_TRUE(windowtest::showLiveAndSumDocks(win.get()));
    slider->setValue(1);
    ASSERT_TRUE(shown(1));
    QThreadPool::globalInstance()->waitForDone();
    ExtractionHold hold(win->frameStore(), &KaFrameStore::rgSumExtracted, true);

    auto* begin = child<QSpinBox>(win.get(), "rgSumChBeginSpinBox");
    auto* last = child<QSpinBox>(win.get(), "rgSumChLastSpinBox");
    begin->setValue(begin->value() == 5 ? 6 : 5);
    ASSERT_TRUE(guitest::waitUntil([&] { return hold.holding(); }));
    begin->setValue(0); // both found the first extraction running
    last->setValue(0);
    EXPECT_TRUE(win->frameDisplay()->dockUpdateOwed());
    hold.release();
    ASSERT_TRUE(extractionsSettled());
    ASSERT_EQ(win->frameDisplay()->rgSumCurve()->dataSize(), 16u);
    double sum = 0;
    for (int c = 0; c < 1024; ++c)
        sum += value(1, 4, c);
    EXPECT_NEAR(win->frameDisplay()->rgSumCurve()->sample(4).x(), sum - 1024, std::abs(sum) * 1e-5);
}

// The Live and RG Sum docks are fed with every update while visible.
TEST_F(Display, LiveAndSumDocksFollowTheFrame)
{
    fill(3, 16);
    ASSERT_TRUE(windowtest::showLiveAndSumDocks(win.get()));
    child<QSpinBox>(win.get(), "rgSumChBeginSpinBox")->setValue(0);
    child<QSpinBox>(win.get(), "rgSumChLastSpinBox")->setValue(0);
    win->frameStore()->onAlarmCalculated(1, liveResult(16, 50));
    slider->setValue(1);
    ASSERT_TRUE(shown(1));
    // The docks' answers for what was asked last: none still to come.
    ASSERT_TRUE(extractionsSettled());
    ASSERT_EQ(win->frameDisplay()->rgSumCurve()->dataSize(), 16u);
    ASSERT_EQ(win->frameDisplay()->liveCurve()->dataSize(), 16u);
    // "#-Sum" is the first live entry: mLive, gate 3 = 50 + 6.
    EXPECT_EQ(win->frameDisplay()->liveCurve()->sample(3), QPointF(56, 3));
    double sum = 0;
    for (int c = 0; c < 1024; ++c)
        sum += value(1, 4, c);
    EXPECT_NEAR(win->frameDisplay()->rgSumCurve()->sample(4).x(), sum - 1024, std::abs(sum) * 1e-5);
}

TEST(ActivityCurve, DrawsOnlyTheVisibleRange)
{
    KaActivityCurveData d;
    for (int i = 0; i < 1000; ++i)
        d.append(QPointF(500 + i, i)); // frames 500 .. 1499
    const struct
    {
        double lo, hi;
        int from, to;
        bool any;
        int first, last;
    } cases[] = {
        {900, 1000, 0, -1, true, 399, 501},    // one point outside on each side
        {500, 1499, 0, -1, true, 0, 999},      // everything
        {0, 100, 0, -1, true, 0, 0},           // left of all: the first point only
        {2000, 3000, 0, -1, true, 999, 999},   // right of all: the last point only
        {1000, 900, 0, -1, true, 399, 501},    // an inverted scale
        {900, 1000, 450, 460, true, 450, 460}, // inside the range asked for
        {900.5, 900.7, 0, -1, true, 400, 401}, // between two points
    };
    for (const auto& c : cases) {
        int first = -7, last = -7;
        EXPECT_EQ(kaVisibleRange(d, c.lo, c.hi, c.from, c.to, &first, &last), c.any) << c.lo << " " << c.hi;
        EXPECT_EQ(first, c.first) << c.lo << " " << c.hi;
        EXPECT_EQ(last, c.last) << c.lo << " " << c.hi;
    }
    KaActivityCurveData empty;
    int first = 0, last = 0;
    EXPECT_FALSE(kaVisibleRange(empty, 0, 10, 0, -1, &first, &last));
}

// Whether two drawings of a line differ only in single pixels at the ends of
// its vertical strokes: each such pixel has one set in both right above or
// below it. Where a stroke turns, the toolkit sets its last pixel or not by
// the order of the points.
bool sameLineUpToStrokeEnds(const QImage& a, const QImage& b, int* differing)
{
    const QRgb background = qRgb(255, 255, 255);
    const auto inBoth = [&](int x, int y) {
        return y >= 0 && y < a.height() && a.pixel(x, y) != background && b.pixel(x, y) != background;
    };
    *differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y))
                continue;
            ++*differing;
            if (!inBoth(x, y - 1) && !inBoth(x, y + 1))
                return false;
        }
    }
    return true;
}

// Many points per pixel column, drawn on an image: the curve draws the
// picture of a plain curve through every point it shows, and gives the
// painter far fewer.
TEST(ActivityCurve, ManyPointsPerColumnDrawTheLineThroughEveryPoint)
{
    quint32 seed = 12345;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    const struct
    {
        const char* what;
        std::function<double(int)> y;
        double lo, hi; // the x range shown
        int fewerBy;   // at least this many times fewer bytes to the painter
    } cases[] = {
        {"noise", [&](int) { return 100 * noise(); }, 0, 19999, 4},
        {"spikes above and below the axis",
         [&](int i) { return i % 97 == 0   ? 300.0
                             : i % 89 == 0 ? -50.0
                                           : 20 + 5 * noise(); }, 0, 19999, 4},
        {"steps", [](int i) { return double((i / 1500) % 5 * 20); }, 0, 19999, 1},
        {"a part of the range", [&](int i) { return 50 + 40 * std::sin(i / 300.0) + 5 * noise(); }, 4000.5, 13000.25,
         4},
        {"an inverted scale", [&](int i) { return i % 3 == 0 ? 90.0 : 10 * noise(); }, 19999, 0, 4},
    };
    const QRectF canvas(0, 0, 400, 200);
    QwtScaleMap yMap;
    yMap.setPaintInterval(canvas.bottom(), canvas.top());
    yMap.setScaleInterval(0, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* series = new KaActivityCurveData;
        for (int i = 0; i < 20000; ++i)
            series->append(QPointF(i, c.y(i)));
        KaActivityCurve columns;
        columns.setData(series); // the curve owns it
        // The plain curve gets the points the activity curve shows.
        int first = 0, last = -1;
        ASSERT_TRUE(kaVisibleRange(*series, c.lo, c.hi, 0, -1, &first, &last));
        QVector<QPointF> shown;
        for (int i = first; i <= last; ++i)
            shown.append(series->sample(size_t(i)));
        QwtPlotCurve every;
        every.setSamples(shown);
        for (QwtPlotCurve* curve : {static_cast<QwtPlotCurve*>(&columns), &every})
            curve->setPen(QPen(Qt::darkBlue, 0, Qt::SolidLine));
        QwtScaleMap xMap;
        xMap.setPaintInterval(canvas.left(), canvas.right());
        xMap.setScaleInterval(c.lo, c.hi);

        const auto image = [&](const QwtPlotCurve& curve) {
            QImage img(canvas.size().toSize(), QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter painter(&img);
            curve.draw(&painter, xMap, yMap, canvas);
            return img;
        };
        const QImage drawn = image(columns);
        const QImage reference = image(every);
        int differing = 0;
        EXPECT_TRUE(sameLineUpToStrokeEnds(drawn, reference, &differing)) << differing;
        // A few of the 400 columns' strokes at most.
        EXPECT_LE(differing, 20);
        EXPECT_NE(drawn, image(QwtPlotCurve())); // something was drawn

        // What goes to the painter: a recording of each drawing.
        const auto recorded = [&](const QwtPlotCurve& curve) {
            QPicture picture;
            QPainter painter(&picture);
            curve.draw(&painter, xMap, yMap, canvas);
            painter.end();
            return picture.size();
        };
        EXPECT_LT(recorded(columns) * c.fewerBy, recorded(every));
    }
}

TEST_F(Display, ActivityCurvesDrawTheVisibleRange)
{
    for (KaActivityPlotId id : {KA_PLOT_AV00, KA_PLOT_RAIN0, KA_PLOT_CHANNEL0, KA_PLOT_MEDIANVELOCITY})
        EXPECT_NE(dynamic_cast<KaActivityCurve*>(win->activityCurve(id)), nullptr) << id;
}

// ---- a new source ------------------------------------------------------------------------

// The spectrogram's raster data; null when it shows none.
const QwtRasterData* rasterOf(QwtPlot* plot)
{
    const QwtPlotItemList items = plot->itemList(QwtPlotItem::Rtti_PlotSpectrogram);
    EXPECT_EQ(items.size(), 1);
    return items.isEmpty() ? nullptr : static_cast<const QwtPlotSpectrogram*>(items.first())->data();
}

// Nothing of the source before stays on screen when the next one fails to
// open, nor before the next one's first frame is shown.
TEST(DisplayNewSource, TheFrameOfTheSourceBeforeIsClearedAlsoWhenTheNextFails)
{
    QTemporaryDir dir;
    SceneConfig scene;
    scene.gates = 8;
    scene.frames = 30;
    const QString path = dir.filePath(QStringLiteral("before.rrd0.gz"));
    std::string error;
    ASSERT_TRUE(sceneWrite(scene, path.toStdString(), true, &error)) << error;

    windowtest::Window w = windowtest::makeWindow();
    w->show();
    for (const char* dock : {"dockComputed", "dockDetails", "dockWidgetLive", "dockWidgetRgSum"}) {
        child<QDockWidget>(w.get(), dock)->show();
        child<QDockWidget>(w.get(), dock)->raise();
    }
    auto* label = child<QLabel>(w.get(), "infoLabel");
    auto* computed = child<QListWidget>(w.get(), "computedlistWidget");
    auto* details = child<QListWidget>(w.get(), "detailsListWidget");
    auto* slider = child<QwtSlider>(w.get(), "progressSlider");
    auto* center = child<QwtPlot>(w.get(), "plotCenter");
    auto* pp = child<QPushButton>(w.get(), "readPPPushButton");
    w->applyCommandLine({path});
    ASSERT_TRUE(guitest::waitUntil([&] {
        return w->expectedFrameno() == scene.frames && label->text().startsWith(QStringLiteral("Fr: ")) &&
               computed->count() > 0 && !w->frameDisplay()->updateOutstanding() && !w->frameDisplay()->updatePending();
    }));
    ASSERT_TRUE(computed->isVisible());
    ASSERT_GT(details->count(), 0);
    ASSERT_NE(rasterOf(center), nullptr);
    ASSERT_GT(w->frameDisplay()->columnCurve()->dataSize(), 0u);
    ASSERT_GT(w->frameDisplay()->rowCurve()->dataSize(), 0u);
    ASSERT_EQ(slider->upperBound(), scene.frames);
    ASSERT_TRUE(w->frameDisplay()->currentPacket().hasFrame());

    // A source that cannot be opened, chosen as a user does.
    windowtest::answerModal<KaDialogOpenFile>([&](KaDialogOpenFile* d) {
        d->setFileNames({dir.filePath(QStringLiteral("missing.rrd0.gz"))});
        d->accept();
    });
    child<QAction>(w.get(), "openFilesAction")->trigger();
    ASSERT_TRUE(guitest::waitUntil([&] {
        return w->statusBar()->currentMessage().contains(QStringLiteral("finished with error"));
    })) << w->statusBar()->currentMessage().toStdString();
    // Whatever was still on its way for the source before has come by now.
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    EXPECT_TRUE(label->text().isEmpty()) << label->text().toStdString();
    EXPECT_EQ(computed->count(), 0);
    EXPECT_EQ(details->count(), 0);
    EXPECT_EQ(rasterOf(center), nullptr);
    EXPECT_EQ(w->frameDisplay()->columnCurve()->dataSize(), 0u);
    EXPECT_EQ(w->frameDisplay()->rowCurve()->dataSize(), 0u);
    EXPECT_EQ(w->frameDisplay()->liveCurve()->dataSize(), 0u);
    EXPECT_EQ(w->frameDisplay()->rgSumCurve()->dataSize(), 0u);
    EXPECT_EQ(slider->lowerBound(), 0);
    EXPECT_EQ(slider->upperBound(), 0);
    EXPECT_FALSE(w->frameDisplay()->currentPacket().hasFrame());
    EXPECT_FALSE(pp->isEnabled());
}

// ---- texts --------------------------------------------------------------------------------

TEST(DisplayTexts, ZonesFramesAndCoordinates)
{
    EXPECT_EQ(kaZoneText(0), QStringLiteral("UTC"));
    EXPECT_EQ(kaZoneText(2), QStringLiteral("UTC +0200"));
    EXPECT_EQ(kaZoneText(-5), QStringLiteral("UTC -0500"));
    EXPECT_EQ(kaZoneText(12), QStringLiteral("UTC +1200"));
    EXPECT_EQ(kaFrameLabelText(42, 1605875696789123LL, 0, QStringLiteral("a%1b"), 0.254),
              QStringLiteral("Fr: 0042 (2020-11-20 12:34:56.789 UTC, dt: 0.25 s) Source: a%1b"));
    EXPECT_EQ(kaFrameLabelText(12345, 1605875696789123LL, 2, QStringLiteral("h:1"), 0),
              QStringLiteral("Fr: 12345 (2020-11-20 14:34:56.789 UTC +0200, dt: 0.00 s) Source: h:1"));
    for (auto c : {std::make_pair(2.5, 3), std::make_pair(41.4, 41), std::make_pair(-2.5, -2), std::make_pair(0.49, 0)})
        EXPECT_EQ(kaDisplayFrame(c.first), c.second) << c.first;
    EXPECT_EQ(kaCoordinatesText(QPoint(1024, -3), -7.26), QStringLiteral("x:1024 y:  -3 z:    -7.3"));
    EXPECT_EQ(activityPlotTitleUnit(KA_PLOT_MAXVELOCITY), QStringLiteral("Max Velocity (m/s)"));
    EXPECT_EQ(activityPlotTitleUnit(KA_PLOT_ACTIVITY), QStringLiteral("#-Sum (a.u.)"));
    EXPECT_THROW(activityPlotTitle(KaActivityPlotId(10)), std::invalid_argument);
    EXPECT_EQ(activityPlotUnit(KaActivityPlotId(10)), QStringLiteral("(a.u.)"));
}

} // namespace
