// Size and free space of the disk that holds a directory.
#ifndef RRD_FS_H
#define RRD_FS_H

#include <cstdint>

typedef struct RRD_SPACE_INFO_
{
    uint64_t capacity;  // total size of the volume
    uint64_t free;      // free bytes on the volume
    uint64_t available; // free bytes available to an unprivileged caller
} RRD_SPACE_INFO;

// path: a directory on the disk, UTF-8. 0 and all three fields filled, or -1
// with space_info left as it was.
int rrd_space(RRD_SPACE_INFO* space_info, const char* path);

#endif // RRD_FS_H
