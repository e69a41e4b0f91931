#include "kapartname.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

KaPartFile kaCreatePartBeside(const QString& target, const QString& ending)
{
    const QFileInfo fi(target);
    KaPartFile part;
    // Bounded: a folder where every name tried is taken (or a loop of some
    // other cause) ends with the error rather than hanging.
    constexpr int kTries = 100;
    for (int i = 0; i < kTries; ++i) {
        const QString name =
            QStringLiteral(".%1.%2.part%3")
                .arg(fi.fileName(), QString::number(QRandomGenerator::global()->generate(), 16), ending);
        const QString path = fi.dir().filePath(name);
        // Made here or not at all: a name someone else made in between,
        // a link planted under it, is never written through.
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            part.path = path;
            part.fd = fd;
            part.error = 0;
            return part;
        }
        part.error = errno;
        if (errno != EEXIST)
            return part;
    }
    return part;
}

namespace {

// The name a link leads to, absolute; empty with errno when it cannot be read.
QString linkTarget(const QString& link)
{
    const QByteArray name = QFile::encodeName(link);
    QByteArray to(4096, '\0');
    const ssize_t n = ::readlink(name.constData(), to.data(), size_t(to.size()));
    if (n < 0)
        return QString();
    if (n >= to.size()) {
        errno = ENAMETOOLONG;
        return QString();
    }
    to.resize(int(n));
    // A relative link is relative to the folder that holds it.
    return QDir::cleanPath(QFileInfo(link).dir().absoluteFilePath(QFile::decodeName(to)));
}

} // namespace

KaWriteTarget kaWriteTarget(const QString& path)
{
    KaWriteTarget t;
    t.path = QFileInfo(path).absoluteFilePath();
    auto refuse = [&t](int err) {
        t.way = KaWriteTarget::Refused;
        t.error = QString::fromLocal8Bit(std::strerror(err));
        return t;
    };
    // The file the whole chain of links names is replaced, every link
    // stays; a dangling last link gets its file made where it points.
    struct stat st;
    for (int links = 0;; ++links) {
        if (::lstat(QFile::encodeName(t.path).constData(), &st) != 0) {
            if (errno != ENOENT)
                return refuse(errno);
            break;
        }
        if (!S_ISLNK(st.st_mode))
            break;
        if (links == kKaMaxLinks)
            return refuse(ELOOP);
        const QString to = linkTarget(t.path);
        if (to.isEmpty())
            return refuse(errno ? errno : EINVAL);
        t.path = to;
    }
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

int kaReplaceWithPart(const QString& part, const QString& target)
{
    const QByteArray to = QFile::encodeName(target);
    struct stat st;
    if (::stat(to.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        // The replaced file keeps its permissions (its owner is this user's
        // anyway, as it is replaced by the user's file).
        if (::chmod(QFile::encodeName(part).constData(), st.st_mode & 0777) != 0)
            return errno;
    }
    // rename() replaces the target in one step: readers see the old file or
    // the new one, never a part.
    if (std::rename(QFile::encodeName(part).constData(), to.constData()) != 0)
        return errno;
    return 0;
}
