// decoder/decoder_kernels.h: the vector kernels of DecodeBlock and the raw views of the state they
// work on (private to decoder/).
#pragma once

// The kernels are built with per-file instruction-set flags. Their files see only this header, so
// no inline function or template they instantiate can be shared with (and picked by the linker for)
// code built for the baseline.
#include "sorvex/decoding.h"

#include <cstddef>
#include <cstdint>

// Input samples enter the analysis history at this scale; kInputScale x kOutputScale = 0.707 x 128.
constexpr double kInputScale = 511.92267768319994;
constexpr double kOutputScale = 0.1767766968432738;
// Centre share of the fronts: 0.7071 x kOutputScale, added (steered, 4 channels) or, times
// directCenterLevel, taken away (direct fronts).
constexpr double kCenterShareScale = 0.12499880233787888;
constexpr double kCenterRemovalScale = -0.1249988023378789;

// Steering: each subband's share of its band (0.25 / (1 - 0.75) = 1 in steady state), the band
// carry, the share of the sum and difference signals (0.25 / 1.414), the floor that keeps every
// ratio defined near silence, and the envDiff at which the back sharpening is at full strength.
constexpr double kBandWeight = 0.25;
constexpr double kBandCarry = 0.75;
constexpr double kSumDiffWeight = 0.1768033946251768;
constexpr double kRatioFloor = 4.0;
constexpr double kBackLevel = 200000.0;

// The back sharpening of a steering value v (x or y, while y < 0), from the values before it.
// Loud (envDiff d above kBackLevel): v (slope v^2 + floor). Quiet: with q = d^2 and
// fade = 1 - kBackFadeRate q, v ((floor + rest fade) + growth q v^2), which at d = kBackLevel is
// the loud form, so the sharpening grows without a step. floor + rest = 1: silence leaves v as is.
constexpr double kBackFadeRate = 2.5e-11; // 1 / kBackLevel^2: the fade reaches 0 at kBackLevel
constexpr double kBackSharpenSlopeY = 2.0;
constexpr double kBackSharpenFloorY = 0.6111;
constexpr double kBackSharpenRestY = 0.3889;  // 1 - kBackSharpenFloorY
constexpr double kBackSharpenGrowthY = 5e-11; // kBackSharpenSlopeY x kBackFadeRate
constexpr double kBackSharpenSlopeX = 7.0;
constexpr double kBackSharpenFloorX = 0.25;
constexpr double kBackSharpenRestX = 0.75; // 1 - kBackSharpenFloorX
// kBackSharpenSlopeX x kBackFadeRate as the double product rounds it, one unit in the last place
// above 1.75e-10.
constexpr double kBackSharpenGrowthX = 1.7500000000000002e-10;
static_assert(kBackSharpenGrowthY == kBackSharpenSlopeY * kBackFadeRate);
static_assert(kBackSharpenGrowthX == kBackSharpenSlopeX * kBackFadeRate);

// The mixed subbands: one lane per plane in plane order, two zero lanes.
constexpr std::size_t kKernelLanes = 8;
constexpr std::size_t kKernelPlanes = sorvex::kPlaneCount;

// The plane of each (left, right) coefficient pair of a mixing matrix, in pair order: front left,
// centre, front right, left surround, back surround, right surround.
constexpr std::size_t kPlaneOfPair[kKernelPlanes] = {
    sorvex::kPlaneFrontLeft,    sorvex::kPlaneCenter,       sorvex::kPlaneFrontRight,
    sorvex::kPlaneLeftSurround, sorvex::kPlaneBackSurround, sorvex::kPlaneRightSurround};

// The cosine transform factor tables; the 8 x 8 leaves row by row.
struct KernelDctTables {
    const double* cosScale64;
    const double* sinScale64;
    const double* cosScale32;
    const double* sinScale32;
    const double* oddScale32;
    const double* cosScale16;
    const double* sinScale16;
    const double* oddScale16;
    const double* leafIV8;
    const double* leafIII8;
};

