// The load task the main window opens its sources with.
#ifndef KAWINDOWLOADER_H
#define KAWINDOWLOADER_H

#include <QString>
#include <QStringList>

#include "kaframetaskload.h"

// The loader of the main window: a load task that also says, with the
// number the window gave it, when its run ends. The window takes that end
// only from the loader it linked last; a replaced loader that ends later
// changes nothing.
class KaWindowLoader : public KaFrameTaskLoad
{
    Q_OBJECT

public:
    KaWindowLoader(const QStringList& urls, quint64 generation);

    quint64 generation() const { return mGeneration; }
    void processCore() override;

signals:
    // On the task's thread, after its last frame and before the thread
    // controller reports the end.
    void runEnded(quint64 generation);
    // Before runEnded, when the run ends with a failure: its text.
    void runFailed(quint64 generation, QString reason);

private:
    const quint64 mGeneration;
};

#endif // KAWINDOWLOADER_H
