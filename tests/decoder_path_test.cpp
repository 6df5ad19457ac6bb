// Tests of the vector paths of DecodeBlock: each one against the scalar reference, bit for bit, in
// the outputs and in every byte of the state, on inputs chosen to reach the edges of the range.
#include "decoder/surround_decoder.h"
#include "decoder_test_support.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace sorvex::test;
using Path = CSurroundDecoder::Path;

constexpr std::size_t kSceneBlocks = 40;
// ExtremeInput picks its signal by scene % 6 and swaps the channels from scene 6 on, so 12 scenes
// run the six signals once in each channel order, 12 x 40 = 480 blocks in all.
constexpr std::size_t kScenes = 12;
constexpr std::size_t kBlocks = kSceneBlocks * kScenes;
constexpr uint32_t kSeed = 20261224u;

// Scenes of kSceneBlocks blocks each, in this order and then again with the channels swapped:
// full-scale noise, square waves saturating at the limits in opposite phase, silence, alternating
// signs at full scale, quiet noise with single full-scale impulses, and in-phase limits.
std::vector<int32_t> ExtremeInput(uint32_t seed)
{
    // The standard fixes the output of mt19937 but not of the distributions, so one seed may give
    // other samples with another standard library. The tests still hold, because both decoders
    // read the same vector.
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int32_t> full(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> quiet(-1000, 1000);
    const std::size_t frames = kBlocks * kBlockFrames;
    std::vector<int32_t> samples(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t scene = i / (kSceneBlocks * kBlockFrames);
        int32_t left = 0;
        int32_t right = 0;
        switch (scene % 6) {
        case 0:
            left = full(generator);
            right = full(generator);
            break;
        case 1:
            // The sign flips every 37 frames, an odd length that keeps the edges moving against
            // the block boundaries.
            left = (i / 37) % 2 == 0 ? INT32_MAX : INT32_MIN;
            right = left == INT32_MAX ? INT32_MIN : INT32_MAX;
            break;
        case 2:
            break;
        case 3:
            left = i % 2 == 0 ? INT32_MAX : INT32_MIN;
            // INT32_MIN + 1 is the exact negative of INT32_MAX, so left + right is 0 on even
            // frames and -1 on odd ones: both perfect and just missed cancellation occur.
            right = i % 2 == 0 ? INT32_MIN + 1 : INT32_MAX;
            break;
        case 4:
            // An impulse frame draws nothing from the generator for that channel, so changing 641
            // or 877 also shifts all the noise that follows.
            left = i % 641 == 0 ? INT32_MIN : quiet(generator);
            right = i % 877 == 0 ? INT32_MAX : quiet(generator);
            break;
        default:
            left = (i / 300) % 2 == 0 ? INT32_MAX : INT32_MIN;
            right = left;
            break;
        }
        // Silence and the in-phase limits have equal channels, so the swap leaves those two as
        // they were.
        if (scene >= 6) { std::swap(left, right); }
        samples[2 * i] = left;
        samples[2 * i + 1] = right;
    }
    return samples;
}

struct Configuration {
    int32_t rateKHz;
    int32_t mode;
    int32_t centerSpread;
};

std::vector<Configuration> AllConfigurations()
{
    std::vector<Configuration> all;
    for (int32_t rate : {32, 44, 48, 64, 88, 96}) {
        for (int32_t mode = 0; mode < 8; ++mode) {
            // The listed rates are all even, so the spread follows the parity of the mode: 44 kHz
            // with mode 3 gives 47 % 2 = 1. The order of the list matters too, as the
            // reconfiguration test picks entries by index.
            all.push_back({rate, mode, (rate + mode) % 2});
        }
    }
    return all;
}

class DecoderPath : public ::testing::TestWithParam<Path>
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so a path this processor lacks is
        // reported as skipped and not as passed.
        if (!CSurroundDecoder::IsPathAvailable(GetParam())) {
            GTEST_SKIP() << "this processor cannot run the " << PathName(GetParam()) << " path";
        }
    }
};

// Guards the comparisons below: had the constructor fallen back to the reference, they would
// compare the reference with itself and pass.
TEST_P(DecoderPath, RunsThePathItWasGiven)
{
    const CSurroundDecoder decoder(GetParam());
    EXPECT_EQ(decoder.ActivePath(), GetParam());
}

