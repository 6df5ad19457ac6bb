// Properties of the committed filter-bank prototype window: symmetry, power complementarity,
// frequency response and single-precision storage.
#include "prototype_window.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <gtest/gtest.h>

namespace sorvex
{
namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kBands = 64;
constexpr std::size_t kSignRun = 128;

using Taps = std::array<double, kPrototypeTaps>;

// The lowpass prototype h: the table with its sign pattern (-1)^floor(n / 128) taken out.
Taps Prototype()
{
    Taps h{};
    for (std::size_t n = 0; n < kPrototypeTaps; ++n) {
        h[n] = ((n / kSignRun) % 2 == 0) ? kPrototypeWindow[n] : -kPrototypeWindow[n];
    }
    return h;
}

// |H(omega)| from the full complex sum, so the check does not lean on the symmetry of h. The phase
// term is advanced by rotation; its drift over 1024 steps stays near 1e-13, far below the levels
// checked here.
double Magnitude(const Taps& h, double omega)
{
    const double stepCos = std::cos(omega);
    const double stepSin = std::sin(omega);
    double c = 1.0;
    double s = 0.0;
    double re = 0.0;
    double im = 0.0;
    for (const double v : h) {
        re += v * c;
        im -= v * s;
        const double nextC = c * stepCos - s * stepSin;
        s = s * stepCos + c * stepSin;
        c = nextC;
    }
    return std::hypot(re, im);
}

double Decibels(double magnitude)
{
    return 20.0 * std::log10(magnitude);
}

TEST(PrototypeWindowTest, PrototypeIsSymmetricAndTableIsOddAboutItsMiddle)
{
    const Taps h = Prototype();
    for (std::size_t n = 0; n < kPrototypeTaps / 2; ++n) {
        const std::size_t mirror = kPrototypeTaps - 1 - n;
        ASSERT_EQ(h[n], h[mirror]) << "n = " << n;
        ASSERT_EQ(kPrototypeWindow[mirror], -kPrototypeWindow[n]) << "n = " << n;
    }
}

TEST(PrototypeWindowTest, EveryValueIsExactlyASingle)
{
    for (std::size_t n = 0; n < kPrototypeTaps; ++n) {
        const double v = kPrototypeWindow[n];
        ASSERT_EQ(static_cast<double>(static_cast<float>(v)), v) << "n = " << n;
    }
}

TEST(PrototypeWindowTest, PrototypePeaksInTheMiddle)
{
    // A wrong sign pattern or a shifted table shows up as a misplaced peak.
    const Taps h = Prototype();
    std::size_t peak = 0;
    for (std::size_t n = 1; n < kPrototypeTaps; ++n) {
        if (h[n] > h[peak]) { peak = n; }
    }
    EXPECT_TRUE(peak == 511 || peak == 512) << "peak at " << peak;
}

TEST(PrototypeWindowTest, SumAndSumOfSquares)
{
    const Taps h = Prototype();
    double sum = 0.0;
    double squares = 0.0;
    for (const double v : h) {
        sum += v;
        squares += v * v;
    }
    EXPECT_NEAR(sum, 1.0, 2e-7);
    EXPECT_NEAR(squares * 128.0, 1.0, 1e-4);
}

TEST(PrototypeWindowTest, PolyphasePowerSumsAreComplementary)
{
    // The condition for the analysis and synthesis banks to reconstruct their input.
    const Taps h = Prototype();
    for (std::size_t n = 0; n < kBands; ++n) {
        double power = 0.0;
        for (std::size_t l = 0; l < 8; ++l) {
            const double a = h[n + 128 * l];
            const double b = h[n + 64 + 128 * l];
            power += a * a + b * b;
        }
        EXPECT_NEAR(power * 8192.0, 1.0, 1e-4) << "n = " << n;
    }
}

TEST(PrototypeWindowTest, PolyphasePairsAreNearlyUncorrelatedAtWholePeriodLags)
{
    // Exact reconstruction also needs the pairs' correlations at lags of 1..7 periods of 128 to
    // vanish. An error e at lag d echoes the input at +-128 d samples with relative amplitude e,
    // so the echoes' power, the mean over the 64 pairs of the sum of 2 e^2, is the banks'
    // pass-through residual; it must stay more than 80 dB down. A plain windowed design misses
    // the lags by about tenfold, the committed table by up to 5.7e-5 of 1/8192 (-81.35 dB).
    const Taps h = Prototype();
    double echoes = 0.0;
    for (std::size_t lag = 1; lag < 8; ++lag) {
        for (std::size_t n = 0; n < kBands; ++n) {
            double correlation = 0.0;
            for (std::size_t l = 0; l + lag < 8; ++l) {
                correlation += h[n + 128 * l] * h[n + 128 * (l + lag)] +
                               h[n + 64 + 128 * l] * h[n + 64 + 128 * (l + lag)];
            }
            const double error = correlation * 8192.0;
            EXPECT_NEAR(error, 0.0, 6e-5) << "lag " << lag << ", n = " << n;
            echoes += 2.0 * error * error;
        }
    }
    EXPECT_LT(10.0 * std::log10(echoes / static_cast<double>(kBands)), -80.5);
}

TEST(PrototypeWindowTest, ResponseAtPassBandAndSubbandEdge)
{
    const Taps h = Prototype();
    const double unit = kPi / 128.0;
    struct Point {
        double omega;
        double expectedDb;
        double toleranceDb;
    };
    const std::array<Point, 3> points{{
        {0.0, 0.0, 1e-5},
        {0.5 * unit, 0.0, 0.1},
        {unit, -3.01, 0.05},
    }};
    for (const Point& point : points) {
        SCOPED_TRACE(testing::Message() << "omega = " << point.omega / unit << " x pi/128");
        EXPECT_NEAR(Decibels(Magnitude(h, point.omega)), point.expectedDb, point.toleranceDb);
    }
}

TEST(PrototypeWindowTest, StopBandBelowMinus95Decibels)
{
    // Side lobes are about 2 pi / 1024 wide; 16 grid points per lobe find every peak to within a
    // few hundredths of a dB.
    const Taps h = Prototype();
    const double start = 2.0 * kPi / 128.0;
    constexpr std::size_t kPoints = 8192;
    double worstDb = -1000.0;
    double worstOmega = 0.0;
    for (std::size_t i = 0; i <= kPoints; ++i) {
        const double omega =
            start + (kPi - start) * static_cast<double>(i) / static_cast<double>(kPoints);
        const double level = Decibels(Magnitude(h, omega));
        if (level > worstDb) {
            worstDb = level;
            worstOmega = omega;
        }
    }
    EXPECT_LE(worstDb, -95.0) << "at omega = " << worstOmega / (kPi / 128.0) << " x pi/128";
}

} // namespace
} // namespace sorvex
