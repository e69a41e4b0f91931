// The engine's image functions: band sums, event runs, the row-wise blur,
// normalised and symmetric-half rows, and the functions over whole matrices
// built on them.
#include "alarm_p.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ny_detail {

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

} // namespace ny_detail

namespace {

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

} // namespace

namespace ny_detail {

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

} // namespace ny_detail

namespace {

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

} // namespace

namespace ny_detail {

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
        const int lo = o < 0 ? -o : 0;                    // first j reading j + o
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

// The same from a row of the background.
void normaliseRow(const float* cur, const float* bgRow, float* out)
{
    Eigen::Map<Eigen::Array<float, 1, kChannels>, Eigen::Aligned16> row(out);
    row = Eigen::Map<const Eigen::Array<float, 1, kChannels>>(cur) /
          Eigen::Map<const Eigen::Array<float, 1, kChannels>>(bgRow).max(1.0f);
}

// The symmetric half of one row: |s(j) - s(1023 - j)| for j < 512.
void symHalfRow(const float* s, float* half)
{
    for (int j = 0; j < kHalfChannels; ++j)
        half[j] = std::fabs(s[j] - s[kChannels - 1 - j]);
}

template float sumRange<float>(const float*, int, int);
template uint16_t rowActivity<float>(const float*, int, int);
template void blurRow<float>(const float*, int, float*);
template void blurInto<float>(const NyMatrix<float>&, int, NyMatrix<float>&);

} // namespace ny_detail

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

namespace {

// The groups of adjacent hit gates met along the walk, and the best of
// them: the first whose greatest row sum beats every earlier one and 0.
struct GroupWalk
{
    explicit GroupWalk(int colLenMin) : mColLenMin(colLenMin) {}

    template <typename Scalar>
    void add(int g, Scalar rowSum)
    {
        if (mInGroup) {
            mGroup.colLen += 1;
            mGroup.groupSum += rowSum;
            mGroup.lowerRg = g;
            if (rowSum > mGroup.maxSumRgSum) {
                mGroup.maxSumRg = g;
                mGroup.maxSumRgSum = rowSum;
            }
            return;
        }
        mInGroup = true;
        mGroup = NyEventRange();
        mGroup.lowerRg = mGroup.upperRg = mGroup.maxSumRg = g;
        mGroup.colLen = 1;
        mGroup.maxSumRgSum = mGroup.groupSum = rowSum;
        mGroup.frameNr = 0;
    }

    template <typename Scalar>
    void close()
    {
        if (!mInGroup)
            return;
        mInGroup = false;
        if (mGroup.colLen < mColLenMin)
            return;
        mAnyGroup = true;
        if (mGroup.maxSumRgSum > mBest.maxSumRgSum && mGroup.maxSumRgSum > Scalar(0))
            mBest = mGroup;
    }

    int mColLenMin;
    NyEventRange mBest;
    NyEventRange mGroup;
    bool mInGroup = false;
    bool mAnyGroup = false;
};

// How the rows are searched for events: the channels b .. e - 1, runs of
// lengthMin channels above threshold.
template <typename Scalar>
struct EventScan
{
    int b;
    int e;
    Scalar threshold;
    int lengthMin;
};

// The events of one gate into its entry; returns how many count: 0 when
// they are symmetric (absent from the symmetry-corrected activity), which
// marks the entry and is counted in symCount.
template <typename Scalar>
int gateEvents(const Scalar* row, const Scalar* rowWOsym, const EventScan<Scalar>& scan,
               NyAlarmResultDetailsAvalanche0Events& entry, int& symCount)
{
    entry.evPos.clear();
    rowEvents(row, scan.b, scan.e, scan.threshold, scan.lengthMin, entry.evPos);
    if (entry.evPos.isEmpty())
        return 0;
    if (rowHasEvent(rowWOsym, scan.b, scan.e, scan.threshold, scan.lengthMin))
        return entry.evPos.size();
    entry.symmetric = true;
    ++symCount;
    return 0;
}

} // namespace

