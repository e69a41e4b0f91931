/*
 * Keeps QThread objects for reuse by moving them between an idle and a working list under one
 * mutex. aquireThread hands a thread out without starting it; starting and quitting it is the
 * caller's part. releaseThread puts it back and wakes waitForDone, and since a worker may call it
 * from the very thread it releases, an idle thread can still be running.
 */
#include "kathreadpool.h"

#include <QThread>

#include <chrono>

#include "kaframequeue.h"

KaThreadPool::KaThreadPool(QObject* parent) : QObject(parent)
{
}

KaThreadPool::~KaThreadPool()
{
    QList<QThread*> idle;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        idle.swap(mThreadsAvailable);
    }
    for (QThread* t : qAsConst(idle)) {
        t->quit();
        // Deleting a QThread that is still running ends the program, hence the wait.
        t->wait();
        delete t;
    }
}

QThread* KaThreadPool::aquireThread(bool)
{
    std::lock_guard<std::mutex> lock(mMutex);
    QThread* t = mThreadsAvailable.isEmpty() ? new QThread : mThreadsAvailable.takeFirst();
    mThreadsWorking.append(t);
    return t;
}

void KaThreadPool::releaseThread(QThread* t)
{
    // Notified under the lock: a waiter that sees the thread released may
    // destroy the pool at once.
    std::lock_guard<std::mutex> lock(mMutex);
    mThreadsWorking.removeOne(t);
    mThreadsAvailable.append(t);
    mReleased.notify_all();
}

void KaThreadPool::finished(QThread* t)
{
    releaseThread(t);
}

bool KaThreadPool::waitForDone(unsigned long timeout)
{
    std::unique_lock<std::mutex> lock(mMutex);
    // The limit starts anew on each pass: three busy threads and 100 ms can take nearly 300 ms.
    while (!mThreadsWorking.isEmpty()) {
        QThread* t = mThreadsWorking.first();
        auto done = [this, t] { return !mThreadsWorking.contains(t); };
        if (timeout >= KA_WAIT_FOREVER)
            mReleased.wait(lock, done);
        else if (!mReleased.wait_for(lock, std::chrono::milliseconds(timeout), done))
            return false;
    }
    return true;
}

int KaThreadPool::activeThreadCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mThreadsWorking.size();
}

int KaThreadPool::maxThreadCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mMaxThreadCount;
}

void KaThreadPool::setMaxThreadCount(int count)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mMaxThreadCount = count;
}
