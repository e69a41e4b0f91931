/*
 * Runs one recording at a time from the checked action to the closed file. A start passes the
 * directory check, the disk space questions and a second look at the stream before the task is
 * connected, registered with the store and run. An end goes through stop(), which settles the
 * alarm, the store and the task in that order, or through the task's own finish report. When the
 * source ends, a timer polls the store first, so that queued frames still reach the recording.
 * mRunning and mAlarmStartReported decide which alarm signals go out.
 */
#include "karecordingcontrol.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QStatusBar>
#include <QTimer>

#include "kaaskuser.h"
#include "kadialogconfigure.h"
#include "kaframestore.h"
#include "kathreadcontroller.h"
#include "kawindowlog.h"
#include "ui_kadialogconfigure.h"

// The texts are the window's: their translations are kept under its name.

namespace {

// How long (ms) the window waits for a record task it ends to write what it
// was handed and close its file; a task that takes longer ends on its own.
constexpr unsigned long kRecordTaskWaitMs = 5000;

// After the loader's end, how often (ms) the window looks whether the store
// has taken the loader's last frames, and how long it waits for that at
// most before it ends the recording with the frames the store holds.
constexpr int kRecordEndPollMs = 20;
constexpr qint64 kRecordEndWaitMs = 20000;

} // namespace

KaRecordingControl::KaRecordingControl(const Window& window, KaFrameStore* store, KaThreadController& workers,
                                       QObject* parent)
    : QObject(parent), mWindow(window), mStore(store), mWorkers(workers)
{
}

void KaRecordingControl::toggle()
{
    if (mRunning) {
        stop();
        return;
    }
    // Disabled while the questions are open, so that the action cannot start a second recording
    // meanwhile. Each way out below sets its state again.
    mWindow.action->setEnabled(false);
    const Ui::KaDialogConfigure* opt = mWindow.options;
    const QString recPath = opt->lineEditRecPath->text();
    if (!kaRecordDirUsable(recPath)) {
        refuse();
        return;
    }
    QString dir = QDir(recPath).absolutePath();
    KaRecordingList imported;
    if (!askForDiskSpace(dir, &imported)) {
        leave();
        return;
    }
    // The stream may have ended, or another source been opened, while a
    // question was open.
    if (!mWindow.offered()) {
        // Unlike leave(), this keeps the action disabled: with nothing offered there is nothing to
        // try again.
        mWindow.action->setChecked(false);
        mWindow.action->setEnabled(false);
        mWindow.statusBar->showMessage(
            QCoreApplication::translate("KaMainWindow", "Recording not started: the stream has ended"));
        return;
    }
    if (opt->checkBoxRecSubfolder->isChecked()) {
        // The name resolves to seconds only. mkpath also succeeds for a folder that exists, so two
        // starts within one second share it.
        dir = QDir(dir).filePath(kaRecordSubfolderName(QDateTime::currentDateTimeUtc()));
        if (!QDir().mkpath(dir)) {
            refuse();
            return;
        }
    }
    start(dir, std::move(imported));
}

bool KaRecordingControl::askForDiskSpace(const QString& dir, KaRecordingList* imported)
{
    const KaDiskSpace space = kaDiskSpace(dir);
    // -1 stands for an unknown amount. Both the question about deleting and the limit below are
    // then skipped, and the recording may start.
    const double freePercent = space.ok ? space.freePercent : -1;
    if (mWindow.options->checkBoxRecImport->isChecked())
        *imported = collectImported(dir, freePercent, space);

    const int preserve = mWindow.options->spinBoxRecPreserveDiskSpace->value();
    // Reaching the limit exactly is enough: with 10 to preserve, 10.0 passes silently and 9.9
    // asks.
    if (freePercent < 0 || freePercent >= preserve)
        return true;
    const int answer = kaAskUser(
        {QMessageBox::Warning, QCoreApplication::translate("KaMainWindow", "Disk full"),
         QCoreApplication::translate("KaMainWindow", "%1 *.rrd0.gz files found for deleting!").arg(imported->size()),
         QCoreApplication::translate(
             "KaMainWindow",
             "Minimal free disk space (%3%) reached!\nContinue recording?\nCurrently available: %1% of %2")
             .arg(kaPercentText(freePercent), kaCapacityText(space.capacity), QString::number(preserve)),
         QMessageBox::Yes | QMessageBox::No, QMessageBox::No});
    return answer == QMessageBox::Yes;
}

