// The detection engine: image pipeline, avalanche, rain and water-level
// detectors, live outputs and the process-parameter mapping.
#include "alarm_p.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kChannels = RRD_NR_SAMPLES;
constexpr int kHalfChannels = RRD_NR_SAMPLES / 2;
constexpr int kRangegateSetBits = 128;

int clampInt(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Sum of p[b] .. p[e - 1] in a fixed order (eight interleaved partial sums,
// combined pairwise, then the tail), so that every caller that sums a band
// gets the same value bit for bit, whatever the vector width of the build.
template <typename S>
S sumRange(const S* p, int b, int e)
{
    S acc[8] = {S(0), S(0), S(0), S(0), S(0), S(0), S(0), S(0)};
    int c = b;
    for (; c + 8 <= e; c += 8) {
        for (int k = 0; k < 8; ++k)
            acc[k] += p[c + k];
    }
    S s = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
    for (; c < e; ++c)
        s += p[c];
    return s;
}

// The same order for the sum of max(p[c], 0).
template <typename S>
S sumPositiveRange(const S* p, int b, int e)
{
    S acc[8] = {S(0), S(0), S(0), S(0), S(0), S(0), S(0), S(0)};
    int c = b;
    for (; c + 8 <= e; c += 8) {
        for (int k = 0; k < 8; ++k) {
            const S v = p[c + k];
            acc[k] += v > S(0) ? v : S(0);
        }
    }
    S s = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
    for (; c < e; ++c) {
        const S v = p[c];
        s += v > S(0) ? v : S(0);
    }
    return s;
}

// Truncation toward zero that is defined for every value: NaN gives 0,
// values beyond the 64-bit range saturate.
int64_t truncToInt64(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (v <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    return int64_t(v);
}

// A value truncated toward zero and limited to 0 .. 65535 (NaN gives 0).
template <typename S>
uint16_t truncToU16(S v)
{
    if (!(v > S(0)))
        return 0;
    if (v >= S(65535))
        return 65535;
    return uint16_t(v);
}

// Live activity of one row of the symmetry-corrected activity: the sum of
// max(w, 0) over [begin, end) minus the number of channels, limited to
// 0 .. 65535; an empty band gives 0 and a band beyond the row reads only
// the part inside it.
template <typename S>
uint16_t rowActivity(const S* w, int channelBegin, int channelEnd)
{
    int b = clampInt(channelBegin, 0, kChannels);
    int e = clampInt(channelEnd, 0, kChannels);
    if (channelBegin >= channelEnd || b >= e)
        return 0;
    return truncToU16(S(sumPositiveRange(w, b, e) - S(channelEnd - channelBegin)));
}

// ---- event runs -------------------------------------------------------------

// Channel band [b, e) of a row: the part that lies outside 0 .. 1023 counts as
// empty.
void clampBand(int& b, int& e)
{
    b = clampInt(b, 0, kChannels);
    e = clampInt(e, 0, kChannels);
}

// Bits of the channels of [b, e) whose value is strictly greater than the
// threshold (NaN never is); all other bits are clear.
template <typename S>
void aboveMask(const S* p, S threshold, int b, int e, uint64_t* words)
{
    for (int k = 0; k < kChannels / 64; ++k)
        words[k] = 0;
    if (b >= e)
        return;
    const int firstWord = b >> 6;
    const int lastWord = (e - 1) >> 6;
#if defined(__SSE2__)
    if constexpr (std::is_same<S, float>::value) {
        const __m128 t = _mm_set1_ps(threshold);
        for (int w = firstWord; w <= lastWord; ++w) {
            const float* q = p + w * 64;
            uint64_t bits = 0;
            for (int k = 0; k < 16; ++k)
                bits |= uint64_t(_mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(q + 4 * k), t))) << (4 * k);
            words[w] = bits;
        }
    } else
#endif
    {
        for (int w = firstWord; w <= lastWord; ++w) {
            const S* q = p + w * 64;
            uint64_t bits = 0;
            for (int k = 0; k < 64; ++k)
                bits |= uint64_t(q[k] > threshold) << k;
            words[w] = bits;
        }
    }
    words[firstWord] &= ~uint64_t(0) << (b & 63);
    if (e & 63)
        words[lastWord] &= ~(~uint64_t(0) << (e & 63));
}

// First channel >= c in [c, e) whose bit equals `set`, or e.
int nextBit(const uint64_t* words, int c, int e, bool set)
{
    if (c >= e)
        return e;
    int w = c >> 6;
    uint64_t bits = (set ? words[w] : ~words[w]) & (~uint64_t(0) << (c & 63));
    while (bits == 0) {
        ++w;
        if (w * 64 >= e)
            return e;
        bits = set ? words[w] : ~words[w];
    }
    const int found = w * 64 + __builtin_ctzll(bits);
    return found < e ? found : e;
}

// The literal walk: a run counter that every value above the threshold
// increments and every other value clears; an event when it reaches lengthMin.
template <typename S, typename Sink>
void walkEvents(const S* p, int b, int e, S threshold, int lengthMin, Sink sink)
{
    int h = 0;
    for (int c = b; c < e; ++c) {
        if (p[c] > threshold)
            ++h;
        else
            h = 0;
        if (h >= lengthMin) {
            if (!sink(c - h + 1))
                return;
            h = 0;
        }
    }
}

// Event starts of one row over [b, e) (already clamped) into out, which
// holds kChannels entries: every start is a distinct channel of the band
// (or the one after it), so no row has more. Returns their number. Long runs
// are found on a bit mask: a run of length n starting at s gives the events
// s, s + lengthMin, ... while s + k * lengthMin + lengthMin <= s + n, which
// is what the run counter of the walk yields.
template <typename S>
int rowEvents(const S* p, int b, int e, S threshold, int lengthMin, int* out)
{
    if (b >= e)
        return 0;
    int n = 0;
    if (lengthMin < 1) {
        walkEvents(p, b, e, threshold, lengthMin, [out, &n](int s) {
            out[n++] = s;
            return n < kChannels;
        });
        return n;
    }
    uint64_t words[kChannels / 64];
    aboveMask(p, threshold, b, e, words);
    int c = b;
    while (c < e) {
        const int s = nextBit(words, c, e, true);
        if (s >= e)
            break;
        const int t = nextBit(words, s, e, false);
        for (int k = s; k + lengthMin <= t; k += lengthMin)
            out[n++] = k;
        c = t;
    }
    return n;
}

// The same appended to a list, which grows once.
template <typename S>
void rowEvents(const S* p, int b, int e, S threshold, int lengthMin, QList<int>& out)
{
    int starts[kChannels];
    const int n = rowEvents(p, b, e, threshold, lengthMin, starts);
    if (n == 0)
        return;
    out.reserve(out.size() + n);
    for (int k = 0; k < n; ++k)
        out.append(starts[k]);
}

// True when the row has at least one event over [b, e) (already clamped).
template <typename S>
bool rowHasEvent(const S* p, int b, int e, S threshold, int lengthMin)
{
    if (b >= e)
        return false;
    if (lengthMin < 1) {
        bool found = false;
        walkEvents(p, b, e, threshold, lengthMin, [&found](int) {
            found = true;
            return false;
        });
        return found;
    }
    uint64_t words[kChannels / 64];
    aboveMask(p, threshold, b, e, words);
    int c = b;
    while (c < e) {
        const int s = nextBit(words, c, e, true);
        if (s >= e)
            return false;
        const int t = nextBit(words, s, e, false);
        if (t - s >= lengthMin)
            return true;
        c = t;
    }
    return false;
}

// ---- blur -------------------------------------------------------------------

// The row-wise blur of one row, radius 1 .. 1024. For every element the
// 2 * radius values are added in the order of their offsets, so the vector
// loops below give the same sums as adding them one by one.
template <typename S>
void blurRow(const S* src, int radius, S* acc)
{
    const S divisor = S(2 * radius + 1);
    std::fill(acc, acc + kChannels, S(0));
    for (int o = -radius; o < radius; ++o) {
        // Columns j with 0 <= j + o <= 1023 read j + o; below 0 they read
        // 1024 + o, above 1023 they read o - 1.
        const int lo = o < 0 ? -o : 0;              // first j reading j + o
        const int hi = o > 0 ? kChannels - o : kChannels; // end of those j
        if (lo > 0) {
            const S v = src[kChannels + o];
            for (int j = 0; j < lo; ++j)
                acc[j] += v;
        }
        const S* shifted = src + o;
        for (int j = lo; j < hi; ++j)
            acc[j] += shifted[j];
        if (hi < kChannels) {
            const S v = src[o - 1];
            for (int j = hi; j < kChannels; ++j)
                acc[j] += v;
        }
    }
    for (int j = 0; j < kChannels; ++j)
        acc[j] /= divisor;
}

// The blur of a whole matrix into dst (resized as needed).
template <typename S>
void blurInto(const NyMatrix<S>& m, int radius, NyMatrix<S>& dst)
{
    const int rows = int(m.rows());
    dst.resize(rows, kChannels);
    if (radius < 1) {
        dst = m;
        return;
    }
    if (radius > kChannels)
        radius = kChannels;
    for (int r = 0; r < rows; ++r)
        blurRow(m.row(r).data(), radius, dst.row(r).data());
}

// Element (r, c) of the blur of the frame's conversion: the same additions
// in the same order as blurRow, so the same value.
float blurredFrameValue(const NyFrame& fr, int radius, int r, int c)
{
    if (radius > kChannels)
        radius = kChannels;
    float acc = 0.0f;
    for (int o = -radius; o < radius; ++o) {
        const int j = c + o;
        const int col = j < 0 ? kChannels + o : (j > kChannels - 1 ? o - 1 : j);
        acc += nyConvertValue(fr, r, col);
    }
    return acc / float(2 * radius + 1);
}

// ---- normalised frame and symmetric half --------------------------------------

// Row r of the normalised frame: the current frame over the background, the
// background taken as at least 1. The engine's detection and a result that
// makes its normalised frame later both use this, so they agree bit for bit.
void normaliseRow(const NyMatrixFloat& cur, const NyMatrixFloat& bg, int r, float* out)
{
    Eigen::Map<Eigen::Array<float, 1, kChannels>, Eigen::Aligned16> row(out);
    row = cur.row(r).array() / bg.row(r).array().max(1.0f);
}

// The same element by element from a row of the current frame.
void normaliseRow(const float* cur, const NyMatrixFloat& bg, int r, float* out)
{
    Eigen::Map<Eigen::Array<float, 1, kChannels>, Eigen::Aligned16> row(out);
    row = Eigen::Map<const Eigen::Array<float, 1, kChannels>>(cur) / bg.row(r).array().max(1.0f);
}

// The symmetric half of one row: |s(j) - s(1023 - j)| for j < 512.
void symHalfRow(const float* s, float* half)
{
    for (int j = 0; j < kHalfChannels; ++j)
        half[j] = std::fabs(s[j] - s[kChannels - 1 - j]);
}

// The lock under which results make their derived matrices: rare, short
// work, so one lock for all of them.
std::mutex& derivedMatrixMutex()
{
    static std::mutex m;
    return m;
}

const NyMatrixFloat& emptyMatrix()
{
    static const NyMatrixFloat m;
    return m;
}

// ---- velocities -------------------------------------------------------------

// One row of the symmetric half spectrum scanned from bin g with the low
// limit f: the bin of the greatest counted value (-1 for none), that value,
// and the end bin.
struct VelocityScan
{
    int argmax = -1;
    float max = 0.0f;
    int endBin = 0;
};

// The first bin from b on whose value is above (or below) f, or the end.
// NaN is neither.
int firstAbove(const float* h, int b, float f)
{
    while (b < kHalfChannels && !(h[b] > f))
        ++b;
    return b;
}

int firstBelow(const float* h, int b, float f)
{
    while (b < kHalfChannels && !(h[b] < f))
        ++b;
    return b;
}

// Counts bins [b, e) in order: a value greater than the greatest so far
// takes its place and its bin. The greatest of the range is found first and
// then its first bin, which is the bin the one-by-one walk keeps (NaN never
// is greater, so it is left out of both).
void countBins(const float* h, int b, int e, VelocityScan& out)
{
    if (b >= e)
        return;
    float m = out.max;
    int c = b;
#if defined(__SSE2__)
    if (e - c >= 8) {
        __m128 acc = _mm_set1_ps(m);
        for (; c + 4 <= e; c += 4)
            acc = _mm_max_ps(_mm_loadu_ps(h + c), acc); // keeps acc where the value is NaN
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, acc);
        for (float v : lanes)
            m = v > m ? v : m;
    }
#endif
    for (; c < e; ++c)
        m = h[c] > m ? h[c] : m;
    if (!(m > out.max))
        return;
    for (c = b; c < e; ++c) {
        if (h[c] == m) {
            out.max = m;
            out.argmax = c;
            return;
        }
    }
}

