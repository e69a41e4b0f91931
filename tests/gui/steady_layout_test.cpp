// The window's layout while frames are shown: the frame label changes with
// every frame, and each new text that asked the layouts up to the window to
// follow relaid out the whole window (docks, splitters, plots). Only a
// change of the label's size may.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QList>

#include <qwt_slider.h>

#include <memory>

#include "guitest.h"
#include "kamainwindow.h"
#include "kapacket.h"
#include "kawidgetfit.h"
#include "scene/scene.h"
#include "windowtest.h"

namespace {

using windowtest::child;

// Counts the layout requests that reach the watched widget.
class LayoutRequests : public QObject
{
public:
    explicit LayoutRequests(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::LayoutRequest)
            ++count;
        return false;
    }
};

class SteadyLayout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = windowtest::makeWindow();
        ASSERT_TRUE(windowtest::showAtTestSize(win.get()));
        slider = child<QwtSlider>(win.get(), "progressSlider");
        label = child<QLabel>(win.get(), "infoLabel");
    }

    void TearDown() override { win.reset(); }

    QList<KaPacket> packets(int from, int count)
    {
        QList<KaPacket> out;
        for (int k = from; k < from + count; ++k) {
            KaPacket p(scene->frame(k), 0);
            p.setUrl(QStringLiteral("steady.rrd0"));
            out.append(p);
        }
        return out;
    }

    void fill(int count, int kept)
    {
        SceneConfig config;
        config.gates = 16;
        config.frames = 400;
        scene = std::make_unique<SceneGenerator>(config);
        win->frameStore()->setMaxFrames(kept, 100);
        child<QAction>(win.get(), "firstFrameAction")->setChecked(false);
        win->frameStore()->consume(packets(0, count));
        ASSERT_TRUE(guitest::waitUntil([&] { return win->frameStore()->framenoEnd() == count; }));
        ASSERT_TRUE(guitest::waitUntil([&] { return win->dataRangeLength() == std::min(count, kept); }));
    }

    bool shown(int k)
    {
        const QString prefix = QStringLiteral("Fr: %1 ").arg(k, 4, 10, QLatin1Char('0'));
        return guitest::waitUntil([&] {
            return win->frameDisplay()->currentPacket().frameno() == k && !win->frameDisplay()->updateOutstanding() &&
                   !win->frameDisplay()->updatePending() && label->text().startsWith(prefix);
        });
    }

    // The label shows its whole text.
    void expectWhole()
    {
        const QString text = label->text();
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(text)) << text.toStdString();
        EXPECT_GE(label->contentsRect().height(), label->fontMetrics().height()) << text.toStdString();
    }

    std::unique_ptr<KaMainWindow> win;
    std::unique_ptr<SceneGenerator> scene;
    QwtSlider* slider = nullptr;
    QLabel* label = nullptr;
};

TEST_F(SteadyLayout, StepsThroughFramesWithoutRelayingOutTheWindow)
{
    fill(60, 1000);
    slider->setValue(10);
    ASSERT_TRUE(shown(10));
    // The layout work the filling started (the slider's new scale goes up
    // the layouts one posted step at a time) ends before the count begins:
    // on a loaded machine it may still be under way.
    {
        const LayoutRequests settling(win.get());
        QElapsedTimer quiet;
        quiet.start();
        int seen = 0;
        ASSERT_TRUE(guitest::waitUntil([&] {
            if (settling.count != seen) {
                seen = settling.count;
                quiet.restart();
            }
            return quiet.elapsed() >= 500;
        }));
    }
    const LayoutRequests requests(win.get());
    QSize before = label->sizeHint();
    int sizeChanges = 0;
    const int steps = 40;
    for (int k = 11; k < 11 + steps; ++k) {
        slider->setValue(k);
        ASSERT_TRUE(shown(k));
        expectWhole();
        const QSize now = label->sizeHint();
        if (now != before)
            ++sizeChanges;
        before = now;
    }
    // The frame numbers of these steps have as many digits each: most
    // texts are as wide as the one before, or the check says nothing.
    ASSERT_LT(sizeChanges, steps / 4);
    EXPECT_LE(requests.count, sizeChanges);
}

// ---- the label alone -----------------------------------------------------------

TEST(SizeToText, ANewTextOfTheSameSizeLeavesTheLayoutAlone)
{
    QWidget top;
    auto* layout = new QVBoxLayout(&top);
    auto* label = new QLabel(QStringLiteral("Fr: 0001"));
    layout->addWidget(new QWidget);
    layout->addWidget(label);
    kaSizeToText(label);
    top.resize(600, 200);
    top.show();
    ASSERT_TRUE(guitest::waitUntil([&] { return top.isVisible(); }));
    // The layout requests of the first show are taken before counting.
    ASSERT_TRUE(guitest::waitUntil([&] {
        QApplication::processEvents();
        return label->geometry().size() == label->sizeHint();
    }));
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const LayoutRequests requests(&top);
    const auto whole = [&] {
        return label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(label->text()) &&
               label->contentsRect().height() >= label->fontMetrics().height();
    };
    const QSize first = label->size();
    int same = 0;
    for (int k = 2; k < 10; ++k) {
        label->setText(QStringLiteral("Fr: 000%1").arg(k));
        kaSizeToText(label);
        QApplication::processEvents();
        EXPECT_TRUE(whole()) << k;
        if (label->sizeHint() == first)
            ++same;
    }
    ASSERT_GT(same, 4) << "digits of this font differ in width";
    EXPECT_LE(requests.count, 8 - same);

    // A longer text: the label grows to it and the layout follows.
    const int before = requests.count;
    label->setText(QStringLiteral("Fr: 1234567 (2024-05-06 07:08:09.123 UTC, dt: 0.25 s) Source: a/long/path.rrd0"));
    kaSizeToText(label);
    ASSERT_TRUE(guitest::waitUntil([&] { return requests.count > before && whole(); }));

    // A larger font: the label follows it without being told.
    QFont f = label->font();
    f.setPointSize(f.pointSize() * 2);
    label->setFont(f);
    ASSERT_TRUE(guitest::waitUntil([&] { return whole() && label->size() == label->sizeHint(); }));
    EXPECT_EQ(label->minimumSize(), label->maximumSize());
}

} // namespace
