// The main window's detection: opening sources and reopening them, the
// alarm task's parameters from the Parameters dock, the flow control of a
// full ring, the activity points, markers and event log of the results, the
// alarm state reported to a recording and the external alarm command.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>

#include <qwt_plot_curve.h>
#include <qwt_plot_item.h>
#include <qwt_slider.h>
#include <qwt_symbol.h>

#include <ny/framepool.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "../common/blocking_sources.h"
#include "../common/metacall_counter.h"
#include "guitest.h"
#include "kaalarmconfig.h"
#include "kaalarmeventview.h"
#include "kadialogopenfile.h"
#include "kadialogopenstream.h"
#include "kadisplaypacing.h"
#include "kaframetaskalarm.h"
#include "kaglobals.h"
#include "kamainwindow.h"
#include "kaplotactivities.h"
#include "qsettingsext.h"
#include "scene/scene.h"
#include "scenepeer.h"
#include "signallog.h"
#include "ui_kamainwindow.h"
#include "windowtest.h"

namespace {

using windowtest::child;
using windowtest::loadLight;
using windowtest::makeWindow;
using windowtest::Window;

// ---------------------------------------------------------------------------
// Scenes

SceneConfig avalancheScene(int frames = 160)
{
    SceneConfig c;
    c.gates = 16;
    c.frames = frames;
    c.avalanche.enabled = true;
    c.avalanche.nearGate = 12;
    c.avalanche.startFrame = 60;
    c.avalanche.duration = 40;
    return c;
}

SceneConfig quietScene(int frames = 160)
{
    SceneConfig c = avalancheScene(frames);
    c.avalanche.enabled = false;
    return c;
}

// Small frames, so that thousands of them stay light.
SceneConfig longScene(int frames)
{
    SceneConfig c;
    c.gates = 2;
    c.frames = frames;
    return c;
}

QString writeScene(const QTemporaryDir& dir, const QString& name, const SceneConfig& c)
{
    const QString path = dir.filePath(name);
    std::string error;
    EXPECT_TRUE(sceneWrite(c, path.toStdString(), true, &error)) << error;
    return path;
}

// The avalanche alarm starts of a scene as a detection engine configured
// from the form's defaults reports them: per instance the ALARM ON frames,
// and the number of times the alarm state went from none to some.
struct EngineAlarms
{
    std::map<int, QList<int>> onFrames; // instance -> frames
    int starts = 0;
};

EngineAlarms engineAlarms(const SceneConfig& c)
{
    QMainWindow form;
    Ui::KaMainWindow ui;
    ui.setupUi(&form);
    // The window adds the velocity sources' items itself.
    ui.liveVelocitySourceComboBox->addItem(QStringLiteral("Raw"), 0);
    ui.liveVelocitySourceComboBox->addItem(QStringLiteral("Normalized"), 1);
    NyAlarm alarm;
    kaConfigureAlarm(ui, alarm);
    SceneGenerator gen(c);
    EngineAlarms out;
    int state = 0;
    for (int k = 0; k < c.frames; ++k) {
        NyFrame fr = gen.frame(k);
        alarm.feed(fr, fr.timestamp());
        const NyAlarmResultSharedPtr r = alarm.result();
        for (int i = 0; i < 3; ++i) {
            const NyAlarmStatus s = r->avalanche0(i).mAlarmStatus;
            if (s == NY_ALARM_ALARM_ON) {
                out.onFrames[i].append(k);
                if (state == 0)
                    ++out.starts;
                state |= 1 << i;
            } else if (s == NY_ALARM_ALARM_OFF) {
                state &= ~(1 << i);
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Views of the window

QTableWidget* logTable(KaMainWindow* w)
{
    return child<QTableWidget>(w, "tableLog");
}

struct LogRow
{
    int frame;
    QString event;
    QString detail;
};

QList<LogRow> logRows(KaMainWindow* w)
{
    QList<LogRow> rows;
    QTableWidget* t = logTable(w);
    for (int r = 0; r < t->rowCount(); ++r)
        rows.append({t->item(r, 0)->text().toInt(), t->item(r, 1)->text(), t->item(r, 2)->text()});
    return rows;
}

QList<int> rowsOf(KaMainWindow* w, const QString& event)
{
    QList<int> frames;
    for (const LogRow& r : logRows(w))
        if (r.event == event)
            frames.append(r.frame);
    return frames;
}

// An alarm marker of the activity plot: where it is, on which axis, its
// symbol and its text.
struct MarkerView
{
    QPointF at;
    int yAxis;
    QwtSymbol::Style symbol;
    QString info;
};

// The alarm markers in the order they were made: by frame, and within a
// frame the avalanche (left axis) before rain and water level (right).
QList<MarkerView> markers(KaMainWindow* w)
{
    QList<MarkerView> out;
    for (QwtPlotItem* item : child<KaPlotActivities>(w, "plotActivity")->itemList(KaRtti_ActivityMarkerLayer)) {
        const auto* layer = static_cast<const KaActivityMarkerLayer*>(item);
        for (size_t i = 0; i < layer->size(); ++i) {
            const KaActivityMarkerLayer::Marker& m = layer->marker(i);
            out.append({QPointF(m.x, m.y), layer->yAxis(), layer->symbol(i).style(), m.info});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const MarkerView& a, const MarkerView& b) {
        if (a.at.x() != b.at.x())
            return a.at.x() < b.at.x();
        return a.yAxis == QwtPlot::yLeft && b.yAxis != QwtPlot::yLeft;
    });
    return out;
}

// The x values of a detector series.
QList<int> seriesFrames(KaMainWindow* w, KaActivityPlotId id)
{
    QList<int> xs;
    QwtPlotCurve* curve = w->activityCurve(id);
    if (!curve)
        return xs;
    for (size_t i = 0; i < curve->data()->size(); ++i)
        xs.append(int(curve->data()->sample(i).x()));
    return xs;
}

// Every result of the frames held has arrived.
bool allHeldEvaluated(KaMainWindow* w)
{
    KaFrameStore* s = w->frameStore();
    return s->framenoEnd() > 0 && w->expectedFrameno() == s->framenoEnd();
}

// Each detector series that has points holds exactly one for each frame
// held; at least the first avalanche instance has points.
void expectOnePointPerHeldFrame(KaMainWindow* w)
{
    const int begin = w->frameStore()->framenoBegin();
    const int end = w->frameStore()->framenoEnd();
    ASSERT_LT(begin, end);
    int series = 0;
    for (KaActivityPlotId id : {KA_PLOT_AV00, KA_PLOT_AV01, KA_PLOT_AV02, KA_PLOT_RAIN0, KA_PLOT_WL0}) {
        const QList<int> xs = seriesFrames(w, id);
        if (xs.isEmpty())
            continue;
        ++series;
        std::map<int, int> count;
        for (int x : xs)
            ++count[x];
        for (int f = begin; f < end; ++f)
            ASSERT_EQ(count[f], 1) << "series " << id << " frame " << f;
    }
    EXPECT_GE(series, 1);
    EXPECT_FALSE(seriesFrames(w, KA_PLOT_AV00).isEmpty());
}

// ---------------------------------------------------------------------------
// Range-gate lists

TEST(MainWindowAlarm, KaToIntList)
{
    const struct
    {
        const char* text;
        QList<int> numbers;
    } cases[] = {
        {"3, 7;12 x15", {3, 7, 12, 15}},
        // Signs and fractions make an entry that is no range-gate number.
        {"-4", {}},
        {"1 -5 6", {1, 6}},
        {"+3 2.5 7", {7}},
        {"4-6", {}},
        {"", {}},
        {"no digits", {}},
        {"12345678901", {}},
        {"1 12345678901 2", {1, 2}},
        {"2147483647", {2147483647}},
        {"007", {7}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kaToIntList(QString::fromLatin1(c.text)), c.numbers) << c.text;
}

// ---------------------------------------------------------------------------
// Parameters dock -> engine

class AlarmMapping : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ui.setupUi(&form);
        ui.liveVelocitySourceComboBox->addItem(QStringLiteral("Raw"), 0);
        ui.liveVelocitySourceComboBox->addItem(QStringLiteral("Normalized"), 1);
    }
    QMainWindow form;
    Ui::KaMainWindow ui;
    NyAlarm alarm;
};

TEST_F(AlarmMapping, EveryRecordFieldComesFromItsWidget)
{
    ui.alarmBackgroundLengthSpinBox->setValue(17);
    ui.alarmBackgroundDelaySpinBox->setValue(33);
    ui.alarmAvgTimeSpinBox->setValue(3);
    ui.alarmAvgSpectrumSpinBox->setValue(2);
    ui.alarmToWardFspinBox->setValue(7);
    ui.liveChBeginSlider->setValue(90);
    ui.liveChLastSlider->setValue(100);
    ui.liveVelocityChBeginSlider->setValue(25);
    ui.liveVelocityLowLimitSpinBox->setValue(12.3);
    ui.liveVelocitySourceComboBox->setCurrentIndex(1);
    ui.alarmAv01RangegatesToIgnore->setText(QStringLiteral("1, 2;3"));
    ui.alarmAv01RangegatesSpecial->setText(QStringLiteral("9"));
    ui.alarmAv01RGnoAlarm->setText(QStringLiteral("4 x 5"));
    ui.alarmAv01BorderLeftSpinBox->setValue(11);
    ui.alarmAv01BorderRightSpinBox->setValue(13);
    ui.alarmAv01ThresholdOnDoubleSpinBox->setValue(2.7);
    ui.alarmAv01ThresholdOffDoubleSpinBox->setValue(1.9);
    ui.alarmAv01LengthMinSpinBox->setValue(6);
    ui.alarmAv01PerRowMinSpinBox->setValue(3);
    ui.alarmAv01PerColMinSpinBox->setValue(4);
    ui.alarmAv01SumPerRowMinDoubleSpinBox->setValue(251);
    ui.alarmAv01SumSumMinDoubleSpinBox->setValue(800);
    ui.alarmAv01EnablePreAlarmSameRgsCheckBox->setChecked(false);
    ui.gbParamsAv01->setChecked(true);
    ui.gbParamsAv02->setChecked(false);
    ui.alarmRain0ChBeginSpinBox->setValue(40);
    ui.alarmRain0ChWidthSpinBox->setValue(300);
    ui.alarmRain0ThresholdAlarmOnSpinBox->setValue(1.1);
    ui.alarmRain0ThresholdAlarmOffSpinBox->setValue(0.7);
    ui.alarmRain0RangegatesToIgnore->setText(QStringLiteral("5,6"));
    ui.scrollAreaWidgetContentsRain0->setChecked(true);
    ui.alarmWaterlevel0SamplesSpinBox->setValue(40);
    ui.alarmWaterlevel0RangegateSpinBox->setValue(3);
    ui.alarmWaterlevel0ThresholdIncidentOnSpinBox->setValue(400);
    ui.alarmWaterlevel0ThresholdIncidentOffSpinBox->setValue(300);
    ui.scrollAreaWidgetContentsWaterlevel0->setChecked(false);

    kaConfigureAlarm(ui, alarm);

    const NyAlarmParams& p = alarm.params();
    EXPECT_EQ(p.mAlarmBgLength, 17);
    EXPECT_EQ(p.mAlarmBgDelay, 33);
    EXPECT_EQ(p.mAvgTime, 3);
    EXPECT_EQ(p.mAvgSpectrumRadius, 2);
    EXPECT_EQ(p.mToWardSearchFrames, 7);
    EXPECT_EQ(p.mLiveChannelBegin, 90);
    EXPECT_EQ(p.mLiveChannelEnd, 924);
    EXPECT_EQ(p.mLiveVelocityChannelBegin, 25);
    EXPECT_FLOAT_EQ(p.mLiveVelocityLowLimit, float(ui.liveVelocityLowLimitSpinBox->value()));
    EXPECT_EQ(p.mLiveVelocitySource, NY_LIVE_VSOURCE_NORMALIZED);

    const NyAlarmParamsAvalanche0& a = alarm.paramsAvalanche0(1);
    EXPECT_EQ(a.mRangegateBegin, 0);
    EXPECT_EQ(a.mRangegateEnd, 0);
    EXPECT_EQ(a.mIgnoreRangegates, (QList<int>{1, 2, 3}));
    EXPECT_EQ(a.mSpecialRangegates, (QList<int>{9}));
    EXPECT_EQ(a.mNoAlarmTriggerRGs, (QList<int>{4, 5}));
    EXPECT_EQ(a.mIgnoreColsLeft, 11);
    EXPECT_EQ(a.mIgnoreColsRight, 13);
    EXPECT_FLOAT_EQ(a.mActivityOnThreshold, 2.7f);
    EXPECT_FLOAT_EQ(a.mActivityOffThreshold, 1.9f);
    EXPECT_EQ(a.mActivityLengthMin, 6);
    EXPECT_EQ(a.mEventsPerRowMin, 3);
    EXPECT_EQ(a.mEventsPerColMin, 4);
    EXPECT_FLOAT_EQ(a.mActivitySumPerRowMin, 251.0f);
    EXPECT_FLOAT_EQ(a.mActivitySumSumMin, 800.0f);
    EXPECT_FALSE(a.mEnablePreAlarmSameRgs);
    EXPECT_TRUE(alarm.isEnabledAlarmAvalanche0(1));
    EXPECT_FALSE(alarm.isEnabledAlarmAvalanche0(2));
    EXPECT_EQ(alarm.isEnabledAlarmAvalanche0(0), ui.gbParamsAv00->isChecked());

    const NyAlarmParamsRain0& r = alarm.paramsRain0(0);
    EXPECT_EQ(r.mChBegin, 40);
    EXPECT_EQ(r.mChWidth, 300);
    EXPECT_FLOAT_EQ(r.mThresholdAlarmOn, float(ui.alarmRain0ThresholdAlarmOnSpinBox->value()));
    EXPECT_FLOAT_EQ(r.mThresholdAlarmOff, float(ui.alarmRain0ThresholdAlarmOffSpinBox->value()));
    EXPECT_EQ(r.mIgnoreRangegates, (QList<int>{5, 6}));
    EXPECT_TRUE(alarm.isEnabledAlarmRain0(0));
    EXPECT_FALSE(alarm.isEnabledAlarmRain0(1));

    const NyAlarmParamsWaterLevel0& wl = alarm.paramsWaterLevel0(0);
    EXPECT_EQ(wl.mNSamples, 40);
    EXPECT_EQ(wl.mRangegate, 3);
    EXPECT_FLOAT_EQ(wl.mThresholdIncidenceOn, 400.0f);
    EXPECT_FLOAT_EQ(wl.mThresholdIncidenceOff, 300.0f);
    EXPECT_FALSE(alarm.isEnabledAlarmWaterLevel0(0));
    EXPECT_FALSE(alarm.isEnabledAlarmWaterLevel0(1));
}

TEST_F(AlarmMapping, UncheckedLiveGroupSwitchesEveryLiveOutputOff)
{
    for (QCheckBox* box : {ui.liveChannel0CheckBox, ui.liveActivityCheckBox, ui.liveMainVelocityCheckBox,
                           ui.liveMaxVelocityCheckBox, ui.liveMedianVelocityCheckBox})
        box->setChecked(true);
    ui.gbParamsLive->setChecked(true);
    kaConfigureAlarm(ui, alarm);
    EXPECT_TRUE(alarm.isEnabledLiveActivity());
    EXPECT_TRUE(alarm.isEnabledLiveMainVelocity());
    EXPECT_TRUE(alarm.isEnabledLiveMaxVelocity());
    EXPECT_TRUE(alarm.isEnabledLiveMedianVelocity());

    ui.gbParamsLive->setChecked(false);
    kaConfigureAlarm(ui, alarm);
    EXPECT_FALSE(alarm.isEnabledLiveActivity());
    EXPECT_FALSE(alarm.isEnabledLiveMainVelocity());
    EXPECT_FALSE(alarm.isEnabledLiveMaxVelocity());
    EXPECT_FALSE(alarm.isEnabledLiveMedianVelocity());
}

// The scenes the window tests use behave as they need to under the mapped
// defaults of the form: the avalanche scene alarms, the quiet one does not.
TEST(MainWindowAlarmScenes, AvalancheSceneAlarmsUnderTheMappedDefaultsQuietSceneDoesNot)
{
    const EngineAlarms av = engineAlarms(avalancheScene());
    EXPECT_GE(av.starts, 1);
    EXPECT_FALSE(av.onFrames.empty());
    const EngineAlarms quiet = engineAlarms(quietScene());
    EXPECT_EQ(quiet.starts, 0);
    EXPECT_TRUE(quiet.onFrames.empty());
}

// ---------------------------------------------------------------------------
// Marker and log tables

NyAlarmResultAvalanche0 avalancheResult(NyAlarmStatus status)
{
    NyAlarmResultAvalanche0 r;
    r.mAlarmStatus = status;
    r.mDetails.mActivitySumSum = 1234.5678f;
    r.mDetails.mRgGroupHit.lowerRg = 10;
    r.mDetails.mRgGroupHit.upperRg = 14;
    r.mDetails.mRgGroupHit.maxSumRg = 12;
    r.mDetails.mRgGroupHitPrev.lowerRg = 3;
    r.mDetails.mRgGroupHitPrev.upperRg = 8;
    r.mDetails.mRgGroupHitPrev.maxSumRg = 5;
    r.mDetails.mRgGroupHitPrev.groupSum = 987.25f;
    r.mDetails.mRgGroupHitPrev.frameNr = 321;
    return r;
}

TEST(MainWindowAlarmTables, AvalancheStatuses)
{
    const QColor red(Qt::red), green(Qt::green), dark(Qt::darkGreen), blue(Qt::blue);
    const struct
    {
        int status;
        bool point;
        bool marker;
        double y;
        QColor colour;
        QwtSymbol::Style symbol;
        const char* info;
        const char* event;
        const char* detail; // null: the info text
    } cases[] = {
        {NY_ALARM_NULL, false, false, 0, QColor(), QwtSymbol::NoSymbol, "", "", ""},
        {NY_ALARM_PREPARING, true, false, 0, QColor(), QwtSymbol::NoSymbol, "", "", ""},
        {NY_ALARM_NONE, true, false, 0, QColor(), QwtSymbol::NoSymbol, "", "", ""},
        {NY_ALARM_ALARM, true, false, 0, QColor(), QwtSymbol::NoSymbol, "", "", ""},
        {NY_ALARM_PREALARM, true, true, 1, green, QwtSymbol::Rect,
         "Avalanche0-2 PreAlarm:Active RG=10-14(12) \nSumSum=1234.57", "AV0-2 PREALARM",
         "Avalanche0-2 PreAlarm:Active RG=10-14(12) SumSum=1234.57"},
        {NY_ALARM_PREALARM_SAME_RGS, true, true, 2, dark, QwtSymbol::Rect,
         "Avalanche0-2 PreAlarm same RGs \nActive RG=10-14(12) \nSumSum=1234.57", "AV0-2 PREALARM S",
         "Avalanche0-2 PreAlarm same RGs Active RG=10-14(12) SumSum=1234.57"},
        {NY_ALARM_PREALARM_COMING, true, true, 3, dark, QwtSymbol::Rect,
         "Avalanche0-2 PreAlarm event coming \nActive RG=10-14(12) \nSumSum=1234.57", "AV0-2 PREALARM C",
         "Avalanche0-2 PreAlarm event coming Active RG=10-14(12) SumSum=1234.57"},
        {NY_ALARM_INCIDENCE, true, true, 0.9, green, QwtSymbol::Diamond,
         "Avalanche0-2 Incident: Active RG=10-14(12) \nSumSum=1234.57", "AV0-2 INCIDENT", nullptr},
        {NY_ALARM_ALARM_ON, true, true, 10, red, QwtSymbol::UTriangle,
         "Avalanche0-2 Alarm: Active RG=10-14(12) \nSumSum=1234.57", "AV0-2 ALARM ON", nullptr},
        {NY_ALARM_ALARM_SPECIAL_RG, true, true, 5, blue, QwtSymbol::Hexagon,
         "Avalanche0-2 Special RG hit: Active RG=10-14(12) \nSumSum=1234.57", "AV0-2 SPECIAL RG", nullptr},
        {NY_ALARM_ALARM_OFF, true, true, 10, red, QwtSymbol::DTriangle,
         "Avalanche0-2 Alarm: Active RG=3-8(5[#321]) \nSumSum=987.25", "AV0-2 ALARM OFF", nullptr},
        {NY_ALARM_WARNING_SYMMETRIC, true, true, 0.5, red, QwtSymbol::XCross, "AV0-2 many symmetric RGs!",
         "AV0-2 Symmetric", nullptr},
        {NY_ALARM_WARNING_PEAK_DROP, true, true, 0.5, red, QwtSymbol::XCross, "Warning: Central peak drop!",
         "WARNING AV0-2", nullptr},
        {NY_ALARM_RST_BG_FROM_PD, true, true, 0.5, red, QwtSymbol::XCross, "Warning: Background reset!",
         "WARNING AV0-2", nullptr},
        {NY_ALARM_RST_BG_FROM_SYM, true, true, 0.5, red, QwtSymbol::XCross, "Warning: Background reset!",
         "WARNING AV0-2", nullptr},
        {NY_ALARM_ERROR_FRAME_GEOMETRY, true, true, 0.5, red, QwtSymbol::XCross, "Error: Frame geometry!", "ERROR",
         nullptr},
        {NY_ALARM_ERROR_DATA_INVALID, true, true, 0.5, red, QwtSymbol::XCross, "Error: Data is invalid!", "ERROR",
         nullptr},
        {NY_ALARM_INCIDENCE_ON, true, true, 0.5, red, QwtSymbol::XCross, "Error: Unknown alarm status 7!", "ERROR",
         nullptr},
        {NY_ALARM_INCIDENCE_OFF, true, true, 0.5, red, QwtSymbol::XCross, "Error: Unknown alarm status 8!", "ERROR",
         nullptr},
        {19, true, true, 0.5, red, QwtSymbol::XCross, "Error: Unknown alarm status 19!", "ERROR", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const KaAlarmEventView v = kaAvalancheEventView(2, avalancheResult(NyAlarmStatus(c.status)));
        EXPECT_EQ(v.point, c.point);
        ASSERT_EQ(v.marker, c.marker);
        EXPECT_FALSE(v.rightAxis);
        if (!c.marker)
            continue;
        EXPECT_DOUBLE_EQ(v.y, c.y);
        EXPECT_EQ(v.colour, c.colour);
        EXPECT_EQ(v.symbol, c.symbol);
        EXPECT_EQ(v.info, QString::fromLatin1(c.info));
        EXPECT_EQ(v.event, QString::fromLatin1(c.event));
        EXPECT_EQ(v.detail, QString::fromLatin1(c.detail ? c.detail : c.info));
    }
}

TEST(MainWindowAlarmTables, RainAndWaterLevelStatuses)
{
    NyAlarmResultRain0 rain;
    rain.mActivitySum = 2.5f;
    const struct
    {
        int status;
        bool marker;
        double y;
        QwtSymbol::Style symbol;
        const char* info;
        const char* event;
    } rainCases[] = {
        {NY_ALARM_ALARM_ON, true, 1.1, QwtSymbol::UTriangle, "Rain0 Alarm On: Activity=2.5", "RAIN0 ALARM ON"},
        {NY_ALARM_ALARM_OFF, true, 0.7, QwtSymbol::DTriangle, "Rain0 Alarm Off: Activity=2.5", "RAIN0 ALARM OFF"},
        {NY_ALARM_NONE, false, 0, QwtSymbol::NoSymbol, "", ""},
        {NY_ALARM_INCIDENCE_ON, false, 0, QwtSymbol::NoSymbol, "", ""},
    };
    for (const auto& c : rainCases) {
        SCOPED_TRACE(c.status);
        rain.mAlarmStatus = NyAlarmStatus(c.status);
        const KaAlarmEventView v = kaRainEventView(rain, 1.1, 0.7);
        EXPECT_TRUE(v.point);
        ASSERT_EQ(v.marker, c.marker);
        if (!c.marker)
            continue;
        EXPECT_TRUE(v.rightAxis);
        EXPECT_DOUBLE_EQ(v.y, c.y);
        EXPECT_EQ(v.colour, QColor(Qt::blue));
        EXPECT_EQ(v.symbol, c.symbol);
        EXPECT_EQ(v.info, QString::fromLatin1(c.info));
        EXPECT_EQ(v.detail, v.info);
        EXPECT_EQ(v.event, QString::fromLatin1(c.event));
    }
    rain.mAlarmStatus = NY_ALARM_NULL;
    EXPECT_FALSE(kaRainEventView(rain, 1.1, 0.7).point);

    NyAlarmResultWaterLevel0 wl;
    wl.mSum = 41234.5f;
    const struct
    {
        int status;
        double y;
        QColor colour;
        QwtSymbol::Style symbol;
        const char* info;
        const char* event;
    } wlCases[] = {
        {NY_ALARM_INCIDENCE_ON, 400, Qt::green, QwtSymbol::UTriangle, "Waterlevel0 Incident On: Sum of Values 41234.5",
         "WL0 INCIDENT ON"},
        {NY_ALARM_INCIDENCE_OFF, 300, Qt::green, QwtSymbol::DTriangle,
         "Waterlevel0 Incident Off: Sum of Values 41234.5", "WL0 INCIDENT OFF"},
        {NY_ALARM_ALARM_ON, 900, Qt::yellow, QwtSymbol::UTriangle, "Waterlevel0 Alarm On: Sum of Values 41234.5",
         "WL0 ALARM ON"},
        {NY_ALARM_ALARM_OFF, 800, Qt::yellow, QwtSymbol::DTriangle, "Waterlevel0 Alarm Off: Sum of Values 41234.5",
         "WL0 ALARM OFF"},
    };
    for (const auto& c : wlCases) {
        SCOPED_TRACE(c.status);
        wl.mAlarmStatus = NyAlarmStatus(c.status);
        const KaAlarmEventView v = kaWaterLevelEventView(wl, 400, 300, 900, 800);
        ASSERT_TRUE(v.marker);
        EXPECT_TRUE(v.rightAxis);
        EXPECT_DOUBLE_EQ(v.y, c.y);
        EXPECT_EQ(v.colour, c.colour);
        EXPECT_EQ(v.symbol, c.symbol);
        EXPECT_EQ(v.info, QString::fromLatin1(c.info));
        EXPECT_EQ(v.detail, v.info);
        EXPECT_EQ(v.event, QString::fromLatin1(c.event));
    }
    wl.mAlarmStatus = NY_ALARM_ALARM;
    const KaAlarmEventView plain = kaWaterLevelEventView(wl, 400, 300, 900, 800);
    EXPECT_TRUE(plain.point);
    EXPECT_FALSE(plain.marker);
}

// ---------------------------------------------------------------------------
// Constructed results through the window

// A window whose store holds frames that no alarm task evaluates; the test
// attaches results of its own, as the alarm task would.
class ConstructedResults : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(holdFrames(w)); }

    static void holdFrames(Window& win)
    {
        win = makeWindow();
        KaFrameStore* s = win->frameStore();
        s->setMaxFrames(400, 100);
        SceneGenerator gen(quietScene(1));
        QList<KaPacket> packets;
        for (int k = 0; k < 200; ++k)
            packets.append(KaPacket(gen.frame(0), k));
        s->consume(packets);
        ASSERT_TRUE(guitest::waitUntil([&] { return s->framenoEnd() == 200; }));
    }

    // Attaches a result with the given avalanche statuses (instance i gets
    // statuses[i]) to frame f and waits until the window took it.
    void result(int f, std::initializer_list<NyAlarmStatus> statuses, NyAlarmStatus rain = NY_ALARM_NULL,
                NyAlarmStatus wl = NY_ALARM_NULL)
    {
        auto r = KaAlarmResultSharedPtr::create(4);
        int i = 0;
        for (NyAlarmStatus s : statuses)
            r->mAvalanche0[size_t(i++)].mAlarmStatus = s;
        r->mRain0[0].mAlarmStatus = rain;
        r->mRain0[0].mActivitySum = 3.5f;
        r->mWaterLevel0[0].mAlarmStatus = wl;
        r->mWaterLevel0[0].mSum = 12.25f;
        attach(f, r);
        ASSERT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() == f + 1; })) << f;
    }

