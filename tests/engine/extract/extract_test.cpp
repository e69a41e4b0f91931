// Plot data extracted from a frame store that holds small known frames.
#include <gtest/gtest.h>

#include <QList>
#include <QMap>
#include <QPointF>
#include <QSize>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <ostream>
#include <thread>
#include <vector>

#include "kaframestore.h"

#include "../../common/wait_until.h"

namespace {

// Frame limit given to the store, and thus its number of ring slots. It comes back as the
// plotWidth of column rasters, and many tests pass it as the minimum size of a raster.
constexpr int kRing = 6;

// Value of a test frame at (gate, channel).
float frameValue(int frameBase, int gate, int channel)
{
    // Gates lie 1024 apart, so no two cells of a frame share a value: gate 1, channel 0 is base +
    // 1024, one more than the last channel of gate 0. Frames are 10000 apart in the store, so they
    // stay distinct from each other up to 9 gates (9 * 1024 = 9216).
    return float(frameBase + gate * 1024 + channel);
}

NyFrame makeFrame(int gates, int base)
{
    // Frames hold whole numbers. The values used here are far below 2^24, so the way from float to
    // uint32_t and back loses nothing.
    NyFrame fr(gates);
    for (int g = 0; g < gates; ++g)
        for (int c = 0; c < 1024; ++c)
            fr.data(g)[c] = uint32_t(frameValue(base, g, c));
    return fr;
}

// The result kinds hold the frame's values plus a fraction per kind, so
// that a raster tells which matrix it came from.
float kindOffset(KaPacketTypeEnum ptype)
{
    // The fractions differ from kind to kind and are multiples of 1/8, which a float holds exactly
    // next to values of this size. The tests can therefore compare with EXPECT_EQ instead of a
    // tolerance. The original frame falls to the default and has no fraction.
    switch (ptype) {
    case KA_PACKET_TYPE_ORIGINAL_FILTERED:
        return 0.25f;
    case KA_PACKET_TYPE_AV_BG:
        return 0.5f;
    case KA_PACKET_TYPE_AV_NORMALIZED:
        return 0.75f;
    case KA_PACKET_TYPE_LIVE_SYMHALF:
        return 0.125f;
    default:
        return 0.0f;
    }
}

NyMatrixFloat kindMatrix(int gates, int base, KaPacketTypeEnum ptype)
{
    NyMatrixFloat m(gates, 1024);
    for (int g = 0; g < gates; ++g)
        for (int c = 0; c < 1024; ++c)
            m(g, c) = frameValue(base, g, c) + kindOffset(ptype);
    return m;
}

KaAlarmResultSharedPtr makeResult(int gates, int base)
{
    // Each kind gets a matrix of its own, set outright, so nothing has to be derived from another
    // kind. The gate count has to be that of the frame the result is attached to.
    KaAlarmResultSharedPtr r(new NyAlarmResult(gates));
    r->setFrameCurrent(kindMatrix(gates, base, KA_PACKET_TYPE_ORIGINAL_FILTERED));
    r->setAvBGframe(kindMatrix(gates, base, KA_PACKET_TYPE_AV_BG));
    r->setAvNormframe(kindMatrix(gates, base, KA_PACKET_TYPE_AV_NORMALIZED));
    r->setLiveSymHalfFrame(kindMatrix(gates, base, KA_PACKET_TYPE_LIVE_SYMHALF));
    return r;
}

// Channel that displayed column c shows at a peak shift.
int sourceChannel(int c, int shift)
{
    // In C++ the remainder keeps the sign of the dividend, so 1024 is added and the remainder
    // taken again. Column 0 at shift 200 gives -200, then 824; at shift 1224 the first remainder
    // is -200 too, with the same end.
    return ((c - shift) % 1024 + 1024) % 1024;
}

// Copy of an emitted raster. The values lie line by line, so column x of line y is data[y * width
// + x]. width is the length of a line in data, while plotWidth may differ from it: a column raster
// can be 3 or 5 wide and still report kRing.
struct Raster
{
    QVector<double> data;
    int width;
    int plotWidth;
    int plotHeight;
    KaPacket packet;
    KaPacket packetPrev;
};

// A store whose loop runs on a thread of its own for the test's life; the
// extraction signals are collected through direct connections.
class Extract : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The size of the ring is settled before the loop starts on its own thread.
        store.setMaxFrames(kRing, 100);
        loop = std::thread([this] { store.process(); });
        // Direct: the answers are taken on the thread that extracts.
        QObject::connect(
            &store, &KaFrameStore::valueExtracted, &store,
            [this](const KaFrameStore::RasterResult& r) {
                rasters.append(Raster{r.plotData, r.width, r.plotWidth, r.plotHeight, r.packet, r.packetPrev});
            },
            Qt::DirectConnection);
        QObject::connect(
            &store, &KaFrameStore::rgSumExtracted, &store, [this](QVector<QPointF> pts) { sums.append(pts); },
            Qt::DirectConnection);
        QObject::connect(
            &store, &KaFrameStore::infoExtracted, &store,
            [this](KaActivityPlotId id, QVector<QPointF> pts) {
                // Id and points are appended together, so the same index in both lists belongs to
                // one answer.
                liveIds.append(id);
                lives.append(pts);
            },
            Qt::DirectConnection);
    }

    void TearDown() override
    {
        // process() runs until the abort, so the abort has to come before the join. The join in
        // turn has to come before the fixture is destroyed: the loop uses the store, and
        // destroying a joinable std::thread ends the program.
        store.abort();
        loop.join();
    }

    // Frame n of the store gets `gates` range gates and base value 10000 * n.
    static int baseOf(int frameno) { return 10000 * frameno; }

    // Stores one frame per entry, with the entry as its number of range gates. Numbering goes on
    // from the frames stored before, so a second call after frames 0 to 5 makes frames 6 and up.
    void storeFrames(const QVector<int>& gates)
    {
        const int first = store.framenoEnd();
        QList<KaPacket> packets;
        for (int i = 0; i < gates.size(); ++i)
            packets.append(KaPacket(makeFrame(gates[i], baseOf(first + i)), 0));
        store.consume(packets);
        // consume() only hands the packets over; the loop thread stores them. Without this wait an
        // extraction could run before its frame is there. If the wait fails, the assertion leaves
        // this helper but not the test that called it.
        ASSERT_TRUE(testwait::waitUntil([&] { return store.framenoEnd() == first + gates.size(); }));
        for (int i = 0; i < gates.size(); ++i)
            mGates[first + i] = gates[i];
    }

    // Attaches a result with the gates and base value of the stored frame, so that expected()
    // holds for the result kinds too. The frame must come from storeFrames(): for an unknown
    // number the map would answer 0 gates.
    void attachResult(int frameno) { store.onAlarmCalculated(frameno, makeResult(mGates[frameno], baseOf(frameno))); }

    // For example frame 1, background, gate 1, channel 0: 10000 + 1024 + 0.5 = 11024.5.
    float expected(int frameno, KaPacketTypeEnum ptype, int gate, int channel) const
    {
        return frameValue(baseOf(frameno), gate, channel) + kindOffset(ptype);
    }

    KaFrameStore store;
    std::thread loop;
    QMap<int, int> mGates;
    // The lists have no lock: the direct connections fill them on the thread that extracts, which
    // is the test's own. A test that extracts elsewhere has to disconnect these collectors first.
    QList<Raster> rasters;
    QList<QVector<QPointF>> sums;
    QList<KaActivityPlotId> liveIds;
    QList<QVector<QPointF>> lives;
};

