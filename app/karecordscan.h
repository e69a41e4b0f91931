// What the start of a recording needs besides the record task: the check of
// the recording directory, the free space of its disk, the collection of
// earlier recordings that the task may delete when space runs short, and
// the name of a sub-folder per recording.
#ifndef KARECORDSCAN_H
#define KARECORDSCAN_H

#include <QDateTime>
#include <QDir>
#include <QPair>
#include <QQueue>
#include <QString>

#include <functional>

// Earlier recordings: (start time, absolute path), the record task's type.
typedef QQueue<QPair<QDateTime, QString>> KaRecordingList;

// True for an existing, writable directory. An empty text is never a
// directory (it must not become the file-system root).
bool kaRecordDirUsable(const QString& path);

struct KaDiskSpace
{
    bool ok = false;
    double freePercent = -1; // available / capacity x 100, -1 when unknown
    double capacityTiB = 0;
    quint64 capacity = 0; // bytes
};

// A drive's size for the free-space texts, in the largest binary unit of
// which it holds at least one, with two decimals: "2.00TiB", "3.00GiB";
// sizes under a KiB in bytes ("512B").
QString kaCapacityText(quint64 bytes);

// A share of the disk for the free-space texts, with one decimal: "12.5".
QString kaPercentText(double percent);

// The disk that holds path, through the raw-data library's space query.
KaDiskSpace kaDiskSpace(const QString& path);

// The start time a recording's name carries (yyyyMMddTHHmmssZ, optionally
// followed by _<n>, then the recording extension), UTC; invalid when the
// name carries none.
QDateTime kaRecordingNameTime(const QString& fileName);

// Whether recordings in `folder` (an absolute path) are ordinary recordings
// of the recording directory recDir: the folder is named "rdata" and lies
// below recDir (which may be the file-system root).
bool kaIsRecordingFolder(const QDir& recDir, const QString& folder);

// Collects the recordings below recDir that the record task wrote as
// ordinary files: regular files (no links, no folders) named
// "*.rrd0.gz" directly inside a folder "rdata", at any depth (a sub-folder
// per recording has its own). Files of alarm folders are kept for good and
// never collected; links are neither taken nor followed. Each entry carries
// the start time of its name, or its modification time (UTC) when the name
// has none. In the order of the walk.
//
// After every `askEvery`th file, askContinue(count) decides whether the
// walk goes on; false empties the list and ends the walk (*aborted set).
KaRecordingList kaCollectRecordings(const QString& recDir, const std::function<bool(int count)>& askContinue = {},
                                    int askEvery = 1000, bool* aborted = nullptr);

// Oldest first by the entries' times; entries of one time keep their order.
void kaSortRecordings(KaRecordingList& list);

// The name of a new sub-folder for a recording that starts at utc: the ISO
// 8601 form without ':' and '-', for example 20201120T123456Z.
QString kaRecordSubfolderName(const QDateTime& utc);

#endif // KARECORDSCAN_H
