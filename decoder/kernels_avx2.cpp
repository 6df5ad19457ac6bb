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
    friend Vec operator/(Vec a, Vec b) noexcept { return {_mm256_div_pd(a.v, b.v)}; }
    static Vec Neg(Vec a) noexcept { return {_mm256_xor_pd(a.v, _mm256_set1_pd(-0.0))}; }
    static Vec HalfWithSign(Vec a) noexcept
    {
        return {_mm256_or_pd(_mm256_and_pd(a.v, _mm256_set1_pd(-0.0)), _mm256_set1_pd(0.5))};
    }
    static Vec Min(Vec a, Vec b) noexcept { return {_mm256_min_pd(a.v, b.v)}; }
    static Vec Max(Vec a, Vec b) noexcept { return {_mm256_max_pd(a.v, b.v)}; }
    static Vec Abs(Vec a) noexcept { return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v)}; }
    static double MaxLane(Vec a) noexcept
    {
        const __m128d half = _mm_max_pd(_mm256_castpd256_pd128(a.v), _mm256_extractf128_pd(a.v, 1));
        return _mm_cvtsd_f64(_mm_max_pd(half, _mm_unpackhi_pd(half, half)));
    }
    static Mask NonZero(Vec a) noexcept
    {
        return _mm256_cmp_pd(a.v, _mm256_setzero_pd(), _CMP_NEQ_UQ);
    }
    static Mask Less(Vec a, Vec b) noexcept { return _mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ); }
    static Mask Greater(Vec a, Vec b) noexcept { return _mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ); }
    static Mask AtLeast(Vec a, Vec b) noexcept { return _mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ); }
    static Mask Equal(Vec a, Vec b) noexcept { return _mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ); }
    static Mask Either(Mask a, Mask b) noexcept { return _mm256_or_pd(a, b); }
    static uint32_t Bits(Mask m) noexcept { return static_cast<uint32_t>(_mm256_movemask_pd(m)); }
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
    template <int I> static Vec Lane(Vec a) noexcept
    {
        return {_mm256_permute4x64_pd(a.v, I * 0x55)};
    }
    static Vec Reverse(Vec a) noexcept { return {_mm256_permute4x64_pd(a.v, 0x1B)}; }
    static Vec Evens(Vec low, Vec high) noexcept
    {
        return {_mm256_permute4x64_pd(_mm256_unpacklo_pd(low.v, high.v), 0xD8)};
    }
    static Vec Odds(Vec low, Vec high) noexcept
    {
        return {_mm256_permute4x64_pd(_mm256_unpackhi_pd(low.v, high.v), 0xD8)};
    }
    static Vec Previous(Vec a, Vec previous) noexcept
    {
        return {_mm256_shuffle_pd(_mm256_permute2f128_pd(previous.v, a.v, 0x21), a.v, 0x5)};
    }
    static Vec KeepFirst(Vec first, Vec rest) noexcept
    {
        return {_mm256_blend_pd(rest.v, first.v, 0x1)};
    }
    // (l + 0, r + 0, l + r, l + (-r)): the zeros leave the magnitudes as they are, and the
    // difference is the sum with the negated right.
    static void BandTerms(double l, double r, Vec* terms) noexcept
    {
        const __m256d upper = _mm256_castsi256_pd(_mm256_set_epi64x(-1, -1, 0, 0));
        const __m256d lastSign = _mm256_set_pd(-0.0, 0.0, 0.0, 0.0);
        const __m256d vl = _mm256_set1_pd(l);
        const __m256d vr = _mm256_set1_pd(r);
        terms[0].v = _mm256_add_pd(_mm256_blend_pd(vl, vr, 0x2),
                                   _mm256_xor_pd(_mm256_and_pd(vr, upper), lastSign));
    }
    static void StoreInt32(int32_t* p, Vec a) noexcept
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvttpd_epi32(a.v));
    }
};

} // namespace

#include "decoder/vector_kernels.h"

// The shared templates at this file's vector widths, in the table's order.
const DecoderKernels kAvx2Kernels = {AnalyseInOrder<Vec>,      InterpolateBands<Vec>,
                                     SynthesiseAll<Vec, Pair>, SteerBands<Vec, Vec>,
                                     TrackBands<Vec>,          RankBands<Vec>};
