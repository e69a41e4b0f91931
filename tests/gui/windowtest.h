// The main window in a test: made without a parent, children found by name.
#ifndef WINDOWTEST_H
#define WINDOWTEST_H

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <QWidget>

#include <memory>

#include "kamainwindow.h"

namespace windowtest {

using Window = std::unique_ptr<KaMainWindow>;

inline Window makeWindow()
{
    return std::make_unique<KaMainWindow>(nullptr);
}

// The child of that name and type; a missing one fails the test.
template <class T = QWidget>
T* child(QObject* w, const char* name)
{
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

}  // namespace windowtest

#endif
