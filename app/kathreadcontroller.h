// Runs tasks on pooled threads, aborts and unlinks them, waits for them and
// reports the end of every run.
#ifndef KATHREADCONTROLLER_H
#define KATHREADCONTROLLER_H

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>

#include "kaframetask.h"
#include "kathreadpool.h"
#include "kaworker.h"

class KaThreadController : public QObject
{
    Q_OBJECT

public:
    explicit KaThreadController(QObject* parent = nullptr);
    // Neither aborts nor waits: the owner calls abortAll() and waitForDone()
    // first. Finished tasks still waiting for deletion are deleted.
    ~KaThreadController() override;

    // Starts the task's process() on a pooled thread (GUI thread).
    void run(KaFrameTask* task);

    // Each aborts before it unlinks: a push waiting for a consumer holds the
    // task's consumer-list mutex until the abort ends the wait. Tasks that
    // are not running are ignored.
    void abort(KaFrameTask* task);
    void abortAll();
    template <class T>
    void abortAllOfType();

    // True once every run has reported back (finishedTask emitted). On the
    // controller's thread it then also deletes the finished tasks marked
    // for deletion whose deletion is still pending.
    bool waitForDone(unsigned long timeout);
    // True once the task's run has ended (also when it was not running),
    // false when timeoutMs pass first. Its report may still be on its way.
    bool waitForTask(const KaFrameTask* task, unsigned long timeoutMs);

    // Aborts every task and waits at most `timeout` ms for all runs to end.
    // Returns the descriptions of the tasks still running then (empty when
    // all ended), each also named in a warning line of the output.
    QStringList shutdown(unsigned long timeout);

    int runningCount() const;
    const KaThreadPool& threadPool() const { return mThreadPool; }

signals:
    void finishedTask(QString taskName, QString taskDescription, KaFrameTaskStatus exitCode, QString errorString);

public slots:
    // Called directly by the worker at the end of its run, on its thread.
    void workerFinished(KaWorker* worker);

private slots:
    // On the controller's thread, through its event loop.
    void deleteFinishedTasks();

private:
    KaThreadPool mThreadPool;
    QList<KaWorker*> mWorkers;
    mutable std::recursive_mutex mWorkersMutex;
    // Woken whenever a run ends; waited on with mWorkersMutex.
    std::condition_variable_any mWorkerEnded;

    // Finished tasks marked for deletion; they belong to the controller's
    // thread and are deleted there, never on their worker's thread.
    std::mutex mFinishedMutex;
    QList<KaFrameTask*> mFinishedTasks;
};

template <class T>
void KaThreadController::abortAllOfType()
{
    std::lock_guard<std::recursive_mutex> lock(mWorkersMutex);
    QList<KaFrameTask*> tasks;
    for (KaWorker* w : qAsConst(mWorkers)) {
        if (dynamic_cast<T*>(w->task())) {
            w->abort();
            tasks.append(w->task());
        }
    }
    for (KaFrameTask* t : qAsConst(tasks))
        t->deregisterAll();
}

#endif // KATHREADCONTROLLER_H
