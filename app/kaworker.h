// Runs one task on the thread it is moved to.
#ifndef KAWORKER_H
#define KAWORKER_H

#include <QObject>

class KaFrameTask;
class KaThreadController;

class KaWorker : public QObject
{
    Q_OBJECT

public:
    KaWorker(KaFrameTask* task, KaThreadController* ctrl, QObject* parent = nullptr);

    void abort();
    KaFrameTask* task() const { return mTask; }

public slots:
    // The task's run, then the report to the controller; on the worker's
    // thread.
    void work();

private:
    KaFrameTask* mTask;
    KaThreadController* mController;
};

#endif // KAWORKER_H
