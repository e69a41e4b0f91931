// The read path of a file analysis as the benchmarks time it: every frame
// of a recording read through NyFile and converted to a float matrix.
#ifndef BENCH_READ_H
#define BENCH_READ_H

#include <benchmark/benchmark.h>

#include <QString>

#include "ny/eigen.h"
#include "ny/file.h"

// Reads and converts every frame of the recording; returns the frames read.
inline int benchReadAndConvert(const QString& path, NyMatrixFloat& mx)
{
    NyFile file(path, 'r');
    int n = 0;
    for (;;) {
        NyFrame fr;
        if (!file.read(fr))
            break;
        nyConvert(fr, mx);
        benchmark::DoNotOptimize(mx.data());
        ++n;
    }
    return n;
}

#endif // BENCH_READ_H
