// The main window in a test: made without a parent, children found by name.
#ifndef WINDOWTEST_H
#define WINDOWTEST_H

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>

#include "guitest.h"
#include "kamainwindow.h"
#include "ny/livedata.h"

namespace windowtest {

using Window = std::unique_ptr<KaMainWindow>;

inline Window makeWindow()
{
    return std::make_unique<KaMainWindow>(nullptr);
}

// Shows the window at the size the widget tests lay it out at; true once
// it is visible.
inline bool showAtTestSize(KaMainWindow* w)
{
    w->resize(1400, 1000);
    w->show();
    return guitest::waitUntil([w] { return w->isVisible(); });
}

// The child of that name and type; a missing one fails the test.
template <class T = QWidget>
T* child(QObject* w, const char* name)
{
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Shows and raises the Live and RG Sum docks; true once both are visible.
inline bool showLiveAndSumDocks(QWidget* w)
{
    const char* const docks[] = {"dockWidgetLive", "dockWidgetRgSum"};
    for (const char* dock : docks) {
        child<QDockWidget>(w, dock)->show();
        child<QDockWidget>(w, dock)->raise();
    }
    return guitest::waitUntil(
        [&] { return child<QDockWidget>(w, docks[0])->isVisible() && child<QDockWidget>(w, docks[1])->isVisible(); });
}

// The status light "Load" of the window's status bar.
inline QToolButton* loadLight(QWidget* w)
{
    for (QToolButton* b : w->findChildren<QToolButton*>())
        if (b->toolTip() == QLatin1String("Load"))
            return b;
    ADD_FAILURE() << "no Load light";
    return nullptr;
}

// Runs fn on the modal dialog of type T once it shows.
template <class T>
void answerModal(std::function<void(T*)> fn, int attempts = 2000)
{
    QTimer::singleShot(5, [fn, attempts] {
        auto* d = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!d) {
            if (attempts > 0)
                answerModal<T>(fn, attempts - 1);
            return;
        }
        fn(d);
    });
}

// A detection result of `gates` range gates with all five live series:
// channel 0 base + g, activity base + 2g, the velocities base + 3g, 4g, 5g.
inline KaAlarmResultSharedPtr liveResult(int gates, uint16_t base)
{
    KaAlarmResultSharedPtr r(new NyAlarmResult(gates));
    NyLiveData& l = r->mLiveData;
    for (int g = 0; g < gates; ++g) {
        l.mChannel0.append(uint16_t(base + g));
        l.mLive.append(uint16_t(base + 2 * g));
        l.mMainVelocities.append(uint16_t(base + 3 * g));
        l.mMaxVelocities.append(uint16_t(base + 4 * g));
        l.mMedianVelocities.append(uint16_t(base + 5 * g));
    }
    return r;
}

} // namespace windowtest

#endif
