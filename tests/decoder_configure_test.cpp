// Tests of CSurroundDecoder's configuration: mode table, Configure's tables per rate and family,
// refused configurations and centerSpread.
#include "decoder/surround_decoder.h"
#include "decoder_test_support.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <numeric>

namespace
{

using namespace sorvex::test;
using State = CSurroundDecoder::DecoderState;

// The table splits at mode 4: modes 0 to 3 are steered and 4 to 7 direct, and in both halves the
// channel count falls from 6 to 3. Mode 6, for instance, gives 4 channels with direct set.
TEST(DecoderModes, DescribeModeFollowsTheModeTable)
{
    struct Row {
        int32_t mode, channels, steered, direct;
    };
    const Row kRows[] = {{0, 6, 1, 0}, {1, 5, 1, 0}, {2, 4, 1, 0}, {3, 3, 1, 0},
                         {4, 6, 0, 1}, {5, 5, 0, 1}, {6, 4, 0, 1}, {7, 3, 0, 1}};
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.mode);
        // The outputs start at -9, a value no row expects, so an output that DescribeMode fails to
        // write shows up as a mismatch.
        int32_t channels = -9, steered = -9, direct = -9;
        ASSERT_EQ(CSurroundDecoder::DescribeMode(r.mode, &channels, &steered, &direct), S_OK);
        EXPECT_EQ(channels, r.channels);
        EXPECT_EQ(steered, r.steered);
        EXPECT_EQ(direct, r.direct);
    }
}

TEST(DecoderModes, DescribeModeRefusesOtherModesWithOutputsUntouched)
{
    // -1 and 8 sit just outside the valid range 0 to 7. 8 and -8 also have their low three bits
    // clear, so a check that only masked the mode would wrongly take them for mode 0.
    for (int32_t mode : {-1, 8, 9, INT32_MIN, INT32_MAX, -8}) {
        SCOPED_TRACE(mode);
        int32_t channels = -9, steered = -9, direct = -9;
        EXPECT_EQ(CSurroundDecoder::DescribeMode(mode, &channels, &steered, &direct), E_INVALIDARG);
        EXPECT_EQ(channels, -9);
        EXPECT_EQ(steered, -9);
        EXPECT_EQ(direct, -9);
    }
    // The mode is valid here, so the null channel pointer alone must produce E_POINTER.
    int32_t value = 0;
    EXPECT_EQ(CSurroundDecoder::DescribeMode(0, nullptr, &value, &value), E_POINTER);
}

TEST(DecoderConfigure, ConstructionEqualsConfiguring44KHzMode0)
{
    const CSurroundDecoder fresh;
    EXPECT_EQ(fresh.State().rateKHz, 44);
    EXPECT_EQ(fresh.State().outputChannels, 6);
    EXPECT_EQ(fresh.State().centerSpread, 0);
    EXPECT_EQ(fresh.State().steeredFronts, 1);
    EXPECT_EQ(fresh.State().directFronts, 0);
    // Starting from another rate, channel count and family means Configure has to overwrite
    // whatever 48 kHz mode 5 set up; a table left behind would break the comparison with the fresh
    // object.
    auto configured = MakeDecoder(48, 5);
    ASSERT_EQ(configured->Configure(44, 0), S_OK);
    EXPECT_TRUE(SameState(fresh, *configured));
}

// Track gains per rate: medium, very slow, slow, fast steered, fast direct.
struct GainCase {
    int32_t rateKHz;
    std::array<double, 5> gains;
};

// Each row is the 48 kHz row times a factor that falls as the rate rises: 1.5 at 32 kHz gives
// 0.025 * 1.5 = 0.0375, and 0.5 at 96 kHz gives 0.0125. Within a row, fast steered is four times
// medium, and fast direct equals medium.
const GainCase kGainCases[] = {
    {32, {0.0375, 0.003, 0.012, 0.15, 0.0375}},
    {44, {0.0272, 0.002176, 0.008704, 0.1088, 0.0272}},
    {48, {0.025, 0.002, 0.008, 0.1, 0.025}},
    {64, {0.01875046876, 0.00150003750, 0.00600015000, 0.07500187504, 0.01875046876}},
    {88, {0.01360544217, 0.00108843537, 0.00435374149, 0.05442176870, 0.01360544217}},
    {96, {0.0125, 0.001, 0.004, 0.05, 0.0125}},
};