// Outputs and the whole state after every block, for every rate and mode.
TEST_P(DecoderPath, MatchesTheReferenceBitForBitOnExtremeInput)
{
    const std::vector<int32_t> input = ExtremeInput(kSeed);
    for (const Configuration& c : AllConfigurations()) {
        SCOPED_TRACE(::testing::Message()
                     << c.rateKHz << " kHz, mode " << c.mode << ", centerSpread " << c.centerSpread
                     << ", seed " << kSeed);
        // New decoders for each configuration, so no state carries over from the one before and a
        // failure belongs to the traced configuration alone.
        auto reference = std::make_unique<CSurroundDecoder>(Path::Reference);
        auto vector = std::make_unique<CSurroundDecoder>(GetParam());
        for (CSurroundDecoder* decoder : {reference.get(), vector.get()}) {
            ASSERT_EQ(decoder->SetCenterSpread(c.centerSpread), S_OK);
            ASSERT_EQ(decoder->Configure(c.rateKHz, c.mode), S_OK);
        }
        std::array<std::array<int32_t, kBlockFrames>, kPlanes> expected{};
        std::array<std::array<int32_t, kBlockFrames>, kPlanes> actual{};
        for (std::size_t b = 0; b < kBlocks; ++b) {
            const int32_t* block = input.data() + 2 * kBlockFrames * b;
            ASSERT_EQ(reference->DecodeBlock(block, expected[0].data(), expected[1].data(),
                                             expected[2].data(), expected[3].data(),
                                             expected[4].data(), expected[5].data()),
                      S_OK);
            ASSERT_EQ(vector->DecodeBlock(block, actual[0].data(), actual[1].data(),
                                          actual[2].data(), actual[3].data(), actual[4].data(),
                                          actual[5].data()),
                      S_OK);
            // The check stops at the first bad block, since later blocks build on the state it
            // left. Comparing the state as well catches a divergence in the block where it arises,
            // even if the outputs still agree.
            ASSERT_EQ(actual, expected) << "outputs of block " << b;
            ASSERT_TRUE(SameState(*reference, *vector)) << "state after block " << b;
        }
    }
}

// A stream cut into configurations: Configure in the middle leaves no trace on either path.
TEST_P(DecoderPath, MatchesTheReferenceAcrossReconfiguration)
{
    const std::vector<int32_t> input = ExtremeInput(kSeed + 1);
    auto reference = std::make_unique<CSurroundDecoder>(Path::Reference);
    auto vector = std::make_unique<CSurroundDecoder>(GetParam());
    const std::vector<Configuration> all = AllConfigurations();
    std::array<std::array<int32_t, kBlockFrames>, kPlanes> expected{};
    std::array<std::array<int32_t, kBlockFrames>, kPlanes> actual{};
    for (std::size_t b = 0; b < kBlocks; ++b) {
        // True at block 0 as well, so both decoders are configured before their first block. Later
        // changes find them with the state of the previous stretch, and since 23 does not divide
        // 40 they fall at varying points of the scenes.
        if (b % 23 == 0) {
            // Steps through the 48 configurations 7 at a time: block 46 gives 2 * 7 = 14, which is
            // 44 kHz, mode 6. As 7 and 48 share no factor, the 21 stretches all use different
            // entries.
            const Configuration& c = all[(b / 23 * 7) % all.size()];
            for (CSurroundDecoder* decoder : {reference.get(), vector.get()}) {
                ASSERT_EQ(decoder->SetCenterSpread(c.centerSpread), S_OK);
                ASSERT_EQ(decoder->Configure(c.rateKHz, c.mode), S_OK);
            }
        }
        const int32_t* block = input.data() + 2 * kBlockFrames * b;
        ASSERT_EQ(reference->DecodeBlock(block, expected[0].data(), expected[1].data(),
                                         expected[2].data(), expected[3].data(), expected[4].data(),
                                         expected[5].data()),
                  S_OK);
        ASSERT_EQ(vector->DecodeBlock(block, actual[0].data(), actual[1].data(), actual[2].data(),
                                      actual[3].data(), actual[4].data(), actual[5].data()),
                  S_OK);
        ASSERT_EQ(actual, expected) << "outputs of block " << b;
        ASSERT_TRUE(SameState(*reference, *vector)) << "state after block " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Vector, DecoderPath, ::testing::ValuesIn(kVectorPaths),
                         [](const ::testing::TestParamInfo<Path>& param) {
                             // GoogleTest needs unique names of letters, digits and underscores
                             // here, so PathName must return such a name for each vector path.
                             return std::string(PathName(param.param));
                         });

TEST(DecoderPathChoice, AutomaticTakesTheWidestAvailablePath)
{
    Path widest = Path::Reference;
    for (const Path path : kVectorPaths) {
        // The last available path wins, so this relies on kVectorPaths being ordered from narrow
        // to wide. With no vector path available the reference remains.
        if (CSurroundDecoder::IsPathAvailable(path)) { widest = path; }
    }
    EXPECT_EQ(CSurroundDecoder().ActivePath(), widest);
    EXPECT_EQ(CSurroundDecoder(Path::Automatic).ActivePath(), widest);
    EXPECT_EQ(CSurroundDecoder(Path::Reference).ActivePath(), Path::Reference);
    EXPECT_TRUE(CSurroundDecoder::IsPathAvailable(Path::Reference));
}

TEST(DecoderPathChoice, AnUnknownPathFallsBackToTheReference)
{
    // 99 must stay outside the values that Path names, or this test would no longer exercise the
    // fallback.
    const auto unknown = static_cast<Path>(99);
    EXPECT_FALSE(CSurroundDecoder::IsPathAvailable(unknown));
    const CSurroundDecoder decoder(unknown);
    EXPECT_EQ(decoder.ActivePath(), Path::Reference);
}

} // namespace
