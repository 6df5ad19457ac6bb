// Behaviour of CRateConverter: sizes, chunking, held frames, interpolation and sample widths.
#include "resampler/chunk_plan.h"
#include "resampler/interpolation_kernel.h"
#include "resampler/rate_converter.h"
#include "resampler/sample_conversion.h"
#include "sorvex/pcm_samples.h"
#include "tools/support/pcm_wave_format.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

// Reads the converter's held state, which no result of Convert shows directly.
struct RateConverterProbe {
    // Input frames kept from earlier calls because coming outputs still need them; the tests
    // expect at most one fewer than the taps.
    static uint32_t HeldFrames(const CRateConverter& c) { return c.heldFrames; }
    // Fraction of an input frame by which the next output lies past the first frame not yet read.
    // It is 0 when a block ends exactly where an output falls on the next frame.
    static double Position(const CRateConverter& c) { return c.position; }
    static uint32_t Taps(const CRateConverter& c) { return c.taps; }
};

namespace
{

using sorvex::test::MakeWaveFormat;

// Sum of the kernel entries 512 apart, which a constant signal is multiplied by: 0.87588882 + 2 x
// 0.05492401 - 2 x 0.02738380 + 2 x 0.00676727 = 0.94450378.
constexpr double kDcGain = 0.9445037841796875;

// Works on an existing converter, so a test can call Setup again in mid-stream and see which held
// frames survive. Input and output share the channel count; only rate and width differ.
HRESULT SetupConverter(CRateConverter& c, uint16_t channels, uint32_t inRate, uint32_t outRate,
                       uint16_t inBits, uint16_t outBits, int32_t stretch = 0)
{
    const WAVEFORMATEX in = MakeWaveFormat(WAVE_FORMAT_PCM, channels, inRate, inBits);
    const WAVEFORMATEX out = MakeWaveFormat(WAVE_FORMAT_PCM, channels, outRate, outBits);
    return c.Setup(&in, &out, stretch);
}

// Uses EXPECT_EQ because the ASSERT macros need a function returning void. A failed Setup is
// therefore reported, but the test goes on with the converter.
std::unique_ptr<CRateConverter> MakeConverter(uint16_t channels, uint32_t inRate, uint32_t outRate,
                                              uint16_t inBits, uint16_t outBits,
                                              int32_t stretch = 0)
{
    auto c = std::make_unique<CRateConverter>();
    EXPECT_EQ(SetupConverter(*c, channels, inRate, outRate, inBits, outBits, stretch), S_OK);
    return c;
}

// The output cut to the bytes actually written, and the number of source bytes the converter took.
// Taken bytes include frames that are merely held for later outputs, so consumed can be full while
// the output is short.
struct Converted {
    std::vector<uint8_t> bytes;
    uint32_t consumed = 0;
};

// One Convert call into a destination of exactly the converter's bound.
Converted ConvertOnce(CRateConverter& c, const std::vector<uint8_t>& src)
{
    uint32_t bound = 0;
    EXPECT_EQ(c.GetMaxOutputSize(static_cast<uint32_t>(src.size()), &bound), S_OK);
    Converted result;
    result.bytes.assign(bound, 0);
    // Convert reads this as the capacity and overwrites it with the bytes written, so it has to be
    // set again before each call.
    uint32_t written = bound;
    EXPECT_EQ(c.Convert(src.data(), static_cast<uint32_t>(src.size()), result.bytes.data(),
                        &written, &result.consumed),
              S_OK);
    EXPECT_LE(written, bound);
    result.bytes.resize(written);
    return result;
}

// Appends one little-endian sample from a signed value in the range of the given width. Eight-bit
// PCM is unsigned with its zero at 128, so -128 is stored as 0 and 127 as 255.
void PutSample(std::vector<uint8_t>& bytes, uint16_t bits, int32_t value)
{
    // Shifting the unsigned form gives the two's complement bytes of a negative value: -2 becomes
    // 0xFFFFFFFE, and its 16-bit sample is 0xFE, 0xFF.
    const uint32_t word = static_cast<uint32_t>(value);
    if (bits == 8) {
        bytes.push_back(static_cast<uint8_t>(value + 128));
        return;
    }
    for (uint32_t b = 0; b < bits / 8u; ++b) {
        bytes.push_back(static_cast<uint8_t>(word >> (8 * b)));
    }
}

// Inverse of PutSample: gives the signed value in units of the sample's own lowest bit.
int32_t GetSample(const uint8_t* p, uint16_t bits)
{
    switch (bits) {
    case 8:
        return static_cast<int32_t>(p[0]) - 128;
    case 16:
        return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    case 24:
        // The three bytes go into the top of a 32-bit word so that the sign bit lands in place.
        // The low byte is 0, so the division by 256 is exact: FF FF FF becomes 0xFFFFFF00, which
        // is -256, and then -1.
        return static_cast<int32_t>(static_cast<uint32_t>(p[0] << 8) |
                                    static_cast<uint32_t>(p[1] << 16) |
                                    (static_cast<uint32_t>(p[2]) << 24)) /
               256;
    default:
        return static_cast<int32_t>(
            static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
            (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
    }
}

std::vector<int32_t> Samples(const std::vector<uint8_t>& bytes, uint16_t bits)
{
    std::vector<int32_t> out;
    // A trailing partial sample is left out, because reading it would run past the end of the
    // bytes.
    for (std::size_t i = 0; i + bits / 8 <= bytes.size(); i += bits / 8) {
        out.push_back(GetSample(bytes.data() + i, bits));
    }
    return out;
}

// Seeded noise over most of the 16-bit range.
std::vector<uint8_t> Noise16(uint32_t samples, uint32_t seed)
{
    // The count is in samples, not frames: Noise16(2000, 1) holds 1000 stereo frames, or 4000
    // bytes.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> value(-20000, 20000);
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < samples; ++i) {
        PutSample(bytes, 16, value(rng));
    }
    return bytes;
}

// The expected size is input bytes times output byte rate, divided by input byte rate and
// truncated, plus 1024. For 1001 bytes from 48000 to 44100 the quotient is 919.67, so the bound is
// 919 + 1024 = 1943. The product needs 64 bits, and a result too large for 32 bits becomes the
// largest count instead of wrapping to a small one.
TEST(RateConverterSize, BoundFollowsTheByteRateQuotientPlusSlack)
{
    struct Case {
        const char* what;
        uint32_t inRate, outRate;
        uint16_t inBits, outBits;
        uint32_t inputBytes;
        uint32_t expected;
    };
    const Case cases[] = {
        {"22050 to 44100 at 16 bits", 22050, 44100, 16, 16, 4000, 9024},
        {"width change 16 to 24", 48000, 48000, 16, 24, 4000, 7024},
        {"downsampling truncates", 48000, 44100, 16, 16, 1001, 919 + 1024},
        {"32 bits at a rate whose 32-bit product would wrap", 4000000000u, 2000000000u, 32, 32,
         1000, 500 + 1024},
        {"saturates at the largest count", 1, 4000000000u, 16, 16, 4000, 0xFFFFFFFFu},
        {"a rate of 0 converts nothing", 0, 44100, 16, 16, 4000, 1024},
        {"no change: a copy", 44100, 44100, 16, 16, 4000, 5024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto converter = MakeConverter(2, c.inRate, c.outRate, c.inBits, c.outBits);
        uint32_t bytes = 0;
        EXPECT_EQ(converter->GetMaxOutputSize(c.inputBytes, &bytes), S_OK);
        EXPECT_EQ(bytes, c.expected);
    }
}

// The first output needs 8 frames and is centred on frame 7, so a fresh converter loses 7 frames
// of 1000: 993 x 2 = 1986. The 7 frames held afterwards complete the taps for the next block,
// which then gives its full 2000.
TEST(RateConverterStream, FirstBlockLosesTheKernelDelayThenEveryBlockDoubles)
{
    auto c = MakeConverter(2, 22050, 44100, 16, 16);
    // Chunks of 256, 256 and 488 frames give 498, 512 and 976 frames.
    const Converted first = ConvertOnce(*c, Noise16(2000, 1));
    // All 1000 frames count as taken, including the last 7, which stay in the converter.
    EXPECT_EQ(first.consumed, 4000u);
    EXPECT_EQ(first.bytes.size(), 1986u * 4);
    EXPECT_EQ(RateConverterProbe::HeldFrames(*c), 7u);
    EXPECT_EQ(RateConverterProbe::Position(*c), 0.0);
    for (uint32_t block = 0; block < 3; ++block) {
        SCOPED_TRACE(block);
        const Converted next = ConvertOnce(*c, Noise16(2000, 2 + block));
        EXPECT_EQ(next.bytes.size(), 2000u * 4);
        EXPECT_EQ(RateConverterProbe::HeldFrames(*c), 7u);
        EXPECT_EQ(RateConverterProbe::Position(*c), 0.0);
    }
}

// Chunks of 256 are cut off while at least 512 frames remain, and the rest goes as one chunk. From
// 1000 frames that leaves 744, then 488, which is not split again.
TEST(RateConverterStream, CutsBlocksIntoChunksOf256AndOneOf256To511)
{
    struct Case {
        uint32_t frames;
        std::vector<uint32_t> chunks;
    };
    const Case cases[] = {
        {511, {511}}, {512, {256, 256}}, {600, {256, 344}}, {1000, {256, 256, 488}}, {3, {3}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.frames);
        std::vector<uint32_t> planned;
        // The loop relies on each planned chunk being nonzero and no larger than what remains;
        // otherwise the unsigned count would stand still or wrap.
        for (uint32_t remaining = k.frames; remaining > 0;) {
            planned.push_back(PlanChunkFrames(remaining));
            remaining -= planned.back();
        }
        EXPECT_EQ(planned, k.chunks);

        // A block converts exactly as its chunks fed one by one: same bytes, same state. At
        // 44100 to 48000 the step is inexact, so the read position shows where chunks end.
        auto whole = MakeConverter(2, 44100, 48000, 16, 16);
        auto pieces = MakeConverter(2, 44100, 48000, 16, 16);
        const std::vector<uint8_t> input = Noise16(2 * k.frames, 11);
        const Converted together = ConvertOnce(*whole, input);
        std::vector<uint8_t> joined;
        std::size_t offset = 0;
        for (uint32_t chunk : k.chunks) {
            const std::vector<uint8_t> part(input.begin() + static_cast<std::ptrdiff_t>(offset),
                                            input.begin() +
                                                static_cast<std::ptrdiff_t>(offset + 4 * chunk));
            const Converted out = ConvertOnce(*pieces, part);
            joined.insert(joined.end(), out.bytes.begin(), out.bytes.end());
            offset += 4 * chunk;
        }
        // For the block of 3 frames both sides are empty, since the first output needs 8 frames.
        // There the comparison of the held state carries the check.
        EXPECT_EQ(together.bytes, joined);
        EXPECT_EQ(RateConverterProbe::Position(*whole), RateConverterProbe::Position(*pieces));
        EXPECT_EQ(RateConverterProbe::HeldFrames(*whole), RateConverterProbe::HeldFrames(*pieces));
    }
}

// At frame 7 the fraction is 0, so the weight of frame 7 - j is table entry 512 j. Entry 0 is zero
// and drops frame 7; entry 2048, the peak, falls on frame 3, and the other six frames pair up
// around it by symmetry.
TEST(RateConverterInterpolation, FirstOutputWeighsFramesZeroToSevenByTheKernelRows)
{
    auto c = MakeConverter(1, 22050, 44100, 32, 32);
    const int32_t x[8] = {123456789,  -987654321,  555555555, -22222222,
                          1000000000, -1500000000, 77777777,  2000000000};
    std::vector<uint8_t> input;
    for (int32_t v : x) {
        PutSample(input, 32, v);
    }
    const Converted out = ConvertOnce(*c, input);
    // Outputs at frames 7 and 7.5 are the only ones whose taps lie inside 8 frames.
    ASSERT_EQ(out.bytes.size(), 8u);
    // Rounds each sample to single precision as the converter does on input. A 32-bit value such
    // as 123456789 has more digits than a float holds.
    const auto s = [&](int i) {
        return static_cast<double>(static_cast<float>(x[i] / 2147483648.0));
    };
    const double expected = 0.8758888244628906 * s(3) + 0.05492401123046875 * (s(2) + s(4)) -
                            0.027383804321289062 * (s(1) + s(5)) +
                            0.00676727294921875 * (s(0) + s(6));
    const double got = GetSample(out.bytes.data(), 32) / 2147483648.0;
    EXPECT_NEAR(got, expected, 1e-7);
}

// Output i of a fresh converter, worked out from the table: weights interpolated between
// neighbouring entries, products summed in double and rounded once to single.
double ReferenceOutput(const std::vector<float>& x, uint32_t i, double step, float ratio,
                       bool stretched)
{
    // Works on input frames counted from 0. The first output has to be centred at taps - 1, so
    // that the oldest frame it reads, n - j with j = taps - 1, is frame 0 and no index goes
    // negative.
    const auto& h = kInterpolationKernel;
    // A stretched kernel widens with the step: from 96000 to 44100 the step is about 2.177, and 8
    // x 2.177 = 17.4 gives 17 taps.
    const uint32_t taps = stretched ? static_cast<uint32_t>(std::trunc(8.0 * step)) : 8;
    const double c = (taps - 1) + i * step;
    const uint32_t n = static_cast<uint32_t>(c);
    const double f = c - n;
    double sum = 0.0;
    if (!stretched) {
        // The fraction picks the row within each group of 512 entries: f = 0.5 gives u = 256, so
        // tap j uses entry 512 j + 256. As f is below 1, k is at most 511 and k + 1 stays within
        // the last entry, 4096.
        const double u = f * 512.0;
        const uint32_t k = static_cast<uint32_t>(u);
        for (uint32_t j = 0; j < 8; ++j) {
            const double a = h[512 * j + k] + (h[512 * j + k + 1] - h[512 * j + k]) * (u - k);
            sum += a * x[n - j];
        }
        return static_cast<float>(sum);
    }
    // Distance in table entries between neighbouring input frames. From 48000 to 32000 it is
    // 341.33 instead of 512, so 12 taps cover the 4096 entries that 8 taps cover otherwise. It is
    // rounded to single first, and that rounding shows in the result.
    const float s = static_cast<float>(ratio * 512.0);
    // The table position is accumulated in double by adding s, not computed as (f + j) * s, since
    // the two may differ in the last bits and the test compares exactly.
    double u = f * s;
    for (uint32_t j = 0; j < taps; ++j, u += s) {
        const uint32_t k = static_cast<uint32_t>(u);
        sum += (h[k] + (h[k + 1] - h[k]) * (u - k)) * x[n - j];
    }
    // A stretched kernel sums about 1 / ratio times as many entries, so the sum is scaled by the
    // ratio to keep the gain of the plain kernel.
    return static_cast<float>(ratio * sum);
}

// Every output of a short block, bit for bit: a float running sum, weights from the nearest
// entry only or a stretched kernel spaced in double would each move the low bits.
TEST(RateConverterInterpolation, OutputsWeighInterpolatedTableEntriesExactly)
{
    struct Case {
        uint32_t inRate, outRate;
        int32_t stretch;
        uint32_t frames;
    };
    const Case cases[] = {
        {44100, 48000, 0, 16}, {22050, 32000, 0, 12}, {96000, 44100, 1, 60}, {48000, 32000, 1, 30}};
    const uint32_t seed = 31;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.inRate << " -> " << k.outRate << " stretch "
                                        << k.stretch << ", seed " << seed);
        std::mt19937 rng(seed);
        // Half of full scale leaves headroom. Midway between frames the absolute weights of the
        // plain kernel add up to about 1.37, so an output reaches at most 0.68 and the limiting of
        // FloatToPcm does not hide an error.
        std::uniform_int_distribution<int32_t> value(-(1 << 30), 1 << 30);
        std::vector<uint8_t> input;
        std::vector<float> x;
        for (uint32_t i = 0; i < k.frames; ++i) {
            const int32_t v = value(rng);
            PutSample(input, 32, v);
            x.push_back(static_cast<float>(v / 2147483648.0));
        }
        auto c = MakeConverter(1, k.inRate, k.outRate, 32, 32, k.stretch);
        const std::vector<int32_t> out = Samples(ConvertOnce(*c, input).bytes, 32);

        const double q = static_cast<double>(k.outRate) / k.inRate;
        // The step is rounded to single and then used as a double. Keeping the full double
        // quotient would shift the later outputs slightly and break the exact comparison.
        const double step = static_cast<float>(1.0 / q);
        const float ratio = static_cast<float>(q);
        const bool stretched = k.stretch != 0;
        const double taps = stretched ? std::trunc(8.0 * step) : 8.0;
        // Counts the read positions taps - 1, taps - 1 + step and so on that lie before the end of
        // the input. For 16 frames from 44100 to 48000 that is 9 / 0.91875 = 9.8, rounded up to
        // 10.
        const auto produced = static_cast<std::size_t>(std::ceil((k.frames - (taps - 1)) / step));
        ASSERT_EQ(out.size(), produced);
        for (uint32_t i = 0; i < out.size(); ++i) {
            const double expected = ReferenceOutput(x, i, step, ratio, stretched);
            EXPECT_EQ(out[i], static_cast<int32_t>(std::trunc(expected * 2147483648.0)))
                << "output " << i;
        }
    }
}

TEST(RateConverterInterpolation, ConstantInputComesOutAtTheDcGain)
{
    struct Case {
        uint32_t inRate, outRate;
        bool exactEverywhere; // every output lies on an input frame
    };
    const Case cases[] = {
        {22050, 44100, false}, {44100, 48000, false}, {11025, 44100, false}, {48000, 24000, true}};
    const int32_t level = 1 << 29; // 0.25 of full scale
    for (const Case& k : cases) {
        SCOPED_TRACE(k.outRate);
        auto c = MakeConverter(1, k.inRate, k.outRate, 32, 32);
        std::vector<uint8_t> input;
        for (int i = 0; i < 3000; ++i) {
            PutSample(input, 32, level);
        }
        const std::vector<int32_t> out = Samples(ConvertOnce(*c, input).bytes, 32);
        ASSERT_FALSE(out.empty());
        // Has to be the converter's single-precision step: the test below for positions on a whole
        // frame would pick other outputs with the unrounded quotient.
        const double step = static_cast<double>(
            static_cast<float>(1.0 / (static_cast<double>(k.outRate) / k.inRate)));
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double gain = out[i] / static_cast<double>(level);
            const double c0 = 7.0 + static_cast<double>(i) * step;
            // On a whole frame the weights are the entries 512 apart, whose sum is kDcGain.
            // Between frames the sum of eight interpolated entries varies slightly with the
            // fraction, hence the wider tolerance.
            if (k.exactEverywhere || c0 == std::floor(c0)) {
                ASSERT_NEAR(gain, kDcGain, 1e-7) << "output " << i; // float rounding only
            } else {
                ASSERT_NEAR(gain, kDcGain, 2e-5) << "output " << i;
            }
        }
    }
}

