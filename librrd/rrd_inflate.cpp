// gzip decompression for librrd: ISA-L's streaming inflate for the deflate
// data, the members' headers and trailers read here so that each damage is
// named as zlib names it; zlib's inflate beside it for comparison.

// File offsets are 64-bit, so damage in recordings over 2 GiB can be named.
#define _FILE_OFFSET_BITS 64

#include "rrd_inflate.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <sys/types.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// The common part of both engines: the state that stays once reading stopped.
struct rrd_inflater
{
    virtual ~rrd_inflater() = default;

    // Places up to n bytes; stops early only with `stopped` set.
    virtual size_t inflateSome(uint8_t* dst, size_t n) = 0;

    rrd_inflate_status_t stopped = RRD_INFLATE_OK;
    int sysErrno = 0;
    char detail[160] = "";

    void damaged(const char* text)
    {
        stopped = RRD_INFLATE_DAMAGED;
        std::snprintf(detail, sizeof(detail), "%s", text ? text : "");
    }
    void readFailed(int error)
    {
        stopped = RRD_INFLATE_IO_ERROR;
        sysErrno = error ? error : EIO;
    }
};

namespace {

std::atomic<int> gEngine{RRD_INFLATE_ISAL};

// ISA-L's decoder runs 256-bit AVX code and returns with the upper halves
// of the vector registers in use. Until they are cleared, every legacy SSE
// instruction the thread runs next (the frame conversions, Eigen) pays for
// that state: the float conversion of a frame read right after an inflate
// took six times as long. vzeroupper clears it; it needs AVX, which the
// CPU has whenever ISA-L chose such code.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) void zeroUpperAvx()
{
    _mm256_zeroupper();
}

void leaveWideVectorState()
{
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        zeroUpperAvx();
}
#else
void leaveWideVectorState()
{
}
#endif

// The input of an inflater: a file, which a damage can be read again from
// to name it, or other input, read once.
class Source
{
public:
    explicit Source(FILE* file) : mFile(file) {}
    explicit Source(rrd_inflate_input* input) : mInput(input) {}

    // Bytes placed; 0 at the end of the data; -1 on a read error, with errno.
    long read(uint8_t* dst, size_t n)
    {
        if (mInput) {
            errno = 0;
            const long r = mInput->read(dst, n);
            if (r < 0 && errno == 0)
                errno = EIO;
            return r;
        }
        const size_t r = std::fread(dst, 1, n, mFile);
        if (r > 0)
            return long(r);
        if (std::ferror(mFile)) {
            const int e = errno ? errno : EIO;
            // The next read tries the disk again, and its own outcome
            // counts, not this one.
            std::clearerr(mFile);
            errno = e;
            return -1;
        }
        return 0;
    }

    // The descriptor the data can be read again from; -1 for other input.
    int fd() const { return mFile ? fileno(mFile) : -1; }

private:
    FILE* mFile = nullptr;
    rrd_inflate_input* mInput = nullptr;
};

// ---- zlib ------------------------------------------------------------------

const size_t kZlibChunk = 65536;

class ZlibInflater final : public rrd_inflater
{
public:
    explicit ZlibInflater(Source in) : mIn(in) {}
    ~ZlibInflater() override
    {
        if (mReady)
            inflateEnd(&mZ);
        std::free(mBuf);
    }

    bool init()
    {
        mBuf = static_cast<uint8_t*>(std::malloc(kZlibChunk));
        mReady = mBuf && inflateInit2(&mZ, 16 + MAX_WBITS) == Z_OK;
        return mReady;
    }

    size_t inflateSome(uint8_t* dst, size_t n) override
    {
        size_t got = 0;
        while (got < n && stopped == RRD_INFLATE_OK) {
            const size_t want = std::min<size_t>(n - got, std::numeric_limits<uInt>::max());
            const size_t part = inflateChunk(dst + got, want);
            got += part;
            if (part < want)
                break;
        }
        return got;
    }

private:
    size_t inflateChunk(uint8_t* dst, size_t want)
    {
        mZ.next_out = dst;
        mZ.avail_out = uInt(want);
        // The inflater keeps bytes of its own: at the end of the file it is
        // asked once more before the data count as cut short.
        bool inputEnded = false;
        // Each step that cannot go on sets `stopped`.
        while (mZ.avail_out > 0 && stopped == RRD_INFLATE_OK) {
            if (mZ.avail_in == 0 && !inputEnded && !readInput(&inputEnded))
                break;
            if (mMemberDone && !startNextMember(inputEnded))
                continue;
            inflateStep(inputEnded);
        }
        return want - mZ.avail_out;
    }