// Input loading and the analysis filter bank of both channels.
struct AnalysisView {
    const int32_t* input;       // 128 interleaved values
    int32_t* inputBlock;        // their copy
    double* history[2];         // rings of 16 blocks of 64
    uint32_t oldest;            // block slot of the oldest block; the newest is written before it
    double* windowed[2];        // 128 each
    double* folded[2];          // 64 each
    double* subbands[2];        // 64 each
    const double* window;       // 1024 taps
    const KernelDctTables* dct; //
};

// Mixing, the synthesis filter bank, conversion and the centre share of the six planes.
struct SynthesisView {
    const double* subbands[2];  // left and right, 64 each
    const double* bandMatrices; // 16 matrices of 12 coefficients (six (left, right) pairs)
    const int32_t* bandWidth;   // 16 band widths
    int32_t directFronts;       // fronts carry the input subbands
    const uint8_t* synthesised; // per plane: nonzero if the channel count synthesises it
    double* mixed;              // 64 rows of 8 lanes
    double* history;            // 16 block slots of 6 planes of 128 rows
    uint32_t newest;            // block slot this block's folded transform goes to
    double* accum;              // 6 planes of 128 rows
    int32_t* pcm;               // 6 planes of 64 frames
    double centerGain;          // multiplies the centre accumulator before the output scale
    int32_t centerShare;        // nonzero: the centre's share moves into or out of the fronts
    double shareFirst;          // (c + 0.5) x shareFirst x shareSecond
    double shareSecond;
    double* centerAtConversion; // null, or 64: the centre's accumulator as its pcm was made
    int32_t mixAll;             // zero: only the lane groups holding a synthesised plane are mixed
    const double* window;
    const KernelDctTables* dct;
};

// Bilinear interpolation of every band's matrix from the 3 x 3 grid at its steering pair.
struct InterpolationView {
    const double* grid; // 9 cells of 12 coefficients, row by row (front, middle, back)
    const double* x;    // 16 steering pairs
    const double* y;
    double* matrices; // 16 matrices of 12 coefficients
};

// Band measurement, envelopes and steering values of the 16 bands.
struct SteeringView {
    const double* subbands[2]; // left and right, 64 each
    const int32_t* bandWidth;  // 16 band widths
    double* band[4];           // bandL, bandR, bandSum, bandDiff
    const double* bandGain;
    const double* bandKeep;
    double* env[4]; // envL, envR, envSum, envDiff
    double* steerX;
    double* steerY;
};

// Track smoothing and the choice of a track, per band.
struct TrackView {
    const double* steerX;
    const double* steerY;
    double* x[4];               // very slow, slow, medium and fast tracks
    double* y[4];               //
    double keep[4];             // in the same order
    double gain[4];             //
    const double* threshold[3]; // slow, medium, fast
    int32_t noSurrounds;        // three channels: the y tracks other than the very slow stay >= 0
    double* chosenX;
    double* chosenY;
};

// The two strongest bands by magnitude (lowest band on a tie, only values above 0 count, else
// kKernelNoBand), the strongest magnitude and the strongest apart from those two (0 if none).
constexpr std::size_t kKernelNoBand = 16;
struct KernelPeaks {
    std::size_t first;
    std::size_t second;
    double max;
    double third;
};

struct DecoderKernels {
    void (*analyse)(const AnalysisView& view) noexcept;
    void (*interpolate)(const InterpolationView& view) noexcept;
    void (*synthesise)(const SynthesisView& view) noexcept;
    // Steering before and after the peak refinement; null: the scalar steering.
    void (*steer)(const SteeringView& view) noexcept;
    void (*track)(const TrackView& view) noexcept;
    void (*rank)(const double* bands, KernelPeaks& peaks) noexcept; // 16 values
};

extern const DecoderKernels kSse2Kernels;
extern const DecoderKernels kAvx2Kernels;
extern const DecoderKernels kAvx512Kernels;
