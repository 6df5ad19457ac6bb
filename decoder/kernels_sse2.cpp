// decoder/kernels_sse2.cpp: the decoder kernels on two-lane SSE2 vectors (the x86-64 baseline).
#include "decoder/decoder_kernels.h"
#include "decoder/vector_kernels.h"
#include "decoder/vector_pair.h"

namespace
{

void Analyse(const AnalysisView& view) noexcept
{
    AnalyseBoth<Pair, Pair>(view);
}

void Steer(const SteeringView& view) noexcept
{
    SteerBands<Pair, Pair>(view);
}

void Track(const TrackView& view) noexcept
{
    TrackBands<Pair>(view);
}

void Rank(const double* bands, KernelPeaks& peaks) noexcept
{
    RankBands<Pair>(bands, peaks);
}

void Interpolate(const InterpolationView& view) noexcept
{
    InterpolateBands<Pair>(view);
}

void Synthesise(const SynthesisView& view) noexcept
{
    SynthesiseAll<Pair, Pair>(view);
}

} // namespace

const DecoderKernels kSse2Kernels = {Analyse, Interpolate, Synthesise, Steer, Track, Rank};