// The walk: counting from g; every value counts until the first above f
// (which counts too), then values count while not below f; the first below
// f (the fall) ends a stretch, and counting starts again, with that value,
// at the first value above f more than g bins past the fall. The end bin is
// the last fall when the scan ends between stretches, else 0.
VelocityScan scanVelocities(const float* h, int g, float f)
{
    VelocityScan out;
    const int start = firstAbove(h, g, f);
    countBins(h, g, std::min(start + 1, int(kHalfChannels)), out);
    int b = start + 1;
    if (start >= kHalfChannels)
        return out;
    for (;;) {
        const int fall = firstBelow(h, b, f);
        countBins(h, b, fall, out);
        if (fall >= kHalfChannels)
            return out;
        const int rise = firstAbove(h, std::max(fall + 1, fall + g + 1), f);
        if (rise >= kHalfChannels) {
            out.endBin = fall;
            return out;
        }
        countBins(h, rise, rise + 1, out);
        b = rise + 1;
    }
}

uint16_t binToVelocity(int bin, double scale)
{
    if (bin < 0)
        return 0;
    const double x = bin * scale;
    if (x > 65535.0 || x < 0.0 || !(x == x))
        return 0;
    return uint16_t(x);
}

// The first bin from g on whose running sum (in double, bin by bin) passes
// half the total up to endBin, or 0. The running sums are the partial sums
// of the total, taken in the same order, so one pass makes both.
int medianBin(const float* h, int g, int endBin)
{
    if (endBin < g)
        return 0;
    double running[kHalfChannels];
    double total = 0.0;
    for (int b = g; b <= endBin; ++b) {
        total += double(h[b]);
        running[b - g] = total;
    }
    const double half = 0.5 * total;
    for (int b = g; b <= endBin; ++b) {
        if (running[b - g] > half)
            return b;
    }
    return 0;
}

// ---- process-parameter block ------------------------------------------------

uint16_t toU16(int v)
{
    return (v < 0 || v > 65535) ? 0 : uint16_t(v);
}

// A sum truncated toward zero and taken modulo 2^32; defined for every value
// (NaN and the infinities give 0).
uint32_t sumToU32(float v)
{
    if (!std::isfinite(v))
        return 0;
    double d = std::fmod(std::trunc(double(v)), 4294967296.0);
    if (d < 0.0)
        d += 4294967296.0;
    if (d >= 4294967296.0)
        d = 0.0;
    return uint32_t(d);
}

// Channel-0 sum: column 0 over all rows, in row order.
float channel0Sum(const NyMatrixFloat& m)
{
    float s = 0.0f;
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        s += m(r, 0);
    return s;
}

} // namespace

// ---- parameter records --------------------------------------------------------

NyAlarmParams::NyAlarmParams(int alarmBgLength, int alarmBgDelay, int avgTime, int avgSpectrumRadius,
                             int liveChannelBegin, int liveChannelEnd, int liveVelocityChannelBegin,
                             float liveVelocityLowLimit, NyLiveVelocitySource liveVelocitySource,
                             int toWardSearchFrames)
    : mAlarmBgLength(alarmBgLength), mAlarmBgDelay(alarmBgDelay), mAvgTime(avgTime),
      mAvgSpectrumRadius(avgSpectrumRadius), mToWardSearchFrames(toWardSearchFrames),
      mLiveChannelBegin(liveChannelBegin), mLiveChannelEnd(liveChannelEnd),
      mLiveVelocityChannelBegin(liveVelocityChannelBegin), mLiveVelocityLowLimit(liveVelocityLowLimit),
      mLiveVelocitySource(liveVelocitySource)
{
}

NyAlarmParamsRain0::NyAlarmParamsRain0(float thresholdAlarmOn, float thresholdAlarmOff, int chBegin, int chWidth,
                                       int avgTime, int avgSpectrumRadius, int AlarmBgFrDelay,
                                       const QList<int>& ignoreRangegates)
    : mThresholdAlarmOn(thresholdAlarmOn), mThresholdAlarmOff(thresholdAlarmOff), mChBegin(chBegin),
      mChWidth(chWidth), mAvgTime(avgTime), mAvgSpectrumRadius(avgSpectrumRadius), mAlarmBgFrDelay(AlarmBgFrDelay),
      mIgnoreRangegates(ignoreRangegates)
{
}

NyAlarmParamsWaterLevel0::NyAlarmParamsWaterLevel0(int nSamples) : mNSamples(nSamples)
{
}

bool nyHasProcessParameters(const rrd_info* fr_info)
{
    return fr_info != nullptr && fr_info->pp_version == 1;
}

QList<int> nyReadRangegateFields(const uint32_t* fields)
{
    QList<int> rgs;
    for (int g = 0; g < kRangegateSetBits; ++g) {
        if (fields[g / 32] & (0x80000000u >> (g % 32)))
            rgs.append(g);
    }
    return rgs;
}

void nyWriteRangegateFields(uint32_t* fields, const QList<int>& rgs)
{
    for (int g : rgs) {
        if (g >= 0 && g < kRangegateSetBits)
            fields[g / 32] |= 0x80000000u >> (g % 32);
    }
}

// ---- results ------------------------------------------------------------------

NyDerivedMatrix::NyDerivedMatrix(const NyDerivedMatrix& other) : mKind(other.mKind)
{
    if (mKind == Stored) {
        mMatrix = other.mMatrix;
        mMade.store(true, std::memory_order_release);
    }
}

NyDerivedMatrix& NyDerivedMatrix::operator=(const NyDerivedMatrix& other)
{
    if (this != &other) {
        mKind = other.mKind;
        if (mKind == Stored)
            mMatrix = other.mMatrix;
        else
            mMatrix.resize(0, kChannels);
        mMade.store(mKind == Stored, std::memory_order_release);
    }
    return *this;
}

void NyDerivedMatrix::setKind(Kind kind)
{
    mKind = kind;
    mMatrix.resize(0, kChannels);
    mMade.store(false, std::memory_order_release);
}

void NyDerivedMatrix::setStored(const NyMatrixFloat& m)
{
    mKind = Stored;
    mMatrix = m;
    mMade.store(true, std::memory_order_release);
}

void NyAlarmResult::setFrameCurrentOfFrame(const NyFrame& fr, int blurRadius)
{
    mFrameCurrent.reset();
    mFrame = fr;
    mFrameBlurRadius = blurRadius;
    mFrameCurrentOfFrame.setKind(NyDerivedMatrix::OfFrame);
}

int NyAlarmResult::frameCurrentRows() const
{
    if (mFrameCurrent)
        return int(mFrameCurrent->rows());
    return mFrameCurrentOfFrame.kind() == NyDerivedMatrix::OfFrame ? mFrame.height() : 0;
}

const NyMatrixFloat& NyAlarmResult::frameCurrent() const
{
    return mFrameCurrent ? *mFrameCurrent : made(mFrameCurrentOfFrame);
}

const NyMatrixFloat& NyAlarmResult::currentFor(NyMatrixFloat& scratch) const
{
    if (mFrameCurrent)
        return *mFrameCurrent;
    if (mFrameCurrentOfFrame.isMade() || !mFrameCurrentOfFrame.isPresent())
        return mFrameCurrentOfFrame.mMatrix;
    derive(mFrameCurrentOfFrame, scratch);
    return scratch;
}

void NyAlarmResult::frameCurrentInto(NyMatrixFloat& out) const
{
    if (mFrameCurrent)
        out = *mFrameCurrent;
    else
        copyOf(mFrameCurrentOfFrame, out);
}

