// Tests of the analysis and synthesis filter banks, run through the pipeline stages with the mixing
// replaced by a pass-through of the left and right subbands to the fronts.
#include "decoder/block_pipeline.h"
#include "decoder/prototype_window.h"
#include "decoder_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{

using namespace sorvex::test;

// A decoder's state with the block pipeline run stage by stage.
class PassThroughBank
{
public:
    explicit PassThroughBank(int32_t rateKHz, const PrototypeTable& prototype = kPrototypeWindow)
        : window(prototype)
    {
        // Six steered channels: no centre share touches the fronts.
        state = std::make_unique<DecoderState>(MakeDecoder(rateKHz, 0)->State());
    }

    // Decodes one block with the fronts' subbands copied from the inputs' and every other plane
    // silent.
    void Block(const int32_t* input, int32_t* left, int32_t* right)
    {
        LoadInput(*state, input);
        AnalyseInputs(*state, window);
        for (std::size_t k = 0; k < DecoderState::kSubbands; ++k) {
            DecoderState::PlaneRow& row = state->mixed[k];
            row.fill(0.0);
            row[CSurroundDecoder::kPlaneFrontLeft] = state->analysis[0].subbands[k];
            row[CSurroundDecoder::kPlaneFrontRight] = state->analysis[1].subbands[k];
        }
        SynthesiseOutputs(*state, window);
        std::array<std::array<int32_t, kBlockFrames>, kPlanes> sink{};
        DeliverPlanes(
            *state, {left, right, sink[2].data(), sink[3].data(), sink[4].data(), sink[5].data()});
        AdvanceAnalysis(*state);
    }

    // Whole-stream pass-through: returns the left and right outputs, interleaved.
    std::vector<int32_t> Stream(const std::vector<int32_t>& input)
    {
        const std::size_t frames = input.size() / 2;
        std::vector<int32_t> output(input.size(), 0);
        std::array<int32_t, kBlockFrames> left{};
        std::array<int32_t, kBlockFrames> right{};
        for (std::size_t at = 0; at + kBlockFrames <= frames; at += kBlockFrames) {
            Block(input.data() + 2 * at, left.data(), right.data());
            for (std::size_t i = 0; i < kBlockFrames; ++i) {
                output[2 * (at + i)] = left[i];
                output[2 * (at + i) + 1] = right[i];
            }
        }
        return output;
    }

    DecoderState& State() { return *state; }

private:
    const PrototypeTable& window;
    std::unique_ptr<DecoderState> state;
};

// An exact prototype: a 128-tap sine window in the middle of the 1024 taps, with the sign pattern.
// Its polyphase pairs are sin^2 + cos^2 = 1 at lag 0 (scaled to 1/8192) and never overlap at other
// lags, so the banks built on it must reconstruct to the rounding of the output.
PrototypeTable ExactPrototype()
{
    PrototypeTable w{};
    for (std::size_t n = 448; n < 576; ++n) {
        const double h =
            std::sin(kPi * (static_cast<double>(n - 448) + 0.5) / 128.0) / std::sqrt(8192.0);
        w[n] = (n / 128) % 2 == 0 ? h : -h;
    }
    return w;
}

double PrototypeSquares(const PrototypeTable& prototype = kPrototypeWindow)
{
    double sum = 0.0;
    for (const double w : prototype) {
        sum += w * w;
    }
    return sum;
}

// Residual of a pass-through of seeded noise against the input delayed and scaled, in dB.
// Measured once the banks are in steady state (start-up blocks have fewer tails and would flatter
// the figure).
double PassThroughResidualDb(int32_t rateKHz, uint32_t seed, std::size_t blocks,
                             const PrototypeTable& prototype = kPrototypeWindow)
{
    const double gain = kInputScale * kOutputScale * PrototypeSquares(prototype);
    PassThroughBank bank(rateKHz, prototype);
    const std::size_t frames = 64 * blocks;
    const std::vector<int32_t> input = StereoNoise(frames, seed, 1 << 26);
    const std::vector<int32_t> output = bank.Stream(input);
    // Before the delay only the prototype's far tails arrive, over 60 dB down.
    for (std::size_t i = 0; i < 2 * kDelayFrames; ++i) {
        EXPECT_LE(std::abs(output[i]), (1 << 26) / 1000) << "before the delay, value " << i;
    }
    double signal = 0.0;
    double residual = 0.0;
    for (std::size_t i = 2 * kDelayFrames; i < frames; ++i) {
        for (std::size_t c = 0; c < 2; ++c) {
            const double expected = gain * static_cast<double>(input[2 * (i - kDelayFrames) + c]);
            const double error = static_cast<double>(output[2 * i + c]) - expected;
            signal += expected * expected;
            residual += error * error;
        }
    }
    return 10.0 * std::log10(residual / signal);
}

