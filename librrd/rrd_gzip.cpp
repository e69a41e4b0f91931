// librrd: the reader of gzip files, read without the archive library so
// that a damaged or cut recording yields all its complete data and then an
// error naming the damage; the inflater itself is in rrd_inflate.cpp.

// File offsets are 64-bit everywhere, so recordings over 2 GiB seek and count.
#define _FILE_OFFSET_BITS 64

#include "rrd.h"
#include "rrd_p.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Records a damage of the gzip data: the read fails with this text.
void gzDamage(RRD_FILE* f, const char* what, const char* detail)
{
    f->archive_err = 1;
    std::snprintf(f->archive_errtext, sizeof(f->archive_errtext), "%s%s%s", what, detail ? ": " : "",
                  detail ? detail : "");
}

// Sets up the inflater of a gzip file read through f->handle, which stands
// at the file's start. False when memory cannot be had.
bool gzStart(RRD_FILE* f)
{
    f->gz = rrd_inflater_new(f->handle);
    if (!f->gz)
        return false;
    f->is_pipe = 1;
    f->is_sequential = 1;
    return true;
}

} // namespace

namespace rrd_detail {

// The handle reads the gzip file fp; on failure fp is closed and the
// handle is not open.
void openGzip(RRD_FILE* f, FILE* fp)
{
    f->handle = fp;
    if (!gzStart(f)) {
        std::fclose(fp);
        f->handle = nullptr;
        f->rrd_errno = kErrNoMemory;
    }
}

void gzEnd(RRD_FILE* f)
{
    rrd_inflater_delete(f->gz);
    f->gz = nullptr;
    std::free(f->gz_head);
    f->gz_head = nullptr;
    f->gz_head_size = f->gz_head_at = 0;
}

size_t gzPeek(RRD_FILE* f, size_t n, const uint8_t** p)
{
    *p = nullptr;
    f->gz_head = static_cast<uint8_t*>(std::malloc(n));
    if (!f->gz_head)
        return 0;
    // The outcome beyond the bytes is left for the reads: an end or a damage
    // stays with the inflater, a read error or a shortage of memory is
    // tried again.
    rrd_inflate_result r;
    f->gz_head_size = rrd_inflater_read(f->gz, f->gz_head, n, &r);
    f->gz_head_at = 0;
    *p = f->gz_head;
    return f->gz_head_size;
}

// Decompresses up to n bytes. Every byte the intact part of the file holds
// is delivered; the read then stops short with the damage recorded: data
// cut short (a crash or a full disk while recording), a wrong check sum or
// length in a member's trailer, or data that are no gzip data. Members
// written one after another are read as one stream.
size_t readGzip(RRD_FILE* f, uint8_t* dst, size_t n)
{
    size_t got = 0;
    if (f->gz_head_at < f->gz_head_size) {
        got = std::min(n, f->gz_head_size - f->gz_head_at);
        std::memcpy(dst, f->gz_head + f->gz_head_at, got);
        f->gz_head_at += got;
        if (f->gz_head_at == f->gz_head_size) {
            std::free(f->gz_head);
            f->gz_head = nullptr;
            f->gz_head_size = f->gz_head_at = 0;
        }
        if (got == n)
            return got;
    }
    rrd_inflate_result r;
    got += rrd_inflater_read(f->gz, dst + got, n - got, &r);
    switch (r.status) {
    case RRD_INFLATE_OK:
        break;
    case RRD_INFLATE_END:
        f->rrd_eof = 1;
        break;
    case RRD_INFLATE_TRUNCATED:
        gzDamage(f, "truncated gzip input", nullptr);
        break;
    case RRD_INFLATE_DAMAGED:
        gzDamage(f, "damaged gzip data", r.detail);
        break;
    case RRD_INFLATE_IO_ERROR:
        f->rrd_errno = r.sys_errno;
        break;
    case RRD_INFLATE_NO_MEMORY:
        f->rrd_errno = kErrNoMemory;
        break;
    case RRD_INFLATE_TRAILING:
        // Not a damage of the recording: every frame it holds has come.
        gzDamage(f, "trailing data after the gzip stream", nullptr);
        break;
    }
    return got;
}

} // namespace rrd_detail
