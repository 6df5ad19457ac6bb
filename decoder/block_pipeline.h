// decoder/block_pipeline.h: the stages of DecodeBlock over the decoder's state (private to
// decoder/). DecodeBlock runs them in the order listed; tests may run them in another order.
#pragma once

#include "decoder/decoder_kernels.h"
#include "decoder/decoder_state.h"
#include "decoder/prototype_window.h"
#include "decoder/surround_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>

using PrototypeTable = std::array<double, kPrototypeTaps>;
static_assert(kPrototypeTaps == DecoderState::kHistoryLength, "the histories span the prototype");

// Copies the block into inputBlock and the scaled samples into both analysis histories.
void LoadInput(DecoderState& state, const int32_t* input) noexcept;

// Analysis filter bank of both input channels: windowing, folding, 64-point transform. The banks
// take their prototype as an argument so tests can prove them with a known exact one.
void AnalyseInputs(DecoderState& state, const PrototypeTable& window = kPrototypeWindow) noexcept;

// The same with the subbands written to left and right (64 each) instead of the state's.
void AnalyseInputsInto(DecoderState& state, double* left, double* right,
                       const PrototypeTable& window = kPrototypeWindow) noexcept;

// Band magnitudes, envelopes, steering values, tracks and the per-band matrices in interpMatrix.
void AnalyseSteering(DecoderState& state) noexcept;

// AnalyseSteering up to the matrices: the steering pair (x, y) each band's matrix is taken at;
// the per-band stages through the kernels' steering where they have one.
void SteerBands(DecoderState& state, DecoderState::BandArray& x, DecoderState::BandArray& y,
                const DecoderKernels* kernels = nullptr) noexcept;

// Mixes the two channels' subbands through each band's matrix into the six planes' subbands.
void MixSubbands(DecoderState& state) noexcept;

// The mixing of the given subbands through the given band matrices into mixed (64 rows).
void MixInto(const DecoderState& state, const double* xl, const double* xr,
             const std::array<DecoderState::Matrix, DecoderState::kBands>& matrices,
             DecoderState::PlaneRow* mixed) noexcept;

// Synthesis and conversion of the planes the channel count needs, with the centre share.
void SynthesiseOutputs(DecoderState& state,
                       const PrototypeTable& window = kPrototypeWindow) noexcept;

// Synthesis, conversion and advance of the flagged planes (one flag per plane) from mixed, their
// transforms into history slot newest; the centre's accumulator as it stood at its conversion
// goes to centerAtConversion (64) when the centre is flagged. No centre share.
void SynthesisePlanes(DecoderState& state, const DecoderState::PlaneRow* mixed,
                      const uint8_t* planes, uint32_t newest, double* centerAtConversion,
                      const PrototypeTable& window = kPrototypeWindow) noexcept;

// Adds the centre share made from the centre's accumulator at conversion (64) to a front's 64
// samples.
void AddCenterShare(const DecoderState& state, const double* center, int32_t* front) noexcept;

// Copies each delivered plane's pcm to its destination and zeros to the others.
void DeliverPlanes(const DecoderState& state,
                   const std::array<int32_t*, CSurroundDecoder::kPlanes>& destinations) noexcept;

// The factors of the centre share, (c + 0.5) x first x second; false if the mode has none.
bool CenterShareFactors(const DecoderState& state, double& first, double& second) noexcept;

// Whether the channel count synthesises the plane (the centre always, for the share).
bool IsPlaneSynthesised(int32_t outputChannels, std::size_t plane) noexcept;

// The widest path the processor and its operating system support.
CSurroundDecoder::Path AutomaticPath() noexcept;

// The kernels of a path (null for Reference and Automatic).
const DecoderKernels* SelectKernels(CSurroundDecoder::Path path) noexcept;

// LoadInput to SynthesiseOutputs on a vector path: the same results and state, bit for bit.
void RunVectorStages(DecoderState& state, const DecoderKernels& kernels,
                     const int32_t* input) noexcept;

// DecodeBlock's stages cut where the pipeline hands a block from one thread to the next; kernels
// null runs the reference code. Run in this order for a block, with AdvanceAnalysis after the
// first, they give DecodeBlock's results and state.
// Input and both analysis banks; the subbands go to left and right (64 each).
void AnalyseBlock(DecoderState& state, const DecoderKernels* kernels, const int32_t* input,
                  double* left, double* right) noexcept;
// Steering from the state's analysis subbands to interpMatrix and bandMatrix.
void SteerBlock(DecoderState& state, const DecoderKernels* kernels) noexcept;
// The band matrices at a block's steering pairs (x, y) into matrices, as SteerBlock makes them.
void InterpolateBlock(const DecoderState& state, const DecoderKernels* kernels,
                      const DecoderState::BandArray& x, const DecoderState::BandArray& y,
                      std::array<DecoderState::Matrix, DecoderState::kBands>& matrices) noexcept;
// What one block's synthesis of some planes reads and where it works.
struct PlaneSynthesis {
    const double* left;  // analysis subbands, 64 each
    const double* right; //
    const std::array<DecoderState::Matrix, DecoderState::kBands>* matrices;
    const uint8_t* planes;         // one flag per plane: synthesise it
    uint32_t newest;               // the history slot of this block's transforms
    DecoderState::PlaneRow* mixed; // 64 rows of scratch
    double* centerAtConversion;    // 64, written when the centre is flagged
};
// Mixing and synthesis of the flagged planes, without the centre share (AddCenterShare).
void SynthesiseBlockPlanes(DecoderState& state, const DecoderKernels* kernels,
                           const PlaneSynthesis& job) noexcept;

// Moves both analysis rings on by one block.
void AdvanceAnalysis(DecoderState& state) noexcept;

// Interpolates one band's matrix bilinearly from the grid at the steering pair (x, y).
void InterpolateMatrix(const std::array<DecoderState::Matrix, DecoderState::kGridCells>& grid,
                       double x, double y, DecoderState::Matrix& result) noexcept;

// Truncation toward zero; values beyond the signed 32-bit range saturate at its limits instead of
// wrapping, so extreme input never reaches an undefined conversion. Branch-free (min/max), so the
// conversion loops vectorise; the argument order sends a NaN to the lower limit.
inline int32_t TruncateToInt32(double value) noexcept
{
    return static_cast<int32_t>(std::min(2147483647.0, std::max(-2147483648.0, value)));
}

// Addition that saturates at the signed 32-bit limits.
inline int32_t SaturatingAdd(int32_t a, int32_t b) noexcept
{
    const int64_t sum = static_cast<int64_t>(a) + static_cast<int64_t>(b);
    return static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, sum)));
}
