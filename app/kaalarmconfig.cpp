/*
 * Copies the values of the Parameters widgets into the engine's parameter records. Each detector
 * follows the same path: fill a local record, hand it over with setParams, then set the enable
 * switch. Range-gate lists are typed as text and pass through kaToIntList on the way. No state is
 * kept here, so each call of kaConfigureAlarm reads the widgets afresh and passes on all the
 * settings, not just changed ones.
 */
#include "kaalarmconfig.h"

#include <QDebug>
#include <QDoubleSpinBox>
#include <QRegExp>
#include <QStringList>

#include "kaavalanchewidgets.h"
#include "kawindowlog.h"
#include "ui_kamainwindow.h"

// Order and duplicates are kept: "7, 3;7" gives 7, 3, 7. An empty text gives an empty list, and a
// bad entry does not stop the ones after it from being read.
QList<int> kaToIntList(const QString& s)
{
    QList<int> out;
    // Numbers are separated by anything but digits and the characters that
    // belong to a number: "-5" or "2.5" is one entry that is no range-gate
    // number and is left out, rather than read as 5 or as 2 and 5.
    const QStringList parts = s.split(QRegExp(QStringLiteral("[^0-9.+-]")), Qt::SkipEmptyParts);
    // The whole entry must be digits. toInt alone would not do, since it also accepts a sign and
    // would read "-5" as -5.
    static const QRegExp digits(QStringLiteral("[0-9]+"));
    for (const QString& part : parts) {
        bool ok = false;
        // ok stays false when the pattern fails, and toInt clears it on overflow, so "99999999999"
        // ends in the same debug line as "2.5".
        const int v = digits.exactMatch(part) ? part.toInt(&ok, 10) : 0;
        if (ok)
            out.append(v);
        else
            qCDebug(kaLogWindow) << "mnw:"
                                 << "failed to convert" << part << "to a range-gate number";
    }
    return out;
}

