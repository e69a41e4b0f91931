#include "kapartname.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

QString kaPartNameBeside(const QString& target)
{
    const QFileInfo fi(target);
    for (;;) {
        const QString name = QStringLiteral(".%1.%2.part")
                                 .arg(fi.fileName(), QString::number(QRandomGenerator::global()->generate(), 16));
        const QString path = fi.dir().filePath(name);
        if (!QFileInfo::exists(path))
            return path;
    }
}
