// Exports and snapshots: the row, plot and frame spreadsheets and the
// snapshot of the window.

#include "kamainwindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QMenu>
#include <QMutexLocker>
#include <QPixmap>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSet>
#include <QStatusBar>

#include "kaaskuser.h"
#include "kacurvecaptions.h"
#include "kaexport.h"
#include "kaplotactivities.h"
#include "karecentmenu.h"
#include "kaspreadsheetchoice.h"
#include "kawindowlog.h"
#include "ui_kamainwindow.h"

namespace {

// The frame-wise exports process events between frames; a second start
// from those events would nest an export inside the running one.
bool gFrameExportRunning = false;

// Sets the flag for the lifetime of the object, so every return of an export clears it. Copying is
// ruled out because the end of a copy would clear the flag while the export still runs.
struct RunningFlag
{
    explicit RunningFlag(bool& f) : flag(f) { flag = true; }
    ~RunningFlag() { flag = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;
    bool& flag;
};

} // namespace

// Writes one range gate over all held frames to a spreadsheet. It shares its running flag with the
// saving of frames, so neither can start while the other writes.
void KaMainWindow::on_exportRowAction_triggered()
{
    if (gFrameExportRunning)
        return;
    // Gate and kind of data are read before the dialog opens: the sheet shows what was chosen at
    // the click, and the gate's number is also handed to the dialog for the file name.
    const int row = chosenRangeGate();
    const KaPacketTypeEnum kind = mFrameDisplay->showWhat();
    const QString path = kaChooseSpreadsheet(this, tr("Export row to"), mFileNames, QString::number(row));
    if (path.isEmpty())
        return;
    RunningFlag running(gFrameExportRunning);
    // The frames held at the click; frames dropped or a new source opened
    // while the sheet is written do not change it.
    const QVector<KaPacket> packets = kaSnapshotPackets(*mFrameStore);
    KaXlsxWriter sheet(path);
    mSaveProgress->setRange(0, packets.size());
    mSaveProgress->setValue(0);
    mSaveProgress->show();
    kaWriteRowSheet(sheet, packets, row, kind, [this](int done) {
        mSaveProgress->setValue(done);
        // Keeps the window alive during a long export. User actions run in here too, which is why
        // the packets were copied and the flag was set beforehand.
        QCoreApplication::processEvents();
    });
    mSaveProgress->hide();
    // The result of the whole sheet is judged here, since nothing is checked while the rows are
    // written.
    if (!sheet.close()) {
        statusBar()->showMessage(tr("Export to %1 failed: %2").arg(path, sheet.errorString()), 4000);
        return;
    }
    // Shown until the next message: a long export may end while nobody looks.
    statusBar()->showMessage(tr("Row %1 of %2 frames exported to %3")
                                 .arg(QString::number(row), QString::number(packets.size()), sheet.path()));
}

// Builds the menu anew on each request, so it offers just those plots that have data at this
// moment.
void KaMainWindow::on_plotActivity_customContextMenuRequested(const QPoint&)
{
    QMenu menu(tr("Export menu"), this);
    menu.addAction(mShowLegendAction);
    // Walks the ids as plain numbers, so this range must stay without gaps, with the single curves
    // up to KA_PLOT_RAIN0 first and the plots with one curve per range gate after them. A new id
    // has to go into the matching part.
    for (int id = KA_PLOT_AV00; id <= KA_PLOT_MEDIANVELOCITY; ++id) {
        const KaActivityPlotId pid = KaActivityPlotId(id);
        bool hasData;
        if (id <= KA_PLOT_RAIN0) {
            const KaActivityCurveData* data = mActivityCurveDatas.value(pid, nullptr);
            hasData = data && data->size() > 0;
        } else {
            // An emptied table keeps its keys, so the list is tested and not the presence of the
            // key.
            hasData = !mRgActivityCurveDatas.value(pid).isEmpty();
        }
        if (!hasData)
            continue;
        QAction* a = menu.addAction(tr("Export plot %1 ..").arg(activityPlotTitle(pid)));
        a->setData(id);
        connect(a, &QAction::triggered, this, [this, id] { exportPlot(id); });
    }
    menu.exec(QCursor::pos());
}

// Copies the points of one plot, asks for a file and writes the sheet with the time of each frame.
// Plots with one curve are looked up first, then those with a curve per range gate.
void KaMainWindow::exportPlot(int source)
{
    const KaActivityPlotId pid = KaActivityPlotId(source);
    KaPlotSheet plot;
    {
        // The lock covers only the copying. Held any longer, it would keep the users of the curves
        // waiting while the file dialog is open.
        QMutexLocker lock(&mMutexPlot);
        if (mActivityCurveDatas.contains(pid)) {
            if (const KaActivityCurveData* data = mActivityCurveDatas.value(pid))
                plot.series.append(data->samples());
        } else if (mRgActivityCurveDatas.contains(pid)) {
            const QVector<KaActivityCurveData*>& all = mRgActivityCurveDatas[pid];
            if (all.isEmpty()) {
                qCDebug(kaLogWindow) << "No data for exporting available!";
                return;
            }
            // A missing curve still adds an empty series, so the position of the later ones goes
            // on matching their range gate.
            for (const KaActivityCurveData* data : all)
                plot.series.append(data ? data->samples() : QVector<QPointF>());
        } else {
            qCDebug(kaLogWindow) << "No data for exporting found!";
            return;
        }
    }
    plot.title = activityPlotTitle(pid);
    QString compact = plot.title;
    // The title without its white space is the name handed to the dialog.
    compact.remove(QRegularExpression(QStringLiteral("\\s")));
    const QString path = kaChooseSpreadsheet(this, tr("Save file to"), mFileNames, compact);
    if (path.isEmpty())
        return;
    // These three are stored already multiplied by 0.1 in kaAppendLiveData, so the sheet takes the
    // values as they are and only the unit differs.
    const bool velocity = pid == KA_PLOT_MAINVELOCITY || pid == KA_PLOT_MAXVELOCITY || pid == KA_PLOT_MEDIANVELOCITY;
    plot.unit = velocity ? tr("(m/s)") : tr("(a.u.)");
    plot.header = mWriteXLSHeader;
    // The curves of a plot share their frame numbers, and the set asks for each time once: 3 gates
    // over the same 100 frames hold 300 points but need 100 times.
    QSet<int> frames;
    for (const QVector<QPointF>& s : qAsConst(plot.series)) {
        for (const QPointF& p : s)
            frames.insert(int(p.x()));
    }
    plot.frameTimesUs = kaSnapshotFrameTimes(*mFrameStore, QVector<int>(frames.begin(), frames.end()));
    KaPlotSheetTexts texts;
    texts.date = tr("Date");
    texts.rangegate = tr("Rangegate");
    texts.dateText = tr("Date (text)");
    KaXlsxWriter sheet(path);
    kaWritePlotSheet(sheet, plot, texts);
    if (!sheet.close())
        statusBar()->showMessage(tr("Export to %1 failed: %2").arg(path, sheet.errorString()), 4000);
}

// Grabs the plot area and saves it to the current directory, stamped with the time of the frame
// shown and not with that of the click. Without a frame there is no stamp, and it ends without a
// message.
void KaMainWindow::on_snapShotAction_triggered()
{
    const QPixmap pixmap = ui->plotCenter->grab();
    if (pixmap.isNull()) {
        statusBar()->showMessage(tr("Screen capture failed!"), 2000);
        return;
    }
    const KaPacket packet = mFrameDisplay->currentPacket();
    if (!packet.hasFrame())
        return;
    QString error;
    const QString path =
        kaSaveSnapshot(pixmap, QDir::currentPath(), kaSnapshotStamp(packet.frame().timestamp()), &error);
    if (path.isEmpty())
        statusBar()->showMessage(tr("Screen capture failed! (%1)").arg(error), 2000);
    else
        statusBar()->showMessage(tr("Screen capture saved as %1").arg(path), 2000);
}

void KaMainWindow::on_actionSave_frames_triggered()
{
    if (gFrameExportRunning)
        return;
    const QString path =
        kaAskFileName(this, KaFileChoice::Save, tr("Save file to"), QStringLiteral("*.rrd0.gz"), tr("gz (*.rrd0.gz)"));
    if (path.isEmpty())
        return;
    RunningFlag running(gFrameExportRunning);
    // Taken after the dialog has closed, so frames that arrived while the user chose a name are
    // saved as well.
    const QVector<KaPacket> packets = kaSnapshotPackets(*mFrameStore);
    mSaveProgress->setRange(0, packets.size());
    mSaveProgress->setValue(0);
    mSaveProgress->show();
    // The callback moves the bar and processes events between frames; the copied packets keep the
    // saved set fixed meanwhile.
    const KaSaveFramesResult r = kaSaveFrames(path, packets, [this](int done) {
        mSaveProgress->setValue(done);
        QCoreApplication::processEvents();
    });
    mSaveProgress->hide();
    // Shown until the next message: a long save may end while nobody looks.
    if (r.status == KaSaveFramesResult::OpenFailed) {
        // The name the user chose, not the file a link leads to or the
        // hidden part, with the system's cause.
        qCDebug(kaLogWindow) << "mnw: Open failed:" << r.path << r.error;
        statusBar()->showMessage(tr("Open failed! (%1: %2)").arg(path, r.error));
    } else if (r.status == KaSaveFramesResult::WriteFailed) {
        qCDebug(kaLogWindow) << "mnw: Write failed with error" << r.error;
        statusBar()->showMessage(tr("Write failed! (%1: %2)").arg(path, r.error));
    } else {
        // Unlike the failure messages, this names the path reported by the save, together with the
        // number of frames it counted as written.
        statusBar()->showMessage(tr("%1 frames saved to %2").arg(QString::number(r.written), r.path));
    }
}