    // As the alarm task does, from a thread of its own: the store emits with
    // its frames mutex held, and the window takes the result queued.
    void attach(int f, const KaAlarmResultSharedPtr& r)
    {
        std::thread t([&] { w->frameStore()->onAlarmCalculated(f, r); });
        t.join();
    }

    Window w;
};

TEST_F(ConstructedResults, AlarmStartAndEndReachARecordingOnceAndNotWithoutOne)
{
    QSignalSpy onOff(w.get(), &KaMainWindow::alarmOnOff);
    // Without recording the bits follow the statuses, but nothing is told.
    result(90, {NY_ALARM_ALARM_ON});
    EXPECT_EQ(w->alarmStateBits(), 1);
    result(91, {NY_ALARM_ALARM_OFF});
    EXPECT_EQ(w->alarmStateBits(), 0);
    EXPECT_EQ(onOff.count(), 0);

    w->setRecording(nullptr, true);
    result(100, {NY_ALARM_ALARM_ON, NY_ALARM_NONE});
    result(105, {NY_ALARM_ALARM, NY_ALARM_ALARM_ON});
    result(120, {NY_ALARM_ALARM_OFF, NY_ALARM_ALARM});
    EXPECT_EQ(w->alarmStateBits(), 2);
    result(130, {NY_ALARM_NONE, NY_ALARM_ALARM_OFF});
    EXPECT_EQ(w->alarmStateBits(), 0);
    ASSERT_EQ(onOff.count(), 2);
    EXPECT_EQ(onOff.at(0), (QList<QVariant>{100, true}));
    EXPECT_EQ(onOff.at(1), (QList<QVariant>{130, false}));

    // A result older than the one awaited is not taken.
    auto late = KaAlarmResultSharedPtr::create(4);
    late->mAvalanche0[0].mAlarmStatus = NY_ALARM_ALARM_ON;
    attach(110, late);
    result(131, {NY_ALARM_NONE});
    EXPECT_EQ(onOff.count(), 2);
    EXPECT_EQ(rowsOf(w.get(), QStringLiteral("AV0-0 ALARM ON")), (QList<int>{90, 100}));
}

