#include "kaframetaskalarm.h"

#include "kaframestore.h"

KaFrameTaskAlarm::KaFrameTaskAlarm(KaFrameStore* store, QObject* parent)
    : KaFrameTask(kaTaskName(KaTaskKind::Alarm), true, parent), mStore(store)
{
}

KaFrameTaskAlarm::~KaFrameTaskAlarm() = default;

QString KaFrameTaskAlarm::description() const
{
    return name();
}

void KaFrameTaskAlarm::deliver(int frameno, const KaAlarmResultSharedPtr& result)
{
    // Once unlinked from the store (a reopened source, a restarted
    // detection) this task's frame numbers may name other frames: its result
    // must not reach them. Unlinking takes this task's consumer-list mutex,
    // so holding it here makes the test and the delivery one step; the
    // store's frames mutex comes after it in the lock order.
    std::lock_guard<std::mutex> lock(consumersMutex());
    if (producer() != mStore || !mStore)
        return;
    mStore->onAlarmCalculated(this, frameno, result);
}

void KaFrameTaskAlarm::processCore()
{
    while (!isAborted()) {
        KaPacket p = mQueueIn.dequeue(KA_WAIT_FOREVER);
        if (isAborted())
            break;
        // The wait ends with a packet or an abort; an empty wake-up carries
        // no frame to evaluate.
        if (!p.hasFrame())
            continue;
        emit calculationStarted();
        // The engine converts the frame while it evaluates it; the result
        // keeps the frame, not its matrix, and makes that again on request.
        NyFrame& frame = p.frame();
        mAlarm.feed(frame, frame.timestamp());
        deliver(p.frameno(), mAlarm.result());
    }
}
