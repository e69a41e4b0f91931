// The source's state in the status bar: a live stream that has gone silent,
// a link that has ended, a live stream whose view is paused, a file list
// that waits for the user, and the progress over a list of files.

#include "kamainwindow.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QMutexLocker>
#include <QProgressBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

#include "kacommandline.h"
#include "kasourcestatus.h"
#include "katimezoneaction.h"
#include "kawindowloader.h"
#include "ui_kamainwindow.h"

namespace {

// How often (ms) the window looks at the source.
constexpr int kSourceCheckMs = 250;
// The widest the status-bar text grows (px); its tool tip holds all of it.
constexpr int kSourceTextWidth = 560;

} // namespace

void KaMainWindow::setSourceClock(SourceClock clock)
{
    mSourceClock = std::move(clock);
}

qint64 KaMainWindow::sourceNow() const
{
    if (mSourceClock)
        return mSourceClock();
    // A change of the system's time neither raises nor hides a warning.
    static const struct Monotonic
    {
        Monotonic() { timer.start(); }
        QElapsedTimer timer;
    } monotonic;
    return monotonic.timer.elapsed();
}

qint64 KaMainWindow::sourceWallNow() const
{
    return mSourceClock ? mSourceClock() : QDateTime::currentMSecsSinceEpoch();
}

bool KaMainWindow::sourceIsStream() const
{
    // Before its first frame, the first source is the one being opened.
    return kaIsStreamAddress(mSourceNames.value(std::max(0, mSourceIndex)));
}

void KaMainWindow::watchSource(KaWindowLoader* loader)
{
    mSourceGeneration = loader->generation();
    mSourceNames = mFileNames;
    mSourceFrames = 0;
    mSourceIndex = -1;
    mSourceIndexStart = 0;
    mSourceFilesRead = 0;
    mSourceStarts.clear();
    mSourceStoredStart = 0;
    mSourceLastMs = sourceNow();
    mSourceLastWall = sourceWallNow();
    mSourcePeriodMs = -1.0;
    mSourceSilent = false;
    mSourceEnded = false;
    mSourceFailure.clear();
    mSourceLinkLost.clear();

    const quint64 generation = mSourceGeneration;
    // Reported on the loader's thread, as often as every frame: gathered by
    // the feed and taken at the display's pace.
    KaDisplayFeed* feed = mFeed;
    connect(
        loader, &KaFrameTaskLoad::framesRead, feed,
        [feed, generation](int source, int frames) { feed->noteSourceRead(generation, source, frames); },
        Qt::DirectConnection);
    connect(loader, &KaWindowLoader::runFailed, this,
            [this](quint64 g, const QString& reason) { onSourceFailed(g, reason); });
    connect(loader, &KaWindowLoader::runEnded, this, [this](quint64 g) { onSourceEnded(g); });

    if (!mSourceTimer) {
        mSourceTimer = new QTimer(this);
        mSourceTimer->setInterval(kSourceCheckMs);
        connect(mSourceTimer, &QTimer::timeout, this, &KaMainWindow::checkSource);
    }
    mSourceTimer->start();
    showSourceState();
    showProgress();
}

void KaMainWindow::onSourceFramesRead(quint64 generation, int source, int frames)
{
    if (generation != mSourceGeneration || frames <= mSourceFrames)
        return;
    const qint64 now = sourceNow();
    if (source != mSourceIndex) {
        // Reported at its first frame: the frames before it belong to the
        // sources before it, which the loader is done with.
        mSourceIndex = source;
        mSourceIndexStart = frames - 1;
        mSourceStarts.emplace_back(frames - 1, source);
        noteSourcesStored();
    }
    if (mSourceSilent) {
        mSourceSilent = false;
        const qint64 silentSeconds = (now - mSourceLastMs) / 1000;
        logSourceEvent(QStringLiteral("DATA AGAIN"),
                       tr("Data from the radar again at %1, after %2 s of silence")
                           .arg(kaSourceTimeText(sourceWallNow(), mTimezoneAction->mSpinBox->value()))
                           .arg(silentSeconds));
    } else if (mSourceFrames > 0) {
        // The time from the opening to the first frame is no frame period,
        // nor is a silence that has just ended.
        const double period = double(now - mSourceLastMs) / (frames - mSourceFrames);
        mSourcePeriodMs = mSourcePeriodMs < 0.0 ? period : 0.9 * mSourcePeriodMs + 0.1 * period;
    }
    mSourceFrames = frames;
    mSourceLastMs = now;
    mSourceLastWall = sourceWallNow();
    showSourceState();
    showProgress();
}

void KaMainWindow::noteSourcesStored()
{
    // Files are read ahead of the ring: one counts as read once its first
    // frame is stored, so that every file before it is in the ring whole.
    // Frames of a file list are numbered as they were read.
    const int stored = mDataRangeStart + mDataRangeLength;
    while (!mSourceStarts.empty() && mSourceStarts.front().first < stored) {
        mSourceStoredStart = mSourceStarts.front().first;
        mSourceFilesRead = std::max(mSourceFilesRead, mSourceStarts.front().second);
        mSourceStarts.pop_front();
    }
}

void KaMainWindow::onSourceFailed(quint64 generation, const QString& reason)
{
    if (generation == mSourceGeneration)
        mSourceFailure = reason;
}