    // Fills the buffer, which zlib has used up, with the next input; at the
    // end of the data it is left empty and *inputEnded set. False when the
    // read failed.
    bool readInput(bool* inputEnded)
    {
        const long r = mIn.read(mBuf, kZlibChunk);
        if (r < 0) {
            readFailed(errno);
            return false;
        }
        if (r == 0)
            *inputEnded = true;
        mZ.next_in = mBuf;
        mZ.avail_in = uInt(r);
        return true;
    }

    // Behind a member's end: zero padding up to the end of the file, the
    // next member, or trailing data. True once the next member has begun;
    // false while the input read so far is only padding (more must be read
    // first) and when the data end or stop here.
    bool startNextMember(bool inputEnded)
    {
        for (; mZ.avail_in > 0 && *mZ.next_in == 0; ++mZ.next_in, --mZ.avail_in)
            mPadded = true;
        if (mZ.avail_in == 0) {
            if (inputEnded)
                stopped = RRD_INFLATE_END;
            return false;
        }
        if (mPadded || *mZ.next_in != 0x1f) {
            stopped = RRD_INFLATE_TRAILING;
            return false;
        }
        if (inflateReset(&mZ) != Z_OK) {
            damaged(mZ.msg);
            return false;
        }
        mMemberDone = false;
        return true;
    }

    // Runs zlib's inflate once and takes what its result says of the data:
    // a member's end, bytes behind the last member, a cut or a damage.
    void inflateStep(bool inputEnded)
    {
        const int rc = inflate(&mZ, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            mMemberDone = true;
            ++mMembersDone;
        } else if (rc == Z_DATA_ERROR && mMembersDone > 0 && mZ.total_in <= 2) {
            // Behind a member, bytes without the signature are no member.
            stopped = RRD_INFLATE_TRAILING;
        } else if (rc == Z_MEM_ERROR) {
            stopped = RRD_INFLATE_NO_MEMORY;
        } else if (endedInsideMember(rc, inputEnded)) {
            stopped = RRD_INFLATE_TRUNCATED;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            // Z_BUF_ERROR before the end of the input only asks for more.
            damaged(mZ.msg ? mZ.msg : "inflate failed");
        }
    }

    // Whether zlib, given the last of the input, stopped short of a
    // member's end: the data were cut inside it.
    bool endedInsideMember(int rc, bool inputEnded) const
    {
        return inputEnded && (rc == Z_BUF_ERROR || (rc == Z_OK && mZ.avail_in == 0 && mZ.avail_out > 0));
    }

