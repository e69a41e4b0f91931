// Helpers of the gzip reading tests: members made with zlib (not with the
// library), and a file read frame by frame to its end with its outcome.
#ifndef GZIP_TEST_UTIL_H
#define GZIP_TEST_UTIL_H

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "rrd.h"
#include "rrd_test_util.h"

namespace rrdtest {

inline Bytes slice(const Bytes& b, size_t from, size_t to)
{
    return Bytes(b.begin() + long(from), b.begin() + long(to));
}

// Header fields a member may carry beyond the fixed ones.
struct GzipHeaderFields
{
    const char* name = nullptr;
    const char* comment = nullptr;
    int extra = 0; // bytes of extra field
    bool hcrc = false;
};

// One gzip member of the bytes, made with zlib.
inline Bytes gzipMember(const Bytes& data, int level = 6, const GzipHeaderFields& fields = GzipHeaderFields())
{
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    gz_header head;
    std::memset(&head, 0, sizeof(head));
    std::vector<Bytef> extra(size_t(fields.extra), 0x5a);
    head.name = reinterpret_cast<Bytef*>(const_cast<char*>(fields.name));
    head.comment = reinterpret_cast<Bytef*>(const_cast<char*>(fields.comment));
    if (fields.extra > 0) {
        head.extra = extra.data();
        head.extra_len = uInt(extra.size());
    }
    head.hcrc = fields.hcrc ? 1 : 0;
    head.os = 3;
    EXPECT_EQ(deflateSetHeader(&z, &head), Z_OK);
    Bytes out(deflateBound(&z, uLong(data.size())) + 1024);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Outcome
{
    std::vector<Bytes> frames;
    int eof = -1;
    int ok = -1;
    std::string reason;
};

// Every frame the file gives, then the state its stream is left in.
inline Outcome readAll(const std::string& path)
{
    Outcome o;
    FilePtr in(rrd_open(path.c_str(), 'r'));
    EXPECT_EQ(rrd_is_open(in.get()), 1) << path;
    FramePtr fr(rrd_frame_create_default());
    for (int i = 0; i < 1000 && rrd_read_frame(in.get(), fr.get()) == 0; ++i)
        o.frames.push_back(frameImage(fr.get()));
    o.eof = rrd_eof(in.get());
    o.ok = rrd_is_ok(in.get());
    o.reason = rrd_strerror(in.get());
    return o;
}

// The state a read to the end left: a clean end, or (with a reason) a
// failure that is no end and says so.
inline void expectEnd(const Outcome& o, const char* reason)
{
    if (reason) {
        EXPECT_EQ(o.eof, 0) << "failed, not ended";
        EXPECT_EQ(o.ok, 0);
        EXPECT_EQ(o.reason, reason);
    } else {
        EXPECT_EQ(o.eof, 1);
        EXPECT_EQ(o.ok, 1) << o.reason;
    }
}

} // namespace rrdtest

#endif // GZIP_TEST_UTIL_H
