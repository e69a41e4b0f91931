// Writes the fuzz seed corpus: a short valid stream of each format, made
// with the library's own writer, plain and gzip-compressed.
#include <cstdio>
#include <cstring>
#include <string>

#include "rrd.h"
#include "rrd_live.h"

namespace {

// A frame of `gates` gates numbered correctly, with a few non-zero values.
RRD_FRAME* makeFrame(rrd_fileformat_t format, int gates, int seed)
{
    RRD_FRAME* fr = rrd_frame_create(format, gates);
    if (!fr)
        return nullptr;
    for (int g = 0; g < gates; ++g) {
        rrd_datablock* b = rrd_frame_datablock(fr, g);
        b->rangegate = uint32_t(g);
        // Sets a few samples spread over the gate: with seed 1, gate 2 and c = 97 the value is
        // 1000 + 20 + 97 = 1117.
        for (int c = 0; c < RRD_NR_SAMPLES; c += 97)
            b->values[c] = uint32_t(seed * 1000 + g * 10 + c);
    }
    if (fr->info) {
        fr->info->tv_sec = 1700000000 + seed;
        fr->info->range_gates = uint16_t(gates);
        fr->info->antenna = 'A';
        std::strcpy(fr->info->profile, "seed");
    } else if (format == RRD_FF_RRD) {
        // RRD has no info structure, so its 10-byte header is laid out by hand: seconds and
        // microseconds in 8 bytes, then the gate count at byte 8.
        const int32_t tv[2] = {1700000000 + seed, 500};
        const uint16_t n = uint16_t(gates);
        std::memcpy(fr->buffer, tv, sizeof(tv));
        std::memcpy(fr->buffer + 8, &n, 2);
    }
    // The caller owns the frame and must delete it.
    return fr;
}

bool writeStream(const std::string& path, rrd_fileformat_t format, int gates)
{
    RRD_FILE* f = rrd_open(path.c_str(), 'w');
    bool ok = rrd_is_open(f) == 1;
    for (int i = 0; ok && i < 2; ++i) {
        RRD_FRAME* fr = makeFrame(format, gates, i);
        ok = fr && rrd_write_frame(f, fr, nullptr) == 0;
        rrd_frame_delete(fr);
    }
    // A RAW stream has no header that states the gate count; the numbers in the file now run 0 1 2
    // 0 1 2 0.
    if (ok && format == RRD_FF_RAW) {
        // The block 0 that ends the second RAW frame.
        rrd_datablock b;
        std::memset(&b, 0, sizeof(b));
        ok = rrd_write_block(f, &b) == 0;
    }
    // The close comes first in the condition, so it happens after a failure too, and its own error
    // counts.
    return rrd_close(f) == 0 && ok;
}

bool writeLive(const std::string& path)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = true;
    for (int i = 0; i < 2; ++i) {
        rrd_liveinfo h;
        // Zeroes every field not set below, which keeps the output the same on each run.
        std::memset(&h, 0, sizeof(h));
        std::memcpy(&h.ident, "RLD1", 4);
        h.tv_sec = 1700000000u + uint32_t(i);
        h.range_gates = 4;
        h.antenna[0] = 'B';
        // Three bits are set and the header names four gates, matching the 3 * 4 values written
        // below; change them together.
        rrd_liveframe_set_bit(&h, RRD_LIVE_DATA_CHANNEL0_BIT);
        rrd_liveframe_set_bit(&h, RRD_LIVE_DATA_ACTIVITY_BIT);
        rrd_liveframe_set_bit(&h, RRD_LIVE_DATA_MEDIAN_VEL_BIT);
        ok = ok && std::fwrite(&h, sizeof(h), 1, out) == 1;
        for (uint16_t v = 0; v < 3 * 4; ++v)
            ok = ok && std::fwrite(&v, sizeof(v), 1, out) == 1;
    }
    return std::fclose(out) == 0 && ok;
}

} // namespace

// Two members one after another: two gzip streams of the library's writer.
bool writeTwoMembers(const std::string& path, const std::string& a, const std::string& b)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    bool ok = out != nullptr;
    // After a failure no further part is opened, but the one already open is still closed.
    for (const std::string* part : {&a, &b}) {
        FILE* in = ok ? std::fopen(part->c_str(), "rb") : nullptr;
        ok = in != nullptr;
        char buf[4096];
        size_t n;
        // The bytes are copied unchanged, because gzip allows members to simply follow one
        // another.
        while (ok && (n = std::fread(buf, 1, sizeof(buf), in)) > 0)
            ok = std::fwrite(buf, 1, n, out) == n;
        if (in)
            std::fclose(in);
    }
    return out && std::fclose(out) == 0 && ok;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed directory>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // The order matters: writeTwoMembers reads the two .gz files written just before it, and the
    // chain stops at the first failure. writeStream has no parameter for compression, so the path
    // alone asks for it.
    const bool ok = writeStream(dir + "/raw.rrd", RRD_FF_RAW, 3) && writeStream(dir + "/rrd.rrd", RRD_FF_RRD, 2) &&
                    writeStream(dir + "/rrd0.rrd0", RRD_FF_RRD0, 2) && writeLive(dir + "/rld1.rld") &&
                    writeStream(dir + "/rrd0.rrd0.gz", RRD_FF_RRD0, 2) &&
                    writeStream(dir + "/rrd.rrd.gz", RRD_FF_RRD, 1) &&
                    writeTwoMembers(dir + "/members.rrd0.gz", dir + "/rrd0.rrd0.gz", dir + "/rrd.rrd.gz");
    if (!ok) {
        std::fprintf(stderr, "could not write the seed corpus to %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
