#include "kasourcestate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

#include "kacommandline.h"
#include "kadisplayfeed.h"
#include "kaframestore.h"
#include "kasourcestatus.h"
#include "kawindowloader.h"

// The texts are the window's: their translations are kept under its name.

namespace {

// How often (ms) the window looks at the source.
constexpr int kSourceCheckMs = 250;
// The widest the status-bar text grows (px); its tool tip holds all of it.
constexpr int kSourceTextWidth = 560;

} // namespace

KaSourceState::KaSourceState(const Window& window, QObject* parent) : QObject(parent), mWindow(window)
{
}

void KaSourceState::setClock(Clock clock)
{
    mClock = std::move(clock);
}

qint64 KaSourceState::now() const
{
    if (mClock)
        return mClock();
    // A change of the system's time neither raises nor hides a warning.
    static const struct Monotonic
    {
        Monotonic() { timer.start(); }
        QElapsedTimer timer;
    } monotonic;
    return monotonic.timer.elapsed();
}

qint64 KaSourceState::wallNow() const
{
    return mClock ? mClock() : QDateTime::currentMSecsSinceEpoch();
}

bool KaSourceState::isStream() const
{
    // Before its first frame, the first source is the one being opened.
    return kaIsStreamAddress(mNames.value(std::max(0, mIndex)));
}

void KaSourceState::watch(KaWindowLoader* loader, const QStringList& names)
{
    mGeneration = loader->generation();
    mNames = names;
    mFrames = 0;
    mIndex = -1;
    mIndexStart = 0;
    mFilesRead = 0;
    mStarts.clear();
    mStoredStart = 0;
    mLastMs = now();
    mLastWall = wallNow();
    mPeriodMs = -1.0;
    mSilent = false;
    mEnded = false;
    mFailure.clear();
    mLinkLost.clear();

    const quint64 generation = mGeneration;
    // Reported on the loader's thread, as often as every frame: gathered by
    // the feed and taken at the display's pace.
    KaDisplayFeed* feed = mWindow.feed;
    connect(
        loader, &KaFrameTaskLoad::framesRead, feed,
        [feed, generation](int source, int frames) { feed->noteSourceRead(generation, source, frames); },
        Qt::DirectConnection);
    connect(loader, &KaWindowLoader::runFailed, this, [this](quint64 g, const QString& reason) { failed(g, reason); });
    connect(loader, &KaWindowLoader::runEnded, this, [this](quint64 g) { ended(g); });

    if (!mTimer) {
        mTimer = new QTimer(this);
        mTimer->setInterval(kSourceCheckMs);
        connect(mTimer, &QTimer::timeout, this, &KaSourceState::check);
    }
    mTimer->start();
    show();
    showProgress();
}

void KaSourceState::framesRead(quint64 generation, int source, int frames)
{
    if (generation != mGeneration || frames <= mFrames)
        return;
    const qint64 at = now();
    if (source != mIndex) {
        // Reported at its first frame: the frames before it belong to the
        // sources before it, which the loader is done with.
        mIndex = source;
        mIndexStart = frames - 1;
        mStarts.emplace_back(frames - 1, source);
        noteSourcesStored();
    }
    if (mSilent) {
        mSilent = false;
        const qint64 silentSeconds = (at - mLastMs) / 1000;
        logEvent(QStringLiteral("DATA AGAIN"),
                 QCoreApplication::translate("KaMainWindow", "Data from the radar again at %1, after %2 s of silence")
                     .arg(kaSourceTimeText(wallNow(), mWindow.timezone->value()))
                     .arg(silentSeconds));
    } else if (mFrames > 0) {
        // The time from the opening to the first frame is no frame period,
        // nor is a silence that has just ended.
        const double period = double(at - mLastMs) / (frames - mFrames);
        mPeriodMs = mPeriodMs < 0.0 ? period : 0.9 * mPeriodMs + 0.1 * period;
    }
    mFrames = frames;
    mLastMs = at;
    mLastWall = wallNow();
    show();
    showProgress();
}

void KaSourceState::noteSourcesStored()
{
    // Files are read ahead of the ring: one counts as read once its first
    // frame is stored, so that every file before it is in the ring whole.
    // Frames of a file list are numbered as they were read.
    const int stored = mWindow.storedEnd();
    while (!mStarts.empty() && mStarts.front().first < stored) {
        mStoredStart = mStarts.front().first;
        mFilesRead = std::max(mFilesRead, mStarts.front().second);
        mStarts.pop_front();
    }
}

void KaSourceState::failed(quint64 generation, const QString& reason)
{
    if (generation == mGeneration)
        mFailure = reason;
}

