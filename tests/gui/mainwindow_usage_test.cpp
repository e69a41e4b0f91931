// The window as a user meets it: the range gate chosen by a click is the one
// exported, the window fits the screen it opens on, the wheel over the frame
// slider steps whole frames, the profile axis keeps its labels apart, a
// frame of many gates fills the Computed panel without measuring each line,
// and settings that cannot be written or that grew too long are handled.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>

#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>
#include <qwt_slider.h>
#include <qwt_text.h>

#include <atomic>
#include <limits>
#include <map>
#include <memory>

#include "exporttest.h"
#include "guitest.h"
#include "kaaskuser.h"
#include "kadialogconfigure.h"
#include "kamainwindow.h"
#include "kaparamfile.h"
#include "kaplotspectrogram.h"
#include "kawidgetfit.h"
#include "qsettingsext.h"
#include "scene/scene.h"
#include "ui_kadialogconfigure.h"

namespace {

template <class T = QWidget>
T* child(QObject* w, const char* name)
{
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Answers every question and file chooser in place of the user.
struct Answers
{
    Answers()
    {
        KaAskUserHooks h;
        h.message = [this](const KaMessage& m) {
            asked.append(m);
            return int(m.defaultButton == QMessageBox::NoButton ? QMessageBox::Ok : m.defaultButton);
        };
        h.file = [this](KaFileChoice, const QString&, const QString&, const QString&) {
            return files.isEmpty() ? QString() : files.takeFirst();
        };
        kaSetAskUserHooks(h);
    }
    ~Answers() { kaSetAskUserHooks({}); }
    QList<KaMessage> asked;
    QStringList files;
};

// A window whose store is filled directly, with the test's display clock.
class Usage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = std::make_unique<KaMainWindow>(nullptr);
        win->frameDisplay()->setClock([this] { return clock.load(); });
        win->resize(1400, 1000);
        win->show();
        ASSERT_TRUE(guitest::waitUntil([&] { return win->isVisible(); }));
        slider = child<QwtSlider>(win.get(), "progressSlider");
        plotCenter = child<KaPlotSpectrogram>(win.get(), "plotCenter");
        rowBox = child<QSpinBox>(win.get(), "extractRowSpinBox");
    }
    void TearDown() override { win.reset(); }

