// The shared frame value: an implicitly shared, copy-on-write wrapper around
// the raw-data library's frame.
#ifndef NY_FRAME_H
#define NY_FRAME_H

#include <QExplicitlySharedDataPointer>
#include <QMetaType>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

#include <cstdint>
#include <memory>

#include "rrd.h"

class NyFramePool;

class NyFrameData : public QSharedData
{
public:
    NyFrameData();
    NyFrameData(const NyFrameData& other); // deep copy of the library frame
    ~NyFrameData();
    NyFrameData& operator=(const NyFrameData&) = delete;

    RRD_FRAME* rrd_frame() const { return mFrame; }
    bool empty() const { return mFrame == nullptr; }

    // Each create releases the frame held before.
    void create(RRD_FRAME* fr);                    // adopts fr
    void create(int nr_rangegates);                // new zero-filled RRD0 frame
    void create(void* buffer_rrd0);                // wraps an external RRD0 image
    void create(rrd_info* info, void* rangegates); // wraps external header and blocks
    // The library frame goes to that pool, while it lives, when its last
    // holder lets go of it (or a create replaces it), instead of being
    // freed. A copy does not inherit it.
    void returnTo(std::weak_ptr<NyFramePool> pool) { mReturnTo = std::move(pool); }

    int32_t mNGates = 0;
    RRD_FRAME* mFrame = nullptr;
    int32_t mSourceId = 0;
    void* mUserData = nullptr;

private:
    void letGo(RRD_FRAME* fr);

    std::weak_ptr<NyFramePool> mReturnTo;
};

class NyFrame
{
public:
    NyFrame();
    explicit NyFrame(int nr_rangegates);
    explicit NyFrame(void* buffer_rrd0);
    NyFrame(rrd_info* info, void* rangegates);
    NyFrame(const NyFrame& other) = default;
    NyFrame& operator=(const NyFrame& other) = default;
    ~NyFrame() = default;

    void swap(NyFrame& other) { d.swap(other.d); }

    // Identity: both share one data object.
    bool operator==(const NyFrame& other) const { return d.constData() == other.d.constData(); }
    bool operator!=(const NyFrame& other) const { return !(*this == other); }

    int width() const { return RRD_NR_SAMPLES; }
    int height() const { return d->mNGates; }
    int byteSize() const { return d->mNGates * RRD_NR_SAMPLES * int(sizeof(uint32_t)); }
    bool empty() const { return d->empty(); }

    uint32_t* data(int rangegate); // detaches
    const uint32_t* data(int rangegate) const;
    rrd_info* info(); // detaches
    const rrd_info* info() const;

    bool hasTimeStamp() const;
    bool hasValidData() const;
    int64_t timestamp() const; // microseconds since the epoch, 0 for RAW
    bool isQd4417b() const;

    const RRD_FRAME* get_rrdall() const { return d->rrd_frame(); }
    QExplicitlySharedDataPointer<NyFrameData> getFrameData() const;

    void create(int nr_rangegates);   // detaches
    void setUserData(void* userData); // detaches
    void* userData() const { return d->mUserData; }

private:
    friend class NyFile;
    // Takes the library frame of a frame nobody else holds.
    friend class NyFramePool;
    // Detach for a caller that replaces the library frame at once: a shared
    // frame gets fresh data (source id and user pointer carried over, no
    // library frame) instead of a deep copy that would be thrown away.
    NyFrameData* detachForReplace();

    QSharedDataPointer<NyFrameData> d;
};

// Names a frame's source; nothing uses it yet. It stays: it is part of the
// library's public header, and programs built against it may name it.
struct NyFrameOrigin
{
    QString mUrl;
    int32_t mIndex = 0;
};

Q_DECLARE_METATYPE(NyFrame)

#endif // NY_FRAME_H
