// A digest of everything a detection result holds, so that two runs of the
// engine can be compared bit for bit over a whole scene.
#ifndef ALARM_RESULT_DIGEST_H
#define ALARM_RESULT_DIGEST_H

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "ny/alarm.h"

namespace alarmtest {

// FNV-1a over the bytes of every field, in a fixed order.
class ResultDigest
{
public:
    // Reading the hash does not finish or change it, so more fields can be added afterwards.
    uint64_t value() const { return mHash; }

    void bytes(const void* p, size_t n)
    {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t k = 0; k < n; ++k) {
            // FNV-1a mixes the byte in first and multiplies second. The product wraps modulo 2^64,
            // which is well defined for unsigned types. The bytes are read as unsigned char,
            // because a signed byte of 0x80 or more would be sign-extended and flip the upper 56
            // bits too.
            mHash ^= b[k];
            mHash *= 1099511628211ull;
        }
    }

    template <typename T>
    void scalar(T v)
    {
        // Keeps structs out, whose padding bytes may differ between equal values. Floats are
        // hashed by their bits, so 0.0 and -0.0 give different digests.
        static_assert(std::is_arithmetic<T>::value || std::is_enum<T>::value, "plain values only");
        bytes(&v, sizeof v);
    }

    template <typename C>
    void sequence(const C& c)
    {
        // The length goes in first so that boundaries count: {1, 2} followed by {3} differs from
        // {1} followed by {2, 3}.
        scalar(int64_t(c.size()));
        for (const auto& v : c)
            scalar(v);
    }

    void matrix(const NyMatrixFloat& m)
    {
        // An empty matrix adds its row count of 0 and no data bytes.
        scalar(int64_t(m.rows()));
        bytes(m.data(), size_t(m.size()) * sizeof(float));
    }

    template <typename A, typename B>
    void pair(const QPair<A, B>& p)
    {
        // Hashed member by member, since a pair of a 64-bit and a 32-bit value usually has padding
        // behind the second.
        scalar(p.first);
        scalar(p.second);
    }

    void range(const NyEventRange& r)
    {
        scalar(r.lowerRg);
        scalar(r.upperRg);
        scalar(r.colLen);
        scalar(r.maxSumRg);
        scalar(r.maxSumRgSum);
        scalar(r.groupSum);
        scalar(r.frameNr);
    }

    void result(const NyAlarmResult& r)
    {
        for (int i = 0; i < 3; ++i) {
            const NyAlarmResultAvalanche0& a = r.avalanche0(i);
            scalar(a.mAlarmStatus);
            const NyAlarmResultDetailsAvalanche0& d = a.mDetails;
            const NyAlarmAlarmStatistic& s = d.mStat;
            scalar(s.isValid);
            pair(s.alarmOnTime);
            pair(s.alarmOffTime);
            pair(s.alarmOffOverrunTime);
            pair(s.highestAlarmSum);
            pair(s.channelLimits);
            scalar(s.alarmSumsum);
            scalar(int64_t(s.eventsPerRG.size()));
            for (const QBitArray& bits : s.eventsPerRG) {
                scalar(int64_t(bits.size()));
                // Bit by bit through testBit(), one bool each, so the digest does not depend on
                // how QBitArray packs them.
                for (int k = 0; k < bits.size(); ++k)
                    scalar(bits.testBit(k));
            }
            scalar(d.mHasEvents);
            scalar(d.mActiveRGPos);
            scalar(d.mActivitySumSum);
            scalar(d.mEventsCount);
            range(d.mRgGroupHit);
            range(d.mRgGroupHitPrev);
            scalar(d.mSymRGevents);
            scalar(int64_t(d.mEvents.size()));
            for (const NyAlarmResultDetailsAvalanche0Events& e : d.mEvents) {
                sequence(e.evPos);
                scalar(e.symmetric);
            }
            sequence(d.mActivitySums);

            const NyAlarmResultRain0& rn = r.rain0(i);
            scalar(rn.mAlarmStatus);
            sequence(rn.mActivitySumPerRG);
            scalar(rn.mActivitySum);
            scalar(rn.actSumSum);
            scalar(rn.actBGSumSum);

            const NyAlarmResultWaterLevel0& wl = r.waterlevel0(i);
            scalar(wl.mAlarmStatus);
            scalar(wl.mSum);
        }
        const NyLiveData& l = r.liveData();
        scalar(l.mTimestampSec);
        scalar(l.mTimestampUsec);
        scalar(l.mGMTOffset);
        scalar(l.mNRangegates);
        scalar(l.mAntenna);
        scalar(l.mRadarStatus);
        scalar(l.mTemperatur0);
        scalar(l.mTemperatur1);
        scalar(l.mTemperatur2);
        sequence(l.mChannel0);
        sequence(l.mLive);
        sequence(l.mMainVelocities);
        sequence(l.mMaxVelocities);
        sequence(l.mMedianVelocities);
        // frameCurrent() can build its matrix on request and then keep it in the result, so taking
        // a digest may raise the result's memoryBytes(). Compare memory figures before digesting.
        matrix(r.frameCurrent());
        matrix(r.avBGframe());
        matrix(r.avNormframe());
        matrix(r.liveSymHalfFrame());
    }

private:
    // The 64-bit FNV offset basis. Two digests are comparable only when both start here and take
    // the fields in the same order.
    uint64_t mHash = 14695981039346656037ull;
};

} // namespace alarmtest

#endif // ALARM_RESULT_DIGEST_H
