// The frame pool: it takes only frames nobody else holds, what a holder sees
// never changes, it stays within its bounds and keeps one size, and a file
// reads into its frames exactly what it reads into fresh ones.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ny/file.h"
#include "ny/framepool.h"
#include "wait_until.h"

namespace {

constexpr int kGates = 3;

// A valid RRD0 frame whose values depend on seed.
NyFrame makeFrame(int seed, int gates = kGates)
{
    NyFrame fr(gates);
    rrd_info* info = fr.info();
    info->tv_sec = 1700000000 + seed;
    info->range_gates = uint16_t(gates);
    info->antenna = 'A';
    for (int g = 0; g < gates; ++g) {
        rrd_datablock* block = rrd_frame_datablock(fr.get_rrdall(), g);
        block->rangegate = uint32_t(g);
        for (int c = 0; c < RRD_NR_SAMPLES; ++c)
            block->values[c] = uint32_t(seed * 100000 + g * 1024 + c);
    }
    return fr;
}

std::string image(const NyFrame& fr)
{
    const RRD_FRAME* f = fr.get_rrdall();
    return f ? std::string(reinterpret_cast<const char*>(f->buffer), size_t(f->buffer_size)) : std::string();
}

const int64_t kFrameBytes = int64_t(sizeof(RRD_FRAME)) + rrd_framesize_bytes(RRD_FF_RRD0, kGates);

struct HolderCase
{
    const char* name;
    // Makes a frame and whatever else holds it; true when the frame must be
    // refused.
    std::function<void(NyFrame& frame, std::vector<NyFrame>& others,
                       std::vector<QExplicitlySharedDataPointer<NyFrameData>>& data)>
        make;
    bool taken;
};

void PrintTo(const HolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class FramePoolHolder : public ::testing::TestWithParam<HolderCase>
{
};

TEST_P(FramePoolHolder, TakesOnlyAFrameNobodyElseHolds)
{
    static std::vector<uint8_t> external(size_t(rrd_framesize_bytes(RRD_FF_RRD0, kGates)));
    NyFramePool pool(10, 1 << 20);
    NyFrame frame;
    std::vector<NyFrame> others;
    std::vector<QExplicitlySharedDataPointer<NyFrameData>> data;
    GetParam().make(frame, others, data);
    const std::string before = image(frame);
    const RRD_FRAME* library = frame.get_rrdall();

    EXPECT_EQ(pool.recycle(frame), GetParam().taken);
    if (GetParam().taken) {
        EXPECT_TRUE(frame.empty());
        EXPECT_EQ(pool.count(), 1);
        EXPECT_EQ(pool.bytes(), kFrameBytes);
        return;
    }
    EXPECT_EQ(pool.count(), 0);
    EXPECT_EQ(frame.get_rrdall(), library);
    EXPECT_EQ(image(frame), before);
    for (const NyFrame& other : others) {
        EXPECT_TRUE(other == frame);
        EXPECT_EQ(image(other), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FramePoolHolder,
    ::testing::Values(
        HolderCase{"OnlyHolder",
                   [](NyFrame& f, std::vector<NyFrame>&, std::vector<QExplicitlySharedDataPointer<NyFrameData>>&) {
                       f = makeFrame(1);
                   },
                   true},
        HolderCase{"CopyHeldElsewhere",
                   [](NyFrame& f, std::vector<NyFrame>& o, std::vector<QExplicitlySharedDataPointer<NyFrameData>>&) {
                       f = makeFrame(2);
                       o.push_back(f);
                   },
                   false},
        HolderCase{"DataHeldElsewhere",
                   [](NyFrame& f, std::vector<NyFrame>&, std::vector<QExplicitlySharedDataPointer<NyFrameData>>& d) {
                       f = makeFrame(3);
                       d.push_back(f.getFrameData());
                   },
                   false},
        HolderCase{"CallersImage",
                   [](NyFrame& f, std::vector<NyFrame>&, std::vector<QExplicitlySharedDataPointer<NyFrameData>>&) {
                       static std::string bytes = image(makeFrame(4));
                       f = NyFrame(const_cast<char*>(bytes.data()));
                   },
                   false},
        HolderCase{"Empty",
                   [](NyFrame&, std::vector<NyFrame>&, std::vector<QExplicitlySharedDataPointer<NyFrameData>>&) {},
                   false}),
    [](const ::testing::TestParamInfo<HolderCase>& info) { return std::string(info.param.name); });

TEST(FramePool, StaysWithinItsBoundsAndKeepsOneSize)
{
    NyFramePool pool(2, 1 << 20);
    for (int i = 0; i < 3; ++i) {
        NyFrame f = makeFrame(i);
        EXPECT_TRUE(pool.recycle(f)); // the third is released, not kept
    }
    EXPECT_EQ(pool.count(), 2);
    EXPECT_EQ(pool.bytes(), 2 * kFrameBytes);

    pool.setLimits(5, kFrameBytes + kFrameBytes / 2);
    EXPECT_EQ(pool.count(), 1);
    NyFrame f = makeFrame(9);
    EXPECT_TRUE(pool.recycle(f));
    EXPECT_EQ(pool.count(), 1);

    // A frame of another size: the kept ones belong to a source before.
    NyFrame larger = makeFrame(5, 2 * kGates);
    EXPECT_TRUE(pool.recycle(larger));
    EXPECT_EQ(pool.count(), 0); // larger than the bytes allowed
    EXPECT_EQ(pool.take(RRD_FF_RRD0, kGates), nullptr);
    pool.setLimits(5, 1 << 20);
    NyFrame again = makeFrame(6, 2 * kGates);
    EXPECT_TRUE(pool.recycle(again));
    EXPECT_EQ(pool.count(), 1);
    EXPECT_EQ(pool.take(RRD_FF_RRD0, kGates), nullptr);
    EXPECT_EQ(pool.take(RRD_FF_RRD, 2 * kGates), nullptr);

    RRD_FRAME* taken = pool.take(RRD_FF_RRD0, 2 * kGates);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(pool.count(), 0);
    EXPECT_EQ(rrd_frame_nr_rangegates(taken), 2 * kGates);
    EXPECT_EQ(rrd_frame_format(taken), RRD_FF_RRD0);
    EXPECT_EQ(rrd_frame_sizetotal_bytes(taken), rrd_framesize_bytes(RRD_FF_RRD0, 2 * kGates));
    pool.give(taken);
    EXPECT_EQ(pool.count(), 1);
    pool.clear();
    EXPECT_EQ(pool.count(), 0);
    EXPECT_EQ(pool.bytes(), 0);
    pool.setLimits(0, 1 << 20);
    NyFrame none = makeFrame(7);
    EXPECT_TRUE(pool.recycle(none));
    EXPECT_EQ(pool.count(), 0);
}

// Waits with a generous bound: the pool's own thread makes the frames.
bool waitForHeld(const NyFramePool& pool, int count, int64_t frameBytes = kFrameBytes)
{
    return testwait::waitUntil([&] { return pool.count() == count && pool.bytes() == count * frameBytes; });
}

struct SpareCase
{
    const char* name;
    int spareFrames;
    int64_t spareBytes;
    int maxFrames;
    int64_t maxBytes;
    int made;
};

void PrintTo(const SpareCase& c, std::ostream* os)
{
    *os << c.name;
}

class FramePoolSpare : public ::testing::TestWithParam<SpareCase>
{
};

TEST_P(FramePoolSpare, MakesFramesOfTheSizeLastTakenWithinEveryBound)
{
    const SpareCase& c = GetParam();
    NyFramePool pool(c.maxFrames, c.maxBytes);
    pool.setSpare(c.spareFrames, c.spareBytes);
    EXPECT_EQ(pool.count(), 0); // nothing is made before anyone asks
    EXPECT_EQ(pool.take(RRD_FF_RRD0, kGates), nullptr);
    ASSERT_TRUE(waitForHeld(pool, c.made)) << pool.count();
    // Made up to the bound and no further, also after a while.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pool.count(), c.made);
    EXPECT_EQ(pool.bytes(), c.made * kFrameBytes);
    // Each is a whole frame of the size asked for, its memory the pool's.
    std::vector<RRD_FRAME*> taken;
    for (int i = 0; i < c.made; ++i) {
        RRD_FRAME* fr = pool.take(RRD_FF_RRD0, kGates);
        ASSERT_NE(fr, nullptr) << i;
        EXPECT_EQ(rrd_frame_format(fr), RRD_FF_RRD0);
        EXPECT_EQ(rrd_frame_nr_rangegates(fr), kGates);
        EXPECT_EQ(rrd_frame_sizetotal_bytes(fr), rrd_framesize_bytes(RRD_FF_RRD0, kGates));
        taken.push_back(fr);
    }
    // Taking them asks for more.
    if (c.made > 0) {
        EXPECT_TRUE(waitForHeld(pool, c.made));
    }
    for (RRD_FRAME* fr : taken)
        rrd_frame_delete(fr);
}

INSTANTIATE_TEST_SUITE_P(Cases, FramePoolSpare,
                         ::testing::Values(SpareCase{"SpareFrames", 4, 1 << 20, 10, 1 << 20, 4},
                                           SpareCase{"SpareBytes", 4, 2 * kFrameBytes + kFrameBytes / 2, 10, 1 << 20,
                                                     2},
                                           SpareCase{"PoolFrames", 4, 1 << 20, 3, 1 << 20, 3},
                                           SpareCase{"PoolBytes", 4, 1 << 20, 10, kFrameBytes, 1},
                                           SpareCase{"NoSpare", 0, 1 << 20, 10, 1 << 20, 0}),
                         [](const ::testing::TestParamInfo<SpareCase>& info) { return std::string(info.param.name); });

TEST(FramePool, SpareFramesFollowTheSizeAskedForAndStopAtAClear)
{
    NyFramePool pool(10, 1 << 20);
    pool.setSpare(3, 1 << 20);
    EXPECT_EQ(pool.take(RRD_FF_RRD0, kGates), nullptr);
    ASSERT_TRUE(waitForHeld(pool, 3));
    // Another geometry: the frames of the old size go, three of the new
    // one come.
    EXPECT_EQ(pool.take(RRD_FF_RRD, 2 * kGates), nullptr);
    const int64_t larger = int64_t(sizeof(RRD_FRAME)) + rrd_framesize_bytes(RRD_FF_RRD, 2 * kGates);
    ASSERT_TRUE(waitForHeld(pool, 3, larger));
    EXPECT_EQ(pool.take(RRD_FF_RRD0, kGates), nullptr);
    ASSERT_TRUE(waitForHeld(pool, 3));
    RRD_FRAME* fr = pool.take(RRD_FF_RRD0, kGates);
    ASSERT_NE(fr, nullptr);
    rrd_frame_delete(fr);
    // A clear (a new source) ends it until somebody takes again.
    pool.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pool.count(), 0);
    EXPECT_EQ(pool.take(RRD_FF_RRD0, kGates), nullptr);
    EXPECT_TRUE(waitForHeld(pool, 3));
}

TEST(FramePool, EndsWhileItMakesFrames)
{
    // Large frames, many of them: the pool goes while its thread works.
    for (int i = 0; i < 5; ++i) {
        NyFramePool pool(1000, int64_t(1) << 30);
        pool.setSpare(1000, int64_t(1) << 30);
        EXPECT_EQ(pool.take(RRD_FF_RRD0, RRD_MAX_RANGEGATES), nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(i));
    }
}

class FramePoolFile : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(mDir.isValid()); }

    // A gzip file of frames 0 .. n - 1.
    QString writeGz(int n)
    {
        const QString name = mDir.filePath(QStringLiteral("f.rrd0.gz"));
        NyFile out(name, 'w');
        EXPECT_TRUE(out.isOpen());
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(out.write(makeFrame(i)), 0);
        EXPECT_EQ(out.close(), 0);
        return name;
    }

    // A plain file of frames 0 .. n - 1 and the first bytes of one more.
    QString writeCut(int n, int bytes)
    {
        const QString name = mDir.filePath(QStringLiteral("c.rrd0"));
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < n; ++i)
            f.write(QByteArray::fromStdString(image(makeFrame(i))));
        f.write(QByteArray::fromStdString(image(makeFrame(n)).substr(0, size_t(bytes))));
        return name;
    }

