#include "kapartname.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

QString kaPartNameBeside(const QString& target, const QString& ending)
{
    const QFileInfo fi(target);
    for (;;) {
        const QString name = QStringLiteral(".%1.%2.part%3")
                                 .arg(fi.fileName(), QString::number(QRandomGenerator::global()->generate(), 16), ending);
        const QString path = fi.dir().filePath(name);
        if (!QFileInfo::exists(path))
            return path;
    }
}

KaWriteTarget kaWriteTarget(const QString& path)
{
    KaWriteTarget t;
    t.path = QFileInfo(path).absoluteFilePath();
    const QFileInfo link(t.path);
    if (link.isSymLink()) {
        // The file the link names is replaced, the link stays; a dangling
        // link gets its file made where it points.
        const QString to = link.symLinkTarget();
        if (!to.isEmpty())
            t.path = QFileInfo(to).absoluteFilePath();
    }
    auto refuse = [&t](int err) {
        t.way = KaWriteTarget::Refused;
        t.error = QString::fromLocal8Bit(std::strerror(err));
        return t;
    };
    struct stat st;
    if (::stat(QFile::encodeName(t.path).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return refuse(EISDIR);
        t.way = S_ISREG(st.st_mode) ? KaWriteTarget::PartFile : KaWriteTarget::Direct;
        return t;
    }
    if (errno != ENOENT)
        return refuse(errno);
    const QFileInfo dir(QFileInfo(t.path).absolutePath());
    if (!dir.isDir())
        return refuse(dir.exists() ? ENOTDIR : ENOENT);
    t.way = KaWriteTarget::PartFile;
    return t;
}
