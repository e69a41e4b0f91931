// Sliding mean over a ring of frame matrices.
#include "ny/average.h"

#include <stdexcept>
#include <utility>

NyAverage::NyAverage(int nAvgFrames)
{
    setNAvgFrames(nAvgFrames);
}

NyMatrixFloat& NyAverage::slot(int age)
{
    return mAvgFrames[size_t((mOldest + age) % mNAvgFrames)];
}

void NyAverage::feed(const NyMatrixFloat& mfr)
{
    // A window of no length keeps nothing; it never becomes valid.
    if (mNAvgFrames <= 0)
        return;
    // The sum must keep its shape while matrices stay in the window; a
    // mismatch would run the element-wise arithmetic past one of them.
    const int staying = mCount >= mNAvgFrames ? mCount - 1 : mCount;
    if (staying > 0 && mfr.rows() != mSumFrame.rows())
        throw std::invalid_argument("NyAverage::feed: matrix size differs from the window");
    if (mCount >= mNAvgFrames && mNAvgFrames > 1 && slot(0).rows() == mfr.rows()) {
        // A full window: the oldest matrix leaves and mfr takes its slot. One
        // pass does what subtracting, adding and copying would do one after
        // another, with the same two roundings per element.
        NyMatrixFloat& oldest = slot(0);
        float* sum = mSumFrame.data();
        float* old = oldest.data();
        const float* in = mfr.data();
        const Eigen::Index n = mfr.size();
        for (Eigen::Index k = 0; k < n; ++k) {
            sum[k] = (sum[k] - old[k]) + in[k];
            old[k] = in[k];
        }
        mOldest = (mOldest + 1) % mNAvgFrames;
        mValid = true;
        return;
    }
    if (mCount >= mNAvgFrames) {
        mSumFrame -= slot(0);
        mOldest = (mOldest + 1) % mNAvgFrames;
        --mCount;
    }
    if (mCount == 0)
        mSumFrame = mfr;
    else
        mSumFrame += mfr;
    // Assignment keeps the slot's storage when the size is unchanged.
    slot(mCount) = mfr;
    ++mCount;
    mValid = mCount == mNAvgFrames;
}

NyMatrixFloat NyAverage::avg() const
{
    NyMatrixFloat out;
    avg(out);
    return out;
}

void NyAverage::avg(NyMatrixFloat& out) const
{
    out = mSumFrame / float(mCount);
}

bool NyAverage::isValid() const
{
    return mNAvgFrames > 0 && mValid;
}

float NyAverage::sumMax() const
{
    return mCount > 0 && mSumFrame.size() > 0 ? mSumFrame.maxCoeff() : 0.0f;
}

int NyAverage::avgFrameCount() const
{
    return mCount;
}

int NyAverage::removeLastFeed()
{
    if (mCount > 0 && mCount >= mNAvgFrames) {
        mSumFrame -= slot(mCount - 1);
        --mCount;
    }
    mValid = mCount == mNAvgFrames;
    return mCount;
}

void NyAverage::setNAvgFrames(int nAvgFrames)
{
    mNAvgFrames = nAvgFrames;
    mAvgFrames.resize(nAvgFrames > 0 ? size_t(nAvgFrames) : 0);
    mOldest = 0;
    mCount = 0;
    mSumFrame.setZero();
    mValid = false;
}

void NyAverage::reset()
{
    setNAvgFrames(mNAvgFrames);
}

void NyAverage::swap(NyAverage& other)
{
    std::swap(mValid, other.mValid);
    std::swap(mNAvgFrames, other.mNAvgFrames);
    mAvgFrames.swap(other.mAvgFrames);
    std::swap(mOldest, other.mOldest);
    std::swap(mCount, other.mCount);
    mSumFrame.swap(other.mSumFrame);
}