    Source mIn;
    z_stream mZ{};
    uint8_t* mBuf = nullptr;
    bool mReady = false;
    bool mMemberDone = false;
    bool mPadded = false; // zeros came behind the last member
    int64_t mMembersDone = 0;
};

// Runs zlib over the member that starts at byte `offset` of the file up to
// the damage ISA-L met in it, and copies the text with which zlib rejects the
// data. Of zlib's output, the bytes from `skip` on (what ISA-L had delivered
// of the member before the call that failed) are placed in dst, at most
// `room`, in *placed: so the failing call gives exactly what zlib gives, never
// bytes that ISA-L made from a reference it could not resolve. False when
// zlib finds no damage or the file cannot be read again (a pipe, other input).
// Used only once data have been found damaged.
bool zlibReplay(int fd, int64_t offset, uint64_t skip, uint8_t* dst, size_t room, size_t* placed, char* text,
                size_t size)
{
    *placed = 0;
    if (fd < 0)
        return false;
    uint8_t* in = static_cast<uint8_t*>(std::malloc(2 * kZlibChunk));
    z_stream z{};
    if (!in || inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        std::free(in);
        return false;
    }
    uint8_t* out = in + kZlibChunk;
    uint64_t made = 0; // bytes of the member zlib has made so far
    bool named = false;
    bool more = true;
    while (more) {
        const ssize_t r = pread(fd, in, kZlibChunk, off_t(offset));
        if (r <= 0)
            break;
        offset += r;
        z.next_in = in;
        z.avail_in = uInt(r);
        while (z.avail_in > 0) {
            z.next_out = out;
            z.avail_out = uInt(kZlibChunk);
            const int rc = inflate(&z, Z_NO_FLUSH);
            const uint64_t n = kZlibChunk - z.avail_out;
            // The part of [made, made + n) that lies in [skip, skip + room).
            const uint64_t from = std::max(made, skip);
            const uint64_t to = std::min(made + n, uint64_t(skip) + room);
            if (from < to) {
                std::memcpy(dst + (from - skip), out + (from - made), size_t(to - from));
                *placed = std::max(*placed, size_t(to - skip));
            }
            made += n;
            if (rc == Z_DATA_ERROR && z.msg) {
                std::snprintf(text, size, "%s", z.msg);
                named = true;
            }
            if (rc != Z_OK) {
                more = false;
                break;
            }
        }
    }
    inflateEnd(&z);
    std::free(in);
    if (!named)
        *placed = 0;
    return named;
}

// ---- ISA-L -----------------------------------------------------------------

const size_t kIsalChunk = 128 * 1024;

// gzip header flags.
const uint8_t kFlagHcrc = 0x02;
const uint8_t kFlagExtra = 0x04;
const uint8_t kFlagName = 0x08;
const uint8_t kFlagComment = 0x10;
const uint8_t kFlagsReserved = 0xe0;

class IsalInflater final : public rrd_inflater
{
public:
    explicit IsalInflater(Source in) : mIn(in) {}
    ~IsalInflater() override
    {
        std::free(mBuf);
        std::free(mState);
    }

    bool init()
    {
        mBuf = static_cast<uint8_t*>(std::malloc(kIsalChunk));
        mState = static_cast<inflate_state*>(std::malloc(sizeof(inflate_state)));
        if (!mBuf || !mState)
            return false;
        mNext = mBuf;
        isal_inflate_init(mState);
        return true;
    }

    size_t inflateSome(uint8_t* dst, size_t n) override
    {
        size_t got = 0;
        while (got < n && stopped == RRD_INFLATE_OK) {
            switch (mPhase) {
            case Phase::Between:
                afterMember();
                break;
            case Phase::Header:
                if (readHeader()) {
                    isal_inflate_reset(mState);
                    mMemberOut = 0;
                    mState->crc_flag = ISAL_GZIP_NO_HDR; // CRC-32 of the output; the trailer is read here
                    mPhase = Phase::Body;
                } else if (stopped == RRD_INFLATE_OK) {
                    stopped = RRD_INFLATE_TRUNCATED;
                }
                break;
            case Phase::Body:
                got += inflateBody(dst + got, n - got);
                break;
            case Phase::Trailer:
                if (readTrailer()) {
                    mPhase = Phase::Between;
                    ++mMembersDone;
                } else if (stopped == RRD_INFLATE_OK)
                    stopped = RRD_INFLATE_TRUNCATED;
                break;
            }
        }
        return got;
    }

private:
    enum class Phase
    {
        Header,
        Body,
        Trailer,
        Between
    };
    enum class HeaderStep
    {
        Fixed,
        ExtraLength,
        Extra,
        Name,
        Comment,
        Crc,
        Done
    };

    // Refills the empty input buffer. False when no byte came: at the end of
    // the file (`mEnded`) or on a read error (`stopped`).
    bool fill()
    {
        if (mEnded)
            return false;
        mBufOffset += int64_t(mFilled);
        const long r = mIn.read(mBuf, kIsalChunk);
        mFilled = r > 0 ? size_t(r) : 0;
        mNext = mBuf;
        mAvail = mFilled;
        if (r > 0)
            return true;
        if (r < 0)
            readFailed(errno);
        else
            mEnded = true;
        return false;
    }

