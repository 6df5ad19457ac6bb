// decoder/filter_bank.cpp: input scaling, the analysis and synthesis filter banks, conversion to
// integers and delivery of the planes.
#include "decoder/block_pipeline.h"
#include "decoder/fast_cosine.h"
#include "decoder/prototype_window.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace
{

constexpr std::size_t kBlock = CSurroundDecoder::kBlockFrames;
constexpr std::size_t kTaps = DecoderState::kHistoryLength;
constexpr uint32_t kSlotMask = DecoderState::kHistoryBlocks - 1;
constexpr std::size_t kPhases = 2 * kBlock; // polyphase period of the prototype
static_assert(DecoderState::kSubbands == kBlock, "one subband sample per frame and block");
static_assert((DecoderState::kHistoryBlocks & kSlotMask) == 0, "ring slots wrap by masking");
static_assert(DecoderState::kHistoryBlocks * kBlock == kTaps, "the rings span the prototype");

using AnalysisChannelState = DecoderState::AnalysisChannelState;

// Block b of the analysis history, 0 the oldest, 15 the newest.
const double* AnalysisBlock(const AnalysisChannelState& channel, uint32_t oldest,
                            std::size_t b) noexcept
{
    return channel.history.data() + kBlock * ((oldest + b) & kSlotMask);
}

void AnalyseChannel(const CSurroundDecoder::DctTables& tables, const PrototypeTable& w,
                    uint32_t oldest, AnalysisChannelState& channel, double* subbands) noexcept
{
    // Polyphase sums over the 8 taps 128 apart that each of the 128 phases owns; tap t of phase j
    // lies in block 2t (first half of the phases) or 2t + 1 (second half).
    for (std::size_t half = 0; half < 2; ++half) {
        for (std::size_t i = 0; i < kBlock; ++i) {
            const std::size_t j = kBlock * half + i;
            double sum = 0.0;
            for (std::size_t t = 0; t < kTaps / kPhases; ++t) {
                sum += AnalysisBlock(channel, oldest, 2 * t + half)[i] * w[j + kPhases * t];
            }
            channel.windowed[j] = sum;
        }
    }
    const std::array<double, 2 * kBlock>& z = channel.windowed;
    for (std::size_t i = 0; i < kBlock; ++i) {
        channel.folded[i] = (z[i] - z[63 - i]) - (z[127 - i] + z[64 + i]);
    }
    DctIV64(tables, channel.folded.data(), subbands);
}

// Transform into the given history slot, folded into the two differences the window takes.
void TransformPlane(DecoderState& state, const DecoderState::PlaneRow* mixed, uint32_t newest,
                    std::size_t p) noexcept
{
    std::array<double, kBlock> x;
    for (std::size_t k = 0; k < kBlock; ++k) {
        x[k] = mixed[k][p];
    }
    std::array<double, kBlock> v;
    DctIV64(state.dctTables, x.data(), v.data());
    DecoderState::PlaneRun& h = state.synthesisHistory[newest][p];
    for (std::size_t j = 0; j < kBlock; ++j) {
        h[j] = v[j] - v[63 - j];
        h[64 + j] = -v[j] - v[63 - j];
    }
}

// Overlap-add of the windowed polyphase sums of a synthesised plane; only the even blocks (of the
// 128-tap period) are read, the odd ones arrive through accum[64..127].
void WindowPlane(DecoderState& state, const PrototypeTable& w, uint32_t newest,
                 std::size_t p) noexcept
{
    std::array<const DecoderState::PlaneRun*, kTaps / kPhases> runs;
    for (uint32_t t = 0; t < runs.size(); ++t) {
        runs[t] = &state.synthesisHistory[(newest - 2 * t) & kSlotMask][p];
    }
    for (std::size_t j = 0; j < kPhases; ++j) {
        double sum = 0.0;
        for (std::size_t t = 0; t < runs.size(); ++t) {
            sum += (*runs[t])[j] * w[j + kPhases * t];
        }
        state.accum[p][j] += sum;
    }
}

void AdvancePlane(DecoderState& state, std::size_t p) noexcept
{
    for (std::size_t j = 0; j < kBlock; ++j) {
        state.accum[p][j] = state.accum[p][kBlock + j];
        state.accum[p][kBlock + j] = 0.0;
    }
}

// +0.5 for s >= 0, -0.5 below. copysign differs only at s = -0, where every conversion gives 0
// either way; unlike a branch on random signs it costs no mispredictions.
double HalfWithSignOf(double s) noexcept
{
    return std::copysign(0.5, s);
}

// Fronts and back surround: the half is added before the scaling.
void ConvertOffsetFirst(DecoderState& state, std::size_t p) noexcept
{
    for (std::size_t j = 0; j < kBlock; ++j) {
        const double s = state.accum[p][j];
        state.pcm[p][j] = TruncateToInt32((s + HalfWithSignOf(s)) * kOutputScale);
    }
}

// Surrounds: nearest integer of the scaled value, halves away from zero.
void ConvertRounded(DecoderState& state, std::size_t p) noexcept
{
    for (std::size_t j = 0; j < kBlock; ++j) {
        const double s = state.accum[p][j];
        state.pcm[p][j] = TruncateToInt32(s * kOutputScale + HalfWithSignOf(s));
    }
}

// The centre gain multiplies the accumulator before the output scale.
void ConvertCenter(DecoderState& state) noexcept
{
    const double gain = static_cast<double>(state.centerGain);
    for (std::size_t j = 0; j < kBlock; ++j) {
        const double s = state.accum[CSurroundDecoder::kPlaneCenter][j];
        state.pcm[CSurroundDecoder::kPlaneCenter][j] =
            TruncateToInt32(s * gain * kOutputScale + HalfWithSignOf(s));
    }
}

} // namespace

