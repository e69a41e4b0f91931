// Reading the window's own settings where a value may be absent, not a
// number or out of range: such a value leaves what the window has.
#ifndef KASETTINGSREAD_H
#define KASETTINGSREAD_H

#include <QString>

class QComboBox;
class QSettings;

// A size kept inside its range; a value that is not a number leaves the
// current one.
int kaReadSize(const QSettings& s, const QString& key, int current, int (*clamp)(int, const char*));

// A combo-box index from the settings; one out of range leaves the box as
// it is (an index of -1 would leave it without a selection).
void kaReadIndex(const QSettings& s, const QString& key, QComboBox* box, int def, bool onlyWhenPresent);

#endif // KASETTINGSREAD_H
