// The packet: the frame, the matrices made from it and its result on
// request, the readers that keep nothing, and the per-object matrix cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "kapacket.h"
#include "support.h"

using namespace enginetest;

namespace {

// A result whose four matrices have `rows` rows, each filled with its own value.
KaAlarmResultSharedPtr makeResult(int rows, float base = 1.0f)
{
    // The four matrices get base, base + 1, base + 2 and base + 3, so a value tells which matrix
    // it came from: a base of 10 gives 10, 11, 12 and 13. With rows 0 all four are empty.
    KaAlarmResultSharedPtr r(new KaAlarmResult(rows));
    r->setFrameCurrent(NyMatrixFloat::Constant(rows, RRD_NR_SAMPLES, base));
    r->setAvBGframe(NyMatrixFloat::Constant(rows, RRD_NR_SAMPLES, base + 1));
    r->setAvNormframe(NyMatrixFloat::Constant(rows, RRD_NR_SAMPLES, base + 2));
    r->setLiveSymHalfFrame(NyMatrixFloat::Constant(rows, RRD_NR_SAMPLES, base + 3));
    return r;
}

const KaPacketTypeEnum kAllKinds[] = {KA_PACKET_TYPE_ORIGINAL,      KA_PACKET_TYPE_ORIGINAL_FILTERED,
                                      KA_PACKET_TYPE_AV00_ACTIVITY, KA_PACKET_TYPE_AV01_ACTIVITY,
                                      KA_PACKET_TYPE_AV02_ACTIVITY, KA_PACKET_TYPE_AV_BG,
                                      KA_PACKET_TYPE_AV_NORMALIZED, KA_PACKET_TYPE_LIVE_SYMHALF};

// The kinds a result provides, in the order of the values makeResult fills in. The cache test
// walks this list next to its expected values, so the order must stay.
const KaPacketTypeEnum kResultKinds[] = {KA_PACKET_TYPE_ORIGINAL_FILTERED, KA_PACKET_TYPE_AV_BG,
                                         KA_PACKET_TYPE_AV_NORMALIZED, KA_PACKET_TYPE_LIVE_SYMHALF};

} // namespace

TEST(Packet, DefaultIsEmpty)
{
    KaPacket p;
    EXPECT_FALSE(p.isValid());
    EXPECT_FALSE(p.hasFrame());
    EXPECT_FALSE(p.hasResult());
    EXPECT_EQ(p.frameno(), -1);
    EXPECT_TRUE(p.url().isNull());
    for (KaPacketTypeEnum k : kAllKinds)
        EXPECT_FALSE(p.contains(k)) << k;
    // A number outside the enum's kinds is answered with false; contains() can be asked about any
    // of them without stopping the program.
    EXPECT_FALSE(p.contains(KaPacketTypeEnum(8)));
    EXPECT_TRUE(p.matrix(KA_PACKET_TYPE_ORIGINAL).isNull());
}

// A packet holds the frame alone; its float matrix is made when asked for,
// once per packet object, and counted only then.
TEST(Packet, FrameMatrixIsMadeOnRequest)
{
    // Each sample is start + gate * 1024 + column, so every position has its own value: start 7,
    // gate 2, column 1023 gives 7 + 2048 + 1023 = 3078.
    const NyFrame fr = makeFrame(3, 7);
    KaPacket p(fr, 0);
    EXPECT_TRUE(p.isValid());
    EXPECT_TRUE(p.contains(KA_PACKET_TYPE_ORIGINAL));
    for (KaPacketTypeEnum k : kResultKinds)
        EXPECT_FALSE(p.contains(k)) << k;
    // Taken before the first matrix() call, so that the growth caused by the matrix can be
    // measured.
    const qint64 frameOnly = p.memoryBytes();
    const QSharedPointer<NyMatrixFloat> m = p.matrix(KA_PACKET_TYPE_ORIGINAL);
    ASSERT_FALSE(m.isNull());
    ASSERT_EQ(m->rows(), 3);
    EXPECT_EQ((*m)(0, 0), 7.0f);
    EXPECT_EQ((*m)(2, 1023), float(7 + 2 * 1024 + 1023));
    EXPECT_TRUE(p.frame() == fr);
    EXPECT_EQ(p.matrix(KA_PACKET_TYPE_ORIGINAL), m);
    // The packet grows by the float data alone: 3 rows of 1024 floats at 4 bytes are 12288 bytes.
    EXPECT_EQ(p.memoryBytes(), frameOnly + qint64(m->size()) * qint64(sizeof(float)));

    KaPacket copy(p);
    EXPECT_TRUE(copy.frame() == fr);
    EXPECT_EQ(copy.memoryBytes(), frameOnly);
    const QSharedPointer<NyMatrixFloat> own = copy.matrix(KA_PACKET_TYPE_ORIGINAL);
    // The first matrix is still held by m, so its address cannot be reused and different pointers
    // do mean two matrices.
    EXPECT_NE(own, m);
    EXPECT_TRUE(*own == *m);
}

