#include "kaparamwidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QStringList>
#include <QVector>

#include <cmath>

#include "kaavalanchewidgets.h"
#include "kawindowlog.h"
#include "ny/alarm.h"
#include "qsettingsext.h"
#include "rrd_info.h"
#include "ui_kamainwindow.h"

namespace {

// One parameter key and the widget that holds its value. The widget's type
// decides the value's type: integer for spin boxes and the combo box (its
// current index), double for double spin boxes, boolean for group boxes and
// check boxes, text for line edits.
struct ParamKey
{
    QString key;
    QWidget* widget;
};

void appendAvalanche(QVector<ParamKey>& k, const char* g, const KaAvalancheWidgets& w)
{
    const ParamKey leaves[] = {
        {"enable", w.enable},
        {"lengthMin", w.lengthMin},
        {"perColMin", w.perColMin},
        {"perRowMin", w.perRowMin},
        {"borderLeft", w.borderLeft},
        {"borderRight", w.borderRight},
        {"rangegatesToIgnore", w.ignore},
        {"rangegatesSpecial", w.special},
        {"RGnoAlarm", w.noAlarm},
        {"sumPerRowMin", w.sumPerRowMin},
        {"sumSumMin", w.sumSumMin},
        {"threshold", w.thresholdOn},
        {"thresholdOff", w.thresholdOff},
        {"enablePreAlarmSameRgs", w.preAlarmSameRgs},
    };
    for (const ParamKey& leaf : leaves)
        k.append({QString::fromLatin1(g) + QLatin1Char('/') + leaf.key, leaf.widget});
}

// The keys in the order in which they are written and read. Order matters
// when reading: the rain channel begin comes before the width, whose maximum
// follows the begin.
QVector<ParamKey> paramKeys(const Ui_KaMainWindow& ui)
{
    QVector<ParamKey> k = {
        {"params/bgLength", ui.alarmBackgroundLengthSpinBox},
        {"params/bgDelay", ui.alarmBackgroundDelaySpinBox},
        {"params/avgTime", ui.alarmAvgTimeSpinBox},
        {"params/avgSpectrum", ui.alarmAvgSpectrumSpinBox},
        {"params/toWardSearch", ui.alarmToWardFspinBox},
        {"params/liveEnable", ui.gbParamsLive},
        {"params/liveChBegin", ui.liveChBeginSpinBox},
        {"params/liveChLast", ui.liveChLastSpinBox},
        {"params/liveVelocityChBegin", ui.liveVelocityChBeginSpinBox},
        {"params/liveVelocityLowLimit", ui.liveVelocityLowLimitSpinBox},
        {"params/liveVelocitySource", ui.liveVelocitySourceComboBox},
        {"params/liveEnableChannel0", ui.liveChannel0CheckBox},
        {"params/liveEnableActivity", ui.liveActivityCheckBox},
        {"params/liveEnableMainVelocity", ui.liveMainVelocityCheckBox},
        {"params/liveEnableMaxVelocity", ui.liveMaxVelocityCheckBox},
        {"params/liveEnableMedianVelocity", ui.liveMedianVelocityCheckBox},
    };
    appendAvalanche(k, "av00", kaAvalancheWidgets(ui, 0));
    appendAvalanche(k, "av01", kaAvalancheWidgets(ui, 1));
    appendAvalanche(k, "av02", kaAvalancheWidgets(ui, 2));
    k += QVector<ParamKey>{
        {"rain0/enable", ui.scrollAreaWidgetContentsRain0},
        {"rain0/chBegin", ui.alarmRain0ChBeginSpinBox},
        {"rain0/chWidth", ui.alarmRain0ChWidthSpinBox},
        {"rain0/bgFrameDelay", ui.alarmRain0BgFrameDelayspinBox},
        {"rain0/avgTime", ui.alarmRainAvgTimeSpinBox},
        {"rain0/avgSpectrum", ui.alarmRainAvgSpectrumSpinBox},
        {"rain0/rangegatesToIgnore", ui.alarmRain0RangegatesToIgnore},
        {"rain0/thresholdAlarmOn", ui.alarmRain0ThresholdAlarmOnSpinBox},
        {"rain0/thresholdAlarmOff", ui.alarmRain0ThresholdAlarmOffSpinBox},
        {"waterlevel0/enable", ui.scrollAreaWidgetContentsWaterlevel0},
        {"waterlevel0/chBegin", ui.alarmWaterlevel0ChBeginSpinBox},
        {"waterlevel0/chWidth", ui.alarmWaterlevel0ChWidthSpinBox},
        {"waterlevel0/rangegate", ui.alarmWaterlevel0RangegateSpinBox},
        {"waterlevel0/samples", ui.alarmWaterlevel0SamplesSpinBox},
        {"waterlevel0/thresholdAlarmOn", ui.alarmWaterlevel0ThresholdAlarmOnSpinBox},
        {"waterlevel0/thresholdAlarmOff", ui.alarmWaterlevel0ThresholdAlarmOffSpinBox},
        {"waterlevel0/thresholdIncidentOn", ui.alarmWaterlevel0ThresholdIncidentOnSpinBox},
        {"waterlevel0/thresholdIncidentOff", ui.alarmWaterlevel0ThresholdIncidentOffSpinBox},
    };
    return k;
}

// The setters below run only for keys the settings hold.

void setIfValid(QLineEdit* edit, const QSettings& s, const QString& key)
{
    if (!s.contains(key))
        return;
    const QVariant v = s.value(key);
    // A hand-written "3, 7" without quotes reads back as a list: keep its
    // numbers instead of losing the whole text.
    if (v.type() == QVariant::StringList)
        edit->setText(v.toStringList().join(QStringLiteral(", ")));
    else
        edit->setText(v.toString());
}

void setIfValid(QSpinBox* spin, const QSettings& s, const QString& key)
{
    if (s.contains(key))
        spin->setValue(s.value(key).toInt());
}

void setIfValid(QDoubleSpinBox* spin, const QSettings& s, const QString& key)
{
    if (!s.contains(key))
        return;
    const double v = s.value(key).toDouble();
    // "nan" or "inf" would be clamped to the widget's maximum (a threshold
    // of 100 switches the detector off without a word): such a value keeps
    // the current one.
    if (!std::isfinite(v)) {
        qCDebug(kaLogWindow) << "mnw:"
                             << "not a finite number, kept" << spin->value() << "for" << key;
        return;
    }
    spin->setValue(v);
}

void setIfValid(QGroupBox* group, const QSettings& s, const QString& key)
{
    if (s.contains(key))
        group->setChecked(s.value(key).toBool());
}

void setIfValid(QCheckBox* check, const QSettings& s, const QString& key)
{
    if (s.contains(key))
        check->setChecked(s.value(key).toBool());
}

void setIfValid(QComboBox* combo, const QSettings& s, const QString& key)
{
    if (!s.contains(key))
        return;
    // An index the combo box does not have would leave it without a
    // selection; such a value keeps the current one.
    const int index = s.value(key).toInt();
    if (index >= 0 && index < combo->count())
        combo->setCurrentIndex(index);
}

// Range gates as decimal numbers, one blank between them.
QString toText(const QList<int>& rgs)
{
    QStringList parts;
    for (int rg : rgs)
        parts << QString::number(rg);
    return parts.join(QLatin1Char(' '));
}

// The radar's rain and water-level thresholds are whole numbers in the
// widgets: nearest, halves upwards.
double roundHalfUp(float v)
{
    return std::floor(double(v) + 0.5);
}

// A switched-on avalanche instance of a process-parameter block.
void fillAvalanche(const KaAvalancheWidgets& w, const NyAlarmParamsAvalanche0& a)
{
    w.enable->setChecked(true);
    w.lengthMin->setValue(a.mActivityLengthMin);
    w.perColMin->setValue(a.mEventsPerColMin);
    w.perRowMin->setValue(a.mEventsPerRowMin);
    w.borderLeft->setValue(a.mIgnoreColsLeft);
    w.borderRight->setValue(a.mIgnoreColsRight);
    w.ignore->setText(toText(a.mIgnoreRangegates));
    w.special->setText(toText(a.mSpecialRangegates));
    w.noAlarm->setText(toText(a.mNoAlarmTriggerRGs));
    w.sumPerRowMin->setValue(double(a.mActivitySumPerRowMin));
    w.sumSumMin->setValue(double(a.mActivitySumSumMin));
    w.thresholdOn->setValue(double(a.mActivityOnThreshold));
    w.thresholdOff->setValue(double(a.mActivityOffThreshold));
    w.preAlarmSameRgs->setChecked(a.mEnablePreAlarmSameRgs);
}

} // namespace