// ---- frame ------------------------------------------------------------------

class ExtractShift : public Extract, public ::testing::WithParamInterface<int>
{
};

TEST_P(ExtractShift, FrameIsRotatedRight)
{
    const int shift = GetParam();
    storeFrames({3, 3, 3});
    // The middle frame is asked for, so there is a frame before it to appear as the previous
    // packet.
    store.extractFrame(1, KA_PACKET_TYPE_ORIGINAL, shift);
    ASSERT_EQ(rasters.size(), 1);
    const Raster& r = rasters[0];
    EXPECT_EQ(r.width, 1024);
    EXPECT_EQ(r.plotWidth, 1024);
    EXPECT_EQ(r.plotHeight, 3);
    ASSERT_EQ(r.data.size(), 3 * 1024);
    // Each line is rotated by itself, so a value never moves to another gate: at shift 200, column
    // 200 shows channel 0 and column 0 shows channel 824 of the same gate.
    for (int g = 0; g < 3; ++g)
        for (int c = 0; c < 1024; ++c)
            ASSERT_EQ(r.data[g * 1024 + c], expected(1, KA_PACKET_TYPE_ORIGINAL, g, sourceChannel(c, shift)))
                << "gate " << g << " column " << c;
    EXPECT_EQ(r.packet.frameno(), 1);
    EXPECT_EQ(r.packetPrev.frameno(), 0);
    EXPECT_TRUE(r.packet.frame() == store.valueFrame(1, NyFrame()));
}

TEST_P(ExtractShift, RowOfEveryFrameHeld)
{
    const int shift = GetParam();
    // The middle frame has fewer range gates and shows its last one.
    storeFrames({3, 2, 3});
    // Gate 2 of each frame held, one line per frame, oldest first. The QSize gives the length of a
    // line and the minimum number of lines; frame number 2 decides which packets come along, not
    // which lines are drawn.
    store.extractRow(2, 2, KA_PACKET_TYPE_ORIGINAL, QSize(1024, kRing), shift);
    ASSERT_EQ(rasters.size(), 1);
    const Raster& r = rasters[0];
    EXPECT_EQ(r.width, 1024);
    EXPECT_EQ(r.plotWidth, 1024);
    EXPECT_EQ(r.plotHeight, kRing);
    ASSERT_EQ(r.data.size(), kRing * 1024);
    // Frame 1 has gates 0 and 1 only, so the request for gate 2 is clamped to 1 there.
    const int shownGate[] = {2, 1, 2};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 1024; ++c)
            ASSERT_EQ(r.data[i * 1024 + c], expected(i, KA_PACKET_TYPE_ORIGINAL, shownGate[i], sourceChannel(c, shift)))
                << "line " << i << " column " << c;
    for (int i = 3 * 1024; i < r.data.size(); ++i)
        ASSERT_EQ(r.data[i], 0.0) << i;
    EXPECT_EQ(r.packet.frameno(), 2);
    EXPECT_EQ(r.packetPrev.frameno(), 1);
}

TEST_P(ExtractShift, ColumnOfEveryFrameHeld)
{
    const int shift = GetParam();
    // The first frame fixes three lines: the 4-gate frame shows three, the
    // 2-gate frame leaves its third line 0.
    storeFrames({3, 2, 4});
    // Here a line is a range gate and a column a frame. The minimum width of 5 exceeds the 3
    // frames held, so the last two columns of each line stay 0.
    store.extractColumn(100, 0, KA_PACKET_TYPE_ORIGINAL, QSize(5, 0), shift);
    ASSERT_EQ(rasters.size(), 1);
    const Raster& r = rasters[0];
    EXPECT_EQ(r.width, 5);
    EXPECT_EQ(r.plotWidth, kRing);
    EXPECT_EQ(r.plotHeight, 3);
    ASSERT_EQ(r.data.size(), 3 * 5);
    // The column is a position on the shifted display, so it is turned back into a channel: at
    // shift 200, column 100 shows channel 924.
    const int s = sourceChannel(100, shift);
    const int gates[] = {3, 2, 4};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 5; ++i) {
            // Zero has two causes: no frame for this column (i of 3 or 4), or a frame without this
            // gate (frame 1 at gate 2).
            const double want = (i < 3 && k < gates[i]) ? expected(i, KA_PACKET_TYPE_ORIGINAL, k, s) : 0.0;
            EXPECT_EQ(r.data[k * 5 + i], want) << "gate " << k << " frame " << i;
        }
    EXPECT_EQ(r.packet.frameno(), 0);
    EXPECT_FALSE(r.packetPrev.isValid());
}

TEST_P(ExtractShift, RangeGateSumIgnoresTheShift)
{
    storeFrames({3});
    store.extractRgSum(0, KA_PACKET_TYPE_ORIGINAL, 0, 0, GetParam());
    ASSERT_EQ(sums.size(), 1);
    ASSERT_EQ(sums[0].size(), 3);
    // The sum goes into x and the gate into y. Gate 0 gives 523776 - 1024 = 522752 and gate 1
    // gives 1048576 more; the shift only reorders channels, so the total stays the same.
    for (int g = 0; g < 3; ++g) {
        // sum of (g * 1024 + c - 1) over all channels
        EXPECT_EQ(sums[0][g], QPointF(g * 1024.0 * 1024 + 1023.0 * 1024 / 2 - 1024, g));
    }
}

