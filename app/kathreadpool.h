// Reusable threads for the tasks.
#ifndef KATHREADPOOL_H
#define KATHREADPOOL_H

#include <QList>
#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <mutex>

class QThread;

class KaThreadPool : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int mMaxThreadCount READ maxThreadCount WRITE setMaxThreadCount)

public:
    explicit KaThreadPool(QObject* parent = nullptr);
    // Deletes the idle threads, each after it has finished; working threads
    // are left alone.
    ~KaThreadPool() override;

    // The oldest idle thread, or a new one when none is idle (whatever
    // create says: there is no upper bound). The pool owns it.
    QThread* aquireThread(bool create);
    void releaseThread(QThread* t);

    // True once no thread is handed out. Each thread is waited for at most
    // timeout ms (KA_WAIT_FOREVER: without limit), so the total may exceed it.
    bool waitForDone(unsigned long timeout);

    int activeThreadCount() const;
    // Recorded only.
    int maxThreadCount() const;
    void setMaxThreadCount(int count);

public slots:
    void finished(QThread* t);

private:
    mutable std::mutex mMutex;
    std::condition_variable mReleased; // signalled by every release
    QList<QThread*> mThreadsAvailable;
    QList<QThread*> mThreadsWorking;
    int32_t mMaxThreadCount = 8;
};

#endif // KATHREADPOOL_H
