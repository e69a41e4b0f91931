// The one wait of the tests: a condition polled until it holds or a bound
// passes. Between polls the calling thread's events are handled (queued
// signals, timers, deferred deletes), when the thread has an event loop,
// and the thread sleeps briefly; a thread without one only sleeps. The
// helper files of the test folders name the bound their waits use
// (kWaitMs); the default here is generous for any of them.
#ifndef TESTS_WAIT_UNTIL_H
#define TESTS_WAIT_UNTIL_H

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>

#include <chrono>
#include <functional>
#include <thread>

namespace testwait {

constexpr int kWaitMs = 20000;

// True when pred holds within ms milliseconds.
inline bool waitUntil(const std::function<bool()>& pred, int ms = kWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Outside an event loop a deleteLater would wait for the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace testwait

#endif // TESTS_WAIT_UNTIL_H