    void fill(const QList<NyFrame>& frames)
    {
        win->frameStore()->setMaxFrames(1000, 100);
        QList<KaPacket> packets;
        for (const NyFrame& f : frames) {
            KaPacket p(f, 0);
            p.setUrl(QStringLiteral("usage.rrd0"));
            packets.append(p);
        }
        win->frameStore()->consume(packets);
        child<QAction>(win.get(), "firstFrameAction")->setChecked(false);
        ASSERT_TRUE(guitest::waitUntil([&] { return win->dataRangeLength() == frames.size(); }));
    }
    void fillScene(int count, int gates)
    {
        SceneConfig config;
        config.gates = gates;
        config.frames = count;
        scene = std::make_unique<SceneGenerator>(config);
        matrices.clear();
        QList<NyFrame> frames;
        for (int k = 0; k < count; ++k)
            frames.append(scene->frame(k));
        fill(frames);
    }
    // The float matrix of frame k, made once: the sheet checks read every
    // value of a row, and a frame of 128 gates is costly to make again.
    float value(int k, int gate, int channel) const
    {
        QSharedPointer<NyMatrixFloat>& m = matrices[k];
        if (!m)
            m = KaPacket(scene->frame(k), k).matrix(KA_PACKET_TYPE_ORIGINAL);
        return (*m)(gate, channel);
    }
    bool shown(int k)
    {
        return guitest::waitUntil([&] {
            return win->frameDisplay()->currentPacket().frameno() == k && !win->frameDisplay()->updateOutstanding() &&
                   !win->frameDisplay()->updatePending();
        });
    }
    void show(int k)
    {
        clock += 1000;
        slider->setValue(k);
        ASSERT_TRUE(shown(k));
    }
    // A left click on the spectrogram at plot coordinates (x, y).
    void clickPlot(double x, double y)
    {
        const QPoint p(int(std::lround(plotCenter->transform(QwtPlot::xBottom, x))),
                       int(std::lround(plotCenter->transform(QwtPlot::yLeft, y))));
        QMouseEvent press(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(plotCenter->canvas(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(plotCenter->canvas(), &release);
    }
    QString exportRow()
    {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("row.xlsx"));
        answers.files.append(path);
        child<QAction>(win.get(), "exportRowAction")->trigger();
        return path;
    }

    QTemporaryDir dir;
    Answers answers;
    std::atomic<qint64> clock{100000};
    std::unique_ptr<KaMainWindow> win;
    std::unique_ptr<SceneGenerator> scene;
    mutable std::map<int, QSharedPointer<NyMatrixFloat>> matrices;
    QwtSlider* slider = nullptr;
    KaPlotSpectrogram* plotCenter = nullptr;
    QSpinBox* rowBox = nullptr;
};

// ---- the chosen range gate -------------------------------------------------------

TEST_F(Usage, AClickOnGate110OfA128GateRecordingIsTheRowShownAndExported)
{
    fillScene(4, 128);
    show(2);
    clickPlot(300.5, 110.5);
    ASSERT_TRUE(shown(2));
    EXPECT_EQ(rowBox->value(), 110);
    EXPECT_EQ(win->chosenRangeGate(), 110);

    // The row profile on screen is gate 110 of the frame shown.
    const QwtPlotCurve* row = win->frameDisplay()->rowCurve();
    ASSERT_EQ(row->dataSize(), 1024u);
    for (int c : {0, 300, 1023})
        EXPECT_FLOAT_EQ(float(row->sample(c).y()), value(2, 110, c)) << c;

    // The sheet holds gate 110 of every frame, value for value.
    const exporttest::Sheet sheet = exporttest::readSheet(exportRow());
    ASSERT_EQ(sheet.rowCount(), 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(sheet.number(k, 0), k);
        for (int c = 0; c < 1024; ++c)
            ASSERT_FLOAT_EQ(float(sheet.number(k, 2 + c)), value(k, 110, c)) << "frame " << k << " channel " << c;
    }

    // The range-gate view shows the same gate: its row profile is gate 110
    // of the frame the slider stands on.
    child<QComboBox>(win.get(), "showHowComboBox")->setCurrentIndex(1);
    clock += 1000;
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return !win->frameDisplay()->updateOutstanding() && !win->frameDisplay()->updatePending(); }));
    clock += 1000;
    slider->setValue(3);
    ASSERT_TRUE(shown(3));
    ASSERT_EQ(row->dataSize(), 1024u);
    for (int c : {0, 511, 1023})
        EXPECT_FLOAT_EQ(float(row->sample(c).y()), value(3, 110, c)) << c;
}

TEST_F(Usage, AGateAboveTheShownFrameIsItsLastGateEverywhere)
{
    fillScene(3, 32);
    show(1);
    EXPECT_EQ(rowBox->maximum(), 127);
    rowBox->setValue(120);
    EXPECT_EQ(rowBox->value(), 120);
    EXPECT_EQ(win->chosenRangeGate(), 31);

    const exporttest::Sheet sheet = exporttest::readSheet(exportRow());
    ASSERT_EQ(sheet.rowCount(), 3);
    for (int k = 0; k < 3; ++k)
        for (int c : {0, 100, 1023})
            EXPECT_FLOAT_EQ(float(sheet.number(k, 2 + c)), value(k, 31, c)) << k << " " << c;
}

TEST_F(Usage, AFrameOfMoreGatesMakesEachOfThemChoosable)
{
    EXPECT_EQ(rowBox->maximum(), 127);
    fill({exporttest::makeFrame(300, 0, 1700000000, 0), exporttest::makeFrame(300, 7, 1700000000, 250000)});
    show(1);
    EXPECT_EQ(rowBox->maximum(), 299);
    rowBox->setValue(250);
    EXPECT_EQ(win->chosenRangeGate(), 250);
    const QwtPlotCurve* row = win->frameDisplay()->rowCurve();
    ASSERT_TRUE(
        guitest::waitUntil([&] { return row->dataSize() == 1024u && row->sample(5).y() == 7.0 + 250 * 1024 + 5; }));
}

// ---- the wheel over the frame slider ------------------------------------------

struct WheelCase
{
    const char* name;
    int delta;
    Qt::KeyboardModifiers modifiers;
    int moved;
};

class SliderWheel : public Usage, public ::testing::WithParamInterface<WheelCase>
{
};

