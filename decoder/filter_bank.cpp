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
constexpr std::size_t kTaps = CSurroundDecoder::kHistoryLength;
static_assert(CSurroundDecoder::kSubbands == kBlock, "one subband sample per frame and block");

using AnalysisChannelState = CSurroundDecoder::AnalysisChannelState;
using OutputChannelState = CSurroundDecoder::OutputChannelState;

void AnalyseChannel(const CSurroundDecoder::DctTables& tables, const PrototypeTable& w,
                    AnalysisChannelState& channel) noexcept
{
    const std::array<double, kTaps>& h = channel.history;
    // Polyphase sums over the 8 taps 128 apart that each of the 128 phases owns.
    for (std::size_t j = 0; j < 2 * kBlock; ++j) {
        double sum = 0.0;
        for (std::size_t k = 0; k < kTaps; k += 2 * kBlock) {
            sum += h[j + k] * w[j + k];
        }
        channel.windowed[j] = sum;
    }
    const std::array<double, 2 * kBlock>& z = channel.windowed;
    for (std::size_t i = 0; i < kBlock; ++i) {
        channel.folded[i] = (z[i] - z[63 - i]) - (z[127 - i] + z[64 + i]);
    }
    DctIV64(tables, channel.folded.data(), channel.subbands.data());
}

// Transform into the newest history slot, then overlap-add the windowed polyphase sums; only the
// first 64 of every 128 history positions are read, the odd blocks arrive through accum[64..127].
void SynthesisePlane(const CSurroundDecoder::DctTables& tables, const PrototypeTable& w,
                     OutputChannelState& plane) noexcept
{
    std::array<double, kTaps>& v = plane.history;
    DctIV64(tables, plane.subbands.data(), v.data());
    for (std::size_t j = 0; j < kBlock; ++j) {
        double sum = 0.0;
        for (std::size_t k = 0; k < kTaps; k += 2 * kBlock) {
            sum += (v[j + k] - v[63 - j + k]) * w[j + k];
        }
        plane.accum[j] += sum;
    }
    for (std::size_t j = 0; j < kBlock; ++j) {
        double sum = 0.0;
        for (std::size_t k = 0; k < kTaps; k += 2 * kBlock) {
            sum += (-v[j + k] - v[63 - j + k]) * w[64 + j + k];
        }
        plane.accum[64 + j] += sum;
    }
}

void AdvancePlane(OutputChannelState& plane) noexcept
{
    std::copy_backward(plane.history.begin(), plane.history.end() - kBlock, plane.history.end());
    std::copy(plane.accum.begin() + kBlock, plane.accum.end(), plane.accum.begin());
    std::fill(plane.accum.begin() + kBlock, plane.accum.end(), 0.0);
}

// +0.5 for s >= 0, -0.5 below. copysign differs only at s = -0, where every conversion gives 0
// either way; unlike a branch on random signs it costs no mispredictions.
double HalfWithSignOf(double s) noexcept
{
    return std::copysign(0.5, s);
}

// Fronts and back surround: the half is added before the scaling.
void ConvertOffsetFirst(OutputChannelState& plane) noexcept
{
    for (std::size_t j = 0; j < kBlock; ++j) {
        const double s = plane.accum[j];
        plane.pcm[j] = TruncateToInt32((s + HalfWithSignOf(s)) * kOutputScale);
    }
}

// Surrounds: nearest integer of the scaled value, halves away from zero.
void ConvertRounded(OutputChannelState& plane) noexcept
{
    for (std::size_t j = 0; j < kBlock; ++j) {
        const double s = plane.accum[j];
        plane.pcm[j] = TruncateToInt32(s * kOutputScale + HalfWithSignOf(s));
    }
}

void SynthesiseOffsetFirst(DecoderState& state, const PrototypeTable& window,
                           std::size_t index) noexcept
{
    OutputChannelState& plane = state.outputs[index];
    SynthesisePlane(state.dctTables, window, plane);
    ConvertOffsetFirst(plane);
    AdvancePlane(plane);
}

void SynthesiseSurround(DecoderState& state, const PrototypeTable& window,
                        std::size_t index) noexcept
{
    OutputChannelState& plane = state.outputs[index];
    SynthesisePlane(state.dctTables, window, plane);
    ConvertRounded(plane);
    AdvancePlane(plane);
}

