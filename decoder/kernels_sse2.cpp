// decoder/kernels_sse2.cpp: the decoder kernels on two-lane SSE2 vectors (the x86-64 baseline).
#include "decoder/decoder_kernels.h"

#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

namespace
{

struct Vec {
    static constexpr std::size_t kWidth = 2;
    using Mask = __m128d;
    __m128d v;

    static Vec Zero() noexcept { return {_mm_setzero_pd()}; }
    static Vec Set(double x) noexcept { return {_mm_set1_pd(x)}; }
    static Vec Join(double low, double high) noexcept { return {_mm_set_pd(high, low)}; }
    static Vec Load(const double* p) noexcept { return {_mm_loadu_pd(p)}; }
    void Store(double* p) const noexcept { _mm_storeu_pd(p, v); }
    friend Vec operator+(Vec a, Vec b) noexcept { return {_mm_add_pd(a.v, b.v)}; }
    friend Vec operator-(Vec a, Vec b) noexcept { return {_mm_sub_pd(a.v, b.v)}; }
    friend Vec operator*(Vec a, Vec b) noexcept { return {_mm_mul_pd(a.v, b.v)}; }
    static Vec Neg(Vec a) noexcept { return {_mm_xor_pd(a.v, _mm_set1_pd(-0.0))}; }
    static Vec HalfWithSign(Vec a) noexcept
    {
        return {_mm_or_pd(_mm_and_pd(a.v, _mm_set1_pd(-0.0)), _mm_set1_pd(0.5))};
    }
    static Vec Min(Vec a, Vec b) noexcept { return {_mm_min_pd(a.v, b.v)}; }
    static Vec Max(Vec a, Vec b) noexcept { return {_mm_max_pd(a.v, b.v)}; }
    static Mask NonZero(Vec a) noexcept { return _mm_cmpneq_pd(a.v, _mm_setzero_pd()); }
    static Vec Select(Mask m, Vec a, Vec b) noexcept
    {
        return {_mm_or_pd(_mm_and_pd(m, a.v), _mm_andnot_pd(m, b.v))};
    }
    static Vec Keep(Mask m, Vec a) noexcept { return {_mm_and_pd(m, a.v)}; }
    static void StoreInt32(int32_t* p, Vec a) noexcept
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_cvttpd_epi32(a.v));
    }
};

} // namespace

#include "decoder/vector_kernels.h"

namespace
{

void Analyse(const AnalysisView& view) noexcept
{
    AnalyseBoth<Vec, Vec>(view);
}

void Interpolate(const InterpolationView& view) noexcept
{
    InterpolateBands<Vec>(view);
}

void Synthesise(const SynthesisView& view) noexcept
{
    SynthesiseAll<Vec>(view);
}

} // namespace

const DecoderKernels kSse2Kernels = {Analyse, Interpolate, Synthesise, nullptr, nullptr, nullptr};
