// decoder/kernels_avx2.cpp: the decoder kernels on four-lane AVX vectors (built with -mavx2, run
// only where the processor reports AVX2).
#include "decoder/decoder_kernels.h"
#include "decoder/vector_pair.h"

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
    // Lane l of out[i] is lane i of in[l].
    static void Transpose(const Vec* in, Vec* out) noexcept
    {
        const __m256d low01 = _mm256_unpacklo_pd(in[0].v, in[1].v);
        const __m256d high01 = _mm256_unpackhi_pd(in[0].v, in[1].v);
        const __m256d low23 = _mm256_unpacklo_pd(in[2].v, in[3].v);
        const __m256d high23 = _mm256_unpackhi_pd(in[2].v, in[3].v);
        out[0].v = _mm256_permute2f128_pd(low01, low23, 0x20);
        out[1].v = _mm256_permute2f128_pd(high01, high23, 0x20);
        out[2].v = _mm256_permute2f128_pd(low01, low23, 0x31);
        out[3].v = _mm256_permute2f128_pd(high01, high23, 0x31);
    }
    static void StoreInt32(int32_t* p, Vec a) noexcept
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvttpd_epi32(a.v));
    }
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
    SynthesiseAll<Vec, Pair>(view);
}

} // namespace

const DecoderKernels kAvx2Kernels = {Analyse, Interpolate, Synthesise, nullptr, nullptr, nullptr};