// A burst of results with alarm changes, rain markers and a warning, as the
// detection of frames 0 to 199 could make them.
struct BurstStep
{
    int frame;
    std::vector<NyAlarmStatus> av;
    NyAlarmStatus rain;
};

const std::vector<BurstStep>& burstSteps()
{
    static const std::vector<BurstStep> steps = {
        {0, {NY_ALARM_NONE}, NY_ALARM_NONE},
        {10, {NY_ALARM_PREALARM, NY_ALARM_NONE}, NY_ALARM_ALARM_ON},
        {20, {NY_ALARM_ALARM_ON, NY_ALARM_NONE}, NY_ALARM_NONE},
        {21, {NY_ALARM_ALARM, NY_ALARM_ALARM_ON}, NY_ALARM_ALARM_OFF},
        {40, {NY_ALARM_ALARM_OFF, NY_ALARM_ALARM}, NY_ALARM_NONE},
        {41, {NY_ALARM_NONE, NY_ALARM_ALARM_OFF}, NY_ALARM_NONE},
        {120, {NY_ALARM_NONE, NY_ALARM_NONE, NY_ALARM_WARNING_SYMMETRIC}, NY_ALARM_ALARM_ON},
        {199, {NY_ALARM_ALARM_ON}, NY_ALARM_NONE},
    };
    return steps;
}

