// decoder/vector_quad.h: the four-lane vector of doubles for the vector kernels (private to
// decoder/; included only by the AVX2 and AVX-512 kernel files, which build it with their own
// flags: VEX encodings in one, EVEX in the other).
#pragma once

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace
{

// Lane 0 is the one at the lowest address. A Mask has all bits of a lane set or clear, as the
// comparisons produce it, and Keep relies on that. The names shared with Pair work alike lane by
// lane, but BandTerms fills one Quad here where Pair needs two.
struct Quad {
    static constexpr std::size_t kWidth = 4;
    using Mask = __m256d;
    __m256d v;

    static Quad Zero() noexcept { return {_mm256_setzero_pd()}; }
    static Quad Set(double x) noexcept { return {_mm256_set1_pd(x)}; }
    // Needs four readable doubles but no alignment; Store likewise.
    static Quad Load(const double* p) noexcept { return {_mm256_loadu_pd(p)}; }
    void Store(double* p) const noexcept { _mm256_storeu_pd(p, v); }
    friend Quad operator+(Quad a, Quad b) noexcept { return {_mm256_add_pd(a.v, b.v)}; }
    friend Quad operator-(Quad a, Quad b) noexcept { return {_mm256_sub_pd(a.v, b.v)}; }
    friend Quad operator*(Quad a, Quad b) noexcept { return {_mm256_mul_pd(a.v, b.v)}; }
    friend Quad operator/(Quad a, Quad b) noexcept { return {_mm256_div_pd(a.v, b.v)}; }
    // Flips the sign bit, so +0.0 becomes -0.0, which subtracting from zero would not give.
    static Quad Neg(Quad a) noexcept { return {_mm256_xor_pd(a.v, _mm256_set1_pd(-0.0))}; }
    // Gives 0.5 with the sign of a. Added before a truncation it rounds halves away from zero:
    // -2.5 - 0.5 = -3.
    static Quad HalfWithSign(Quad a) noexcept
    {
        return {_mm256_or_pd(_mm256_and_pd(a.v, _mm256_set1_pd(-0.0)), _mm256_set1_pd(0.5))};
    }
    // Where either lane is NaN the result is b's lane, so the operand order matters; Max behaves
    // the same.
    static Quad Min(Quad a, Quad b) noexcept { return {_mm256_min_pd(a.v, b.v)}; }
    static Quad Max(Quad a, Quad b) noexcept { return {_mm256_max_pd(a.v, b.v)}; }
    static Quad Abs(Quad a) noexcept { return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v)}; }
    // Folds the upper half onto the lower, then lane 1 onto lane 0: (1, 7, 3, 5) gives (3, 7),
    // then 7.
    static double MaxLane(Quad a) noexcept
    {
        const __m128d half = _mm_max_pd(_mm256_castpd256_pd128(a.v), _mm256_extractf128_pd(a.v, 1));
        return _mm_cvtsd_f64(_mm_max_pd(half, _mm_unpackhi_pd(half, half)));
    }
    static Mask NonZero(Quad a) noexcept
    {
        // The unordered predicate counts NaN as non-zero; -0.0 still counts as zero. The ordered
        // comparisons below are false for NaN.
        return _mm256_cmp_pd(a.v, _mm256_setzero_pd(), _CMP_NEQ_UQ);
    }
    static Mask Less(Quad a, Quad b) noexcept { return _mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ); }
    static Mask Greater(Quad a, Quad b) noexcept { return _mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ); }
    static Mask AtLeast(Quad a, Quad b) noexcept { return _mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ); }
    static Mask Equal(Quad a, Quad b) noexcept { return _mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ); }
    static Mask Either(Mask a, Mask b) noexcept { return _mm256_or_pd(a, b); }
    // Bit l is lane l's: a mask set in lanes 0 and 3 gives 9.
    static uint32_t Bits(Mask m) noexcept { return static_cast<uint32_t>(_mm256_movemask_pd(m)); }
    // The blend takes its second operand where the mask is set, hence b before a.
    static Quad Select(Mask m, Quad a, Quad b) noexcept { return {_mm256_blendv_pd(b.v, a.v, m)}; }
    static Quad Keep(Mask m, Quad a) noexcept { return {_mm256_and_pd(m, a.v)}; }
    // Lane l of out[i] is lane i of in[l].
    static void Transpose(const Quad* in, Quad* out) noexcept
    {
        // Unpacking stays within each 128-bit half: low01 holds lanes 0 and 2 of in[0] and in[1],
        // interleaved. All inputs are read before out is written, so in and out may be the same
        // array.
        const __m256d low01 = _mm256_unpacklo_pd(in[0].v, in[1].v);
        const __m256d high01 = _mm256_unpackhi_pd(in[0].v, in[1].v);
        const __m256d low23 = _mm256_unpacklo_pd(in[2].v, in[3].v);
        const __m256d high23 = _mm256_unpackhi_pd(in[2].v, in[3].v);
        // 0x20 joins the lower halves of both operands, 0x31 the upper ones.
        out[0].v = _mm256_permute2f128_pd(low01, low23, 0x20);
        out[1].v = _mm256_permute2f128_pd(high01, high23, 0x20);
        out[2].v = _mm256_permute2f128_pd(low01, low23, 0x31);
        out[3].v = _mm256_permute2f128_pd(high01, high23, 0x31);
    }
    template <int I> static Quad Lane(Quad a) noexcept
    {
        return {_mm256_permute4x64_pd(a.v, I * 0x55)};
    }
    static Quad Reverse(Quad a) noexcept { return {_mm256_permute4x64_pd(a.v, 0x1B)}; }
    static Quad Evens(Quad low, Quad high) noexcept
    {
        // With low = (0, 1, 2, 3) and high = (4, 5, 6, 7) the unpack gives (0, 4, 2, 6), and 0xD8
        // swaps the middle lanes to (0, 2, 4, 6). Odds gets (1, 3, 5, 7) the same way.
        return {_mm256_permute4x64_pd(_mm256_unpacklo_pd(low.v, high.v), 0xD8)};
    }
    static Quad Odds(Quad low, Quad high) noexcept
    {
        return {_mm256_permute4x64_pd(_mm256_unpackhi_pd(low.v, high.v), 0xD8)};
    }
    static Quad Previous(Quad a, Quad previous) noexcept
    {
        // The permute gives (p2, p3, a0, a1), and the shuffle with a makes (p3, a0, a1, a2): a
        // moved up one lane, with the last lane of previous entering at lane 0.
        return {_mm256_shuffle_pd(_mm256_permute2f128_pd(previous.v, a.v, 0x21), a.v, 0x5)};
    }
    static Quad KeepFirst(Quad first, Quad rest) noexcept
    {
        return {_mm256_blend_pd(rest.v, first.v, 0x1)};
    }
    // (l + 0, r + 0, l + r, l + (-r)): the zeros leave the magnitudes as they are, and the
    // difference is the sum with the negated right.
    static void BandTerms(double l, double r, Quad* terms) noexcept
    {
        const __m256d upper = _mm256_castsi256_pd(_mm256_set_epi64x(-1, -1, 0, 0));
        const __m256d lastSign = _mm256_set_pd(-0.0, 0.0, 0.0, 0.0);
        const __m256d vl = _mm256_set1_pd(l);
        const __m256d vr = _mm256_set1_pd(r);
        // Adds (l, r, l, l) and (0, 0, r, -r): l = 3 and r = 1 give (3, 1, 4, 2).
        terms[0].v = _mm256_add_pd(_mm256_blend_pd(vl, vr, 0x2),
                                   _mm256_xor_pd(_mm256_and_pd(vr, upper), lastSign));
    }
    static void StoreInt32(int32_t* p, Quad a) noexcept
    {
        // Truncates towards zero. NaN and values beyond the int32 range become INT32_MIN, so
        // limiting has to come first.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvttpd_epi32(a.v));
    }
};

} // namespace
