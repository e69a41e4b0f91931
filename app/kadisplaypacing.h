// The engine's output as the main window takes it: at the display's pace.
// The display feed (kadisplayfeed) gathers the store's per-frame reports on
// the engine's threads; this takes each of its deliveries on the window's
// thread and hands ranges, frames read, results, misses and the ring's state
// on, each once, whatever the number of frames since the last one. The
// results of a delivery are entered in their order, their rows of the event
// log gathered and inserted in one go, and what shows them updated once.
// The window owns one and forwards to it.
#ifndef KADISPLAYPACING_H
#define KADISPLAYPACING_H

#include <QHash>
#include <QObject>
#include <QPersistentModelIndex>
#include <QString>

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
    };

    KaDisplayPacing(const Window& window, QObject* parent = nullptr);

    // What the engine has produced for the window and not yet delivered.
    KaDisplayFeed* feed() const { return mFeed; }
    // Links the store's reports to the feed.
    void connectStore();

    // A row of the event log; the caller holds the plot mutex. While a
    // delivery's results are entered the rows are gathered and go into the
    // table in one go.
    void logEvent(int frameno, const QString& event, const QString& detail);
    // Empties the event log (a restarted detection).
    void clearLog();

private:
    // One delivery of the feed: ranges, results, progress and misses, each
    // taken once, whatever the number of frames since the last one.
    void onDelivered(const KaFeedBatch& batch);
    // The results of one delivery in their order: points, markers, log
    // rows and alarm states, then one update of what shows them.
    void enterResults(const std::vector<KaFeedBatch::Result>& results);
    // The curves, markers and rows of a batch of results are shown.
    void showEnteredResults();
    // The log rows gathered go into the table.
    void flushLogRows();
    // Frames a consumer missed: the status bar at once, one log row per
    // episode with the count so far.
    void showMissedFrames(const KaFeedBatch::Missed& missed);

    Window mWindow;
    KaDisplayFeed* mFeed = nullptr;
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