    bool takeByte(uint8_t& b)
    {
        if (mBackAt < mBackCount) {
            b = mBack[mBackAt++];
            return true;
        }
        if (mAvail == 0 && !fill())
            return false;
        b = *mNext++;
        --mAvail;
        return true;
    }

    // File offset of the next byte to be taken.
    int64_t position() const { return mBufOffset + int64_t(mNext - mBuf) - int64_t(mBackCount - mBackAt); }

    // What follows a member's end: the next member, which starts with the
    // signature's first byte, zero padding up to the end of the file, a
    // clean end, or other bytes, reported as trailing data.
    void afterMember()
    {
        uint8_t b = 0;
        bool padded = false;
        while (takeByte(b)) {
            if (b == 0x1f && !padded) {
                startMember(b);
                return;
            }
            if (b != 0) {
                stopped = RRD_INFLATE_TRAILING;
                return;
            }
            padded = true;
        }
        if (stopped == RRD_INFLATE_OK)
            stopped = RRD_INFLATE_END;
    }

    // A member whose first header byte has been taken.
    void startMember(uint8_t first)
    {
        mPhase = Phase::Header;
        mStep = HeaderStep::Fixed;
        mHeaderCrc = crc32(crc32(0L, Z_NULL, 0), &first, 1);
        mFixed[0] = first;
        mHave = 1;
        mMemberStart = position() - 1;
    }

    bool takeHeaderByte(uint8_t& b)
    {
        if (!takeByte(b))
            return false;
        mHeaderCrc = crc32(mHeaderCrc, &b, 1);
        return true;
    }

    // Reads on in the member's header, checked in the order zlib checks it.
    // True once it is complete; false when the input ended or it is damaged.
    // Each step keeps its progress in the members, so a header that straddles
    // two refills goes on where it stopped.
    bool readHeader()
    {
        while (mStep != HeaderStep::Done) {
            if (!readHeaderStep())
                return false;
            mStep = HeaderStep(int(mStep) + 1);
        }
        return true;
    }

    bool readHeaderStep()
    {
        switch (mStep) {
        case HeaderStep::Fixed:
            return readFixedFields();
        case HeaderStep::ExtraLength:
            return readExtraLength();
        case HeaderStep::Extra:
            return skipExtra();
        case HeaderStep::Name:
            return skipText(kFlagName);
        case HeaderStep::Comment:
            return skipText(kFlagComment);
        case HeaderStep::Crc:
            return checkHeaderCrc();
        case HeaderStep::Done:
            break;
        }
        return true;
    }

    // Takes header bytes into mFixed until it holds `count`; `crc`: they
    // count for the header's own check.
    bool takeFields(int count, bool crc)
    {
        uint8_t b = 0;
        while (mHave < count) {
            if (!(crc ? takeHeaderByte(b) : takeByte(b)))
                return false;
            mFixed[mHave++] = b;
        }
        return true;
    }

    // Signature, method, flags, time, extra flags, system; the first three
    // are checked as soon as they are in, as zlib does.
    bool readFixedFields()
    {
        while (mHave < 10) {
            if (!takeFields(mHave + 1, true) || !fixedFieldsSoFarValid())
                return false;
        }
        mFlags = mFixed[3];
        mHave = 0;
        return true;
    }

    bool fixedFieldsSoFarValid()
    {
        const char* fault = nullptr;
        if (mHave == 2 && (mFixed[0] != 0x1f || mFixed[1] != 0x8b)) {
            // Behind a member, bytes without the signature are no member.
            if (mMembersDone > 0) {
                stopped = RRD_INFLATE_TRAILING;
                return false;
            }
            fault = "incorrect header check";
        } else if (mHave == 4 && mFixed[2] != 8)
            fault = "unknown compression method";
        else if (mHave == 4 && (mFixed[3] & kFlagsReserved))
            fault = "unknown header flags set";
        if (fault)
            damaged(fault);
        return !fault;
    }

    bool readExtraLength()
    {
        if (!(mFlags & kFlagExtra))
            return true;
        if (!takeFields(2, true))
            return false;
        mSkip = uint32_t(mFixed[0]) | uint32_t(mFixed[1]) << 8;
        mHave = 0;
        return true;
    }