// -200 and 1224 are the same rotations as 824 and 200.
INSTANTIATE_TEST_SUITE_P(Shifts, ExtractShift, ::testing::Values(0, 200, 512, 1023, -200, 1224));

TEST_F(Extract, FrameShiftLandmarks)
{
    storeFrames({1});
    store.extractFrame(0, KA_PACKET_TYPE_ORIGINAL, 200);
    store.extractFrame(0, KA_PACKET_TYPE_ORIGINAL, 512);
    ASSERT_EQ(rasters.size(), 2);
    // Frame 0 has base 0 and one gate, so a value is its own channel number and the rotation can
    // be read off directly.
    EXPECT_EQ(rasters[0].data[0], 824.0);
    EXPECT_EQ(rasters[0].data[200], 0.0);
    EXPECT_EQ(rasters[0].data[1023], 823.0);
    EXPECT_EQ(rasters[1].data[0], 512.0);
    EXPECT_EQ(rasters[1].data[512], 0.0);
}

TEST_F(Extract, FrameNotHeldOrKindMissingEmitsNothing)
{
    storeFrames({2, 2, 2, 2});
    store.dropFrames(2); // frames 2 and 3 are held
    // Three ways of not being held: frame 1 was dropped, frame 4 is not stored yet, and -1 is no
    // frame number.
    store.extractFrame(1, KA_PACKET_TYPE_ORIGINAL, 0);
    store.extractFrame(4, KA_PACKET_TYPE_ORIGINAL, 0);
    store.extractFrame(-1, KA_PACKET_TYPE_ORIGINAL, 0);
    store.extractFrame(3, KA_PACKET_TYPE_AV_NORMALIZED, 0); // no result yet
    attachResult(3);
    // These kinds have no matrix even with a result attached, so the request stays without an
    // answer.
    for (KaPacketTypeEnum k :
         {KA_PACKET_TYPE_AV00_ACTIVITY, KA_PACKET_TYPE_AV01_ACTIVITY, KA_PACKET_TYPE_AV02_ACTIVITY})
        store.extractFrame(3, k, 0);
    EXPECT_TRUE(rasters.isEmpty());

    // The oldest frame held has no previous packet.
    store.extractFrame(2, KA_PACKET_TYPE_ORIGINAL, 0);
    ASSERT_EQ(rasters.size(), 1);
    EXPECT_EQ(rasters[0].packet.frameno(), 2);
    // The previous packet would be frame 1, which was dropped; an invalid packet with frame number
    // -1 stands in its place.
    EXPECT_FALSE(rasters[0].packetPrev.isValid());
    EXPECT_EQ(rasters[0].packetPrev.frameno(), -1);
}

// ---- result kinds and the cache ---------------------------------------------

class ExtractKind : public Extract, public ::testing::WithParamInterface<KaPacketTypeEnum>
{
};

TEST_P(ExtractKind, EveryRasterComesFromTheResultsMatrix)
{
    const KaPacketTypeEnum kind = GetParam();
    storeFrames({2, 2});
    attachResult(0);
    attachResult(1);
    // The three requests use different shifts, so each raster is checked against its own rotation
    // as well as against the fraction of its kind.
    store.extractFrame(1, kind, 200);
    store.extractRow(1, 1, kind, QSize(1024, kRing), 512);
    store.extractColumn(5, 1, kind, QSize(kRing, 0), 0);
    ASSERT_EQ(rasters.size(), 3);
    // Shift 200 brings channel 824 to column 0 and channel 0 to column 200; in the row raster
    // below, shift 512 brings channel 512 to column 0.
    EXPECT_EQ(rasters[0].data[0], expected(1, kind, 0, 824));
    EXPECT_EQ(rasters[0].data[1024 + 200], expected(1, kind, 1, 0));
    EXPECT_EQ(rasters[1].data[0], expected(0, kind, 1, 512));
    EXPECT_EQ(rasters[1].data[1024 + 512], expected(1, kind, 1, 0));
    // In a column raster the gate picks the line and the frame the position within it: index 1 is
    // gate 0 of frame 1, index kRing is gate 1 of frame 0.
    EXPECT_EQ(rasters[2].data[0 * kRing + 1], expected(1, kind, 0, 5));
    EXPECT_EQ(rasters[2].data[1 * kRing + 0], expected(0, kind, 1, 5));
    // The packets carry the result along.
    EXPECT_TRUE(rasters[0].packet.hasResult());
    EXPECT_TRUE(rasters[0].packetPrev.hasResult());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExtractKind,
                         ::testing::Values(KA_PACKET_TYPE_ORIGINAL_FILTERED, KA_PACKET_TYPE_AV_BG,
                                           KA_PACKET_TYPE_AV_NORMALIZED, KA_PACKET_TYPE_LIVE_SYMHALF));

