// End-to-end tests of DecodeBlock: steering of typical signals, the two families, delivery per
// channel count and refused calls.
#include "decoder/surround_decoder.h"
#include "decoder_test_support.h"

#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace
{

using namespace sorvex::test;

constexpr std::size_t kBlocks = 200;
constexpr std::size_t kSettledFrom = 64 * 120; // after the delay and the slow tracks' rise
constexpr std::size_t kFrames = 64 * kBlocks;
constexpr double kAmplitude = 1e8;
constexpr double kToneCycles = 1000.0 / 44100.0;

struct PlaneLevels {
    std::array<double, kPlanes> rms;
};

PlaneLevels Levels(const Planes& planes)
{
    PlaneLevels levels{};
    for (std::size_t p = 0; p < kPlanes; ++p) {
        levels.rms[p] = Rms(planes[p], kSettledFrom, kFrames);
    }
    return levels;
}

const double kSineRms = kAmplitude / std::sqrt(2.0);

// Expected output level per plane (fraction of the input's rms), nullopt-like -1 for "far below".
struct SteeringCase {
    const char* what;
    int32_t mode;
    double left, right; // amplitudes of the input tone per channel, times kAmplitude
    std::array<double, kPlanes> expected; // per plane: level as a fraction of the input, or -1
};

constexpr double kFar = -1.0; // the plane must be more than 40 dB below the input

// Plane order: front left, front right, left surround, right surround, centre, back surround.
const SteeringCase kSteeringCases[] = {
    {"mono, 5 channels", 1, 1.0, 1.0, {kFar, kFar, kFar, kFar, 1.0, kFar}},
    {"mono, 6 channels", 0, 1.0, 1.0, {kFar, kFar, kFar, kFar, 1.0, kFar}},
    {"mono, 3 channels", 3, 1.0, 1.0, {kFar, kFar, kFar, kFar, 1.0, kFar}},
    {"hard left, 5 channels", 1, 1.0, 0.0, {0.707, kFar, kFar, kFar, kFar, kFar}},
    {"hard right, 6 channels", 0, 0.0, 1.0, {kFar, 0.707, kFar, kFar, kFar, kFar}},
    {"out of phase, 5 channels", 1, 1.0, -1.0, {kFar, kFar, 0.708, 0.708, kFar, kFar}},
    {"out of phase, 6 channels", 0, 1.0, -1.0, {kFar, kFar, kFar, kFar, kFar, 1.0}},
    {"mono, steered 4 channels: centre shared to the fronts",
     2,
     1.0,
     1.0,
     {0.708, 0.708, kFar, kFar, kFar, kFar}},
};

TEST(DecoderSteering, TypicalSignalsComeOutOfTheExpectedPlanes)
{
    for (const SteeringCase& c : kSteeringCases) {
        SCOPED_TRACE(c.what);
        auto decoder = MakeDecoder(44, c.mode);
        const Planes planes = DecodeStream(
            *decoder, MakeTone(kFrames, kToneCycles, c.left * kAmplitude, c.right * kAmplitude));
        const PlaneLevels levels = Levels(planes);
        for (std::size_t p = 0; p < kPlanes; ++p) {
            const double level = levels.rms[p] / kSineRms;
            if (c.expected[p] == kFar) {
                EXPECT_LT(level, 0.01) << "plane " << p;
            } else {
                EXPECT_NEAR(level, c.expected[p], 0.02 * c.expected[p]) << "plane " << p;
            }
        }
    }
}

TEST(DecoderSteering, DirectFrontsCarryTheInputsLessTheCentreShare)
{
    const std::vector<int32_t> input =
        MakeTone(kFrames, kToneCycles, 0.8 * kAmplitude, 0.5 * kAmplitude);
    // With four channels the direct fronts are the inputs through the banks alone; with five they
    // lose 0.7071 times what the centre plays.
    auto four = MakeDecoder(44, 6);
    auto five = MakeDecoder(44, 5);
    const Planes a = DecodeStream(*four, input);
    const Planes b = DecodeStream(*five, input);
    double shareLevel = 0.0;
    for (std::size_t i = kDelayFrames; i < kFrames; ++i) {
        for (std::size_t front : {std::size_t{0}, std::size_t{1}}) {
            // Five channels: front = input through the banks - 0.7071 x centre output.
            const double expected =
                static_cast<double>(a[front][i]) - 0.7071 * static_cast<double>(b[4][i]);
            ASSERT_NEAR(static_cast<double>(b[front][i]), expected, 2.0)
                << "front " << front << ", sample " << i;
        }
        shareLevel += std::fabs(static_cast<double>(b[4][i]));
    }
    EXPECT_GT(shareLevel, 0.0) << "the fixture should have a centre";
    // Four channels: no centre output, and the fronts are the inputs delayed and scaled by 0.707.
    for (std::size_t i = kDelayFrames; i < kFrames; ++i) {
        ASSERT_EQ(a[4][i], 0);
        ASSERT_NEAR(a[0][i], 0.707 * input[2 * (i - kDelayFrames)], 0.001 * kAmplitude);
        ASSERT_NEAR(a[1][i], 0.707 * input[2 * (i - kDelayFrames) + 1], 0.001 * kAmplitude);
    }
}

TEST(DecoderSteering, DirectFrontsCentreRunsAtReducedGain)
{
    const std::vector<int32_t> input = MakeTone(kFrames, kToneCycles, kAmplitude, kAmplitude);
    auto steered = MakeDecoder(44, 1);
    auto direct = MakeDecoder(44, 5);
    const PlaneLevels s = Levels(DecodeStream(*steered, input));
    const PlaneLevels d = Levels(DecodeStream(*direct, input));
    // Direct fronts have a slower fast track, but a settled mono tone steers both to the front.
    EXPECT_NEAR(d.rms[4] / s.rms[4], 0.3, 0.01);
    // Each front: 0.707 x input - 0.7071 x 0.3 x input.
    EXPECT_NEAR(d.rms[0] / kSineRms, 0.707 - 0.7071 * 0.3, 0.01);
}

TEST(DecoderDelivery, EachChannelCountDeliversItsPlanesAndZerosTheRest)
{
    struct Row {
        int32_t mode;
        std::array<bool, kPlanes> delivered;
    };
    const Row kRows[] = {
        {0, {true, true, true, true, true, true}},   {1, {true, true, true, true, true, false}},
        {2, {true, true, true, true, false, false}}, {3, {true, true, false, false, true, false}},
        {4, {true, true, true, true, true, true}},   {5, {true, true, true, true, true, false}},
        {6, {true, true, true, true, false, false}}, {7, {true, true, false, false, true, false}},
    };
    const std::vector<int32_t> input = StereoNoise(64 * 40, 3, 1 << 28);
    for (const Row& r : kRows) {
        SCOPED_TRACE(::testing::Message() << "mode " << r.mode);
        auto decoder = MakeDecoder(44, r.mode);
        Planes planes;
        for (std::vector<int32_t>& plane : planes) {
            plane.assign(64, 0x5A5A5A5A); // every destination must be written
        }
        for (std::size_t b = 0; b < 40; ++b) {
            ASSERT_EQ(decoder->DecodeBlock(input.data() + 128 * b, planes[0].data(),
                                           planes[1].data(), planes[2].data(), planes[3].data(),
                                           planes[4].data(), planes[5].data()),
                      S_OK);
        }
        for (std::size_t p = 0; p < kPlanes; ++p) {
            const bool allZero =
                std::all_of(planes[p].begin(), planes[p].end(), [](int32_t v) { return v == 0; });
            EXPECT_EQ(allZero, !r.delivered[p]) << "plane " << p;
        }
    }
}

TEST(DecoderDecodeBlock, NullPointersAreRefusedWithoutSideEffects)
{
    const std::vector<int32_t> input = StereoNoise(64 * 30, 8, 1 << 27);
    for (int32_t mode : {0, 3}) {
        auto reference = MakeDecoder(44, mode);
        const Planes whole = DecodeStream(*reference, input);
        for (std::size_t missing = 0; missing < 7; ++missing) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << ", null argument " << missing);
            auto decoder = MakeDecoder(44, mode);
            Planes planes;
            for (std::vector<int32_t>& plane : planes) {
                plane.assign(input.size() / 2, 0);
            }
            for (std::size_t b = 0; b < 30; ++b) {
                std::array<int32_t*, kPlanes> out{};
                for (std::size_t p = 0; p < kPlanes; ++p) {
                    out[p] = planes[p].data() + 64 * b;
                }
                if (b == 12) {
                    // A refused call in mid-stream: it must leave no trace.
                    std::array<int32_t, 64> guard{};
                    guard.fill(77);
                    std::array<int32_t*, kPlanes> bad{};
                    for (std::size_t p = 0; p < kPlanes; ++p) {
                        bad[p] = p + 1 == missing ? nullptr : guard.data();
                    }
                    const int32_t* in = missing == 0 ? nullptr : input.data() + 128 * b;
                    const std::vector<unsigned char> saved = StateBytes(*decoder);
                    EXPECT_EQ(
                        decoder->DecodeBlock(in, bad[0], bad[1], bad[2], bad[3], bad[4], bad[5]),
                        E_POINTER);
                    EXPECT_TRUE(StateBytes(*decoder) == saved)
                        << "the refused call changed the state";
                    EXPECT_TRUE(
                        std::all_of(guard.begin(), guard.end(), [](int32_t v) { return v == 77; }));
                }
                ASSERT_EQ(decoder->DecodeBlock(input.data() + 128 * b, out[0], out[1], out[2],
                                               out[3], out[4], out[5]),
                          S_OK);
            }
            EXPECT_EQ(planes, whole);
        }
    }
}

} // namespace
