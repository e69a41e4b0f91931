// The engine's live outputs: channel 0, the activity and the main, greatest
// and median velocities of each range gate, made in one pass over the rows.
#include "alarm_p.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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

// ---- the pass over the rows ------------------------------------------------

// What one frame's live outputs take, decided once per frame from the
// switches, the parameters and the frame's header.
struct LivePlan
{
    bool norm = false;          // the normalised rows (avalanche, activity, velocities of it)
    bool activityWOsym = false; // the symmetry-corrected activity (avalanche, activity)
    bool activity = false;
    bool anyVelocity = false;
    bool velocities = false; // velocities asked for and the frame has a header
    bool normalizedSource = false;
    bool mainVelocity = false;
    bool maxVelocity = false;
    bool medianVelocity = false;
    double scale = 0.0;    // bin to velocity
    int scanBegin = 0;     // g: the first bin scanned
    float lowLimit = 0.0f; // f
    bool scan = false;     // a scan start outside 0 .. 511 scans nothing
    int activityBegin = 0;
    int activityEnd = 0;
};

// The velocity of one bin, from the pulse repetition frequency and the
// integration exponent in the frame's header.
double velocityScale(const rrd_info& info)
{
    return double(info.param_prf) * 299792458.0 * 1000.0 / (std::ldexp(1.0, int(info.integrate)) * 4.0 * 1.0425e10) *
           0.0009765625 * 10.0;
}

LivePlan planLive(const NyAlarmPrivate& d, const rrd_info* info)
{
    LivePlan p;
    const bool anyAv = d.anyAvalanche0();
    p.anyVelocity = d.anyVelocity();
    p.normalizedSource = d.mParams.mLiveVelocitySource == NY_LIVE_VSOURCE_NORMALIZED;
    p.norm = anyAv || d.mEnabledLiveActivity || (p.anyVelocity && p.normalizedSource);
    p.activityWOsym = anyAv || d.mEnabledLiveActivity;
    p.activity = d.mEnabledLiveActivity;
    p.activityBegin = d.mParams.mLiveChannelBegin;
    p.activityEnd = d.mParams.mLiveChannelEnd;
    // Without a header there is no pulse repetition frequency and no
    // integration exponent to scale bins with: the velocities stay empty.
    p.velocities = p.anyVelocity && info != nullptr;
    if (p.velocities)
        p.scale = velocityScale(*info);
    p.mainVelocity = d.mEnabledLiveMainVelocity;
    p.maxVelocity = d.mEnabledLiveMaxVelocity;
    p.medianVelocity = d.mEnabledLiveMedianVelocity;
    p.scanBegin = d.mParams.mLiveVelocityChannelBegin;
    p.lowLimit = d.mParams.mLiveVelocityLowLimit;
    p.scan = p.scanBegin >= 0 && p.scanBegin < kHalfChannels;
    return p;
}

// Sizes the work rows and the outputs the plan fills, and names what the
// result's derived matrices are made of.
void prepareLive(const LivePlan& p, int rows, NyMatrixFloat& norm, NyMatrixFloat& activityWOsym, NyAlarmResult& res)
{
    NyLiveData& live = res.mLiveData;
    if (p.norm) {
        norm.resize(rows, kChannels);
        res.mAVNormFrame.setKind(NyDerivedMatrix::Normalised);
    }
    if (p.activityWOsym)
        activityWOsym.resize(rows, kChannels);
    if (p.activity)
        live.mLive.resize(rows);
    if (p.anyVelocity)
        res.mLiveSymHalfFrame.setKind(p.normalizedSource ? NyDerivedMatrix::SymHalfOfNormalised
                                                         : NyDerivedMatrix::SymHalfOfCurrent);
    if (!p.velocities)
        return;
    if (p.mainVelocity)
        live.mMainVelocities.resize(rows);
    if (p.maxVelocity)
        live.mMaxVelocities.resize(rows);
    if (p.medianVelocity)
        live.mMedianVelocities.resize(rows);
}

// Row r of the normalised frame, of the symmetry-corrected activity and the
// live activity.
void activityRow(const LivePlan& p, const NyMatrixFloat& cur, const NyMatrixFloat& bg, int r, NyMatrixFloat& norm,
                 NyMatrixFloat& activityWOsym, NyLiveData& live)
{
    if (p.norm)
        normaliseRow(cur, bg, r, norm.row(r).data());
    // w(r, c) = norm(r, c) + 1 - norm(r, 1023 - c)
    if (p.activityWOsym)
        activityWOsym.row(r) = ((norm.row(r).array() + 1.0f) - norm.row(r).reverse().array()).matrix();
    if (p.activity)
        live.mLive[r] = rowActivity(activityWOsym.row(r).data(), p.activityBegin, p.activityEnd);
}

// The main, greatest and median velocities of row r from its source row.
void velocityRow(const LivePlan& p, const float* source, int r, NyLiveData& live)
{
    alignas(16) float half[kHalfChannels];
    symHalfRow(source, half);
    VelocityScan v;
    if (p.scan)
        v = scanVelocities(half, p.scanBegin, p.lowLimit);
    if (p.mainVelocity)
        live.mMainVelocities[r] = p.lowLimit > v.max ? 0 : binToVelocity(v.argmax, p.scale);
    if (p.maxVelocity)
        live.mMaxVelocities[r] = binToVelocity(v.endBin, p.scale);
    if (p.medianVelocity)
        live.mMedianVelocities[r] = p.scan ? binToVelocity(medianBin(half, p.scanBegin, v.endBin), p.scale) : 0;
}

} // namespace

// The normalised frame, the symmetry-corrected activity and the live
// outputs, in one pass over the rows: each row is made and used while it
// is in the cache. The normalised frame and the symmetric half are work
// rows here; the result makes them again from its current frame and
// background, with the same functions, when they are asked for.
void NyAlarmPrivate::computeLive(const NyFrame& fr, const NyMatrixFloat& cur, NyAlarmResult& res)
{
    const NyMatrixFloat& bg = *mCurrentBGFrame;
    const int rows = int(bg.rows());
    const LivePlan plan = planLive(*this, fr.info());
    NyLiveData& live = res.mLiveData;
    if (mEnabledLiveChannel0)
        live.mChannel0 = nyLiveChannel0<float>(cur);
    prepareLive(plan, rows, mNorm, mActivityWOsym, res);
    const NyMatrixFloat& source = plan.normalizedSource ? mNorm : cur;
    for (int r = 0; r < rows; ++r) {
        activityRow(plan, cur, bg, r, mNorm, mActivityWOsym, live);
        if (plan.velocities)
            velocityRow(plan, source.row(r).data(), r, live);
    }
}
