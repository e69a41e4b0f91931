/*
 * Stores a map as one hand-written QDataStream blob that the map's own operator>> reads back, so
 * stream version and layout must match on both sides.
 */
#include "qsettingsext.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

void QSettingsExt::setValueM(const QString& key, const QMap<qint64, QString>& value)
{
    QByteArray blob;
    QDataStream ds(&blob, QIODevice::WriteOnly);
    // The stored form is that of the 4.8 stream, whatever this Qt defaults to.
    ds.setVersion(QDataStream::Qt_4_8);
    ds << quint32(value.size());
    for (auto it = value.constEnd(); it != value.constBegin();) {
        --it;
        ds << qint64(it.key()) << it.value();
    }
    setValue(key, blob);
}

void setIfValidM(QMap<qint64, QString>& m, const QSettingsExt& settings, const QString& key)
{
    if (!settings.contains(key))
        return;
    const QByteArray blob = settings.value(key).toByteArray();
    QDataStream ds(blob);
    ds.setVersion(QDataStream::Qt_4_8);
    // Replaces what m held; a count of 3 with two entries behind it fails the status check and
    // empties m.
    ds >> m;
    if (ds.status() != QDataStream::Ok)
        m.clear();
}
