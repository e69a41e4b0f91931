// Decompression of gzip files read by librrd; internal to the library (and
// to its tests and benchmarks). Members written one after another read as
// one stream; every member's header, CRC-32 and length are checked, and
// every byte before a damage or a cut is delivered first. Zero bytes after
// the last member (padding of tapes and block devices) end the stream
// cleanly; other bytes there are reported, once all data are delivered.
#ifndef RRD_INFLATE_H
#define RRD_INFLATE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The engine that decompresses: ISA-L by default; zlib stays available so
// that benchmarks and tests can set the two side by side.
enum rrd_inflate_engine_t
{
    RRD_INFLATE_ISAL,
    RRD_INFLATE_ZLIB,
};

// Engine of the inflaters made from now on in this process. Not meant for
// the program: only for measuring and checking one engine against the other.
void rrd_inflate_engine_set_internal(rrd_inflate_engine_t engine);
rrd_inflate_engine_t rrd_inflate_engine_internal(void);

// Sets the engine for as long as it lives, then restores the one before.
class RrdInflateEngineScope
{
public:
    explicit RrdInflateEngineScope(rrd_inflate_engine_t engine) : mOld(rrd_inflate_engine_internal())
    {
        rrd_inflate_engine_set_internal(engine);
    }
    ~RrdInflateEngineScope() { rrd_inflate_engine_set_internal(mOld); }
    RrdInflateEngineScope(const RrdInflateEngineScope&) = delete;
    RrdInflateEngineScope& operator=(const RrdInflateEngineScope&) = delete;

private:
    rrd_inflate_engine_t mOld;
};

enum rrd_inflate_status_t
{
    RRD_INFLATE_OK,        // every byte asked for was delivered
    RRD_INFLATE_END,       // the file ended where a member ended
    RRD_INFLATE_TRUNCATED, // the file ended inside a member
    RRD_INFLATE_DAMAGED,   // `detail` names the damage
    RRD_INFLATE_IO_ERROR,  // reading the file failed with `sys_errno`
    RRD_INFLATE_NO_MEMORY,
    RRD_INFLATE_TRAILING, // bytes other than zeros follow the last member
};

struct rrd_inflate_result
{
    rrd_inflate_status_t status;
    int sys_errno;
    const char* detail; // for RRD_INFLATE_DAMAGED; lives as long as the inflater
};

struct rrd_inflater;

// Where an inflater takes its gzip data from when they are not a file: the
// entries of an archive, read one after another.
class rrd_inflate_input
{
public:
    virtual ~rrd_inflate_input() = default;
    // Places up to n bytes and returns how many; 0 at the end of the data,
    // -1 when they cannot be read (errno tells, EIO when nothing does).
    virtual long read(uint8_t* dst, size_t n) = 0;
};

// An inflater reading the gzip data of `in` from its current position; the
// file stays the caller's. Null when memory cannot be had.
rrd_inflater* rrd_inflater_new(FILE* in);
// The same over other input, which stays the caller's and must outlive the
// inflater. Such input cannot be read a second time, so a damage is named
// by the engine that met it.
rrd_inflater* rrd_inflater_new_input(rrd_inflate_input* in);
void rrd_inflater_delete(rrd_inflater* z);

// Decompresses up to n bytes into dst and returns how many were placed.
// Fewer than n come only with a status other than RRD_INFLATE_OK; an end,
// a cut or a damage stays: every later read reports it again and places
// nothing.
size_t rrd_inflater_read(rrd_inflater* z, uint8_t* dst, size_t n, rrd_inflate_result* result);

#endif // RRD_INFLATE_H
