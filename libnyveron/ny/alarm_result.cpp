// Results of the detection engine: the derived matrices a result makes when
// they are asked for (the normalised frame, the symmetric half), their rows
// and values, and the memory a result holds.
#include "alarm_p.h"

#include <cmath>
#include <mutex>

namespace {

// The lock under which results make their derived matrices: rare, short
// work, so one lock for all of them.
std::mutex& derivedMatrixMutex()
{
    // A function-local static is built on first use, and the language makes that thread-safe, so
    // no start-up order matters.
    static std::mutex m;
    return m;
}

const NyMatrixFloat& emptyMatrix()
{
    // One empty matrix for the whole program, so that accessors returning a reference have
    // something lasting to refer to when there is nothing to show.
    static const NyMatrixFloat m;
    return m;
}

} // namespace

// Only a stored matrix is copied. A derived one can be made again, and another thread may just be
// filling it under the lock, so the copy takes over the kind alone and starts unmade.
NyDerivedMatrix::NyDerivedMatrix(const NyDerivedMatrix& other) : mKind(other.mKind)
{
    if (mKind == Stored) {
        mMatrix = other.mMatrix;
        mMade.store(true, std::memory_order_release);
    }
}

NyDerivedMatrix& NyDerivedMatrix::operator=(const NyDerivedMatrix& other)
{
    // Without this check a self-assignment would throw away a derived matrix that is already made.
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

// Drops whatever matrix was held and marks it unmade, so the next access derives it afresh.
// References given out earlier then see an empty matrix.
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

// The accessors look at mFrameCurrent first, so it has to go, or it would hide the new frame.
// setKind also discards a matrix made from an earlier frame or radius.
void NyAlarmResult::setFrameCurrentOfFrame(const NyFrame& fr, int blurRadius)
{
    mFrameCurrent.reset();
    mFrame = fr;
    mFrameBlurRadius = blurRadius;
    mFrameCurrentOfFrame.setKind(NyDerivedMatrix::OfFrame);
}

// Answers from the frame's height, so asking for the row count converts nothing.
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

// Gives the current frame without keeping a newly derived one. derive() calls this while made()
// may hold the derived-matrix lock; going through frameCurrent() would lock the same std::mutex a
// second time and deadlock. The reference returned may be scratch itself, so scratch has to
// outlive its use.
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

// Serves one row and leaves the matrix unmade: with no matrix at hand, only row r is converted
// and, if asked for, blurred. out needs room for kChannels floats, and r is not checked.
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

// The first frame's height stands for all of them, since row() reads the same r from every frame.
// An empty list gives 0 rows, and matrix() then has no row to fill.
NyBackgroundOfFrames::NyBackgroundOfFrames(std::vector<NyFrame> frames) : mFrames(std::move(frames))
{
    mRows = mFrames.empty() ? 0 : mFrames.front().height();
}

// The frames' values are whole numbers whose sum stays below 2^24 in every
// element (the engine takes this form only then), so the float sum is exact
// in any order and the quotient is the engine's sum over the window length.
void NyBackgroundOfFrames::row(int r, float* out) const
{
    if (const float* made = madeData()) {
        std::copy_n(made + ptrdiff_t(r) * kChannels, kChannels, out);
        return;
    }
    alignas(16) float values[kChannels];
    std::fill(out, out + kChannels, 0.0f);
    for (const NyFrame& fr : mFrames) {
        nyConvertRow(fr, r, values);
        for (int c = 0; c < kChannels; ++c)
            out[c] += values[c];
    }
    // Three frames with 10, 11 and 13 in a channel add up to 34, and 34 / 3 is the only step that
    // rounds.
    const float n = float(mFrames.size());
    for (int c = 0; c < kChannels; ++c)
        out[c] /= n;
}

float NyBackgroundOfFrames::value(int r, int c) const
{
    if (const float* made = madeData())
        return made[ptrdiff_t(r) * kChannels + c];
    // Adds the frames in the same order as row() and divides once, so a single value equals the
    // one in the whole matrix.
    float sum = 0.0f;
    for (const NyFrame& fr : mFrames)
        sum += nyConvertValue(fr, r, c);
    return sum / float(mFrames.size());
}

// Makes the mean at most once. The first check skips the lock once the matrix is there; the
// second, under the lock, catches a thread that made it while this one waited. Relaxed order is
// enough there because the mutex already orders the two threads.
const NyMatrixFloatConstSharedPtr& NyBackgroundOfFrames::matrix() const
{
    if (isMade())
        return mMatrix;
    std::lock_guard<std::mutex> lock(derivedMatrixMutex());
    if (!mMade.load(std::memory_order_relaxed)) {
        QSharedPointer<NyMatrixFloat> m(new NyMatrixFloat(mRows, kChannels));
        for (int r = 0; r < mRows; ++r)
            row(r, m->row(r).data());
        // The pointer is set only when every row is filled, and the flag only after the pointer. A
        // thread that sees the flag without the lock would otherwise read a half-made matrix.
        mMatrix = m;
        mMade.store(true, std::memory_order_release);
    }
    return mMatrix;
}

size_t NyBackgroundOfFrames::memoryBytes() const
{
    // sizeof counts the frame objects themselves, not what they may hold elsewhere.
    size_t n = sizeof(NyBackgroundOfFrames) + mFrames.capacity() * sizeof(NyFrame);
    if (isMade())
        n += size_t(mMatrix->size()) * sizeof(float);
    return n;
}

// A background given as a matrix goes before one given as frames. For the latter this call makes
// and keeps the whole mean; the row and value accessors get by without it.
const NyMatrixFloat& NyAlarmResult::avBGframe() const
{
    if (mAVFrameBackground)
        return *mAVFrameBackground;
    return mAVFrameBackgroundOfFrames ? *mAVFrameBackgroundOfFrames->matrix() : emptyMatrix();
}

int NyAlarmResult::avBGframeRows() const
{
    if (mAVFrameBackground)
        return int(mAVFrameBackground->rows());
    return mAVFrameBackgroundOfFrames ? mAVFrameBackgroundOfFrames->rows() : 0;
}

NyMatrixFloatConstSharedPtr NyAlarmResult::avBGframeShared() const
{
    // With neither form present, mAVFrameBackground is null, and that null pointer is the answer.
    if (mAVFrameBackground || !mAVFrameBackgroundOfFrames)
        return mAVFrameBackground;
    return mAVFrameBackgroundOfFrames->matrix();
}

// Needs a background in one of its two forms: the second branch follows its pointer unchecked. The
// same holds for avBGframeValue() and bgRow().
void NyAlarmResult::avBGframeRow(int r, float* out) const
{
    if (mAVFrameBackground)
        std::copy_n(mAVFrameBackground->row(r).data(), kChannels, out);
    else
        mAVFrameBackgroundOfFrames->row(r, out);
}

float NyAlarmResult::avBGframeValue(int r, int c) const
{
    if (mAVFrameBackground)
        return (*mAVFrameBackground)(r, c);
    return mAVFrameBackgroundOfFrames->value(r, c);
}

void NyAlarmResult::avBGframeInto(NyMatrixFloat& out) const
{
    if (const NyMatrixFloat* held = avBGframeHeld()) {
        out = *held;
        return;
    }
    // With no background, rows is 0: out becomes empty and the loop never touches the null
    // pointer.
    const int rows = avBGframeRows();
    out.resize(rows, kChannels);
    for (int r = 0; r < rows; ++r)
        mAVFrameBackgroundOfFrames->row(r, out.row(r).data());
}

// Never computes anything: null means that there is no background or that its mean has not been
// made yet. The pointer is good only while the result keeps that background.
const NyMatrixFloat* NyAlarmResult::avBGframeHeld() const
{
    if (mAVFrameBackground)
        return mAVFrameBackground.data();
    if (mAVFrameBackgroundOfFrames && mAVFrameBackgroundOfFrames->isMade())
        return mAVFrameBackgroundOfFrames->matrix().data();
    return nullptr;
}

// Returns the row in place where a matrix exists and fills scratch only otherwise, so the caller
// must use the returned pointer, not scratch. It takes no derived-matrix lock, which lets derive()
// call it with that lock held.
const float* NyAlarmResult::bgRow(int r, float* scratch) const
{
    if (mAVFrameBackground)
        return mAVFrameBackground->row(r).data();
    if (const float* made = mAVFrameBackgroundOfFrames->madeData())
        return made + ptrdiff_t(r) * kChannels;
    mAVFrameBackgroundOfFrames->row(r, scratch);
    return scratch;
}

const NyMatrixFloat& NyAlarmResult::avNormframe() const
{
    return made(mAVNormFrame);
}

const NyMatrixFloat& NyAlarmResult::liveSymHalfFrame() const
{
    return made(mLiveSymHalfFrame);
}

// Tells from the inputs whether there is something to derive, without deriving it; a stored matrix
// is judged by its own rows.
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

// Computes d into out without touching its made flag. out may be d.mMatrix itself, when called
// from made(), or a caller's matrix. Nothing in here may call made() or
// NyBackgroundOfFrames::matrix(), since both take the lock that made() already holds.
void NyAlarmResult::derive(const NyDerivedMatrix& d, NyMatrixFloat& out) const
{
    // Emptied first, so that each early way out leaves 0 rows, not old contents.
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
    // cur may refer to scratch, so scratch has to live as long as the loops below.
    NyMatrixFloat scratch;
    const NyMatrixFloat& cur = currentFor(scratch);
    // The normalised frame needs both; the engine makes it only where the
    // background has the current frame's rows.
    const bool withNorm = cur.rows() > 0 && avBGframeRows() == cur.rows();
    alignas(16) float bgScratch[kChannels];
    const int rows = int(cur.rows());
    switch (d.kind()) {
    case NyDerivedMatrix::Normalised:
        if (withNorm) {
            out.resize(rows, kChannels);
            for (int r = 0; r < rows; ++r)
                normaliseRow(cur.row(r).data(), bgRow(r, bgScratch), out.row(r).data());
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
                normaliseRow(src, bgRow(r, bgScratch), normRow);
                src = normRow;
            }
            float* h = out.row(r).data();
            symHalfRow(src, h);
            // resize() does not clear new elements, so the half that symHalfRow leaves alone has
            // to be zeroed here.
            std::fill(h + kHalfChannels, h + kChannels, 0.0f);
        }
        break;
    }
    default:
        break;
    }
}