// Above the output rate's Nyquist frequency the stretched kernel removes what the plain one
// would fold back.
TEST(RateConverterInterpolation, StretchedKernelBandLimitsToTheOutputRate)
{
    struct Case {
        int32_t stretch;
        double toneHz;
        double minGain, maxGain;
    };
    // The output Nyquist frequency is 48000 Hz. Stretched, 80000 Hz lies at 0.83 of the output
    // rate, in the stop band below -60 dB, which is a gain of 0.001. Plain, it lies at 0.42 of the
    // input rate, where the kernel is just a few dB down, so the tone survives and folds to 16000
    // Hz.
    const Case cases[] = {{1, 80000.0, 0.0, 0.001}, {1, 8000.0, 0.85, 1.0}, {0, 80000.0, 0.5, 1.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "stretch " << k.stretch << " tone " << k.toneHz);
        auto c = MakeConverter(1, 192000, 96000, 32, 32, k.stretch);
        EXPECT_EQ(RateConverterProbe::Taps(*c), k.stretch != 0 ? 16u : 8u);
        std::vector<uint8_t> input;
        for (int i = 0; i < 8192; ++i) {
            PutSample(input, 32,
                      static_cast<int32_t>(
                          1.0e9 * std::sin(2.0 * 3.14159265358979 * k.toneHz * i / 192000.0)));
        }
        const std::vector<int32_t> out = Samples(ConvertOnce(*c, input).bytes, 32);
        ASSERT_GT(out.size(), 1000u);
        double peak = 0.0;
        for (std::size_t i = 100; i < out.size(); ++i) {
            // Dividing by the tone's amplitude turns the largest output into a gain that can be
            // compared with the limits.
            peak = std::max(peak, std::fabs(out[i] / 1.0e9));
        }
        EXPECT_GE(peak, k.minGain);
        EXPECT_LE(peak, k.maxGain);
    }
}

