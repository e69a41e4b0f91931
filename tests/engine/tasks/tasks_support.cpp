#include "tasks_support.h"

#include <QDir>
#include <QFile>

#include <zlib.h>

namespace enginetest {

QByteArray frameImage(const NyFrame& fr)
{
    const RRD_FRAME* rf = fr.get_rrdall();
    if (!rf || !rf->buffer)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(rf->buffer), rf->buffer_size);
}

NyFrame noiseFrame(uint32_t seed, int gates)
{
    NyFrame fr(gates);
    uint32_t x = seed * 2654435761u + 1u;
    for (int g = 0; g < gates; ++g) {
        uint32_t* row = fr.data(g);
        for (int c = 0; c < RRD_NR_SAMPLES; ++c) {
            // xorshift32
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            row[c] = x;
        }
    }
    return fr;
}

QByteArray readGzFile(const QString& path, bool* ok)
{
    if (ok)
        *ok = false;
    gzFile f = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return QByteArray();
    QByteArray all;
    char buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof(buf))) > 0)
        all.append(buf, n);
    int err = Z_OK;
    gzerror(f, &err);
    const bool complete = n == 0 && err == Z_OK && gzeof(f);
    gzclose(f);
    if (ok)
        *ok = complete;
    return all;
}

QStringList recordings(const QString& dir)
{
    return QDir(dir).entryList(QStringList() << QStringLiteral("*.rrd0.gz"), QDir::Files, QDir::Name);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace enginetest
