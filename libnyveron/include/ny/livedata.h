// Live values of one frame: header scalars and per-range-gate series.
#ifndef NY_LIVEDATA_H
#define NY_LIVEDATA_H

#include <QVector>

#include <cstdint>

class NyFrame;

class NyLiveData
{
public:
    NyLiveData() = default;

    // Copies the header scalars of an RRD0 frame; other frames leave the
    // record unchanged.
    void init(const NyFrame& fr);
    // Sets mNRangegates and zeroes every other scalar. Throws
    // std::invalid_argument("LiveData: Illegal number of rangegates") for a
    // count that does not fit 16 bits (negative counts included).
    void setNRangegates(int nRangegates);

    int32_t mTimestampSec = 0;
    int32_t mTimestampUsec = 0;
    int32_t mGMTOffset = 0;
    uint16_t mNRangegates = 0;
    char mAntenna = 0;
    uint8_t mRadarStatus = 0;
    uint32_t mTemperatur0 = 0;
    uint32_t mTemperatur1 = 0;
    uint32_t mTemperatur2 = 0;
    QVector<uint16_t> mChannel0;
    QVector<uint16_t> mLive;
    QVector<uint16_t> mMainVelocities; // tenths of metres per second
    QVector<uint16_t> mMaxVelocities;
    QVector<uint16_t> mMedianVelocities;
};

#endif // NY_LIVEDATA_H
