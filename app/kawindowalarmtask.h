// The alarm task the main window runs its detection with.
#ifndef KAWINDOWALARMTASK_H
#define KAWINDOWALARMTASK_H

#include <atomic>

#include "kaframetaskalarm.h"

// The alarm task of the main window: says, when its run ends, whether the
// window itself replaced it (a restart of the detection), so that the end
// of a task the window stopped for its own reasons is not reported as the
// user's abort.
class KaWindowAlarmTask : public KaFrameTaskAlarm
{
    Q_OBJECT

public:
    explicit KaWindowAlarmTask(KaFrameStore* store);

    // Called by the window before it aborts the task to start another.
    void markReplaced() { mReplaced.store(true); }
    void processCore() override;

signals:
    // On the task's thread, before the thread controller reports the end:
    // replaced is true when the window had marked the task.
    void runEnded(bool replaced);

private:
    std::atomic<bool> mReplaced{false};
};

#endif // KAWINDOWALARMTASK_H