KaRecordingList KaRecordingControl::collectImported(const QString& dir, double freePercent, const KaDiskSpace& space)
{
    // Abort makes the scan return an empty list, so the check after it skips the question about
    // deleting.
    KaRecordingList imported = kaCollectRecordings(dir, [](int count) {
        // The spelling is the text's key in the German catalogue: corrected
        // here, the question would no longer be translated.
        return kaAskUser({QMessageBox::Question,
                          QCoreApplication::translate("KaMainWindow", "Long duration of file scannning"),
                          QCoreApplication::translate("KaMainWindow", "%1 *.rrd0.gz files found.").arg(count),
                          QCoreApplication::translate("KaMainWindow", "Should I continue scanning and import files?"),
                          QMessageBox::Yes | QMessageBox::Abort, QMessageBox::Yes}) == QMessageBox::Yes;
    });
    if (freePercent < 0 || imported.isEmpty())
        return imported;
    const int answer = kaAskUser(
        {QMessageBox::Question, QCoreApplication::translate("KaMainWindow", "Found files for deleting"),
         QCoreApplication::translate("KaMainWindow", "%1 *.rrd0.gz files found for deleting!").arg(imported.size()),
         QCoreApplication::translate("KaMainWindow",
                                     "Delete files as necessary?\nOldest files first.\nCurrently available: %1% of %2")
             .arg(kaPercentText(freePercent), kaCapacityText(space.capacity)),
         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes});
    // Declining hands the task no imported files at all; otherwise the list is sorted to match the
    // "oldest first" promised in the question.
    if (answer == QMessageBox::No)
        imported.clear();
    else
        kaSortRecordings(imported);
    return imported;
}

void KaRecordingControl::start(const QString& dir, KaRecordingList imported)
{
    const int maxFiles = mWindow.options->spinBoxRecMaxFiles->value();
    const int preserve = mWindow.options->spinBoxRecPreserveDiskSpace->value();
    mTask = mTaskMaker ? mTaskMaker(mStore, QFileInfo(dir), maxFiles, preserve, imported)
                       : new KaFrameTaskRecord(mStore, QFileInfo(dir), maxFiles, preserve, imported, nullptr);
    // Connected before the task runs, so that it misses no alarm start; stop() takes the
    // connection away again.
    connect(this, &KaRecordingControl::alarmOnOff, mTask, &KaFrameTaskRecord::alarm);
    mWindow.clearAlarmState();
    mWindow.action->setChecked(true);
    mWindow.action->setEnabled(true);
    mRunning = true;
    mStore->registerConsumer(mTask);
    mWorkers.run(mTask);
}

void KaRecordingControl::leave()
{
    mWindow.action->setChecked(false);
    mWindow.action->setEnabled(true);
}

void KaRecordingControl::refuse()
{
    kaAskUser({QMessageBox::Warning, QCoreApplication::translate("KaMainWindow", "Error recording"),
               QCoreApplication::translate("KaMainWindow", "Record path is not writeable!"),
               QCoreApplication::translate("KaMainWindow", "Recording not possible! Choose a new path!"),
               QMessageBox::Ok, QMessageBox::Ok});
    leave();
}