TEST_F(Extract, ResultKindsFollowTheAttachedResultAndItsCache)
{
    storeFrames({2});
    attachResult(0);
    // A caller's first request fills the stored packet's cache; extractions
    // agree with it and leave it as it is.
    QSharedPointer<NyMatrixFloat> cached;
    {
        // The store's mutex guards direct access to its packets. The lock lives in its own block
        // because the extractions below take the same mutex, and a std::mutex cannot be locked
        // twice by one thread.
        std::lock_guard<std::mutex> lock(store.mutex());
        cached = store.at(0).matrix(KA_PACKET_TYPE_AV_BG);
    }
    store.extractFrame(0, KA_PACKET_TYPE_AV_BG, 0);
    store.extractRow(1, 0, KA_PACKET_TYPE_AV_BG, QSize(1024, 1), 0);
    ASSERT_EQ(rasters.size(), 2);
    // A step of 97 samples 11 channels, 0 to 970. Index 1024 + c is gate 1 of the full frame,
    // while the row raster holds gate 1 as its first line.
    for (int c = 0; c < 1024; c += 97) {
        EXPECT_EQ(rasters[0].data[1024 + c], (*cached)(1, c)) << c;
        EXPECT_EQ(rasters[1].data[c], (*cached)(1, c)) << c;
    }
    {
        std::lock_guard<std::mutex> lock(store.mutex());
        // Compares the pointers, not the values: the stored packet must still hold the very matrix
        // made by the first request.
        EXPECT_EQ(store.at(0).matrix(KA_PACKET_TYPE_AV_BG), cached);
    }
    // The emitted copy builds its own matrix, with the same values.
    const QSharedPointer<NyMatrixFloat> own = rasters[0].packet.matrix(KA_PACKET_TYPE_AV_BG);
    EXPECT_NE(own, cached);
    EXPECT_EQ(*own, *cached);

    // A new result: the extractions show its values, the cache is made anew.
    store.onAlarmCalculated(0, makeResult(2, 500000));
    store.extractFrame(0, KA_PACKET_TYPE_AV_BG, 0);
    // Leaving out 1023 channels on the left keeps channel 1023 alone, so the sum is one value less
    // 1: 501023.5 - 1 = 501022.5.
    store.extractRgSum(0, KA_PACKET_TYPE_AV_BG, 1023, 0, 0);
    ASSERT_EQ(rasters.size(), 3);
    EXPECT_EQ(rasters[2].data[1], frameValue(500000, 0, 1) + 0.5f);
    ASSERT_EQ(sums.size(), 1);
    EXPECT_EQ(sums[0][0].x(), frameValue(500000, 0, 1023) + 0.5f - 1.0f);
    std::lock_guard<std::mutex> lock(store.mutex());
    // Asks the stored packet itself: a cache kept from the first result would still give 1.5 here
    // instead of 500001.5.
    EXPECT_EQ((*store.at(0).matrix(KA_PACKET_TYPE_AV_BG))(0, 1), frameValue(500000, 0, 1) + 0.5f);
}

// ---- row ------------------------------------------------------------------

// Results as the engine makes them: the normalised frame and the symmetric
// half follow from the current frame and the background. A row or column of
// them over every frame is read without making them, with the values the
// made matrices hold; a frame with fewer gates shows its last one.
TEST_F(Extract, DerivedKindsAreReadWithoutMakingTheirMatrices)
{
    storeFrames({3, 2, 3});
    std::vector<KaAlarmResultSharedPtr> results;
    for (int n = 0; n < 3; ++n) {
        const int gates = mGates[n];
        KaAlarmResultSharedPtr r(new NyAlarmResult(gates));
        NyMatrixFloat cur(gates, 1024);
        NyMatrixFloat bg(gates, 1024);
        for (int g = 0; g < gates; ++g) {
            for (int c = 0; c < 1024; ++c) {
                // The remainder makes the values jump from channel to channel, so a read from a
                // neighbouring channel gives a different number.
                cur(g, c) = float(3 * n + 7 * g + (c * 131) % 997);
                bg(g, c) = c % 3 == 0 ? 0.5f : float(1 + (c * 17 + g) % 29);
            }
        }
        r->setFrameCurrent(cur);
        r->setAvBGframe(bg);
        // setKind() only records how the matrix follows from the others; no values are set here.
        // Frame 1 takes its symmetric half from the current frame and the others from the
        // normalised one, so a single raster has to mix both rules.
        r->mAVNormFrame.setKind(NyDerivedMatrix::Normalised);
        r->mLiveSymHalfFrame.setKind(n == 1 ? NyDerivedMatrix::SymHalfOfCurrent : NyDerivedMatrix::SymHalfOfNormalised);
        store.onAlarmCalculated(n, r);
        // Shares the object the store holds, so the test can see whether an extraction made a
        // matrix in it.
        results.push_back(r);
    }
    for (KaPacketTypeEnum kind : {KA_PACKET_TYPE_AV_NORMALIZED, KA_PACKET_TYPE_LIVE_SYMHALF}) {
        rasters.clear();
        store.extractRow(2, 2, kind, QSize(1024, 3), 0);
        // Column 700 for the normalised frame and 700 - 300 = 400 for the symmetric half.
        store.extractColumn(700 - 300 * (kind == KA_PACKET_TYPE_LIVE_SYMHALF), 2, kind, QSize(3, 0), 0);
        ASSERT_EQ(rasters.size(), 2);
        // This has to be checked before the comparison below, because avNormframe() and
        // liveSymHalfFrame() make the matrix they return.
        for (const KaAlarmResultSharedPtr& r : results)
            EXPECT_FALSE((kind == KA_PACKET_TYPE_AV_NORMALIZED ? r->mAVNormFrame : r->mLiveSymHalfFrame).isMade());
        const int column = kind == KA_PACKET_TYPE_LIVE_SYMHALF ? 400 : 700;
        for (int n = 0; n < 3; ++n) {
            const NyMatrixFloat& made = kind == KA_PACKET_TYPE_AV_NORMALIZED ? results[size_t(n)]->avNormframe()
                                                                             : results[size_t(n)]->liveSymHalfFrame();
            // Gate 2 where the frame has it; frame 1 has two rows and gives min(2, 1) = 1.
            const int gate = std::min(2, int(made.rows()) - 1);
            for (int c = 0; c < 1024; ++c)
                ASSERT_EQ(rasters[0].data[n * 1024 + c], double(made(gate, c))) << kind << " " << n << " " << c;
            // The loop ends at the rows of this frame, so the line that frame 1 cannot fill is
            // left out of the comparison.
            for (int g = 0; g < made.rows(); ++g)
                ASSERT_EQ(rasters[1].data[g * 3 + n], double(made(g, column))) << kind << " " << n << " " << g;
        }
    }
}

TEST_F(Extract, RowIndexIsClampedToEveryFramesGates)
{
    storeFrames({4, 2});
    // Each frame is clamped by its own gate count: index 100 becomes gate 3 in the first frame and
    // gate 1 in the second.
    store.extractRow(100, 0, KA_PACKET_TYPE_ORIGINAL, QSize(1024, 2), 0);
    store.extractRow(-7, 0, KA_PACKET_TYPE_ORIGINAL, QSize(1024, 2), 0);
    ASSERT_EQ(rasters.size(), 2);
    EXPECT_EQ(rasters[0].data[10], expected(0, KA_PACKET_TYPE_ORIGINAL, 3, 10));
    EXPECT_EQ(rasters[0].data[1024 + 10], expected(1, KA_PACKET_TYPE_ORIGINAL, 1, 10));
    // A negative index shows the first range gate.
    EXPECT_EQ(rasters[1].data[10], expected(0, KA_PACKET_TYPE_ORIGINAL, 0, 10));
    EXPECT_EQ(rasters[1].data[1024 + 10], expected(1, KA_PACKET_TYPE_ORIGINAL, 0, 10));
}