void kaWriteSettingsParam(const Ui_KaMainWindow& ui, QSettingsExt& settings)
{
    for (const ParamKey& p : paramKeys(ui)) {
        const QString& key = p.key;
        QWidget* w = p.widget;
        if (auto* spin = qobject_cast<QSpinBox*>(w))
            settings.setValue(key, spin->value());
        else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(w))
            settings.setValue(key, dspin->value());
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            settings.setValue(key, group->isChecked());
        else if (auto* check = qobject_cast<QCheckBox*>(w))
            settings.setValue(key, check->isChecked());
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            settings.setValue(key, edit->text());
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            settings.setValue(key, combo->currentIndex());
    }
}

void kaReadSettingsParam(Ui_KaMainWindow& ui, QSettingsExt& settings)
{
    for (const ParamKey& p : paramKeys(ui)) {
        const QString& key = p.key;
        QWidget* w = p.widget;
        if (auto* spin = qobject_cast<QSpinBox*>(w))
            setIfValid(spin, settings, key);
        else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(w))
            setIfValid(dspin, settings, key);
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            setIfValid(group, settings, key);
        else if (auto* check = qobject_cast<QCheckBox*>(w))
            setIfValid(check, settings, key);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            setIfValid(edit, settings, key);
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            setIfValid(combo, settings, key);
    }
}