    bool skipExtra()
    {
        uint8_t b = 0;
        for (; mSkip > 0; --mSkip) {
            if (!takeHeaderByte(b))
                return false;
        }
        return true;
    }

    // A zero-terminated text, present when the flag is set.
    bool skipText(uint8_t flag)
    {
        if (!(mFlags & flag))
            return true;
        uint8_t b = 0;
        do {
            if (!takeHeaderByte(b))
                return false;
        } while (b != 0);
        return true;
    }

    bool checkHeaderCrc()
    {
        if (!(mFlags & kFlagHcrc))
            return true;
        const uint32_t crc = mHeaderCrc; // of the bytes before the check itself
        if (!takeFields(2, false))
            return false;
        if ((uint32_t(mFixed[0]) | uint32_t(mFixed[1]) << 8) != (crc & 0xffffu)) {
            damaged("header crc mismatch");
            return false;
        }
        return true;
    }

    // Inflates the member's deflate data until n bytes are placed, the data
    // end (the trailer follows) or reading stops.
    size_t inflateBody(uint8_t* dst, size_t n)
    {
        size_t got = 0;
        while (got < n) {
            if (mAvail == 0 && !fill() && stopped != RRD_INFLATE_OK)
                return got;
            inflate_state& s = *mState;
            s.next_in = mNext;
            s.avail_in = uint32_t(mAvail);
            const uint32_t room = uint32_t(std::min<size_t>(n - got, size_t(1) << 30));
            s.next_out = dst + got;
            s.avail_out = room;
            const int rc = isal_inflate(&s);
            leaveWideVectorState();
            const size_t used = size_t(s.next_in - mNext);
            mNext = s.next_in;
            mAvail = s.avail_in;
            const size_t made = room - s.avail_out;
            if (rc < 0) {
                // What the failing call made is not kept: past the damage
                // ISA-L may have copied bytes from outside the data. The
                // call's share is what zlib makes of the same member.
                got += deflateDamaged(rc, dst + got, room);
                return got;
            }
            got += made;
            mMemberOut += made;
            if (s.block_state == ISAL_BLOCK_FINISH) {
                keepBytesReadAhead();
                mPhase = Phase::Trailer;
                mHave = 0;
                return got;
            }
            if (used == 0 && made == 0) {
                if (mEnded) {
                    stopped = RRD_INFLATE_TRUNCATED;
                    return got;
                }
                if (mAvail > 0) {
                    // Input left, output room left, nothing done: never
                    // loop on it.
                    damaged("inflate failed");
                    return got;
                }
            }
        }
        return got;
    }

    // The inflater reads ahead into a bit buffer: the whole bytes it holds
    // beyond the deflate data's last byte are the start of the trailer.
    void keepBytesReadAhead()
    {
        inflate_state& s = *mState;
        const int bits = std::max(0, std::min<int>(s.read_in_length, 64));
        const int partial = bits % 8; // the padding of the data's last byte
        uint64_t v = partial ? s.read_in >> partial : s.read_in;
        mBackCount = bits / 8;
        mBackAt = 0;
        for (int i = 0; i < mBackCount; ++i, v >>= 8)
            mBack[i] = uint8_t(v);
        s.read_in = 0;
        s.read_in_length = 0;
    }

    // Reads and checks the member's CRC-32 and length (modulo 2^32).
    bool readTrailer()
    {
        uint8_t b = 0;
        while (mHave < 8) {
            if (!takeByte(b))
                return false;
            mFixed[mHave++] = b;
        }
        const uint32_t crc =
            uint32_t(mFixed[0]) | uint32_t(mFixed[1]) << 8 | uint32_t(mFixed[2]) << 16 | uint32_t(mFixed[3]) << 24;
        const uint32_t length =
            uint32_t(mFixed[4]) | uint32_t(mFixed[5]) << 8 | uint32_t(mFixed[6]) << 16 | uint32_t(mFixed[7]) << 24;
        if (crc != mState->crc) {
            damaged("incorrect data check");
            return false;
        }
        if (length != mState->total_out) {
            damaged("incorrect length check");
            return false;
        }
        return true;
    }

