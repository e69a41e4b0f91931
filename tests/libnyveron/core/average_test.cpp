// The sliding average: window arithmetic, validity, removal, resets.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "ny/average.h"

namespace {

// Checks the sliding average over the last n matrices fed: how the window fills and wraps, when it
// is valid, and what removal, reset, resizing and swapping leave behind. The tests feed constant
// matrices, so each expected average can be worked out by hand from a few numbers. One test
// instead runs a scalar model of the running sum beside the class and compares the two step by
// step. A window becomes valid once it holds its full length, but it gives an average of what it
// holds before that.
NyMatrixFloat filled(float v, int rows = 2)
{
    return NyMatrixFloat::Constant(rows, 1024, v);
}

bool allEqual(const NyMatrixFloat& m, float v)
{
    // Compares exactly, without a tolerance. It is also true for a matrix without elements, so
    // tests that care about the geometry check rows() separately.
    return (m.array() == v).all();
}

TEST(NyAverage, AverageIntoAMatrixKeepsItsStorage)
{
    NyAverage avg(2);
    avg.feed(filled(1, 3));
    avg.feed(filled(4, 3));
    NyMatrixFloat out = filled(0, 3);
    // Noted before the call: a matrix that already has the window's size must be written in place
    // and not reallocated.
    const float* storage = out.data();
    avg.avg(out);
    EXPECT_EQ(out.data(), storage);
    EXPECT_TRUE(allEqual(out, 2.5f));
    NyMatrixFloat small = filled(0, 1);
    avg.avg(small);
    EXPECT_EQ(small.rows(), 3) << "a matrix of another size takes the window's";
    EXPECT_TRUE(small.isApprox(avg.avg()));
}

TEST(NyAverage, WindowOfThree)
{
    NyAverage avg(3);
    EXPECT_FALSE(avg.isValid());
    EXPECT_EQ(avg.avgFrameCount(), 0);
    avg.feed(filled(1));
    avg.feed(filled(2));
    EXPECT_FALSE(avg.isValid());
    EXPECT_EQ(avg.avgFrameCount(), 2);
    // Divided by the frames held, not by the window length: (1 + 2) / 2, not 3 / 3.
    EXPECT_TRUE(allEqual(avg.avg(), 1.5f));
    avg.feed(filled(3));
    EXPECT_TRUE(avg.isValid());
    EXPECT_TRUE(allEqual(avg.avg(), 2.0f));
    avg.feed(filled(4));
    EXPECT_TRUE(avg.isValid());
    EXPECT_EQ(avg.avgFrameCount(), 3);
    // The 1 has left the window: (2 + 3 + 4) / 3 = 3.
    EXPECT_TRUE(allEqual(avg.avg(), 3.0f));
    EXPECT_EQ(avg.avg().rows(), 2);
}

// The running sum in float, with the rounding of its own order of
// operations: a copy after an empty window, then adds and one subtract of the
// oldest per feed.
TEST(NyAverage, RunningSumFollowsItsOwnRounding)
{
    const int n = 4;
    NyAverage avg(n);
    std::vector<float> window;
    float sum = 0;
    // Large and small values are mixed so that rounding shows. Near 1e7 floats are 1 apart, so 0.1
    // + 1e7 gives 1e7 and the 0.1 is lost; a sum taken afresh over the window would then differ
    // from the running one.
    const float values[] = {0.1f, 1e7f, 3.3f, 0.7f, 12345.678f, 1e-3f, 2.5e6f, 9.9f, 0.3f, 7.0f, 1e7f, 0.2f};
    for (int i = 0; i < 12; ++i) {
        NyMatrixFloat m = filled(values[i]);
        if (int(window.size()) >= n) {
            // The oldest value must go before the new one is added. The other order can round
            // differently and break the exact comparison below.
            sum -= window.front();
            window.erase(window.begin());
        }
        sum = window.empty() ? values[i] : sum + values[i];
        window.push_back(values[i]);
        avg.feed(m);
        const NyMatrixFloat a = avg.avg();
        ASSERT_EQ(avg.avgFrameCount(), int(window.size()));
        ASSERT_EQ(a(0, 0), sum / float(window.size())) << i;
        ASSERT_EQ(a(1, 1023), sum / float(window.size())) << i;
        ASSERT_EQ(avg.isValid(), i >= n - 1) << i;
    }
}

TEST(NyAverage, FedMatrixIsCopied)
{
    NyAverage avg(2);
    NyMatrixFloat m = filled(4);
    avg.feed(m);
    m.setConstant(100); // the caller reuses its matrix
    avg.feed(m);
    // (4 + 100) / 2 = 52. Had the window kept a reference to m, both entries would read 100.
    EXPECT_TRUE(allEqual(avg.avg(), 52.0f));
    avg.feed(m); // the 4 leaves
    EXPECT_TRUE(allEqual(avg.avg(), 100.0f));
}

TEST(NyAverage, ResetEmptiesAndKeepsTheSumSize)
{
    NyAverage avg(2);
    avg.feed(filled(3, 5));
    avg.feed(filled(5, 5));
    ASSERT_TRUE(avg.isValid());
    avg.reset();
    EXPECT_EQ(avg.avgFrameCount(), 0);
    EXPECT_FALSE(avg.isValid());
    // The empty average keeps the five rows it had before the reset.
    EXPECT_EQ(avg.avg().rows(), 5);
    // The window starts afresh, also with another geometry.
    avg.feed(filled(8, 3));
    avg.feed(filled(10, 3));
    EXPECT_TRUE(avg.isValid());
    EXPECT_TRUE(allEqual(avg.avg(), 9.0f));
    EXPECT_EQ(avg.avg().rows(), 3);
}

TEST(NyAverage, RemoveLastFeedOnlyFromAFullWindow)
{
    NyAverage avg(2);
    avg.feed(filled(2));
    avg.feed(filled(6));
    ASSERT_TRUE(avg.isValid());
    EXPECT_EQ(avg.removeLastFeed(), 1);
    EXPECT_EQ(avg.avgFrameCount(), 1);
    EXPECT_FALSE(avg.isValid());
    EXPECT_TRUE(allEqual(avg.avg(), 2.0f)); // the newest was taken out
    // The window holds one of two frames now, so nothing is removed and the call returns the count
    // still held.
    EXPECT_EQ(avg.removeLastFeed(), 1);
    EXPECT_TRUE(allEqual(avg.avg(), 2.0f));
    avg.feed(filled(4));
    EXPECT_TRUE(avg.isValid());
    EXPECT_TRUE(allEqual(avg.avg(), 3.0f));

    // After the ring has wrapped the newest still is the last fed.
    avg.feed(filled(10));
    // The window held 4 and 10, and the 10 goes. Taking the slot by its place in the ring instead
    // of by age would remove the 4.
    EXPECT_EQ(avg.removeLastFeed(), 1);
    EXPECT_TRUE(allEqual(avg.avg(), 4.0f));
}

TEST(NyAverage, WindowOfOneReplacesTheSum)
{
    NyAverage avg(1);
    avg.feed(filled(3, 2));
    EXPECT_TRUE(avg.isValid());
    // The tiny value also shows that the 3 leaves no trace: 3 + 1e-7 rounds to 3 in float, so
    // adding before subtracting would give 0.
    avg.feed(filled(1e-7f, 4)); // another geometry is fine: nothing stays
    EXPECT_TRUE(avg.isValid());
    EXPECT_EQ(avg.avgFrameCount(), 1);
    EXPECT_TRUE(allEqual(avg.avg(), 1e-7f));
}

// A window of no length must never take from an empty window.
TEST(NyAverage, NonPositiveLengthStaysEmptyAndInvalid)
{
    for (int n : {0, -1, -5}) {
        NyAverage avg(n);
        for (int i = 0; i < 3; ++i) {
            // Feeding is accepted without an exception, but nothing is stored.
            avg.feed(filled(float(i)));
            EXPECT_EQ(avg.avgFrameCount(), 0) << n;
            EXPECT_FALSE(avg.isValid()) << n;
        }
        EXPECT_EQ(avg.removeLastFeed(), 0) << n;
        EXPECT_FALSE(avg.isValid()) << n;
    }
}

TEST(NyAverage, SetLengthEmptiesTheWindow)
{
    NyAverage avg(3);
    avg.feed(filled(1));
    avg.feed(filled(2));
    // A new length drops the frames held, so the next average is (5 + 7) / 2 = 6 with nothing left
    // of the 1 and 2.
    avg.setNAvgFrames(2);
    EXPECT_EQ(avg.avgFrameCount(), 0);
    EXPECT_FALSE(avg.isValid());
    avg.feed(filled(5));
    avg.feed(filled(7));
    EXPECT_TRUE(avg.isValid());
    EXPECT_TRUE(allEqual(avg.avg(), 6.0f));
    avg.setNAvgFrames(0);
    EXPECT_FALSE(avg.isValid());
    avg.feed(filled(1));
    EXPECT_EQ(avg.avgFrameCount(), 0);
}

TEST(NyAverage, MatrixOfAnotherSizeIsRefusedWhileTheWindowHoldsOthers)
{
    NyAverage avg(3);
    avg.feed(filled(1, 2));
    // The check has to come before any change, since the count and the average must be the same
    // after the exception.
    EXPECT_THROW(avg.feed(filled(1, 3)), std::invalid_argument);
    EXPECT_EQ(avg.avgFrameCount(), 1);
    EXPECT_TRUE(allEqual(avg.avg(), 1.0f));
}

TEST(NyAverage, SwapExchangesEverything)
{
    NyAverage a(2), b(3);
    a.feed(filled(1));
    a.feed(filled(3));
    b.feed(filled(9, 4));
    // The window length is exchanged as well: a now holds one frame of three and is no longer
    // valid, b holds two of two.
    a.swap(b);
    EXPECT_EQ(a.avgFrameCount(), 1);
    EXPECT_FALSE(a.isValid());
    EXPECT_TRUE(allEqual(a.avg(), 9.0f));
    EXPECT_EQ(a.avg().rows(), 4);
    EXPECT_TRUE(b.isValid());
    EXPECT_TRUE(allEqual(b.avg(), 2.0f));
    // Each keeps working with its new window length.
    a.feed(filled(11, 4));
    a.feed(filled(13, 4));
    EXPECT_TRUE(a.isValid());
    // (9 + 11 + 13) / 3 = 11 in a, and below in b the 1 leaves: (3 + 5) / 2 = 4.
    EXPECT_TRUE(allEqual(a.avg(), 11.0f));
    b.feed(filled(5));
    EXPECT_TRUE(allEqual(b.avg(), 4.0f));
}

} // namespace