KaAlarmResultSharedPtr burstResult(const BurstStep& st)
{
    auto r = KaAlarmResultSharedPtr::create(4);
    int i = 0;
    for (NyAlarmStatus a : st.av)
        r->mAvalanche0[size_t(i++)].mAlarmStatus = a;
    r->mRain0[0].mAlarmStatus = st.rain;
    r->mRain0[0].mActivitySum = float(st.frame);
    return r;
}

// The whole burst, as the alarm task hands it on: from a thread of its own,
// while this thread handles no event.
void sendBurst(KaMainWindow* w)
{
    std::thread engine([w] {
        for (const BurstStep& st : burstSteps())
            w->frameStore()->onAlarmCalculated(st.frame, burstResult(st));
    });
    engine.join();
}

// Notes, on every pass of the event loop, how far the window has entered
// the results: a timer on the GUI thread, as a user's input or a repaint
// would come.
class EntryProbe : public QObject
{
public:
    explicit EntryProbe(KaMainWindow* w) : mWindow(w)
    {
        mTimer.setInterval(0);
        QObject::connect(&mTimer, &QTimer::timeout, this, [this] {
            seen.push_back(mWindow->expectedFrameno());
            if (onTick)
                onTick(seen.back());
        });
        mTimer.start();
    }
    std::vector<int> seen;
    std::function<void(int expected)> onTick;

private:
    KaMainWindow* mWindow;
    QTimer mTimer;
};

// All results of a burst that came while the GUI thread was busy reach the
// window in one delivery, and it shows exactly what it shows when it takes
// them one at a time: every point, row, marker and alarm change, once and
// in frame order. That holds too when entering the delivery is cut into
// slices (down to one result each), and the event loop runs between them.
TEST_F(ConstructedResults, ABurstOfResultsIsOneDeliveryThatShowsWhatSingleOnesShow)
{
    QSignalSpy singleOnOff(w.get(), &KaMainWindow::alarmOnOff);
    w->setRecording(nullptr, true);
    for (const BurstStep& st : burstSteps()) {
        attach(st.frame, burstResult(st));
        ASSERT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() == st.frame + 1; })) << st.frame;
    }

    const struct
    {
        const char* what;
        int sliceUs; // -1: the window's own
    } slicings[] = {{"the window's slices", -1}, {"a result per slice", 0}};
    for (const auto& slicing : slicings) {
        SCOPED_TRACE(slicing.what);
        Window burst;
        ASSERT_NO_FATAL_FAILURE(holdFrames(burst));
        if (slicing.sliceUs >= 0)
            burst->displayPacing()->setSliceTime(slicing.sliceUs);
        QSignalSpy burstOnOff(burst.get(), &KaMainWindow::alarmOnOff);
        burst->setRecording(nullptr, true);
        // Nothing of the frames' arrival is owed any more.
        burst->displayFeed()->flush();
        QCoreApplication::processEvents();
        testevents::MetaCallCounter calls(burst->displayFeed());
        EntryProbe probe(burst.get());
        sendBurst(burst.get());
        const int end = burstSteps().back().frame + 1;
        ASSERT_TRUE(guitest::waitUntil([&] { return burst->expectedFrameno() == end; }));
        EXPECT_EQ(calls.calls, 1);
        EXPECT_EQ(burst->displayPacing()->backlog(), 0);
        if (slicing.sliceUs == 0) {
            // The loop ran while the delivery was being entered.
            EXPECT_TRUE(std::any_of(probe.seen.begin(), probe.seen.end(), [&](int e) { return e > 0 && e < end; }));
        }
        // What the probe saw only ever moved on.
        EXPECT_TRUE(std::is_sorted(probe.seen.begin(), probe.seen.end()));

        const QList<LogRow> single = logRows(w.get());
        const QList<LogRow> many = logRows(burst.get());
        ASSERT_EQ(many.size(), single.size());
        ASSERT_FALSE(single.isEmpty());
        for (int r = 0; r < single.size(); ++r) {
            EXPECT_EQ(many[r].frame, single[r].frame) << r;
            EXPECT_EQ(many[r].event, single[r].event) << r;
            EXPECT_EQ(many[r].detail, single[r].detail) << r;
        }
        // The rows that came in one go are measured as those that came
        // alone: frame numbers and events are shown whole.
        auto* singleLog = child<QTableWidget>(w.get(), "tableLog");
        auto* burstLog = child<QTableWidget>(burst.get(), "tableLog");
        for (int c : {0, 1}) {
            EXPECT_EQ(burstLog->columnWidth(c), singleLog->columnWidth(c)) << c;
            EXPECT_GE(burstLog->columnWidth(c), static_cast<QAbstractItemView*>(burstLog)->sizeHintForColumn(c)) << c;
        }
        for (KaActivityPlotId id : {KA_PLOT_AV00, KA_PLOT_AV01, KA_PLOT_AV02, KA_PLOT_RAIN0})
            EXPECT_EQ(seriesFrames(burst.get(), id), seriesFrames(w.get(), id)) << id;
        const QList<MarkerView> ms = markers(w.get());
        const QList<MarkerView> mb = markers(burst.get());
        ASSERT_EQ(mb.size(), ms.size());
        for (int k = 0; k < ms.size(); ++k) {
            EXPECT_EQ(mb[k].at, ms[k].at) << k;
            EXPECT_EQ(mb[k].info, ms[k].info) << k;
        }
        EXPECT_EQ(burst->alarmStateBits(), w->alarmStateBits());
        ASSERT_EQ(burstOnOff.count(), singleOnOff.count());
        for (int k = 0; k < singleOnOff.count(); ++k)
            EXPECT_EQ(burstOnOff.at(k), singleOnOff.at(k)) << k;
        EXPECT_TRUE(burst->activityReplotOwed());
    }
}

// A flush of the feed (the window is about to act on what it says) enters
// what was delivered whole, slices or not.
TEST_F(ConstructedResults, AFlushEntersEveryResultDeliveredAtOnce)
{
    w->displayFeed()->flush();
    QCoreApplication::processEvents();
    w->displayPacing()->setSliceTime(0);
    sendBurst(w.get());
    w->displayFeed()->flush();
    EXPECT_EQ(w->expectedFrameno(), burstSteps().back().frame + 1);
    EXPECT_EQ(w->displayPacing()->backlog(), 0);
    EXPECT_EQ(rowsOf(w.get(), QStringLiteral("AV0-0 ALARM ON")), (QList<int>{20, 199}));
}

// "Recalculate" while a delivery is only partly entered: the rest of the old
// detection's results never show; the new detection's do, once each and in
// frame order.
TEST_F(ConstructedResults, ARestartBetweenSlicesDropsTheOldResultsNotYetEntered)
{
    w->displayFeed()->flush();
    QCoreApplication::processEvents();
    w->displayPacing()->setSliceTime(0);
    const int end = burstSteps().back().frame + 1;
    bool restarted = false;
    int enteredBefore = -1;
    EntryProbe probe(w.get());
    probe.onTick = [&](int expected) {
        if (restarted || expected <= 21 || expected >= end)
            return;
        restarted = true;
        enteredBefore = expected;
        child<QPushButton>(w.get(), "recalcPushButton")->click();
    };
    sendBurst(w.get());
    ASSERT_TRUE(guitest::waitUntil([&] { return restarted && allHeldEvaluated(w.get()); }));
    ASSERT_GT(enteredBefore, 21);
    ASSERT_LT(enteredBefore, end);
    // The old burst's alarm starts at 20 and 199 and its warning at 120 are
    // gone with the restart, and nothing of it came after.
    EXPECT_TRUE(rowsOf(w.get(), QStringLiteral("AV0-0 ALARM ON")).isEmpty());
    EXPECT_TRUE(rowsOf(w.get(), QStringLiteral("AV0-2 Symmetric")).isEmpty());
    QList<int> all;
    for (int f = 0; f < 200; ++f)
        all.append(f);
    EXPECT_EQ(seriesFrames(w.get(), KA_PLOT_AV00), all);
    EXPECT_EQ(w->displayPacing()->backlog(), 0);
}

