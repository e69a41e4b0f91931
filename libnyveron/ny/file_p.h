// Private part of NyFile.
#ifndef NY_FILE_P_H
#define NY_FILE_P_H

#include <memory>
#include <mutex>

#include "rrd.h"

class NyFilePrivate
{
public:
    NyFilePrivate() = default;
    ~NyFilePrivate() { rrd_close(mFile); }
    NyFilePrivate(const NyFilePrivate&) = delete;
    NyFilePrivate& operator=(const NyFilePrivate&) = delete;

    RRD_FILE* mFile = nullptr;
    bool mIsNetwork = false;
    // Where reads take their frames from, when set.
    std::shared_ptr<NyFramePool> mFramePool;

    // shutdown() may come from another thread: it reads mFile under this
    // mutex, and the owner's thread changes mFile only under it. Reads and
    // writes of frames run without it.
    std::mutex mHandleMutex;
    // Set by shutdown() and kept: a stream opened afterwards is shut down at
    // once, so that an abort that comes just before an open is not lost.
    bool mShutdown = false;
};

#endif // NY_FILE_P_H