TEST(RateConverterInterpolation, StretchedTapsFollowTheStep)
{
    auto c = MakeConverter(2, 96000, 44100, 16, 16, 1);
    EXPECT_EQ(RateConverterProbe::Taps(*c), 17u);
    // Each call leaves at most taps - 1 frames and a position in [0, 1).
    for (uint32_t call = 0; call < 5; ++call) {
        // Lengths of 700 to 848 frames end at varying fractions of the step of about 2.18, so the
        // held count and position are tried in several states.
        const Converted out = ConvertOnce(*c, Noise16(2 * (700 + 37 * call), call));
        EXPECT_EQ(out.consumed, 4 * (700 + 37 * call));
        EXPECT_LE(RateConverterProbe::HeldFrames(*c), 16u);
        EXPECT_GE(RateConverterProbe::Position(*c), 0.0);
        EXPECT_LT(RateConverterProbe::Position(*c), 1.0);
    }
}

// A host may slice the stream any way it likes, partial frames included.
TEST(RateConverterStream, RandomSlicesGiveTheSameFramesAsOneCall)
{
    struct Case {
        uint32_t inRate, outRate;
        uint16_t bits;
        int32_t stretch;
    };
    const Case cases[] = {{22050, 44100, 16, 0}, {44100, 48000, 24, 0}, {192000, 96000, 16, 1},
                          {96000, 44100, 32, 1}, {8000, 44100, 8, 0},   {44100, 44100 - 1, 16, 0}};
    const uint32_t seed = 20261222;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.inRate << " -> " << k.outRate << " at " << k.bits
                                        << " bits, seed " << seed);
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int32_t> value(-(1 << 30), 1 << 30);
        std::vector<uint8_t> input;
        for (int i = 0; i < 2 * 6000; ++i) {
            // Scales the noise to half of full scale at each width: 2^30 shifted by 16 is 16384 at
            // 16 bits, and shifted by 24 it is 64 at 8 bits.
            PutSample(input, k.bits, value(rng) >> (32 - k.bits));
        }
        auto once = MakeConverter(2, k.inRate, k.outRate, k.bits, k.bits, k.stretch);
        const std::vector<int32_t> whole = Samples(ConvertOnce(*once, input).bytes, k.bits);

        auto sliced = MakeConverter(2, k.inRate, k.outRate, k.bits, k.bits, k.stretch);
        std::uniform_int_distribution<uint32_t> sliceBytes(1, 3000);
        std::vector<uint8_t> joined;
        std::size_t offset = 0;
        while (offset < input.size()) {
            // A slice may be shorter than a frame. It is then consumed as 0 bytes, the offset
            // stays, and the next round offers the same bytes again with a new random length.
            const std::size_t end = std::min(input.size(), offset + sliceBytes(rng));
            const std::vector<uint8_t> part(input.begin() + static_cast<std::ptrdiff_t>(offset),
                                            input.begin() + static_cast<std::ptrdiff_t>(end));
            const Converted out = ConvertOnce(*sliced, part);
            joined.insert(joined.end(), out.bytes.begin(), out.bytes.end());
            // Advances by what was taken, not by the slice length, because the converter does not
            // keep a partial frame; its bytes have to be offered again.
            offset += out.consumed;
            if (out.consumed == 0 && end == input.size()) {
                break; // only a partial frame is left
            }
        }
        const std::vector<int32_t> pieces = Samples(joined, k.bits);
        ASSERT_EQ(pieces.size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i) {
            // One unit of difference is allowed because slices move the chunk ends, and with them
            // the rounding of the carried read position. The number of samples must still match
            // exactly.
            ASSERT_NEAR(pieces[i], whole[i], 1) << "sample " << i;
        }
    }
}