// The window's frame requests wait for the end of the delivery being
// entered. When the deliveries are cleared before that end (a new source),
// the waiting ends with them: the frame the user asks for next is shown.
TEST_F(ConstructedResults, ClearingADeliveryPartlyEnteredLeavesTheFrameRequestsFree)
{
    w->displayFeed()->flush();
    QCoreApplication::processEvents();
    w->displayPacing()->setSliceTime(0);
    bool cleared = false;
    EntryProbe probe(w.get());
    probe.onTick = [&](int expected) {
        if (cleared || expected <= 0 || expected >= burstSteps().back().frame + 1)
            return;
        cleared = true;
        w->displayPacing()->clear();
    };
    sendBurst(w.get());
    ASSERT_TRUE(guitest::waitUntil([&] { return cleared; }));
    EXPECT_EQ(w->displayPacing()->backlog(), 0);
    for (int frame : {7, 150}) {
        child<QwtSlider>(w.get(), "progressSlider")->setValue(frame);
        EXPECT_TRUE(guitest::waitUntil([&] { return w->frameDisplay()->currentPacket().frameno() == frame; })) << frame;
    }
}

// A result keeps the frame it was made from. Play drops a frame as soon as
// it is evaluated, while its result still waits for the window's next
// delivery: the window's copy of the result holds no frame, so the frame
// still goes back to the frame pool, and the window enters the result's
// values all the same.
TEST(MainWindowFramePool, AFrameWhoseResultAwaitsTheWindowStillGoesToThePool)
{
    Window w = makeWindow();
    KaFrameStore* s = w->frameStore();
    s->setMaxFrames(8, 100);
    SceneGenerator gen(quietScene(1));
    {
        QList<KaPacket> packets;
        for (int k = 0; k < 4; ++k)
            packets.append(KaPacket(gen.frame(k), k));
        s->consume(packets);
    }
    ASSERT_TRUE(guitest::waitUntil([&] { return s->framenoEnd() == 4; }));
    // Nothing of the frames' arrival is owed any more, and the frame shown
    // is not the one dropped.
    w->displayFeed()->flush();
    QCoreApplication::processEvents();
    {
        std::lock_guard<std::mutex> lock(s->mutex());
        ASSERT_FALSE(s->at(0).frame().empty());
    }
    child<QwtSlider>(w.get(), "progressSlider")->setValue(3);
    ASSERT_TRUE(guitest::waitUntil([&] { return w->frameDisplay()->currentPacket().frameno() == 3; }));

    auto result = KaAlarmResultSharedPtr::create(1);
    {
        std::lock_guard<std::mutex> lock(s->mutex());
        result->setFrameCurrentOfFrame(s->at(0).frame(), 0);
    }
    result->mAvalanche0[0].mAlarmStatus = NY_ALARM_ALARM_ON;
    // As the alarm task hands it on, from a thread of its own; it waits in
    // the feed for the window's delivery.
    std::thread engine([&] { s->onAlarmCalculated(0, result); });
    engine.join();
    result.reset();
    ASSERT_EQ(w->expectedFrameno(), -1);

    const int pooled = s->framePool()->count();
    s->dropFrames(1);
    EXPECT_EQ(s->framePool()->count(), pooled + 1);

    ASSERT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() == 1; }));
    EXPECT_EQ(rowsOf(w.get(), QStringLiteral("AV0-0 ALARM ON")), (QList<int>{0}));
}

TEST_F(ConstructedResults, MarkersAndRowsFollowTheTables)
{
    child<QDoubleSpinBox>(w.get(), "alarmRain0ThresholdAlarmOnSpinBox")->setValue(1.1);
    child<QDoubleSpinBox>(w.get(), "alarmWaterlevel0ThresholdIncidentOnSpinBox")->setValue(400);
    result(77, {NY_ALARM_NONE, NY_ALARM_NONE, NY_ALARM_WARNING_SYMMETRIC}, NY_ALARM_ALARM_ON, NY_ALARM_INCIDENCE_ON);
    result(78, {NY_ALARM_PREALARM}, NY_ALARM_NONE, NY_ALARM_NONE);

    const QList<LogRow> rows = logRows(w.get());
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].frame, 77);
    EXPECT_EQ(rows[0].event, QStringLiteral("AV0-2 Symmetric"));
    EXPECT_EQ(rows[0].detail, QStringLiteral("AV0-2 many symmetric RGs!"));
    EXPECT_EQ(rows[1].event, QStringLiteral("RAIN0 ALARM ON"));
    EXPECT_EQ(rows[1].detail, QStringLiteral("Rain0 Alarm On: Activity=3.5"));
    EXPECT_EQ(rows[2].event, QStringLiteral("WL0 INCIDENT ON"));
    EXPECT_EQ(rows[3].frame, 78);
    EXPECT_EQ(rows[3].event, QStringLiteral("AV0-0 PREALARM"));
    EXPECT_FALSE(rows[3].detail.contains(QLatin1Char('\n')));
    EXPECT_EQ(logTable(w.get())->item(3, 2)->toolTip(), rows[3].detail);

    const QList<MarkerView> ms = markers(w.get());
    ASSERT_EQ(ms.size(), 4);
    EXPECT_EQ(ms[0].at, QPointF(77, 0.5));
    EXPECT_EQ(ms[0].yAxis, int(QwtPlot::yLeft));
    EXPECT_EQ(ms[0].info, QStringLiteral("AV0-2 many symmetric RGs!"));
    EXPECT_EQ(ms[0].symbol, QwtSymbol::XCross);
    EXPECT_EQ(ms[1].at, QPointF(77, 1.1));
    EXPECT_EQ(ms[1].yAxis, int(QwtPlot::yRight));
    EXPECT_EQ(ms[2].at, QPointF(77, 400));
    EXPECT_EQ(ms[2].yAxis, int(QwtPlot::yRight));
    EXPECT_EQ(ms[3].at, QPointF(78, 1));
    EXPECT_TRUE(ms[3].info.contains(QLatin1Char('\n')));

    // One point per detector with a status.
    EXPECT_EQ(seriesFrames(w.get(), KA_PLOT_AV00), (QList<int>{77, 78}));
    EXPECT_EQ(seriesFrames(w.get(), KA_PLOT_AV01), (QList<int>{77}));
    EXPECT_EQ(seriesFrames(w.get(), KA_PLOT_RAIN0), (QList<int>{77, 78}));
    EXPECT_EQ(seriesFrames(w.get(), KA_PLOT_WL0), (QList<int>{77, 78}));
}

TEST_F(ConstructedResults, SeriesMarkersAndRowsKeepTheNewestWithinTheirBounds)
{
    w->setAlarmViewLimits(20, 10);
    for (int f = 100; f < 150; ++f)
        result(f, {NY_ALARM_PREALARM}, NY_ALARM_NONE);

    // Every series and the marker and row lists hold a run of the newest
    // frames, ending at the last one, never more than their bound.
    auto isNewestRun = [](const QList<int>& frames, int cap) {
        if (frames.isEmpty() || frames.size() > cap || frames.last() != 149)
            return false;
        for (int k = 1; k < frames.size(); ++k)
            if (frames[k] != frames[k - 1] + 1)
                return false;
        return true;
    };
    const QList<int> av = seriesFrames(w.get(), KA_PLOT_AV00);
    EXPECT_TRUE(isNewestRun(av, 20)) << av.size();
    EXPECT_GE(av.size(), 15);
    EXPECT_TRUE(isNewestRun(seriesFrames(w.get(), KA_PLOT_RAIN0), 20));

    QList<int> markerFrames;
    for (const MarkerView& m : markers(w.get()))
        markerFrames << qRound(m.at.x());
    std::sort(markerFrames.begin(), markerFrames.end());
    EXPECT_TRUE(isNewestRun(markerFrames, 10)) << markerFrames.size();
    QList<int> rowFrames;
    for (const LogRow& r : logRows(w.get()))
        rowFrames << r.frame;
    EXPECT_TRUE(isNewestRun(rowFrames, 10)) << rowFrames.size();
    EXPECT_EQ(rowFrames.size(), markerFrames.size());

    // A restart empties them, and the bounds still hold afterwards.
    ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "on_recalcPushButton_clicked"));
    EXPECT_TRUE(markers(w.get()).isEmpty());
    EXPECT_TRUE(logRows(w.get()).isEmpty());
}

// ---------------------------------------------------------------------------
// End to end with scene files

TEST(MainWindowAlarmScenes, EventLogShowsTheAlarmAtTheFrameTheEngineReports)
{
    QTemporaryDir dir;
    const SceneConfig c = avalancheScene();
    const EngineAlarms expected = engineAlarms(c);
    ASSERT_FALSE(expected.onFrames.empty());
    const QString path = writeScene(dir, QStringLiteral("avalanche.rrd0.gz"), c);

    Window w = makeWindow();
    w->applyCommandLine({path});
    ASSERT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() == c.frames; }));
    for (const auto& e : expected.onFrames)
        EXPECT_EQ(rowsOf(w.get(), QStringLiteral("AV0-%1 ALARM ON").arg(e.first)), e.second) << e.first;
    // Each alarm row has its red up-triangle at (frame, 10).
    int triangles = 0;
    for (const MarkerView& m : markers(w.get()))
        if (m.symbol == QwtSymbol::UTriangle && m.at.y() == 10)
            ++triangles;
    int alarms = 0;
    for (const auto& e : expected.onFrames)
        alarms += e.second.size();
    EXPECT_EQ(triangles, alarms);
}

TEST(MainWindowAlarmScenes, QuietSceneLogsNoAlarm)
{
    QTemporaryDir dir;
    const SceneConfig c = quietScene();
    const QString path = writeScene(dir, QStringLiteral("quiet.rrd0.gz"), c);
    Window w = makeWindow();
    w->applyCommandLine({path});
    ASSERT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() == c.frames; }));
    for (const LogRow& r : logRows(w.get()))
        EXPECT_FALSE(r.event.contains(QStringLiteral("ALARM ON"))) << r.frame;
    EXPECT_EQ(w->alarmStateBits(), 0);
    expectOnePointPerHeldFrame(w.get());
}

