// Sliding mean of the last N float frame matrices, kept as a running sum.
#ifndef NY_AVERAGE_H
#define NY_AVERAGE_H

#include <QList>

#include "ny/eigen.h"

class NyAverage
{
public:
    explicit NyAverage(int nAvgFrames);

    void feed(const NyMatrixFloat& mfr);
    NyMatrixFloat avg() const;
    bool isValid() const;
    int avgFrameCount() const;
    int removeLastFeed();
    void setNAvgFrames(int nAvgFrames);
    void reset();
    void swap(NyAverage& other);

private:
    bool mValid = false;
    int mNAvgFrames = 0;
    QList<NyMatrixFloat> mAvgFrames;
    NyMatrixFloat mSumFrame;
};

#endif // NY_AVERAGE_H
