// decoder/kernels_avx2.cpp: the decoder kernels on four-lane AVX vectors (built with -mavx2, run
// only where the processor reports AVX2).
#include "decoder/decoder_kernels.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace
{

struct Vec {
    static constexpr std::size_t kWidth = 4;
    using Mask = __m256d;
    __m256d v;

    static Vec Zero() noexcept { return {_mm256_setzero_pd()}; }
    static Vec Set(double x) noexcept { return {_mm256_set1_pd(x)}; }
    static Vec Load(const double* p) noexcept { return {_mm256_loadu_pd(p)}; }
    void Store(double* p) const noexcept { _mm256_storeu_pd(p, v); }
    friend Vec operator+(Vec a, Vec b) noexcept { return {_mm256_add_pd(a.v, b.v)}; }
    friend Vec operator-(Vec a, Vec b) noexcept { return {_mm256_sub_pd(a.v, b.v)}; }
    friend Vec operator*(Vec a, Vec b) noexcept { return {_mm256_mul_pd(a.v, b.v)}; }
    static Vec Neg(Vec a) noexcept { return {_mm256_xor_pd(a.v, _mm256_set1_pd(-0.0))}; }
    static Vec HalfWithSign(Vec a) noexcept
    {
        return {_mm256_or_pd(_mm256_and_pd(a.v, _mm256_set1_pd(-0.0)), _mm256_set1_pd(0.5))};
    }
    static Vec Min(Vec a, Vec b) noexcept { return {_mm256_min_pd(a.v, b.v)}; }
    static Vec Max(Vec a, Vec b) noexcept { return {_mm256_max_pd(a.v, b.v)}; }
    static Mask NonZero(Vec a) noexcept
    {
        return _mm256_cmp_pd(a.v, _mm256_setzero_pd(), _CMP_NEQ_UQ);
    }
    static Vec Select(Mask m, Vec a, Vec b) noexcept { return {_mm256_blendv_pd(b.v, a.v, m)}; }
    static Vec Keep(Mask m, Vec a) noexcept { return {_mm256_and_pd(m, a.v)}; }
    static void StoreInt32(int32_t* p, Vec a) noexcept
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvttpd_epi32(a.v));
    }
};

// The two analysis transforms run side by side in two lanes.
struct Pair {
    __m128d v;

    static Pair Zero() noexcept { return {_mm_setzero_pd()}; }
    static Pair Set(double x) noexcept { return {_mm_set1_pd(x)}; }
    static Pair Join(double low, double high) noexcept { return {_mm_set_pd(high, low)}; }
    static Pair Load(const double* p) noexcept { return {_mm_loadu_pd(p)}; }
    void Store(double* p) const noexcept { _mm_storeu_pd(p, v); }
    friend Pair operator+(Pair a, Pair b) noexcept { return {_mm_add_pd(a.v, b.v)}; }
    friend Pair operator-(Pair a, Pair b) noexcept { return {_mm_sub_pd(a.v, b.v)}; }
    friend Pair operator*(Pair a, Pair b) noexcept { return {_mm_mul_pd(a.v, b.v)}; }
};

} // namespace

#include "decoder/vector_kernels.h"

namespace
{

void Analyse(const AnalysisView& view) noexcept
{
    AnalyseBoth<Vec, Pair>(view);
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

const DecoderKernels kAvx2Kernels = {Analyse, Interpolate, Synthesise, nullptr, nullptr, nullptr};
