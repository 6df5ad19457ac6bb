// decoder/kernels_avx512.cpp: the decoder kernels on eight-lane AVX-512 vectors (built with
// -mavx512f, run only where the processor reports AVX-512F). All six planes fill one vector.
#include "decoder/decoder_kernels.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace
{

// AVX-512F has its bitwise operations on integer lanes only.
__m512d Bits(__m512i x) noexcept
{
    return _mm512_castsi512_pd(x);
}

__m512i Ints(__m512d x) noexcept
{
    return _mm512_castpd_si512(x);
}

struct Vec {
    static constexpr std::size_t kWidth = 8;
    using Mask = __mmask8;
    static constexpr Mask kAll = 0xFF;
    __m512d v;

    static Vec Zero() noexcept { return {_mm512_setzero_pd()}; }
    static Vec Set(double x) noexcept { return {_mm512_set1_pd(x)}; }
    static Vec Load(const double* p) noexcept { return {_mm512_loadu_pd(p)}; }
    void Store(double* p) const noexcept { _mm512_storeu_pd(p, v); }
    friend Vec operator+(Vec a, Vec b) noexcept { return {_mm512_add_pd(a.v, b.v)}; }
    friend Vec operator-(Vec a, Vec b) noexcept { return {_mm512_sub_pd(a.v, b.v)}; }
    friend Vec operator*(Vec a, Vec b) noexcept { return {_mm512_mul_pd(a.v, b.v)}; }
    static Vec Neg(Vec a) noexcept
    {
        return {Bits(_mm512_xor_si512(Ints(a.v), Ints(_mm512_set1_pd(-0.0))))};
    }
    static Vec HalfWithSign(Vec a) noexcept
    {
        const __m512i sign = _mm512_and_si512(Ints(a.v), Ints(_mm512_set1_pd(-0.0)));
        return {Bits(_mm512_or_si512(sign, Ints(_mm512_set1_pd(0.5))))};
    }
    // The zero-masked forms with every lane set: the plain ones trip GCC 12's uninitialised-value
    // warning on their undefined pass-through operand.
    static Vec Min(Vec a, Vec b) noexcept { return {_mm512_maskz_min_pd(kAll, a.v, b.v)}; }
    static Vec Max(Vec a, Vec b) noexcept { return {_mm512_maskz_max_pd(kAll, a.v, b.v)}; }
    static Mask NonZero(Vec a) noexcept
    {
        return _mm512_cmp_pd_mask(a.v, _mm512_setzero_pd(), _CMP_NEQ_UQ);
    }
    static Vec Select(Mask m, Vec a, Vec b) noexcept { return {_mm512_mask_blend_pd(m, b.v, a.v)}; }
    static Vec Keep(Mask m, Vec a) noexcept { return {_mm512_maskz_mov_pd(m, a.v)}; }
    static void StoreInt32(int32_t* p, Vec a) noexcept
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_maskz_cvttpd_epi32(kAll, a.v));
    }
};

// The analysis window runs on eight phases at a time, its two transforms side by side in two lanes.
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

// Four lanes: the twelve coefficients of a matrix are three of them.
struct Quad {
    static constexpr std::size_t kWidth = 4;
    __m256d v;

    static Quad Set(double x) noexcept { return {_mm256_set1_pd(x)}; }
    static Quad Load(const double* p) noexcept { return {_mm256_loadu_pd(p)}; }
    void Store(double* p) const noexcept { _mm256_storeu_pd(p, v); }
    friend Quad operator+(Quad a, Quad b) noexcept { return {_mm256_add_pd(a.v, b.v)}; }
    friend Quad operator-(Quad a, Quad b) noexcept { return {_mm256_sub_pd(a.v, b.v)}; }
    friend Quad operator*(Quad a, Quad b) noexcept { return {_mm256_mul_pd(a.v, b.v)}; }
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
    InterpolateBands<Quad>(view);
}

void Synthesise(const SynthesisView& view) noexcept
{
    SynthesiseAll<Vec>(view);
}

} // namespace

const DecoderKernels kAvx512Kernels = {Analyse, Interpolate, Synthesise};
