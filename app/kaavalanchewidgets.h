// The widgets of one avalanche detector instance in the Parameters dock,
// listed once: the engine's configuration, the settings keys and the fill
// from a frame's process parameters all take them from here.
#ifndef KAAVALANCHEWIDGETS_H
#define KAAVALANCHEWIDGETS_H

class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLineEdit;
class QSpinBox;
class Ui_KaMainWindow;

// In the order of the instance's settings keys.
struct KaAvalancheWidgets
{
    QGroupBox* enable;
    QSpinBox* lengthMin;
    QSpinBox* perColMin;
    QSpinBox* perRowMin;
    QSpinBox* borderLeft;
    QSpinBox* borderRight;
    QLineEdit* ignore;
    QLineEdit* special;
    QLineEdit* noAlarm;
    QDoubleSpinBox* sumPerRowMin;
    QDoubleSpinBox* sumSumMin;
    QDoubleSpinBox* thresholdOn;
    QDoubleSpinBox* thresholdOff;
    QCheckBox* preAlarmSameRgs;
};

// Instance i (0, 1, 2; any other number gives instance 2).
KaAvalancheWidgets kaAvalancheWidgets(const Ui_KaMainWindow& ui, int i);

#endif // KAAVALANCHEWIDGETS_H
