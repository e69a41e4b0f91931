// Parameter files and the list of recently used ones: writing and reading
// a file through a settings object with failures reported, the parameter
// set as INI text, and the rules of the recent list (unique, ordered keys,
// one path once, a size limit).
#ifndef KAPARAMFILE_H
#define KAPARAMFILE_H

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

class QSettingsExt;

typedef std::function<void(QSettingsExt&)> KaParamWriter;
typedef std::function<void(QSettingsExt&)> KaParamReader;

// Writes a parameter file with write(settings): into a new file beside the
// target, which then replaces the target in one step, so the file holds
// exactly what write() wrote (no keys left over from an older file) and a
// failed write leaves the old file untouched. An existing target keeps its
// permissions. False with *error set when anything failed, with the
// reason of a failed write (such as a full disk).
bool kaWriteParamFile(const QString& path, const KaParamWriter& write, QString* error);

// Reads a parameter file with read(settings). False with *error set, and
// read() not called, when the file is missing, is no regular file, cannot
// be read or is no INI file the settings object can parse.
bool kaReadParamFile(const QString& path, const KaParamReader& read, QString* error);

// The INI text a parameter file written by write() holds, with line feeds
// as line ends. Goes through a temporary file that is removed again. False
// with *error set when that file could not be written or read.
bool kaParamText(const KaParamWriter& write, QString* text, QString* error);

// The recent parameter-file list: time of last use (milliseconds since the
// epoch, UTC) to path; the smallest key is the oldest entry.
typedef QMap<qint64, QString> KaRecentParamList;

// The key of an entry used now: nowMs, or one more than the newest key
// when the clock stepped back or stands in the newest key's millisecond,
// so keys stay unique and the newest entry always has the largest key.
// Keys that are no time (beyond the year 9999 either way, from a damaged
// settings file) count as the oldest and are passed over.
qint64 kaRecentKey(const KaRecentParamList& list, qint64 nowMs);

// Gives the entries whose keys are no time keys just below the oldest real
// one, in their order, so that they are the oldest in the menu as well.
void kaRecentNormalize(KaRecentParamList& list);

struct KaRecentChange
{
    qint64 key = 0;        // the key the path was entered under
    QList<qint64> removed; // keys taken out (older entries of the path, the oldest entry)
    bool kept = false;     // the new entry is in the list afterwards
};

// Enters path as used now. Earlier entries of the same path (exact text)
// are taken out, the path goes in under kaRecentKey(list, nowMs); then,
// when limit is less than the entries plus the fixedItems of the menu, the
// oldest entry (one whose key is no time first) is taken out (one per call,
// possibly the new one itself).
KaRecentChange kaRecentAdd(KaRecentParamList& list, qint64 nowMs, const QString& path, int limit, int fixedItems = 2);

// Normalizes the list, then takes the oldest entries out until the entries
// plus the fixedItems of the menu are no more than limit, the bound
// kaRecentAdd keeps.
void kaRecentTrim(KaRecentParamList& list, int limit, int fixedItems = 2);

#endif // KAPARAMFILE_H
