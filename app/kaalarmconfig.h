// The detection configured from the Parameters dock: the range-gate list
// parser and the mapping of the dock's widgets to the engine's records.
#ifndef KAALARMCONFIG_H
#define KAALARMCONFIG_H

#include <QList>
#include <QString>

#include "ny/alarm.h"

namespace Ui {
class KaMainWindow;
}

// The range-gate numbers in a text: entries are separated by every
// character that is neither a digit nor a sign or point; an entry that is
// not digits alone ("-3", "+3", "2.5", "4-6") or too long for an int is left
// out with a debug line.
QList<int> kaToIntList(const QString& s);

// Configures the engine from the Parameters dock: the common record, the
// five live outputs, the avalanche instances 0 to 2, rain and water level
// instance 0 with their switches. The other rain and water-level instances
// keep the engine's defaults.
void kaConfigureAlarm(const Ui::KaMainWindow& ui, NyAlarm& alarm);

#endif // KAALARMCONFIG_H
