// Disk space of the volume that holds a directory.
#include "rrd_fs.h"

#include <sys/statvfs.h>

int rrd_space(RRD_SPACE_INFO* space_info, const char* path)
{
    if (!space_info || !path)
        return -1;
    // The path is handed to the system as the UTF-8 bytes it is given in.
    struct statvfs st;
    if (statvfs(path, &st) != 0)
        return -1;
    const uint64_t unit = st.f_frsize ? uint64_t(st.f_frsize) : uint64_t(st.f_bsize);
    space_info->capacity = uint64_t(st.f_blocks) * unit;
    space_info->free = uint64_t(st.f_bfree) * unit;
    space_info->available = uint64_t(st.f_bavail) * unit;
    return 0;
}
