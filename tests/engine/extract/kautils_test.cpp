// Conversions of matrices and frames to plot rasters, and the temperature unit.
#include <gtest/gtest.h>

#include "kautils.h"

namespace {

// Divides by 100 and subtracts 273.15. A raw zero is converted like any other value and gives
// absolute zero.
TEST(TempCelsius, HundredthsOfAKelvin)
{
    EXPECT_DOUBLE_EQ(tempCelsius(29315), 20.0);
    EXPECT_DOUBLE_EQ(tempCelsius(27315), 0.0);
    EXPECT_DOUBLE_EQ(tempCelsius(0), -273.15);
}

TEST(KaConvert, FloatMatrixRowMajorAndResized)
{
    NyMatrixFloat m(2, 1024);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 1024; ++c)
            m(r, c) = float(r * 1024 + c) + 0.5f;
    // Two to the power of 24, which a float holds exactly, so the widening to double must not
    // change it.
    m(1, 1023) = 16777216.0f;
    QVector<double> v(5, -1.0); // a vector of another size is resized
    kaConvert(m, v);
    ASSERT_EQ(v.size(), 2048);
    EXPECT_EQ(v[0], 0.5);
    // Elements 1023 and 1024 are the end of row 0 and the start of row 1, which must follow each
    // other without a gap.
    EXPECT_EQ(v[1023], 1023.5);
    EXPECT_EQ(v[1024], 1024.5);
    EXPECT_EQ(v[2047], 16777216.0);

    kaConvert(NyMatrixFloat(0, 1024), v);
    EXPECT_TRUE(v.isEmpty());
}

TEST(KaConvert, DoubleMatrixRowMajor)
{
    NyMatrixDouble m(3, 1024);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 1024; ++c)
            m(r, c) = r * 10000.0 + c * 0.25;
    QVector<double> v;
    kaConvert(m, v);
    ASSERT_EQ(v.size(), 3 * 1024);
    // Steps of 341 reach columns 0, 341, 682 and 1023, so both ends of each row are checked.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 1024; c += 341)
            EXPECT_EQ(v[r * 1024 + c], m(r, c)) << r << "," << c;
}

// Row 1 counts down from the largest 32-bit value. A double holds all of these exactly, while a
// detour through float or a signed integer would change them.
TEST(KaConvert, FrameValuesExactlyIncludingTheLargest)
{
    NyFrame fr(2);
    for (int c = 0; c < 1024; ++c) {
        fr.data(0)[c] = uint32_t(c);
        fr.data(1)[c] = 4294967295u - uint32_t(c);
    }
    QVector<double> v;
    kaConvert(fr, v);
    ASSERT_EQ(v.size(), 2048);
    EXPECT_EQ(v[7], 7.0);
    EXPECT_EQ(v[1024], 4294967295.0);
    EXPECT_EQ(v[2047], 4294967295.0 - 1023.0);
}

// Each element equals its own index, so after a shift a value tells where it came from.
QVector<double> numbered(int lines)
{
    QVector<double> v(lines * 1024);
    for (int i = 0; i < v.size(); ++i)
        v[i] = i;
    return v;
}

TEST(KaShiftColumns, HalfSwapsTheHalvesOfEveryLine)
{
    QVector<double> v = numbered(2);
    kaShiftColumns(v, 1024, 2, 512);
    for (int l = 0; l < 2; ++l) {
        EXPECT_EQ(v[l * 1024 + 0], l * 1024 + 512);
        EXPECT_EQ(v[l * 1024 + 511], l * 1024 + 1023);
        EXPECT_EQ(v[l * 1024 + 512], l * 1024 + 0);
        EXPECT_EQ(v[l * 1024 + 1023], l * 1024 + 511);
    }
}

TEST(KaShiftColumns, ExchangesTheLeadingBlockWithTheNextOnly)
{
    // Lines are 1024 long whatever the width says; only the first height lines move.
    QVector<double> v = numbered(2);
    // Columns 0 to 199 change places with 200 to 399 and column 400 stays. A rotation by 200 would
    // put 600 there.
    kaShiftColumns(v, 7, 1, 200);
    EXPECT_EQ(v[0], 200);
    EXPECT_EQ(v[199], 399);
    EXPECT_EQ(v[200], 0);
    EXPECT_EQ(v[399], 199);
    EXPECT_EQ(v[400], 400);
    EXPECT_EQ(v[1023], 1023);
    EXPECT_EQ(v[1024], 1024); // second line untouched
    EXPECT_EQ(v[1024 + 200], 1024 + 200);
}

TEST(KaShiftColumns, LinesBeyondTheVectorAndBadOffsetsAreLeftAlone)
{
    QVector<double> v = numbered(1);
    kaShiftColumns(v, 1024, 5, 512); // one line held, five asked
    EXPECT_EQ(v[0], 512);
    const QVector<double> once = v;
    // Two blocks of 513 need 1026 columns and do not fit in a line of 1024, so 512 is the largest
    // usable offset.
    kaShiftColumns(v, 1024, 1, 513);
    kaShiftColumns(v, 1024, 1, -3);
    EXPECT_EQ(v, once);
}

} // namespace