void NyAlarmResult::frameCurrentRow(int r, float* out) const
{
    if (mFrameCurrent || mFrameCurrentOfFrame.isMade()) {
        const NyMatrixFloat& m = mFrameCurrent ? *mFrameCurrent : mFrameCurrentOfFrame.mMatrix;
        std::copy_n(m.row(r).data(), kChannels, out);
        return;
    }
    if (mFrameBlurRadius < 1) {
        nyConvertRow(mFrame, r, out);
        return;
    }
    alignas(16) float row[kChannels];
    nyConvertRow(mFrame, r, row);
    blurRow(row, std::min(mFrameBlurRadius, kChannels), out);
}

float NyAlarmResult::frameCurrentValue(int r, int c) const
{
    if (mFrameCurrent)
        return (*mFrameCurrent)(r, c);
    if (mFrameCurrentOfFrame.isMade())
        return mFrameCurrentOfFrame.mMatrix(r, c);
    return mFrameBlurRadius < 1 ? nyConvertValue(mFrame, r, c) : blurredFrameValue(mFrame, mFrameBlurRadius, r, c);
}

const NyMatrixFloat& NyAlarmResult::avBGframe() const
{
    return mAVFrameBackground ? *mAVFrameBackground : emptyMatrix();
}

const NyMatrixFloat& NyAlarmResult::avNormframe() const
{
    return made(mAVNormFrame);
}

const NyMatrixFloat& NyAlarmResult::liveSymHalfFrame() const
{
    return made(mLiveSymHalfFrame);
}

bool NyAlarmResult::hasAvNormframe() const
{
    if (mAVNormFrame.kind() == NyDerivedMatrix::Stored)
        return mAVNormFrame.mMatrix.rows() > 0;
    return mAVNormFrame.isPresent() && hasFrameCurrent() && hasAvBGframe();
}

bool NyAlarmResult::hasLiveSymHalfFrame() const
{
    switch (mLiveSymHalfFrame.kind()) {
    case NyDerivedMatrix::Stored:
        return mLiveSymHalfFrame.mMatrix.rows() > 0;
    case NyDerivedMatrix::SymHalfOfCurrent:
        return hasFrameCurrent();
    case NyDerivedMatrix::SymHalfOfNormalised:
        return hasFrameCurrent() && hasAvBGframe();
    default:
        return false;
    }
}

void NyAlarmResult::derive(const NyDerivedMatrix& d, NyMatrixFloat& out) const
{
    out.resize(0, kChannels);
    if (d.kind() == NyDerivedMatrix::OfFrame) {
        if (mFrame.height() == 0)
            return;
        if (mFrameBlurRadius < 1) {
            nyConvert(mFrame, out);
            return;
        }
        NyMatrixFloat converted;
        nyConvert(mFrame, converted);
        blurInto<float>(converted, mFrameBlurRadius, out);
        return;
    }
    NyMatrixFloat scratch;
    const NyMatrixFloat& cur = currentFor(scratch);
    const NyMatrixFloat& bg = avBGframe();
    // The normalised frame needs both; the engine makes it only where the
    // background has the current frame's rows.
    const bool withNorm = cur.rows() > 0 && bg.rows() == cur.rows();
    const int rows = int(cur.rows());
    switch (d.kind()) {
    case NyDerivedMatrix::Normalised:
        if (withNorm) {
            out.resize(rows, kChannels);
            for (int r = 0; r < rows; ++r)
                normaliseRow(cur, bg, r, out.row(r).data());
        }
        break;
    case NyDerivedMatrix::SymHalfOfCurrent:
    case NyDerivedMatrix::SymHalfOfNormalised: {
        const bool fromNorm = d.kind() == NyDerivedMatrix::SymHalfOfNormalised;
        if (rows == 0 || (fromNorm && !withNorm))
            break;
        out.resize(rows, kChannels);
        alignas(16) float normRow[kChannels];
        for (int r = 0; r < rows; ++r) {
            const float* src = cur.row(r).data();
            if (fromNorm) {
                normaliseRow(cur, bg, r, normRow);
                src = normRow;
            }
            float* h = out.row(r).data();
            symHalfRow(src, h);
            std::fill(h + kHalfChannels, h + kChannels, 0.0f);
        }
        break;
    }
    default:
        break;
    }
}

const NyMatrixFloat& NyAlarmResult::made(const NyDerivedMatrix& d) const
{
    if (!d.isPresent())
        return emptyMatrix();
    if (d.isMade())
        return d.mMatrix;
    std::lock_guard<std::mutex> lock(derivedMatrixMutex());
    if (!d.mMade.load(std::memory_order_relaxed)) {
        derive(d, d.mMatrix);
        d.mMade.store(true, std::memory_order_release);
    }
    return d.mMatrix;
}

void NyAlarmResult::copyOf(const NyDerivedMatrix& d, NyMatrixFloat& out) const
{
    if (d.isMade())
        out = d.mMatrix;
    else
        derive(d, out);
}

void NyAlarmResult::avNormframeInto(NyMatrixFloat& out) const
{
    copyOf(mAVNormFrame, out);
}

void NyAlarmResult::liveSymHalfFrameInto(NyMatrixFloat& out) const
{
    copyOf(mLiveSymHalfFrame, out);
}

void NyAlarmResult::avNormframeRow(int r, float* out) const
{
    if (mAVNormFrame.isMade()) {
        std::copy_n(mAVNormFrame.mMatrix.row(r).data(), kChannels, out);
        return;
    }
    alignas(16) float cur[kChannels];
    alignas(16) float row[kChannels];
    frameCurrentRow(r, cur);
    normaliseRow(cur, avBGframe(), r, row);
    std::copy_n(row, kChannels, out);
}

void NyAlarmResult::liveSymHalfFrameRow(int r, float* out) const
{
    if (mLiveSymHalfFrame.isMade()) {
        std::copy_n(mLiveSymHalfFrame.mMatrix.row(r).data(), kChannels, out);
        return;
    }
    alignas(16) float cur[kChannels];
    frameCurrentRow(r, cur);
    const float* src = cur;
    alignas(16) float norm[kChannels];
    if (mLiveSymHalfFrame.kind() == NyDerivedMatrix::SymHalfOfNormalised) {
        normaliseRow(cur, avBGframe(), r, norm);
        src = norm;
    }
    symHalfRow(src, out);
    std::fill(out + kHalfChannels, out + kChannels, 0.0f);
}

// Element by element the same two exact operations as the rows (the values
// are finite: converted frames and their averages).
float NyAlarmResult::avNormframeValue(int r, int c) const
{
    if (mAVNormFrame.isMade())
        return mAVNormFrame.mMatrix(r, c);
    const float b = avBGframe()(r, c);
    return frameCurrentValue(r, c) / (b > 1.0f ? b : 1.0f);
}

float NyAlarmResult::liveSymHalfFrameValue(int r, int c) const
{
    if (mLiveSymHalfFrame.isMade())
        return mLiveSymHalfFrame.mMatrix(r, c);
    if (c >= kHalfChannels)
        return 0.0f;
    const int mirror = kChannels - 1 - c;
    if (mLiveSymHalfFrame.kind() == NyDerivedMatrix::SymHalfOfNormalised) {
        const float b1 = avBGframe()(r, c);
        const float b2 = avBGframe()(r, mirror);
        const float s1 = frameCurrentValue(r, c) / (b1 > 1.0f ? b1 : 1.0f);
        const float s2 = frameCurrentValue(r, mirror) / (b2 > 1.0f ? b2 : 1.0f);
        return std::fabs(s1 - s2);
    }
    return std::fabs(frameCurrentValue(r, c) - frameCurrentValue(r, mirror));
}

void NyAlarmResult::prefetchColumn(int c, int rows, bool withBackground) const
{
    if (mFrameCurrent || mFrameCurrentOfFrame.isMade()) {
        const NyMatrixFloat& m = mFrameCurrent ? *mFrameCurrent : mFrameCurrentOfFrame.mMatrix;
        for (int r = 0; r < rows; ++r)
            __builtin_prefetch(m.data() + ptrdiff_t(r) * kChannels + c);
    } else if (mFrame.height() > 0 && mFrameBlurRadius < 1) {
        for (int r = 0; r < rows; ++r)
            __builtin_prefetch(mFrame.data(r) + c);
    }
    if (withBackground && mAVFrameBackground) {
        const float* bg = mAVFrameBackground->data();
        for (int r = 0; r < rows; ++r)
            __builtin_prefetch(bg + ptrdiff_t(r) * kChannels + c);
    }
}

void NyAlarmResult::frameCurrentColumn(int c, int rows, double* out, int stride) const
{
    prefetchColumn(c, rows, false);
    for (int r = 0; r < rows; ++r)
        out[ptrdiff_t(r) * stride] = frameCurrentValue(r, c);
}

void NyAlarmResult::avNormframeColumn(int c, int rows, double* out, int stride) const
{
    if (!mAVNormFrame.isMade())
        prefetchColumn(c, rows, true);
    for (int r = 0; r < rows; ++r)
        out[ptrdiff_t(r) * stride] = avNormframeValue(r, c);
}

void NyAlarmResult::liveSymHalfFrameColumn(int c, int rows, double* out, int stride) const
{
    if (!mLiveSymHalfFrame.isMade() && c < kHalfChannels) {
        const bool bg = mLiveSymHalfFrame.kind() == NyDerivedMatrix::SymHalfOfNormalised;
        prefetchColumn(c, rows, bg);
        prefetchColumn(kChannels - 1 - c, rows, bg);
    }
    for (int r = 0; r < rows; ++r)
        out[ptrdiff_t(r) * stride] = liveSymHalfFrameValue(r, c);
}

namespace {

template <typename C>
size_t containerBytes(const C& c)
{
    return size_t(c.capacity()) * sizeof(typename C::value_type);
}

size_t matrixBytes(const NyMatrixFloat& m)
{
    return size_t(m.size()) * sizeof(float);
}

} // namespace