TEST(DecoderConfigure, TrackGainsFollowTheRateAndFamily)
{
    for (const GainCase& c : kGainCases) {
        for (int32_t mode = 0; mode < 8; ++mode) {
            SCOPED_TRACE(::testing::Message() << c.rateKHz << " kHz, mode " << mode);
            auto sDecoder = MakeDecoder(c.rateKHz, mode);
            const State& s = sDecoder->State();
            // Only the fast gain depends on the family; the other three must be the same in all
            // eight modes of a rate.
            const double fast = mode < 4 ? c.gains[3] : c.gains[4];
            // The 64 and 88 kHz figures are written to eleven decimals, so their rounding error
            // stays below this tolerance, and exact comparison would fail.
            EXPECT_NEAR(s.mediumGain, c.gains[0], 1e-11);
            EXPECT_NEAR(s.verySlowGain, c.gains[1], 1e-11);
            EXPECT_NEAR(s.slowGain, c.gains[2], 1e-11);
            EXPECT_NEAR(s.fastGain, fast, 1e-11);
            EXPECT_NEAR(s.mediumKeep, 1.0 - c.gains[0], 1e-11);
            EXPECT_NEAR(s.verySlowKeep, 1.0 - c.gains[1], 1e-11);
            EXPECT_NEAR(s.slowKeep, 1.0 - c.gains[2], 1e-11);
            EXPECT_NEAR(s.fastKeep, 1.0 - fast, 1e-11);
            // Each keep is exactly 1 - its gain in double.
            EXPECT_EQ(s.fastKeep, 1.0 - s.fastGain);
            EXPECT_EQ(s.verySlowKeep, 1.0 - s.verySlowGain);
        }
    }
}

// No scaling applies at this rate, so the gains are compared with exact equality; even a rounding
// step in the last bit would be reported.
TEST(DecoderConfigure, At48KHzTheBaseGainsAreUsedExactly)
{
    auto sDecoder = MakeDecoder(48, 0);
    const State& s = sDecoder->State();
    EXPECT_EQ(s.mediumGain, 0.025);
    EXPECT_EQ(s.verySlowGain, 0.002);
    EXPECT_EQ(s.slowGain, 0.008);
    EXPECT_EQ(s.fastGain, 0.1);
    // The expected value is the float 0.3f, which differs from the double 0.3, so the suffix
    // matters in this exact comparison.
    EXPECT_EQ(s.directCenterLevel, 0.3f);
    EXPECT_EQ(s.centerGain, 1.0f);
}

struct LayoutCase {
    int32_t rateKHz;
    // The sixteen widths of a row must add up to 64, which the test checks on the decoder's own
    // table as well.
    std::array<int32_t, 16> widths;
    // Selects kHalved instead of kFull. What is halved is the band index, not the threshold
    // values.
    bool halvedThresholds;
};

// 32, 44 and 48 kHz share one layout, and 88 and 96 kHz share another. 64 kHz has widths of its
// own but still uses the full threshold table.
const LayoutCase kLayoutCases[] = {
    {32, {1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 8, 8, 8, 12}, false},
    {44, {1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 8, 8, 8, 12}, false},
    {48, {1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 8, 8, 8, 12}, false},
    {64, {1, 1, 1, 1, 1, 1, 2, 2, 2, 4, 4, 4, 4, 8, 8, 20}, false},
    {88, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 6, 10, 32}, true},
    {96, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 6, 10, 32}, true},
};

// The rows are the fast, medium and slow thresholds, in that order, with one column per band.
const std::array<double, 16> kFull[3] = {
    {0.95, 0.95, 0.9, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7},
    {0.9, 0.9, 0.7, 0.6, 0.6, 0.5, 0.45, 0.45, 0.45, 0.45, 0.45, 0.45, 0.45, 0.45, 0.4, 0.4},
    {0.6, 0.5, 0.4, 0.3, 0.3, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.2, 0.2},
};
// Entry b equals entry 2b of the same kFull row for the first eight bands, and the last value then
// repeats. In the medium row, band 2 takes kFull's band 4, which is 0.6.
const std::array<double, 16> kHalved[3] = {
    {0.95, 0.9, 0.8, 0.8, 0.8, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7},
    {0.9, 0.7, 0.6, 0.45, 0.45, 0.45, 0.45, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4},
    {0.6, 0.4, 0.3, 0.25, 0.25, 0.25, 0.25, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2},
};

