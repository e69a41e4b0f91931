// Helpers of the task tests: frame images, gzip files and directories.
#ifndef ENGINE_TASKS_SUPPORT_H
#define ENGINE_TASKS_SUPPORT_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "support.h"

namespace enginetest {

// The frame's stream image: buffer_size bytes from its buffer.
QByteArray frameImage(const NyFrame& fr);
// A 3-gate frame whose values are pseudo-random (hardly compressible).
NyFrame noiseFrame(uint32_t seed, int gates = 3);
// The decompressed contents of a gzip file; ok false when it cannot be
// read to its end.
QByteArray readGzFile(const QString& path, bool* ok = nullptr);
// Names of the "*.rrd0.gz" files directly in dir, sorted by name.
QStringList recordings(const QString& dir);
// Writes bytes to a new file; false on failure.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

} // namespace enginetest

#endif // ENGINE_TASKS_SUPPORT_H