// Setup with an unchanged format must not break the stream: the second block gives 2000 frames,
// not the 1986 of a fresh start. With 24 bits the frame grows from 4 to 6 bytes, so the old bytes
// can no longer be read as frames.
TEST(RateConverterStream, RepeatedSetupJoinsTheNextBlockToTheHeldFrames)
{
    auto c = MakeConverter(2, 22050, 44100, 16, 16);
    ConvertOnce(*c, Noise16(2000, 3));
    ASSERT_EQ(SetupConverter(*c, 2, 22050, 44100, 16, 16), S_OK);
    EXPECT_EQ(RateConverterProbe::HeldFrames(*c), 7u);
    EXPECT_EQ(ConvertOnce(*c, Noise16(2000, 4)).bytes.size(), 2000u * 4);

    // Another frame size makes the held bytes meaningless.
    ASSERT_EQ(SetupConverter(*c, 2, 22050, 44100, 24, 24), S_OK);
    EXPECT_EQ(RateConverterProbe::HeldFrames(*c), 0u);
}

TEST(RateConverterStream, SetupForAShorterKernelKeepsOnlyTheNewestFrames)
{
    auto c = MakeConverter(2, 96000, 44100, 16, 16, 1);
    ConvertOnce(*c, Noise16(2000, 12));
    ASSERT_GT(RateConverterProbe::HeldFrames(*c), 7u); // up to 16 for 17 taps
    // Stretching is requested again, but upsampling does not narrow the kernel: a step of 0.5
    // would give 4 taps, while the 7 held frames belong to the plain 8.
    ASSERT_EQ(SetupConverter(*c, 2, 96000, 192000, 16, 16, 1), S_OK);
    EXPECT_EQ(RateConverterProbe::HeldFrames(*c), 7u);
    // Seven held frames and position 0: every input frame gives exactly two.
    EXPECT_EQ(ConvertOnce(*c, Noise16(2000, 13)).bytes.size(), 2000u * 4);

    // The same frame size in another layout (4 x 8 bits for 2 x 16) drops the held bytes.
    ASSERT_EQ(SetupConverter(*c, 4, 96000, 192000, 8, 8), S_OK);
    EXPECT_EQ(RateConverterProbe::HeldFrames(*c), 0u);
}

