// The engine's tests need an application object: tasks are deleted through
// the event loop of the thread they belong to.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaType>
#include <QtGlobal>

#include "kaframetask.h"
#include "kapacket.h"
#include "support.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    enginetest::installMessageHandler();
    QCoreApplication app(argc, argv);
    qRegisterMetaType<KaFrameTask*>("KaFrameTask*");
    qRegisterMetaType<KaPacket>("KaPacket");
    qRegisterMetaType<KaAlarmResultSharedPtr>("KaAlarmResultSharedPtr");
    qRegisterMetaType<KaFrameTaskStatus>("KaFrameTaskStatus");
    qRegisterMetaType<KaActivityPlotId>("KaActivityPlotId");
    return RUN_ALL_TESTS();
}
