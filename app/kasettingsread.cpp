/*
 * Takes a size or a combo-box index from the settings, logging a value it cannot use and leaving
 * the current one.
 */
#include "kasettingsread.h"

#include <QComboBox>
#include <QDebug>
#include <QSettings>

#include "kawindowlog.h"

int kaReadSize(const QSettings& s, const QString& key, int current, int (*clamp)(int, const char*))
{
    if (!s.contains(key))
        return current;
    bool ok = false;
    const int v = s.value(key).toInt(&ok);
    if (!ok) {
        qCDebug(kaLogWindow) << "mnw: settings value" << key << "is not a number; kept" << current;
        return current;
    }
    return clamp(v, "the settings");
}

void kaReadIndex(const QSettings& s, const QString& key, QComboBox* box, int def, bool onlyWhenPresent)
{
    // Without onlyWhenPresent, an absent key goes on with def, which must pass the same range
    // check.
    if (onlyWhenPresent && !s.contains(key))
        return;
    const int index = s.value(key, def).toInt();
    // With 3 entries, 0 to 2 are selected; 3 is logged only.
    if (index >= 0 && index < box->count())
        box->setCurrentIndex(index);
    else
        qCDebug(kaLogWindow) << "mnw: settings value" << key << index << "is no entry of" << box->objectName();
}
