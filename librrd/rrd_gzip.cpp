// librrd: the reader of gzip files, read without the archive library so
// that a damaged or cut recording yields all its complete data and then an
// error naming the damage.

// File offsets are 64-bit everywhere, so recordings over 2 GiB seek and count.
#define _FILE_OFFSET_BITS 64

#include "rrd.h"
#include "rrd_p.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

const size_t kGzChunk = 65536;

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
    f->gz = new (std::nothrow) z_stream();
    f->gz_in = static_cast<uint8_t*>(std::malloc(kGzChunk));
    if (!f->gz || !f->gz_in || inflateInit2(f->gz, 16 + MAX_WBITS) != Z_OK) {
        delete f->gz;
        f->gz = nullptr;
        std::free(f->gz_in);
        f->gz_in = nullptr;
        return false;
    }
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
    if (f->gz) {
        inflateEnd(f->gz);
        delete f->gz;
        f->gz = nullptr;
    }
    std::free(f->gz_in);
    f->gz_in = nullptr;
}

// Decompresses up to n bytes. Every byte the intact part of the file holds
// is delivered; the read then stops short with the damage recorded: data
// cut short (a crash or a full disk while recording), a wrong check sum or
// length in a member's trailer, or data that are no gzip data. Members
// written one after another are read as one stream.
size_t readGzip(RRD_FILE* f, uint8_t* dst, size_t n)
{
    z_stream& z = *f->gz;
    z.next_out = dst;
    z.avail_out = uInt(std::min<size_t>(n, std::numeric_limits<uInt>::max()));
    const size_t want = z.avail_out;
    // The inflater keeps bytes of its own: at the end of the file it is
    // asked once more before the data count as cut short.
    bool inputEnded = false;
    while (z.avail_out > 0) {
        if (z.avail_in == 0 && !inputEnded) {
            const size_t r = std::fread(f->gz_in, 1, kGzChunk, f->handle);
            if (r == 0) {
                if (std::ferror(f->handle)) {
                    f->rrd_errno = errno ? errno : EIO;
                    break;
                }
                inputEnded = true;
            }
            z.next_in = f->gz_in;
            z.avail_in = uInt(r);
        }
        if (f->gz_member_done) {
            if (z.avail_in == 0) {
                f->rrd_eof = 1;
                break;
            }
            // More bytes behind a member's end: the next member.
            if (inflateReset(&z) != Z_OK) {
                gzDamage(f, "damaged gzip data", z.msg);
                break;
            }
            f->gz_member_done = 0;
        }
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            f->gz_member_done = 1;
        } else if (rc == Z_MEM_ERROR) {
            f->rrd_errno = ENOMEM;
            break;
        } else if (rc == Z_BUF_ERROR || (rc == Z_OK && inputEnded && z.avail_in == 0 && z.avail_out > 0)) {
            if (inputEnded) {
                gzDamage(f, "truncated gzip input", nullptr);
                break;
            }
        } else if (rc != Z_OK) {
            gzDamage(f, "damaged gzip data", z.msg ? z.msg : "inflate failed");
            break;
        }
    }
    const size_t got = want - z.avail_out;
    if (got == want && n > want)
        return got + readGzip(f, dst + got, n - got);
    return got;
}

} // namespace rrd_detail
