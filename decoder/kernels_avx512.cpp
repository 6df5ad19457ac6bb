// decoder/kernels_avx512.cpp: the decoder kernels on eight-lane AVX-512 vectors (built with
// -mavx512f, run only where the processor reports AVX-512F). All six planes fill one vector.
#include "decoder/decoder_kernels.h"
#include "decoder/vector_quad.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace
{

// AVX-512F has its bitwise operations on integer lanes only.
__m512d AsDoubles(__m512i x) noexcept
{
    return _mm512_castsi512_pd(x);
}

__m512i AsInts(__m512d x) noexcept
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
    friend Vec operator/(Vec a, Vec b) noexcept { return {_mm512_div_pd(a.v, b.v)}; }
    static Vec Neg(Vec a) noexcept
    {
        return {AsDoubles(_mm512_xor_si512(AsInts(a.v), AsInts(_mm512_set1_pd(-0.0))))};
    }
    static Vec Abs(Vec a) noexcept
    {
        return {AsDoubles(_mm512_and_si512(AsInts(a.v), _mm512_set1_epi64(INT64_MAX)))};
    }
    static Vec HalfWithSign(Vec a) noexcept
    {
        const __m512i sign = _mm512_and_si512(AsInts(a.v), AsInts(_mm512_set1_pd(-0.0)));
        return {AsDoubles(_mm512_or_si512(sign, AsInts(_mm512_set1_pd(0.5))))};
    }
    // The zero-masked forms with every lane set: the plain ones trip GCC 12's uninitialised-value
    // warning on their undefined pass-through operand.
    static Vec Min(Vec a, Vec b) noexcept { return {_mm512_maskz_min_pd(kAll, a.v, b.v)}; }
    static Vec Max(Vec a, Vec b) noexcept { return {_mm512_maskz_max_pd(kAll, a.v, b.v)}; }
    static double MaxLane(Vec a) noexcept
    {
        __m512d v = Max(a, {_mm512_maskz_shuffle_f64x2(kAll, a.v, a.v, 0x4E)}).v;
        v = Max({v}, {_mm512_maskz_shuffle_f64x2(kAll, v, v, 0xB1)}).v;
        v = Max({v}, {_mm512_maskz_permute_pd(kAll, v, 0x55)}).v;
        return _mm512_cvtsd_f64(v);
    }
    static Mask NonZero(Vec a) noexcept
    {
        return _mm512_cmp_pd_mask(a.v, _mm512_setzero_pd(), _CMP_NEQ_UQ);
    }
    static Mask Less(Vec a, Vec b) noexcept { return _mm512_cmp_pd_mask(a.v, b.v, _CMP_LT_OQ); }
    static Mask Greater(Vec a, Vec b) noexcept { return _mm512_cmp_pd_mask(a.v, b.v, _CMP_GT_OQ); }
    static Mask AtLeast(Vec a, Vec b) noexcept { return _mm512_cmp_pd_mask(a.v, b.v, _CMP_GE_OQ); }
    static Mask Equal(Vec a, Vec b) noexcept { return _mm512_cmp_pd_mask(a.v, b.v, _CMP_EQ_OQ); }
    static Mask Either(Mask a, Mask b) noexcept { return static_cast<Mask>(a | b); }
    static uint32_t Bits(Mask m) noexcept { return m; }
    static Vec Select(Mask m, Vec a, Vec b) noexcept { return {_mm512_mask_blend_pd(m, b.v, a.v)}; }
    static Vec Keep(Mask m, Vec a) noexcept { return {_mm512_maskz_mov_pd(m, a.v)}; }
    // Lane l of out[i] is lane i of in[l].
    static void Transpose(const Vec* in, Vec* out) noexcept
    {
        __m512d pairs[8];
        for (std::size_t i = 0; i < 8; i += 2) {
            pairs[i] = _mm512_maskz_unpacklo_pd(kAll, in[i].v, in[i + 1].v);
            pairs[i + 1] = _mm512_maskz_unpackhi_pd(kAll, in[i].v, in[i + 1].v);
        }
        // Chunks 0 and 2 (1 and 3) of two pairs: lanes i and i + 4 of four rows.
        const __m512i even = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
        const __m512i odd = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
        __m512d quads[8];
        for (std::size_t h = 0; h < 8; h += 4) {
            quads[h] = _mm512_maskz_permutex2var_pd(kAll, pairs[h], even, pairs[h + 2]);
            quads[h + 1] = _mm512_maskz_permutex2var_pd(kAll, pairs[h], odd, pairs[h + 2]);
            quads[h + 2] = _mm512_maskz_permutex2var_pd(kAll, pairs[h + 1], even, pairs[h + 3]);
            quads[h + 3] = _mm512_maskz_permutex2var_pd(kAll, pairs[h + 1], odd, pairs[h + 3]);
        }
        // quads[q] holds lanes (0, 4), (2, 6), (1, 5), (3, 7) for q = 0..3 of rows 0-3, quads[4 +
        // q] of rows 4-7.
        constexpr std::size_t kLaneOf[4] = {0, 2, 1, 3};
        for (std::size_t q = 0; q < 4; ++q) {
            out[kLaneOf[q]].v = _mm512_maskz_shuffle_f64x2(kAll, quads[q], quads[4 + q], 0x44);
            out[kLaneOf[q] + 4].v = _mm512_maskz_shuffle_f64x2(kAll, quads[q], quads[4 + q], 0xEE);
        }
    }
    // The permutes are the zero-masked forms with every lane set, for the same reason as Min and
    // Max.
    template <int I> static Vec Lane(Vec a) noexcept
    {
        return {_mm512_maskz_permutexvar_pd(kAll, _mm512_set1_epi64(I), a.v)};
    }
    static Vec Reverse(Vec a) noexcept
    {
        return {_mm512_maskz_permutexvar_pd(kAll, _mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7), a.v)};
    }
    static Vec Evens(Vec low, Vec high) noexcept
    {
        return {_mm512_maskz_permutex2var_pd(kAll, low.v,
                                             _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0), high.v)};
    }
    static Vec Odds(Vec low, Vec high) noexcept
    {
        return {_mm512_maskz_permutex2var_pd(kAll, low.v,
                                             _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1), high.v)};
    }
    static Vec Previous(Vec a, Vec previous) noexcept
    {
        return {_mm512_maskz_permutex2var_pd(kAll, a.v, _mm512_set_epi64(6, 5, 4, 3, 2, 1, 0, 15),
                                             previous.v)};
    }
    static Vec KeepFirst(Vec first, Vec rest) noexcept
    {
        return {_mm512_mask_blend_pd(0x01, rest.v, first.v)};
    }
    static void StoreInt32(int32_t* p, Vec a) noexcept
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_maskz_cvttpd_epi32(kAll, a.v));
    }
};

} // namespace

#include "decoder/vector_kernels.h"

// The shared templates at this file's vector widths, in the table's order; the steering and
// its interpolation on four lanes, as the twelve coefficients of a matrix are three of them.
const DecoderKernels kAvx512Kernels = {AnalyseInOrder<Vec>,     InterpolateBands<Quad>,
                                       SynthesiseAll<Vec, Vec>, SteerBands<Vec, Quad>,
                                       TrackBands<Vec>,         RankBands<Vec>};
