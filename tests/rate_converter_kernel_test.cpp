// Properties of the committed interpolation kernel table.
#include "resampler/interpolation_kernel.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <iterator>
#include <sorvex/decoding.h>
#include <vector>

namespace
{

constexpr double kQuantum = 1.0 / 524288.0; // 2^-19
constexpr double kDcSum = sorvex::kConverterPassbandGain;
constexpr int kCentre = 2048;
constexpr double kPi = 3.14159265358979323846;

struct Row {
    int index;
    double quanta;
};

constexpr Row kShapeRows[] = {{0, 0},        {128, -59},     {256, 142},     {512, 3548},
                              {768, 8365},   {1024, -14357}, {1280, -55251}, {1296, -55521},
                              {1536, 28796}, {1664, 150027}, {1792, 294338}, {1920, 412808},
                              {2048, 459218}};

double Sinc(double x)
{
    return std::fabs(x) < 1e-12 ? 1.0 : std::sin(kPi * x) / (kPi * x);
}

// Response at f (in units of the input rate) of the piecewise-linear h(t) through the table,
// centred on its peak: each entry contributes a triangle of width 2/512 whose transform is
// sinc^2(f / 512) / 512.
double Response(double f)
{
    const auto& h = kInterpolationKernel;
    double sum = h[kCentre];
    for (int d = 1; d <= kCentre; ++d) {
        sum += 2.0 * static_cast<double>(h[kCentre - d]) * std::cos(2.0 * kPi * f * d / 512.0);
    }
    const double s = Sinc(f / 512.0);
    return sum * s * s / 512.0;
}

double Db(double amplitude)
{
    return 20.0 * std::log10(std::fabs(amplitude));
}

TEST(InterpolationKernel, HoldsTheShapeRowsExactlyOnBothSides)
{
    for (const Row& row : kShapeRows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(static_cast<double>(kInterpolationKernel[row.index]), row.quanta * kQuantum);
        EXPECT_EQ(static_cast<double>(kInterpolationKernel[4096 - row.index]),
                  row.quanta * kQuantum);
    }
}

TEST(InterpolationKernel, IsSymmetricAboutItsPeak)
{
    for (int d = 0; d <= kCentre; ++d) {
        ASSERT_EQ(kInterpolationKernel[kCentre + d], kInterpolationKernel[kCentre - d])
            << "d = " << d;
    }
    EXPECT_EQ(kInterpolationKernel[0], 0.0f);
    EXPECT_EQ(kInterpolationKernel[4096], 0.0f);
}

TEST(InterpolationKernel, PeaksAtTheCentreAndDipsLowestAtEntry1296)
{
    const auto& h = kInterpolationKernel;
    EXPECT_EQ(*std::max_element(h.begin(), h.end()), h[2048]);
    EXPECT_EQ(*std::min_element(h.begin(), h.end()), h[1296]);
}

// The lobes are not those of a windowed sinc: the kernel changes sign at about 4 - 3.600,
// 4 - 2.201 and 4 - 1.083 periods, and nowhere else before its peak (symmetry covers the other
// side). A tenth of a period leaves the design its freedom; a lost or extra lobe fails.
TEST(InterpolationKernel, ChangesSignThreeTimesBeforeThePeakAtUnevenSpacing)
{
    const double expectedOffsets[] = {3.600, 2.201, 1.083};
    std::vector<double> offsets;
    int lastSign = 0;
    for (int i = 0; i <= kCentre; ++i) {
        const float v = kInterpolationKernel[i];
        const int sign = v > 0.0f ? 1 : (v < 0.0f ? -1 : 0);
        if (sign == 0) { continue; }
        if (lastSign != 0 && sign != lastSign) {
            offsets.push_back(static_cast<double>(kCentre - i) / 512.0);
        }
        lastSign = sign;
    }
    ASSERT_EQ(offsets.size(), std::size(expectedOffsets));
    for (std::size_t z = 0; z < offsets.size(); ++z) {
        EXPECT_NEAR(offsets[z], expectedOffsets[z], 0.1) << "sign change " << z;
    }
}

TEST(InterpolationKernel, LargerValuesAreWholeMultiplesOfTheQuantum)
{
    for (std::size_t i = 0; i < kInterpolationKernel.size(); ++i) {
        const double q = static_cast<double>(kInterpolationKernel[i]) / kQuantum;
        const double tolerance = std::fabs(q) * kQuantum > 0.0009 ? 0.0 : 3.1e-5;
        ASSERT_LE(std::fabs(q - std::round(q)), tolerance) << "entry " << i;
    }
}

// Every fractional offset's 8 integer-spaced values sum to the DC gain, so a constant signal
// comes out at the same level whatever the read position.
TEST(InterpolationKernel, IntegerSpacedValuesSumToTheDcGainAtEveryOffset)
{
    for (int k = 0; k <= 512; ++k) {
        double sum = 0.0;
        for (int j = 0; j < 8 && 512 * j + k <= 4096; ++j) {
            sum += static_cast<double>(kInterpolationKernel[512 * j + k]);
        }
        ASSERT_NEAR(sum, kDcSum, 2e-5) << "offset " << k << " / 512";
    }
}

TEST(InterpolationKernel, FollowsTheResponseThroughPassAndTransitionBands)
{
    struct Point {
        double frequency;
        double levelDb;
        double toleranceDb;
    };
    const Point points[] = {{0.0, -0.5, 1.0},   {0.05, -0.5, 1.0}, {0.1, -0.5, 1.0},
                            {0.15, -0.5, 1.0},  {0.2, -0.5, 1.0},  {0.4, -3.6, 1.0},
                            {0.451, -6.0, 1.0}, {0.5, -9.2, 1.0},  {0.6, -19.0, 1.0},
                            {0.7, -35.0, 3.0}};
    for (const Point& p : points) {
        SCOPED_TRACE(p.frequency);
        EXPECT_NEAR(Db(Response(p.frequency)), p.levelDb, p.toleranceDb);
    }
    EXPECT_NEAR(Response(0.0), kDcSum, 1e-6);
}

TEST(InterpolationKernel, StopBandStaysBelowMinus60Db)
{
    // Beyond 16 fs the triangle factor sinc^2(f / 512) and the kernel's smoothness keep it lower.
    for (double f = 0.8; f <= 16.0; f += 1.0 / 128.0) {
        ASSERT_LT(Db(Response(f)), -60.0) << "at " << f << " fs";
    }
}

} // namespace