TEST_F(Extract, RowOfAnEmptyStoreIsZeros)
{
    // Unlike a frame request, a row request is answered even when nothing is held: the requested
    // size decides the raster, and both packets are invalid.
    store.extractRow(0, 0, KA_PACKET_TYPE_ORIGINAL, QSize(1024, kRing), 200);
    ASSERT_EQ(rasters.size(), 1);
    EXPECT_EQ(rasters[0].width, 1024);
    EXPECT_EQ(rasters[0].plotHeight, kRing);
    EXPECT_EQ(rasters[0].data, QVector<double>(1024 * kRing, 0.0));
    EXPECT_FALSE(rasters[0].packet.isValid());
    EXPECT_FALSE(rasters[0].packetPrev.isValid());
}

TEST_F(Extract, RowLinesFollowTheFramesAndTheirKinds)
{
    storeFrames({1, 1, 1});
    attachResult(0);
    attachResult(2);
    // More frames than the minimum height: one line per frame held.
    store.extractRow(0, 1, KA_PACKET_TYPE_AV_NORMALIZED, QSize(1024, 1), 0);
    ASSERT_EQ(rasters.size(), 1);
    const Raster& r = rasters[0];
    ASSERT_EQ(r.data.size(), 3 * 1024);
    EXPECT_EQ(r.data[7], expected(0, KA_PACKET_TYPE_AV_NORMALIZED, 0, 7));
    // A frame without the kind keeps its line, filled with zeros, so that line numbers still match
    // frames.
    EXPECT_EQ(r.data.mid(1024, 1024), QVector<double>(1024, 0.0)); // frame 1 has no result
    EXPECT_EQ(r.data[2048 + 7], expected(2, KA_PACKET_TYPE_AV_NORMALIZED, 0, 7));
    EXPECT_EQ(r.packet.frameno(), 1);
    EXPECT_EQ(r.packetPrev.frameno(), 0);
}

TEST_F(Extract, ShortRowLinesRotateWithinThemselves)
{
    storeFrames({1});
    // With a line shorter than a spectrum, the first 100 channels rotate among themselves: at
    // shift 30, column 0 shows channel 70, not 994.
    store.extractRow(0, 0, KA_PACKET_TYPE_ORIGINAL, QSize(100, 1), 30);
    store.extractRow(0, 0, KA_PACKET_TYPE_ORIGINAL, QSize(100, 1), 512); // more than the line holds
    store.extractRow(0, 0, KA_PACKET_TYPE_ORIGINAL, QSize(2000, 1), 200);
    ASSERT_EQ(rasters.size(), 3);
    ASSERT_EQ(rasters[0].data.size(), 100);
    for (int c = 0; c < 100; ++c) {
        EXPECT_EQ(rasters[0].data[c], double((c - 30 + 100) % 100)) << c;
        // Shift 512 on a line of 100 is the same as 512 % 100 = 12, so column 0 shows channel 88.
        EXPECT_EQ(rasters[1].data[c], double((c - 12 + 100) % 100)) << c;
    }
    // A line longer than a spectrum: the rotated spectrum, then zeros.
    ASSERT_EQ(rasters[2].data.size(), 2000);
    EXPECT_EQ(rasters[2].width, 2000);
    EXPECT_EQ(rasters[2].data[0], 824.0);
    EXPECT_EQ(rasters[2].data[1023], 823.0);
    // The spectrum rotates within its own 1024 values and not within the longer line; the
    // remaining 976 values are not touched by the shift.
    EXPECT_EQ(rasters[2].data.mid(1024), QVector<double>(2000 - 1024, 0.0));
}

TEST_F(Extract, RingThatWrappedKeepsFrameOrder)
{
    storeFrames({1, 1, 1, 1, 1, 1});
    // Leaves frames 4 and 5 in the last two slots, so that the next three have to start again at
    // slot 0.
    store.dropFrames(4);
    storeFrames({1, 1, 1}); // frames 6 to 8 in slots 0 to 2
    store.extractRow(0, 7, KA_PACKET_TYPE_ORIGINAL, QSize(1024, kRing), 0);
    store.extractColumn(3, 7, KA_PACKET_TYPE_ORIGINAL, QSize(kRing, 0), 0);
    ASSERT_EQ(rasters.size(), 2);
    // Five frames are held, 4 to 8. Reading the slots in memory order would put frame 6 first;
    // line i has to be frame 4 + i.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rasters[0].data[i * 1024 + 3], expected(4 + i, KA_PACKET_TYPE_ORIGINAL, 0, 3)) << i;
        EXPECT_EQ(rasters[1].data[i], expected(4 + i, KA_PACKET_TYPE_ORIGINAL, 0, 3)) << i;
    }
    EXPECT_EQ(rasters[0].packet.frameno(), 7);
    EXPECT_EQ(rasters[0].packetPrev.frameno(), 6);
}

// ---- column -----------------------------------------------------------------

TEST_F(Extract, ColumnChannelIsClampedAndShifted)
{
    storeFrames({1});
    const struct
    {
        // The column is clamped to 0..1023 first and shifted afterwards. Column 2000 at shift 200
        // becomes 1023 and then 823; shifting first would end at channel 776.
        int column;
        int shift;
        int source;
    } cases[] = {{1010, 0, 1010}, {100, 200, 924}, {100, 512, 612}, {2000, 0, 1023}, {2000, 200, 823}, {-5, 0, 0}};
    for (const auto& c : cases)
        store.extractColumn(c.column, 0, KA_PACKET_TYPE_ORIGINAL, QSize(1, 0), c.shift);
    ASSERT_EQ(rasters.size(), int(std::size(cases)));
    for (int i = 0; i < rasters.size(); ++i) {
        ASSERT_EQ(rasters[i].data.size(), 1);
        EXPECT_EQ(rasters[i].data[0], double(cases[i].source)) << "case " << i;
    }
}