TEST(RateConverterStream, SourceShorterThanOneFrameChangesNothing)
{
    auto c = MakeConverter(2, 44100, 48000, 16, 16);
    // Leaves frames and a read position behind, so that a change by the short call would show.
    ConvertOnce(*c, Noise16(1234, 5));
    const uint32_t held = RateConverterProbe::HeldFrames(*c);
    const double position = RateConverterProbe::Position(*c);
    const uint8_t three[3] = {1, 2, 3};
    std::vector<uint8_t> dst(2048, 0xAB);
    uint32_t written = static_cast<uint32_t>(dst.size());
    // Starts at a value other than 0, so the check below proves that Convert stored the 0 itself.
    uint32_t consumed = 99;
    EXPECT_EQ(c->Convert(three, 3, dst.data(), &written, &consumed), S_OK);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(RateConverterProbe::HeldFrames(*c), held);
    EXPECT_EQ(RateConverterProbe::Position(*c), position);
    EXPECT_EQ(dst[0], 0xAB);
}

TEST(RateConverterStream, TrailingPartialFrameIsNeitherTakenNorKept)
{
    // Equal rates with different widths need no kernel, so no frames are lost at the start: 10
    // frames of 4 bytes become 10 frames of 6. The three extra bytes are left to the caller.
    auto c = MakeConverter(2, 48000, 48000, 16, 24);
    std::vector<uint8_t> input = Noise16(20, 6);
    input.push_back(0x55); // three bytes of a 4-byte frame
    input.push_back(0x55);
    input.push_back(0x55);
    const Converted out = ConvertOnce(*c, input);
    EXPECT_EQ(out.consumed, 40u);
    EXPECT_EQ(out.bytes.size(), 60u);
}

