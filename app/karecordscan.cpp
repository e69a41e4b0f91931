/*
 * Answers what a recording needs to know about its directory: whether it can be written, how full
 * its disk is and which earlier recordings lie below it. The scan walks the tree, keeps files from
 * folders that pass the folder test and pairs each with a time from its name or, failing that, its
 * modification time. Sorting by that time is a separate step left to the caller.
 */
#include "karecordscan.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include "kaglobals.h"
#include "rrd_fs.h"

bool kaRecordDirUsable(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo fi(path);
    return fi.isDir() && fi.isWritable();
}

KaDiskSpace kaDiskSpace(const QString& path)
{
    KaDiskSpace space;
    RRD_SPACE_INFO info;
    const QByteArray utf8 = QFileInfo(path).absoluteFilePath().toUtf8();
    // A capacity of 0 counts as failure too, since it would be the divisor below; the result then
    // keeps ok unset.
    if (rrd_space(&info, utf8.constData()) != 0 || info.capacity == 0)
        return space;
    space.ok = true;
    space.freePercent = double(info.available) / double(info.capacity) * 100.0;
    space.capacityTiB = double(info.capacity) / double(uint64_t(1) << 40);
    space.capacity = info.capacity;
    return space;
}

QString kaCapacityText(quint64 bytes)
{
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024)
        return QStringLiteral("%1B").arg(bytes);
    int u = 0;
    // Moves up a unit while the next one is reached: 1536 stays at u = 0 and gives 1.50KiB,
    // 1048576 gives 1.00MiB. The largest shift is 60, which fits 64 bits.
    while (u + 1 < int(sizeof(units) / sizeof(units[0])) && bytes >= (quint64(1) << (10 * (u + 2))))
        ++u;
    const double value = double(bytes) / double(quint64(1) << (10 * (u + 1)));
    return QString::number(value, 'f', 2) + QLatin1String(units[u]);
}

QString kaPercentText(double percent)
{
    return QString::number(percent, 'f', 1);
}

QDateTime kaRecordingNameTime(const QString& fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{8}T\\d{6})Z(?:_\\d+)?%1$").arg(QRegularExpression::escape(GZ_EXT0)));
    const QRegularExpressionMatch m = pattern.match(fileName);
    if (!m.hasMatch())
        return QDateTime();
    QDateTime t = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd'T'HHmmss"));
    // The pattern checks digits only, so a name with month 13 matches but yields no valid time.
    if (!t.isValid())
        return QDateTime();
    // Relabels the parsed clock time as UTC without shifting it.
    t.setTimeSpec(Qt::UTC);
    return t;
}

bool kaIsRecordingFolder(const QDir& recDir, const QString& folder)
{
    // Directly inside a folder "rdata" that lies below the recording
    // directory; the alarm folder inside it is a folder of its own. The
    // relation is asked of QDir, not built by appending a separator, so
    // that the file-system root is a recording directory like any other.
    if (QFileInfo(folder).fileName() != QLatin1String("rdata"))
        return false;
    // Below /data, /data/a/rdata gives "a/rdata" and passes, while /rdata gives "../rdata" and
    // fails. The path stays absolute when no relative one exists, as between Windows drives.
    const QString rel = QDir::cleanPath(QDir(recDir.absolutePath()).relativeFilePath(QDir::cleanPath(folder)));
    return !rel.isEmpty() && rel != QLatin1String(".") && rel != QLatin1String("..") &&
           !rel.startsWith(QLatin1String("../")) && !QDir::isAbsolutePath(rel);
}

KaRecordingList kaCollectRecordings(const QString& recDir, const std::function<bool(int count)>& askContinue,
                                    int askEvery, bool* aborted)
{
    KaRecordingList list;
    if (aborted)
        *aborted = false;
    const QDir root(recDir);
    if (recDir.isEmpty() || !root.exists())
        return list;
    const QString rootPath = root.absolutePath();
    // No FollowSymlinks: a link to a folder is not entered, and NoSymLinks
    // leaves links to files out as well.
    QDirIterator it(rootPath, QStringList{QStringLiteral("*") + GZ_EXT0}, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        if (fi.isSymLink() || !fi.isFile())
            continue;
        if (!kaIsRecordingFolder(root, fi.absolutePath()))
            continue;
        QDateTime t = kaRecordingNameTime(fi.fileName());
        if (!t.isValid())
            t = fi.lastModified().toUTC();
        list.enqueue(qMakePair(t, fi.absoluteFilePath()));
        // Asked after every askEvery-th file kept, not every file seen. An askEvery of 0 or less
        // turns the question off and keeps the modulo from dividing by zero.
        if (askContinue && askEvery > 0 && list.size() % askEvery == 0 && !askContinue(list.size())) {
            list.clear();
            if (aborted)
                *aborted = true;
            break;
        }
    }
    return list;
}

void kaSortRecordings(KaRecordingList& list)
{
    // Stable, so recordings with equal times keep the order in which the scan found them.
    std::stable_sort(list.begin(), list.end(),
                     [](const QPair<QDateTime, QString>& a, const QPair<QDateTime, QString>& b) {
                         return a.first < b.first;
                     });
}

QString kaRecordSubfolderName(const QDateTime& utc)
{
    // 2024-03-05T14:07:09Z becomes 20240305T140709Z, without the colons that Windows forbids in
    // file names.
    QString name = utc.toUTC().toString(Qt::ISODate);
    name.remove(QLatin1Char(':'));
    name.remove(QLatin1Char('-'));
    return name;
}