// The readers that keep nothing give the values of the matrices made on
// request, for every kind, and leave the packet's memory as it was.
TEST(Packet, ReadersMatchTheMatricesAndKeepNothing)
{
    const int gates = 4;
    NyFrame fr = makeFrame(gates, 3);
    // Values beyond 2^24 round: the readers must round as the matrix does.
    fr.data(1)[17] = 0xfffffff3u;
    // This is 2^24 + 1, halfway between the floats 16777216 and 16777218, and becomes 16777216. A
    // reader that went straight from integer to double would give 16777217 and fail.
    fr.data(2)[600] = 16777217u;
    KaAlarmResultSharedPtr r = makeResult(gates);
    r->setFrameCurrentOfFrame(fr, 0);
    NyMatrixFloat bg(gates, RRD_NR_SAMPLES);
    // The backgrounds run from 0 to 6 in steps of 0.5. Gate 1, column 6 gives 13 % 13 = 0, so
    // divisors of zero and below 1 occur too.
    for (int g = 0; g < gates; ++g)
        for (int c = 0; c < RRD_NR_SAMPLES; ++c)
            bg(g, c) = float((g * 7 + c) % 13) * 0.5f;
    r->setAvBGframe(bg);
    // From here on these two kinds follow from the current frame and the background instead of the
    // constants makeResult filled in.
    r->mAVNormFrame.setKind(NyDerivedMatrix::Normalised);
    r->mLiveSymHalfFrame.setKind(NyDerivedMatrix::SymHalfOfNormalised);
    KaPacket p(fr, 0);
    p.setResult(r);
    // Any reader that cached a matrix in the packet would raise this number, so it is compared
    // again after the readers of each kind.
    const qint64 before = p.memoryBytes();
    const KaPacketTypeEnum kinds[] = {KA_PACKET_TYPE_ORIGINAL, KA_PACKET_TYPE_ORIGINAL_FILTERED, KA_PACKET_TYPE_AV_BG,
                                      KA_PACKET_TYPE_AV_NORMALIZED, KA_PACKET_TYPE_LIVE_SYMHALF};
    for (KaPacketTypeEnum k : kinds) {
        ASSERT_TRUE(p.contains(k)) << k;
        ASSERT_EQ(p.matrixRows(k), gates) << k;
        NyMatrixFloat scratch;
        // The values are copied into expected, which then serves as the reference for the row,
        // column and single value readers.
        const NyMatrixFloat expected = p.matrixFor(k, scratch);
        EXPECT_EQ(p.memoryBytes(), before) << k;
        // matrix() keeps what it makes, so it is called on a second packet; on p it would change
        // the memory being checked.
        KaPacket other(fr, 0);
        other.setResult(r);
        EXPECT_TRUE(*other.matrix(k) == expected) << k;
        float row[RRD_NR_SAMPLES];
        double column[gates];
        for (int g = 0; g < gates; ++g) {
            p.matrixRow(k, g, row);
            for (int c = 0; c < RRD_NR_SAMPLES; ++c) {
                ASSERT_EQ(row[c], expected(g, c)) << k << " " << g << " " << c;
                ASSERT_EQ(p.matrixValue(k, g, c), expected(g, c)) << k << " " << g << " " << c;
            }
        }
        // Columns 17 and 600 hold the two large samples; 0 and 1023 are the edges, and 511 is the
        // last column of the symmetric half.
        for (int c : {0, 17, 511, 600, 1023}) {
            p.matrixColumn(k, c, gates, column, 1);
            for (int g = 0; g < gates; ++g)
                EXPECT_EQ(column[g], double(expected(g, c))) << k << " " << g << " " << c;
        }
        EXPECT_EQ(p.memoryBytes(), before) << k;
    }
    // For an activity kind the row count is 0, while matrix() ends the program for such a kind, as
    // the death test shows.
    EXPECT_EQ(p.matrixRows(KA_PACKET_TYPE_AV00_ACTIVITY), 0);
}

