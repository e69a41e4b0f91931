// The alarm task: runs the detection engine over every frame the store hands
// it, in frame order, and gives each result straight back to the store.
#ifndef KAFRAMETASKALARM_H
#define KAFRAMETASKALARM_H

#include "kaframetask.h"

class KaFrameStore;

class KaFrameTaskAlarm : public KaFrameTask
{
    Q_OBJECT

public:
    explicit KaFrameTaskAlarm(KaFrameStore* store, QObject* parent = nullptr);
    ~KaFrameTaskAlarm() override;

    // The engine, to be configured before the task runs.
    KaAlarm& alarm() { return mAlarm; }
    const KaAlarm& alarm() const { return mAlarm; }

    QString description() const override;
    void processCore() override;

signals:
    // On the task's thread, before each frame is fed.
    void calculationStarted();
    // Declared for listeners; results go to the store directly.
    void calculated(int frameno, KaAlarmResultSharedPtr result);

private:
    // Hands the result to the store while this task is still its consumer.
    void deliver(int frameno, const KaAlarmResultSharedPtr& result);

    KaAlarm mAlarm;
    KaFrameStore* mStore;
};

#endif // KAFRAMETASKALARM_H
