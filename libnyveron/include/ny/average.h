// Sliding mean of the last N float frame matrices, kept as a running sum.
#ifndef NY_AVERAGE_H
#define NY_AVERAGE_H

#include <vector>

#include "ny/eigen.h"

class NyAverage
{
public:
    explicit NyAverage(int nAvgFrames);

    // One add and at most one subtract. In steady state no allocation: the
    // window is a ring whose matrices are overwritten in place. With N <= 0
    // nothing is kept. Throws std::invalid_argument when mfr's rows differ
    // from those of the matrices that stay in the window.
    void feed(const NyMatrixFloat& mfr);
    NyMatrixFloat avg() const; // sum / count; meaningful while not empty
    // The same into out, which keeps its storage when its size fits.
    void avg(NyMatrixFloat& out) const;
    bool isValid() const;
    int avgFrameCount() const;
    // The greatest element of the running sum (0 while empty).
    float sumMax() const;
    int removeLastFeed();
    void setNAvgFrames(int nAvgFrames);
    void reset();
    void swap(NyAverage& other);

private:
    NyMatrixFloat& slot(int age); // 0 = oldest matrix of the window

    bool mValid = false;
    int mNAvgFrames = 0;
    // Ring of N slots; mCount of them, from mOldest on, hold the window.
    // Slots keep their storage after leaving the window, for reuse.
    std::vector<NyMatrixFloat> mAvgFrames;
    int mOldest = 0;
    int mCount = 0;
    NyMatrixFloat mSumFrame;
};

#endif // NY_AVERAGE_H