TEST(Packet, ResultKindsNeedRows)
{
    KaPacket p(makeFrame(3), 4);
    // All four matrices start empty and only the background then gets rows, so each kind must be
    // judged by its own matrix and not by the presence of a result.
    KaAlarmResultSharedPtr r = makeResult(0);
    r->setAvBGframe(NyMatrixFloat::Constant(3, RRD_NR_SAMPLES, 1.0f));
    p.setResult(r);
    EXPECT_TRUE(p.hasResult());
    EXPECT_TRUE(p.contains(KA_PACKET_TYPE_AV_BG));
    EXPECT_FALSE(p.contains(KA_PACKET_TYPE_ORIGINAL_FILTERED));
    EXPECT_FALSE(p.contains(KA_PACKET_TYPE_AV_NORMALIZED));
    EXPECT_FALSE(p.contains(KA_PACKET_TYPE_LIVE_SYMHALF));

    p.setResult(makeResult(3));
    for (KaPacketTypeEnum k : kResultKinds)
        EXPECT_TRUE(p.contains(k)) << k;
    // Even a full result provides no activity kinds, and numbers just outside the enum's kinds, 8
    // and -1, are refused as well.
    for (KaPacketTypeEnum k : {KA_PACKET_TYPE_AV00_ACTIVITY, KA_PACKET_TYPE_AV01_ACTIVITY, KA_PACKET_TYPE_AV02_ACTIVITY,
                               KaPacketTypeEnum(8), KaPacketTypeEnum(-1)})
        EXPECT_FALSE(p.contains(k)) << k;
}

TEST(Packet, ResultMatricesAreCopiedOncePerPacketObject)
{
    KaPacket p(makeFrame(3), 0);
    p.setResult(makeResult(3, 10.0f));
    const float expected[] = {10.0f, 11.0f, 12.0f, 13.0f};
    int i = 0;
    for (KaPacketTypeEnum k : kResultKinds) {
        const QSharedPointer<NyMatrixFloat> m = p.matrix(k);
        ASSERT_FALSE(m.isNull()) << k;
        EXPECT_EQ(m->rows(), 3);
        // EXPECT_EQ evaluates each argument once, so i moves on by one for each kind.
        EXPECT_EQ((*m)(1, 500), expected[i++]) << k;
        EXPECT_EQ(p.matrix(k), m) << "second request returns the cached matrix";
    }

    // A copy starts without a cache and builds its own.
    KaPacket copy(p);
    const QSharedPointer<NyMatrixFloat> mine = copy.matrix(KA_PACKET_TYPE_AV_BG);
    EXPECT_NE(mine, p.matrix(KA_PACKET_TYPE_AV_BG));
    EXPECT_EQ(*mine, *p.matrix(KA_PACKET_TYPE_AV_BG));

    // A new result empties the cache.
    p.setResult(makeResult(2, 50.0f));
    // A stale cache would still give 3 rows filled with 11; the new result gives 2 rows filled
    // with 50 + 1 = 51.
    EXPECT_EQ(p.matrix(KA_PACKET_TYPE_AV_BG)->rows(), 2);
    EXPECT_EQ((*p.matrix(KA_PACKET_TYPE_AV_BG))(0, 0), 51.0f);
}

TEST(Packet, AssignmentNeverKeepsTheOldCache)
{
    KaPacket slot(makeFrame(3), 0);
    slot.setResult(makeResult(3, 1.0f));
    // This check also fills the cache of slot. Without it the assignment would have no old matrix
    // to get rid of and the test would show nothing.
    ASSERT_EQ((*slot.matrix(KA_PACKET_TYPE_AV_NORMALIZED))(0, 0), 3.0f);

    KaPacket fresh(makeFrame(2), 9);
    fresh.setResult(makeResult(2, 100.0f));
    slot = fresh;
    EXPECT_EQ(slot.frameno(), 9);
    for (KaPacketTypeEnum k : kResultKinds)
        EXPECT_EQ(slot.matrix(k)->rows(), 2) << k;
    // 100 + 2 is the new packet's value; the old cached matrix would have given 3.
    EXPECT_EQ((*slot.matrix(KA_PACKET_TYPE_AV_NORMALIZED))(0, 0), 102.0f);
}

