// Small helpers shared by the dialog tests: scripts in a scratch directory,
// the open descriptors and the memory of this process.
#ifndef DIALOGS_HELPERS_H
#define DIALOGS_HELPERS_H

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace dialogstest {

// Runs in a scratch working directory and goes back afterwards.
class WorkingDir
{
public:
    explicit WorkingDir(const QString& dir) : mBefore(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~WorkingDir() { QDir::setCurrent(mBefore); }
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

private:
    QString mBefore;
};

// Writes an executable /bin/sh script.
inline bool writeScript(const QString& path, const QByteArray& body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write("#!/bin/sh\n");
    f.write(body);
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A script that writes its arguments after the first, one per line, then
// where its stdin, stdout and stderr lead, into the file named by its first
// argument (atomically, so a reader never sees half of it).
inline bool writeMarkerScript(const QString& path)
{
    return writeScript(
        path,
        "out=\"$1\"; shift\n"
        // Read before any redirection of this shell's own streams.
        "i=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1); e=$(readlink /proc/$$/fd/2)\n"
        "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; printf '%s\\n' \"$i\" \"$o\" \"$e\"; } > \"$out.part\"\n"
        "mv \"$out.part\" \"$out\"\n");
}

inline QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

inline int openDescriptors()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// Resident memory of this process in kB, from /proc/self/status.
inline qint64 residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// CPU time (user + system) of a process in clock ticks, -1 when it is gone.
inline qint64 cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = f.readAll();
    // The command name in parentheses may hold blanks: count from after it.
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return fields.at(11).toLongLong() + fields.at(12).toLongLong();
}

inline QString linkOf(qint64 pid, int fd)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd));
}

} // namespace dialogstest

#endif