void KaSourceState::ended(quint64 generation)
{
    if (generation != mGeneration || mEnded)
        return;
    // What the loader reported before its end is taken first: whether it
    // read a frame at all, and up to which.
    mWindow.feed->flush();
    mEnded = true;
    mFilesRead = mNames.size();
    if (isStream()) {
        // No reconnection: the operator sees that the link has gone, when and
        // why, until a reopen.
        const QString when = kaSourceTimeText(wallNow(), mWindow.timezone->value());
        const QString reason = mFailure.isEmpty()
                                   ? QCoreApplication::translate("KaMainWindow", "the radar closed the connection")
                                   : mFailure;
        const bool never = mFrames == 0;
        mLinkLost = (never ? QCoreApplication::translate("KaMainWindow", "No link to the radar at %1: %2")
                           : QCoreApplication::translate("KaMainWindow", "Link to the radar lost at %1: %2"))
                        .arg(when, reason);
        mSilent = false;
        logEvent(never ? QStringLiteral("LINK FAILED") : QStringLiteral("LINK LOST"), mLinkLost);
    }
    show();
    showProgress();
}

void KaSourceState::check()
{
    if (!mEnded && !mSilent && isStream() && now() - mLastMs > kaSilenceLimitMs(mPeriodMs)) {
        mSilent = true;
        logEvent(QStringLiteral("NO DATA"),
                 QCoreApplication::translate("KaMainWindow", "No data from the radar since %1")
                     .arg(kaSourceTimeText(mLastWall, mWindow.timezone->value())));
    }
    show();
}

QString KaSourceState::state(bool* warning) const
{
    *warning = true;
    if (!mLinkLost.isEmpty())
        return mLinkLost;
    if (mSilent)
        return QCoreApplication::translate("KaMainWindow", "No data from the radar since %1")
            .arg(kaSourceTimeText(mLastWall, mWindow.timezone->value()));
    *warning = false;
    if (mGeneration == 0 || mWindow.playing())
        return QString();
    KaFrameStore* store = mWindow.store;
    // A live stream goes on while its view is paused: the frames held stay
    // as they are, the new ones are evaluated (and recorded) all the same.
    if (mWindow.streamInput()) {
        if (mEnded)
            return QString();
        // Short enough to show whole beside the lights on a 1280 pixel screen.
        return (mWindow.recording()
                    ? QCoreApplication::translate(
                          "KaMainWindow", "View paused, %1 kept; all evaluated and recorded. Play to follow it again")
                    : QCoreApplication::translate("KaMainWindow",
                                                  "View paused, %1 kept; all evaluated. Play to follow it again"))
            .arg(store->frameCount());
    }
    // A file list stops when the ring is full and play is off: the loader,
    // or the frames it has handed on, wait for "Play" or "Next Batch".
    if ((mEnded && store->queuedBytes() == 0) || !store->isFull())
        return QString();
    // The files read are counted from the frames delivered to the window,
    // which may lag the store by one delivery: until the window has had its
    // newest frames the count could say "0 of 6" beside a full ring.
    if (mWindow.storedEnd() != store->framenoEnd())
        return QString();
    return QCoreApplication::translate("KaMainWindow",
                                       "Frames kept: %1, %2 of %3 files read. Play or Next Batch to go on")
        .arg(store->frameCount())
        .arg(mFilesRead)
        .arg(mNames.size());
}

void KaSourceState::show()
{
    bool warning = false;
    const QString text = state(&warning);
    if (!mLabel) {
        if (text.isEmpty())
            return;
        // Permanent, so that the passing messages of the status bar do not
        // hide it; left of the coordinates and the lights.
        mLabel = new QLabel;
        mLabel->setObjectName(QStringLiteral("statusSourceState"));
        mWindow.statusBar->insertPermanentWidget(0, mLabel);
    }
    if (mShown == text && mLabel->isHidden() == text.isEmpty())
        return;
    mShown = text;
    mLabel->setToolTip(text);
    mLabel->setText(mLabel->fontMetrics().elidedText(text, Qt::ElideRight, kSourceTextWidth));
    mLabel->setStyleSheet(warning ? QStringLiteral("QLabel { color: #c00000; font-weight: bold; }") : QString());
    mLabel->setVisible(!text.isEmpty());
}

void KaSourceState::showProgress()
{
    // While a list of files is read, the bar shows how much of the list has
    // been read; otherwise, and once all is read, the detection's progress
    // over the frames held.
    QProgressBar* bar = mWindow.progress;
    const int files = mNames.size();
    if (mGeneration != 0 && !mWindow.streamInput() && files > 1 && !mEnded) {
        bar->setFormat(QCoreApplication::translate("KaMainWindow", "%p% of %1 files").arg(files));
        bar->setToolTip(QCoreApplication::translate("KaMainWindow", "%1 of %2 files read").arg(mFilesRead).arg(files));
        bar->setValue(kaListProgressPercent(mFilesRead, files, mWindow.storedEnd() - mStoredStart, mStoredStart));
        return;
    }
    bar->setFormat(QStringLiteral("%p%"));
    if (!bar->toolTip().isEmpty())
        bar->setToolTip(QString());
    if (mDetectionPercent >= 0)
        bar->setValue(mDetectionPercent);
}

void KaSourceState::logEvent(const QString& event, const QString& detail)
{
    mWindow.log(std::max(0, mWindow.storedEnd() - 1), event, detail);
}
