// The lists of minute files that the play benchmarks share, so that the
// window's play (display_bench) and the headless one (pipeline_bench) read
// the same frames. Each shape (range gates, frames per file) is one
// recording of the benchmark scene, written once into a cache directory and
// hard-linked under the other names (the reading does not depend on what
// the frames hold). The cache outlives the run: TOLVANE_BENCH_CACHE names
// it, else a directory in the temporary one.
#ifndef TOLVANE_BENCH_FILES_H
#define TOLVANE_BENCH_FILES_H

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench_scene.h"

inline QString benchCacheDir()
{
    const QString root = qEnvironmentVariableIsEmpty("TOLVANE_BENCH_CACHE")
                             ? QDir::temp().filePath(QStringLiteral("tolvane_bench_cache"))
                             : qEnvironmentVariable("TOLVANE_BENCH_CACHE");
    return root;
}

// The first `files` minute files of `gates` range gates and `frames`
// frames each; empty with *error set when they cannot be written.
inline QStringList benchMinuteFiles(int gates, int frames, int files, std::string* error)
{
    const QString path = QDir(benchCacheDir()).filePath(QStringLiteral("g%1_fr%2").arg(gates).arg(frames));
    if (!QDir().mkpath(path)) {
        *error = "cannot make " + path.toStdString();
        return {};
    }
    const QDir dir(path);
    const QString first = dir.filePath(QStringLiteral("m0000.rrd0.gz"));
    if (!QFile::exists(first)) {
        // Written under another name and renamed: a run beside this one
        // never reads half a file.
        const QString part = first + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
        if (!sceneWrite(benchSceneConfig(gates, frames), QFile::encodeName(part).toStdString(), true, error))
            return {};
        if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(first).constData()) != 0) {
            *error = "cannot rename " + part.toStdString();
            return {};
        }
    }
    QStringList names{first};
    for (int i = 1; i < files; ++i) {
        const QString name = dir.filePath(QStringLiteral("m%1.rrd0.gz").arg(i, 4, 10, QLatin1Char('0')));
        if (!QFile::exists(name) &&
            ::link(QFile::encodeName(first).constData(), QFile::encodeName(name).constData()) != 0 &&
            !QFile::exists(name)) {
            *error = "cannot link " + name.toStdString();
            return {};
        }
        names << name;
    }
    return names;
}

// The number of files a play benchmark reads: `files`, or fewer when
// TOLVANE_PLAY_FILES asks for a shorter run.
inline int benchPlayFiles(int files)
{
    const int cap = qEnvironmentVariableIntValue("TOLVANE_PLAY_FILES");
    return cap > 0 ? std::min(files, cap) : files;
}

#endif // TOLVANE_BENCH_FILES_H
