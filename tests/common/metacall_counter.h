// Counts the queued calls (QMetaCallEvent) that reach one object: how many
// events a producer on another thread has put into that object's queue.
#ifndef TESTS_COMMON_METACALL_COUNTER_H
#define TESTS_COMMON_METACALL_COUNTER_H

#include <QEvent>
#include <QObject>

namespace testevents {

class MetaCallCounter : public QObject
{
public:
    explicit MetaCallCounter(QObject* watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MetaCall)
            ++calls;
        return false;
    }
    int calls = 0;
};

} // namespace testevents

#endif