    QTemporaryDir mDir;
};

TEST_F(FramePoolFile, ReadsIntoKeptFramesWhatFreshOnesGetAndHoldersKeepTheirs)
{
    const QString name = writeGz(8);
    auto pool = std::make_shared<NyFramePool>(4, 1 << 20);
    NyFile in(name, 'r');
    in.setFramePool(pool);
    std::vector<NyFrame> frames(8);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(in.read(frames[size_t(i)])) << i;
    // Frames 0 and 1 are still held elsewhere (a display, a queue), 2 and 3
    // by nobody else.
    const NyFrame held0 = frames[0];
    const NyFrame held1 = frames[1];
    std::set<const uint8_t*> buffers;
    for (int i = 0; i < 4; ++i) {
        buffers.insert(frames[size_t(i)].get_rrdall()->buffer);
        EXPECT_EQ(pool->recycle(frames[size_t(i)]), i >= 2) << i;
    }
    EXPECT_EQ(pool->count(), 2);
    for (int i = 4; i < 8; ++i)
        ASSERT_TRUE(in.read(frames[size_t(i)])) << i;
    EXPECT_EQ(pool->count(), 0);
    // Two of the new frames are read into the memory of frames 2 and 3.
    int reused = 0;
    for (int i = 4; i < 8; ++i)
        reused += buffers.count(frames[size_t(i)].get_rrdall()->buffer) ? 1 : 0;
    EXPECT_EQ(reused, 2);
    EXPECT_EQ(image(held0), image(makeFrame(0)));
    EXPECT_EQ(image(held1), image(makeFrame(1)));
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(image(frames[size_t(i)]), image(makeFrame(i))) << i;
    NyFrame past;
    EXPECT_FALSE(in.read(past));
    EXPECT_TRUE(in.atEnd());
}

