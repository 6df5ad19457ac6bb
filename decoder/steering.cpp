// decoder/steering.cpp: per-band steering analysis (magnitudes, envelopes, steering values, peak
// ranking, tracks and track choice) ending in the per-band mixing matrices.
#include "decoder/block_pipeline.h"
#include "decoder/decoder_tables.h"

#include <cmath>
#include <cstddef>

namespace
{

// Turns a block's subband samples of the two analysis channels into two steering coordinates per
// band, x for left against right and y for sum against difference, and from them the block's
// mixing matrices. Band levels feed envelopes, envelopes feed the raw coordinates, the peak
// ranking corrects those, and four smoothing tracks follow them, one of which supplies the result.
// The steps hand their data on through DecoderState and must run in that order. Levels, envelopes,
// peak flags and tracks carry over to the next block, as do the envelope coefficients the ranking
// picks.
constexpr std::size_t kBands = DecoderState::kBands;
constexpr std::size_t kPeakBlocks = DecoderState::kPeakHistoryBlocks;
using BandArray = DecoderState::BandArray;

// Applied both between the bands of one channel and between the two channels. The comparison is
// strict: 64 against 1 does not lead, 65 against 1 does.
constexpr double kPeakRatio = 64.0;
// Pairing considers bands 0 to 5. kNoBand lies above them, so a channel with fewer than two
// nonzero bands cannot pair.
constexpr std::size_t kPairingLimit = 6;
constexpr std::size_t kNoBand = kBands; // the ranking found no band above 0
// A kernel's ranking is passed on without translating its band numbers, so both marks must be
// equal.
static_assert(kNoBand == kKernelNoBand, "one mark of no band");

void MeasureBands(DecoderState& state) noexcept
{
    // k runs on from band to band without a reset, so the widths must not add up to more than
    // kSubbands. None may be 0, because the sums are divided by them.
    const std::array<double, DecoderState::kSubbands>& xl = state.analysis[0].subbands;
    const std::array<double, DecoderState::kSubbands>& xr = state.analysis[1].subbands;
    std::size_t k = 0;
    for (std::size_t b = 0; b < kBands; ++b) {
        const std::size_t end = k + static_cast<std::size_t>(state.bandWidth[b]);
        double sumL = 0.0;
        double sumR = 0.0;
        double sumSum = 0.0;
        double sumDiff = 0.0;
        for (; k < end; ++k) {
            sumL += kBandWeight * std::fabs(xl[k]);
            sumR += kBandWeight * std::fabs(xr[k]);
            sumSum += kSumDiffWeight * std::fabs(xl[k] + xr[k]);
            sumDiff += kSumDiffWeight * std::fabs(xl[k] - xr[k]);
        }
        // The mean keeps wide bands from outweighing narrow ones. A band of width 4 with weighted
        // magnitudes 1, 2, 3 and 2 adds 2 to what is carried over from the previous block.
        const double n = static_cast<double>(state.bandWidth[b]);
        state.bandL[b] = kBandCarry * state.bandL[b] + sumL / n;
        state.bandR[b] = kBandCarry * state.bandR[b] + sumR / n;
        state.bandSum[b] = kBandCarry * state.bandSum[b] + sumSum / n;
        state.bandDiff[b] = kBandCarry * state.bandDiff[b] + sumDiff / n;
    }
}

void UpdateEnvelopes(DecoderState& state) noexcept
{
    // The coefficients were loaded by RefineByPeaks in the previous block, or by Configure before
    // the first. As c is 1 - g, an envelope is a weighted mean of its past and the new level, and
    // settles at a constant level.
    for (std::size_t b = 0; b < kBands; ++b) {
        const double g = state.bandGain[b];
        const double c = state.bandKeep[b];
        state.envL[b] = c * state.envL[b] + g * std::fabs(state.bandL[b]);
        state.envR[b] = c * state.envR[b] + g * std::fabs(state.bandR[b]);
        state.envSum[b] = c * state.envSum[b] + g * std::fabs(state.bandSum[b]);
        state.envDiff[b] = c * state.envDiff[b] + g * std::fabs(state.bandDiff[b]);
    }
}

// +1 when a dominates completely, -1 when b does, 0 when they are equal.
double Balance(double a, double b) noexcept
{
    // Dividing the smaller by the larger makes the two directions mirror images: leaving the small
    // floor aside, 3 and 1 give 1 - 1/3 = 0.67, and 1 and 3 give 1/3 - 1 = -0.67. In silence both
    // sides are the floor, so the result is 0 instead of a division of 0 by 0.
    if (a >= b) { return 1.0 - (b + kRatioFloor) / (a + kRatioFloor); }
    return (a + kRatioFloor) / (b + kRatioFloor) - 1.0;
}

void ComputeSteering(DecoderState& state) noexcept
{
    for (std::size_t b = 0; b < kBands; ++b) {
        double x = Balance(state.envL[b], state.envR[b]);
        double y = Balance(state.envSum[b], state.envDiff[b]);
        // Back-steered sound is sharpened more the louder the difference signal, so rear sources
        // separate cleanly; both factors use the values from before the sharpening.
        if (y < 0.0) {
            // Each square is one operand of its product, formed before the scaling.
            const double d = state.envDiff[b];
            const double x2 = x * x;
            const double y2 = y * y;
            if (d > kBackLevel) {
                y = y * (kBackSharpenSlopeY * y2 + kBackSharpenFloorY);
                x = x * (kBackSharpenSlopeX * x2 + kBackSharpenFloorX);
            } else {
                // As d falls towards 0, q vanishes and the factors approach floor plus rest,
                // whatever x and y are. As d rises, the rest fades and the growth terms bring in
                // the squared coordinates.
                const double q = d * d;
                y = y * (kBackSharpenFloorY + kBackSharpenRestY * (1.0 - kBackFadeRate * q) +
                         kBackSharpenGrowthY * q * y2);
                x = x * (kBackSharpenFloorX + kBackSharpenRestX * (1.0 - kBackFadeRate * q) +
                         kBackSharpenGrowthX * q * x2);
            }
        }
        // Balance stays within -1 and 1 by itself; the limits catch what the sharpening pushes
        // beyond. y needs no upper limit here, since a value of 0 or more is not sharpened.
        if (x > 1.0) { x = 1.0; }
        if (x < -1.0) { x = -1.0; }
        if (y < -1.0) { y = -1.0; }
        state.steerX[b] = x;
        state.steerY[b] = y;
    }
}

struct PeakRanking {
    std::size_t first;  // strongest band, kNoBand if every value is 0
    std::size_t second; // second strongest, kNoBand if none is above 0
    double max;
    double third; // strongest value apart from the first two
};

// The lowest band wins a tie; a band counts only if its value is above 0.
PeakRanking RankPeaks(const BandArray& band) noexcept
{
    // One pass per rank, each skipping the bands already taken. Levels 5, 9, 9, 2 give first = 1,
    // second = 2 and third = 5: the strict comparison leaves the tie with the lower band.
    PeakRanking r{kNoBand, kNoBand, 0.0, 0.0};
    for (std::size_t b = 0; b < kBands; ++b) {
        if (std::fabs(band[b]) > r.max) {
            r.max = std::fabs(band[b]);
            r.first = b;
        }
    }
    double second = 0.0;
    for (std::size_t b = 0; b < kBands; ++b) {
        if (b != r.first && std::fabs(band[b]) > second) {
            second = std::fabs(band[b]);
            r.second = b;
        }
    }
    for (std::size_t b = 0; b < kBands; ++b) {
        if (b != r.first && b != r.second && std::fabs(band[b]) > r.third) {
            r.third = std::fabs(band[b]);
        }
    }
    return r;
}

bool Dominated(const PeakRanking& r) noexcept
{
    // The second band is left out, so two strong bands together still count as dominant. With one
    // or two nonzero bands third is 0 and any level suffices; in silence 0 > 0 is false.
    return r.max > kPeakRatio * r.third;
}

void PushFlag(std::array<int32_t, kPeakBlocks>& history, bool flag) noexcept
{
    // Moves from the oldest entry down, so that an entry is copied before it is overwritten. Index
    // 0 is the newest block.
    for (std::size_t i = kPeakBlocks - 1; i >= 1; --i) {
        history[i] = history[i - 1];
    }
    history[0] = flag ? 1 : 0;
}

bool AllFlagged(const std::array<int32_t, kPeakBlocks>& history) noexcept
{
    // The sum works as a test because entries are 0 or 1. Configure clears the histories, so at
    // least kPeakBlocks blocks must pass before this can be true.
    int32_t sum = 0;
    for (const int32_t flag : history) {
        sum += flag;
    }
    return sum == static_cast<int32_t>(kPeakBlocks);
}

void CopyBand(BandArray& values, std::size_t to, std::size_t from) noexcept
{
    values[to] = values[from];
}

// Band 0 is too narrow to steer on its own; it follows band 1 unless it is a channel's peak.
void SubstituteBandZero(DecoderState& state) noexcept
{
    // The tracks are copied along with the new steering values. Otherwise band 0 would be smoothed
    // from its own past and drift away from band 1.
    for (BandArray* values :
         {&state.steerX, &state.steerY, &state.xVerySlow, &state.yVerySlow, &state.xSlow,
          &state.ySlow, &state.xMedium, &state.yMedium, &state.xFast, &state.yFast}) {
        CopyBand(*values, 0, 1);
    }
}

void LoadBandCoefficients(DecoderState& state, bool steady) noexcept
{
    // This block's envelopes are already computed, so the values take effect in the next block.
    // Gain and keep must change together to add up to 1.
    for (std::size_t b = 0; b < kBands; ++b) {
        const double gain = steady ? kSteadyBandCoefficient : kAgileBandCoefficients[b];
        state.bandGain[b] = gain;
        state.bandKeep[b] = 1.0 - gain;
    }
}

// Peak ranking, flags, band-0 substitution, envelope coefficients for the next block and pairing.
PeakRanking RankPeaks(const BandArray& band, const DecoderKernels* kernels) noexcept
{
    // Without a ranking kernel the scalar ranking above does the work, so a kernel set may leave
    // this entry null.
    if (kernels == nullptr || kernels->rank == nullptr) { return RankPeaks(band); }
    KernelPeaks peaks{};
    kernels->rank(band.data(), peaks);
    return {peaks.first, peaks.second, peaks.max, peaks.third};
}

void RefineByPeaks(DecoderState& state, const DecoderKernels* kernels = nullptr) noexcept
{
    // Runs between the raw steering values and the tracks: it rewrites steerX and steerY, and the
    // tracks must see the corrected values.
    const PeakRanking left = RankPeaks(state.bandL, kernels);
    const PeakRanking right = RankPeaks(state.bandR, kernels);

    PushFlag(state.peakHistoryL, Dominated(left));
    PushFlag(state.peakHistoryR, Dominated(right));
    // A channel far below the other loses its newest flag, even if one of its own bands dominates.
    // With peaks 130 and 2, 130 > 128 clears the quieter side; older flags stay.
    if (right.max > kPeakRatio * left.max) { state.peakHistoryL[0] = 0; }
    if (left.max > kPeakRatio * right.max) { state.peakHistoryR[0] = 0; }

    // Tests the rankings afresh instead of reading the histories, whose newest flags may just have
    // been cleared by the comparison between channels.
    const bool bandZeroLeads =
        (left.first == 0 && Dominated(left)) || (right.first == 0 && Dominated(right));
    if (!bandZeroLeads) { SubstituteBandZero(state); }

    // One unflagged block in either channel is enough to return to the agile coefficients. The
    // steady case also skips the pairing below.
    if (AllFlagged(state.peakHistoryL) && AllFlagged(state.peakHistoryR)) {
        LoadBandCoefficients(state, true);
        return;
    }
    LoadBandCoefficients(state, false);
    // Both channels share their two strongest low bands: steer the second like the first.
    if (left.first < kPairingLimit && left.second < kPairingLimit && right.first < kPairingLimit &&
        right.second < kPairingLimit && left.first == right.first && left.second == right.second) {
        // If both channels rank band 3 first and band 4 second, band 4 takes band 3's coordinates.
        // The tracks of band 4 are not copied, so it moves there at its own smoothing rate.
        CopyBand(state.steerX, left.second, left.first);
        CopyBand(state.steerY, left.second, left.first);
    }
}

void Smooth(double& track, double keep, double gain, double value) noexcept
{
    track = keep * track + gain * value;
}

void AdvanceTracks(DecoderState& state, std::size_t b) noexcept
{
    // All four tracks advance, whichever is chosen afterwards. The limit for three channels must
    // come before the choice, because the chosen value becomes the starting point of the next
    // block.
    const double x = state.steerX[b];
    const double y = state.steerY[b];
    Smooth(state.xVerySlow[b], state.verySlowKeep, state.verySlowGain, x);
    Smooth(state.yVerySlow[b], state.verySlowKeep, state.verySlowGain, y);
    Smooth(state.xSlow[b], state.slowKeep, state.slowGain, x);
    Smooth(state.ySlow[b], state.slowKeep, state.slowGain, y);
    Smooth(state.xMedium[b], state.mediumKeep, state.mediumGain, x);
    Smooth(state.yMedium[b], state.mediumKeep, state.mediumGain, y);
    Smooth(state.xFast[b], state.fastKeep, state.fastGain, x);
    Smooth(state.yFast[b], state.fastKeep, state.fastGain, y);
    // Three channels have no surrounds to steer to; the very slow track may still go back.
    if (state.outputChannels == 3) {
        for (double* track : {&state.ySlow[b], &state.yMedium[b], &state.yFast[b]}) {
            if (*track < 0.0) { *track = 0.0; }
        }
    }
}

// The more strongly a band is steered, the faster the track that follows it; every track then
// continues from the chosen state.
void ChooseTrack(DecoderState& state, std::size_t b, double& x, double& y) noexcept
{
    // The choice looks at this block's unsmoothed steering, and one strong axis is enough to
    // switch both. Thresholds are tested from fast to slow, so the fastest track reached wins.
    const double ax = std::fabs(state.steerX[b]);
    const double ay = std::fabs(state.steerY[b]);
    if (ax >= state.fastThreshold[b] || ay >= state.fastThreshold[b]) {
        x = state.xFast[b];
        y = state.yFast[b];
    } else if (ax >= state.mediumThreshold[b] || ay >= state.mediumThreshold[b]) {
        x = state.xMedium[b];
        y = state.yMedium[b];
    } else if (ax >= state.slowThreshold[b] || ay >= state.slowThreshold[b]) {
        x = state.xSlow[b];
        y = state.ySlow[b];
    } else {
        x = state.xVerySlow[b];
        y = state.yVerySlow[b];
    }
    // With a common starting point the tracks differ only in how far one block moves them, and a
    // switch does not jump to an old position. From 0.2 towards 1.0, a gain of 0.5 would give 0.6
    // and a gain of 0.1 would give 0.28.
    state.xVerySlow[b] = x;
    state.xSlow[b] = x;
    state.xMedium[b] = x;
    state.xFast[b] = x;
    state.yVerySlow[b] = y;
    state.ySlow[b] = y;
    state.yMedium[b] = y;
    state.yFast[b] = y;
}

} // namespace

