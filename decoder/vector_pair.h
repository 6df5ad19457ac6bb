// decoder/vector_pair.h: the two-lane vector of doubles for the vector kernels (private to
// decoder/; included only by the per-instruction-set kernel files, which build it with their own
// flags: SSE2 encodings in one, VEX encodings in the others).
#pragma once

#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

namespace
{

struct Pair {
    static constexpr std::size_t kWidth = 2;
    using Mask = __m128d;
    __m128d v;

    static Pair Zero() noexcept { return {_mm_setzero_pd()}; }
    static Pair Set(double x) noexcept { return {_mm_set1_pd(x)}; }
    static Pair Join(double low, double high) noexcept { return {_mm_set_pd(high, low)}; }
    static Pair Load(const double* p) noexcept { return {_mm_loadu_pd(p)}; }
    void Store(double* p) const noexcept { _mm_storeu_pd(p, v); }
    friend Pair operator+(Pair a, Pair b) noexcept { return {_mm_add_pd(a.v, b.v)}; }
    friend Pair operator-(Pair a, Pair b) noexcept { return {_mm_sub_pd(a.v, b.v)}; }
    friend Pair operator*(Pair a, Pair b) noexcept { return {_mm_mul_pd(a.v, b.v)}; }
    friend Pair operator/(Pair a, Pair b) noexcept { return {_mm_div_pd(a.v, b.v)}; }
    static Pair Neg(Pair a) noexcept { return {_mm_xor_pd(a.v, _mm_set1_pd(-0.0))}; }
    static Pair Abs(Pair a) noexcept { return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)}; }
    static Pair HalfWithSign(Pair a) noexcept
    {
        return {_mm_or_pd(_mm_and_pd(a.v, _mm_set1_pd(-0.0)), _mm_set1_pd(0.5))};
    }
    static Pair Min(Pair a, Pair b) noexcept { return {_mm_min_pd(a.v, b.v)}; }
    static Pair Max(Pair a, Pair b) noexcept { return {_mm_max_pd(a.v, b.v)}; }
    static double MaxLane(Pair a) noexcept
    {
        return _mm_cvtsd_f64(_mm_max_pd(a.v, _mm_unpackhi_pd(a.v, a.v)));
    }
    static Mask NonZero(Pair a) noexcept { return _mm_cmpneq_pd(a.v, _mm_setzero_pd()); }
    static Mask Less(Pair a, Pair b) noexcept { return _mm_cmplt_pd(a.v, b.v); }
    static Mask Greater(Pair a, Pair b) noexcept { return _mm_cmpgt_pd(a.v, b.v); }
    static Mask AtLeast(Pair a, Pair b) noexcept { return _mm_cmpge_pd(a.v, b.v); }
    static Mask Equal(Pair a, Pair b) noexcept { return _mm_cmpeq_pd(a.v, b.v); }
    static Mask Either(Mask a, Mask b) noexcept { return _mm_or_pd(a, b); }
    // Bit l set when lane l of the mask is.
    static uint32_t Bits(Mask m) noexcept { return static_cast<uint32_t>(_mm_movemask_pd(m)); }
    static Pair Select(Mask m, Pair a, Pair b) noexcept
    {
        return {_mm_or_pd(_mm_and_pd(m, a.v), _mm_andnot_pd(m, b.v))};
    }
    static Pair Keep(Mask m, Pair a) noexcept { return {_mm_and_pd(m, a.v)}; }
    // Lane l of out[i] is lane i of in[l].
    static void Transpose(const Pair* in, Pair* out) noexcept
    {
        const __m128d low = _mm_unpacklo_pd(in[0].v, in[1].v);
        out[1].v = _mm_unpackhi_pd(in[0].v, in[1].v);
        out[0].v = low;
    }
    // (l, r) as they are and (l + r, l + (-r)): the difference as the sum with the negated right.
    static void BandTerms(double l, double r, Pair* terms) noexcept
    {
        terms[0] = Join(l, r);
        terms[1].v = _mm_add_pd(_mm_set1_pd(l), _mm_xor_pd(_mm_set1_pd(r), _mm_set_pd(-0.0, 0.0)));
    }
    static void StoreInt32(int32_t* p, Pair a) noexcept
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_cvttpd_epi32(a.v));
    }
};

} // namespace