// The one place that fills a result's derived matrices: a check without the lock, then a second
// one under it, so that only one thread derives. The flag is set last, after which the matrix may
// be read without the lock until the kind or the contents are set anew.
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

// Copies a made matrix or derives straight into out. The result keeps nothing, so its memory does
// not grow and the lock is not taken.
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
    // normaliseRow works on the aligned arrays only; out is written by the plain copy, so its
    // alignment does not matter.
    alignas(16) float cur[kChannels];
    alignas(16) float row[kChannels];
    alignas(16) float bg[kChannels];
    frameCurrentRow(r, cur);
    normaliseRow(cur, bgRow(r, bg), row);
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
    // src points at cur or norm, so norm is declared outside the branch to be still alive when
    // symHalfRow reads it.
    const float* src = cur;
    alignas(16) float norm[kChannels];
    if (mLiveSymHalfFrame.kind() == NyDerivedMatrix::SymHalfOfNormalised) {
        alignas(16) float bg[kChannels];
        normaliseRow(cur, bgRow(r, bg), norm);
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
    // The divisor is never below 1, which rules out a division by zero and keeps a weak background
    // from inflating the value: 30 over 4 gives 7.5, but 30 over 0.5 stays 30.
    const float b = avBGframeValue(r, c);
    return frameCurrentValue(r, c) / (b > 1.0f ? b : 1.0f);
}