class LongScene : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        path = new QString(writeScene(*dir, QStringLiteral("long.rrd0.gz"), longScene(kFrames)));
    }
    static void TearDownTestSuite()
    {
        delete path;
        delete dir;
    }
    // Opens the scene with 1000 frames kept, play off, and waits until the
    // full ring is evaluated.
    void openFull()
    {
        w = makeWindow();
        w->applyCommandLine({QStringLiteral("--n"), QStringLiteral("1000"), *path});
        ASSERT_FALSE(child<QAction>(w.get(), "playAction")->isChecked());
        ASSERT_TRUE(guitest::waitUntil([&] { return w->frameStore()->isFull() && allHeldEvaluated(w.get()); }));
        EXPECT_EQ(w->frameStore()->framenoBegin(), 0);
        EXPECT_EQ(w->frameStore()->framenoEnd(), 1000);
        EXPECT_TRUE(child<QAction>(w.get(), "nextBatchAction")->isEnabled());
    }
    bool atTheEnd() { return w->frameStore()->framenoEnd() == kFrames && w->expectedFrameno() == kFrames; }
    // Every frame of the file has one point, in order, none skipped.
    void expectEveryFrameEvaluatedOnce()
    {
        QList<int> all;
        for (int f = 0; f < kFrames; ++f)
            all.append(f);
        EXPECT_EQ(seriesFrames(w.get(), KA_PLOT_AV00), all);
    }

    static constexpr int kFrames = 3000;
    static QTemporaryDir* dir;
    static QString* path;
    Window w;
};
QTemporaryDir* LongScene::dir = nullptr;
QString* LongScene::path = nullptr;

TEST_F(LongScene, PlayRunsToTheEndEvaluatingEveryFrameOnce)
{
    w = makeWindow();
    w->applyCommandLine({QStringLiteral("--n"), QStringLiteral("1000"), *path});
    child<QAction>(w.get(), "playAction")->trigger();
    ASSERT_TRUE(child<QAction>(w.get(), "playAction")->isChecked());
    ASSERT_TRUE(guitest::waitUntil([&] { return atTheEnd(); }, 120000));
    expectEveryFrameEvaluatedOnce();
}

TEST_F(LongScene, PlayOnAFullEvaluatedRingStartsTheFlow)
{
    openFull();
    child<QAction>(w.get(), "playAction")->trigger();
    ASSERT_TRUE(guitest::waitUntil([&] { return atTheEnd(); }, 120000));
}

TEST_F(LongScene, RecalculateOnTheFullRingReevaluatesAndPlayGoesOnToTheEnd)
{
    openFull();
    child<QPushButton>(w.get(), "recalcPushButton")->click();
    EXPECT_EQ(w->expectedFrameno(), 0);
    EXPECT_TRUE(seriesFrames(w.get(), KA_PLOT_AV00).isEmpty());
    ASSERT_TRUE(guitest::waitUntil([&] { return allHeldEvaluated(w.get()); }));
    expectOnePointPerHeldFrame(w.get());

    child<QPushButton>(w.get(), "recalcPushButton")->click();
    child<QAction>(w.get(), "playAction")->trigger();
    ASSERT_TRUE(guitest::waitUntil([&] { return atTheEnd(); }, 120000));
    // Every frame was evaluated once since the restart.
    expectEveryFrameEvaluatedOnce();
}

TEST_F(LongScene, RepeatedNextBatchDuringAReevaluationNeverStalls)
{
    openFull();
    child<QPushButton>(w.get(), "recalcPushButton")->click();
    QAction* next = child<QAction>(w.get(), "nextBatchAction");
    // The user clicks "Next Batch" whenever it is offered.
    ASSERT_TRUE(guitest::waitUntil(
        [&] {
            if (next->isEnabled())
                next->trigger();
            return atTheEnd();
        },
        120000));
    expectEveryFrameEvaluatedOnce();
}

TEST_F(LongScene, RestartsAndOpeningsBackToBack)
{
    openFull();
    QPushButton* recalc = child<QPushButton>(w.get(), "recalcPushButton");
    recalc->click();
    recalc->click();
    ASSERT_TRUE(guitest::waitUntil([&] { return w->frameStore()->isFull() && allHeldEvaluated(w.get()); }));
    expectOnePointPerHeldFrame(w.get());

    QAction* reopen = child<QAction>(w.get(), "reopenAction");
    reopen->trigger();
    reopen->trigger();
    ASSERT_TRUE(guitest::waitUntil([&] { return w->frameStore()->isFull() && allHeldEvaluated(w.get()); }));
    EXPECT_EQ(w->frameStore()->framenoBegin(), 0);
    EXPECT_EQ(w->frameStore()->framenoEnd(), 1000);
    expectOnePointPerHeldFrame(w.get());
    // The series start at the opening: nothing beyond the frames held.
    EXPECT_EQ(seriesFrames(w.get(), KA_PLOT_AV00).size(), 1000);
}

// ---------------------------------------------------------------------------
// A ring that the memory budget limits

// A memory budget of about `frames` frames of the scene with their results
// (a result takes about four matrices of its frame's size).
qint64 budgetFor(const SceneConfig& c, int frames)
{
    SceneGenerator gen(c);
    const KaPacket p(gen.frame(0), 0);
    return qint64(frames) * (p.memoryBytes() + 4 * qint64(c.gates) * 1024 * qint64(sizeof(float)));
}

// The numbers of the status-bar messages that say the memory limits the
// frames held.
QList<int> memoryMessages(const QSignalSpy& messages)
{
    const QString prefix = QStringLiteral("Memory limits the frames held to ");
    QList<int> held;
    for (const QList<QVariant>& m : messages) {
        const QString text = m.at(0).toString();
        if (text.startsWith(prefix))
            held.append(text.mid(prefix.size()).toInt());
    }
    return held;
}

TEST_F(LongScene, AMemoryLimitedRingIsFullForNextBatchAndPlay)
{
    w = makeWindow();
    QSignalSpy messages(w->statusBar(), &QStatusBar::messageChanged);
    KaFrameStore* store = w->frameStore();
    store->setMemoryBudget(budgetFor(longScene(1), 100));
    w->applyCommandLine({QStringLiteral("--n"), QStringLiteral("1000"), *path});
    ASSERT_TRUE(guitest::waitUntil([&] { return store->isFull() && allHeldEvaluated(w.get()); }));
    const int held = store->frameCount();
    ASSERT_GT(held, 10);
    ASSERT_LT(held, 1000);
    EXPECT_EQ(store->framenoBegin(), 0);
    // Full as for a ring of `held` frames: "Next Batch" is offered.
    QAction* next = child<QAction>(w.get(), "nextBatchAction");
    ASSERT_TRUE(guitest::waitUntil([&] { return next->isEnabled(); }));
    EXPECT_EQ(memoryMessages(messages), QList<int>{held});

    // It frees the ring for the frames that follow.
    next->trigger();
    ASSERT_TRUE(
        guitest::waitUntil([&] { return store->framenoEnd() > held && store->isFull() && allHeldEvaluated(w.get()); }));
    EXPECT_GE(store->framenoBegin(), held);

    // Play runs the file to its end, every frame evaluated once.
    child<QAction>(w.get(), "playAction")->trigger();
    ASSERT_TRUE(guitest::waitUntil([&] { return atTheEnd(); }, 120000));
    expectEveryFrameEvaluatedOnce();
    // Said once for the opening, and once more for the next one.
    EXPECT_EQ(memoryMessages(messages).size(), 1);
    child<QAction>(w.get(), "reopenAction")->trigger();
    ASSERT_TRUE(guitest::waitUntil([&] { return atTheEnd(); }, 120000));
    EXPECT_EQ(memoryMessages(messages).size(), 2);
}

TEST_F(LongScene, PlayOnAMemoryLimitedEvaluatedRingStartsTheFlow)
{
    w = makeWindow();
    w->frameStore()->setMemoryBudget(budgetFor(longScene(1), 100));
    w->applyCommandLine({QStringLiteral("--n"), QStringLiteral("1000"), *path});
    ASSERT_TRUE(guitest::waitUntil([&] { return w->frameStore()->isFull() && allHeldEvaluated(w.get()); }));
    ASSERT_LT(w->frameStore()->frameCount(), 1000);
    child<QAction>(w.get(), "playAction")->trigger();
    ASSERT_TRUE(guitest::waitUntil([&] { return atTheEnd(); }, 120000));
}

// ---------------------------------------------------------------------------
// Live streams from a loopback peer

// Answers the modal open-stream dialog with an address once it shows.
void answerStreamDialog(const QString& address, int attempts = 2000)
{
    QTimer::singleShot(5, [address, attempts] {
        auto* d = qobject_cast<KaDialogOpenStream*>(QApplication::activeModalWidget());
        if (!d) {
            if (attempts > 0)
                answerStreamDialog(address, attempts - 1);
            return;
        }
        d->setStreamAddress(address);
        d->accept();
    });
}

int loaderReports(const guitest::SignalLog& reports)
{
    return reports.countFirst(kaTaskName(KaTaskKind::Loader));
}

TEST(MainWindowAlarmStream, ReopenConnectsAgainAndRestartsTheFrameNumbers)
{
    ScenePeer peer(longScene(1));
    ASSERT_TRUE(peer.ok());
    Window w = makeWindow();
    guitest::SignalLog finished(&w->workers(), &KaThreadController::finishedTask);
    answerStreamDialog(peer.address());
    child<QAction>(w.get(), "openStreamAction")->trigger();
    EXPECT_EQ(w->fileNames(), QStringList{peer.address()});
    EXPECT_EQ(QSettingsExt().value(QStringLiteral("streamAddress")).toString(), peer.address());
    EXPECT_TRUE(child<QAction>(w.get(), "playAction")->isChecked());
    EXPECT_TRUE(w->streamInput());
    QAction* record = child<QAction>(w.get(), "actionRecordStart");
    EXPECT_TRUE(record->isEnabled());
    ASSERT_TRUE(guitest::waitUntil([&] { return w->frameStore()->framenoEnd() >= 30 && w->expectedFrameno() > 20; }));
    EXPECT_EQ(peer.connections(), 1);

    // The store reports its range from its own thread too, and a report of
    // the old stream may come after this point: the reopen's report of the
    // emptied ring is looked for among all of them. The log is shared with
    // the connection, so that a report in flight at the end finds it.
    struct RangeLog
    {
        std::mutex mutex;
        QList<QPair<int, int>> ranges;
    };
    const auto log = std::make_shared<RangeLog>();
    QObject rangeContext;
    QObject::connect(
        w->frameStore(), &KaFrameStore::dataRangeChanged, &rangeContext,
        [log](int start, int len) {
            std::lock_guard<std::mutex> lock(log->mutex);
            log->ranges.append(qMakePair(start, len));
        },
        Qt::DirectConnection);
    child<QAction>(w.get(), "reopenAction")->trigger();
    EXPECT_TRUE(guitest::waitUntil([&] {
        std::lock_guard<std::mutex> lock(log->mutex);
        return log->ranges.contains(qMakePair(0, 0));
    }));
    ASSERT_TRUE(guitest::waitUntil([&] { return peer.connections() == 2; }));
    // The replaced loader's end report comes and changes nothing.
    ASSERT_TRUE(guitest::waitUntil([&] { return loaderReports(finished) == 1; }));
    ASSERT_TRUE(guitest::waitUntil([&] { return w->frameStore()->framenoEnd() >= 20 && w->expectedFrameno() > 10; }));
    EXPECT_TRUE(record->isEnabled());
    EXPECT_EQ(w->frameStore()->framenoBegin(), 0);
    // Play on a stream keeps the ring flowing: results keep coming.
    const int seen = w->expectedFrameno();
    EXPECT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() > seen + 10; }));
}