void KaMainWindow::onSourceEnded(quint64 generation)
{
    if (generation != mSourceGeneration || mSourceEnded)
        return;
    // What the loader reported before its end is taken first: whether it
    // read a frame at all, and up to which.
    mFeed->flush();
    mSourceEnded = true;
    mSourceFilesRead = mSourceNames.size();
    if (sourceIsStream()) {
        // No reconnection: the operator sees that the link has gone, when and
        // why, until a reopen.
        const QString when = kaSourceTimeText(sourceWallNow(), mTimezoneAction->mSpinBox->value());
        const QString reason = mSourceFailure.isEmpty() ? tr("the radar closed the connection") : mSourceFailure;
        const bool never = mSourceFrames == 0;
        mSourceLinkLost =
            (never ? tr("No link to the radar at %1: %2") : tr("Link to the radar lost at %1: %2")).arg(when, reason);
        mSourceSilent = false;
        logSourceEvent(never ? QStringLiteral("LINK FAILED") : QStringLiteral("LINK LOST"), mSourceLinkLost);
    }
    showSourceState();
    showProgress();
}

void KaMainWindow::checkSource()
{
    if (!mSourceEnded && !mSourceSilent && sourceIsStream() &&
        sourceNow() - mSourceLastMs > kaSilenceLimitMs(mSourcePeriodMs)) {
        mSourceSilent = true;
        logSourceEvent(QStringLiteral("NO DATA"),
                       tr("No data from the radar since %1")
                           .arg(kaSourceTimeText(mSourceLastWall, mTimezoneAction->mSpinBox->value())));
    }
    showSourceState();
}

QString KaMainWindow::sourceState(bool* warning) const
{
    *warning = true;
    if (!mSourceLinkLost.isEmpty())
        return mSourceLinkLost;
    if (mSourceSilent)
        return tr("No data from the radar since %1")
            .arg(kaSourceTimeText(mSourceLastWall, mTimezoneAction->mSpinBox->value()));
    *warning = false;
    if (mSourceGeneration == 0 || ui->playAction->isChecked())
        return QString();
    // A live stream goes on while its view is paused: the frames held stay
    // as they are, the new ones are evaluated (and recorded) all the same.
    if (mStreamInput) {
        if (mSourceEnded)
            return QString();
        // Short enough to show whole beside the lights on a 1280 pixel screen.
        return (mRecording->running() ? tr("View paused, %1 kept; all evaluated and recorded. Play to follow it again")
                                      : tr("View paused, %1 kept; all evaluated. Play to follow it again"))
            .arg(mFrameStore->frameCount());
    }
    // A file list stops when the ring is full and play is off: the loader,
    // or the frames it has handed on, wait for "Play" or "Next Batch".
    if ((mSourceEnded && mFrameStore->queuedBytes() == 0) || !mFrameStore->isFull())
        return QString();
    return tr("Frames kept: %1, %2 of %3 files read. Play or Next Batch to go on")
        .arg(mFrameStore->frameCount())
        .arg(mSourceFilesRead)
        .arg(mSourceNames.size());
}

void KaMainWindow::showSourceState()
{
    bool warning = false;
    const QString text = sourceState(&warning);
    if (!mStatusLabelSource) {
        if (text.isEmpty())
            return;
        // Permanent, so that the passing messages of the status bar do not
        // hide it; left of the coordinates and the lights.
        mStatusLabelSource = new QLabel;
        mStatusLabelSource->setObjectName(QStringLiteral("statusSourceState"));
        statusBar()->insertPermanentWidget(0, mStatusLabelSource);
    }
    if (mSourceStateShown == text && mStatusLabelSource->isHidden() == text.isEmpty())
        return;
    mSourceStateShown = text;
    mStatusLabelSource->setToolTip(text);
    mStatusLabelSource->setText(mStatusLabelSource->fontMetrics().elidedText(text, Qt::ElideRight, kSourceTextWidth));
    mStatusLabelSource->setStyleSheet(warning ? QStringLiteral("QLabel { color: #c00000; font-weight: bold; }")
                                              : QString());
    mStatusLabelSource->setVisible(!text.isEmpty());
}

void KaMainWindow::showProgress()
{
    // While a list of files is read, the bar shows how much of the list has
    // been read; otherwise, and once all is read, the detection's progress
    // over the frames held.
    const int files = mSourceNames.size();
    if (mSourceGeneration != 0 && !mStreamInput && files > 1 && !mSourceEnded) {
        mStatusProgress->setFormat(tr("%p% of %1 files").arg(files));
        mStatusProgress->setToolTip(tr("%1 of %2 files read").arg(mSourceFilesRead).arg(files));
        mStatusProgress->setValue(kaListProgressPercent(mSourceFilesRead, files,
                                                        mDataRangeStart + mDataRangeLength - mSourceStoredStart,
                                                        mSourceStoredStart));
        return;
    }
    mStatusProgress->setFormat(QStringLiteral("%p%"));
    if (!mStatusProgress->toolTip().isEmpty())
        mStatusProgress->setToolTip(QString());
    if (mDetectionPercent >= 0)
        mStatusProgress->setValue(mDetectionPercent);
}

void KaMainWindow::logSourceEvent(const QString& event, const QString& detail)
{
    const int newest = std::max(0, mDataRangeStart + mDataRangeLength - 1);
    QMutexLocker lock(&mMutexPlot);
    logEvent(newest, event, detail);
}