float NyAlarmResult::liveSymHalfFrameValue(int r, int c) const
{
    if (mLiveSymHalfFrame.isMade())
        return mLiveSymHalfFrame.mMatrix(r, c);
    if (c >= kHalfChannels)
        return 0.0f;
    // Channel 0 pairs with the last one, channel 1 with the last but one. Values of 12 and 5 in
    // such a pair give 7, whichever side is greater.
    const int mirror = kChannels - 1 - c;
    if (mLiveSymHalfFrame.kind() == NyDerivedMatrix::SymHalfOfNormalised) {
        const float b1 = avBGframeValue(r, c);
        const float b2 = avBGframeValue(r, mirror);
        const float s1 = frameCurrentValue(r, c) / (b1 > 1.0f ? b1 : 1.0f);
        const float s2 = frameCurrentValue(r, mirror) / (b2 > 1.0f ? b2 : 1.0f);
        return std::fabs(s1 - s2);
    }
    return std::fabs(frameCurrentValue(r, c) - frameCurrentValue(r, mirror));
}

// Only hints to the processor; no result depends on them. Neighbours in a column lie a whole row
// apart in memory, so each is fetched ahead by itself. A blurred frame without a made matrix gets
// no hint.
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
    const float* bg = mAVFrameBackground           ? mAVFrameBackground->data()
                      : mAVFrameBackgroundOfFrames ? mAVFrameBackgroundOfFrames->madeData()
                                                   : nullptr;
    if (withBackground && bg) {
        for (int r = 0; r < rows; ++r)
            __builtin_prefetch(bg + ptrdiff_t(r) * kChannels + c);
    }
}

