/*
 * work() stays in the task's process() until it returns, then reports to the controller; abort()
 * runs on its caller's thread.
 */
#include "kaworker.h"

#include "kaframetask.h"
#include "kathreadcontroller.h"

KaWorker::KaWorker(KaFrameTask* task, KaThreadController* ctrl, QObject* parent)
    : QObject(parent), mTask(task), mController(ctrl)
{
}

void KaWorker::abort()
{
    mTask->abort();
}

void KaWorker::work()
{
    mTask->process();
    mController->workerFinished(this);
}
