// The resident memory of the benchmark process, which the memory figures of
// the benchmarks are differences of.
#ifndef TOLVANE_BENCH_MEMORY_H
#define TOLVANE_BENCH_MEMORY_H

#include <cstdio>

#include <unistd.h>

// Resident bytes of the process: also what is mapped outside the heap.
inline double benchResidentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

#endif // TOLVANE_BENCH_MEMORY_H