namespace {

float toFloat(const QDoubleSpinBox* box)
{
    return static_cast<float>(box->value());
}

// The five live switches depend on the group box as well as on their own check boxes; the
// averaging and background values are passed regardless of either.
void configureCommon(const Ui::KaMainWindow& ui, NyAlarm& alarm)
{
    NyAlarmParams p;
    p.mAlarmBgLength = ui.alarmBackgroundLengthSpinBox->value();
    p.mAlarmBgDelay = ui.alarmBackgroundDelaySpinBox->value();
    p.mAvgTime = ui.alarmAvgTimeSpinBox->value();
    p.mAvgSpectrumRadius = ui.alarmAvgSpectrumSpinBox->value();
    p.mToWardSearchFrames = ui.alarmToWardFspinBox->value();
    p.mLiveChannelBegin = ui.liveChBeginSlider->value();
    // The slider counts the channels left out at the right end.
    p.mLiveChannelEnd = 1024 - ui.liveChLastSlider->value();
    p.mLiveVelocityChannelBegin = ui.liveVelocityChBeginSlider->value();
    p.mLiveVelocityLowLimit = toFloat(ui.liveVelocityLowLimitSpinBox);
    // Reads the data attached to the selected item, not its index or text, so reordering or
    // translating the entries does not change the choice. Whatever is not the normalized source
    // becomes the raw one.
    p.mLiveVelocitySource = ui.liveVelocitySourceComboBox->currentData().toInt() == NY_LIVE_VSOURCE_NORMALIZED
                                ? NY_LIVE_VSOURCE_NORMALIZED
                                : NY_LIVE_VSOURCE_RAW;
    alarm.setParams(p);

    // Master switch: unchecking the group box passes false for all five outputs, while the check
    // boxes keep their own state for when it is checked again.
    const bool live = ui.gbParamsLive->isChecked();
    alarm.enableLiveChannel0(live && ui.liveChannel0CheckBox->isChecked());
    alarm.enableLiveActivity(live && ui.liveActivityCheckBox->isChecked());
    alarm.enableLiveMainVelocity(live && ui.liveMainVelocityCheckBox->isChecked());
    alarm.enableLiveMaxVelocity(live && ui.liveMaxVelocityCheckBox->isChecked());
    alarm.enableLiveMedianVelocity(live && ui.liveMedianVelocityCheckBox->isChecked());
}

// The index i must be the instance that w was made for; it addresses the engine in both calls at
// the end.
void configureAvalanche(const KaAvalancheWidgets& w, int i, NyAlarm& alarm)
{
    NyAlarmParamsAvalanche0 av;
    av.mIgnoreRangegates = kaToIntList(w.ignore->text());
    av.mSpecialRangegates = kaToIntList(w.special->text());
    av.mNoAlarmTriggerRGs = kaToIntList(w.noAlarm->text());
    av.mIgnoreColsLeft = w.borderLeft->value();
    av.mIgnoreColsRight = w.borderRight->value();
    av.mActivityOnThreshold = toFloat(w.thresholdOn);
    av.mActivityOffThreshold = toFloat(w.thresholdOff);
    av.mActivityLengthMin = w.lengthMin->value();
    av.mEventsPerRowMin = w.perRowMin->value();
    av.mEventsPerColMin = w.perColMin->value();
    av.mActivitySumPerRowMin = toFloat(w.sumPerRowMin);
    av.mActivitySumSumMin = toFloat(w.sumSumMin);
    av.mEnablePreAlarmSameRgs = w.preAlarmSameRgs->isChecked();
    // The record is passed even when the instance is switched off, so the engine has the dock's
    // values in either case.
    alarm.setParams(av, i);
    alarm.enableAlarmAvalanche0(w.enable->isChecked(), i);
}

// Rain has its own averaging time and spectrum radius, separate from those in the common record.
// Changing one pair does not touch the other.
void configureRain(const Ui::KaMainWindow& ui, NyAlarm& alarm)
{
    NyAlarmParamsRain0 rain;
    rain.mThresholdAlarmOn = toFloat(ui.alarmRain0ThresholdAlarmOnSpinBox);
    rain.mThresholdAlarmOff = toFloat(ui.alarmRain0ThresholdAlarmOffSpinBox);
    rain.mChBegin = ui.alarmRain0ChBeginSpinBox->value();
    rain.mChWidth = ui.alarmRain0ChWidthSpinBox->value();
    rain.mAvgTime = ui.alarmRainAvgTimeSpinBox->value();
    rain.mAvgSpectrumRadius = ui.alarmRainAvgSpectrumSpinBox->value();
    rain.mAlarmBgFrDelay = ui.alarmRain0BgFrameDelayspinBox->value();
    rain.mIgnoreRangegates = kaToIntList(ui.alarmRain0RangegatesToIgnore->text());
    alarm.setParams(rain, 0);
    // Despite its name, this widget is checkable and serves as the detector's on/off switch.
    alarm.enableAlarmRain0(ui.scrollAreaWidgetContentsRain0->isChecked(), 0);
}

// Unlike the avalanche and rain detectors, this one takes a single range gate from a spin box, so
// no text is parsed. Incidence and alarm each have separate on and off thresholds, passed as
// entered without comparing them.
void configureWaterLevel(const Ui::KaMainWindow& ui, NyAlarm& alarm)
{
    NyAlarmParamsWaterLevel0 wl(80);
    wl.mChBegin = ui.alarmWaterlevel0ChBeginSpinBox->value();
    wl.mChWidth = ui.alarmWaterlevel0ChWidthSpinBox->value();
    wl.mRangegate = ui.alarmWaterlevel0RangegateSpinBox->value();
    wl.mNSamples = ui.alarmWaterlevel0SamplesSpinBox->value();
    wl.mThresholdIncidenceOn = toFloat(ui.alarmWaterlevel0ThresholdIncidentOnSpinBox);
    wl.mThresholdIncidenceOff = toFloat(ui.alarmWaterlevel0ThresholdIncidentOffSpinBox);
    wl.mThresholdAlarmOn = toFloat(ui.alarmWaterlevel0ThresholdAlarmOnSpinBox);
    wl.mThresholdAlarmOff = toFloat(ui.alarmWaterlevel0ThresholdAlarmOffSpinBox);
    alarm.setParams(wl, 0);
    alarm.enableAlarmWaterLevel0(ui.scrollAreaWidgetContentsWaterlevel0->isChecked(), 0);
}

} // namespace

void kaConfigureAlarm(const Ui::KaMainWindow& ui, NyAlarm& alarm)
{
    configureCommon(ui, alarm);
    // The same i picks the widgets and the engine instance, which keeps the two in step. A further
    // instance needs its own widget set in kaAvalancheWidgets as well as a higher bound here.
    for (int i = 0; i < 3; ++i)
        configureAvalanche(kaAvalancheWidgets(ui, i), i, alarm);
    configureRain(ui, alarm);
    configureWaterLevel(ui, alarm);
}
