// Frames as matrices: the stride-1025 view, conversions in every direction,
// saturation, storage reuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "ny/eigen.h"

namespace {

// Binds a writable frame to a const reference so that the const overloads are chosen. For
// nyCreateNyMapU32 this decides the result: a const frame gives a NyMapU32Const, a writable one a
// NyMapU32, whose creation separates the frame from its copies.
const NyFrame& ro(const NyFrame& fr)
{
    return fr;
}

// Every value of a frame different, and the range-gate words set to a marker
// that must never appear in a matrix.
NyFrame patterned(int gates, uint32_t seed)
{
    NyFrame fr(gates);
    uint32_t x = seed;
    for (int g = 0; g < gates; ++g) {
        fr.get_rrdall()->dblock[g].rangegate = 0xdeadbeefu;
        for (int c = 0; c < 1024; ++c) {
            // The product wraps modulo 2^32. As the multiplier leaves 1 when divided by 4 and the
            // increment is odd, the sequence runs through all 2^32 values before one repeats, so
            // no two values of a frame are equal. The same seed gives the same frame again.
            x = x * 1664525u + 1013904223u; // full-range values, all bit patterns
            fr.data(g)[c] = x;
        }
    }
    return fr;
}

TEST(NyEigen, MatrixTypeIsRowMajorWith1024Columns)
{
    // Row-major order keeps the 1024 values of a gate side by side in memory, which the memcmp
    // checks on copy.row(g) rely on.
    EXPECT_TRUE(bool(NyMatrixFloat::IsRowMajor));
    EXPECT_EQ(int(NyMatrixDouble::ColsAtCompileTime), 1024);
    EXPECT_EQ(int(NyMatrixU32::MaxColsAtCompileTime), 1024);
    EXPECT_EQ(int(NyMatrixU32::RowsAtCompileTime), Eigen::Dynamic);
}

TEST(NyEigen, LargestValueToFloatAndDouble)
{
    NyFrame fr(2);
    // The last value of the last gate, so a loop that stops early shows. 4294967295 needs 32
    // significant bits; a float has 24 and rounds it up to 4294967296, while a double holds it
    // exactly.
    fr.data(1)[1023] = 4294967295u;
    NyMatrixFloat mf;
    NyMatrixDouble md;
    nyConvert(fr, mf);
    nyConvert(fr, md);
    ASSERT_EQ(mf.rows(), 2);
    ASSERT_EQ(mf.cols(), 1024);
    EXPECT_EQ(mf(1, 1023), 4294967296.0f);
    EXPECT_EQ(md(1, 1023), 4294967295.0);
    EXPECT_EQ(mf(1, 1022), 0.0f);
    EXPECT_EQ(md(0, 1023), 0.0);
}

TEST(NyEigen, EveryValueConvertsToTheNearestFloatAndExactDouble)
{
    NyFrame fr = patterned(3, 12345);
    // Values at the rounding edges of float, spread over several lanes.
    const uint32_t edges[] = {0u,          1u,          16777216u,   16777217u,   16777219u,   33554435u,
                              2147483647u, 2147483648u, 2147483649u, 4294967040u, 4294967167u, 4294967168u,
                              4294967294u, 65535u,      65536u,      65537u};
    // The 16 edges go to columns 0..15 of gate 0 and, in reverse, to 1023..1008 of gate 2, so edge
    // i is tried in lane i % 4 and in lane 3 - i % 4. Ties round to the even neighbour: 16777217
    // becomes 16777216, but 16777219 becomes 16777220.
    for (size_t i = 0; i < sizeof edges / sizeof edges[0]; ++i) {
        fr.data(0)[i] = edges[i];
        fr.data(2)[1023 - i] = edges[i];
    }
    NyMatrixFloat mf;
    NyMatrixDouble md;
    nyConvert(fr, mf);
    nyConvert(fr, md);
    ASSERT_EQ(md.rows(), 3);
    for (int g = 0; g < 3; ++g)
        for (int c = 0; c < 1024; ++c) {
            const uint32_t v = ro(fr).data(g)[c];
            ASSERT_EQ(mf(g, c), static_cast<float>(v)) << g << "," << c << " " << v;
            ASSERT_EQ(md(g, c), static_cast<double>(v)) << g << "," << c << " " << v;
        }
}

TEST(NyEigen, ViewStepsOverTheRangeGateWord)
{
    NyFrame fr = patterned(3, 7);
    // The blocks seen as one flat run of words: 1025 for each gate, the range-gate word first and
    // then the 1024 values.
    const uint32_t* words = reinterpret_cast<const uint32_t*>(fr.get_rrdall()->dblock);
    const NyMapU32Const view = nyCreateNyMapU32(ro(fr));
    ASSERT_EQ(view.rows(), 3);
    ASSERT_EQ(view.cols(), 1024);
    // Word 2 * 1025 + 1 = 2051 is the first value of gate 2. The next check reads word 2049, the
    // last of gate 1, right before the marker of gate 2 at word 2050.
    EXPECT_EQ(view(2, 0), words[2 * 1025 + 1]);
    EXPECT_EQ(view(1, 1023), words[1 * 1025 + 1 + 1023]);

    NyMatrixU32 copy;
    nyCopy(fr, copy);
    EXPECT_TRUE(copy == view);
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ(std::memcmp(copy.row(g).data(), ro(fr).data(g), 4096), 0);
    EXPECT_FALSE((copy.array() == 0xdeadbeefu).any());
}

TEST(NyEigen, WritableViewDetachesTheFrame)
{
    NyFrame a = patterned(2, 1);
    const NyFrame b = a;
    NyMapU32 view = nyCreateNyMapU32(a);
    // No value has changed yet, so the contents are still equal; == is false because the frames no
    // longer share their storage.
    EXPECT_FALSE(a == b);
    view(1, 5) = 123;
    EXPECT_EQ(ro(a).data(1)[5], 123u);
    EXPECT_NE(b.data(1)[5], 123u);
}

TEST(NyEigen, FrameToMatrixKeepsStorageOfTheSameSize)
{
    const NyFrame fr = patterned(4, 3);
    NyMatrixFloat mf(4, 1024);
    // Taken before the conversion: a matrix that already has the right size must be filled in
    // place, without a new allocation.
    const float* storage = mf.data();
    nyConvert(fr, mf);
    EXPECT_EQ(mf.data(), storage);

    NyMatrixU32 mu(4, 1024);
    const uint32_t* ustorage = mu.data();
    nyCopy(fr, mu);
    EXPECT_EQ(mu.data(), ustorage);

    // Nine rows do not fit a frame of four gates, so here the conversion has to resize the matrix.
    NyMatrixDouble md(9, 1024);
    nyConvert(fr, md);
    EXPECT_EQ(md.rows(), 4);
    EXPECT_EQ(md(3, 1000), double(fr.data(3)[1000]));
}

TEST(NyEigen, EmptyFrameGivesNoRows)
{
    const NyFrame empty;
    // The matrices start with three rows, so a count of 0 afterwards can come only from the
    // conversion.
    NyMatrixFloat mf(3, 1024);
    NyMatrixDouble md(3, 1024);
    NyMatrixU32 mu(3, 1024);
    nyConvert(empty, mf);
    nyConvert(empty, md);
    nyCopy(empty, mu);
    EXPECT_EQ(mf.rows(), 0);
    EXPECT_EQ(md.rows(), 0);
    EXPECT_EQ(mu.rows(), 0);
    EXPECT_EQ(nyCreateNyMapU32(empty).rows(), 0);

    NyFrame target;
    nyConvert(mf, target); // nothing to write
    EXPECT_TRUE(target.empty());
}

// One input and the frame values expected from it. The two results differ where the float is
// rounded before it is converted: 16777217 is already 16777216 as a float, and 2147483647 is
// 2147483648.
struct BackCase
{
    double value;
    uint32_t fromDouble;
    uint32_t fromFloat; // of float(value), which may round
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BackCase. Failures then show the value instead of raw bytes.
void PrintTo(const BackCase& c, std::ostream* os)
{
    *os << c.value;
}

class NyEigenBack : public ::testing::TestWithParam<BackCase>
{
};

// Both element types, in every lane position of a vector, neighbours intact.
TEST_P(NyEigenBack, TruncatesTowardZeroAndSaturates)
{
    const BackCase c = GetParam();
    // Column 100 is a multiple of 4, so the value moves through the lanes of the group 100..103,
    // while columns 99 and 104 lie just outside it.
    for (int lane = 0; lane < 4; ++lane) {
        NyMatrixDouble md = NyMatrixDouble::Constant(2, 1024, 1.0);
        NyMatrixFloat mf = NyMatrixFloat::Constant(2, 1024, 1.0f);
        md(1, 100 + lane) = c.value;
        mf(1, 100 + lane) = float(c.value);
        NyFrame fd(2), ff(2);
        nyConvert(md, fd);
        nyConvert(mf, ff);
        EXPECT_EQ(ro(fd).data(1)[100 + lane], c.fromDouble) << "double " << c.value << " lane " << lane;
        EXPECT_EQ(ro(ff).data(1)[100 + lane], c.fromFloat) << "float " << c.value << " lane " << lane;
        // The background of 1.0 must arrive as 1 on both sides of the group and in the next lane
        // within it; for lane 3 that wraps round to column 100.
        for (const NyFrame* fr : {&fd, &ff}) {
            EXPECT_EQ(fr->data(1)[99], 1u);
            EXPECT_EQ(fr->data(1)[104], 1u);
            EXPECT_EQ(fr->data(1)[100 + (lane + 1) % 4], 1u);
        }
    }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const uint32_t kMax = 4294967295u;

// The values cover fractions, zero and negative numbers, NaN of both signs, the border at 2^31 and
// the upper limit. 4294967040 is the largest float below 2^32; 4294967295.75 is cut to 4294967295
// as a double, but as a float it rounds to 2^32 and saturates.
INSTANTIATE_TEST_SUITE_P(
    Values, NyEigenBack,
    ::testing::Values(BackCase{3.9, 3u, 3u}, BackCase{3.75, 3u, 3u}, BackCase{0.999, 0u, 0u}, BackCase{0.0, 0u, 0u},
                      BackCase{-0.0, 0u, 0u}, BackCase{-0.5, 0u, 0u}, BackCase{-1.0, 0u, 0u}, BackCase{-3e9, 0u, 0u},
                      BackCase{-kInf, 0u, 0u}, BackCase{kNaN, 0u, 0u}, BackCase{-kNaN, 0u, 0u},
                      BackCase{16777217.0, 16777217u, 16777216u}, BackCase{2147483520.0, 2147483520u, 2147483520u},
                      BackCase{2147483647.0, 2147483647u, 2147483648u},
                      BackCase{2147483647.5, 2147483647u, 2147483648u},
                      BackCase{2147483648.0, 2147483648u, 2147483648u},
                      BackCase{3000000000.0, 3000000000u, 3000000000u},
                      BackCase{4294967040.0, 4294967040u, 4294967040u}, BackCase{4294967295.0, kMax, kMax},
                      BackCase{4294967295.75, kMax, kMax}, BackCase{4294967296.0, kMax, kMax},
                      BackCase{1e20, kMax, kMax}, BackCase{kInf, kMax, kMax}));

TEST(NyEigen, MatrixToFrameWritesOnlyTheFramesRowsAndDetaches)
{
    NyFrame fr(2);
    // Shares its storage with fr until the conversion writes, and so must still hold zeros at the
    // end.
    const NyFrame other = fr;
    NyMatrixFloat mf(3, 1024);
    // The half is cut off again, leaving r * 1024 + c: row 1, column 1023 holds 2047.5 and gives
    // 2047. The third row has no gate to go to.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 1024; ++c)
            mf(r, c) = float(r * 1024 + c) + 0.5f;
    nyConvert(mf, fr);
    EXPECT_EQ(fr.height(), 2);
    EXPECT_EQ(ro(fr).data(0)[0], 0u);
    EXPECT_EQ(ro(fr).data(1)[1023], 2047u);
    EXPECT_EQ(fr.get_rrdall()->dblock[1].rangegate, 0u); // range-gate words untouched
    EXPECT_EQ(other.data(1)[1023], 0u);
}

TEST(NyEigen, MatrixWithFewerRowsThanTheFrameIsRefused)
{
    NyFrame fr = patterned(3, 9);
    // Shares the storage of fr. The comparison in expectRefused stays true only if the row count
    // is checked before write access is requested.
    const NyFrame before = fr;
    const NyMatrixFloat mf = NyMatrixFloat::Constant(2, 1024, 5.0f);
    const NyMatrixDouble md = NyMatrixDouble::Constant(2, 1024, 5.0);
    const NyMatrixU32 mu = NyMatrixU32::Constant(2, 1024, 5u);
    NyFrame small(2);
    const NyMapU32Const view = nyCreateNyMapU32(ro(small));

    auto expectRefused = [&](auto convert, const std::string& text) {
        try {
            convert();
            ADD_FAILURE() << "no exception for " << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
        EXPECT_TRUE(fr == before); // not even detached
    };
    expectRefused([&] { nyConvert(mf, fr); }, "nyConvert: the matrix has fewer rows than the frame");
    expectRefused([&] { nyConvert(md, fr); }, "nyConvert: the matrix has fewer rows than the frame");
    expectRefused([&] { nyCopy(mu, fr); }, "nyCopy: the matrix has fewer rows than the frame");
    expectRefused([&] { nyCopy(view, fr); }, "nyCopy: the view has fewer rows than the frame");
}

TEST(NyEigen, RoundTripsAreExact)
{
    const NyFrame src = patterned(3, 99);

    NyMatrixDouble md;
    nyConvert(src, md);
    NyFrame viaDouble(3);
    nyConvert(md, viaDouble);

    NyMatrixU32 mu;
    nyCopy(src, mu);
    NyFrame viaU32(3);
    nyCopy(mu, viaU32);

    NyFrame viaView(3);
    nyCopy(nyCreateNyMapU32(src), viaView);
    NyFrame viaWritableView(3);
    // src is const, and a writable view needs a frame that is not; making the view gives srcCopy
    // storage of its own.
    NyFrame srcCopy = src;
    const NyMapU32 writable = nyCreateNyMapU32(srcCopy);
    nyCopy(writable, viaWritableView);

    for (const NyFrame* fr : {&viaDouble, &viaU32, &viaView, &viaWritableView})
        for (int g = 0; g < 3; ++g)
            ASSERT_EQ(std::memcmp(fr->data(g), src.data(g), 4096), 0) << g;

    // Floats hold every value below 2^24 exactly.
    NyFrame small(1);
    // The largest value is 1023 * 16383 = 16759809, just below 2^24 = 16777216.
    for (int c = 0; c < 1024; ++c)
        small.data(0)[c] = uint32_t(c) * 16383u;
    NyMatrixFloat mf;
    nyConvert(small, mf);
    NyFrame viaFloat(1);
    nyConvert(mf, viaFloat);
    EXPECT_EQ(std::memcmp(ro(viaFloat).data(0), ro(small).data(0), 4096), 0);
}

TEST(NyEigen, ViewCopiedOntoItsOwnFrame)
{
    NyFrame fr = patterned(2, 5);
    // Generated again from the same seed instead of copied: a copy would share the storage of fr,
    // and the writable view would then have to detach it first.
    const NyFrame reference = patterned(2, 5);
    const NyMapU32 view = nyCreateNyMapU32(fr);
    nyCopy(view, fr);
    EXPECT_EQ(std::memcmp(ro(fr).data(1), reference.data(1), 4096), 0);
}

} // namespace