    // Names the damage as zlib does and returns the bytes placed in place of
    // the failing call's output (none when the data cannot be read again).
    // The inflate state is zeroed: nothing of the damaged member is used again.
    size_t deflateDamaged(int rc, uint8_t* dst, size_t room)
    {
        std::memset(mState, 0, sizeof(*mState));
        isal_inflate_init(mState);
        char exact[sizeof(detail)];
        size_t placed = 0;
        if (zlibReplay(mIn.fd(), mMemberStart, mMemberOut, dst, room, &placed, exact, sizeof(exact))) {
            damaged(exact);
            return placed;
        }
        nameDamage(rc);
        return 0;
    }

    void nameDamage(int rc)
    {
        switch (rc) {
        case ISAL_INVALID_LOOKBACK:
            damaged("invalid distance too far back");
            break;
        case ISAL_INVALID_SYMBOL:
            damaged("invalid literal/length code");
            break;
        default:
            damaged("invalid block type");
            break;
        }
    }

    Source mIn;
    inflate_state* mState = nullptr;
    uint8_t* mBuf = nullptr;
    uint8_t* mNext = nullptr; // next unread byte in mBuf
    size_t mAvail = 0;        // unread bytes from mNext on
    size_t mFilled = 0;       // bytes the last fill placed in mBuf
    int64_t mBufOffset = 0;   // file offset of mBuf[0]
    bool mEnded = false;      // the file has no more bytes

    uint8_t mBack[8] = {}; // bytes the inflater had taken beyond the deflate data
    int mBackCount = 0;
    int mBackAt = 0;

    Phase mPhase = Phase::Header;
    HeaderStep mStep = HeaderStep::Fixed;
    uint8_t mFixed[10] = {}; // fixed-size header or trailer fields being read
    int mHave = 0;
    uint8_t mFlags = 0;
    uint32_t mSkip = 0;
    uLong mHeaderCrc = crc32(0L, Z_NULL, 0);
    int64_t mMemberStart = 0;
    int64_t mMembersDone = 0;
    uint64_t mMemberOut = 0; // bytes of the current member delivered
};

template <typename T>
rrd_inflater* make(Source in)
{
    T* z = new (std::nothrow) T(in);
    if (z && !z->init()) {
        delete z;
        return nullptr;
    }
    return z;
}

} // namespace

void rrd_inflate_engine_set_internal(rrd_inflate_engine_t engine)
{
    gEngine.store(engine, std::memory_order_relaxed);
}

rrd_inflate_engine_t rrd_inflate_engine_internal(void)
{
    return rrd_inflate_engine_t(gEngine.load(std::memory_order_relaxed));
}

rrd_inflater* rrd_inflater_new(FILE* in)
{
    if (!in)
        return nullptr;
    if (rrd_inflate_engine_internal() == RRD_INFLATE_ZLIB)
        return make<ZlibInflater>(Source(in));
    return make<IsalInflater>(Source(in));
}

rrd_inflater* rrd_inflater_new_input(rrd_inflate_input* in)
{
    if (!in)
        return nullptr;
    if (rrd_inflate_engine_internal() == RRD_INFLATE_ZLIB)
        return make<ZlibInflater>(Source(in));
    return make<IsalInflater>(Source(in));
}

void rrd_inflater_delete(rrd_inflater* z)
{
    delete z;
}

size_t rrd_inflater_read(rrd_inflater* z, uint8_t* dst, size_t n, rrd_inflate_result* result)
{
    rrd_inflate_result r{RRD_INFLATE_OK, 0, nullptr};
    size_t got = 0;
    if (z) {
        // A read error or a shortage of memory may pass; the rest stays.
        if (z->stopped == RRD_INFLATE_IO_ERROR || z->stopped == RRD_INFLATE_NO_MEMORY)
            z->stopped = RRD_INFLATE_OK;
        if (z->stopped == RRD_INFLATE_OK && dst && n > 0)
            got = z->inflateSome(dst, n);
        r.status = z->stopped;
        r.sys_errno = z->sysErrno;
        r.detail = z->stopped == RRD_INFLATE_DAMAGED && z->detail[0] ? z->detail : nullptr;
    } else {
        r.status = RRD_INFLATE_NO_MEMORY;
    }
    if (result)
        *result = r;
    return got;
}
