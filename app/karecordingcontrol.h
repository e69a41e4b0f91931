// The recording of a live stream, as the main window runs it: "Start Record"
// with its checks and questions, the record task it starts, the end of the
// recording when the user stops it, when a new source opens and when the
// stream ends, the alarm starts and ends the task is told, and the task's
// finish report. The window owns one and forwards to it.
#ifndef KARECORDINGCONTROL_H
#define KARECORDINGCONTROL_H

#include <QElapsedTimer>
#include <QFileInfo>
#include <QObject>
#include <QPointer>

#include <functional>

#include "kaframetaskrecord.h"
#include "karecordscan.h"

class KaFrameStore;
class KaThreadController;
class QAction;
class QStatusBar;
class QTimer;

namespace Ui {
class KaDialogConfigure;
}

class KaRecordingControl : public QObject
{
    Q_OBJECT

public:
    // Makes the record task; tests put in one with a clock of their own.
    using TaskMaker = std::function<KaFrameTaskRecord*(KaFrameStore*, QFileInfo, int, int, KaRecordingList)>;

    // What the recording uses of its window. The functions are asked at the
    // moment they matter.
    struct Window
    {
        QAction* action = nullptr; // "Start Record", checkable
        QStatusBar* statusBar = nullptr;
        const Ui::KaDialogConfigure* options = nullptr; // the recording options
        // A recording may run now: one live stream whose loader runs.
        std::function<bool()> offered;
        // The store takes nothing more of what the loader handed it (a full
        // store while play is off).
        std::function<bool()> storeBlocked;
        // The frame an alarm's end is dated at when the recording ends it.
        std::function<int()> alarmEndFrame;
        // The detectors' alarm state is cleared at each start.
        std::function<void()> clearAlarmState;
    };

    KaRecordingControl(const Window& window, KaFrameStore* store, KaThreadController& workers,
                       QObject* parent = nullptr);

    // "Start Record": starts a recording after its checks and questions, or
    // ends the running one.
    void toggle();
    // Ends a running recording: the end of a running alarm is reported to
    // it, every frame that entered the store so far is handed to it and
    // nothing later, and the record task is aborted and waited for, so that
    // its file is whole; "Start Record" is unchecked.
    void stop();
    // A new source has been linked: "Start Record" is offered for one live
    // stream only.
    void sourceOpened();
    // The loader linked last has ended: no recording without it. A running
    // recording ends once the store has taken what the loader handed it.
    void sourceEnded();
    // The thread controller's report of a record task's end. A recording
    // the window ended was answered then; one that ended on its own (a
    // failure) ends here.
    void taskFinished();

    // The alarm view's reports while results come: an avalanche alarm began
    // (true when the recording was told, once per alarm) or ended at frameno.
    bool reportAlarmStart(int frameno);
    void reportAlarmEnd(int frameno);

    bool running() const { return mRunning; }
    KaFrameTaskRecord* task() const { return mTask.data(); }
    // Seams for tests: a recording as if started, and the task maker (an
    // empty function restores the plain task).
    void setState(KaFrameTaskRecord* task, bool running);
    void setTaskMaker(TaskMaker maker) { mTaskMaker = std::move(maker); }

signals:
    // To the record task: an avalanche alarm began (true) or ended (false)
    // at that frame. The window passes it on as its own signal.
    void alarmOnOff(int framNo, bool state);

private:
    // The steps of a start; each false leaves without recording.
    bool askForDiskSpace(const QString& dir, KaRecordingList* imported);
    KaRecordingList collectImported(const QString& dir, double freePercent, const KaDiskSpace& space);
    void start(const QString& dir, KaRecordingList imported);
    // Leaving without starting: the user can correct the options and try
    // again.
    void leave();
    // The message box of an unusable recording directory, then leave().
    void refuse();
    // After the loader's end: ends the recording once the store has taken
    // what the loader handed it.
    void checkEnd();
    // The recording is over, whoever ended it.
    void ended();

    Window mWindow;
    KaFrameStore* mStore;
    KaThreadController& mWorkers;
    QPointer<KaFrameTaskRecord> mTask; // cleared when the recording ends
    bool mRunning = false;
    // The start of the current alarm was reported to the recording.
    bool mAlarmStartReported = false;
    // Recordings ended here whose finish report is due.
    int mReportsAnswered = 0;
    QTimer* mEndTimer = nullptr; // checkEnd while it waits
    QElapsedTimer mEndWaited;
    TaskMaker mTaskMaker;
};

#endif