void AddCenterShare(const DecoderState& state, const double* center, int32_t* front) noexcept
{
    double first = 0.0;
    double second = 0.0;
    if (!CenterShareFactors(state, first, second)) { return; }
    for (std::size_t j = 0; j < kBlock; ++j) {
        // The half is added whatever the sign.
        const int32_t v = TruncateToInt32((center[j] + 0.5) * first * second);
        front[j] = SaturatingAdd(front[j], v);
    }
}

bool CenterShareFactors(const DecoderState& state, double& first, double& second) noexcept
{
    const bool removal = state.directFronts != 0 && state.outputChannels != 4;
    const bool share = state.steeredFronts != 0 && state.outputChannels == 4;
    // (c + 0.5) x level x removal scale, or (c + 0.5) x share scale x 1 (exact), left to right.
    first = removal ? static_cast<double>(state.directCenterLevel) : kCenterShareScale;
    second = removal ? kCenterRemovalScale : 1.0;
    return removal || share;
}

bool IsPlaneSynthesised(int32_t outputChannels, std::size_t plane) noexcept
{
    if (plane == CSurroundDecoder::kPlaneCenter) { return true; }
    const sorvex::ModeChannels* const mode =
        sorvex::ChannelsOfCount(static_cast<uint32_t>(outputChannels));
    return mode != nullptr && mode->UsesPlane(static_cast<uint32_t>(plane));
}

void LoadInput(DecoderState& state, const int32_t* input) noexcept
{
    std::copy(input, input + CSurroundDecoder::kBlockValues, state.inputBlock.begin());
    const std::size_t newest = kBlock * ((state.analysisOldest + kSlotMask) & kSlotMask);
    std::array<double, kTaps>& left = state.analysis[0].history;
    std::array<double, kTaps>& right = state.analysis[1].history;
    for (std::size_t i = 0; i < kBlock; ++i) {
        left[newest + i] = static_cast<double>(state.inputBlock[2 * i]) * kInputScale;
        right[newest + i] = static_cast<double>(state.inputBlock[2 * i + 1]) * kInputScale;
    }
}

void AnalyseInputs(DecoderState& state, const PrototypeTable& window) noexcept
{
    AnalyseInputsInto(state, state.analysis[0].subbands.data(), state.analysis[1].subbands.data(),
                      window);
}

