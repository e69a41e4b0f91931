// Texts with mnemonics shown where mnemonics are not underlined.
#ifndef KAMNEMONIC_H
#define KAMNEMONIC_H

#include <QString>

// A text as shown where mnemonics are not underlined (dock title bars):
// a single '&' goes, "&&" stands for one '&'.
QString kaWithoutMnemonic(const QString& text);

#endif // KAMNEMONIC_H
