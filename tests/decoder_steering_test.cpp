// Tests of the steering analysis: steering values of typical signals, the back sharpening, peak
// flags and envelope coefficients, band-0 substitution, the three-channel limit and the matrix
// interpolation.
#include "decoder/block_pipeline.h"
#include "decoder_test_support.h"

#include <cmath>
#include <cstddef>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{

using namespace sorvex::test;
using Matrix = DecoderState::Matrix;
constexpr std::size_t kBands = DecoderState::kBands;

// Decodes `blocks` blocks of the stream starting at block `from`.
void DecodeBlocks(CSurroundDecoder& decoder, const std::vector<int32_t>& input, std::size_t from,
                  std::size_t blocks)
{
    std::array<std::array<int32_t, kBlockFrames>, kPlanes> out{};
    for (std::size_t b = from; b < from + blocks; ++b) {
        ASSERT_EQ(decoder.DecodeBlock(input.data() + 128 * b, out[0].data(), out[1].data(),
                                      out[2].data(), out[3].data(), out[4].data(), out[5].data()),
                  S_OK);
    }
}

// Noise shaped per channel: left = a x n, right = b x n, for the whole band range.
std::vector<int32_t> ScaledNoise(std::size_t blocks, double left, double right, uint32_t seed)
{
    const std::vector<int32_t> noise = StereoNoise(64 * blocks, seed, 1 << 24);
    std::vector<int32_t> out(noise.size());
    for (std::size_t i = 0; i < noise.size() / 2; ++i) {
        out[2 * i] = static_cast<int32_t>(left * noise[2 * i]);
        out[2 * i + 1] = static_cast<int32_t>(right * noise[2 * i]);
    }
    return out;
}

TEST(DecoderSteeringValues, FollowTheBalanceOfTheInputs)
{
    const std::size_t blocks = 60;
    {
        SCOPED_TRACE("left only");
        auto decoder = MakeDecoder(44, 1);
        DecodeBlocks(*decoder, ScaledNoise(blocks, 1.0, 0.0, 4), 0, blocks);
        const DecoderState& s = decoder->State();
        for (std::size_t b = 1; b < kBands; ++b) {
            EXPECT_EQ(s.envR[b], 0.0) << "band " << b;
            EXPECT_EQ(s.steerY[b], 0.0) << "sum and difference are equal, band " << b;
            EXPECT_GT(s.steerX[b], 0.999) << "band " << b;
        }
    }
    {
        SCOPED_TRACE("identical channels");
        auto decoder = MakeDecoder(44, 1);
        DecodeBlocks(*decoder, ScaledNoise(blocks, 1.0, 1.0, 5), 0, blocks);
        const DecoderState& s = decoder->State();
        for (std::size_t b = 1; b < kBands; ++b) {
            EXPECT_EQ(s.steerX[b], 0.0) << "band " << b;
            EXPECT_EQ(s.envDiff[b], 0.0) << "band " << b;
            EXPECT_GT(s.steerY[b], 0.999) << "band " << b;
        }
    }
    {
        SCOPED_TRACE("right = -left");
        auto decoder = MakeDecoder(44, 1);
        DecodeBlocks(*decoder, ScaledNoise(blocks, 1.0, -1.0, 6), 0, blocks);
        const DecoderState& s = decoder->State();
        for (std::size_t b = 1; b < kBands; ++b) {
            ASSERT_GT(s.envDiff[b], 200000.0) << "band " << b;
            EXPECT_EQ(s.envSum[b], 0.0) << "band " << b;
            EXPECT_EQ(s.steerY[b], -1.0) << "sharpened beyond -1 and limited, band " << b;
            EXPECT_EQ(s.steerX[b], 0.0) << "band " << b;
        }
    }
}

// A state whose envelopes stand still (gain 0, keep 1) so the steering values can be set up.
std::unique_ptr<DecoderState> FrozenEnvelopes()
{
    auto decoder = MakeDecoder(44, 1);
    auto state = std::make_unique<DecoderState>(decoder->State());
    state->bandGain.fill(0.0);
    state->bandKeep.fill(1.0);
    return state;
}

