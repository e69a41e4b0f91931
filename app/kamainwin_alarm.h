// Pieces of the main window's detection view that need no window: the
// range-gate list parser, the mapping of the Parameters dock to the engine's
// records, the marker and log row each detector status gives, the event
// log's row header, and the loader the window opens sources with. Kept
// apart so that they can be tried on their own.
#ifndef KAMAINWIN_ALARM_H
#define KAMAINWIN_ALARM_H

#include <QColor>
#include <QHeaderView>
#include <QList>
#include <QString>
#include <QStringList>

#include <qwt_symbol.h>

#include "kaframetaskalarm.h"
#include "kaframetaskload.h"
#include "kapacket.h"

#include <atomic>

namespace Ui {
class KaMainWindow;
}

// The numbers in a text: every character that is not a decimal digit
// separates (so "-3" gives 3); a digit run too long for an int is left out
// with a debug line.
QList<int> toIntList(const QString& s);

// Configures the engine from the Parameters dock: the common record, the
// five live outputs, the avalanche instances 0 to 2, rain and water level
// instance 0 with their switches. The other rain and water-level instances
// keep the engine's defaults.
void kaConfigureAlarm(const Ui::KaMainWindow& ui, NyAlarm& alarm);

// What one detector status of one result shows: a point on its curve, and
// for notable statuses a marker with an info text and a row of the event log.
struct KaAlarmEventView
{
    bool point = false;
    bool marker = false;  // marker and log row
    double y = 0.0;
    bool rightAxis = false;  // the right y axis (rain, water level)
    QColor colour;
    QwtSymbol::Style symbol = QwtSymbol::NoSymbol;
    QString info;
    QString event;
    QString detail;
};

// Avalanche instance i (0, 1, 2) of a result.
KaAlarmEventView kaAvalancheEventView(int i, const NyAlarmResultAvalanche0& r);
// Rain instance 0; the markers sit at the on and off thresholds.
KaAlarmEventView kaRainEventView(const NyAlarmResultRain0& r, double thresholdOn, double thresholdOff);
// Water-level instance 0; the markers sit at the incident and alarm
// thresholds.
KaAlarmEventView kaWaterLevelEventView(const NyAlarmResultWaterLevel0& r, double incidentOn, double incidentOff,
                                       double alarmOn, double alarmOff);

// The row numbers of the event log. The stock header measures its first and
// last hundred labels each time rows come; with a row per event and a long
// log that was most of the GUI thread's time while a list of files played.
// The labels are the row numbers, so the first and the last few tell the
// widest.
class KaLogRowHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit KaLogRowHeader(QWidget* parent = nullptr);

    QSize sizeHint() const override;
};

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

// The alarm task of the main window: says, when its run ends, whether the
// window itself replaced it (a restart of the detection), so that the end
// of a task the window stopped for its own reasons is not reported as the
// user's abort.
class KaWindowAlarmTask : public KaFrameTaskAlarm
{
    Q_OBJECT

public:
    explicit KaWindowAlarmTask(KaFrameStore* store);

    // Called by the window before it aborts the task to start another.
    void markReplaced() { mReplaced.store(true); }
    void processCore() override;

signals:
    // On the task's thread, before the thread controller reports the end:
    // replaced is true when the window had marked the task.
    void runEnded(bool replaced);

private:
    std::atomic<bool> mReplaced{false};
};

#endif // KAMAINWIN_ALARM_H