namespace
{

// The views the vector kernels read and write: pointers into the decoder's state.
SteeringView SteeringViewOf(DecoderState& state) noexcept
{
    SteeringView steering{};
    steering.subbands[0] = state.analysis[0].subbands.data();
    steering.subbands[1] = state.analysis[1].subbands.data();
    steering.bandWidth = state.bandWidth.data();
    BandArray* const bands[4] = {&state.bandL, &state.bandR, &state.bandSum, &state.bandDiff};
    BandArray* const envelopes[4] = {&state.envL, &state.envR, &state.envSum, &state.envDiff};
    // Index i means the same signal in band and env: left, right, sum, difference.
    for (std::size_t i = 0; i < 4; ++i) {
        steering.band[i] = bands[i]->data();
        steering.env[i] = envelopes[i]->data();
    }
    steering.bandGain = state.bandGain.data();
    steering.bandKeep = state.bandKeep.data();
    steering.steerX = state.steerX.data();
    steering.steerY = state.steerY.data();
    return steering;
}

TrackView TrackViewOf(DecoderState& state, BandArray& x, BandArray& y) noexcept
{
    TrackView tracks{};
    tracks.steerX = state.steerX.data();
    tracks.steerY = state.steerY.data();
    BandArray* const xs[4] = {&state.xVerySlow, &state.xSlow, &state.xMedium, &state.xFast};
    BandArray* const ys[4] = {&state.yVerySlow, &state.ySlow, &state.yMedium, &state.yFast};
    const double keeps[4] = {state.verySlowKeep, state.slowKeep, state.mediumKeep, state.fastKeep};
    const double gains[4] = {state.verySlowGain, state.slowGain, state.mediumGain, state.fastGain};
    // Tracks run from very slow to fast. There are only three thresholds, so threshold[i] belongs
    // to track i + 1, and track 0 is what remains when none is reached.
    for (std::size_t i = 0; i < 4; ++i) {
        tracks.x[i] = xs[i]->data();
        tracks.y[i] = ys[i]->data();
        tracks.keep[i] = keeps[i];
        tracks.gain[i] = gains[i];
    }
    tracks.threshold[0] = state.slowThreshold.data();
    tracks.threshold[1] = state.mediumThreshold.data();
    tracks.threshold[2] = state.fastThreshold.data();
    tracks.noSurrounds = state.outputChannels == 3 ? 1 : 0;
    tracks.chosenX = x.data();
    tracks.chosenY = y.data();
    return tracks;
}

} // namespace

void SteerBands(DecoderState& state, BandArray& x, BandArray& y,
                const DecoderKernels* kernels) noexcept
{
    // The steer kernel stands for the three scalar steps below and the track kernel for the loop,
    // so both must be present. RefineByPeaks runs between them on either route.
    if (kernels != nullptr && kernels->steer != nullptr && kernels->track != nullptr) {
        kernels->steer(SteeringViewOf(state));
        RefineByPeaks(state, kernels);
        kernels->track(TrackViewOf(state, x, y));
        return;
    }
    MeasureBands(state);
    UpdateEnvelopes(state);
    ComputeSteering(state);
    RefineByPeaks(state);
    for (std::size_t b = 0; b < kBands; ++b) {
        AdvanceTracks(state, b);
        ChooseTrack(state, b, x[b], y[b]);
    }
}

void AnalyseSteering(DecoderState& state) noexcept
{
    // Takes the scalar route throughout, passing no kernels on; the chosen coordinates live only
    // for this call, and the matrices go to state.interpMatrix.
    BandArray x{};
    BandArray y{};
    SteerBands(state, x, y);
    InterpolateBlock(state, nullptr, x, y, state.interpMatrix);
}