size_t NyAlarmResult::memoryBytes() const
{
    size_t n = sizeof(NyAlarmResult);
    for (const NyAlarmResultAvalanche0& a : mAvalanche0) {
        const NyAlarmResultDetailsAvalanche0& d = a.mDetails;
        n += containerBytes(d.mEvents) + containerBytes(d.mActivitySums);
        for (const NyAlarmResultDetailsAvalanche0Events& e : d.mEvents)
            n += size_t(e.evPos.size()) * sizeof(void*);
        n += size_t(d.mStat.eventsPerRG.size()) * (sizeof(QBitArray) + kChannels / 8);
    }
    for (const NyAlarmResultRain0& r : mRain0)
        n += containerBytes(r.mActivitySumPerRG);
    n += containerBytes(mLiveData.mChannel0) + containerBytes(mLiveData.mLive) +
         containerBytes(mLiveData.mMainVelocities) + containerBytes(mLiveData.mMaxVelocities) +
         containerBytes(mLiveData.mMedianVelocities);
    if (mFrameCurrent && !mFrameCurrentIsInput)
        n += matrixBytes(*mFrameCurrent);
    if (mFrameCurrentOfFrame.isMade())
        n += matrixBytes(mFrameCurrentOfFrame.mMatrix);
    if (mAVFrameBackground && mBackgroundIsFirstUse)
        n += matrixBytes(*mAVFrameBackground);
    if (mAVNormFrame.isMade())
        n += matrixBytes(mAVNormFrame.mMatrix);
    if (mLiveSymHalfFrame.isMade())
        n += matrixBytes(mLiveSymHalfFrame.mMatrix);
    return n;
}

// ---- image functions ----------------------------------------------------------

template <typename Scalar>
NyMatrix<Scalar> nyRowwiseBlur(const NyMatrix<Scalar>& m, int radius)
{
    NyMatrix<Scalar> out;
    blurInto<Scalar>(m, radius, out);
    return out;
}

template <typename Scalar>
NyColumn<Scalar> nySumsPerRow(const NyMatrix<Scalar>& m, int borderLeft, int borderRight)
{
    const int rows = int(m.rows());
    NyColumn<Scalar> sums(rows);
    int b = borderLeft;
    int e = kChannels - borderRight;
    clampBand(b, e);
    for (int r = 0; r < rows; ++r)
        sums(r) = b < e ? sumRange(m.row(r).data(), b, e) : Scalar(0);
    return sums;
}

template <typename Scalar>
QVector<QList<int>> nyEventsPerRow(const NyMatrix<Scalar>& m, int chxbegin, int chxend, Scalar threshold, int lengthMin)
{
    const int rows = int(m.rows());
    QVector<QList<int>> events(rows);
    int b = chxbegin;
    int e = chxend;
    clampBand(b, e);
    for (int r = 0; r < rows; ++r)
        rowEvents(m.row(r).data(), b, e, threshold, lengthMin, events[r]);
    return events;
}

template <typename Scalar>
void nyEvaluateActivities(const NyMatrix<Scalar>& activity, const NyMatrix<Scalar>& activityWOsym,
                          const NyAlarmParamsAvalanche0& paramsAv0, Scalar threshold, int ignoreColsLeft,
                          int ignoreColsRight, Scalar sumPerRowMin, Scalar activitySumsumMin,
                          const QList<int>& rangegatesUsed, NyAlarmResultDetailsAvalanche0& resultAv0)
{
    const int rows = int(activity.rows());
    const int rowsWOsym = int(activityWOsym.rows());
    int b = ignoreColsLeft;
    int e = kChannels - ignoreColsRight;
    clampBand(b, e);
    const Scalar channelsSummed = Scalar(kChannels - ignoreColsLeft - ignoreColsRight);
    const int lengthMin = paramsAv0.mActivityLengthMin;

    resultAv0.mActivitySums.resize(rows);
    if (resultAv0.mEvents.size() < rows)
        resultAv0.mEvents.resize(rows);

    int64_t sumSum = 0;
    int eventsCount = 0;
    int symCount = 0;
    bool anyGroup = false;
    NyEventRange best;
    NyEventRange group;
    bool inGroup = false;
    auto closeGroup = [&]() {
        if (!inGroup)
            return;
        inGroup = false;
        if (group.colLen < paramsAv0.mEventsPerColMin)
            return;
        anyGroup = true;
        if (group.maxSumRgSum > best.maxSumRgSum && group.maxSumRgSum > Scalar(0))
            best = group;
    };

    // From the farthest gate toward the radar.
    for (int idx = rangegatesUsed.size() - 1; idx >= 0; --idx) {
        const int g = rangegatesUsed.at(idx);
        if (g < 0 || g >= rows || g >= rowsWOsym) {
            // A gate outside the frame has no events and is not hit.
            closeGroup();
            continue;
        }
        const Scalar* row = activity.row(g).data();
        NyAlarmResultDetailsAvalanche0Events& entry = resultAv0.mEvents[g];
        entry.evPos.clear();
        rowEvents(row, b, e, threshold, lengthMin, entry.evPos);

        int n = 0;
        if (!entry.evPos.isEmpty()) {
            if (rowHasEvent(activityWOsym.row(g).data(), b, e, threshold, lengthMin)) {
                n = entry.evPos.size();
            } else {
                entry.symmetric = true;
                ++symCount;
            }
        }

        const Scalar rowSum = (b < e ? sumRange(row, b, e) : Scalar(0)) - channelsSummed;
        resultAv0.mActivitySums[g] = rowSum;

        const bool hit = n >= paramsAv0.mEventsPerRowMin && rowSum >= sumPerRowMin;
        if (!hit) {
            closeGroup();
            continue;
        }
        eventsCount += n;
        sumSum = truncToInt64(double(Scalar(Scalar(sumSum) + rowSum)));
        if (inGroup) {
            group.colLen += 1;
            group.groupSum += rowSum;
            group.lowerRg = g;
            if (rowSum > group.maxSumRgSum) {
                group.maxSumRg = g;
                group.maxSumRgSum = rowSum;
            }
        } else {
            inGroup = true;
            group = NyEventRange();
            group.lowerRg = group.upperRg = group.maxSumRg = g;
            group.colLen = 1;
            group.maxSumRgSum = group.groupSum = rowSum;
            group.frameNr = 0;
        }
    }
    closeGroup();

    resultAv0.mRgGroupHit = best;
    resultAv0.mActiveRGPos = best.maxSumRg;
    resultAv0.mSymRGevents = symCount;
    resultAv0.mEventsCount = eventsCount;
    resultAv0.mActivitySumSum = float(sumSum);
    resultAv0.mHasEvents = anyGroup && Scalar(sumSum) >= activitySumsumMin;
}

template <typename Scalar>
QVector<uint16_t> nyLiveChannel0(const NyMatrix<Scalar>& currentFrame)
{
    const int rows = int(currentFrame.rows());
    QVector<uint16_t> out(rows);
    for (int r = 0; r < rows; ++r)
        out[r] = truncToU16(currentFrame(r, 0));
    return out;
}

template <typename Scalar>
QVector<uint16_t> nyLiveActivity(const NyMatrix<Scalar>& normFrame, int channelBegin, int channelEnd)
{
    const int rows = int(normFrame.rows());
    QVector<uint16_t> out(rows, 0);
    for (int r = 0; r < rows; ++r)
        out[r] = rowActivity(normFrame.row(r).data(), channelBegin, channelEnd);
    return out;
}

template NyMatrix<float> nyRowwiseBlur<float>(const NyMatrix<float>&, int);
template NyColumn<float> nySumsPerRow<float>(const NyMatrix<float>&, int, int);
template QVector<QList<int>> nyEventsPerRow<float>(const NyMatrix<float>&, int, int, float, int);
template void nyEvaluateActivities<float>(const NyMatrix<float>&, const NyMatrix<float>&,
                                          const NyAlarmParamsAvalanche0&, float, int, int, float, float,
                                          const QList<int>&, NyAlarmResultDetailsAvalanche0&);
template QVector<uint16_t> nyLiveChannel0<float>(const NyMatrix<float>&);
template QVector<uint16_t> nyLiveActivity<float>(const NyMatrix<float>&, int, int);

// ---- the matrix pool ------------------------------------------------------------

namespace {

// The spare matrices a pool keeps: at most this many, and no more bytes than
// this (a frame of many gates is not kept at all).
constexpr size_t kPoolMaxSpare = 8;
constexpr size_t kPoolMaxSpareBytes = size_t(8) << 20;

} // namespace

NyMatrixPool::NyMatrixPool() : mState(std::make_shared<State>())
{
}

NyMatrixPool::State::~State()
{
    for (NyMatrixFloat* m : spare)
        delete m;
}

void NyMatrixPool::giveBack(const std::shared_ptr<State>& state, NyMatrixFloat* m)
{
    const size_t bytes = size_t(m->size()) * sizeof(float);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->spare.size() < kPoolMaxSpare && state->spareBytes + bytes <= kPoolMaxSpareBytes) {
            state->spare.push_back(m);
            state->spareBytes += bytes;
            return;
        }
    }
    delete m;
}

QSharedPointer<NyMatrixFloat> NyMatrixPool::acquire(int rows)
{
    NyMatrixFloat* m = nullptr;
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        // The newest spare of the right size, else any (resized below).
        for (size_t k = mState->spare.size(); k-- > 0;) {
            if (mState->spare[k]->rows() == rows || k == 0) {
                m = mState->spare[k];
                mState->spare.erase(mState->spare.begin() + ptrdiff_t(k));
                mState->spareBytes -= size_t(m->size()) * sizeof(float);
                break;
            }
        }
    }
    if (!m)
        m = new NyMatrixFloat;
    if (m->rows() != rows)
        m->resize(rows, kChannels);
    std::shared_ptr<State> state = mState;
    return QSharedPointer<NyMatrixFloat>(m, [state](NyMatrixFloat* p) { giveBack(state, p); });
}

// ---- the engine's private part ------------------------------------------------

NyAlarmPrivate::NyAlarmPrivate()
    : mEnabledAlarmAvalanche0(3, false), mParamsAvalanche0(3), mEnabledAlarmRain0(3, false), mParamsRain0(3),
      mEnabledAlarmWaterLevel0(3, false), mParamsWaterLevel0(3), mCurrentAvg(1), mBackground(0),
      mCurrentAvgRain(1), mAv0(3), mWl0(3), mRn0(3)
{
}