TEST(RateConverterCopy, CopiesBytesIncludingPartialFramesUpToTheCapacity)
{
    struct Case {
        uint32_t srcBytes, capacity, expected;
    };
    // The copy takes the smaller of source length and capacity. Seven bytes are one frame and
    // three quarters, and all of them are copied, unlike in a conversion.
    const Case cases[] = {{7, 100, 7}, {7, 5, 5}, {0, 10, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.srcBytes << " into " << k.capacity);
        auto c = MakeConverter(2, 44100, 44100, 16, 16);
        const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // Four bytes beyond the stated capacity keep the check of dst[k.expected] inside the
        // vector even when the copy fills the capacity, and reveal a write past it.
        std::vector<uint8_t> dst(k.capacity + 4, 0xEE);
        uint32_t written = k.capacity;
        uint32_t consumed = 0;
        EXPECT_EQ(c->Convert(src, k.srcBytes, dst.data(), &written, &consumed), S_OK);
        EXPECT_EQ(written, k.expected);
        EXPECT_EQ(consumed, k.expected);
        EXPECT_EQ(std::memcmp(dst.data(), src, k.expected), 0);
        EXPECT_EQ(dst[k.expected], 0xEE);
    }
    // A fresh converter copies before any Setup.
    CRateConverter fresh;
    const uint8_t src[5] = {9, 8, 7, 6, 5};
    uint8_t dst[5] = {};
    uint32_t written = 5;
    uint32_t consumed = 0;
    EXPECT_EQ(fresh.Convert(src, 5, dst, &written, &consumed), S_OK);
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(std::memcmp(dst, src, 5), 0);
}

TEST(RateConverterCopy, ResetReturnsToTheCopy)
{
    auto c = MakeConverter(2, 22050, 44100, 16, 16);
    ConvertOnce(*c, Noise16(1000, 7));
    EXPECT_EQ(c->Reset(), S_OK);
    EXPECT_EQ(RateConverterProbe::HeldFrames(*c), 0u);
    // Six bytes are one and a half of the earlier 4-byte frames, so getting all six back unchanged
    // shows that the old format is gone as well as the held frames.
    const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    uint8_t dst[6] = {};
    uint32_t written = 6;
    uint32_t consumed = 0;
    EXPECT_EQ(c->Convert(src, 6, dst, &written, &consumed), S_OK);
    EXPECT_EQ(written, 6u);
    EXPECT_EQ(std::memcmp(dst, src, 6), 0);
}