// A frame that someone else still held when the ring let go of it (the
// detection's background, a result on its way) goes to the pool when that
// holder lets go; within the pool's bounds, and never a frame of a source
// before a clear, nor into a pool that is gone.
TEST_F(FramePoolFile, AFrameGoesToThePoolWhenItsLastHolderLetsGo)
{
    const QString name = writeGz(9);
    auto pool = std::make_shared<NyFramePool>(2, 1 << 20);
    NyFile in(name, 'r');
    in.setFramePool(pool);
    std::vector<NyFrame> frames(9);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(in.read(frames[size_t(i)])) << i;

    NyFrame background = frames[1];
    EXPECT_FALSE(pool->recycle(frames[1]));
    frames[1] = NyFrame();
    EXPECT_EQ(pool->count(), 0);
    const uint8_t* buffer = background.get_rrdall()->buffer;
    background = NyFrame();
    EXPECT_EQ(pool->count(), 1);
    // The next frame is read into its memory, exactly.
    ASSERT_TRUE(in.read(frames[6]));
    EXPECT_EQ(frames[6].get_rrdall()->buffer, buffer);
    EXPECT_EQ(image(frames[6]), image(makeFrame(6)));
    EXPECT_EQ(pool->count(), 0);

    // Within the bounds: two frames.
    for (int i = 2; i < 5; ++i)
        frames[size_t(i)] = NyFrame();
    EXPECT_EQ(pool->count(), 2);

    // After a clear, a frame of the old source is freed.
    pool->clear();
    frames[5] = NyFrame();
    EXPECT_EQ(pool->count(), 0);
    // The first frame of a file has more memory than its image: freed.
    ASSERT_TRUE(in.read(frames[7]));
    frames[0] = NyFrame();
    EXPECT_EQ(pool->count(), 0);

    // A frame that outlives its pool is freed.
    in.setFramePool(nullptr);
    pool.reset();
    frames[7] = NyFrame();
    frames[6] = NyFrame();
}