bool NyAlarmPrivate::anyAvalanche0() const
{
    return mEnabledAlarmAvalanche0[0] || mEnabledAlarmAvalanche0[1] || mEnabledAlarmAvalanche0[2];
}

bool NyAlarmPrivate::anyWaterLevel0() const
{
    return mEnabledAlarmWaterLevel0[0] || mEnabledAlarmWaterLevel0[1] || mEnabledAlarmWaterLevel0[2];
}

bool NyAlarmPrivate::anyVelocity() const
{
    return mEnabledLiveMainVelocity || mEnabledLiveMaxVelocity || mEnabledLiveMedianVelocity;
}

bool NyAlarmPrivate::anyLive() const
{
    return mEnabledLiveChannel0 || mEnabledLiveActivity || anyVelocity();
}

void NyAlarmPrivate::initialise(int nRangegates)
{
    mIsAnAv0AlarmActive = false;
    mBackground.setNAvgFrames(mParams.mAlarmBgLength);
    mBackgroundFrames.clear();
    mCurrentAvg.setNAvgFrames(mParams.mAvgTime);
    prevPeakSum = 0.0f;
    mCurrentBGFrameIsValid = false;
    mHoldBackground = false;
    mActSumBgRow.clear();
    // The rain average is emptied even when no rain instance is on, so that
    // one switched on later never adds frames of another geometry to it.
    mCurrentAvgRain.reset();

    for (int i = 0; i < 3; ++i) {
        if (mEnabledAlarmAvalanche0[i]) {
            VariablesAvalanche0& v = mAv0[i];
            const NyAlarmParamsAvalanche0& p = mParamsAvalanche0[i];
            v.clear();
            for (int g = 0; g < nRangegates; ++g) {
                if (g < p.mRangegateBegin)
                    continue;
                if (p.mRangegateEnd != 0 && g >= p.mRangegateEnd)
                    continue;
                if (p.mIgnoreRangegates.contains(g))
                    continue;
                v.mRangegatesUsed.append(g);
            }
            v.mRangegatesSpecial = p.mSpecialRangegates;
            v.mRGnoAlarmTrigger = p.mNoAlarmTriggerRGs;
        } else {
            // Switched on later, the instance evaluates no gates until the
            // next initialisation: a list of an earlier geometry never is.
            mAv0[i].mRangegatesUsed.clear();
        }
        if (mEnabledAlarmRain0[i]) {
            mRn0[i].mIsAlarmActive = false;
            mCurrentAvgRain.setNAvgFrames(mParamsRain0[i].mAvgTime);
            mRainAvgLength = mParamsRain0[i].mAvgTime;
        }
        if (mEnabledAlarmWaterLevel0[i])
            mWl0[i].clear();
    }
}

void NyAlarmPrivate::resetBackgroundHistory()
{
    mBackgroundFrames.clear();
    mBackground.reset();
}

void NyAlarmPrivate::feedBackground(const NyMatrixFloat& m)
{
    mBackground.feed(m);
    if (mBackground.isValid()) {
        QSharedPointer<NyMatrixFloat> average = mPool.acquire(int(m.rows()));
        mBackground.avg(*average);
        mBackgroundFrames.pushBack(average);
        if (mBackgroundFrames.size() > mParams.mAlarmBgDelay)
            mBackgroundFrames.popFront();
    }
    if (!mBackgroundFrames.empty()) {
        mCurrentBGFrame = mBackgroundFrames.front();
        mCurrentBGFrameIsValid = true;
    }
}

void NyAlarmPrivate::releaseBackground()
{
    resetBackgroundHistory();
    // The average restarts as the frozen background: N feeds make a
    // window of length N valid (a length below 1 never becomes valid, so it
    // is not fed at all instead of for ever).
    for (int k = 0; k < mParams.mAlarmBgLength && !mBackground.isValid(); ++k)
        mBackground.feed(*mCurrentBGFrame);
    mHoldBackground = false;
    mIsAnAv0AlarmActive = false;
}