// The centre share moves a part of the centre's accumulator (as it stood at conversion) into or out
// of both fronts, so it runs after the centre's conversion and before the centre advances.
void AddCenterShare(DecoderState& state) noexcept
{
    const bool removal = state.directFronts != 0 && state.outputChannels != 4;
    const bool share = state.steeredFronts != 0 && state.outputChannels == 4;
    if (!removal && !share) { return; }
    // (c + 0.5) x level x removal scale, or (c + 0.5) x share scale x 1 (exact), left to right.
    const double first = removal ? static_cast<double>(state.directCenterLevel) : kCenterShareScale;
    const double second = removal ? kCenterRemovalScale : 1.0;
    const std::array<double, 2 * kBlock>& c = state.outputs[CSurroundDecoder::kPlaneCenter].accum;
    std::array<int32_t, kBlock>& left = state.outputs[CSurroundDecoder::kPlaneFrontLeft].pcm;
    std::array<int32_t, kBlock>& right = state.outputs[CSurroundDecoder::kPlaneFrontRight].pcm;
    for (std::size_t j = 0; j < kBlock; ++j) {
        // The half is added whatever the sign.
        const int32_t v = TruncateToInt32((c[j] + 0.5) * first * second);
        left[j] = SaturatingAdd(left[j], v);
        right[j] = SaturatingAdd(right[j], v);
    }
}

} // namespace

void LoadInput(DecoderState& state, const int32_t* input) noexcept
{
    std::copy(input, input + CSurroundDecoder::kBlockValues, state.inputBlock.begin());
    std::array<double, kTaps>& left = state.analysis[0].history;
    std::array<double, kTaps>& right = state.analysis[1].history;
    for (std::size_t i = 0; i < kBlock; ++i) {
        left[kTaps - kBlock + i] = static_cast<double>(state.inputBlock[2 * i]) * kInputScale;
        right[kTaps - kBlock + i] = static_cast<double>(state.inputBlock[2 * i + 1]) * kInputScale;
    }
}

void AnalyseInputs(DecoderState& state, const PrototypeTable& window) noexcept
{
    AnalyseChannel(state.dctTables, window, state.analysis[0]);
    AnalyseChannel(state.dctTables, window, state.analysis[1]);
}

void SynthesiseOutputs(DecoderState& state, const PrototypeTable& window) noexcept
{
    SynthesiseOffsetFirst(state, window, CSurroundDecoder::kPlaneFrontLeft);
    SynthesiseOffsetFirst(state, window, CSurroundDecoder::kPlaneFrontRight);

    OutputChannelState& center = state.outputs[CSurroundDecoder::kPlaneCenter];
    SynthesisePlane(state.dctTables, window, center);
    // The centre gain multiplies the accumulator before the output scale.
    const double gain = static_cast<double>(state.centerGain);
    for (std::size_t j = 0; j < kBlock; ++j) {
        const double s = center.accum[j];
        center.pcm[j] = TruncateToInt32(s * gain * kOutputScale + HalfWithSignOf(s));
    }
    AddCenterShare(state);
    AdvancePlane(center);

    if (state.outputChannels != 3) {
        SynthesiseSurround(state, window, CSurroundDecoder::kPlaneLeftSurround);
        SynthesiseSurround(state, window, CSurroundDecoder::kPlaneRightSurround);
    }
    if (state.outputChannels == 6) {
        SynthesiseOffsetFirst(state, window, CSurroundDecoder::kPlaneBackSurround);
    }
}

void DeliverPlanes(const DecoderState& state,
                   const std::array<int32_t*, CSurroundDecoder::kPlanes>& destinations) noexcept
{
    // Which planes each channel count delivers, in plane order; the rest receive zeros.
    static constexpr std::array<std::array<bool, CSurroundDecoder::kPlanes>, 4> kDelivered = {{
        {true, true, false, false, true, false}, // 3: fronts and centre
        {true, true, true, true, false, false},  // 4: fronts and surrounds
        {true, true, true, true, true, false},   // 5: all but the back surround
        {true, true, true, true, true, true},    // 6
    }};
    if (state.outputChannels < 3 || state.outputChannels > 6) { return; }
    const std::array<bool, CSurroundDecoder::kPlanes>& delivered =
        kDelivered[static_cast<std::size_t>(state.outputChannels - 3)];
    for (std::size_t p = 0; p < CSurroundDecoder::kPlanes; ++p) {
        if (delivered[p]) {
            std::copy(state.outputs[p].pcm.begin(), state.outputs[p].pcm.end(), destinations[p]);
        } else {
            std::fill(destinations[p], destinations[p] + kBlock, 0);
        }
    }
}

void AdvanceAnalysis(DecoderState& state) noexcept
{
    for (AnalysisChannelState& channel : state.analysis) {
        std::copy(channel.history.begin() + kBlock, channel.history.end(), channel.history.begin());
    }
}
