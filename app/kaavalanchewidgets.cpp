/*
 * Maps a detector number to its group of form widgets by picking a row from a table built out of
 * the given ui at each call. The result holds copies of pointers into that form, so setupUi must
 * have run before and the form must outlive their use.
 */
#include "kaavalanchewidgets.h"

#include "ui_kamainwindow.h"

KaAvalancheWidgets kaAvalancheWidgets(const Ui_KaMainWindow& ui, int i)
{
    // Rows are filled by position: each must keep the field order of the struct. Two spin boxes
    // swapped by mistake would still compile, as neighbours share a type.
    const KaAvalancheWidgets instances[3] = {
        {ui.gbParamsAv00, ui.alarmAv00LengthMinSpinBox, ui.alarmAv00PerColMinSpinBox, ui.alarmAv00PerRowMinSpinBox,
         ui.alarmAv00BorderLeftSpinBox, ui.alarmAv00BorderRightSpinBox, ui.alarmAv00RangegatesToIgnore,
         ui.alarmAv00RangegatesSpecial, ui.alarmAv00RGnoAlarm, ui.alarmAv00SumPerRowMinDoubleSpinBox,
         ui.alarmAv00SumSumMinDoubleSpinBox, ui.alarmAv00ThresholdOnDoubleSpinBox,
         ui.alarmAv00ThresholdOffDoubleSpinBox, ui.alarmAv00EnablePreAlarmSameRgsCheckBox},
        {ui.gbParamsAv01, ui.alarmAv01LengthMinSpinBox, ui.alarmAv01PerColMinSpinBox, ui.alarmAv01PerRowMinSpinBox,
         ui.alarmAv01BorderLeftSpinBox, ui.alarmAv01BorderRightSpinBox, ui.alarmAv01RangegatesToIgnore,
         ui.alarmAv01RangegatesSpecial, ui.alarmAv01RGnoAlarm, ui.alarmAv01SumPerRowMinDoubleSpinBox,
         ui.alarmAv01SumSumMinDoubleSpinBox, ui.alarmAv01ThresholdOnDoubleSpinBox,
         ui.alarmAv01ThresholdOffDoubleSpinBox, ui.alarmAv01EnablePreAlarmSameRgsCheckBox},
        {ui.gbParamsAv02, ui.alarmAv02LengthMinSpinBox, ui.alarmAv02PerColMinSpinBox, ui.alarmAv02PerRowMinSpinBox,
         ui.alarmAv02BorderLeftSpinBox, ui.alarmAv02BorderRightSpinBox, ui.alarmAv02RangegatesToIgnore,
         ui.alarmAv02RangegatesSpecial, ui.alarmAv02RGnoAlarm, ui.alarmAv02SumPerRowMinDoubleSpinBox,
         ui.alarmAv02SumSumMinDoubleSpinBox, ui.alarmAv02ThresholdOnDoubleSpinBox,
         ui.alarmAv02ThresholdOffDoubleSpinBox, ui.alarmAv02EnablePreAlarmSameRgsCheckBox},
    };
    // Numbers such as -1 or 3 become index 2, never one outside the array.
    return instances[i == 0 || i == 1 ? i : 2];
}
