// The store's ring on its own: each case runs a script of operations on a
// new ring and checks the frame numbers, the frames held (by their packets'
// urls, numbered as their frames) and the packets that left.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <ostream>
#include <string>
#include <utility>

#include "karingbuffer.h"
#include "support.h"

using namespace enginetest;

namespace {

// A script is words of an operation and its count: "r4" resize(4), "+3"
// pushes three packets (urls "p<k>", k counting every push of the script),
// "-2" dropOldest(2), "s5" dropAllAndSkip(5), "c" clear().
struct RingCase
{
    const char* name;
    const char* script;
    int size;
    int tail;
    int head;
    bool full;
    const char* held;    // urls of frames tail .. head - 1
    const char* left;    // urls handed to the leaving callback, in order
    const char* resized; // what each resize returned: y or n
};

void PrintTo(const RingCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.script << ")";
}

class RingBufferOps : public ::testing::TestWithParam<RingCase>
{
};

TEST_P(RingBufferOps, GivesFramesAndNumbers)
{
    const RingCase& c = GetParam();
    KaRingBuffer ring;
    int pushed = 0;
    QStringList left;
    QString resized;
    const auto leaving = [&left](KaPacket& p) {
        left.append(p.url());
        p = KaPacket();
    };
    for (const QString& word : QString::fromLatin1(c.script).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int n = word.mid(1).toInt();
        switch (word.at(0).toLatin1()) {
        case 'r':
            resized.append(ring.resize(n) ? QLatin1Char('y') : QLatin1Char('n'));
            break;
        case '+':
            for (int i = 0; i < n; ++i, ++pushed) {
                KaPacket p(makeFrame(1, uint32_t(pushed)), -1);
                p.setUrl(QStringLiteral("p%1").arg(pushed));
                ring.push(p);
            }
            break;
        case '-':
            ring.dropOldest(n, leaving);
            break;
        case 's':
            ring.dropAllAndSkip(n, leaving);
            break;
        case 'c':
            ring.clear();
            break;
        default:
            FAIL() << "unknown operation " << word.toStdString();
        }
    }

    EXPECT_EQ(ring.size(), c.size);
    EXPECT_EQ(ring.tail(), c.tail);
    EXPECT_EQ(ring.head(), c.head);
    EXPECT_EQ(ring.count(), c.head - c.tail);
    EXPECT_EQ(ring.isFull(), c.full);
    EXPECT_EQ(left.join(QLatin1Char(' ')).toStdString(), c.left);
    EXPECT_EQ(resized.toStdString(), c.resized);
    EXPECT_FALSE(ring.contains(c.tail - 1));
    EXPECT_FALSE(ring.contains(c.head));
    QStringList held;
    for (int n = ring.tail(); n < ring.head(); ++n) {
        EXPECT_TRUE(ring.contains(n)) << n;
        EXPECT_EQ(ring.slot(n).frameno(), n);
        held.append(ring.slot(n).url());
    }
    EXPECT_EQ(held.join(QLatin1Char(' ')).toStdString(), c.held);
}

// Each case: name, script, then the ring's size, tail, head, whether it is
// full, the frames held, the packets that left and what the resizes returned.
INSTANTIATE_TEST_SUITE_P(
    Table, RingBufferOps,
    ::testing::Values(RingCase{"Empty", "", 0, 0, 0, true, "", "", ""},
                      RingCase{"PushUntilFull", "r4 +3", 4, 0, 3, false, "p0 p1 p2", "", "y"},
                      RingCase{"PushFillsTheRing", "r4 +4", 4, 0, 4, true, "p0 p1 p2 p3", "", "y"},
                      // Overwritten frames leave without the callback: the store pushes only into room.
                      RingCase{"PushPastFullOverwritesOldest", "r3 +5", 3, 2, 5, true, "p2 p3 p4", "", "y"},
                      RingCase{"DropOldest", "r4 +4 -2", 4, 2, 4, false, "p2 p3", "p0 p1", "y"},
                      RingCase{"DropNone", "r4 +2 -0", 4, 0, 2, false, "p0 p1", "", "y"},
                      RingCase{"DropAll", "r2 +2 -2", 2, 2, 2, false, "", "p0 p1", "y"},
                      RingCase{"NumberingAcrossWrap", "r3 +3 -2 +2 -1 +1", 3, 3, 6, true, "p3 p4 p5", "p0 p1 p2", "y"},
                      RingCase{"ManyWrapsKeepNumbering", "r2 +2 -2 +2 -2 +2 -1 +1", 2, 5, 7, true, "p5 p6",
                               "p0 p1 p2 p3 p4", "y"},
                      RingCase{"GrowKeepsFrames", "r2 +3 r5", 5, 1, 3, false, "p1 p2", "", "yy"},
                      RingCase{"GrowThenFill", "r2 +3 r4 +2", 4, 1, 5, true, "p1 p2 p3 p4", "", "yy"},
                      RingCase{"ShrinkKeepsNewest", "r5 +5 r2", 2, 3, 5, true, "p3 p4", "", "yy"},
                      RingCase{"ShrinkAboveCountKeepsAll", "r5 +2 -1 +1 r3", 3, 1, 3, false, "p1 p2", "p0", "yy"},
                      RingCase{"ShrinkToNothing", "r3 +2 r0", 0, 2, 2, true, "", "", "yy"},
                      RingCase{"SameSizeChangesNothing", "r3 +4 r3", 3, 1, 4, true, "p1 p2 p3", "", "yn"},
                      RingCase{"DropAllAndSkipRenumbers", "r4 +3 s5 +1", 4, 8, 9, false, "p3", "p0 p1 p2", "y"},
                      RingCase{"DropAllAndSkipNothing", "r2 +2 s0", 2, 2, 2, false, "", "p0 p1", "y"},
                      RingCase{"ClearLeavesNoSlots", "r4 +3 c", 0, 0, 0, true, "", "", "y"},
                      RingCase{"ClearThenNumbersFromZero", "r4 +6 c r2 +1", 2, 0, 1, false, "p6", "", "yy"}),
    [](const ::testing::TestParamInfo<RingCase>& info) { return std::string(info.param.name); });

// The frames a ring shrinks away go with their slots: the ring no longer
// shares them.
TEST(RingBuffer, ShrinkLetsGoOfTheOlderFrames)
{
    KaRingBuffer ring;
    ASSERT_TRUE(ring.resize(3));
    const NyFrame oldest = makeFrame(1, 7);
    const auto holders = [&oldest] { return oldest.getFrameData()->ref.loadRelaxed(); };
    const int alone = holders();
    ring.push(KaPacket(oldest, -1));
    ring.push(KaPacket(makeFrame(1, 8), -1));
    ASSERT_EQ(holders(), alone + 1);
    ASSERT_TRUE(ring.resize(1));
    EXPECT_EQ(ring.tail(), 1);
    EXPECT_EQ(holders(), alone);
    EXPECT_EQ(std::as_const(ring).slot(1).frame().data(0)[0], 8u);
}

} // namespace