TEST_F(Extract, ColumnHasAtMost128Lines)
{
    // More gates than the limit of 128, in both frames, so the limit rather than the first frame's
    // gate count decides the height.
    storeFrames({200, 200});
    store.extractColumn(0, 1, KA_PACKET_TYPE_ORIGINAL, QSize(kRing, 0), 0);
    ASSERT_EQ(rasters.size(), 1);
    EXPECT_EQ(rasters[0].plotHeight, 128);
    EXPECT_EQ(rasters[0].width, kRing);
    ASSERT_EQ(rasters[0].data.size(), 128 * kRing);
    // Last line of the raster, second frame: gate 127 is still shown, gates 128 to 199 are not.
    EXPECT_EQ(rasters[0].data[127 * kRing + 1], expected(1, KA_PACKET_TYPE_ORIGINAL, 127, 0));
}

TEST_F(Extract, ColumnWithoutTheKindIsAnEmptyRaster)
{
    storeFrames({2, 2, 2});
    // No frame has the kind, so there is no gate count to size the lines by. The answer still goes
    // out, with empty data, the full 128 as its height and the requested packet.
    store.extractColumn(10, 2, KA_PACKET_TYPE_AV_BG, QSize(2, 0), 0);
    store.extractColumn(10, 2, KA_PACKET_TYPE_AV01_ACTIVITY, QSize(2, 0), 0);
    ASSERT_EQ(rasters.size(), 2);
    for (const Raster& r : rasters) {
        EXPECT_TRUE(r.data.isEmpty());
        EXPECT_EQ(r.plotHeight, 128);
        EXPECT_EQ(r.width, 3); // the frames held outnumber the minimum
        EXPECT_EQ(r.plotWidth, kRing);
        EXPECT_EQ(r.packet.frameno(), 2);
    }
}

TEST_F(Extract, ColumnFirstFrameWithTheKindFixesTheLines)
{
    storeFrames({5, 2, 3});
    attachResult(1);
    attachResult(2);
    // Frame 0 has 5 gates but no background, so it is passed over when the height is chosen: frame
    // 1 sets it to 2, and the third gate of frame 2 is cut off. With a minimum of 0 the width is
    // the 3 frames held.
    store.extractColumn(0, 9, KA_PACKET_TYPE_AV_BG, QSize(0, 0), 0);
    ASSERT_EQ(rasters.size(), 1);
    const Raster& r = rasters[0];
    EXPECT_EQ(r.plotHeight, 2);
    ASSERT_EQ(r.data.size(), 2 * 3);
    EXPECT_EQ(r.data[0], 0.0); // frame 0 has no result
    EXPECT_EQ(r.data[1], expected(1, KA_PACKET_TYPE_AV_BG, 0, 0));
    EXPECT_EQ(r.data[3 + 2], expected(2, KA_PACKET_TYPE_AV_BG, 1, 0));
    EXPECT_FALSE(r.packet.isValid()); // frame 9 is not held
}

// ---- range-gate sum -----------------------------------------------------------

TEST_F(Extract, RangeGateSumOverTheChannelsLeft)
{
    storeFrames({2});
    const struct
    {
        // left and right are the numbers of channels left out at each end: first = left and last =
        // 1023 - right, as in {100, 200}, which sums channels 100 to 823. Both are clamped to
        // 0..1023, so -5 leaves out nothing and 2000 keeps the last channel.
        int left;
        int right;
        int first;
        int last;
    } cases[] = {{0, 0, 0, 1023},       {1023, 0, 1023, 1023}, {0, 1023, 0, 0},     {-5, -7, 0, 1023},
                 {2000, 0, 1023, 1023}, {512, 511, 512, 512},  {100, 200, 100, 823}};
    for (const auto& c : cases) {
        sums.clear();
        store.extractRgSum(0, KA_PACKET_TYPE_ORIGINAL, c.left, c.right, 0);
        ASSERT_EQ(sums.size(), 1) << c.left << "/" << c.right;
        ASSERT_EQ(sums[0].size(), 2);
        // Each channel counts as its value less 1. For {100, 200} and gate 0 that is 334126 for
        // the 724 channels, less 724, giving 333402.
        for (int g = 0; g < 2; ++g) {
            double want = 0;
            for (int ch = c.first; ch <= c.last; ++ch)
                want += frameValue(0, g, ch) - 1.0;
            EXPECT_EQ(sums[0][g], QPointF(want, g)) << c.left << "/" << c.right << " gate " << g;
        }
    }
}

TEST_F(Extract, RangeGateSumWithoutChannelsFrameOrKindEmitsNothing)
{
    storeFrames({2});
    // Leaving out 600 and 500 channels puts the first at 600 and the last at 523, so no channel is
    // left; with 512 on both sides the last, 511, lies just below the first.
    store.extractRgSum(0, KA_PACKET_TYPE_ORIGINAL, 600, 500, 0);
    store.extractRgSum(0, KA_PACKET_TYPE_ORIGINAL, 512, 512, 0);
    store.extractRgSum(1, KA_PACKET_TYPE_ORIGINAL, 0, 0, 0);
    store.extractRgSum(0, KA_PACKET_TYPE_LIVE_SYMHALF, 0, 0, 0);
    store.extractRgSum(0, KA_PACKET_TYPE_AV02_ACTIVITY, 0, 0, 0);
    EXPECT_TRUE(sums.isEmpty());
    attachResult(0);
    store.extractRgSum(0, KA_PACKET_TYPE_LIVE_SYMHALF, 1023, 0, 0);
    ASSERT_EQ(sums.size(), 1);
    // Channel 1023 of gate 1 alone: 1024 + 1023 + 0.125 - 1 = 2046.125.
    EXPECT_EQ(sums[0][1], QPointF(expected(0, KA_PACKET_TYPE_LIVE_SYMHALF, 1, 1023) - 1.0, 1));
}

// ---- live values ------------------------------------------------------------------

KaAlarmResultSharedPtr liveResult()
{
    KaAlarmResultSharedPtr r(new NyAlarmResult(3));
    NyLiveData& live = r->mLiveData;
    live.mChannel0 = {10, 65535, 0};
    live.mLive = {1, 2, 3};
    // Velocities are held in tenths: 123 is shown as 12.3 and 65535 as 6553.5. The activity and
    // channel 0 series are taken as they are, so a 65535 there stays 65535.
    live.mMainVelocities = {123, 0, 65535};
    // Shorter than the three gates on purpose of the case: the number of points follows the
    // series, not the gate count.
    live.mMaxVelocities = {5, 15};
    // the median stays empty: switched off
    return r;
}