// Writes every stride-th element of out: 4 rows with a stride of 3 fill 0, 3, 6 and 9, and the
// elements between keep their values. The index is widened before multiplying, so it cannot
// overflow int.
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
    // Each value needs its mirror channel as well, so both columns are fetched. From kHalfChannels
    // on the values are a constant 0 and no input is read.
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
    // Counts the capacity, since reserved but unused elements take memory too.
    return size_t(c.capacity()) * sizeof(typename C::value_type);
}

size_t matrixBytes(const NyMatrixFloat& m)
{
    return size_t(m.size()) * sizeof(float);
}

} // namespace

// An estimate that grows as accessors make derived matrices. Those are measured only once isMade()
// holds, because before that another thread may be resizing them.
size_t NyAlarmResult::memoryBytes() const
{
    size_t n = sizeof(NyAlarmResult);
    for (const NyAlarmResultAvalanche0& a : mAvalanche0) {
        const NyAlarmResultDetailsAvalanche0& d = a.mDetails;
        n += containerBytes(d.mEvents) + containerBytes(d.mActivitySums);
        for (const NyAlarmResultDetailsAvalanche0Events& e : d.mEvents)
            n += size_t(e.evPos.size()) * sizeof(void*);
        // One bit per channel, hence kChannels / 8 bytes for each gate's bits.
        n += size_t(d.mStat.eventsPerRG.size()) * (sizeof(QBitArray) + kChannels / 8);
    }
    for (const NyAlarmResultRain0& r : mRain0)
        n += containerBytes(r.mActivitySumPerRG);
    n += containerBytes(mLiveData.mChannel0) + containerBytes(mLiveData.mLive) +
         containerBytes(mLiveData.mMainVelocities) + containerBytes(mLiveData.mMaxVelocities) +
         containerBytes(mLiveData.mMedianVelocities);
    // A current frame that is the input matrix itself is left out, as it was not made for this
    // result.
    if (mFrameCurrent && !mFrameCurrentIsInput)
        n += matrixBytes(*mFrameCurrent);
    if (mFrameCurrentOfFrame.isMade())
        n += matrixBytes(mFrameCurrentOfFrame.mMatrix);
    // Backgrounds are held through shared pointers; the flag decides whether this result counts
    // its one, so that a sum over several results need not count the same matrix twice.
    if (mAVFrameBackground && mBackgroundIsFirstUse)
        n += matrixBytes(*mAVFrameBackground);
    if (mAVFrameBackgroundOfFrames && mBackgroundIsFirstUse)
        n += mAVFrameBackgroundOfFrames->memoryBytes();
    if (mAVNormFrame.isMade())
        n += matrixBytes(mAVNormFrame.mMatrix);
    if (mLiveSymHalfFrame.isMade())
        n += matrixBytes(mLiveSymHalfFrame.mMatrix);
    return n;
}