// The band SteeredBy sets up.
constexpr std::size_t kSteeredBand = 5;

// The steering analysis of one block whose band kSteeredBand has the given envelopes, held still.
std::unique_ptr<DecoderState> SteeredBy(double envL, double envR, double envSum, double envDiff)
{
    auto state = FrozenEnvelopes();
    state->envL[kSteeredBand] = envL;
    state->envR[kSteeredBand] = envR;
    state->envSum[kSteeredBand] = envSum;
    state->envDiff[kSteeredBand] = envDiff;
    AnalyseSteering(*state);
    return state;
}

TEST(DecoderSteeringValues, BackSteeredBandsAreSharpened)
{
    struct Case {
        const char* what;
        double envL, envR, envSum, envDiff;
        double steerX, steerY; // after sharpening and limits
    };
    // x = 1 - 400/1000 = 0.6 and y = 150002/300004 - 1 = -0.5 before the sharpening.
    const Case kCases[] = {
        {"full strength above the back level", 996.0, 396.0, 149998.0, 300000.0, 1.0,
         -0.5 * (2.0 * 0.25 + 0.6111)},
        // At D = 100000 (q = 1e10): y x (0.6111 + 0.3889 x 0.75 + 0.5 x 0.25), x x (0.25 + 0.75
        // x 0.75 + 1.75 x 0.36).
        {"partial strength below it", 996.0, 396.0, 49998.0, 100000.0,
         0.6 * (0.25 + 0.5625 + 1.75 * 0.36), -0.5 * (0.6111 + 0.3889 * 0.75 + 0.125)},
        {"front-steered bands are left alone", 996.0, 396.0, 300000.0, 149998.0, 0.6, 0.5},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const auto state = SteeredBy(c.envL, c.envR, c.envSum, c.envDiff);
        const std::size_t b = kSteeredBand;
        EXPECT_NEAR(state->steerX[b], c.steerX, 1e-9);
        EXPECT_NEAR(state->steerY[b], c.steerY, 1e-9);
    }
}

TEST(DecoderSteeringValues, SharpeningGrowsWithTheDifferenceLevel)
{
    // Envelopes chosen so that x = +-0.2 or 0.5 and y = -0.5 before the sharpening; the expected
    // values are worked out by hand from the two forms of the sharpening.
    struct Case {
        const char* what;
        double envL, envR, envSum, envDiff;
        double steerX, steerY;
    };
    const Case kCases[] = {
        // q = 16: y x (1 - 0.3889 x 4e-10 + 5e-11 x 16 x 0.25), x x (1 - 3e-10 + 7e-10).
        {"hardly any at a tiny difference level", 12.0, 4.0, 0.0, 4.0, 0.5000000002,
         -0.50000000002222},
        // q = 4e10: the first form's factors, 0.25 + 7 x 0.04 and 0.6111 + 2 x 0.25.
        {"the full strength reached at the back level", 1996.0, 1596.0, 99998.0, 200000.0, 0.106,
         -0.55555},
        // q = 1e10: 0.25 + 0.75 x 0.75 + 1.75 x 0.04 and 0.6111 + 0.3889 x 0.75 + 0.5 x 0.25.
        {"right of centre, half way", 1596.0, 1996.0, 49998.0, 100000.0, -0.1765, -0.5138875},
        {"right of centre, above the back level", 1596.0, 1996.0, 149998.0, 300000.0, -0.106,
         -0.55555},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const auto state = SteeredBy(c.envL, c.envR, c.envSum, c.envDiff);
        const std::size_t b = kSteeredBand;
        EXPECT_NEAR(state->steerX[b], c.steerX, 1e-14);
        EXPECT_NEAR(state->steerY[b], c.steerY, 1e-14);
    }
}

