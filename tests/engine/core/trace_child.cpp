// The engine's traces in a process of its own, written through Qt's own
// message handler as the program writes them: a store on a thread of the
// controller, two frames of which the second does not fit the memory
// budget, a result for a frame it never held (a warning), the end.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaType>

#include <chrono>
#include <thread>

#include "kaframestore.h"
#include "kathreadcontroller.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<KaFrameTaskStatus>("KaFrameTaskStatus");
    KaThreadController ctrl;
    KaFrameStore store;
    store.setMaxFrames(10, 10);
    // One frame is always taken; the next one is over the budget.
    store.setMemoryBudget(1);
    ctrl.run(&store);
    const NyFrame fr(3);
    store.consume(QList<KaPacket>{KaPacket(fr, 0), KaPacket(fr, 0)});
    QElapsedTimer waited;
    waited.start();
    while (store.framenoEnd() < 1 && waited.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    store.onAlarmCalculated(1000, KaAlarmResultSharedPtr());
    ctrl.abortAll();
    return store.framenoEnd() == 1 && ctrl.waitForDone(20000) ? 0 : 1;
}
