// The state of the source being read, as the status bar shows it: a live
// stream that has gone silent, a link that has ended, a live stream whose
// view is paused, a file list that waits for the user, and the progress over
// a list of files. The window owns one, tells it of each new loader and of
// the frames stored, and forwards to it.
#ifndef KASOURCESTATE_H
#define KASOURCESTATE_H

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <utility>

class KaDisplayFeed;
class KaFrameStore;
class KaWindowLoader;
class QLabel;
class QProgressBar;
class QSpinBox;
class QStatusBar;
class QTimer;

class KaSourceState : public QObject
{
    Q_OBJECT

public:
    // The wall clock of the display, ms since the epoch (UTC), never
    // decreasing; tests put in their own.
    using Clock = std::function<qint64()>;

    // What the source state uses of its window. The functions are asked at
    // the moment they matter.
    struct Window
    {
        QStatusBar* statusBar = nullptr;
        QProgressBar* progress = nullptr;   // shared with the detection's progress
        const QSpinBox* timezone = nullptr; // the hours the times shown are offset by
        KaFrameStore* store = nullptr;
        // Gathers the loader's reports of frames read (it is made before).
        KaDisplayFeed* feed = nullptr;
        std::function<bool()> playing;
        // The current input is a live stream.
        std::function<bool()> streamInput;
        std::function<bool()> recording;
        // The end of the frames stored: the data range's start plus length.
        std::function<int()> storedEnd;
        // A row of the event log.
        std::function<void(int frameno, const QString& event, const QString& detail)> log;
    };

    KaSourceState(const Window& window, QObject* parent = nullptr);

    // An empty function restores the plain clock.
    void setClock(Clock clock);

    // Follows a new loader, reading names, from its start; forgets the state
    // of the last one.
    void watch(KaWindowLoader* loader, const QStringList& names);
    // The feed's report that the loader of generation has read frames, the
    // last of them of source.
    void framesRead(quint64 generation, int source, int frames);
    // The stored frames have changed: the files whose frames have reached
    // the ring, from the source starts.
    void noteSourcesStored();
    // The detection's progress over the frames held (percent).
    void setDetectionPercent(int percent) { mDetectionPercent = percent; }

    // The status-bar text and the progress bar from the state.
    void show();
    void showProgress();

    // The wall clock of the times shown.
    qint64 wallNow() const;

    // The lasting text of the status bar about the source, as shown; empty
    // when all is well.
    QString text() const { return mShown; }
    // Frames the loader linked last has read, and files of the list read
    // whole, as the window knows them.
    int framesSeen() const { return mFrames; }
    int filesRead() const { return mFilesRead; }

private:
    void failed(quint64 generation, const QString& reason);
    void ended(quint64 generation);
    // The periodic look at the source: silence and waiting.
    void check();
    // The clock of the intervals (monotonic); the clock tests put in serves
    // as both.
    qint64 now() const;
    // The lasting text and whether it is a warning.
    QString state(bool* warning) const;
    // The source being read (or about to be) is a live stream.
    bool isStream() const;
    // A row of the event log about the source, at the newest frame held.
    void logEvent(const QString& event, const QString& detail);

    Window mWindow;
    Clock mClock;
    QTimer* mTimer = nullptr;
    QLabel* mLabel = nullptr;
    quint64 mGeneration = 0;    // the loader watched
    int mFrames = 0;            // frames it has read
    int mIndex = -1;            // the source of its last frame
    int mIndexStart = 0;        // frames read before that source
    int mFilesRead = 0;         // files read whole
    QStringList mNames;         // its list of sources
    qint64 mLastMs = 0;         // the last frame came (or the opening)
    qint64 mLastWall = 0;       // the same as a time of the wall clock
    double mPeriodMs = -1.0;    // the stream's frame period, smoothed
    bool mSilent = false;       // "No data" is shown
    bool mEnded = false;        // the loader has ended
    QString mFailure;           // its failure, if any
    QString mLinkLost;          // the lost link's text, until a reopen
    int mDetectionPercent = -1; // the detection's progress over the frames held
    QString mShown;             // the text in the status bar
    // Source starts (frames read before each, and its index) not yet in the
    // store: a file counts as read once its frames have reached the ring.
    std::deque<std::pair<int, int>> mStarts;
    int mStoredStart = 0; // frames stored before the newest file stored
};

#endif
