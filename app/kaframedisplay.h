// The frame shown and how it is got: the spectrogram's raster, the column
// and row profiles, the Live and RG Sum docks' values and the frame label,
// each made by an extraction job on the process-wide pool and shown when it
// comes, at most one update round per window of the update gate. The main
// window owns one, tells it what to show and when to look again, and
// forwards its seams to it.
#ifndef KAFRAMEDISPLAY_H
#define KAFRAMEDISPLAY_H

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVector>

#include <functional>

#include "kaframestore.h"
#include "kaglobals.h"
#include "kapacket.h"
#include "kaupdategate.h"

class KaPlotSpectrogram;
class QComboBox;
class QDockWidget;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
class QwtPlot;
class QwtPlotCurve;
class QwtSlider;

class KaFrameDisplay : public QObject
{
    Q_OBJECT

public:
    // What the display uses of its window: the widgets that show a frame
    // and those whose values choose what is extracted.
    struct Window
    {
        KaFrameStore* store = nullptr;
        KaPlotSpectrogram* raster = nullptr;
        QwtPlot* columnPlot = nullptr; // the column profile, left of the raster
        QwtPlot* rowPlot = nullptr;    // the row profile, below it
        QwtPlot* livePlot = nullptr;
        QwtPlot* rgSumPlot = nullptr;
        QDockWidget* liveDock = nullptr;
        QDockWidget* rgSumDock = nullptr;
        QLabel* frameLabel = nullptr;
        QListWidget* details = nullptr;  // the frame's header
        QListWidget* computed = nullptr; // its detection result
        QPushButton* readParameters = nullptr;
        QwtSlider* frameSlider = nullptr;
        QwtSlider* threshold = nullptr; // the upper end of the profiles' scale
        QSpinBox* rowBox = nullptr;     // "RG/Ch": the range gate chosen
        QSpinBox* columnBox = nullptr;  // the channel chosen
        QComboBox* liveWhat = nullptr;
        QSpinBox* rgSumFirst = nullptr;
        QSpinBox* rgSumLast = nullptr;
        const QSpinBox* timezone = nullptr;  // the hours the times shown are offset by
        QToolButton* extractLight = nullptr; // lit while a raster is extracted
        // The frames the ring holds at most (the rows of a range-gate view).
        std::function<int()> framesMaxSize;
        // As many ticks on the column profile's value axis as its labels
        // have room for.
        std::function<void()> fitColumnTicks;
    };

    KaFrameDisplay(const Window& window, QObject* parent = nullptr);
    // Waits for the extraction jobs; the window deletes the display while
    // its plots still exist, since the curves detach from them.
    ~KaFrameDisplay() override;

    // What is shown: the view, the matrix kind and the peak shift.
    KaShowHow showHow() const { return mShowHow; }
    void setShowHow(KaShowHow how) { mShowHow = how; }
    KaPacketTypeEnum showWhat() const { return mShowWhat; }
    void setShowWhat(KaPacketTypeEnum what) { mShowWhat = what; }
    int peakShift() const { return mPeakShift; }
    void setPeakShift(int shift) { mPeakShift = shift; }

    // Asks for the frame the slider shows, now or when the gate lets it.
    void requestUpdate();
    // While held, the requests are gathered, and the last release makes one
    // for all of them. Taking one delivery of the engine's output moves the
    // ranges and the slider more than once (each move asks for the frame):
    // the frame is then extracted and shown once for the delivery, not once
    // for each move.
    void holdUpdates() { ++mHolds; }
    void releaseUpdates();
    // The docks' values of the frame shown, asked for again.
    void updateLive();
    void updateRgSum();
    // The jobs started are waited for (the window's end).
    void waitForJobs();

    // Clears the frame, its label, profiles, panels and dock values: nothing
    // of the source before stays on screen, and no extraction of it that is
    // still queued is shown. The docks' maxima go too.
    void clearShown();
    // The Live dock's scale starts again from the next values.
    void forgetLiveMaxima();
    // The frame label of the frame last shown, or none (a language change,
    // a new time offset).
    void showFrameLabel();
    bool frameLabelShown() const { return mFrameLabel.shown; }

    // The range gate chosen in "RG/Ch", kept within the shown frame.
    int chosenRangeGate() const;
    // The frame the slider is at.
    int displayFrame() const;
    // A copy of the packet shown last.
    KaPacket currentPacket();