TEST(DecoderFilterBank, PassThroughReturnsTheInputDelayedAndScaled)
{
    const double gain = kInputScale * kOutputScale * PrototypeSquares();
    EXPECT_NEAR(gain, 0.707, 0.0005);
    for (int32_t rate : {32, 44, 96}) {
        for (uint32_t seed : {1u, 2u}) {
            SCOPED_TRACE(::testing::Message() << rate << " kHz, seed " << seed);
            // A wrong index, sign or delay anywhere in the banks leaves a residual near 0 dB.
            EXPECT_LT(PassThroughResidualDb(rate, seed, 60), -55.0);
        }
    }
}

TEST(DecoderFilterBank, BanksReconstructExactlyWithAnExactPrototype)
{
    const PrototypeTable exact = ExactPrototype();
    EXPECT_NEAR(kInputScale * kOutputScale * PrototypeSquares(exact), 0.707, 1e-12);
    for (uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        // Only the integer steps remain: under one unit against a signal of ~2.7e7 rms.
        EXPECT_LT(PassThroughResidualDb(44, seed, 80, exact), -140.0);
    }
}

TEST(DecoderFilterBank, PassThroughResidualIsMoreThan80dBDown)
{
    // The banks themselves are exact (see the exact-prototype test); what they leave is the
    // prototype's polyphase lag error: -81.38 and -81.35 dB for the two seeds with the committed
    // table.
    for (uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        EXPECT_LT(PassThroughResidualDb(44, seed, 200), -80.0);
    }
}

TEST(DecoderFilterBank, ImpulseComesBackOnceAfter960Samples)
{
    PassThroughBank bank(44);
    const std::size_t frames = 64 * 40;
    std::vector<int32_t> input(2 * frames, 0);
    input[2 * 100] = 1000;      // left
    input[2 * 300 + 1] = -2000; // right
    const std::vector<int32_t> output = bank.Stream(input);
    EXPECT_EQ(output[2 * 1060], 707);
    EXPECT_EQ(output[2 * 1260 + 1], -1414);
    for (std::size_t i = 0; i < frames; ++i) {
        if (i != 1060) { EXPECT_EQ(output[2 * i], 0) << "left, sample " << i; }
        if (i != 1260) { EXPECT_EQ(output[2 * i + 1], 0) << "right, sample " << i; }
    }
}

TEST(DecoderFilterBank, SineAtTheCentreOfASubbandLandsInThatSubband)
{
    for (std::size_t k = 0; k < DecoderState::kSubbands; ++k) {
        SCOPED_TRACE(::testing::Message() << "subband " << k);
        PassThroughBank bank(48);
        // Left sine and right cosine, both at (k + 1/2) fs / 128.
        const double cycles = (static_cast<double>(k) + 0.5) / 128.0;
        const std::size_t blocks = 24;
        std::vector<int32_t> input(2 * 64 * blocks);
        for (std::size_t i = 0; i < 64 * blocks; ++i) {
            const double phase = 2.0 * kPi * cycles * static_cast<double>(i);
            input[2 * i] = static_cast<int32_t>(std::lround(1e8 * std::sin(phase)));
            input[2 * i + 1] = static_cast<int32_t>(std::lround(1e8 * std::cos(phase)));
        }
        std::array<double, 2> inBand{};
        std::array<double, 2> total{};
        std::array<int32_t, kBlockFrames> sink{};
        for (std::size_t b = 0; b < blocks; ++b) {
            bank.Block(input.data() + 2 * 64 * b, sink.data(), sink.data());
            if (b < 16) {
                continue; // until the analysis history is full of the tone
            }
            for (std::size_t c = 0; c < 2; ++c) {
                const std::array<double, 64>& x = bank.State().analysis[c].subbands;
                for (std::size_t j = 0; j < 64; ++j) {
                    total[c] += x[j] * x[j];
                }
                inBand[c] += x[k] * x[k];
            }
        }
        EXPECT_GT(inBand[0] / total[0], 0.9999) << "left";
        EXPECT_GT(inBand[1] / total[1], 0.9999) << "right";
    }
}

