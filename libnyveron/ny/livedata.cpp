// Live values of one frame.
#include "ny/livedata.h"

#include <stdexcept>

#include "ny/frame.h"

// Takes the live values from a frame's header, or sets a block count alone with all else zero. A
// frame without header info, such as a RAW one, leaves the earlier values standing.
void NyLiveData::init(const NyFrame& fr)
{
    const rrd_info* info = fr.info();
    if (!info)
        return;
    mTimestampSec = info->tv_sec;
    mTimestampUsec = info->tv_usec;
    mGMTOffset = info->tm_gmtoff;
    mNRangegates = info->range_gates;
    mAntenna = info->antenna;
    mRadarStatus = 0;
    mTemperatur0 = info->radar_temperatur0;
    mTemperatur1 = info->radar_temperatur1;
    mTemperatur2 = info->radar_temperatur2;
}

void NyLiveData::setNRangegates(int nRangegates)
{
    // The cast turns -1 into 4294967295, so one comparison refuses both ends.
    if (static_cast<unsigned int>(nRangegates) > 65535u)
        throw std::invalid_argument("LiveData: Illegal number of rangegates");
    mTimestampSec = 0;
    mTimestampUsec = 0;
    mGMTOffset = 0;
    mNRangegates = static_cast<uint16_t>(nRangegates);
    mAntenna = 0;
    mRadarStatus = 0;
    mTemperatur0 = 0;
    mTemperatur1 = 0;
    mTemperatur2 = 0;
}
