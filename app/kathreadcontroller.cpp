#include "kathreadcontroller.h"

#include <QDebug>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <new>

#include "kaenginelog.h"

KaThreadController::KaThreadController(QObject* parent) : QObject(parent)
{
}

KaThreadController::~KaThreadController()
{
    deleteFinishedTasks();
}

void KaThreadController::run(KaFrameTask* task)
{
    std::lock_guard<std::recursive_mutex> lock(mWorkersMutex);
    QThread* t = mThreadPool.aquireThread(true);
    t->setObjectName(task->name());
    KaWorker* worker = new KaWorker(task, this, nullptr);
    mWorkers.append(worker);
    connect(t, &QThread::started, worker, &KaWorker::work);
    if (t->isRunning()) {
        // A reused thread that has not yet left its previous run.
        qCDebug(kaLogController) << "ctl: thread is still running!";
        t->quit();
        t->wait();
    }
    worker->moveToThread(t);
    t->start(QThread::InheritPriority);
    qCDebug(kaLogController) << "ctl:" << worker << "started" << task << t;
}

void KaThreadController::abort(KaFrameTask* task)
{
    std::lock_guard<std::recursive_mutex> lock(mWorkersMutex);
    for (KaWorker* w : qAsConst(mWorkers)) {
        if (w->task() == task) {
            w->abort();
            task->deregisterAll();
            return;
        }
    }
}

void KaThreadController::abortAll()
{
    std::lock_guard<std::recursive_mutex> lock(mWorkersMutex);
    for (KaWorker* w : qAsConst(mWorkers))
        w->abort();
    for (KaWorker* w : qAsConst(mWorkers))
        w->task()->deregisterAll();
}

bool KaThreadController::waitForDone(unsigned long timeout)
{
    const bool done = mThreadPool.waitForDone(timeout);
    if (done && QThread::currentThread() == thread())
        deleteFinishedTasks();
    return done;
}

bool KaThreadController::waitForTask(const KaFrameTask* task, unsigned long timeoutMs)
{
    std::unique_lock<std::recursive_mutex> lock(mWorkersMutex);
    return mWorkerEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this, task] {
        return std::none_of(mWorkers.cbegin(), mWorkers.cend(),
                            [task](const KaWorker* w) { return w->task() == task; });
    });
}

QStringList KaThreadController::shutdown(unsigned long timeout)
{
    abortAll();
    if (waitForDone(timeout))
        return {};
    QStringList stuck;
    std::lock_guard<std::recursive_mutex> lock(mWorkersMutex);
    for (KaWorker* w : qAsConst(mWorkers)) {
        stuck << w->task()->description();
        qWarning() << "ctl:"
                   << "task" << w->task()->description() << "did not end within" << timeout << "ms of its abort";
    }
    return stuck;
}

int KaThreadController::runningCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mWorkersMutex);
    return mWorkers.size();
}

void KaThreadController::workerFinished(KaWorker* worker)
{
    KaFrameTask* task = worker->task();
    QThread* t;
    {
        std::lock_guard<std::recursive_mutex> lock(mWorkersMutex);
        t = worker->thread();
        qCDebug(kaLogController) << "ctl:" << worker << "finished" << task << t;
        mWorkers.removeAll(worker);
    }
    mWorkerEnded.notify_all();
    t->quit();

    // Out of memory here would leave the thread unreleased and the pool's
    // waitForDone waiting for ever: the report is given up instead.
    try {
        emit finishedTask(task->name(), task->description(), task->exitCode(), task->errorString());
    } catch (const std::bad_alloc&) {
        qWarning() << "ctl: out of memory, the end of" << task << "is not reported";
    }

    if (task->deleteOnFinished()) {
        // The task object belongs to the controller's thread, where other
        // code may still hold it; it is deleted there.
        try {
            {
                std::lock_guard<std::mutex> lock(mFinishedMutex);
                mFinishedTasks.append(task);
            }
            // By name, so that the queued call is made by the toolkit alone
            // and carries nothing of this thread's but the controller itself.
            QMetaObject::invokeMethod(this, "deleteFinishedTasks", Qt::QueuedConnection);
        } catch (const std::bad_alloc&) {
            // The task is left undeleted; the run has ended all the same.
        }
    }
    delete worker;

    // Last, so that waitForDone does not return while this thread still
    // uses its task.
    mThreadPool.releaseThread(t);
}

void KaThreadController::deleteFinishedTasks()
{
    QList<KaFrameTask*> tasks;
    {
        std::lock_guard<std::mutex> lock(mFinishedMutex);
        tasks.swap(mFinishedTasks);
    }
    qDeleteAll(tasks);
}
