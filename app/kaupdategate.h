// The rule that paces display updates: at most one extraction round per
// 200 ms, ending always on the newest request.
#ifndef KAUPDATEGATE_H
#define KAUPDATEGATE_H

#include <QtGlobal>

#include <functional>

// Paces display updates. A request is accepted when none is outstanding or
// the last accepted one is at least 200 ms old; a request that comes too
// early is remembered (the newest replaces older ones) and is due once the
// outstanding result has been shown or the window has passed, so the
// display always ends on the newest request. The clock is monotonic (a
// wall clock stepped back must not freeze the display); tests inject one.
class KaUpdateGate
{
public:
    using Clock = std::function<qint64()>; // milliseconds, never decreasing

    static constexpr qint64 kWindowMs = 200;

    KaUpdateGate();

    void setClock(Clock clock);
    qint64 now() const;

    // True when the request may start extractions now; it is then the
    // outstanding one. False: it is kept as the pending request.
    bool request();
    // The outstanding result has been shown (or there was none to show).
    void done();
    // A request was accepted but an extraction it needs could not start;
    // the request stays pending so that it is repeated.
    void markPending() { mPending = true; }

    bool pending() const { return mPending; }
    bool outstanding() const { return mStamp != 0; }
    // Milliseconds until a pending request may be accepted: 0 when it may
    // be now, -1 when nothing is pending.
    qint64 msUntilDue() const;
    // The time of the outstanding request (0: none), for display only.
    qint64 stamp() const { return mStamp; }

private:
    Clock mClock;
    qint64 mStamp = 0; // clock value + 1 of the outstanding request; 0: none
    bool mPending = false;
};

#endif // KAUPDATEGATE_H