struct LiveCase
{
    // The plot asked for, with the x values expected in the order of the gates. An empty list
    // means an answer without points.
    KaActivityPlotId id;
    QVector<double> values;
};

void PrintTo(const LiveCase& c, std::ostream* os)
{
    *os << "plot " << int(c.id);
}

class ExtractLive : public Extract, public ::testing::WithParamInterface<LiveCase>
{
};

TEST_P(ExtractLive, OnePointPerRangeGate)
{
    storeFrames({3});
    store.onAlarmCalculated(0, liveResult());
    store.extractLive(0, GetParam().id);
    ASSERT_EQ(lives.size(), 1);
    EXPECT_EQ(liveIds[0], GetParam().id);
    const QVector<double>& want = GetParam().values;
    ASSERT_EQ(lives[0].size(), want.size());
    for (int i = 0; i < want.size(); ++i) {
        // Dividing by ten can round, so x allows for the last bits; y is the plain index of the
        // gate and has to match exactly.
        EXPECT_DOUBLE_EQ(lives[0][i].x(), want[i]) << i;
        EXPECT_EQ(lives[0][i].y(), i);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Series, ExtractLive,
    ::testing::Values(LiveCase{KA_PLOT_CHANNEL0, {10, 65535, 0}}, LiveCase{KA_PLOT_ACTIVITY, {1, 2, 3}},
                      LiveCase{KA_PLOT_MAINVELOCITY, {12.3, 0, 6553.5}}, LiveCase{KA_PLOT_MAXVELOCITY, {0.5, 1.5}},
                      LiveCase{KA_PLOT_MEDIANVELOCITY, {}}, LiveCase{KA_PLOT_AV00, {}}, LiveCase{KA_PLOT_AV02, {}},
                      LiveCase{KA_PLOT_WL0, {}}, LiveCase{KA_PLOT_RAIN0, {}}));

TEST_F(Extract, LiveAlwaysAnswers)
{
    storeFrames({3, 3});
    store.onAlarmCalculated(1, liveResult());
    // The signal goes out even with nothing to show, here with an empty list: frame 0 is held but
    // has no result, and frame 2 was never stored.
    store.extractLive(0, KA_PLOT_CHANNEL0); // no result
    store.extractLive(2, KA_PLOT_CHANNEL0); // not held
    ASSERT_EQ(lives.size(), 2);
    EXPECT_TRUE(lives[0].isEmpty());
    EXPECT_TRUE(lives[1].isEmpty());

    // liveData() hands back the caller's default when it has no series, be it for want of a frame,
    // a result or, for the rain plot, a series of that kind. It is called here with the store's
    // mutex held.
    const QVector<QPointF> def = {QPointF(1, 2)};
    std::lock_guard<std::mutex> lock(store.mutex());
    EXPECT_EQ(store.liveData(0, KA_PLOT_CHANNEL0, def), def);
    EXPECT_EQ(store.liveData(2, KA_PLOT_CHANNEL0, def), def);
    EXPECT_EQ(store.liveData(1, KA_PLOT_RAIN0, def), def);
    EXPECT_EQ(store.liveData(1, KA_PLOT_ACTIVITY, def), (QVector<QPointF>{{1, 0}, {2, 1}, {3, 2}}));
}

// ---- threads ------------------------------------------------------------------------

// Extractions on other threads while the loop stores frames and results are
// attached: every answer is whole and consistent with the frames held.
TEST_F(Extract, ConcurrentWithStoringAndResults)
{
    // Written by the direct connection on the extractor thread and read by the test thread, hence
    // atomic.
    std::atomic<int> answers{0};
    std::atomic<bool> bad{false};
    // Removes the fixture's collectors, whose lists have no lock and would now be filled from the
    // extractor thread.
    QObject::disconnect(&store, nullptr, nullptr, nullptr);
    QObject::connect(
        &store, &KaFrameStore::valueExtracted, &store,
        [&](const KaFrameStore::RasterResult& r) {
            // A whole raster consists of complete lines. Empty data passes too, since 0 is a
            // multiple of any width: a column request without its kind is answered that way.
            if (r.width <= 0 || r.plotData.size() % r.width != 0)
                bad = true;
            ++answers;
        },
        Qt::DirectConnection);
    std::atomic<bool> stop{false};
    std::thread extractor([&] {
        while (!stop) {
            // The number may be -1 before the first frame, or belong to a frame dropped by the
            // time it is extracted; both have to end in an empty answer or in none.
            const int n = store.framenoEnd() - 1;
            store.extractFrame(n, KA_PACKET_TYPE_AV_NORMALIZED, 200);
            store.extractRow(1, n, KA_PACKET_TYPE_ORIGINAL, QSize(1024, kRing), 512);
            store.extractColumn(7, n, KA_PACKET_TYPE_AV_BG, QSize(kRing, 0), 200);
            store.extractRgSum(n, KA_PACKET_TYPE_ORIGINAL, 10, 10, 0);
            store.extractLive(n, KA_PLOT_CHANNEL0);
        }
    });
    // Each round ends with an empty store, so the three new frames fit into the ring of 6, and the
    // numbers go on into other slots.
    for (int round = 0; round < 10; ++round) {
        const int first = store.framenoEnd();
        storeFrames({2, 2, 2});
        for (int n = first; n < first + 3; ++n)
            attachResult(n);
        store.dropFrames(3);
    }
    // The extractor uses the store and the local atomics, so it is stopped and joined before they
    // are read for the last time or go out of scope.
    stop = true;
    extractor.join();
    EXPECT_FALSE(bad);
    EXPECT_GT(answers.load(), 0);
}

// The store, the alarm task and the window take the frames mutex too: an
// extraction holds it only to copy the packets it reads, so it is free again
// when the answer goes out (the pass over the ring lies between the two).
TEST_F(Extract, EveryAnswerGoesOutWithTheFramesMutexFree)
{
    storeFrames({4, 4, 4});
    for (int n = 0; n < 3; ++n)
        attachResult(n);
    QObject::disconnect(&store, nullptr, nullptr, nullptr);
    QStringList held;
    int answers = 0;
    // Runs inside the emit, as the connections are direct. A try_lock that succeeds shows the
    // mutex is free and is undone at once; otherwise the name of the extraction is kept for the
    // failure message.
    auto check = [&](const char* what) {
        ++answers;
        if (!store.mutex().try_lock()) {
            held << QString::fromLatin1(what);
            return;
        }
        store.mutex().unlock();
    };
    // Captured by reference, so the three connections made once report whichever extraction the
    // loop below is running.
    const char* current = "";
    QObject::connect(
        &store, &KaFrameStore::valueExtracted, &store, [&] { check(current); }, Qt::DirectConnection);
    QObject::connect(
        &store, &KaFrameStore::rgSumExtracted, &store, [&] { check(current); }, Qt::DirectConnection);
    QObject::connect(
        &store, &KaFrameStore::infoExtracted, &store, [&] { check(current); }, Qt::DirectConnection);
    const struct
    {
        const char* name;
        std::function<void()> run;
    } extractions[] = {
        {"frame", [&] { store.extractFrame(1, KA_PACKET_TYPE_AV_NORMALIZED, 0); }},
        {"row", [&] { store.extractRow(2, 1, KA_PACKET_TYPE_ORIGINAL, QSize(1024, kRing), 0); }},
        {"column", [&] { store.extractColumn(7, 1, KA_PACKET_TYPE_AV_BG, QSize(kRing, 0), 0); }},
        {"range-gate sum", [&] { store.extractRgSum(1, KA_PACKET_TYPE_ORIGINAL, 10, 10, 0); }},
        {"live", [&] { store.extractLive(1, KA_PLOT_CHANNEL0); }},
    };
    for (const auto& e : extractions) {
        current = e.name;
        e.run();
    }
    // One answer from each of the five extractions. Without this count, an extraction that emitted
    // nothing would pass unnoticed.
    EXPECT_EQ(answers, 5);
    EXPECT_TRUE(held.isEmpty()) << held.join(QStringLiteral(", ")).toStdString();
}

// Results as the engine makes them by default: the current frame is the
// frame fed, the normalised frame and the symmetric half follow from it and
// the background. The extractions read them value by value and row by row:
// the answers equal the matrices made on request, and nothing they read is
// kept, by the packets or the results.
TEST_F(Extract, ResultKindsMadeFromTheFrameAreReadWithoutKeepingThem)
{
    storeFrames({3, 3, 3});
    for (int n = 0; n < 3; ++n) {
        KaAlarmResultSharedPtr r(new NyAlarmResult(3));
        r->setFrameCurrentOfFrame(store.valueFrame(n, NyFrame()), n == 1 ? 2 : 0);
        // Half the frame's base, so the background differs from the frame and the normalised
        // values do not all come out alike.
        r->setAvBGframe(kindMatrix(3, baseOf(n) / 2, KA_PACKET_TYPE_AV_BG));
        r->mAVNormFrame.setKind(NyDerivedMatrix::Normalised);
        r->mLiveSymHalfFrame.setKind(NyDerivedMatrix::SymHalfOfNormalised);
        store.onAlarmCalculated(n, r);
    }
    // Adds up what the stored packets themselves hold, under the store's mutex; together with
    // heldBytes() it shows whether an extraction left a matrix behind.
    auto heldPacketBytes = [this] {
        std::lock_guard<std::mutex> lock(store.mutex());
        qint64 n = 0;
        for (int f = store.framenoBegin(); f < store.framenoEnd(); ++f)
            n += store.at(f).memoryBytes();
        return n;
    };
    // Both figures are taken once the results are attached and before the first extraction, and
    // serve as the reference for all kinds.
    const qint64 held = store.heldBytes();
    const qint64 packets = heldPacketBytes();
    const KaPacketTypeEnum kinds[] = {KA_PACKET_TYPE_ORIGINAL, KA_PACKET_TYPE_ORIGINAL_FILTERED, KA_PACKET_TYPE_AV_BG,
                                      KA_PACKET_TYPE_AV_NORMALIZED, KA_PACKET_TYPE_LIVE_SYMHALF};
    for (KaPacketTypeEnum k : kinds) {
        rasters.clear();
        sums.clear();
        store.extractFrame(1, k, 200);
        store.extractRow(2, 1, k, QSize(1024, kRing), 0);
        store.extractColumn(900, 1, k, QSize(kRing, 0), 200);
        store.extractRgSum(1, k, 5, 7, 0);
        ASSERT_EQ(rasters.size(), 3) << k;
        ASSERT_EQ(sums.size(), 1) << k;
        // Checked before any matrix is made for comparison. The next kinds are held against the
        // same figures, so the matrices made from copies below must not show up in them either.
        EXPECT_EQ(store.heldBytes(), held) << k;
        EXPECT_EQ(heldPacketBytes(), packets) << k;
        // Copies of the packets make the matrices the answers must show.
        std::vector<QSharedPointer<NyMatrixFloat>> m;
        for (int n = 0; n < 3; ++n)
            m.push_back(store.value(n, KaPacket()).matrix(k));
        const Raster& frame = rasters[0];
        const Raster& row = rasters[1];
        const Raster& column = rasters[2];
        // The frame was asked for at shift 200, so its columns are turned back into channels; the
        // row below was extracted unshifted and is compared directly.
        for (int g = 0; g < 3; ++g)
            for (int c = 0; c < 1024; c += 13)
                ASSERT_EQ(frame.data[g * 1024 + c], (*m[1])(g, sourceChannel(c, 200))) << k << " " << g << " " << c;
        for (int n = 0; n < 3; ++n) {
            for (int c = 0; c < 1024; c += 7)
                ASSERT_EQ(row.data[n * 1024 + c], (*m[size_t(n)])(2, c)) << k << " " << n << " " << c;
            // Column 900 at shift 200 is channel 700.
            for (int g = 0; g < 3; ++g)
                ASSERT_EQ(column.data[g * column.width + n], (*m[size_t(n)])(g, sourceChannel(900, 200)))
                    << k << " " << n << " " << g;
        }
        // Leaving out 5 and 7 channels keeps 1024 - 12 = 1012 of them, channels 5 to 1016. Each
        // counts less 1, so 1012 comes off the sum of the row.
        for (int g = 0; g < 3; ++g)
            EXPECT_EQ(sums[0][g].x(), double(m[1]->row(g).segment(5, 1024 - 12).sum() - 1012.0f)) << k << " " << g;
    }
}

} // namespace