TEST(Packet, SwapKeepsEachCache)
{
    KaPacket a(makeFrame(3), 1);
    a.setResult(makeResult(3, 1.0f));
    KaPacket b(makeFrame(2), 2);
    b.setResult(makeResult(2, 20.0f));
    // Only a has a matrix cached before the swap. The frame numbers change places, the cached
    // matrix does not.
    const QSharedPointer<NyMatrixFloat> cachedA = a.matrix(KA_PACKET_TYPE_AV_BG);
    a.swap(b);
    EXPECT_EQ(a.frameno(), 2);
    EXPECT_EQ(b.frameno(), 1);
    // The cache stayed with its object: a now returns its old cached matrix.
    EXPECT_EQ(a.matrix(KA_PACKET_TYPE_AV_BG), cachedA);
}

TEST(Packet, ClearResultsKeepsTheFrame)
{
    KaPacket p(makeFrame(3), 0);
    p.setResult(makeResult(3));
    // The matrix is requested first, so that the results are cleared from a packet whose cache is
    // in use.
    ASSERT_FALSE(p.matrix(KA_PACKET_TYPE_AV_BG).isNull());
    p.clearResults();
    EXPECT_TRUE(p.isValid());
    EXPECT_FALSE(p.hasResult());
    EXPECT_TRUE(p.result().isNull());
    for (KaPacketTypeEnum k : kResultKinds)
        EXPECT_FALSE(p.contains(k)) << k;
    EXPECT_TRUE(p.contains(KA_PACKET_TYPE_ORIGINAL));
}

TEST(Packet, ResultOnlyPacketIsValid)
{
    const KaAlarmResultSharedPtr r = makeResult(3);
    KaPacket p(r, 5);
    EXPECT_TRUE(p.isValid());
    EXPECT_FALSE(p.hasFrame());
    EXPECT_EQ(p.result(), r);
    EXPECT_EQ(p.frameno(), 5);
    // The original matrix is made from the frame alone. Without one the answer is a null pointer,
    // which callers have to check even on a valid packet.
    EXPECT_TRUE(p.matrix(KA_PACKET_TYPE_ORIGINAL).isNull());
}

TEST(Packet, NumberAndUrlBelongToOneCopy)
{
    KaPacket p(makeFrame(3), 0);
    p.setUrl("a.rrd0");
    // The copy starts with the same number and url; changing them afterwards must not reach back
    // into p.
    KaPacket copy(p);
    copy.setFrameno(42);
    copy.setUrl("b.rrd0");
    EXPECT_EQ(p.frameno(), 0);
    EXPECT_EQ(p.url(), "a.rrd0");
    EXPECT_EQ(copy.frameno(), 42);
    EXPECT_EQ(copy.url(), "b.rrd0");
}

TEST(Packet, SetFrameBuildsANewMatrix)
{
    KaPacket p(makeFrame(3, 0), 0);
    // Holding the old matrix keeps its address in use, so the comparison of pointers below cannot
    // be fooled by a new matrix at the same place.
    const QSharedPointer<NyMatrixFloat> before = p.matrix(KA_PACKET_TYPE_ORIGINAL);
    p.setFrame(makeFrame(2, 5));
    const QSharedPointer<NyMatrixFloat> after = p.matrix(KA_PACKET_TYPE_ORIGINAL);
    EXPECT_NE(before, after);
    EXPECT_EQ(after->rows(), 2);
    EXPECT_EQ((*after)(0, 0), 5.0f);
}

TEST(PacketDeathTest, ActivityKindStopsTheProgram)
{
    // In this style the child process starts the test program afresh and runs this test up to the
    // death statement, which suits a program that also uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KaPacket p(makeFrame(3), 0);
    p.setResult(makeResult(3));
    // The expected message is a regular expression, hence the escaped parentheses. contains() is
    // false for this kind, so callers must ask it before matrix().
    EXPECT_DEATH(p.matrix(KA_PACKET_TYPE_AV01_ACTIVITY), "KaPacket::matrix\\(\\) wrong packet type!");
}