TEST_P(SliderWheel, StepsWholeFramesOnALongStream)
{
    const WheelCase& c = GetParam();
    // A long stream: the frames held are 100000 to 101000.
    win->onDataRangeChanged(100000, 1000);
    slider->setValue(100500);
    ASSERT_DOUBLE_EQ(slider->value(), 100500.0);
    child<QAction>(win.get(), "firstFrameAction")->setChecked(true);

    const QPoint at(slider->width() / 2, slider->height() / 2);
    QWheelEvent ev(at, slider->mapToGlobal(at), QPoint(), QPoint(0, c.delta), Qt::NoButton, c.modifiers,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(slider, &ev);
    EXPECT_TRUE(ev.isAccepted());
    EXPECT_DOUBLE_EQ(slider->value(), 100500.0 + c.moved);
    EXPECT_FALSE(child<QAction>(win.get(), "firstFrameAction")->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Usage, SliderWheel,
                         ::testing::Values(WheelCase{"OneNotchForward", 120, Qt::NoModifier, 1},
                                           WheelCase{"TwoNotchesBack", -240, Qt::NoModifier, -2},
                                           WheelCase{"HalfANotch", 60, Qt::NoModifier, 0},
                                           WheelCase{"CtrlNotchForward", 120, Qt::ControlModifier, 20},
                                           WheelCase{"CtrlNotchBack", -120, Qt::ControlModifier, -20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Usage, TheWheelOverTheWindowStepsAsOverTheSlider)
{
    win->onDataRangeChanged(100000, 1000);
    slider->setValue(100500);
    QWidget* canvas = win->centralWidget();
    const QPoint at(5, 5);
    QWheelEvent ev(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(win.get(), &ev);
    EXPECT_DOUBLE_EQ(slider->value(), 100520.0);
    // The slider's own keys step one frame as well.
    slider->setFocus();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(slider, &key);
    EXPECT_DOUBLE_EQ(slider->value(), 100521.0);
}

// ---- the profile axis --------------------------------------------------------------

TEST_F(Usage, TheProfileAxisKeepsItsLabelsApartAtAnyWidth)
{
    fillScene(2, 16);
    QwtPlot* left = child<QwtPlot>(win.get(), "plotLeft");
    const int narrowest = left->minimumWidth();
    ASSERT_GT(narrowest, 0);
    for (const double threshold : {400.0, 20000.0, 999999.0}) {
        child<QwtSlider>(win.get(), "plotThresholdSlider")->setValue(threshold);
        for (const int width : {narrowest, 320, 600}) {
            left->setFixedWidth(width);
            clock += 1000;
            win->frameDisplay()->requestUpdate();
            ASSERT_TRUE(guitest::waitUntil(
                [&] { return !win->frameDisplay()->updateOutstanding() && !win->frameDisplay()->updatePending(); }));
            ASSERT_TRUE(guitest::waitUntil([&] { return left->width() == width; })) << left->width();
            left->updateAxes();
            const QList<double> ticks = left->axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick);
            ASSERT_FALSE(ticks.isEmpty()) << width;
            if (width >= 600) {
                EXPECT_GE(ticks.size(), 2) << threshold;
            }
            const QwtScaleMap map = left->canvasMap(QwtPlot::xBottom);
            const QFontMetrics fm(left->axisWidget(QwtPlot::xBottom)->font());
            const QwtAbstractScaleDraw* draw = left->axisScaleDraw(QwtPlot::xBottom);
            for (int i = 1; i < ticks.size(); ++i) {
                const int w0 = fm.horizontalAdvance(draw->label(ticks[i - 1]).text());
                const int w1 = fm.horizontalAdvance(draw->label(ticks[i]).text());
                const double gap = map.transform(ticks[i]) - map.transform(ticks[i - 1]) - (w0 + w1) / 2.0;
                EXPECT_GT(gap, 0.0) << "threshold " << threshold << " width " << width << " between " << ticks[i - 1]
                                    << " and " << ticks[i];
            }
        }
    }
}

// ---- the Computed panel ----------------------------------------------------------

TEST(LineList, ManyLinesAreLaidOutAlikeAndTheLongestCanBeScrolledTo)
{
    QListWidget list;
    list.resize(200, 150);
    QStringList lines;
    for (int i = 0; i < 70000; ++i)
        lines.append(QStringLiteral("gate %1").arg(i));
    lines[40000] = QString(300, QLatin1Char('x'));
    kaSetLines(&list, lines);
    list.show();
    ASSERT_TRUE(guitest::waitUntil([&] { return list.isVisible(); }));
    EXPECT_TRUE(list.uniformItemSizes());
    ASSERT_EQ(list.count(), 70000);
    EXPECT_EQ(list.item(69999)->text(), QStringLiteral("gate 69999"));
    // The scroll range reaches the end of the longest line.
    const int longest = list.fontMetrics().horizontalAdvance(lines[40000]);
    EXPECT_GE(list.horizontalScrollBar()->maximum() + list.viewport()->width(), longest);
    // Lines of one height each: the last is as high as the first.
    EXPECT_EQ(list.visualItemRect(list.item(0)).height(), list.visualItemRect(list.item(1)).height());

    // Refilled, it holds only the new lines.
    kaSetLines(&list, {QStringLiteral("one")});
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.item(0)->text(), QStringLiteral("one"));
}

// A list shown anew for every frame keeps its items: only the lines that
// changed get new text, the list stays where the user scrolled it, rows
// come and go at the end, and a line that grows in place can still be
// scrolled to in full. Both kinds of list: lines laid out alike, and lines
// the view measures itself (with tab stops, as the Details panel's).
TEST(LineList, ListsShownAgainKeepTheirItemsAndFollowAWiderLine)
{
    struct Kind
    {
        const char* name;
        void (*set)(QListWidget*, const QStringList&);
        QString prefix;
    };
    const Kind kinds[] = {{"alike", &kaSetLines, QStringLiteral("line ")},
                          {"measured", &kaUpdateLines, QStringLiteral("Line:\t")}};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        QListWidget list;
        list.resize(220, 160);
        QStringList lines;
        for (int i = 0; i < 100; ++i)
            lines.append(kind.prefix + QString::number(i));
        kind.set(&list, lines);
        list.show();
        ASSERT_TRUE(guitest::waitUntil([&] { return list.isVisible(); }));
        QApplication::processEvents();
        list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum() / 2);
        const int scrolled = list.verticalScrollBar()->value();
        ASSERT_GT(scrolled, 0);
        // Each item is marked: a new item (even at a freed one's address)
        // has no mark.
        for (int i = 0; i < list.count(); ++i)
            list.item(i)->setData(Qt::UserRole, i);
        auto kept = [&](int i) { return list.item(i)->data(Qt::UserRole) == QVariant(i); };

        // One line changes: every item stays, the scroll position too.
        lines[60] = kind.prefix + QStringLiteral("sixty");
        kind.set(&list, lines);
        QApplication::processEvents();
        ASSERT_EQ(list.count(), 100);
        for (int i = 0; i < 100; ++i) {
            EXPECT_TRUE(kept(i)) << i;
            EXPECT_EQ(list.item(i)->text(), lines[i]) << i;
        }
        EXPECT_EQ(list.verticalScrollBar()->value(), scrolled);

        // A kept line grows far beyond the others: the scroll range reaches
        // its end.
        lines[30] = kind.prefix + QString(300, QLatin1Char('x'));
        kind.set(&list, lines);
        QApplication::processEvents();
        EXPECT_TRUE(kept(30));
        const int wide = list.fontMetrics().horizontalAdvance(QString(300, QLatin1Char('x')));
        EXPECT_GE(list.horizontalScrollBar()->maximum() + list.viewport()->width(), wide);

        // Fewer lines: the rows at the end go, the others stay.
        const QStringList fewer = lines.mid(0, 40);
        kind.set(&list, fewer);
        QApplication::processEvents();
        ASSERT_EQ(list.count(), 40);
        EXPECT_TRUE(kept(39));
        EXPECT_EQ(list.item(39)->text(), fewer[39]);

        // More lines: added at the end.
        QStringList more = fewer;
        more << kind.prefix + QStringLiteral("new 1") << kind.prefix + QStringLiteral("new 2");
        kind.set(&list, more);
        ASSERT_EQ(list.count(), 42);
        EXPECT_TRUE(kept(0));
        EXPECT_EQ(list.item(41)->text(), more[41]);

        // None at all, and back.
        kind.set(&list, {});
        EXPECT_EQ(list.count(), 0);
        kind.set(&list, {QStringLiteral("one")});
        ASSERT_EQ(list.count(), 1);
        EXPECT_EQ(list.item(0)->text(), QStringLiteral("one"));
    }
}

TEST_F(Usage, TheComputedPanelLaysOutItsLinesAlike)
{
    QDockWidget* dock = child<QDockWidget>(win.get(), "dockComputed");
    dock->show();
    fillScene(2, 16);
    show(1);
    EXPECT_TRUE(child<QListWidget>(win.get(), "computedlistWidget")->uniformItemSizes());
}

// ---- the window on its screen ------------------------------------------------------

struct ScreenCase
{
    const char* name;
    QRect area;
};

// Every widget the user needs lies inside the window.
void expectReachable(KaMainWindow* w, const QRect& area)
{
    const QRect frame = w->frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << "window " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                      << frame.height() << " minimum " << w->minimumSizeHint().width() << "x"
                                      << w->minimumSizeHint().height();
    const QRect inside = w->rect();
    for (const char* name : {"plotCenter", "plotLeft", "plotBottom", "plotActivity", "progressSlider",
                             "extractRowSpinBox", "recalcPushButton", "computedlistWidget"}) {
        auto* c = w->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(c, nullptr) << name;
        const QRect r(c->mapTo(w, QPoint(0, 0)), c->size());
        EXPECT_TRUE(inside.contains(r)) << name << " at " << r.x() << "," << r.y() << " " << r.width() << "x"
                                        << r.height();
        EXPECT_GT(r.height(), 0) << name;
    }
    for (QToolButton* light : w->statusBar()->findChildren<QToolButton*>()) {
        const QRect r(light->mapTo(w, QPoint(0, 0)), light->size());
        EXPECT_TRUE(inside.contains(r)) << "status light " << light->toolTip().toStdString();
    }
}

class Screen : public ::testing::TestWithParam<ScreenCase>
{
protected:
    void SetUp() override
    {
        mPrevious = kaScreenArea(nullptr);
        kaSetScreenAreaForTests(GetParam().area);
    }
    void TearDown() override { kaSetScreenAreaForTests(mPrevious); }
    QRect mPrevious;
};

TEST_P(Screen, TheFirstStartOpensWithEveryControlOnTheScreen)
{
    const QRect area = GetParam().area;
    KaMainWindow w(nullptr);
    w.show();
    ASSERT_TRUE(guitest::waitUntil([&] { return w.isVisible(); }));
    QApplication::processEvents();
    expectReachable(&w, area);
}

TEST_P(Screen, ASavedGeometryTooLargeForTheScreenIsBroughtOntoIt)
{
    const QRect area = GetParam().area;
    {
        kaSetScreenAreaForTests(QRect(0, 0, 4000, 3000));
        KaMainWindow big(nullptr);
        big.setGeometry(1900, 1000, 2000, 1900);
        big.show();
        ASSERT_TRUE(guitest::waitUntil([&] { return big.isVisible(); }));
        big.writeSettings();
        kaSetScreenAreaForTests(area);
    }
    KaMainWindow w(nullptr);
    w.show();
    ASSERT_TRUE(guitest::waitUntil([&] { return w.isVisible(); }));
    QApplication::processEvents();
    expectReachable(&w, area);
}

TEST_P(Screen, ASavedGeometryWithoutItsStateStillFits)
{
    const QRect area = GetParam().area;
    {
        QSettingsExt s;
        KaMainWindow first(nullptr);
        first.resize(area.width() / 2, area.height() / 2);
        s.setValue(QStringLiteral("geometry"), first.saveGeometry());
        s.remove(QStringLiteral("windowState"));
        s.sync();
    }
    KaMainWindow w(nullptr);
    w.show();
    ASSERT_TRUE(guitest::waitUntil([&] { return w.isVisible(); }));
    QApplication::processEvents();
    expectReachable(&w, area);
}

INSTANTIATE_TEST_SUITE_P(Usage, Screen,
                         ::testing::Values(ScreenCase{"Wxga1280x800BelowAPanel", QRect(0, 30, 1280, 770)},
                                           ScreenCase{"FullHdBelowAPanel", QRect(0, 27, 1920, 1053)},
                                           ScreenCase{"SecondScreenRightOfTheFirst", QRect(1920, 0, 1600, 1800)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenFit, AWindowThatFitsKeepsItsPlaceOneThatDoesNotIsMovedAndShrunk)
{
    const QRect area(100, 50, 1000, 700);
    EXPECT_EQ(kaFitWithin(QRect(200, 100, 500, 400), area), QRect(200, 100, 500, 400));
    EXPECT_EQ(kaFitWithin(QRect(900, 600, 500, 400), area), QRect(600, 350, 500, 400));
    EXPECT_EQ(kaFitWithin(QRect(0, 0, 1500, 1690), area), area);
    EXPECT_EQ(kaFitWithin(QRect(-300, -20, 200, 100), area), QRect(100, 50, 200, 100));
}

// ---- settings ----------------------------------------------------------------------

TEST(SettingsAtClose, AFailedWriteIsToldBeforeTheWindowCloses)
{
    Answers answers;
    QTemporaryDir dir;
    QFile blocker(QDir(dir.path()).filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    {
        KaMainWindow w(nullptr);
        w.show();
        ASSERT_TRUE(guitest::waitUntil([&] { return w.isVisible(); }));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, blocker.fileName() + QStringLiteral("/cfg"));
        EXPECT_TRUE(w.close());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, guitest::settingsDir());
    }
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_EQ(answers.asked[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(answers.asked[0].text.contains(QStringLiteral("/cfg/"))) << answers.asked[0].text.toStdString();

    // A write that works asks nothing.
    {
        KaMainWindow w(nullptr);
        w.show();
        ASSERT_TRUE(guitest::waitUntil([&] { return w.isVisible(); }));
        EXPECT_TRUE(w.close());
    }
    EXPECT_EQ(answers.asked.size(), 1);
}

TEST(RecentParameterFiles, OnlyTheListSizesNewestAreReadBack)
{
    QMap<qint64, QString> many;
    for (qint64 k = 0; k < 5000; ++k)
        many.insert(1000 + k, QStringLiteral("/params/%1.ini").arg(k));
    {
        QSettingsExt s;
        s.setValueM(QStringLiteral("recentPList"), many);
        s.sync();
    }
    KaMainWindow w(nullptr);
    QMenu* menu = child<QMenu>(&w, "menuLast_Parameters");
    const int size = w.findChild<KaDialogConfigure*>()->ui->spinBoxGpFileList->value();
    QList<qint64> keys;
    for (QAction* a : menu->actions())
        if (a->data().isValid())
            keys.append(a->data().toLongLong());
    // Two places of the menu are its fixed entries, as when files are added.
    ASSERT_EQ(keys.size(), size - 2);
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(keys[i], 1000 + 5000 - (size - 2) + i);
}

// The largest 64-bit key in the settings file is no time: its entry is
// shown as the oldest, and parameter files saved afterwards are entered as
// the newest and stay.
TEST(RecentParameterFiles, AKeyThatIsNoTimeIsReadAsTheOldestEntry)
{
    {
        QSettingsExt s;
        s.setValueM(QStringLiteral("recentPList"),
                    QMap<qint64, QString>{{std::numeric_limits<qint64>::max(), QStringLiteral("/params/top.ini")},
                                          {1000, QStringLiteral("/params/a.ini")}});
        s.sync();
    }
    QTemporaryDir dir;
    const QString b = dir.filePath(QStringLiteral("b.ini"));
    const QString c = dir.filePath(QStringLiteral("c.ini"));
    Answers answers;
    answers.files = QStringList{b, c};
    KaMainWindow w(nullptr);
    QMenu* menu = child<QMenu>(&w, "menuLast_Parameters");
    auto entries = [&] {
        QStringList texts;
        for (QAction* a : menu->actions())
            if (a->data().isValid())
                texts.append(a->text());
        return texts;
    };
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("/params/top.ini"), QStringLiteral("/params/a.ini")}));
    child<QAction>(&w, "actionSave_Parameters")->trigger();
    child<QAction>(&w, "actionSave_Parameters")->trigger();
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("/params/top.ini"), QStringLiteral("/params/a.ini"), b, c}));
}

TEST(RecentParameterFiles, TrimKeepsTheNewestWithinTheLimit)
{
    KaRecentParamList list{{5, "e"}, {1, "a"}, {3, "c"}, {2, "b"}, {4, "d"}};
    KaRecentParamList copy = list;
    kaRecentTrim(copy, 10);
    EXPECT_EQ(copy, list);
    kaRecentTrim(list, 5);
    EXPECT_EQ(list, (KaRecentParamList{{3, "c"}, {4, "d"}, {5, "e"}}));
    kaRecentTrim(list, 1);
    EXPECT_TRUE(list.isEmpty());
}

} // namespace
