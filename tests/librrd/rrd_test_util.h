// Shared helpers of the librrd tests: owning handles, stream images built
// byte by byte (independent of the library's writer), a scratch directory.
#ifndef RRD_TEST_UTIL_H
#define RRD_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

#include "rrd.h"

namespace rrdtest {

using Bytes = std::vector<uint8_t>;

struct FrameDeleter
{
    void operator()(RRD_FRAME* fr) const { rrd_frame_delete(fr); }
};
using FramePtr = std::unique_ptr<RRD_FRAME, FrameDeleter>;

struct FileDeleter
{
    void operator()(RRD_FILE* f) const { rrd_close(f); }
};
using FilePtr = std::unique_ptr<RRD_FILE, FileDeleter>;

inline void put32(Bytes& b, uint32_t v)
{
    const size_t at = b.size();
    b.resize(at + 4);
    std::memcpy(&b[at], &v, 4);
}

inline void put16(Bytes& b, uint16_t v)
{
    const size_t at = b.size();
    b.resize(at + 2);
    std::memcpy(&b[at], &v, 2);
}

inline uint32_t get32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint16_t get16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void append(Bytes& b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// The value a test block carries in channel c: tells frame, gate and channel apart.
inline uint32_t sample(uint32_t seed, uint32_t gate, uint32_t c)
{
    return seed * 1000000u + gate * 2000u + c;
}

// One 4100-byte data block numbered `gate`.
inline Bytes block(uint32_t gate, uint32_t seed)
{
    Bytes b;
    b.reserve(RRD_DATABLOCK_SIZE);
    put32(b, gate);
    for (uint32_t c = 0; c < RRD_NR_SAMPLES; ++c)
        put32(b, sample(seed, gate, c));
    return b;
}

// Blocks with the given numbers, in that order.
inline Bytes rawBlocks(const std::vector<uint32_t>& gates, uint32_t seed)
{
    Bytes b;
    for (uint32_t g : gates)
        append(b, block(g, seed));
    return b;
}

inline Bytes rawFrame(int n, uint32_t seed)
{
    Bytes b;
    for (int g = 0; g < n; ++g)
        append(b, block(uint32_t(g), seed));
    return b;
}

inline Bytes rrdFrame(int n, int32_t sec, int32_t usec, uint32_t seed)
{
    Bytes b;
    put32(b, uint32_t(sec));
    put32(b, uint32_t(usec));
    put16(b, uint16_t(n));
    append(b, rawFrame(n, seed));
    return b;
}

inline rrd_info makeInfo(int n, char antenna, int32_t sec)
{
    rrd_info info;
    std::memset(&info, 0, sizeof(info));
    info.tv_sec = sec;
    info.tv_usec = 250;
    info.range_gates = uint16_t(n);
    info.antenna = antenna;
    std::strcpy(info.profile, "profile-1");
    return info;
}

// An RRD0 frame of `blocks` blocks whose header claims `info.range_gates`.
inline Bytes rrd0Frame(const rrd_info& info, int blocks, uint32_t seed)
{
    Bytes b(RRD_HEADER_SIZE_RRD0, 0);
    std::memcpy(&b[0], "RRD0", 4);
    std::memcpy(&b[4], &info, sizeof(info));
    append(b, rawFrame(blocks, seed));
    return b;
}

inline Bytes rrd0Frame(int n, char antenna, int32_t sec, uint32_t seed)
{
    return rrd0Frame(makeInfo(n, antenna, sec), n, seed);
}

inline Bytes frameImage(const RRD_FRAME* fr)
{
    return Bytes(fr->buffer, fr->buffer + fr->buffer_size);
}

// A fresh directory that is removed with everything in it.
class ScratchDir
{
public:
    ScratchDir()
    {
        std::string pattern = ::testing::TempDir() + "rrdtest-XXXXXX";
        if (mkdtemp(pattern.data()))
            mPath = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        if (!mPath.empty())
            std::filesystem::remove_all(mPath, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool ok() const { return !mPath.empty(); }
    std::string path(const std::string& name) const { return mPath + "/" + name; }
    const std::string& dir() const { return mPath; }

private:
    std::string mPath;
};

// A suite of cases, each with a fresh scratch directory.
template <typename Case>
class ScratchSuite : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    ScratchDir dir;
};

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace rrdtest

#endif // RRD_TEST_UTIL_H