TEST(DecoderFilterBank, SilenceGivesZerosOnEveryPlaneAfterAnyConfigure)
{
    const std::vector<int32_t> silence(2 * 64 * 20, 0);
    for (int32_t rate : {32, 44, 48, 64, 88, 96}) {
        for (int32_t mode = 0; mode < 8; ++mode) {
            SCOPED_TRACE(::testing::Message() << rate << " kHz, mode " << mode);
            auto decoder = MakeDecoder(rate, mode, mode % 2);
            // Fill the destinations with a pattern so zeros are really written.
            const Planes planes = DecodeStream(*decoder, silence);
            for (std::size_t p = 0; p < kPlanes; ++p) {
                EXPECT_TRUE(std::all_of(planes[p].begin(), planes[p].end(),
                                        [](int32_t v) { return v == 0; }))
                    << "plane " << p;
            }
            const CSurroundDecoder::DecoderState& s = decoder->State();
            for (std::size_t b = 0; b < DecoderState::kBands; ++b) {
                EXPECT_EQ(s.steerX[b], 0.0);
                EXPECT_EQ(s.steerY[b], 0.0);
            }
        }
    }
}

TEST(DecoderFilterBank, ConversionSaturatesInsteadOfWrapping)
{
    EXPECT_EQ(TruncateToInt32(2.5), 2);
    EXPECT_EQ(TruncateToInt32(-2.5), -2);
    EXPECT_EQ(TruncateToInt32(2147483647.9), INT32_MAX);
    EXPECT_EQ(TruncateToInt32(-2147483648.9), INT32_MIN);
    EXPECT_EQ(TruncateToInt32(1e300), INT32_MAX);
    EXPECT_EQ(TruncateToInt32(-1e300), INT32_MIN);
    EXPECT_EQ(SaturatingAdd(INT32_MAX, 5), INT32_MAX);
    EXPECT_EQ(SaturatingAdd(INT32_MIN, -5), INT32_MIN);
    EXPECT_EQ(SaturatingAdd(-7, 5), -2);
}

TEST(DecoderFilterBank, FullScaleInputDecodesInEveryMode)
{
    // Out-of-phase square waves at the 32-bit limits drive several planes to the edge of the range;
    // the sanitizer build traps any undefined conversion or overflow on the way.
    std::vector<int32_t> input(2 * 64 * 60);
    for (std::size_t i = 0; i < input.size() / 2; ++i) {
        const bool high = (i / 50) % 2 == 0;
        input[2 * i] = high ? INT32_MAX : INT32_MIN;
        input[2 * i + 1] = high ? INT32_MIN : INT32_MAX;
    }
    for (int32_t mode = 0; mode < 8; ++mode) {
        SCOPED_TRACE(mode);
        auto decoder = MakeDecoder(44, mode);
        const Planes planes = DecodeStream(*decoder, input);
        const std::vector<int32_t>& back = planes[CSurroundDecoder::kPlaneBackSurround];
        const auto loud = std::count_if(back.begin(), back.end(), [](int32_t v) {
            return v > INT32_MAX / 2 || v < INT32_MIN / 2;
        });
        EXPECT_EQ(loud > 0, mode == 0 || mode == 4) << "only six channels have a back surround";
    }
}

// Accumulators preset beyond the 32-bit range (subbands silent, so synthesis adds nothing): the
// conversion and the centre share saturate at the limits instead of wrapping.
TEST(DecoderFilterBank, ConversionAndCentreShareSaturate)
{
    struct Case {
        const char* what;
        int32_t mode;
        double front, centre; // accumulator values of both fronts and of the centre
        int32_t expectedFront;
    };
    const Case kCases[] = {
        {"conversion above the range", 0, 1e12, 0.0, INT32_MAX},
        {"conversion below the range", 0, -1e12, 0.0, INT32_MIN},
        // 2e9 + trunc(1e10 x 0.125) overflows upwards.
        {"steered four channels: front plus share", 2, 2e9 / kOutputScale, 1e10, INT32_MAX},
        // -2e9 + trunc(1e11 x 0.3 x -0.125) overflows downwards.
        {"direct five channels: front less share", 5, -2e9 / kOutputScale, 1e11, INT32_MIN},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        auto state = std::make_unique<DecoderState>(MakeDecoder(44, c.mode)->State());
        for (std::size_t j = 0; j < kBlockFrames; ++j) {
            state->accum[CSurroundDecoder::kPlaneFrontLeft][j] = c.front;
            state->accum[CSurroundDecoder::kPlaneFrontRight][j] = c.front;
            state->accum[CSurroundDecoder::kPlaneCenter][j] = c.centre;
        }
        SynthesiseOutputs(*state);
        for (std::size_t j = 0; j < kBlockFrames; ++j) {
            ASSERT_EQ(state->pcm[CSurroundDecoder::kPlaneFrontLeft][j], c.expectedFront);
            ASSERT_EQ(state->pcm[CSurroundDecoder::kPlaneFrontRight][j], c.expectedFront);
        }
    }
}

} // namespace