TEST_F(FramePoolFile, ReadsIntoFramesMadeAheadExactly)
{
    const QString name = writeGz(40);
    auto pool = std::make_shared<NyFramePool>(8, 1 << 20);
    pool->setSpare(4, 1 << 20);
    NyFile in(name, 'r');
    in.setFramePool(pool);
    std::vector<NyFrame> frames(40);
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(in.read(frames[size_t(i)])) << i;
        // Now and then the pool has its spare frames ready for the next.
        if (i % 10 == 1) {
            ASSERT_TRUE(waitForHeld(*pool, 4)) << i;
        }
    }
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(image(frames[size_t(i)]), image(makeFrame(i))) << i;
    NyFrame past;
    EXPECT_FALSE(in.read(past));
    EXPECT_TRUE(in.atEnd());
}

TEST_F(FramePoolFile, AFailedReadGivesTheFrameBackAndLeavesTheCallers)
{
    const QString name = writeCut(3, 100);
    auto pool = std::make_shared<NyFramePool>(4, 1 << 20);
    NyFile in(name, 'r');
    in.setFramePool(pool);
    NyFrame f0;
    NyFrame f1;
    NyFrame f2;
    ASSERT_TRUE(in.read(f0));
    ASSERT_TRUE(in.read(f1));
    ASSERT_TRUE(in.read(f2));
    // The first frame of a file is read before its size is known, into
    // more memory than it needs: it is not kept.
    EXPECT_FALSE(pool->recycle(f0));
    EXPECT_TRUE(pool->recycle(f1));
    EXPECT_EQ(pool->count(), 1);
    EXPECT_FALSE(in.read(f2)); // the frame behind is cut short
    EXPECT_EQ(pool->count(), 1);
    EXPECT_EQ(image(f2), image(makeFrame(2)));
}

} // namespace