    // Seams for tests: the monotonic clock of the update pacing (ms), and
    // views of state the widgets do not show.
    void setClock(std::function<qint64()> clock) { mUpdateGate.setClock(std::move(clock)); }
    bool updateOutstanding() const { return mUpdateGate.outstanding(); }
    bool updatePending() const { return mUpdateGate.pending(); }
    // The update rounds started (requests the gate accepted).
    int updatesStarted() const { return mUpdatesStarted; }
    // A dock (Live, RG Sum) still waits for its last extraction to end
    // before it gets the values asked for since.
    bool dockUpdateOwed() const { return mInfoOwed || mRgSumOwed; }
    QwtPlotCurve* liveCurve() const { return mLiveCurve; }
    QwtPlotCurve* rgSumCurve() const { return mRgSumCurve; }
    QwtPlotCurve* columnCurve() const { return mColCurve; }
    QwtPlotCurve* rowCurve() const { return mRowCurve; }
    double maxLiveValue(KaActivityPlotId id) const { return mMaxLiveValues.value(id, -1.0); }

    // The store's extraction results, on the window's thread; tests hand
    // in their own.
    void onValueExtracted(const KaFrameStore::RasterResult& raster);
    void onInfoExtracted(KaActivityPlotId plotid, QVector<QPointF> liveData);
    void onRgSumExtracted(QVector<QPointF> rgSumPoints);

private:
    using RasterResult = KaFrameStore::RasterResult;

    // Issues a pending request when it is due, now or by a timer.
    void armDeferredUpdate();
    // Extraction job `id` has ended: a request that had to wait for it runs.
    void onExtractionEnded(quint64 id);
    // Starts job on the process-wide pool unless the kind's last one still
    // runs; false when skipped.
    bool startExtraction(QFuture<void>& future, const char* skipped, bool light, std::function<void()> job);
    bool extractFrame(int frameno);
    bool extractRow(int row, int frameno);
    bool extractColumn(int column, int frameno);
    void extractInfo(int frameno);
    void extractRgSum(int frameno);

    // Shows raster and any that came while it was shown, in order.
    void updatePlot(const RasterResult& raster);
    void showRaster(const RasterResult& r);
    // The profiles through the cross marker of the raster shown.
    void showProfiles(const RasterResult& r);
    // The label, panels and packet of the frame shown.
    void showPacket(const RasterResult& r);
    // The request outstanding has been answered (or will not be).
    void updateDone();
    // Follows the range gates of the frame shown: the clamp of
    // chosenRangeGate and the maximum of "RG/Ch".
    void noteShownGates(int gates);

    Window mWindow;
    KaShowHow mShowHow = SHOW_HOW_FRAME;
    KaPacketTypeEnum mShowWhat = KA_PACKET_TYPE_ORIGINAL;
    int mPeakShift = 0;

    KaUpdateGate mUpdateGate;
    QTimer* mDeferTimer = nullptr;
    // Written and never read: mUpdateGate paces. It stays: it is part of the
    // display's state, the stamp of the update accepted last (0: none).
    qint64 mUpdateTimeStamp = 0;
    QFuture<void> mFutureExtractInfo;
    QFuture<void> mFutureExtractColumn;
    QFuture<void> mFutureExtractFrame;
    QFuture<void> mFutureExtractRgSum;
    QFuture<void> mFutureExtractRow;
    quint64 mLastExtraction = 0;   // the number of the extraction started last
    quint64 mRasterExtraction = 0; // the raster job of the request accepted last
    bool mInfoOwed = false;        // a Live dock request found its job running
    bool mRgSumOwed = false;       // an RG Sum dock request found its job running
    bool mInUpdatePlot = false;
    int mHolds = 0;            // holdUpdates() not yet released
    bool mHeldRequest = false; // a request came while held
    int mUpdatesStarted = 0;
    bool mHasQueuedRaster = false;
    RasterResult mQueuedRaster;
    // Extraction results asked for before the last clear of the store may
    // still be queued: they are dropped while this counts clears whose
    // queued mark has not been reached yet.
    int mStaleExtractions = 0;

    QwtPlotCurve* mColCurve = nullptr;
    QwtPlotCurve* mRowCurve = nullptr;
    QwtPlotCurve* mLiveCurve = nullptr;
    QwtPlotCurve* mRgSumCurve = nullptr;
    QHash<KaActivityPlotId, double> mMaxLiveValues; // the Live dock's scale per kind

    // Range gates of the frame shown last; 0 before the first.
    int mShownGates = 0;
    struct FrameLabel
    {
        bool shown = false;
        int frameno = 0;
        qint64 timestamp = 0;
        QString url;
        double dt = 0.0;
    };
    FrameLabel mFrameLabel; // what the frame label shows
    // The packet shown last; export and "PP" read it.
    KaPacket mCurrentPacket;
    QMutex mCurrentDataMutex;
};

#endif