// A result's derived matrices follow from its current frame and background;
// asked for from several threads at once, they are made once, and every
// thread reads the same values as a copy made outside the result and as the
// packet's copy.
TEST(Packet, DerivedResultMatricesAreMadeOnceAcrossThreads)
{
    const int rows = 6;
    KaAlarmResultSharedPtr r(new KaAlarmResult(rows));
    NyMatrixFloat cur(rows, RRD_NR_SAMPLES);
    NyMatrixFloat bg(rows, RRD_NR_SAMPLES);
    for (int g = 0; g < rows; ++g) {
        for (int c = 0; c < RRD_NR_SAMPLES; ++c) {
            // Neighbouring columns differ widely, so a mixed-up index shows: gate 0 has 1000 in
            // column 0 and 1000 + 7919 % 1013 = 1828 in column 1.
            cur(g, c) = float(1000 + 37 * g + (c * 7919) % 1013);
            bg(g, c) = c % 5 == 0 ? 0.25f : float(500 + c % 17); // below 1 acts as 1
        }
    }
    r->setFrameCurrent(cur);
    r->setAvBGframe(bg);
    r->mAVNormFrame.setKind(NyDerivedMatrix::Normalised);
    r->mLiveSymHalfFrame.setKind(NyDerivedMatrix::SymHalfOfNormalised);

    KaPacket p(r, 3);
    // A derived kind counts as present before its matrix has been made.
    ASSERT_TRUE(p.contains(KA_PACKET_TYPE_AV_NORMALIZED));
    ASSERT_TRUE(p.contains(KA_PACKET_TYPE_LIVE_SYMHALF));
    // Asking does not make them.
    EXPECT_FALSE(r->mAVNormFrame.isMade());
    EXPECT_FALSE(r->mLiveSymHalfFrame.isMade());
    const QSharedPointer<NyMatrixFloat> packetNorm = p.matrix(KA_PACKET_TYPE_AV_NORMALIZED);
    const QSharedPointer<NyMatrixFloat> packetHalf = p.matrix(KA_PACKET_TYPE_LIVE_SYMHALF);
    // The packet's copies are made without keeping them in the result.
    EXPECT_FALSE(r->mAVNormFrame.isMade());

    // Sized in advance, so each thread writes only its own element and no lock is needed. The
    // pointers lead into r, which outlives them.
    std::vector<const NyMatrixFloat*> norms(4, nullptr);
    std::vector<const NyMatrixFloat*> halves(4, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            norms[size_t(t)] = &r->avNormframe();
            halves[size_t(t)] = &r->liveSymHalfFrame();
        });
    }
    // The joins must come before the vectors are read; they also make the writes of the threads
    // visible here.
    for (std::thread& t : threads)
        t.join();
    for (int t = 1; t < 4; ++t) {
        // Equal addresses mean that every thread was given the one matrix stored in the result,
        // not a copy of its own.
        EXPECT_EQ(norms[size_t(t)], norms[0]);
        EXPECT_EQ(halves[size_t(t)], halves[0]);
    }
    const NyMatrixFloat& norm = *norms[0];
    const NyMatrixFloat& half = *halves[0];
    ASSERT_EQ(norm.rows(), rows);
    ASSERT_EQ(half.rows(), rows);
    EXPECT_TRUE(norm == *packetNorm);
    EXPECT_TRUE(half == *packetHalf);
    for (int g = 0; g < rows; ++g) {
        for (int c = 0; c < RRD_NR_SAMPLES; ++c) {
            // In column 0 the background 0.25 acts as 1, so gate 0 gives 1000 / 1 = 1000 and not
            // 4000; in column 1 it is 1828 / 501. Exact equality is asked for, not closeness.
            ASSERT_EQ(norm(g, c), cur(g, c) / std::max(bg(g, c), 1.0f)) << g << " " << c;
            // Column c is paired with its mirror 1023 - c, so 0 goes with 1023 and 511 with 512.
            // The absolute differences fill the first 512 columns and the rest stay 0.
            const float expected = c < 512 ? std::fabs(norm(g, c) - norm(g, 1023 - c)) : 0.0f;
            ASSERT_EQ(half(g, c), expected) << g << " " << c;
        }
    }
}