// Setup accepts a rate of 0, and Convert succeeds with nothing written or taken. A caller that
// loops until its input is used up must therefore stop when no progress is made.
TEST(RateConverterLimits, RateOfZeroConvertsNothing)
{
    const uint32_t rates[][2] = {{0, 44100}, {44100, 0}};
    for (const auto& r : rates) {
        SCOPED_TRACE(testing::Message() << r[0] << " -> " << r[1]);
        auto c = MakeConverter(2, r[0], r[1], 16, 16);
        const std::vector<uint8_t> input = Noise16(1000, 8);
        const Converted out = ConvertOnce(*c, input);
        EXPECT_EQ(out.bytes.size(), 0u);
        EXPECT_EQ(out.consumed, 0u);
    }
}

// Far beyond the media object's ratios the converter still keeps to its areas and its bound:
// chunks shrink for strong upsampling, the stretched kernel stops growing at what the held store
// carries, a plain kernel skips the frames a large step jumps over, and a ratio whose one-frame
// chunk would overflow the output area converts nothing.
TEST(RateConverterLimits, ExtremeRatiosKeepTheirLengthAndGain)
{
    struct Case {
        const char* what;
        uint16_t channels;
        uint32_t inRate, outRate;
        int32_t stretch;
        uint32_t frames;
        uint32_t taps;
        bool converts;
    };
    // A stretched kernel has 8 taps times the step: 8 x 100 = 800. From 192000 to 100 that would
    // be 15360, so the limit applies: 1024 taps for two channels and 512 for eight.
    const Case cases[] = {
        {"upsampling by 16 in chunks under 256", 2, 2756, 44100, 0, 3000, 8, true},
        {"eight channels upsampling by 2", 8, 22050, 44100, 0, 3000, 8, true},
        {"upsampling by 4000 one frame at a time", 2, 1, 4000, 0, 60, 8, true},
        {"upsampling by 5000 overflows the output area", 2, 1, 5000, 0, 60, 8, false},
        {"plain downsampling by 100 skips frames", 2, 192000, 1920, 0, 30000, 8, true},
        {"stretched downsampling by 100", 2, 192000, 1920, 1, 30000, 800, true},
        {"stretched kernel limited by the held store", 2, 192000, 100, 1, 60000, 1024, true},
        {"stretched kernel limited for eight channels", 8, 192000, 100, 1, 20000, 512, true},
    };
    const int32_t level = 8192; // a quarter of 16-bit full scale
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto c = MakeConverter(k.channels, k.inRate, k.outRate, 16, 16, k.stretch);
        EXPECT_EQ(RateConverterProbe::Taps(*c), k.taps);
        std::vector<uint8_t> input;
        for (uint32_t i = 0; i < k.frames * k.channels; ++i) {
            PutSample(input, 16, level);
        }
        // Two calls: the second starts from held frames and a carried position.
        std::vector<int32_t> out;
        for (int call = 0; call < 2; ++call) {
            const Converted converted = ConvertOnce(*c, input);
            // When a ratio cannot be converted the input is left with the caller, so it is not
            // lost without output.
            EXPECT_EQ(converted.consumed, k.converts ? input.size() : 0u);
            const std::vector<int32_t> samples = Samples(converted.bytes, 16);
            out.insert(out.end(), samples.begin(), samples.end());
            EXPECT_LE(RateConverterProbe::HeldFrames(*c), k.taps - 1);
        }
        if (!k.converts) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        const double ratio = static_cast<double>(k.outRate) / k.inRate;
        const double expectedFrames = 2.0 * k.frames * ratio;
        // The tolerance allows for the frames lost at the start. From 2756 to 44100 about 96009
        // frames are expected, the first 7 input frames cost about 112 of them, and the tolerance
        // is about 130.
        EXPECT_NEAR(static_cast<double>(out.size() / k.channels), expectedFrames,
                    k.taps / std::min(ratio, 1.0) * ratio + 2.0);
        for (std::size_t i = 0; i < out.size(); ++i) {
            // The gain must hold for limited kernels too, so the spacing of their table entries
            // and the scaling of the sum have to follow the taps in use, not the step. At this
            // level the tolerance is about 16 units.
            ASSERT_NEAR(out[i], kDcGain * level, 0.002 * level) << "sample " << i;
        }
    }
}

struct ToFloatCase {
    uint16_t bits;
    std::vector<uint8_t> bytes;
    float expected;
};

TEST(SampleConversion, ReadsEachWidthAtItsScale)
{
    // Bytes are in little-endian order, and each width is divided by half its range. Eight-bit
    // samples first lose their offset of 128: 0xFF gives 127 / 128 = 0.9921875.
    const ToFloatCase cases[] = {
        {8, {0x00}, -1.0f},
        {8, {0x80}, 0.0f},
        {8, {0xFF}, 0.9921875f},
        {16, {0x00, 0x80}, -1.0f},
        {16, {0xFF, 0x7F}, 32767.0f / 32768.0f},
        {16, {0x01, 0x00}, 1.0f / 32768.0f},
        {24, {0x00, 0x00, 0x80}, -1.0f},
        {24, {0xFF, 0xFF, 0x7F}, 8388607.0f / 8388608.0f},
        {24, {0xFF, 0xFF, 0xFF}, -1.0f / 8388608.0f},
        {32, {0xFF, 0xFF, 0xFF, 0x7F}, 1.0f}, // 2147483647 x 2^-31 rounds to 1
        {32, {0x00, 0x00, 0x00, 0x80}, -1.0f},
        {32, {0x00, 0x01, 0x00, 0x00}, 256.0f / 2147483648.0f},
    };
    for (const ToFloatCase& k : cases) {
        SCOPED_TRACE(testing::Message() << k.bits << " bits, first byte " << int{k.bytes[0]});
        float v = 99.0f;
        PcmToFloat(k.bytes.data(), k.bits, 1, &v);
        EXPECT_EQ(v, k.expected);
    }
}