TEST(DecoderPeaks, SteadyToneLoadsTheSteadyCoefficientsAfter40FlaggedBlocks)
{
    // A tone at the centre of subband 3 (band 3 at 44 kHz) in both channels.
    const std::size_t blocks = 100;
    std::vector<int32_t> input = MakeTone(64 * blocks, 3.5 / 128.0, 1e8, 0.7e8);
    auto decoder = MakeDecoder(44, 1);
    std::size_t firstSteady = 0;
    for (std::size_t b = 0; b < blocks && firstSteady == 0; ++b) {
        DecodeBlocks(*decoder, input, b, 1);
        const DecoderState& s = decoder->State();
        if (s.bandGain[0] == 0.01) {
            firstSteady = b;
            for (std::size_t band = 0; band < kBands; ++band) {
                EXPECT_EQ(s.bandGain[band], 0.01);
                EXPECT_EQ(s.bandKeep[band], 1.0 - 0.01);
            }
            for (std::size_t i = 0; i < DecoderState::kPeakHistoryBlocks; ++i) {
                EXPECT_EQ(s.peakHistoryL[i], 1) << i;
                EXPECT_EQ(s.peakHistoryR[i], 1) << i;
            }
        }
    }
    // The tone's onset needs the analysis history, then 40 flagged blocks.
    EXPECT_GE(firstSteady, 40u);
    EXPECT_LE(firstSteady, 60u);

    // One block of broadband noise: unflagged, so the agile coefficients return at once.
    const std::vector<int32_t> noise = StereoNoise(64 * 30, 12, 1 << 28);
    DecodeBlocks(*decoder, noise, 0, 16);
    EXPECT_EQ(decoder->State().bandGain[15], 0.5);
    EXPECT_EQ(decoder->State().peakHistoryL[0], 0);
}

TEST(DecoderPeaks, OneSidedToneFlagsOnlyItsOwnChannel)
{
    // The right channel is silent: the left's peak is far above it, so the right flag is cleared
    // and the steady coefficients never load.
    const std::size_t blocks = 80;
    const std::vector<int32_t> input = MakeTone(64 * blocks, 3.5 / 128.0, 1e8, 0.0);
    auto decoder = MakeDecoder(44, 1);
    DecodeBlocks(*decoder, input, 0, blocks);
    const DecoderState& s = decoder->State();
    EXPECT_EQ(s.peakHistoryL[0], 1);
    EXPECT_EQ(s.peakHistoryR[0], 0);
    EXPECT_EQ(s.bandGain[0], 0.05);
}

TEST(DecoderPeaks, BandZeroFollowsBandOneUnlessItLeads)
{
    {
        SCOPED_TRACE("rising noise: band 0 is never a peak, and no low bands pair");
        auto decoder = MakeDecoder(44, 1);
        // Differenced noise rises with frequency, so the strongest bands are the top ones.
        std::vector<int32_t> input = ScaledNoise(40, 1.0, 0.3, 13);
        for (std::size_t i = input.size() - 1; i >= 2; --i) {
            input[i] -= input[i - 2];
        }
        for (std::size_t b = 0; b < 40; ++b) {
            DecodeBlocks(*decoder, input, b, 1);
            const DecoderState& s = decoder->State();
            ASSERT_EQ(s.steerX[0], s.steerX[1]) << "block " << b;
            ASSERT_EQ(s.steerY[0], s.steerY[1]) << "block " << b;
        }
    }
    {
        SCOPED_TRACE("a tone in band 0 keeps its own steering");
        auto decoder = MakeDecoder(44, 1);
        // Left: a tone at the centre of subband 0; right: one at the centre of subband 1. Band 0
        // is the left channel's lone peak, and the channels' peaks differ, so nothing pairs.
        const std::vector<int32_t> low = MakeTone(64 * 40, 0.5 / 128.0, 1e8, 0.0);
        const std::vector<int32_t> high = MakeTone(64 * 40, 1.5 / 128.0, 0.0, 1e8);
        std::vector<int32_t> input(low.size());
        for (std::size_t i = 0; i < input.size(); ++i) {
            input[i] = low[i] + high[i];
        }
        DecodeBlocks(*decoder, input, 0, 40);
        const DecoderState& s = decoder->State();
        EXPECT_GT(s.steerX[0], 0.99);
        EXPECT_LT(s.steerX[1], -0.99);
    }
}