TEST(DecoderConfigure, BandWidthsAndThresholdsFollowTheRate)
{
    for (const LayoutCase& c : kLayoutCases) {
        // Two steered and two direct modes with different channel counts show that widths and
        // thresholds depend on the rate alone.
        for (int32_t mode : {0, 3, 4, 6}) {
            SCOPED_TRACE(::testing::Message() << c.rateKHz << " kHz, mode " << mode);
            auto sDecoder = MakeDecoder(c.rateKHz, mode);
            const State& s = sDecoder->State();
            for (std::size_t b = 0; b < 16; ++b) {
                EXPECT_EQ(s.bandWidth[b], c.widths[b]) << "band " << b;
            }
            // Compared separately from the per-band check so that a mistyped row in the expected
            // table cannot hide a layout that no longer covers 64.
            EXPECT_EQ(std::accumulate(s.bandWidth.begin(), s.bandWidth.end(), 0), 64);
            const std::array<double, 16>* expected = c.halvedThresholds ? kHalved : kFull;
            for (std::size_t b = 0; b < 16; ++b) {
                EXPECT_EQ(s.fastThreshold[b], expected[0][b]) << "band " << b;
                EXPECT_EQ(s.mediumThreshold[b], expected[1][b]) << "band " << b;
                EXPECT_EQ(s.slowThreshold[b], expected[2][b]) << "band " << b;
            }
        }
    }
}

TEST(DecoderConfigure, CentreLevelsFollowTheFamilyAndChannelCount)
{
    struct Row {
        int32_t mode;
        float directCenterLevel, centerGain;
    };
    // Steered modes keep a centerGain of 1, while direct modes use directCenterLevel for it. Mode
    // 6, direct with four channels, is the only one where both are zero; mode 2 has four channels
    // too but keeps 0.3.
    const Row kRows[] = {{0, 0.3f, 1.0f}, {1, 0.3f, 1.0f}, {2, 0.3f, 1.0f}, {3, 0.3f, 1.0f},
                         {4, 0.3f, 0.3f}, {5, 0.3f, 0.3f}, {6, 0.0f, 0.0f}, {7, 0.3f, 0.3f}};
    for (const Row& r : kRows) {
        // One low and one high rate show that the centre levels do not scale with the rate as the
        // gains do.
        for (int32_t rate : {44, 96}) {
            SCOPED_TRACE(::testing::Message() << rate << " kHz, mode " << r.mode);
            auto sDecoder = MakeDecoder(rate, r.mode);
            const State& s = sDecoder->State();
            EXPECT_EQ(s.directCenterLevel, r.directCenterLevel);
            EXPECT_EQ(s.centerGain, r.centerGain);
        }
    }
    // A direct mode at 96 kHz combines both influences on the fast gain: the direct base of 0.025,
    // halved for the rate, gives exactly 0.0125.
    auto sDecoder = MakeDecoder(96, 4);
    const State& s = sDecoder->State();
    EXPECT_EQ(s.fastGain, 0.0125);
    EXPECT_EQ(s.fastKeep, 0.9875);
}

TEST(DecoderConfigure, EnvelopeCoefficientsStartAgileAndSignalStateStartsCleared)
{
    const std::array<double, 16> kAgile = {0.05, 0.05, 0.1, 0.2, 0.2, 0.3, 0.3, 0.35,
                                           0.35, 0.4,  0.4, 0.4, 0.4, 0.5, 0.5, 0.5};
    auto decoder = MakeDecoder(44, 0);
    DecodeStream(*decoder, StereoNoise(64 * 30, 11, 1 << 20));
    // Without this precondition the zero checks below would also pass on a decoder that had never
    // picked up any signal.
    ASSERT_NE(decoder->State().envL[3], 0.0) << "the noise should have left a trace";
    ASSERT_EQ(decoder->Configure(44, 0), S_OK);
    const State& s = decoder->State();
    for (std::size_t b = 0; b < 16; ++b) {
        EXPECT_EQ(s.bandGain[b], kAgile[b]);
        EXPECT_EQ(s.bandKeep[b], 1.0 - kAgile[b]);
        EXPECT_EQ(s.envL[b], 0.0);
        EXPECT_EQ(s.xFast[b], 0.0);
    }
    // Single elements stand in for the larger buffers here, whereas the per-band arrays above are
    // checked in full.
    EXPECT_EQ(s.analysis[0].history[1000], 0.0);
    EXPECT_EQ(s.accum[CSurroundDecoder::kPlaneFrontLeft][70], 0.0);
    EXPECT_EQ(s.peakHistoryL[0], 0);
}