void NyAlarmPrivate::feed(const NyFrame& mfr, const NyMatrixFloatConstSharedPtr& given, qint64 timestamp)
{
    // Unless a caller still holds it, the last result goes first, so that
    // the new one can take its memory.
    mResult.reset();
    NyAlarmResultSharedPtr resPtr(new NyAlarmResult(mfr.height()));
    NyAlarmResult& res = *resPtr;
    auto setAll = [&res](NyAlarmStatus status) {
        for (int i = 0; i < 3; ++i) {
            res.mAvalanche0[i].mAlarmStatus = status;
            res.mRain0[i].mAlarmStatus = status;
            res.mWaterLevel0[i].mAlarmStatus = status;
        }
    };

    if (!mfr.hasValidData()) {
        setAll(NY_ALARM_ERROR_DATA_INVALID);
        mResult = resPtr;
        return;
    }

    NyMatrixFloatConstSharedPtr converted = given;
    if (!converted || converted->rows() != mfr.height()) {
        QSharedPointer<NyMatrixFloat> own = mPool.acquire(mfr.height());
        nyConvert(mfr, *own);
        converted = own;
    }
    const NyMatrixFloat& frame = *converted;
    const int rows = int(frame.rows());

    if (mFrameCount == 0) {
        initialise(rows);
        prevPeakSum = channel0Sum(frame);
        peakDropCounter = 0;
    }

    for (int i = 0; i < 3; ++i) {
        if (mEnabledAlarmAvalanche0[i])
            res.mAvalanche0[i].mAlarmStatus = NY_ALARM_PREPARING;
        if (mEnabledAlarmRain0[i])
            res.mRain0[i].mAlarmStatus = NY_ALARM_PREPARING;
        if (mEnabledAlarmWaterLevel0[i])
            res.mWaterLevel0[i].mAlarmStatus = NY_ALARM_PREPARING;
    }
    const bool anyAv = anyAvalanche0();
    const bool anyWl = anyWaterLevel0();

    if (mFrameCount > 0 && (!mFrame0 || rows != mFrame0->rows())) {
        setAll(NY_ALARM_ERROR_FRAME_GEOMETRY);
        mFrameCount = 0;
        mResult = resPtr;
        return;
    }

    const float s = channel0Sum(frame);
    if ((anyAv || anyWl) && !mIsAnAv0AlarmActive && prevPeakSum / 5 > s) {
        ++peakDropCounter;
        NyAlarmStatus status = NY_ALARM_WARNING_PEAK_DROP;
        if (peakDropCounter > 4) {
            status = NY_ALARM_RST_BG_FROM_PD;
            prevPeakSum = 0.0f;
            peakDropCounter = 0;
            resetBackgroundHistory();
        }
        for (int i = 0; i < 3; ++i) {
            if (mEnabledAlarmAvalanche0[i])
                res.mAvalanche0[i].mAlarmStatus = status;
            if (mEnabledAlarmWaterLevel0[i])
                res.mWaterLevel0[i].mAlarmStatus = status;
        }
        mResult = resPtr;
        return;
    }

    peakDropCounter = 0;
    mFrame0 = converted;

    NyMatrixFloatConstSharedPtr m = mFrame0;
    if (anyAv || anyLive()) {
        if (mParams.mAvgSpectrumRadius > 0) {
            // A matrix of its own: the result may keep it as its current frame.
            QSharedPointer<NyMatrixFloat> blurred = mPool.acquire(int(mFrame0->rows()));
            blurInto<float>(*mFrame0, mParams.mAvgSpectrumRadius, *blurred);
            m = blurred;
        }
        // A window of one frame averages to that frame itself (divided by
        // 1); detection then takes the frame and the average is not kept.
        if (mParams.mAvgTime != 1)
            mCurrentAvg.feed(*m);
        if (mCurrentBGFrameIsValid) {
            detect(mfr, m, given && m == given, timestamp, res);
            res.mFrameCurrentIsInput = given && res.mFrameCurrent == given;
        } else {
            if (mHoldBackground)
                releaseBackground();
            else
                mIsAnAv0AlarmActive = false;
            feedBackground(*m);
        }
    }

    if (anyWl) {
        for (int i = 0; i < 3; ++i) {
            if (mEnabledAlarmWaterLevel0[i])
                evaluateWaterLevel0(i, *m, res);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (mEnabledAlarmRain0[i])
            evaluateRain0(i, res);
    }

    prevPeakSum = s;
    mFrameCount = mFrameCount == std::numeric_limits<int>::max() ? 2 : mFrameCount + 1;
    mResult = resPtr;
}

void NyAlarmPrivate::detect(const NyFrame& fr, const NyMatrixFloatConstSharedPtr& m, bool isGiven, qint64 timestamp,
                            NyAlarmResult& res)
{
    // The current frame of one frame is that frame: the result shares the
    // caller's matrix of it, or keeps the frame and makes the matrix again
    // when asked. An average of several frames is a matrix of its own.
    NyMatrixFloatConstSharedPtr current = m;
    if (mParams.mAvgTime == 1) {
        if (isGiven)
            res.mFrameCurrent = m;
        else
            res.setFrameCurrentOfFrame(fr, mParams.mAvgSpectrumRadius);
    } else {
        QSharedPointer<NyMatrixFloat> average = mPool.acquire(int(m->rows()));
        mCurrentAvg.avg(*average);
        res.mFrameCurrent = average;
        current = average;
    }
    res.mAVFrameBackground = mCurrentBGFrame;
    res.mBackgroundIsFirstUse = mCurrentBGFrame != mLastResultBGFrame;
    mLastResultBGFrame = mCurrentBGFrame;
    if (anyLive())
        res.mLiveData.init(fr);

    computeLive(fr, *current, res);

    bool anyEvents = false;
    bool alarmNow = false;
    for (int i = 0; i < 3; ++i) {
        if (!mEnabledAlarmAvalanche0[i])
            continue;
        if (stepAvalanche0(i, timestamp, res))
            anyEvents = true;
        if (mAv0[i].mIsAlarmActive)
            alarmNow = true;
    }

    if (anyEvents) {
        mHoldBackground = true;
        mIsAnAv0AlarmActive = alarmNow;
        return;
    }
    const bool hold = alarmNow || mIsAnAv0AlarmActive;
    if (!mHoldBackground) {
        mHoldBackground = hold;
        mIsAnAv0AlarmActive = alarmNow;
        if (!hold)
            feedBackground(*m);
    } else if (hold) {
        mIsAnAv0AlarmActive = alarmNow;
    } else {
        releaseBackground();
        feedBackground(*m);
    }
}

// The normalised frame, the symmetry-corrected activity and the live
// outputs, in one pass over the rows: each row is made and used while it
// is in the cache. The normalised frame and the symmetric half are work
// rows here; the result makes them again from its current frame and
// background, with the same functions, when they are asked for.
void NyAlarmPrivate::computeLive(const NyFrame& fr, const NyMatrixFloat& cur, NyAlarmResult& res)
{
    const NyMatrixFloat& bg = *mCurrentBGFrame;
    const bool anyAv = anyAvalanche0();
    const bool anyVel = anyVelocity();
    const bool normalizedSource = mParams.mLiveVelocitySource == NY_LIVE_VSOURCE_NORMALIZED;
    const bool needNorm = anyAv || mEnabledLiveActivity || (anyVel && normalizedSource);
    const bool needW = anyAv || mEnabledLiveActivity;
    const int rows = int(bg.rows());
    NyLiveData& live = res.mLiveData;

    if (mEnabledLiveChannel0)
        live.mChannel0 = nyLiveChannel0<float>(cur);

    if (needNorm) {
        mNorm.resize(rows, kChannels);
        res.mAVNormFrame.setKind(NyDerivedMatrix::Normalised);
    }
    if (needW)
        mActivityWOsym.resize(rows, kChannels);
    if (mEnabledLiveActivity)
        live.mLive.resize(rows);

    const NyMatrixFloat& src = normalizedSource ? mNorm : cur;
    // Without a header there is no pulse repetition frequency and no
    // integration exponent to scale bins with: the velocities stay empty.
    const rrd_info* info = fr.info();
    const bool velocities = anyVel && info != nullptr;
    double scale = 0.0;
    if (anyVel)
        res.mLiveSymHalfFrame.setKind(normalizedSource ? NyDerivedMatrix::SymHalfOfNormalised
                                                       : NyDerivedMatrix::SymHalfOfCurrent);
    if (velocities) {
        scale = double(info->param_prf) * 299792458.0 * 1000.0 /
                (std::ldexp(1.0, int(info->integrate)) * 4.0 * 1.0425e10) * 0.0009765625 * 10.0;
        if (mEnabledLiveMainVelocity)
            live.mMainVelocities.resize(rows);
        if (mEnabledLiveMaxVelocity)
            live.mMaxVelocities.resize(rows);
        if (mEnabledLiveMedianVelocity)
            live.mMedianVelocities.resize(rows);
    }
    const int g = mParams.mLiveVelocityChannelBegin;
    const float f = mParams.mLiveVelocityLowLimit;
    // A scan start outside 0 .. 511 scans nothing.
    const bool scan = g >= 0 && g < kHalfChannels;
    alignas(16) float half[kHalfChannels];

    for (int r = 0; r < rows; ++r) {
        if (needNorm)
            normaliseRow(cur, bg, r, mNorm.row(r).data());
        // w(r, c) = norm(r, c) + 1 - norm(r, 1023 - c)
        if (needW)
            mActivityWOsym.row(r) = ((mNorm.row(r).array() + 1.0f) - mNorm.row(r).reverse().array()).matrix();
        if (mEnabledLiveActivity)
            live.mLive[r] = rowActivity(mActivityWOsym.row(r).data(), mParams.mLiveChannelBegin, mParams.mLiveChannelEnd);
        if (!velocities)
            continue;

        symHalfRow(src.row(r).data(), half);
        VelocityScan v;
        if (scan)
            v = scanVelocities(half, g, f);
        if (mEnabledLiveMainVelocity)
            live.mMainVelocities[r] = f > v.max ? 0 : binToVelocity(v.argmax, scale);
        if (mEnabledLiveMaxVelocity)
            live.mMaxVelocities[r] = binToVelocity(v.endBin, scale);
        if (mEnabledLiveMedianVelocity)
            live.mMedianVelocities[r] = scan ? binToVelocity(medianBin(half, g, v.endBin), scale) : 0;
    }
}

bool NyAlarmPrivate::stepAvalanche0(int i, qint64 t, NyAlarmResult& res)
{
    VariablesAvalanche0& V = mAv0[i];
    const NyAlarmParamsAvalanche0& P = mParamsAvalanche0[i];
    const int T = mParams.mToWardSearchFrames;
    const int frameNo = mFrameCount;
    NyAlarmResultAvalanche0& out = res.mAvalanche0[i];
    NyAlarmResultDetailsAvalanche0& D = out.mDetails;

    float threshold = P.mActivityOnThreshold;
    float sumPerRowMin = P.mActivitySumPerRowMin;
    float sumSumMin = P.mActivitySumSumMin;
    if (V.mIsAlarmActive) {
        threshold = P.mActivityOffThreshold != 0.0f ? P.mActivityOffThreshold : P.mActivityOnThreshold;
        sumSumMin = P.mActivitySumPerRowMin;
    }
    nyEvaluateActivities<float>(mNorm, mActivityWOsym, P, threshold, P.mIgnoreColsLeft,
                                P.mIgnoreColsRight, sumPerRowMin, sumSumMin, V.mRangegatesUsed, D);

    NyAlarmStatus status = NY_ALARM_PREPARING;
    const bool hadEvents = D.mHasEvents;
    bool skipRemember = false;

    if (hadEvents && V.mIsAlarmActive) {
        status = NY_ALARM_ALARM;
        V.mAlarmOffAfterRun = 0;
        V.mStats.alarmSumsum += D.mActivitySumSum;
        if (D.mActivitySumSum > V.mStats.highestAlarmSum.first)
            V.mStats.highestAlarmSum = qMakePair(D.mActivitySumSum, qint64(t));
        const int nBits = kChannels;
        for (int r = 0; r < D.mEvents.size() && r < V.mStats.eventsPerRG.size(); ++r) {
            const QList<int>& evPos = D.mEvents.at(r).evPos;
            if (evPos.isEmpty())
                continue;
            QBitArray& bits = V.mStats.eventsPerRG[r];
            if (bits.isEmpty())
                bits = QBitArray(nBits, false);
            for (int s : evPos) {
                const int first = std::max(s, 0);
                const int last = std::min(s + P.mActivityLengthMin - 1, nBits - 1);
                for (int k = first; k <= last; ++k)
                    bits.setBit(k);
            }
        }
    } else if (hadEvents) {
        status = NY_ALARM_PREALARM;
        const int c = V.mAlarmRgToPosPrevious;
        const int L = D.mRgGroupHit.lowerRg;
        if (c != 0) {
            if (P.mEnablePreAlarmSameRgs && V.mAlarmRgMSumPosPrevious == D.mActiveRGPos && c == L) {
                status = NY_ALARM_PREALARM_SAME_RGS;
            } else if ((c == L + 1 || c == L + 2) && !V.mRGnoAlarmTrigger.contains(L)) {
                status = NY_ALARM_ALARM_ON;
                V.mIsAlarmActive = true;
                V.mAlarmOffAfterRun = 0;
                V.mStats = NyAlarmAlarmStatistic();
                V.mStats.eventsPerRG = QVector<QBitArray>(res.mAvalanche0[i].mDetails.mEvents.size());
                V.mStats.alarmOnTime = qMakePair(qint64(t), frameNo);
                V.mStats.channelLimits = qMakePair(unsigned(P.mIgnoreColsLeft), unsigned(P.mIgnoreColsRight));
                V.mStats.alarmSumsum = D.mActivitySumSum;
                if (D.mActivitySumSum > 0.0f)
                    V.mStats.highestAlarmSum = qMakePair(D.mActivitySumSum, qint64(t));
            }
        }
        V.mAlarmRgToPosPrevious = L;
        V.mAlarmRgMSumPosPrevious = D.mActiveRGPos;
        V.mAlarmRgPosTriggerValid = T < 1 ? 2 : T + 1;
    } else if (V.mIsAlarmActive && V.mAlarmOffAfterRun < T) {
        ++V.mAlarmOffAfterRun;
        status = NY_ALARM_ALARM;
        skipRemember = true;
    }

    if (!skipRemember && V.mAlarmOffAfterRun == 0) {
        V.mPrevRgGrHitAO = D.mRgGroupHit;
        V.mPrevRgGrHitAO.frameNr = frameNo;
        V.mStats.alarmOffTime = qMakePair(qint64(t), frameNo);
    }

    if (status == NY_ALARM_ALARM && D.mRgGroupHit.groupSum > 0.0f) {
        for (int g = D.mRgGroupHit.lowerRg; g <= D.mRgGroupHit.upperRg; ++g) {
            if (V.mRangegatesUsed.contains(g) && V.mRangegatesSpecial.contains(g)) {
                status = NY_ALARM_ALARM_SPECIAL_RG;
                break;
            }
        }
    }

    if (V.mIsAlarmActive) {
        if (status == NY_ALARM_PREPARING) {
            status = NY_ALARM_ALARM_OFF;
            D.mActiveRGPos = V.mActiveRGPosPrev;
            D.mRgGroupHitPrev = V.mPrevRgGrHitAO;
            V.mStats.isValid = true;
            V.mStats.alarmOffOverrunTime = qMakePair(qint64(t), frameNo);
            V.mIsAlarmActive = false;
            V.mActiveRGPosPrev = D.mActiveRGPos;
        } else {
            V.mActiveRGPosPrev = D.mActiveRGPos;
            V.mAlarmRgMSumPosPrevious = 0;
            V.mAlarmRgToPosPrevious = 0;
            V.mAlarmRgPosTriggerValid = 0;
        }
    } else {
        if (D.mSymRGevents > V.mRangegatesUsed.size() / 2) {
            status = NY_ALARM_WARNING_SYMMETRIC;
            V.mAlarmRgMSumPosPrevious = 0;
            V.mAlarmRgToPosPrevious = 0;
            V.mAlarmRgPosTriggerValid = 0;
            ++V.symmetricFrCounter;
            V.symRstAfter = 10;
            if (V.symmetricFrCounter > 3) {
                resetBackgroundHistory();
                status = NY_ALARM_RST_BG_FROM_SYM;
                V.symmetricFrCounter = 0;
            }
        } else {
            if (V.symRstAfter > 0)
                --V.symRstAfter;
            else
                V.symmetricFrCounter = 0;
            if (status == NY_ALARM_PREPARING)
                status = NY_ALARM_NONE;
            if (V.mAlarmRgPosTriggerValid > 0) {
                if (--V.mAlarmRgPosTriggerValid == 0) {
                    V.mAlarmRgMSumPosPrevious = 0;
                    V.mAlarmRgToPosPrevious = 0;
                }
            }
        }
        V.mActiveRGPosPrev = D.mActiveRGPos;
    }

    if (V.mStats.isValid)
        D.mStat = V.mStats;
    out.mAlarmStatus = status;
    return hadEvents;
}

void NyAlarmPrivate::evaluateWaterLevel0(int i, const NyMatrixFloat& m, NyAlarmResult& res)
{
    const NyAlarmParamsWaterLevel0& P = mParamsWaterLevel0[i];
    VariablesWaterLevel0& V = mWl0[i];
    NyAlarmResultWaterLevel0& out = res.mWaterLevel0[i];

    // A gate or band outside the frame counts as empty.
    float s = 0.0f;
    if (P.mRangegate >= 0 && P.mRangegate < m.rows() && P.mChWidth > 0) {
        int b = P.mChBegin;
        int e = int(std::min<int64_t>(int64_t(P.mChBegin) + P.mChWidth, kChannels));
        clampBand(b, e);
        if (b < e)
            s = sumRange(m.row(P.mRangegate).data(), b, e);
    }

    V.mSums.append(s);
    V.mSumsSum += s;
    out.mSum = V.mSumsSum / float(V.mSums.size());
    if (P.mNSamples <= V.mSums.size()) {
        V.mSumsSum -= V.mSums.first();
        V.mSums.removeFirst();
    }

    // Every comparison strict; a threshold of 0 never passes.
    const float mean = out.mSum;
    auto passes = [mean](float threshold) { return threshold != 0.0f && mean > threshold; };
    // A running alarm or incidence goes on above its off threshold, else it ends.
    auto goOnOrEnd = [&passes](bool& active, float off, NyAlarmStatus goesOn, NyAlarmStatus ends) {
        if (passes(off))
            return goesOn;
        active = false;
        return ends;
    };
    NyAlarmStatus status = NY_ALARM_NONE;
    if (V.mIsAlarmActive) {
        status = goOnOrEnd(V.mIsAlarmActive, P.mThresholdAlarmOff, NY_ALARM_ALARM, NY_ALARM_ALARM_OFF);
    } else if (passes(P.mThresholdAlarmOn)) {
        status = NY_ALARM_ALARM_ON;
        V.mIsAlarmActive = true;
        V.mIsIncidenceActive = false;
    } else if (V.mIsIncidenceActive) {
        status = goOnOrEnd(V.mIsIncidenceActive, P.mThresholdIncidenceOff, NY_ALARM_INCIDENCE, NY_ALARM_INCIDENCE_OFF);
    } else if (passes(P.mThresholdIncidenceOn)) {
        status = NY_ALARM_INCIDENCE_ON;
        V.mIsIncidenceActive = true;
    }
    out.mAlarmStatus = status;
}

void NyAlarmPrivate::evaluateRain0(int i, NyAlarmResult& res)
{
    const NyAlarmParamsRain0& P = mParamsRain0[i];
    VariablesRain0& V = mRn0[i];
    NyAlarmResultRain0& out = res.mRain0[i];

    const NyMatrixFloat* f = mFrame0.data();
    if (P.mAvgSpectrumRadius > 0) {
        blurInto<float>(*mFrame0, P.mAvgSpectrumRadius, mRainFrame);
        f = &mRainFrame;
    }
    // The average of a window of one frame is that frame divided by 1, which
    // is the frame itself: such a window is neither fed nor read, and no new
    // matrix is made for the first frame of a longer one either.
    if (mRainAvgLength != 1) {
        mCurrentAvgRain.feed(*f);
        if (mCurrentAvgRain.avgFrameCount() != 1) {
            mCurrentAvgRain.avg(mRainAverage);
            f = &mRainAverage;
        }
    }
    const NyColumn<float> s = nySumsPerRow<float>(*f, P.mChBegin, kChannels - P.mChBegin - P.mChWidth);

    // The history keeps at least the newest sums, so that a ratio always has
    // a background: a delay below 1 (possible only through setParams) acts
    // as 1, and a history emptied while an alarm ran takes the current sums.
    if (!V.mIsAlarmActive || mActSumBgRow.isEmpty()) {
        mActSumBgRow.append(s);
        if (mActSumBgRow.size() > std::max(1, P.mAlarmBgFrDelay))
            mActSumBgRow.removeFirst();
    }

    const NyColumn<float>& oldest = mActSumBgRow.first();
    const NyColumn<float>& newest = mActSumBgRow.last();
    const int rows = int(s.rows());
    out.mActivitySumPerRG.reserve(rows);
    for (int j = 0; j < rows; ++j) {
        if (P.mIgnoreRangegates.contains(j)) {
            out.mActivitySumPerRG.append(0.0f);
            continue;
        }
        const float b = V.mIsAlarmActive ? (oldest(j) + newest(j)) * 0.5f : (oldest(j) + s(j)) * 0.5f;
        out.mActivitySumPerRG.append(s(j) / b);
        out.actBGSumSum += b;
        out.actSumSum += s(j);
    }

    if (P.mThresholdAlarmOn == 0.0f)
        return;

    float greatest = 0.0f;
    float second = 0.0f;
    for (float r : qAsConst(out.mActivitySumPerRG)) {
        if (r > greatest) {
            second = greatest;
            greatest = r;
        } else if (r > second) {
            second = r;
        }
    }
    out.mActivitySum = (greatest + second) * 0.5f;

    if (V.mIsAlarmActive) {
        const float off = P.mThresholdAlarmOff != 0.0f ? P.mThresholdAlarmOff : P.mThresholdAlarmOn;
        if (out.mActivitySum > off) {
            out.mAlarmStatus = NY_ALARM_ALARM;
        } else {
            out.mAlarmStatus = NY_ALARM_ALARM_OFF;
            V.mIsAlarmActive = false;
        }
    } else if (out.mActivitySum > P.mThresholdAlarmOn) {
        out.mAlarmStatus = NY_ALARM_ALARM_ON;
        V.mIsAlarmActive = true;
    } else {
        out.mAlarmStatus = NY_ALARM_NONE;
    }
}

// ---- process parameters ---------------------------------------------------------

// Values from a recorded file or from the radar are clamped to the ranges the
// parameter widgets allow, so that no block can make the engine loop for
// ever or index outside a frame. Thresholds and sums are taken as stored.
void NyAlarmPrivate::readProcessParametersV1(const rrd_process_params_v1& pp)
{
    mParams.mAlarmBgLength = clampInt(pp.bg_len, 1, 999);
    mParams.mAlarmBgDelay = clampInt(pp.bg_delay, 0, 999);
    mParams.mAvgTime = clampInt(pp.avg_time, 1, 10);
    mParams.mAvgSpectrumRadius = clampInt(pp.avg_spectrum, 0, 10);
    mParams.mToWardSearchFrames = clampInt(pp.toward_search, 1, 999);
    mParams.mLiveChannelBegin = clampInt(pp.live_chbegin, 0, 1023);
    mParams.mLiveChannelEnd = clampInt(pp.live_chlast, 1, 1024);
    mParams.mLiveVelocitySource = pp.live_veloctiy_source == 1 ? NY_LIVE_VSOURCE_NORMALIZED : NY_LIVE_VSOURCE_RAW;
    if (pp.live_velocitylowlimit > 0.0f)
        mParams.mLiveVelocityLowLimit = pp.live_velocitylowlimit;

    for (int i = 0; i < 3; ++i) {
        const rrd_av0_process_params_v1& a = pp.avp[i];
        if (a.enabled == 0)
            continue;
        mEnabledAlarmAvalanche0[i] = true;
        NyAlarmParamsAvalanche0& p = mParamsAvalanche0[i];
        p.mActivityLengthMin = clampInt(a.length_min, 1, 99);
        p.mEnablePreAlarmSameRgs = a.enable_prealarm_same_rgs != 0;
        p.mEventsPerColMin = clampInt(a.per_colmin, 1, 99);
        p.mEventsPerRowMin = clampInt(a.per_rowmin, 1, 99);
        p.mIgnoreColsLeft = clampInt(a.border_left, 0, 512);
        p.mIgnoreColsRight = clampInt(a.border_right, 0, 512);
        p.mActivitySumPerRowMin = float(a.sum_perrowmin);
        p.mActivitySumSumMin = float(a.sum_summin);
        p.mActivityOnThreshold = a.threshold;
        p.mActivityOffThreshold = a.threshold_off;
        p.mIgnoreRangegates = nyReadRangegateFields(a.rgs_ignore);
        p.mSpecialRangegates = nyReadRangegateFields(a.rgs_special);
        p.mNoAlarmTriggerRGs = nyReadRangegateFields(a.rgs_noalarm);
    }

    if (pp.wl_enabled != 0) {
        mEnabledAlarmWaterLevel0[0] = true;
        NyAlarmParamsWaterLevel0& p = mParamsWaterLevel0[0];
        p.mRangegate = clampInt(pp.wl_rg, 0, 9999);
        p.mThresholdAlarmOn = pp.wl_threshhold;
        p.mThresholdAlarmOff = pp.wl_threshhold_off;
        p.mThresholdIncidenceOn = pp.wl_incidentthreshhold;
        p.mThresholdIncidenceOff = pp.wl_incidentthreshhold_off;
        p.mChBegin = clampInt(pp.wl_chbegin, 0, 1024);
        p.mChWidth = clampInt(pp.wl_chwidth, 1, 1024);
        p.mNSamples = clampInt(pp.wl_bgsamples, 1, 9999);
    }

    if (pp.rain_enabled != 0) {
        mEnabledAlarmRain0[0] = true;
        NyAlarmParamsRain0& p = mParamsRain0[0];
        p.mAvgTime = clampInt(pp.rain_avg_time, 1, 10);
        p.mAvgSpectrumRadius = clampInt(pp.rain_avg_spectrum, 0, 10);
        p.mIgnoreRangegates = nyReadRangegateFields(pp.rain_rgs_ignore);
        p.mThresholdAlarmOn = pp.rain_threshold;
        p.mThresholdAlarmOff = pp.rain_threshold_off;
        p.mChBegin = clampInt(pp.rain_chbegin, 0, 1023);
        p.mChWidth = clampInt(pp.rain_chwidth, 1, 1024 - p.mChBegin);
        p.mAlarmBgFrDelay = clampInt(pp.rain_bgdelay, 1, 9999);
    }

    mFrameCount = 0;
}

void NyAlarmPrivate::writeProcessParameters(rrd_info* info) const
{
    std::memset(&info->pp, 0, sizeof(info->pp));
    info->pp_version = 1;
    rrd_process_params_v1& pp = info->pp;

    pp.bg_len = toU16(mParams.mAlarmBgLength);
    pp.bg_delay = toU16(mParams.mAlarmBgDelay);
    pp.avg_time = toU16(mParams.mAvgTime);
    pp.avg_spectrum = toU16(mParams.mAvgSpectrumRadius);
    pp.toward_search = toU16(mParams.mToWardSearchFrames);
    pp.live_chbegin = toU16(mParams.mLiveChannelBegin);
    pp.live_chlast = toU16(mParams.mLiveChannelEnd);
    const int source = int(mParams.mLiveVelocitySource);
    pp.live_veloctiy_source = (source < 0 || source > 255) ? 0 : uint8_t(source);
    pp.live_velocitylowlimit = mParams.mLiveVelocityLowLimit;

    for (int i = 0; i < 3; ++i) {
        if (!mEnabledAlarmAvalanche0[i])
            continue;
        const NyAlarmParamsAvalanche0& p = mParamsAvalanche0[i];
        rrd_av0_process_params_v1& a = pp.avp[i];
        a.enabled = 1;
        a.length_min = toU16(p.mActivityLengthMin);
        a.enable_prealarm_same_rgs = p.mEnablePreAlarmSameRgs ? 1 : 0;
        a.per_colmin = toU16(p.mEventsPerColMin);
        a.per_rowmin = toU16(p.mEventsPerRowMin);
        a.border_left = toU16(p.mIgnoreColsLeft);
        a.border_right = toU16(p.mIgnoreColsRight);
        a.sum_perrowmin = sumToU32(p.mActivitySumPerRowMin);
        a.sum_summin = sumToU32(p.mActivitySumSumMin);
        a.threshold = p.mActivityOnThreshold;
        a.threshold_off = p.mActivityOffThreshold;
        nyWriteRangegateFields(a.rgs_ignore, p.mIgnoreRangegates);
        nyWriteRangegateFields(a.rgs_special, p.mSpecialRangegates);
        nyWriteRangegateFields(a.rgs_noalarm, p.mNoAlarmTriggerRGs);
        a.rg_begin = toU16(p.mRangegateBegin);
        a.rg_end = toU16(p.mRangegateEnd);
    }

    if (mEnabledAlarmWaterLevel0[0]) {
        const NyAlarmParamsWaterLevel0& p = mParamsWaterLevel0[0];
        pp.wl_enabled = 1;
        pp.wl_rg = toU16(p.mRangegate);
        pp.wl_threshhold = p.mThresholdAlarmOn;
        pp.wl_threshhold_off = p.mThresholdAlarmOff;
        pp.wl_incidentthreshhold = p.mThresholdIncidenceOn;
        pp.wl_incidentthreshhold_off = p.mThresholdIncidenceOff;
        pp.wl_chbegin = toU16(p.mChBegin);
        pp.wl_chwidth = toU16(p.mChWidth);
        pp.wl_bgsamples = toU16(p.mNSamples);
    }

    if (mEnabledAlarmRain0[0]) {
        const NyAlarmParamsRain0& p = mParamsRain0[0];
        pp.rain_enabled = 1;
        pp.rain_avg_time = toU16(p.mAvgTime);
        pp.rain_avg_spectrum = toU16(p.mAvgSpectrumRadius);
        nyWriteRangegateFields(pp.rain_rgs_ignore, p.mIgnoreRangegates);
        pp.rain_threshold = p.mThresholdAlarmOn;
        pp.rain_threshold_off = p.mThresholdAlarmOff;
        pp.rain_chbegin = toU16(p.mChBegin);
        pp.rain_chwidth = toU16(p.mChWidth);
        pp.rain_bgdelay = toU16(p.mAlarmBgFrDelay);
    }
}

// ---- NyAlarm ------------------------------------------------------------------

NyAlarm::NyAlarm() : d(new NyAlarmPrivate)
{
}

NyAlarm::~NyAlarm()
{
    delete d;
}

void NyAlarm::enableAlarmAvalanche0(bool enable, int i)
{
    d->mEnabledAlarmAvalanche0[i] = enable;
}

// A rain or water-level instance switched on starts from its cleared state.
void NyAlarm::enableAlarmRain0(bool enable, int i)
{
    if (enable && !d->mEnabledAlarmRain0[i])
        d->mRn0[i].clear();
    d->mEnabledAlarmRain0[i] = enable;
}

void NyAlarm::enableAlarmWaterLevel0(bool enable, int i)
{
    if (enable && !d->mEnabledAlarmWaterLevel0[i])
        d->mWl0[i].clear();
    d->mEnabledAlarmWaterLevel0[i] = enable;
}

void NyAlarm::enableLiveChannel0(bool enable)
{
    d->mEnabledLiveChannel0 = enable;
}

void NyAlarm::enableLiveActivity(bool enable)
{
    d->mEnabledLiveActivity = enable;
}

void NyAlarm::enableLiveMainVelocity(bool enable)
{
    d->mEnabledLiveMainVelocity = enable;
}

void NyAlarm::enableLiveMaxVelocity(bool enable)
{
    d->mEnabledLiveMaxVelocity = enable;
}

void NyAlarm::enableLiveMedianVelocity(bool enable)
{
    d->mEnabledLiveMedianVelocity = enable;
}

bool NyAlarm::isEnabled() const
{
    for (int i = 0; i < 3; ++i) {
        if (d->mEnabledAlarmAvalanche0[i] || d->mEnabledAlarmRain0[i] || d->mEnabledAlarmWaterLevel0[i])
            return true;
    }
    return false;
}

bool NyAlarm::isEnabledAlarmAvalanche0(int i) const
{
    return d->mEnabledAlarmAvalanche0[i];
}

bool NyAlarm::isEnabledAlarmRain0(int i) const
{
    return d->mEnabledAlarmRain0[i];
}

bool NyAlarm::isEnabledAlarmWaterLevel0(int i) const
{
    return d->mEnabledAlarmWaterLevel0[i];
}

bool NyAlarm::isEnabledLiveActivity() const
{
    return d->mEnabledLiveActivity;
}

bool NyAlarm::isEnabledLiveMainVelocity() const
{
    return d->mEnabledLiveMainVelocity;
}

bool NyAlarm::isEnabledLiveMaxVelocity() const
{
    return d->mEnabledLiveMaxVelocity;
}

bool NyAlarm::isEnabledLiveMedianVelocity() const
{
    return d->mEnabledLiveMedianVelocity;
}

const NyAlarmParams& NyAlarm::params() const
{
    return d->mParams;
}

const NyAlarmParamsAvalanche0& NyAlarm::paramsAvalanche0(int i) const
{
    return d->mParamsAvalanche0[i];
}

const NyAlarmParamsRain0& NyAlarm::paramsRain0(int i) const
{
    return d->mParamsRain0[i];
}

const NyAlarmParamsWaterLevel0& NyAlarm::paramsWaterLevel0(int i) const
{
    return d->mParamsWaterLevel0[i];
}

// An average over fewer than one frame has no meaning (and a window of no
// frames would be read as the frame itself): below 1 it is 1, as when the
// value comes from a process-parameter block.
void NyAlarm::setParams(const NyAlarmParams& params)
{
    d->mParams = params;
    d->mParams.mAvgTime = std::max(1, params.mAvgTime);
    d->mFrameCount = 0;
}

void NyAlarm::setParams(const NyAlarmParamsAvalanche0& params, int i)
{
    d->mParamsAvalanche0[i] = params;
    d->mFrameCount = 0;
}

void NyAlarm::setParams(const NyAlarmParamsRain0& params, int i)
{
    d->mParamsRain0[i] = params;
    d->mParamsRain0[i].mAvgTime = std::max(1, params.mAvgTime);
    d->mFrameCount = 0;
}

void NyAlarm::setParams(const NyAlarmParamsWaterLevel0& params, int i)
{
    d->mParamsWaterLevel0[i] = params;
    d->mFrameCount = 0;
}

void NyAlarm::reset()
{
    d->mFrameCount = 0;
}

int NyAlarm::frameCount() const
{
    return d->mFrameCount;
}

NyAlarmResultSharedPtr NyAlarm::result() const
{
    return d->mResult;
}

void NyAlarm::feed(NyFrame& mfr, qint64 timestamp)
{
    d->feed(mfr, NyMatrixFloatConstSharedPtr(), timestamp);
}

void NyAlarm::feed(const NyFrame& mfr, const NyMatrixFloatConstSharedPtr& matrix, qint64 timestamp)
{
    d->feed(mfr, matrix, timestamp);
}

void NyAlarm::readProcessParameters(const rrd_info* info)
{
    if (!nyHasProcessParameters(info))
        throw std::invalid_argument("No process parameters found in rrd_info");
    d->readProcessParametersV1(info->pp);
}

void NyAlarm::writeProcessParameters(rrd_info* fr_info) const
{
    d->writeProcessParameters(fr_info);
}
