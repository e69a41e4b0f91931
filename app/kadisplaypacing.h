// The engine's output as the main window takes it: at the display's pace.
// The display feed (kadisplayfeed) gathers the store's per-frame reports on
// the engine's threads; this takes each of its deliveries on the window's
// thread and hands ranges, frames read, results, misses and the ring's state
// on, each once, whatever the number of frames since the last one. The
// results of a delivery are entered in their order, their rows of the event
// log gathered and inserted in one go, and what shows them updated once per
// slice: entering a long delivery is cut into slices of a few milliseconds
// with the event loop between them, so that the window answers while it
// catches up. The window owns one and forwards to it.
#ifndef KADISPLAYPACING_H
#define KADISPLAYPACING_H

#include <QHash>
#include <QObject>
#include <QPersistentModelIndex>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

#include "kadisplayfeed.h"

class KaAlarmView;
class KaFrameStore;
class QMutex;
class QStatusBar;
class QTableWidget;
class QToolButton;

class KaDisplayPacing : public QObject
{
    Q_OBJECT

public:
    // What the pacing uses of its window. The functions are asked at the
    // moment they matter.
    struct Window
    {
        QStatusBar* statusBar = nullptr;
        QTableWidget* table = nullptr;     // the event log
        QToolButton* alarmLight = nullptr; // lit while a frame is evaluated
        QMutex* plotMutex = nullptr;       // held while the plot's series change
        KaFrameStore* store = nullptr;     // its reports go to the feed
        KaAlarmView* alarmView = nullptr;  // enters the results
        // The frame the slider shows, and whether the view follows the
        // newest frame ("First Frame").
        std::function<int()> shownFrame;
        std::function<bool()> following;
        // The end of the frames stored: the data range's start plus length.
        std::function<int()> storedEnd;
        // The parts of a delivery the window takes itself.
        std::function<void(int start, int length)> dataRangeChanged;
        std::function<void(int start, int length)> alarmRangeChanged;
        std::function<void(const KaFeedBatch::SourceRead& read)> sourceRead;
        std::function<void(int held)> memoryLimited;
        std::function<void()> ringFull;
        // The live-data step of an accepted result, under the plot mutex.
        std::function<void(int frameno, const KaAlarmResultSharedPtr& result)> liveData;
        // The live curves follow the chosen range gate, and the store counts
        // the series in its budget (under the plot mutex).
        std::function<void()> showLiveSeries;
        // After the results of a delivery: the flow control of a full store.
        std::function<void()> resultsEntered;
        // The frame shown is asked for again.
        std::function<void()> updateShown;
        // True while a delivery is taken: the requests for the frame shown
        // are gathered into one, made when false follows.
        std::function<void(bool hold)> holdShown;
    };

    KaDisplayPacing(const Window& window, QObject* parent = nullptr);

    // What the engine has produced for the window and not yet delivered.
    KaDisplayFeed* feed() const { return mFeed; }
    // Links the store's reports to the feed.
    void connectStore();

    // The longest stretch, in microseconds, spent entering results before
    // the event loop runs again (4000 by default); 0 enters one result per
    // slice.
    void setSliceTime(int us) { mSliceNs = qint64(std::max(0, us)) * 1000; }
    // Deliveries taken and not yet wholly entered.
    int backlog() const { return int(mBacklog.size()); }

    // Results delivered and not yet entered go, in the feed too: a new
    // detection begins, and the ones of the old one must not reach the
    // window.
    void dropResults();
    // Everything delivered and not yet taken goes, in the feed too (a new
    // source).
    void clear();

    // A row of the event log; the caller holds the plot mutex. While a
    // delivery's results are entered the rows are gathered and go into the
    // table in one go.
    void logEvent(int frameno, const QString& event, const QString& detail);
    // Empties the event log (a restarted detection).
    void clearLog();

    // What the window enters of a result (detector values, statuses, live
    // series), without the frames and matrices the result holds; the
    // engine's threads.
    static KaAlarmResultSharedPtr windowCopy(const KaAlarmResultSharedPtr& result);

private:
    // One delivery of the feed: ranges, results, progress and misses, each
    // taken once, whatever the number of frames since the last one, after
    // the deliveries before it.
    void onDelivered(const KaFeedBatch& batch);
    // Takes the deliveries in their order for one slice, or, whole, until
    // none is left (the feed was flushed: the caller acts on what it says).
    void enterBacklog(bool whole);
    // What a delivery says before and after its results.
    void takeBeforeResults(const KaFeedBatch& batch);
    void takeAfterResults(const KaFeedBatch& batch);
    // From the start of a delivery to its end, in one slice or over
    // several: the frame shown is asked for once, at the end.
    void holdShown(bool hold);
    // The results of a delivery from first on, in their order, until
    // timeUp says so: points, markers, log rows and alarm states, then one
    // update of what shows them. Returns the first result not entered.
    size_t enterResults(const std::vector<KaFeedBatch::Result>& results, size_t first,
                        const std::function<bool()>& timeUp);
    // The curves, markers and rows of a batch of results are shown.
    void showEnteredResults();
    // The log rows gathered go into the table.
    void flushLogRows();
    // Frames a consumer missed: the status bar at once, one log row per
    // episode with the count so far.
    void showMissedFrames(const KaFeedBatch::Missed& missed);

    Window mWindow;
    KaDisplayFeed* mFeed = nullptr;
    // Deliveries taken and not yet wholly entered, oldest first; of the
    // oldest, the results up to next are entered.
    struct Delivery
    {
        KaFeedBatch batch;
        size_t next = 0;
        bool started = false; // what comes before its results is taken
    };
    std::deque<Delivery> mBacklog;
    // Counts the drops and clears: a slice notices one made from what it
    // called.
    quint64 mBacklogChanges = 0;
    bool mEntering = false;
    bool mWhole = false;        // a flush owes the whole backlog
    bool mHoldingShown = false; // the front delivery holds the frame shown
    qint64 mSliceNs = 4000000;
    // The next slice, after the events that came meanwhile.
    QTimer mNextSlice;
    // Log rows of one delivery, inserted in one go.
    struct LogRow
    {
        int frameno;
        QString event;
        QString detail;
    };
    std::vector<LogRow> mLogRows;
    bool mBatchingLog = false;
    // The log row of the current episode of missed frames, per consumer kind.
    struct MissRow
    {
        quint64 episode = 0;
        QPersistentModelIndex event;
    };
    QHash<int, MissRow> mMissRows;
};

#endif