// Index of a grid cell and the six pairs as (left, right) coefficients.
using Matrix = DecoderState::Matrix;
// These cells are the middle column of a three by three grid stored row by row, with front left at
// index 0.
constexpr std::size_t kFrontCentre = 1, kMiddleCentre = 4, kBackCentre = 7;

// In each cell, elements 0 to 5 are the front pairs and 6 to 11 the surround pairs. Six channels
// change surround pairs in the centre column, and centerSpread changes front pairs, so the two
// replacements can be tested apart and together.
TEST(DecoderConfigure, MatrixGridVariantsFollowChannelsAndSpread)
{
    const Matrix kBaseFrontLeft = {0.86, -0.254, 0.354, 0.354, -0.254, 0.254,
                                   0.5,  -0.5,   0,     0,     0,      0};
    const Matrix kBaseMiddleCentre = {0.707, 0, 0.5, 0.5, 0, 0.707, 0.5, -0.5, 0, 0, 0.5, -0.5};
    const Matrix kSixMiddleCentre = {0.707, 0,      0.5, 0.5,  0,     0.707,
                                     0.354, -0.354, 0.5, -0.5, 0.354, -0.354};
    const Matrix kSpreadFrontLeft = {0.95, -0.1, 0.254, 0.254, -0.1, 0.6, 0.5, -0.5, 0, 0, 0, 0};

    auto fiveDecoder = MakeDecoder(48, 1);
    const State& five = fiveDecoder->State();
    EXPECT_EQ(five.steerMatrix[0], kBaseFrontLeft);
    EXPECT_EQ(five.steerMatrix[kMiddleCentre], kBaseMiddleCentre);
    auto sixDecoder = MakeDecoder(48, 0);
    const State& six = sixDecoder->State();
    EXPECT_EQ(six.steerMatrix[kMiddleCentre], kSixMiddleCentre);
    // The size of a nonzero spread does not scale the cell: 7 here and 5 in a later test both give
    // 0.95 as the first coefficient.
    auto spreadDecoder = MakeDecoder(48, 1, 7);
    const State& spread = spreadDecoder->State();
    EXPECT_EQ(spread.steerMatrix[0], kSpreadFrontLeft);
    // Both replacements together: the front-centre cell takes spread fronts and six-channel
    // surrounds.
    const Matrix kBoth = {0.86, -0.254, 0.354, 0.354,  -0.254, 0.86,
                          0.25, -0.25,  0.354, -0.354, 0.25,   -0.25};
    // Mode 4 is direct with six channels, so this also shows that the replacements are not limited
    // to the steered family.
    auto both = MakeDecoder(48, 4, 1);
    EXPECT_EQ(both->State().steerMatrix[kFrontCentre], kBoth);
    const Matrix kSixBackCentre = {0.154, 0.154, 0.25,  0.25,   0.154, 0.154,
                                   0,     0,     0.707, -0.707, 0,     0};
    EXPECT_EQ(six.steerMatrix[kBackCentre], kSixBackCentre);
}

TEST(DecoderConfigure, SixAndFiveChannelsDifferOnlyInCountAndCentreColumnSurrounds)
{
    auto six = MakeDecoder(48, 0);
    auto five = MakeDecoder(48, 1);
    // A copy, because the known differences are overwritten in it below; the five-channel state is
    // only read.
    State a = six->State();
    const State& b = five->State();
    EXPECT_EQ(a.outputChannels, 6);
    a.outputChannels = b.outputChannels;
    for (std::size_t cell : {kFrontCentre, kMiddleCentre, kBackCentre}) {
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(a.steerMatrix[cell][i], b.steerMatrix[cell][i]) << "front pairs kept";
        }
        // Checked before the cell is overwritten, since afterwards the two would be equal and a
        // missing six-channel variant would go unnoticed.
        EXPECT_NE(a.steerMatrix[cell], b.steerMatrix[cell]);
        a.steerMatrix[cell] = b.steerMatrix[cell];
    }
    // With the count and the three centre cells evened out, comparing the raw bytes covers every
    // remaining member, including any added later.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(DecoderConfigure, StateDependsOnlyOnRateModeAndSpread)
{
    auto used = MakeDecoder(32, 3);
    DecodeStream(*used, StereoNoise(64 * 20, 5, 1 << 24));
    // The spread must be set before Configure, which is what carries it into the grid; the fresh
    // decoder gets the same value when it is made.
    ASSERT_EQ(used->SetCenterSpread(2), S_OK);
    ASSERT_EQ(used->Configure(88, 5), S_OK);
    auto fresh = MakeDecoder(88, 5, 2);
    EXPECT_TRUE(SameState(*used, *fresh));
    // Configuring again with the same arguments must leave the state as it was, so nothing may
    // accumulate from one call to the next.
    ASSERT_EQ(fresh->Configure(88, 5), S_OK);
    EXPECT_TRUE(SameState(*used, *fresh)) << "a repeated Configure changed something";
}