void KaRecordingControl::stop()
{
    // A stop by the user or by a new source can come while the timer still waits for the store.
    if (mEndTimer)
        mEndTimer->stop();
    if (!mRunning)
        return;
    // Must come before ended(), which clears both flags reportAlarmEnd() tests; afterwards no end
    // would be emitted. A negative frame number is reported as 0.
    reportAlarmEnd(std::max(0, mWindow.alarmEndFrame()));
    // Kept in a local because ended() clears mTask. It is null when the task object is already
    // gone, and then there is nothing to finish or wait for.
    KaFrameTaskRecord* task = mTask.data();
    ended();
    if (!task)
        return;
    disconnect(this, &KaRecordingControl::alarmOnOff, task, &KaFrameTaskRecord::alarm);
    // The store hands over its frames before the abort; in the other order the task could end
    // without the last ones.
    mStore->finishConsumer(task);
    // The task's finish report comes later and finds the recording ended.
    ++mReportsAnswered;
    // A timeout changes nothing here but the log: the recording already counts as ended, and a new
    // one may start while the old task still writes.
    mWorkers.abort(task);
    if (!mWorkers.waitForTask(task, kRecordTaskWaitMs))
        qCDebug(kaLogWindow) << "mnw: the record task" << task << "is still writing; it ends on its own";
}

void KaRecordingControl::ended()
{
    // Leaves the action's enabled state alone, since only the source decides whether another
    // recording is offered.
    mRunning = false;
    mAlarmStartReported = false;
    mTask = nullptr;
    mWindow.action->setChecked(false);
}

void KaRecordingControl::sourceOpened()
{
    mWindow.action->setEnabled(mWindow.offered());
}

void KaRecordingControl::sourceEnded()
{
    // Disabled even while a recording runs on, so the user cannot toggle it while the store
    // drains.
    mWindow.action->setEnabled(false);
    if (!mRunning)
        return;
    // The loader's last frames may still wait in the store's input: the
    // recording ends once the store has taken them.
    if (!mEndTimer) {
        mEndTimer = new QTimer(this);
        mEndTimer->setInterval(kRecordEndPollMs);
        connect(mEndTimer, &QTimer::timeout, this, &KaRecordingControl::checkEnd);
    }
    // Restarted for each source end, and before checkEnd(), which measures its deadline with it.
    // If the store is already empty, checkEnd() ends the recording at once and the timer is not
    // started.
    mEndWaited.start();
    checkEnd();
    if (mRunning)
        mEndTimer->start();
}

void KaRecordingControl::checkEnd()
{
    // A blocked store would never empty its queue, so waiting for it would only use up the whole
    // deadline.
    const bool taken = mStore->queuedBytes() == 0 || mWindow.storeBlocked();
    if (mRunning && !taken && mEndWaited.elapsed() < kRecordEndWaitMs)
        return;
    // Also reached when the task ended by itself during the wait: mRunning is then false, the
    // timer stops and stop() returns early.
    if (mEndTimer)
        mEndTimer->stop();
    stop();
}

void KaRecordingControl::taskFinished()
{
    // Reports of recordings ended by stop() are only counted off. Example: stop() raises the count
    // to 1 and a new recording starts; the old task's late report lowers it to 0 and leaves the
    // new one running. A report at count 0 means the current task ended on its own.
    if (mReportsAnswered > 0)
        --mReportsAnswered;
    else
        ended();
}

bool KaRecordingControl::reportAlarmStart(int frameno)
{
    // Repeated starts within one alarm return false and emit nothing, until reportAlarmEnd()
    // clears the flag.
    if (!mRunning || mAlarmStartReported)
        return false;
    mAlarmStartReported = true;
    emit alarmOnOff(frameno, true);
    return true;
}

void KaRecordingControl::reportAlarmEnd(int frameno)
{
    if (mRunning && mAlarmStartReported)
        emit alarmOnOff(frameno, false);
    mAlarmStartReported = false;
}

void KaRecordingControl::setState(KaFrameTaskRecord* task, bool running)
{
    // Sets the state only: the task is neither connected to alarmOnOff nor registered with the
    // store.
    mTask = task;
    mRunning = running;
    if (!running)
        mAlarmStartReported = false;
}
