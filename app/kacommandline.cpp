#include "kacommandline.h"

#include <QDebug>
#include <QFileInfo>

#include "kawindowlog.h"
#include "ny/file.h"

namespace {

int clampLogged(int value, int lo, int hi, const char* what, const char* origin)
{
    const int clamped = qBound(lo, value, hi);
    if (clamped != value)
        qCDebug(kaLogWindow) << "mnw:" << what << value << "from" << origin << "kept inside" << lo << "to" << hi << "as"
                             << clamped;
    return clamped;
}

// The regular files of dir that match filters (links count by what they
// resolve to), as absolute paths, by name without regard to case. Anything
// else is left out: a sub-directory, a named pipe or a device would hold
// the loader up, and a dangling link or a link loop would end the load
// with an open error before the recordings listed after it.
QStringList matchingFiles(const QDir& dir, const QStringList& filters)
{
    QStringList out;
    const QFileInfoList entries = dir.entryInfoList(filters, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& fi : entries) {
        if (fi.isFile())
            out << fi.absoluteFilePath();
        else
            qCDebug(kaLogWindow) << "mnw:"
                                 << "not a regular file, left out:" << fi.absoluteFilePath();
    }
    return out;
}

// A decimal integer; false for anything else (an empty text included).
bool parseInt(const QString& text, int* value)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (ok)
        *value = v;
    return ok;
}

} // namespace

int kaClampFramesMax(int value, const char* origin)
{
    return clampLogged(value, kKaFramesMaxMin, kKaFramesMaxMax, "frames kept", origin);
}

int kaClampBatchSize(int value, const char* origin)
{
    return clampLogged(value, kKaBatchSizeMin, kKaBatchSizeMax, "batch size", origin);
}

bool kaIsStreamAddress(const QString& name)
{
    // The loader decides by the same rule, so what the window offers for a
    // stream (play, recording) is what the loader connects to.
    return nyIsStreamAddress(name);
}

QStringList kaRawDataNameFilters()
{
    return {QStringLiteral("*.zip"), QStringLiteral("*.rrd0.gz"), QStringLiteral("*.rrd.gz"), QStringLiteral("*.rrd0"),
            QStringLiteral("*.rrd")};
}

KaCommandLine kaParseCommandLine(const QStringList& args, const KaCommandLine& start, const QDir& workingDir)
{
    KaCommandLine cl = start;
    cl.fileNames.clear();
    cl.streamInput = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--batch") || arg == QLatin1String("--n")) {
            if (i + 1 >= args.size())
                break;
            int v = 0;
            if (parseInt(args.at(++i), &v)) {
                if (arg == QLatin1String("--batch")) {
                    cl.framesBatchSizeFiles = kaClampBatchSize(v, "the command line");
                    cl.framesBatchSizeStream = cl.framesBatchSizeFiles;
                } else {
                    cl.framesMaxSize = kaClampFramesMax(v, "the command line");
                }
            }
            continue;
        }
        const QFileInfo fi(workingDir, arg);
        if (fi.isDir()) {
            cl.fileNames << matchingFiles(QDir(fi.absoluteFilePath()), kaRawDataNameFilters());
        } else if (arg.contains(QLatin1Char('*')) || arg.contains(QLatin1Char('?'))) {
            cl.fileNames << matchingFiles(fi.absoluteDir(), QStringList{fi.fileName()});
        } else if (!fi.exists() && kaIsStreamAddress(arg)) {
            cl.fileNames << arg;
            cl.streamInput = true;
        } else {
            cl.fileNames << arg;
        }
    }
    return cl;
}