TEST(SampleConversion, WritesEachWidthTruncatedAndLimited)
{
    struct Case {
        uint16_t bits;
        float value;
        int32_t expected;
    };
    // At 8 and 16 bits the fraction is dropped towards zero: -0.0117 x 128 = -1.498 gives -1. At
    // 24 bits a tiny negative value goes down instead: -1e-9 is -0.008 of a unit and gives -1.
    // Plus 1.0 is one unit beyond the largest sample, so it is limited, while -1.0 fits exactly.
    const Case cases[] = {
        {8, 1.0f, 127},
        {8, -1.0f, -128},
        {8, 1.5f, 127},
        {8, -1.5f, -128},
        {8, 0.0078f, 0},
        {8, -0.0117f, -1},
        {16, 1.0f, 32767},
        {16, -1.0f, -32768},
        {16, 2.0f, 32767},
        {16, -3.0f, -32768},
        {16, -0.99999f, -32767},
        {16, 0.5f, 16384},
        {24, 1.0f, 8388607},
        {24, -1.0f, -8388608},
        {24, 7.0f, 8388607},
        {24, -0.5f, -4194304},
        {24, -1e-9f, -1},
        {32, 1.0f, 2147483647},
        {32, -1.0f, -2147483647 - 1},
        {32, 1.5f, 2147483647},
        {32, -0.25f, -536870912},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.bits << " bits from " << k.value);
        // The fill shows whether bytes after the sample were touched, which matters most at 24
        // bits, where a 4-byte store would overwrite the next sample.
        uint8_t bytes[4] = {0xCC, 0xCC, 0xCC, 0xCC};
        FloatToPcm(&k.value, k.bits, 1, bytes);
        EXPECT_EQ(GetSample(bytes, k.bits), k.expected);
        if (k.bits < 32) { EXPECT_EQ(bytes[k.bits / 8], 0xCC) << "wrote past the sample"; }
    }
    // 8-bit output is unsigned: full scale up is 255, down is 0.
    uint8_t byte = 0;
    const float up = 1.0f;
    FloatToPcm(&up, 8, 1, &byte);
    EXPECT_EQ(byte, 255);
    const float down = -1.0f;
    FloatToPcm(&down, 8, 1, &byte);
    EXPECT_EQ(byte, 0);
}

TEST(SampleConversion, EverySixteenBitValueRoundTrips)
{
    std::vector<uint8_t> bytes;
    for (int32_t v = -32768; v <= 32767; ++v) {
        PutSample(bytes, 16, v);
    }
    std::vector<float> floats(65536);
    // The count is in samples. Every 16-bit value divided by 32768 is exact in a float, so scaling
    // back gives a whole number and truncation loses nothing.
    PcmToFloat(bytes.data(), 16, 65536, floats.data());
    std::vector<uint8_t> back(bytes.size());
    FloatToPcm(floats.data(), 16, 65536, back.data());
    EXPECT_EQ(back, bytes);
}

TEST(SampleConversion, OtherWidthsAreNotConverted)
{
    EXPECT_FALSE(sorvex::IsPcmSampleWidth(12));
    EXPECT_FALSE(sorvex::IsPcmSampleWidth(0));
    // Setup still returns S_OK for 12 bits, as MakeConverter checks; the refusal shows in Convert,
    // which takes and writes nothing.
    auto c = MakeConverter(2, 22050, 44100, 12, 16);
    const Converted out = ConvertOnce(*c, Noise16(100, 9));
    EXPECT_EQ(out.bytes.size(), 0u);
    EXPECT_EQ(out.consumed, 0u);
}

// A width change alone passes every frame through the float rules.
TEST(SampleConversion, WidthChangeAppliesTheRulesToEveryFrame)
{
    auto c = MakeConverter(2, 44100, 44100, 16, 8);
    std::vector<uint8_t> input;
    const int32_t values[] = {-32768, 32767, 0, 255, 256, -257, 1000, -1000};
    for (int32_t v : values) {
        PutSample(input, 16, v);
    }
    const std::vector<int32_t> out = Samples(ConvertOnce(*c, input).bytes, 8);
    // From 16 to 8 bits a value is divided by 256 and cut towards zero: 255 gives 0, 256 gives 1,
    // -257 gives -1 and -1000 gives -3. A plain arithmetic shift would turn -257 into -2.
    const std::vector<int32_t> expected = {-128, 127, 0, 0, 1, -1, 3, -3};
    EXPECT_EQ(out, expected);
}

} // namespace
