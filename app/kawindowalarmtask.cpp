/*
 * Runs the base alarm task and emits runEnded whether it returns or throws; exceptions travel on.
 */
#include "kawindowalarmtask.h"

KaWindowAlarmTask::KaWindowAlarmTask(KaFrameStore* store) : KaFrameTaskAlarm(store)
{
}

void KaWindowAlarmTask::processCore()
{
    try {
        KaFrameTaskAlarm::processCore();
    } catch (...) {
        emit runEnded(mReplaced.load());
        throw;
    }
    emit runEnded(mReplaced.load());
}
