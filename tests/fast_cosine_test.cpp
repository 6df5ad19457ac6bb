// Tests of the fast cosine transforms against their direct definitions.
#include "decoder/dct_tables.h"
#include "decoder/fast_cosine.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;

using Transform = void (*)(const CSurroundDecoder::DctTables&, const double*, double*);

std::vector<double> DirectTypeIV(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    std::vector<double> y(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        long double sum = 0.0L;
        for (std::size_t i = 0; i < n; ++i) {
            sum += static_cast<long double>(x[i]) *
                   std::cos(static_cast<long double>(kPi) * static_cast<long double>(2 * i + 1) *
                            static_cast<long double>(2 * k + 1) / static_cast<long double>(4 * n));
        }
        y[k] = static_cast<double>(sum);
    }
    return y;
}

std::vector<double> DirectTypeIII(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    std::vector<double> y(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        long double sum = 0.0L;
        for (std::size_t i = 0; i < n; ++i) {
            sum += static_cast<long double>(x[i]) *
                   std::cos(static_cast<long double>(kPi) * static_cast<long double>(i) *
                            static_cast<long double>(2 * k + 1) / static_cast<long double>(2 * n));
        }
        y[k] = static_cast<double>(sum);
    }
    return y;
}

struct TransformCase {
    const char* name;
    Transform fast;
    std::size_t size;
    bool typeIV;
};

const TransformCase kTransforms[] = {
    {"DctIV64", DctIV64, 64, true},    {"DctIV32", DctIV32, 32, true},
    {"DctIV16", DctIV16, 16, true},    {"DctIII32", DctIII32, 32, false},
    {"DctIII16", DctIII16, 16, false},
};

std::vector<double> RandomInput(std::size_t size, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> x(size);
    for (double& value : x) {
        value = uniform(generator);
    }
    return x;
}

// Runs a transform with guard values around its output to catch overruns.
std::vector<double> RunFast(Transform fast, const std::vector<double>& input)
{
    constexpr double kGuard = 12345.0;
    std::vector<double> buffer(input.size() + 2, kGuard);
    const std::vector<double> copy = input;
    fast(kDctTables, input.data(), buffer.data() + 1);
    EXPECT_EQ(buffer.front(), kGuard) << "wrote before the output";
    EXPECT_EQ(buffer.back(), kGuard) << "wrote past the output";
    EXPECT_EQ(input, copy) << "modified its input";
    return std::vector<double>(buffer.begin() + 1, buffer.end() - 1);
}

TEST(FastCosine, EachTransformMatchesItsDirectDefinition)
{
    for (const TransformCase& t : kTransforms) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(::testing::Message() << t.name << " seed " << seed);
            const std::vector<double> x = RandomInput(t.size, seed);
            const std::vector<double> expected = t.typeIV ? DirectTypeIV(x) : DirectTypeIII(x);
            const std::vector<double> actual = RunFast(t.fast, x);
            for (std::size_t k = 0; k < t.size; ++k) {
                EXPECT_NEAR(actual[k], expected[k], 1e-13) << "k = " << k;
            }
        }
    }
}

TEST(FastCosine, EachTransformMatchesItsDefinitionOnEveryUnitImpulse)
{
    for (const TransformCase& t : kTransforms) {
        for (std::size_t n = 0; n < t.size; ++n) {
            SCOPED_TRACE(::testing::Message() << t.name << " impulse at " << n);
            std::vector<double> x(t.size, 0.0);
            x[n] = 1.0;
            const std::vector<double> expected = t.typeIV ? DirectTypeIV(x) : DirectTypeIII(x);
            const std::vector<double> actual = RunFast(t.fast, x);
            for (std::size_t k = 0; k < t.size; ++k) {
                ASSERT_NEAR(actual[k], expected[k], 1e-13) << "k = " << k;
            }
        }
    }
}

TEST(FastCosine, InPlaceGivesTheSameResult)
{
    for (const TransformCase& t : kTransforms) {
        SCOPED_TRACE(t.name);
        const std::vector<double> x = RandomInput(t.size, 9);
        const std::vector<double> separate = RunFast(t.fast, x);
        std::vector<double> inPlace = x;
        t.fast(kDctTables, inPlace.data(), inPlace.data());
        EXPECT_EQ(inPlace, separate);
    }
}

TEST(FastCosine, TypeIV64TwiceIs32TimesTheInput)
{
    const std::vector<double> x = RandomInput(64, 4);
    const std::vector<double> once = RunFast(DctIV64, x);
    const std::vector<double> twice = RunFast(DctIV64, once);
    for (std::size_t k = 0; k < 64; ++k) {
        EXPECT_NEAR(twice[k], 32.0 * x[k], 1e-12) << "k = " << k;
    }
}

TEST(FastCosine, TypeIV64OfHandWorkedInputs)
{
    std::vector<double> impulse(64, 0.0);
    impulse[0] = 1.0;
    const std::vector<double> y = RunFast(DctIV64, impulse);
    for (std::size_t k = 0; k < 64; ++k) {
        EXPECT_NEAR(y[k], std::cos(kPi * static_cast<double>(2 * k + 1) / 256.0), 1e-14)
            << "k = " << k;
    }

    const std::vector<double> ones = RunFast(DctIV64, std::vector<double>(64, 1.0));
    EXPECT_NEAR(ones[0], 40.7446881033519, 1e-12);
    EXPECT_NEAR(ones[1], -13.5842902572845, 1e-12);
    EXPECT_NEAR(ones[63], -0.50003765191, 1e-11);

    for (const TransformCase& t : kTransforms) {
        SCOPED_TRACE(t.name);
        const std::vector<double> zeros = RunFast(t.fast, std::vector<double>(t.size, 0.0));
        for (const double value : zeros) {
            EXPECT_EQ(value, 0.0);
        }
    }
}

// Published check values of the factor tables.
TEST(FastCosine, FactorTablesHoldTheCheckValues)
{
    const CSurroundDecoder::DctTables& t = kDctTables;
    EXPECT_NEAR(t.cosScale64[0], 0.5000376519155477, 1e-16);
    EXPECT_NEAR(t.sinScale64[0], -40.7446881033519, 1e-13);
    EXPECT_NEAR(t.cosScale64[31], 0.6985866506472291, 1e-16);
    EXPECT_NEAR(t.sinScale64[31], -0.7159464549705746, 1e-16);
    EXPECT_NEAR(t.cosScale32[0], 0.500150636020651, 1e-15);
    EXPECT_NEAR(t.sinScale32[0], -20.373878167231435, 1e-14);
    EXPECT_NEAR(t.cosScale16[0], 0.5006029982351963, 1e-16);
    EXPECT_EQ(t.oddScale32[0], t.cosScale16[0]);
    EXPECT_NEAR(t.sinScale16[0], -10.190008123548056, 1e-14);
    EXPECT_NEAR(t.oddScale16[0], 0.5024192861881557, 1e-16);
    // The leaves are the size-8 matrices themselves.
    for (std::size_t k = 0; k < 8; ++k) {
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_NEAR(t.leafIV8[k][i],
                        std::cos(static_cast<double>((2 * k + 1) * (2 * i + 1)) * kPi / 32.0),
                        1e-15);
            EXPECT_NEAR(t.leafIII8[k][i],
                        std::cos(static_cast<double>((2 * k + 1) * i) * kPi / 16.0), 1e-15);
        }
    }
}

} // namespace