TEST(DecoderConfigure, RefusedConfigurationsChangeNothingAndDecodingContinues)
{
    struct Refusal {
        int32_t rateKHz, mode;
    };
    // The rows cover a bad mode, a bad rate and both at once. Rates are whole kHz from a fixed
    // set, so 44100 is refused as well as 45, although 44 is accepted.
    const Refusal kRefusals[] = {{44, -1},   {44, 8}, {0, 0},  {192, 0},
                                 {44100, 0}, {45, 2}, {0, -1}, {-44, 0}};
    const std::vector<int32_t> input = StereoNoise(64 * 40, 21, 1 << 28);
    // The input interleaves two channels, so 20 blocks of 64 frames take 64 * 2 * 20 = 2560
    // values, and the cut falls on a block boundary for both halves.
    const std::vector<int32_t> firstHalf(input.begin(), input.begin() + 64 * 2 * 20);
    const std::vector<int32_t> secondHalf(input.begin() + 64 * 2 * 20, input.end());
    auto reference = MakeDecoder(44, 1);
    const Planes whole = DecodeStream(*reference, input);
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(::testing::Message() << "Configure(" << r.rateKHz << ", " << r.mode << ")");
        // A new decoder for each refusal keeps a state change caused by one row from affecting the
        // next.
        auto decoder = MakeDecoder(44, 1);
        const Planes before = DecodeStream(*decoder, firstHalf);
        const std::vector<unsigned char> saved = StateBytes(*decoder);
        EXPECT_EQ(decoder->Configure(r.rateKHz, r.mode), E_INVALIDARG);
        EXPECT_TRUE(StateBytes(*decoder) == saved) << "the refused call changed the state";
        const Planes after = DecodeStream(*decoder, secondHalf);
        for (std::size_t p = 0; p < kPlanes; ++p) {
            // Two partial decodes joined together must equal the uninterrupted one, which holds
            // only if the refused call left all carried-over signal state alone.
            std::vector<int32_t> joined = before[p];
            joined.insert(joined.end(), after[p].begin(), after[p].end());
            EXPECT_EQ(joined, whole[p]) << "plane " << p;
        }
    }
}

TEST(DecoderConfigure, CenterSpreadReachesTheGridOnlyAtTheNextConfigure)
{
    const std::vector<int32_t> input = MakeTone(64 * 30, 0.01, 3e8, 2e8);
    auto plain = MakeDecoder(44, 1);
    auto spread = MakeDecoder(44, 1);
    ASSERT_EQ(spread->SetCenterSpread(5), S_OK);
    // The setter stores the value but must leave the active grid alone; the decode below confirms
    // that the output does not change either.
    EXPECT_EQ(spread->State().steerMatrix, plain->State().steerMatrix);
    const Planes a = DecodeStream(*plain, input);
    const Planes b = DecodeStream(*spread, input);
    EXPECT_EQ(a, b) << "a new centerSpread must not act before Configure";

    int32_t value = 0;
    ASSERT_EQ(spread->GetCenterSpread(&value), S_OK);
    EXPECT_EQ(value, 5);
    ASSERT_EQ(spread->Configure(44, 1), S_OK);
    ASSERT_EQ(spread->GetCenterSpread(&value), S_OK);
    EXPECT_EQ(value, 5) << "Configure keeps centerSpread";
    EXPECT_EQ(spread->State().steerMatrix[0][0], 0.95);
    // Configure cleared the signal state, so this decode starts as the first one did and the
    // spread grid accounts for the different output.
    EXPECT_NE(DecodeStream(*spread, input), a);

    // Zero followed by Configure brings back the base cells, so the spread replacement is not
    // permanent.
    ASSERT_EQ(spread->SetCenterSpread(0), S_OK);
    ASSERT_EQ(spread->Configure(44, 1), S_OK);
    EXPECT_EQ(spread->State().steerMatrix, plain->State().steerMatrix);
    EXPECT_EQ(spread->GetCenterSpread(nullptr), E_POINTER);
}

} // namespace
