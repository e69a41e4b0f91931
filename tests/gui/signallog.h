// A record of a signal's emissions for signals that worker threads emit.
//
// QSignalSpy appends each emission to its own list on the emitting thread,
// without a lock. For a signal of the engine that is a worker's thread: two
// runs that end together (a reopen aborts the loader and the alarm task at
// once, and both report their end) grow the list at the same time, and a
// test that reads the list while a report comes reads it as it is being
// reallocated. Either corrupts the heap, and the crash comes later and
// elsewhere. Here every emission is added under a mutex and the test reads
// copies.
#ifndef SIGNALLOG_H
#define SIGNALLOG_H

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>

namespace guitest {

class SignalLog
{
public:
    template <typename Sender, typename... Args>
    SignalLog(const Sender* sender, void (Sender::*signal)(Args...)) : mState(std::make_shared<State>())
    {
        // The records are shared with the connection, so that an emission
        // in flight while the log goes still finds them.
        const std::shared_ptr<State> state = mState;
        QObject::connect(
            sender, signal, &mContext,
            [state](Args... args) {
                const QList<QVariant> record{QVariant::fromValue(args)...};
                std::lock_guard<std::mutex> lock(state->mutex);
                state->records.append(record);
            },
            Qt::DirectConnection);
    }

    SignalLog(const SignalLog&) = delete;
    SignalLog& operator=(const SignalLog&) = delete;

    int count() const
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        return mState->records.size();
    }

    // The arguments of every emission so far, in the order they were added.
    QList<QList<QVariant>> records() const
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        return mState->records;
    }

    // The emissions whose first argument is the text (a task's name, for
    // the thread controller's finishedTask).
    int countFirst(const QString& first) const
    {
        int n = 0;
        for (const QList<QVariant>& r : records())
            n += !r.isEmpty() && r.first().toString() == first;
        return n;
    }

private:
    struct State
    {
        std::mutex mutex;
        QList<QList<QVariant>> records;
    };

    QObject mContext;
    std::shared_ptr<State> mState;
};

} // namespace guitest

#endif // SIGNALLOG_H
