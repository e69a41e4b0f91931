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

size_t gzPeek(RRD_FILE* f, size_t n, const uint8_t** p, rrd_inflate_status_t* status)
{
    *p = nullptr;
    *status = RRD_INFLATE_NO_MEMORY;
    f->gz_head = static_cast<uint8_t*>(std::malloc(n));
    if (!f->gz_head)
        return 0;
    // The outcome beyond the bytes is left for the reads: an end or a damage
    // stays with the inflater, a read error or a shortage of memory is
    // tried again.
    rrd_inflate_result r;
    f->gz_head_size = rrd_inflater_read(f->gz, f->gz_head, n, &r);
    *status = r.status;
    f->gz_head_at = 0;
    *p = f->gz_head;
    return f->gz_head_size;
}

size_t inflateFrom(rrd_inflater* z, uint8_t* dst, size_t n, rrd_layer_state* st)
{
    st->ended = 0;
    st->damaged = 0;
    st->sys_errno = 0;
    rrd_inflate_result r;
    const size_t got = rrd_inflater_read(z, dst, n, &r);
    auto damage = [st](const char* what, const char* detail) {
        st->damaged = 1;
        std::snprintf(st->text, sizeof(st->text), "%s%s%s", what, detail ? ": " : "", detail ? detail : "");
    };
    switch (r.status) {
    case RRD_INFLATE_OK:
        break;
    case RRD_INFLATE_END:
        st->ended = 1;
        break;
    case RRD_INFLATE_TRUNCATED:
        damage("truncated gzip input", nullptr);
        break;
    case RRD_INFLATE_DAMAGED:
        damage("damaged gzip data", r.detail);
        break;
    case RRD_INFLATE_IO_ERROR:
        st->sys_errno = r.sys_errno;
        break;
    case RRD_INFLATE_NO_MEMORY:
        st->sys_errno = kErrNoMemory;
        break;
    case RRD_INFLATE_TRAILING:
        // Not a damage of the recording: every frame it holds has come.
        damage("trailing data after the gzip stream", nullptr);
        break;
    }
    return got;
}

size_t readGzipContent(RRD_FILE* f, uint8_t* dst, size_t n, rrd_layer_state* st)
{
    size_t got = 0;
    if (f->gz_head_at < f->gz_head_size) {
        got = takeHead(f->gz_head, f->gz_head_size, &f->gz_head_at, dst, n);
        if (f->gz_head_at == f->gz_head_size) {
            std::free(f->gz_head);
            f->gz_head = nullptr;
            f->gz_head_size = f->gz_head_at = 0;
        }
        if (got == n) {
            st->ended = st->damaged = st->sys_errno = 0;
            return got;
        }
    }
    return got + inflateFrom(f->gz, dst + got, n - got, st);
}

void applyLayerState(RRD_FILE* f, const rrd_layer_state& st)
{
    if (st.ended)
        f->rrd_eof = 1;
    if (st.damaged)
        gzDamage(f, st.text, nullptr);
    if (st.sys_errno)
        f->rrd_errno = st.sys_errno;
}

// Decompresses up to n bytes. Every byte the intact part of the file holds
// is delivered; the read then stops short with the damage recorded: data
// cut short (a crash or a full disk while recording), a wrong check sum or
// length in a member's trailer, or data that are no gzip data. Members
// written one after another are read as one stream.
size_t readGzip(RRD_FILE* f, uint8_t* dst, size_t n)
{
    rrd_layer_state st;
    const size_t got = readGzipContent(f, dst, n, &st);
    applyLayerState(f, st);
    return got;
}

} // namespace rrd_detail