void kaReadSettingsParam(Ui_KaMainWindow& ui, const rrd_info* info)
{
    if (!nyHasProcessParameters(info))
        return;
    // The engine's own reading keeps its defaults for what the block does
    // not carry and bounds what it does to the widgets' ranges.
    NyAlarm alarm;
    alarm.readProcessParameters(info);
    if (!alarm.isEnabled())
        return;

    const NyAlarmParams& p = alarm.params();
    ui.alarmBackgroundLengthSpinBox->setValue(p.mAlarmBgLength);
    ui.alarmBackgroundDelaySpinBox->setValue(p.mAlarmBgDelay);
    ui.alarmAvgTimeSpinBox->setValue(p.mAvgTime);
    ui.alarmAvgSpectrumSpinBox->setValue(p.mAvgSpectrumRadius);
    ui.alarmToWardFspinBox->setValue(p.mToWardSearchFrames);
    ui.gbParamsLive->setChecked(true);
    ui.liveChBeginSpinBox->setValue(p.mLiveChannelBegin);
    // The block counts the live band's end; the widget the channels left out
    // at the right.
    ui.liveChLastSpinBox->setValue(1024 - p.mLiveChannelEnd);
    ui.liveVelocityChBeginSpinBox->setValue(p.mLiveVelocityChannelBegin);
    ui.liveVelocityLowLimitSpinBox->setValue(double(p.mLiveVelocityLowLimit));
    const int source = int(p.mLiveVelocitySource);
    if (source >= 0 && source < ui.liveVelocitySourceComboBox->count())
        ui.liveVelocitySourceComboBox->setCurrentIndex(source);

    for (int i = 0; i < 3; ++i) {
        if (alarm.isEnabledAlarmAvalanche0(i))
            fillAvalanche(kaAvalancheWidgets(ui, i), alarm.paramsAvalanche0(i));
    }

    if (alarm.isEnabledAlarmRain0(0)) {
        const NyAlarmParamsRain0& r = alarm.paramsRain0(0);
        ui.scrollAreaWidgetContentsRain0->setChecked(true);
        // Begin first: its change handler sets the width's maximum.
        ui.alarmRain0ChBeginSpinBox->setValue(r.mChBegin);
        ui.alarmRain0ChWidthSpinBox->setValue(r.mChWidth);
        ui.alarmRain0BgFrameDelayspinBox->setValue(r.mAlarmBgFrDelay);
        ui.alarmRainAvgTimeSpinBox->setValue(r.mAvgTime);
        ui.alarmRainAvgSpectrumSpinBox->setValue(r.mAvgSpectrumRadius);
        ui.alarmRain0RangegatesToIgnore->setText(toText(r.mIgnoreRangegates));
        ui.alarmRain0ThresholdAlarmOnSpinBox->setValue(roundHalfUp(r.mThresholdAlarmOn));
        ui.alarmRain0ThresholdAlarmOffSpinBox->setValue(roundHalfUp(r.mThresholdAlarmOff));
    }

    if (alarm.isEnabledAlarmWaterLevel0(0)) {
        const NyAlarmParamsWaterLevel0& wl = alarm.paramsWaterLevel0(0);
        ui.scrollAreaWidgetContentsWaterlevel0->setChecked(true);
        ui.alarmWaterlevel0ChBeginSpinBox->setValue(wl.mChBegin);
        ui.alarmWaterlevel0ChWidthSpinBox->setValue(wl.mChWidth);
        ui.alarmWaterlevel0RangegateSpinBox->setValue(wl.mRangegate);
        ui.alarmWaterlevel0SamplesSpinBox->setValue(wl.mNSamples);
        ui.alarmWaterlevel0ThresholdAlarmOnSpinBox->setValue(roundHalfUp(wl.mThresholdAlarmOn));
        ui.alarmWaterlevel0ThresholdAlarmOffSpinBox->setValue(roundHalfUp(wl.mThresholdAlarmOff));
        ui.alarmWaterlevel0ThresholdIncidentOnSpinBox->setValue(roundHalfUp(wl.mThresholdIncidenceOn));
        ui.alarmWaterlevel0ThresholdIncidentOffSpinBox->setValue(roundHalfUp(wl.mThresholdIncidenceOff));
    }
}
