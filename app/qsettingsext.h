// The program's settings object: QSettings plus a map of 64-bit keys to
// texts stored under one key as a single binary value.
#ifndef QSETTINGSEXT_H
#define QSETTINGSEXT_H

#include <QMap>
#include <QSettings>
#include <QString>

class QSettingsExt : public QSettings
{
public:
    // The per-user settings of the application (domain, name and format are
    // the process-wide defaults set at start-up).
    QSettingsExt() = default;
    QSettingsExt(const QString& fileName, QSettings::Format format) : QSettings(fileName, format) {}

    // Stores the map as one byte array: entry count, then the entries from
    // the largest key down, in the Qt 4.8 data-stream form.
    void setValueM(const QString& key, const QMap<qint64, QString>& value);
};

// Reads the map stored under key into m. An absent key leaves m as it was,
// so that defaults the caller put there survive; a damaged or truncated
// value yields an empty map, never a partial one.
void setIfValidM(QMap<qint64, QString>& m, const QSettingsExt& settings, const QString& key);

#endif