TEST(MainWindowAlarmStream, LateReportOfAHangingConnectChangesNothing)
{
    blocking::FullListener hanging;
    ASSERT_TRUE(hanging.ok());
    ScenePeer peer(longScene(1));
    ASSERT_TRUE(peer.ok());
    Window w = makeWindow();
    guitest::SignalLog finished(&w->workers(), &KaThreadController::finishedTask);
    w->applyCommandLine({QStringLiteral("127.0.0.1:%1").arg(hanging.port())});
    // Time for the loader to reach its connect; one that is not there yet
    // ends all the sooner.
    QTest::qWait(200);

    answerStreamDialog(peer.address());
    child<QAction>(w.get(), "openStreamAction")->trigger();
    ASSERT_TRUE(guitest::waitUntil([&] { return loaderReports(finished) == 1; }));
    ASSERT_TRUE(guitest::waitUntil([&] { return peer.connections() == 1 && w->expectedFrameno() > 10; }));
    EXPECT_TRUE(child<QAction>(w.get(), "actionRecordStart")->isEnabled());
    EXPECT_EQ(w->fileNames(), QStringList{peer.address()});
}

TEST(MainWindowAlarmReopen, AReopenAskedForDuringOneRunsAfterItWithOneLoaderLinked)
{
    QTemporaryDir dir;
    const QString path = writeScene(dir, QStringLiteral("short.rrd0.gz"), longScene(300));
    Window w = makeWindow();
    guitest::SignalLog finished(&w->workers(), &KaThreadController::finishedTask);
    w->applyCommandLine({path});
    ASSERT_TRUE(guitest::waitUntil([&] { return loaderReports(finished) == 1 && w->expectedFrameno() == 300; }));

    // A queued call reaches the window while the reopen passes its events.
    QAction* reopen = child<QAction>(w.get(), "reopenAction");
    QMetaObject::invokeMethod(reopen, "trigger", Qt::QueuedConnection);
    reopen->trigger();
    ASSERT_TRUE(guitest::waitUntil([&] { return loaderReports(finished) == 3; }));
    ASSERT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() == 300; }));
    QTest::qWait(200);
    // One loader fed the store: each frame of the file once.
    EXPECT_EQ(loaderReports(finished), 3);
    EXPECT_EQ(w->frameStore()->framenoBegin(), 0);
    EXPECT_EQ(w->frameStore()->framenoEnd(), 300);
    EXPECT_EQ(seriesFrames(w.get(), KA_PLOT_AV00).size(), 300);
}

TEST(MainWindowAlarmStream, AMemoryLimitedRingKeepsALiveStreamFlowingAndEvaluated)
{
    const SceneConfig c = longScene(1);
    ScenePeer peer(c);
    ASSERT_TRUE(peer.ok());
    Window w = makeWindow();
    QSignalSpy messages(w->statusBar(), &QStatusBar::messageChanged);
    w->frameStore()->setMemoryBudget(budgetFor(c, 30));
    w->applyCommandLine({peer.address()});
    ASSERT_TRUE(child<QAction>(w.get(), "playAction")->isChecked());
    ASSERT_TRUE(guitest::waitUntil([&] { return !memoryMessages(messages).isEmpty(); }));
    const int held = memoryMessages(messages).first();
    ASSERT_GT(held, 2);
    ASSERT_LT(held, 200);
    // The stream flows on past the frames the memory holds, and every frame
    // that entered the store was evaluated, in order, none left out.
    ASSERT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() >= 10 * held; }, 120000));
    QList<int> evaluated;
    for (int f = 0; f < w->expectedFrameno(); ++f)
        evaluated.append(f);
    const QList<int> series = seriesFrames(w.get(), KA_PLOT_AV00);
    EXPECT_EQ(series, evaluated);
    EXPECT_EQ(memoryMessages(messages).size(), 1);
}

TEST(MainWindowAlarmStream, EveryFrameBeforeASilenceIsEvaluatedWhileTheLinkStaysOpen)
{
    // Three rings' worth of frames, then the radar keeps the link open
    // without a word: the last frames before the silence are the ones an
    // alarm needs most, and nothing more will come to push them on.
    constexpr int kRing = 20;
    constexpr int kSent = 3 * kRing;
    ScenePeer peer(longScene(1), kSent);
    ASSERT_TRUE(peer.ok());
    Window w = makeWindow();
    w->applyCommandLine({QStringLiteral("--n"), QString::number(kRing), peer.address()});
    ASSERT_TRUE(child<QAction>(w.get(), "playAction")->isChecked());
    ASSERT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() == kSent; }, 120000))
        << "results " << w->expectedFrameno() << ", sent " << peer.sent();
    EXPECT_EQ(peer.sent(), kSent);
    EXPECT_EQ(peer.connections(), 1);
    EXPECT_EQ(w->frameStore()->framenoEnd(), kSent);
    EXPECT_LE(w->frameStore()->frameCount(), kRing);
    QList<int> evaluated;
    for (int f = 0; f < kSent; ++f)
        evaluated.append(f);
    EXPECT_EQ(seriesFrames(w.get(), KA_PLOT_AV00), evaluated);
    EXPECT_TRUE(rowsOf(w.get(), QStringLiteral("LINK LOST")).isEmpty());
}

// ---------------------------------------------------------------------------
// The "Load" light

// The light is on while a loader runs, whatever the number of its sources.
class LoadLight : public ::testing::TestWithParam<int>
{
};

TEST_P(LoadLight, IsOffOnceTheLoaderHasEnded)
{
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < GetParam(); ++i)
        files.append(writeScene(dir, QStringLiteral("s%1.rrd0.gz").arg(i), longScene(20)));
    Window w = makeWindow();
    QToolButton* light = loadLight(w.get());
    ASSERT_NE(light, nullptr);
    EXPECT_FALSE(light->isChecked());
    guitest::SignalLog finished(&w->workers(), &KaThreadController::finishedTask);
    if (files.isEmpty())
        child<QAction>(w.get(), "reopenAction")->trigger();
    else
        w->applyCommandLine(files);
    ASSERT_TRUE(guitest::waitUntil([&] { return loaderReports(finished) == 1; }));
    // What the loader sent the window before its report has arrived.
    QCoreApplication::processEvents();
    EXPECT_FALSE(light->isChecked());
    // Every source was read.
    EXPECT_TRUE(guitest::waitUntil([&] { return w->frameStore()->framenoEnd() == 20 * GetParam(); }));
    EXPECT_FALSE(light->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Sources, LoadLight, ::testing::Values(0, 1, 2, 3));

TEST(MainWindowAlarmStream, LoadLightIsOnWhileTheStreamRunsAndOffWhenItEnds)
{
    auto peer = std::make_unique<ScenePeer>(longScene(1));
    ASSERT_TRUE(peer->ok());
    Window w = makeWindow();
    QToolButton* light = loadLight(w.get());
    ASSERT_NE(light, nullptr);
    guitest::SignalLog finished(&w->workers(), &KaThreadController::finishedTask);
    w->applyCommandLine({peer->address()});
    // The loader has opened the stream and read from it.
    ASSERT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() > 10; }));
    EXPECT_TRUE(light->isChecked());
    peer.reset();
    ASSERT_TRUE(guitest::waitUntil([&] { return loaderReports(finished) == 1; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(light->isChecked());
}

// ---------------------------------------------------------------------------
// The alarm command

class AlarmCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Reads its input to the end (the null device ends it at once) and
        // appends its argument count and its second argument to the file
        // named by the first.
        script = dir.filePath(QStringLiteral("alarm helper.sh"));
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\ncat >/dev/null\nprintf '%s|%s\\n' \"$#\" \"$2\" >> \"$1\"\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        out = dir.filePath(QStringLiteral("alarm log.txt"));
        scene = avalancheScene();
        expected = engineAlarms(scene);
        path = writeScene(dir, QStringLiteral("avalanche.rrd0.gz"), scene);
        // The end of the loader ends a recording: a silent stream after the
        // file keeps it running while the file's frames are evaluated.
        silent = std::make_unique<ScenePeer>(longScene(1), 0);
        ASSERT_TRUE(silent->ok());
        sources = QStringList{path, silent->address()};
        w = makeWindow();
        // An opening ends a recording; here one runs again for each opening
        // from its clear on, before any frame of it is evaluated.
        QObject::connect(w->frameStore(), &KaFrameStore::dataRangeChanged, w.get(), [this](int start, int len) {
            if (recordOpenings && start == 0 && len == 0)
                w->setRecording(nullptr, true);
        });
    }

    void setCommand(const QString& tag)
    {
        child<QLineEdit>(w.get(), "lineEditTriggerAlarm")
            ->setText(QStringLiteral("\"%1\" \"%2\" \"%3\"").arg(script, out, tag));
    }

    QStringList lines() const
    {
        QFile f(out);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    QString script, out, path;
    SceneConfig scene;
    EngineAlarms expected;
    bool recordOpenings = true;
    std::unique_ptr<ScenePeer> silent;
    QStringList sources;
    Window w;
};

TEST_F(AlarmCommand, OneLinePerAlarmNoneForReevaluatedFrames)
{
    ASSERT_GE(expected.starts, 1);
    QSignalSpy onOff(w.get(), &KaMainWindow::alarmOnOff);
    setCommand(QStringLiteral("first run"));
    w->applyCommandLine(sources);
    ASSERT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() == scene.frames; }));
    ASSERT_TRUE(guitest::waitUntil([&] { return lines().size() == expected.starts; }));
    for (const QString& l : lines())
        EXPECT_EQ(l, QStringLiteral("2|first run"));
    int starts = 0;
    for (const QList<QVariant>& a : onOff)
        starts += a.at(1).toBool() ? 1 : 0;
    EXPECT_EQ(starts, expected.starts);

    // Re-evaluated frames start nothing and report no start.
    setCommand(QStringLiteral("recalculated"));
    const int before = onOff.count();
    child<QPushButton>(w.get(), "recalcPushButton")->click();
    ASSERT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() == scene.frames; }));
    for (int k = before; k < onOff.count(); ++k)
        EXPECT_FALSE(onOff.at(k).at(1).toBool()) << k;
    // The view shows the re-evaluated alarms again.
    for (const auto& e : expected.onFrames)
        EXPECT_EQ(rowsOf(w.get(), QStringLiteral("AV0-%1 ALARM ON").arg(e.first)), e.second) << e.first;

    // A new opening evaluates new frames: their alarms start it again.
    setCommand(QStringLiteral("reopened"));
    child<QAction>(w.get(), "reopenAction")->trigger();
    ASSERT_TRUE(guitest::waitUntil([&] { return lines().size() == 2 * expected.starts; }));
    ASSERT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() == scene.frames; }));
    EXPECT_EQ(lines().filter(QStringLiteral("recalculated")).size(), 0);
    EXPECT_EQ(lines().filter(QStringLiteral("reopened")).size(), expected.starts);
}