namespace ny_detail {

template <typename Scalar>
void evaluateActivities(const NyMatrix<Scalar>& activity, const NyMatrix<Scalar>& activityWOsym,
                        const NyAlarmParamsAvalanche0& limits, const QList<int>& rangegatesUsed,
                        NyAlarmResultDetailsAvalanche0& resultAv0)
{
    const int rows = int(activity.rows());
    const int rowsWOsym = int(activityWOsym.rows());
    int b = limits.mIgnoreColsLeft;
    int e = kChannels - limits.mIgnoreColsRight;
    clampBand(b, e);
    const Scalar channelsSummed = Scalar(kChannels - limits.mIgnoreColsLeft - limits.mIgnoreColsRight);
    const EventScan<Scalar> scan{b, e, Scalar(limits.mActivityOnThreshold), limits.mActivityLengthMin};
    const Scalar sumPerRowMin = Scalar(limits.mActivitySumPerRowMin);

    resultAv0.mActivitySums.resize(rows);
    if (resultAv0.mEvents.size() < rows)
        resultAv0.mEvents.resize(rows);

    int64_t sumSum = 0;
    int eventsCount = 0;
    int symCount = 0;
    GroupWalk walk(limits.mEventsPerColMin);

    // From the farthest gate toward the radar.
    for (int idx = rangegatesUsed.size() - 1; idx >= 0; --idx) {
        const int g = rangegatesUsed.at(idx);
        if (g < 0 || g >= rows || g >= rowsWOsym) {
            // A gate outside the frame has no events and is not hit.
            walk.close<Scalar>();
            continue;
        }
        const Scalar* row = activity.row(g).data();
        NyAlarmResultDetailsAvalanche0Events& entry = resultAv0.mEvents[g];
        const int n = gateEvents(row, activityWOsym.row(g).data(), scan, entry, symCount);

        const Scalar rowSum = (b < e ? sumRange(row, b, e) : Scalar(0)) - channelsSummed;
        resultAv0.mActivitySums[g] = rowSum;

        const bool hit = n >= limits.mEventsPerRowMin && rowSum >= sumPerRowMin;
        if (!hit) {
            walk.close<Scalar>();
            continue;
        }
        eventsCount += n;
        sumSum = truncToInt64(double(Scalar(Scalar(sumSum) + rowSum)));
        walk.add(g, rowSum);
    }
    walk.close<Scalar>();

    resultAv0.mRgGroupHit = walk.mBest;
    resultAv0.mActiveRGPos = walk.mBest.maxSumRg;
    resultAv0.mSymRGevents = symCount;
    resultAv0.mEventsCount = eventsCount;
    resultAv0.mActivitySumSum = float(sumSum);
    resultAv0.mHasEvents = walk.mAnyGroup && Scalar(sumSum) >= Scalar(limits.mActivitySumSumMin);
}

template void evaluateActivities<float>(const NyMatrix<float>&, const NyMatrix<float>&, const NyAlarmParamsAvalanche0&,
                                        const QList<int>&, NyAlarmResultDetailsAvalanche0&);

} // namespace ny_detail

template <typename Scalar>
void nyEvaluateActivities(const NyMatrix<Scalar>& activity, const NyMatrix<Scalar>& activityWOsym,
                          const NyAlarmParamsAvalanche0& paramsAv0, Scalar threshold, int ignoreColsLeft,
                          int ignoreColsRight, Scalar sumPerRowMin, Scalar activitySumsumMin,
                          const QList<int>& rangegatesUsed, NyAlarmResultDetailsAvalanche0& resultAv0)
{
    NyAlarmParamsAvalanche0 limits = paramsAv0;
    limits.mActivityOnThreshold = float(threshold);
    limits.mIgnoreColsLeft = ignoreColsLeft;
    limits.mIgnoreColsRight = ignoreColsRight;
    limits.mActivitySumPerRowMin = float(sumPerRowMin);
    limits.mActivitySumSumMin = float(activitySumsumMin);
    evaluateActivities<Scalar>(activity, activityWOsym, limits, rangegatesUsed, resultAv0);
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