void AnalyseInputsInto(DecoderState& state, double* left, double* right,
                       const PrototypeTable& window) noexcept
{
    AnalyseChannel(state.dctTables, window, state.analysisOldest, state.analysis[0], left);
    AnalyseChannel(state.dctTables, window, state.analysisOldest, state.analysis[1], right);
}

void SynthesisePlanes(DecoderState& state, const DecoderState::PlaneRow* mixed,
                      const uint8_t* planes, uint32_t newest, double* centerAtConversion,
                      const PrototypeTable& window) noexcept
{
    for (std::size_t p = 0; p < CSurroundDecoder::kPlanes; ++p) {
        if (planes[p] != 0) { TransformPlane(state, mixed, newest, p); }
    }
    for (std::size_t p = 0; p < CSurroundDecoder::kPlanes; ++p) {
        if (planes[p] != 0) { WindowPlane(state, window, newest, p); }
    }
    if (planes[CSurroundDecoder::kPlaneFrontLeft] != 0) {
        ConvertOffsetFirst(state, CSurroundDecoder::kPlaneFrontLeft);
    }
    if (planes[CSurroundDecoder::kPlaneFrontRight] != 0) {
        ConvertOffsetFirst(state, CSurroundDecoder::kPlaneFrontRight);
    }
    if (planes[CSurroundDecoder::kPlaneCenter] != 0) {
        ConvertCenter(state);
        const auto& center = state.accum[CSurroundDecoder::kPlaneCenter];
        std::copy(center.begin(), center.begin() + kBlock, centerAtConversion);
    }
    for (const std::size_t p :
         {CSurroundDecoder::kPlaneLeftSurround, CSurroundDecoder::kPlaneRightSurround}) {
        if (planes[p] != 0) { ConvertRounded(state, p); }
    }
    if (planes[CSurroundDecoder::kPlaneBackSurround] != 0) {
        ConvertOffsetFirst(state, CSurroundDecoder::kPlaneBackSurround);
    }
    for (std::size_t p = 0; p < CSurroundDecoder::kPlanes; ++p) {
        if (planes[p] != 0) { AdvancePlane(state, p); }
    }
}

void SynthesiseOutputs(DecoderState& state, const PrototypeTable& window) noexcept
{
    state.synthesisNewest = (state.synthesisNewest + 1) & kSlotMask;
    uint8_t planes[CSurroundDecoder::kPlanes];
    for (std::size_t p = 0; p < CSurroundDecoder::kPlanes; ++p) {
        planes[p] = IsPlaneSynthesised(state.outputChannels, p) ? 1 : 0;
    }
    // The share reads the centre's accumulator as it stood at the centre's conversion.
    double center[kBlock];
    SynthesisePlanes(state, state.mixed.data(), planes, state.synthesisNewest, center, window);
    AddCenterShare(state, center, state.pcm[CSurroundDecoder::kPlaneFrontLeft].data());
    AddCenterShare(state, center, state.pcm[CSurroundDecoder::kPlaneFrontRight].data());
}

void DeliverPlanes(const DecoderState& state,
                   const std::array<int32_t*, CSurroundDecoder::kPlanes>& destinations) noexcept
{
    // The planes the channel count fills are delivered; the rest receive zeros.
    const sorvex::ModeChannels* const mode =
        sorvex::ChannelsOfCount(static_cast<uint32_t>(state.outputChannels));
    if (mode == nullptr) { return; }
    for (std::size_t p = 0; p < CSurroundDecoder::kPlanes; ++p) {
        int32_t* const destination = destinations[p];
        if (!mode->UsesPlane(static_cast<uint32_t>(p))) {
            std::fill(destination, destination + kBlock, 0);
            continue;
        }
        std::copy(state.pcm[p].begin(), state.pcm[p].end(), destination);
    }
}

void AdvanceAnalysis(DecoderState& state) noexcept
{
    state.analysisOldest = (state.analysisOldest + 1) & kSlotMask;
}