TEST_F(AlarmCommand, MissingCommandIsReported)
{
    ASSERT_GE(expected.starts, 1);
    child<QLineEdit>(w.get(), "lineEditTriggerAlarm")->setText(dir.filePath(QStringLiteral("no-such-command")));
    // Later messages (the end of the file) may replace it before the test
    // looks: every message shown is kept.
    QSignalSpy messages(w->statusBar(), &QStatusBar::messageChanged);
    w->applyCommandLine(sources);
    auto failure = [&] {
        for (const QList<QVariant>& m : messages)
            if (m.at(0).toString().contains(QStringLiteral("could not be started")))
                return m.at(0).toString();
        return QString();
    };
    ASSERT_TRUE(guitest::waitUntil([&] { return !failure().isEmpty(); }));
    EXPECT_TRUE(failure().contains(QStringLiteral("no-such-command")));
}

TEST_F(AlarmCommand, NothingStartsWithoutARecording)
{
    recordOpenings = false;
    QSignalSpy onOff(w.get(), &KaMainWindow::alarmOnOff);
    setCommand(QStringLiteral("unrecorded"));
    w->applyCommandLine(sources);
    ASSERT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() == scene.frames; }));
    for (const auto& e : expected.onFrames)
        EXPECT_EQ(rowsOf(w.get(), QStringLiteral("AV0-%1 ALARM ON").arg(e.first)), e.second) << e.first;
    EXPECT_EQ(onOff.count(), 0);
    // A command started would append within moments.
    QTest::qWait(300);
    EXPECT_TRUE(lines().isEmpty());
}

} // namespace

// ---------------------------------------------------------------------------
// The open actions and "PP"

namespace {

using windowtest::answerModal;

} // namespace

TEST(MainWindowAlarmOpen, OpenFilesTakesTheListAndTheSizesOfTheDialog)
{
    QTemporaryDir dir;
    const QString a = writeScene(dir, QStringLiteral("a.rrd0.gz"), quietScene(30));
    const QString b = writeScene(dir, QStringLiteral("b.rrd0.gz"), quietScene(30));
    Window w = makeWindow();
    child<QAction>(w.get(), "playAction")->setChecked(true);
    answerModal<KaDialogOpenFile>([&](KaDialogOpenFile* d) {
        EXPECT_EQ(d->maxSize(), 1000);
        EXPECT_EQ(d->batchSize(), 500);
        d->setFileNames({a, b});
        d->setMaxSize(300);
        d->setBatchSize(7);
        d->accept();
    });
    child<QAction>(w.get(), "openFilesAction")->trigger();
    EXPECT_EQ(w->fileNames(), (QStringList{a, b}));
    EXPECT_EQ(w->framesMaxSize(), 300);
    EXPECT_EQ(w->framesBatchSize(false), 7);
    EXPECT_EQ(w->framesBatchSize(true), 1);
    EXPECT_FALSE(w->streamInput());
    EXPECT_FALSE(child<QAction>(w.get(), "playAction")->isChecked());
    EXPECT_FALSE(child<QAction>(w.get(), "actionRecordStart")->isEnabled());
    // Both files are one sequence.
    ASSERT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() == 60; }));

    // A cancelled stream dialog changes nothing and does not reopen.
    answerModal<KaDialogOpenStream>([](KaDialogOpenStream* d) { d->reject(); });
    guitest::SignalLog range(w->frameStore(), &KaFrameStore::dataRangeChanged);
    child<QAction>(w.get(), "openStreamAction")->trigger();
    EXPECT_EQ(w->fileNames(), (QStringList{a, b}));
    EXPECT_EQ(range.count(), 0);
    EXPECT_FALSE(QSettingsExt().contains(QStringLiteral("streamAddress")));
}

TEST(MainWindowAlarmOpen, StreamDialogIsPresetWithTheLastAddress)
{
    {
        QSettingsExt s;
        s.setValue(QStringLiteral("streamAddress"), QStringLiteral("10.1.2.3:4567"));
    }
    Window w = makeWindow();
    QString shown;
    answerModal<KaDialogOpenStream>([&](KaDialogOpenStream* d) {
        shown = d->streamAddress();
        d->reject();
    });
    child<QAction>(w.get(), "openStreamAction")->trigger();
    EXPECT_EQ(shown, QStringLiteral("10.1.2.3:4567"));
}

TEST(MainWindowAlarmPP, WithoutAFrameOnlyTheMessage)
{
    Window w = makeWindow();
    ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "on_readPPPushButton_clicked"));
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("Currently no frame available"));
    EXPECT_EQ(w->expectedFrameno(), -1);
}

TEST(MainWindowAlarmPP, TakesTheFramesParametersAndRestarts)
{
    QTemporaryDir dir;
    const SceneConfig c = avalancheScene();
    const QString path = writeScene(dir, QStringLiteral("pp.rrd0.gz"), c);
    Window w = makeWindow();
    w->applyCommandLine({path});
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return w->expectedFrameno() == c.frames && w->frameDisplay()->currentPacket().hasFrame(); }));
    // The scene's frames carry the engine's default parameters.
    const double fromFrame = double(NyAlarmParamsAvalanche0().mActivitySumSumMin);
    QDoubleSpinBox* sumSum = child<QDoubleSpinBox>(w.get(), "alarmAv00SumSumMinDoubleSpinBox");
    sumSum->setValue(fromFrame + 123);
    // Changing a widget alone changes nothing.
    EXPECT_EQ(w->expectedFrameno(), c.frames);
    ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "on_readPPPushButton_clicked"));
    EXPECT_DOUBLE_EQ(sumSum->value(), fromFrame);
    EXPECT_EQ(logTable(w.get())->rowCount(), 0);
    EXPECT_EQ(w->expectedFrameno(), w->frameStore()->framenoBegin());
    ASSERT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() == c.frames; }));
    expectOnePointPerHeldFrame(w.get());
}

// The window restarts the detection at every opening, "Recalculate" and
// "PP": the replaced task's end is no abort by the user and says nothing.
// An alarm task stopped from elsewhere is still reported as aborted.
TEST(MainWindowAlarmRestart, TheWindowsOwnRestartsAreNotReportedAsTheUsersAbort)
{
    QTemporaryDir dir;
    const SceneConfig c = avalancheScene(40);
    const QString path = writeScene(dir, QStringLiteral("restart.rrd0.gz"), c);
    Window w = makeWindow();
    QStringList shown;
    QObject::connect(w->statusBar(), &QStatusBar::messageChanged, w.get(), [&shown](const QString& m) {
        if (!m.isEmpty())
            shown << m;
    });
    guitest::SignalLog reports(&w->workers(), &KaThreadController::finishedTask);
    auto alarmReports = [&reports] { return reports.countFirst(kaTaskName(KaTaskKind::Alarm)); };
    auto evaluated = [&] { return w->expectedFrameno() == c.frames && w->frameDisplay()->currentPacket().hasFrame(); };

    w->applyCommandLine({path});
    ASSERT_TRUE(guitest::waitUntil(evaluated));
    const struct
    {
        const char* what;
        std::function<void()> act;
    } restarts[] = {
        {"Recalculate", [&] { child<QPushButton>(w.get(), "recalcPushButton")->click(); }},
        {"PP", [&] { ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "on_readPPPushButton_clicked")); }},
        {"Reopen", [&] { child<QAction>(w.get(), "reopenAction")->trigger(); }},
    };
    int expectedReports = 0;
    for (const auto& r : restarts) {
        SCOPED_TRACE(r.what);
        r.act();
        ++expectedReports;
        ASSERT_TRUE(guitest::waitUntil([&] { return alarmReports() == expectedReports && evaluated(); }));
        // The report is queued to the window before the log sees it.
        QCoreApplication::processEvents();
        for (const QString& m : shown)
            EXPECT_FALSE(m.contains(QLatin1String("aborted"))) << m.toStdString();
    }
    ASSERT_EQ(alarmReports(), expectedReports);
    for (const QList<QVariant>& r : reports.records())
        if (r.at(0).toString() == QLatin1String("Alarm")) {
            EXPECT_EQ(r.at(2).value<KaFrameTaskStatus>(), KA_FRAME_TASK_ABORTED);
        }

    // Stopped by anything but the window's restart: the message stands.
    w->workers().abortAllOfType<KaFrameTaskAlarm>();
    EXPECT_TRUE(
        guitest::waitUntil([&] { return shown.contains(QStringLiteral("Task Alarm aborted on user request!")); }));
}