TEST(DecoderTracks, ThreeChannelsKeepTheSteeredTracksOutOfTheBack)
{
    const std::vector<int32_t> input = ScaledNoise(60, 1.0, -1.0, 15);
    auto three = MakeDecoder(44, 3);
    auto five = MakeDecoder(44, 1);
    DecodeBlocks(*three, input, 0, 60);
    DecodeBlocks(*five, input, 0, 60);
    for (std::size_t b = 1; b < kBands; ++b) {
        SCOPED_TRACE(::testing::Message() << "band " << b);
        const DecoderState& s3 = three->State();
        // The fast track is chosen (|y| = 1), its y is held at 0, and the choice copies it.
        EXPECT_EQ(s3.yFast[b], 0.0);
        EXPECT_EQ(s3.yVerySlow[b], 0.0);
        EXPECT_LT(five->State().yFast[b], -0.9);
    }
}

// Grid whose coefficient i of cell c is distinct, so any mix-up of cells shows.
std::array<Matrix, DecoderState::kGridCells> DistinctGrid()
{
    std::array<Matrix, DecoderState::kGridCells> grid{};
    for (std::size_t c = 0; c < grid.size(); ++c) {
        for (std::size_t i = 0; i < grid[c].size(); ++i) {
            grid[c][i] = std::sin(static_cast<double>(1 + 13 * c + i));
        }
    }
    return grid;
}

TEST(DecoderMatrixInterpolation, GridPointsGiveTheirCellAndMidpointsTheMean)
{
    const auto grid = DistinctGrid();
    // Rows follow y (+1 front, 0 middle, -1 back), columns follow x (+1 left, 0 centre, -1 right).
    const double kValues[3] = {1.0, 0.0, -1.0};
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t column = 0; column < 3; ++column) {
            SCOPED_TRACE(::testing::Message() << "row " << row << ", column " << column);
            Matrix m{};
            InterpolateMatrix(grid, kValues[column], kValues[row], m);
            for (std::size_t i = 0; i < m.size(); ++i) {
                EXPECT_NEAR(m[i], grid[3 * row + column][i], 1e-15);
            }
        }
    }
    struct Mid {
        double x, y;
        std::array<std::size_t, 4> cells;
    };
    const Mid kMids[] = {{0.5, 0.5, {0, 1, 3, 4}},
                         {-0.5, 0.5, {1, 2, 4, 5}},
                         {0.5, -0.5, {3, 4, 6, 7}},
                         {-0.5, -0.5, {4, 5, 7, 8}}};
    for (const Mid& mid : kMids) {
        SCOPED_TRACE(::testing::Message() << "x " << mid.x << ", y " << mid.y);
        Matrix m{};
        InterpolateMatrix(grid, mid.x, mid.y, m);
        for (std::size_t i = 0; i < m.size(); ++i) {
            double mean = 0.0;
            for (std::size_t c : mid.cells) {
                mean += grid[c][i] / 4.0;
            }
            EXPECT_NEAR(m[i], mean, 1e-15);
        }
    }
    // Exactly 0 is not negative: the middle-centre cell bit for bit.
    Matrix centre{};
    InterpolateMatrix(grid, 0.0, 0.0, centre);
    EXPECT_EQ(centre, grid[4]);
}

TEST(DecoderMatrixInterpolation, SilenceMixesThroughTheMiddleCentreCell)
{
    auto decoder = MakeDecoder(44, 0);
    DecodeBlocks(*decoder, std::vector<int32_t>(128 * 3, 0), 0, 3);
    const DecoderState& s = decoder->State();
    for (std::size_t b = 0; b < kBands; ++b) {
        EXPECT_EQ(s.interpMatrix[b], s.steerMatrix[4]) << "band " << b;
    }
}

} // namespace
