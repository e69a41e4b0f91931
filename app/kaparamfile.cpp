#include "kaparamfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "kapartname.h"
#include "qsettingsext.h"

namespace {

QString statusText(QSettings::Status status)
{
    switch (status) {
    case QSettings::NoError:
        return QString();
    case QSettings::AccessError:
        return QStringLiteral("the file cannot be accessed");
    case QSettings::FormatError:
        return QStringLiteral("the file is no valid INI file");
    }
    return QStringLiteral("unknown error");
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The bytes of the INI file write() makes, through a temporary file that
// is removed again.
bool iniBytes(const KaParamWriter& write, QByteArray* bytes, QString* error)
{
    QString name;
    {
        QTemporaryFile tmp;
        tmp.setAutoRemove(false);
        if (!tmp.open()) {
            setError(error, QStringLiteral("temporary file: %1").arg(tmp.errorString()));
            return false;
        }
        name = tmp.fileName();
    }
    struct Remove
    {
        QString name;
        ~Remove() { QFile::remove(name); }
    } remove{name};

    {
        QSettingsExt settings(name, QSettings::IniFormat);
        write(settings);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            setError(error, QStringLiteral("%1: %2").arg(name, statusText(settings.status())));
            return false;
        }
    }
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("%1: %2").arg(name, file.errorString()));
        return false;
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("%1: %2").arg(name, file.errorString()));
        return false;
    }
    return true;
}

} // namespace

bool kaWriteParamFile(const QString& path, const KaParamWriter& write, QString* error)
{
    const KaWriteTarget to = kaWriteTarget(path);
    // Failures name the file the user chose, with the system's cause.
    const QString named = QFileInfo(path).absoluteFilePath();
    const QFileInfo target(to.path);
    if (target.isDir()) {
        setError(error, QStringLiteral("%1 is a folder").arg(named));
        return false;
    }
    if (!target.dir().exists()) {
        setError(error, QStringLiteral("the folder %1 does not exist").arg(target.absolutePath()));
        return false;
    }
    if (to.way != KaWriteTarget::PartFile) {
        // A settings file is replaced whole: never in place of a device.
        setError(error, QStringLiteral("%1: %2").arg(named, to.error.isEmpty() ? QStringLiteral("not a regular file")
                                                                               : to.error));
        return false;
    }
    // The settings object says only that a write failed, never why (a full
    // disk): the text is made in a temporary file and written beside the
    // target here, where the reason of a failure is known.
    QByteArray bytes;
    if (!iniBytes(write, &bytes, error))
        return false;
    const KaPartFile part = kaCreatePartBeside(target.filePath());
    if (part.fd < 0) {
        setError(error, QStringLiteral("%1: %2").arg(named, QString::fromLocal8Bit(std::strerror(part.error))));
        return false;
    }
    {
        QFile out;
        QString why;
        if (!out.open(part.fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            why = out.errorString();
            ::close(part.fd);
        } else if (out.write(bytes) != bytes.size() || !out.flush()) {
            why = out.errorString();
        }
        out.close();
        if (why.isEmpty() && out.error() != QFileDevice::NoError)
            why = out.errorString();
        if (!why.isEmpty()) {
            QFile::remove(part.path);
            setError(error, QStringLiteral("%1: %2").arg(named, why));
            return false;
        }
    }
    if (const int e = kaReplaceWithPart(part.path, target.filePath())) {
        QFile::remove(part.path);
        setError(error, QStringLiteral("%1: %2").arg(named, QString::fromLocal8Bit(std::strerror(e))));
        return false;
    }
    return true;
}

bool kaReadParamFile(const QString& path, const KaParamReader& read, QString* error)
{
    const QFileInfo fi(path);
    if (!fi.exists()) {
        setError(error, QStringLiteral("%1: the file does not exist").arg(path));
        return false;
    }
    if (!fi.isFile()) {
        setError(error, QStringLiteral("%1: not a regular file").arg(path));
        return false;
    }
    {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly)) {
            setError(error, QStringLiteral("%1: %2").arg(path, probe.errorString()));
            return false;
        }
    }
    QSettingsExt settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        setError(error, QStringLiteral("%1: %2").arg(path, statusText(settings.status())));
        return false;
    }
    read(settings);
    return true;
}

bool kaParamText(const KaParamWriter& write, QString* text, QString* error)
{
    QByteArray bytes;
    if (!iniBytes(write, &bytes, error))
        return false;
    // INI files are written in UTF-8 by the settings object; line ends
    // become line feeds.
    if (text)
        *text = QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return true;
}

namespace {

// Keys are times of use in milliseconds since the epoch: beyond the end of
// the year 9999, either way, a key is no time (a damaged or foreign
// settings file) and counts as older than every real one.
constexpr qint64 kRecentKeyLimit = Q_INT64_C(253402300799999);

bool inRange(qint64 key)
{
    return key >= -kRecentKeyLimit && key <= kRecentKeyLimit;
}

// The oldest entry: an out-of-range one first, else the smallest key.
KaRecentParamList::iterator oldestEntry(KaRecentParamList& list)
{
    for (auto it = list.begin(); it != list.end(); ++it)
        if (!inRange(it.key()))
            return it;
    return list.begin();
}

} // namespace

qint64 kaRecentKey(const KaRecentParamList& list, qint64 nowMs)
{
    // The newest entry in range; its key leaves room for one more.
    auto it = list.constEnd();
    while (it != list.constBegin()) {
        --it;
        if (inRange(it.key())) {
            const qint64 newest = it.key();
            return nowMs > newest ? nowMs : newest + 1;
        }
    }
    return nowMs;
}

void kaRecentNormalize(KaRecentParamList& list)
{
    QList<QString> outside;
    for (auto it = list.begin(); it != list.end();) {
        if (inRange(it.key())) {
            ++it;
        } else {
            outside.append(it.value());
            it = list.erase(it);
        }
    }
    if (outside.isEmpty())
        return;
    // Just before the oldest entry in range, in their order. The keys stay
    // far from the ends of the type: the limit is about 2^48.
    const qint64 below = list.isEmpty() ? 0 : list.firstKey();
    const qint64 first = below - qint64(outside.size());
    for (int i = 0; i < outside.size(); ++i)
        list.insert(first + i, outside[i]);
}

KaRecentChange kaRecentAdd(KaRecentParamList& list, qint64 nowMs, const QString& path, int limit, int fixedItems)
{
    KaRecentChange change;
    for (auto it = list.begin(); it != list.end();) {
        if (it.value() == path) {
            change.removed.append(it.key());
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    change.key = kaRecentKey(list, nowMs);
    list.insert(change.key, path);
    if (limit < list.size() + fixedItems) {
        const auto oldest = oldestEntry(list);
        change.removed.append(oldest.key());
        list.erase(oldest);
    }
    change.kept = list.contains(change.key);
    return change;
}

void kaRecentTrim(KaRecentParamList& list, int limit, int fixedItems)
{
    kaRecentNormalize(list);
    const int keep = std::max(0, limit - fixedItems);
    while (list.size() > keep)
        list.erase(list.begin());
}
