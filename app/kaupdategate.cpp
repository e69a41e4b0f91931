/*
 * Decides from one time stamp and one pending flag whether a display update may start now or has
 * to wait.
 */
#include "kaupdategate.h"

#include <QElapsedTimer>

#include <memory>

KaUpdateGate::KaUpdateGate()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    mClock = [timer] { return timer->elapsed(); };
}

void KaUpdateGate::setClock(Clock clock)
{
    mClock = std::move(clock);
}

qint64 KaUpdateGate::now() const
{
    return mClock();
}

bool KaUpdateGate::request()
{
    const qint64 t = now();
    if (mStamp != 0 && t - (mStamp - 1) < kWindowMs) {
        mPending = true;
        return false;
    }
    // The added 1 keeps a request accepted at clock value 0 apart from "none": it stores 1,
    // refuses requests up to 199 and accepts one at 200.
    mStamp = t + 1;
    mPending = false;
    return true;
}

void KaUpdateGate::done()
{
    mStamp = 0;
}

qint64 KaUpdateGate::msUntilDue() const
{
    if (!mPending)
        return -1;
    if (mStamp == 0)
        return 0;
    const qint64 left = kWindowMs - (now() - (mStamp - 1));
    return left > 0 ? left : 0;
}
