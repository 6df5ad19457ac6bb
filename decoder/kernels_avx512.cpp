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
    static void StoreInt32(int32_t* p, Vec a) noexcept
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_maskz_cvttpd_epi32(kAll, a.v));
    }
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

// The analysis transforms one channel at a time in natural order: element 8q + l of an array in
// lane l of vector q, so the eight outputs of a leaf, of a split or of a combination fill a vector.
// Every value is formed by the operations of the reference transform in its order. The permutes
// are the zero-masked forms with every lane set, for the same reason as Min and Max.
constexpr __mmask8 kAll = 0xFF;

__m512d Lane(__m512d x, long long i) noexcept
{
    return _mm512_maskz_permutexvar_pd(kAll, _mm512_set1_epi64(i), x);
}

__m512d Reverse(__m512d x) noexcept
{
    return _mm512_maskz_permutexvar_pd(kAll, _mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7), x);
}

// Elements 2i (and 2i + 1) of the sixteen in low and high.
__m512d Evens(__m512d low, __m512d high) noexcept
{
    return _mm512_maskz_permutex2var_pd(kAll, low, _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0),
                                        high);
}

__m512d Odds(__m512d low, __m512d high) noexcept
{
    return _mm512_maskz_permutex2var_pd(kAll, low, _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1),
                                        high);
}

// Element i - 1 of an array in lane i: the lanes of x moved up by one, the last of previous first.
__m512d Previous(__m512d x, __m512d previous) noexcept
{
    return _mm512_maskz_permutex2var_pd(kAll, x, _mm512_set_epi64(6, 5, 4, 3, 2, 1, 0, 15),
                                        previous);
}

// The leaf matrices by column: column[i] holds matrix[k][i] in lane k.
struct LeafColumns {
    __m512d iv[8];
    __m512d iii[8];
};

// 8 x 8 matrix product, sums in increasing i.
__m512d NaturalLeaf(const __m512d* column, __m512d x) noexcept
{
    __m512d sum = _mm512_setzero_pd();
    for (long long i = 0; i < 8; ++i) {
        sum = _mm512_add_pd(sum, _mm512_mul_pd(Lane(x, i), column[i]));
    }
    return sum;
}

template <std::size_t H>
void NaturalIII(const KernelDctTables& t, const LeafColumns& leaves, const __m512d* input,
                __m512d* output) noexcept;

// Type IV of size 2H through a type IV and a type III of size H.
template <std::size_t H>
void NaturalIV(const KernelDctTables& t, const LeafColumns& leaves, const __m512d* input,
               __m512d* output) noexcept
{
    constexpr std::size_t n = H / 8;
    __m512d u[n];
    __m512d v[n];
    __m512d even[n];
    __m512d odd[n];
    for (std::size_t q = 0; q < n; ++q) {
        even[q] = Evens(input[2 * q], input[2 * q + 1]);
        odd[q] = Odds(input[2 * q], input[2 * q + 1]);
    }
    for (std::size_t q = 0; q < n; ++q) {
        u[q] = _mm512_add_pd(even[q], odd[q]);
        // v[0] = input[0] alone.
        v[q] = _mm512_mask_add_pd(even[q], q > 0 ? 0xFF : 0xFE,
                                  Previous(odd[q], odd[q > 0 ? q - 1 : 0]), even[q]);
    }
    __m512d a[n];
    __m512d b[n];
    if constexpr (H == 8) {
        a[0] = NaturalLeaf(leaves.iv, u[0]);
        b[0] = NaturalLeaf(leaves.iii, v[0]);
    } else {
        NaturalIV<H / 2>(t, leaves, u, a);
        NaturalIII<H / 2>(t, leaves, v, b);
    }
    const double* const cosScale = CosScale<H>(t);
    const double* const sinScale = SinScale<H>(t);
    for (std::size_t q = 0; q < n; ++q) {
        output[q] = _mm512_mul_pd(_mm512_add_pd(a[q], b[q]), _mm512_loadu_pd(cosScale + 8 * q));
        output[2 * n - 1 - q] =
            Reverse(_mm512_mul_pd(_mm512_sub_pd(a[q], b[q]), _mm512_loadu_pd(sinScale + 8 * q)));
    }
}

// Type III of size 2H through two type III transforms of size H.
template <std::size_t H>
void NaturalIII(const KernelDctTables& t, const LeafColumns& leaves, const __m512d* input,
                __m512d* output) noexcept
{
    constexpr std::size_t n = H / 8;
    __m512d e[n];
    __m512d o[n];
    __m512d odd[n];
    for (std::size_t q = 0; q < n; ++q) {
        e[q] = Evens(input[2 * q], input[2 * q + 1]);
        odd[q] = Odds(input[2 * q], input[2 * q + 1]);
    }
    for (std::size_t q = 0; q < n; ++q) {
        // o[0] = input[1] alone.
        o[q] = _mm512_mask_add_pd(odd[q], q > 0 ? 0xFF : 0xFE,
                                  Previous(odd[q], odd[q > 0 ? q - 1 : 0]), odd[q]);
    }
    __m512d a[n];
    __m512d b[n];
    if constexpr (H == 8) {
        a[0] = NaturalLeaf(leaves.iii, e[0]);
        b[0] = NaturalLeaf(leaves.iii, o[0]);
    } else {
        NaturalIII<H / 2>(t, leaves, e, a);
        NaturalIII<H / 2>(t, leaves, o, b);
    }
    const double* const oddScale = OddScale<H>(t);
    for (std::size_t q = 0; q < n; ++q) {
        const __m512d scaled = _mm512_mul_pd(b[q], _mm512_loadu_pd(oddScale + 8 * q));
        output[q] = _mm512_add_pd(a[q], scaled);
        output[2 * n - 1 - q] = Reverse(_mm512_sub_pd(a[q], scaled));
    }
}

void Analyse(const AnalysisView& view) noexcept
{
    LoadAnalysisInput(view);
    alignas(64) double columns[2][8][8];
    for (std::size_t k = 0; k < 8; ++k) {
        for (std::size_t i = 0; i < 8; ++i) {
            columns[0][i][k] = view.dct->leafIV8[8 * k + i];
            columns[1][i][k] = view.dct->leafIII8[8 * k + i];
        }
    }
    LeafColumns leaves;
    for (std::size_t i = 0; i < 8; ++i) {
        leaves.iv[i] = _mm512_load_pd(columns[0][i]);
        leaves.iii[i] = _mm512_load_pd(columns[1][i]);
    }
    for (std::size_t c = 0; c < 2; ++c) {
        WindowChannel<Vec>(view, c);
        __m512d z[16];
        for (std::size_t q = 0; q < 16; ++q) {
            z[q] = _mm512_loadu_pd(view.windowed[c] + 8 * q);
        }
        // folded[i] = (z[i] - z[63 - i]) - (z[127 - i] + z[64 + i])
        __m512d folded[8];
        for (std::size_t q = 0; q < 8; ++q) {
            folded[q] = _mm512_sub_pd(_mm512_sub_pd(z[q], Reverse(z[7 - q])),
                                      _mm512_add_pd(Reverse(z[15 - q]), z[8 + q]));
            _mm512_storeu_pd(view.folded[c] + 8 * q, folded[q]);
        }
        __m512d subbands[8];
        NaturalIV<32>(*view.dct, leaves, folded, subbands);
        for (std::size_t q = 0; q < 8; ++q) {
            _mm512_storeu_pd(view.subbands[c] + 8 * q, subbands[q]);
        }
    }
}

// The sums of a band four at a time, lanes (L, R, Sum, Diff): xl and xr get a zero added, which
// leaves their magnitudes as they are, and xl - xr is xl + (-xr).
void MeasureBands(const SteeringView& view) noexcept
{
    const double* const xl = view.subbands[0];
    const double* const xr = view.subbands[1];
    const __m256d weights = _mm256_set_pd(kSumDiffWeight, kSumDiffWeight, kBandWeight, kBandWeight);
    const __m256d upper = _mm256_castsi256_pd(_mm256_set_epi64x(-1, -1, 0, 0));
    const __m256d lastSign = _mm256_set_pd(-0.0, 0.0, 0.0, 0.0);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
    const __m256d carry = _mm256_set1_pd(kBandCarry);
    std::size_t k = 0;
    for (std::size_t b = 0; b < 16; ++b) {
        const std::size_t end = k + static_cast<std::size_t>(view.bandWidth[b]);
        __m256d sum = _mm256_setzero_pd();
        for (; k < end; ++k) {
            const __m256d l = _mm256_broadcast_sd(xl + k);
            const __m256d r = _mm256_broadcast_sd(xr + k);
            const __m256d terms = _mm256_add_pd(_mm256_blend_pd(l, r, 0x2),
                                                _mm256_xor_pd(_mm256_and_pd(r, upper), lastSign));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(weights, _mm256_and_pd(terms, magnitude)));
        }
        const __m256d n = _mm256_set1_pd(static_cast<double>(view.bandWidth[b]));
        const __m256d old =
            _mm256_set_pd(view.band[3][b], view.band[2][b], view.band[1][b], view.band[0][b]);
        double band[4];
        _mm256_storeu_pd(band, _mm256_add_pd(_mm256_mul_pd(carry, old), _mm256_div_pd(sum, n)));
        for (std::size_t i = 0; i < 4; ++i) {
            view.band[i][b] = band[i];
        }
    }
}

__m512d Magnitude(__m512d x) noexcept
{
    return Bits(_mm512_and_si512(Ints(x), _mm512_set1_epi64(INT64_MAX)));
}

// +1 when a dominates completely, -1 when b does, 0 when they are equal (a >= b takes the first).
__m512d Balance(__m512d a, __m512d b) noexcept
{
    const __mmask8 first = _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ);
    const __m512d floor = _mm512_set1_pd(kRatioFloor);
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d ratio = _mm512_div_pd(_mm512_add_pd(_mm512_mask_blend_pd(first, a, b), floor),
                                        _mm512_add_pd(_mm512_mask_blend_pd(first, b, a), floor));
    return _mm512_mask_blend_pd(first, _mm512_sub_pd(ratio, one), _mm512_sub_pd(one, ratio));
}

__m512d Constant(double x) noexcept
{
    return _mm512_set1_pd(x);
}

// Band measurement, envelopes and the steering values, eight bands a vector; both sharpenings are
// formed and the one the band takes is kept.
void Steer(const SteeringView& view) noexcept
{
    MeasureBands(view);
    for (std::size_t b = 0; b < 16; b += 8) {
        const __m512d gain = _mm512_loadu_pd(view.bandGain + b);
        const __m512d keep = _mm512_loadu_pd(view.bandKeep + b);
        __m512d env[4];
        for (std::size_t i = 0; i < 4; ++i) {
            env[i] =
                _mm512_add_pd(_mm512_mul_pd(keep, _mm512_loadu_pd(view.env[i] + b)),
                              _mm512_mul_pd(gain, Magnitude(_mm512_loadu_pd(view.band[i] + b))));
            _mm512_storeu_pd(view.env[i] + b, env[i]);
        }
        __m512d x = Balance(env[0], env[1]);
        __m512d y = Balance(env[2], env[3]);
        const __m512d d = env[3];
        const __m512d x2 = _mm512_mul_pd(x, x);
        const __m512d y2 = _mm512_mul_pd(y, y);
        const __m512d yLoud =
            _mm512_mul_pd(y, _mm512_add_pd(_mm512_mul_pd(Constant(2.0), y2), Constant(0.6111)));
        const __m512d xLoud =
            _mm512_mul_pd(x, _mm512_add_pd(_mm512_mul_pd(Constant(7.0), x2), Constant(0.25)));
        const __m512d q = _mm512_mul_pd(d, d);
        const __m512d fade = _mm512_sub_pd(Constant(1.0), _mm512_mul_pd(Constant(2.5e-11), q));
        const __m512d yQuiet = _mm512_mul_pd(
            y, _mm512_add_pd(_mm512_add_pd(Constant(0.6111), _mm512_mul_pd(Constant(0.3889), fade)),
                             _mm512_mul_pd(_mm512_mul_pd(Constant(5e-11), q), y2)));
        const __m512d xQuiet = _mm512_mul_pd(
            x,
            _mm512_add_pd(_mm512_add_pd(Constant(0.25), _mm512_mul_pd(Constant(0.75), fade)),
                          _mm512_mul_pd(_mm512_mul_pd(Constant(1.7500000000000002e-10), q), x2)));
        const __mmask8 back = _mm512_cmp_pd_mask(y, _mm512_setzero_pd(), _CMP_LT_OQ);
        const __mmask8 loud = _mm512_cmp_pd_mask(d, Constant(kBackLevel), _CMP_GT_OQ);
        x = _mm512_mask_blend_pd(back, x, _mm512_mask_blend_pd(loud, xQuiet, xLoud));
        y = _mm512_mask_blend_pd(back, y, _mm512_mask_blend_pd(loud, yQuiet, yLoud));
        x = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(x, Constant(1.0), _CMP_GT_OQ), x,
                                 Constant(1.0));
        x = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(x, Constant(-1.0), _CMP_LT_OQ), x,
                                 Constant(-1.0));
        y = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(y, Constant(-1.0), _CMP_LT_OQ), y,
                                 Constant(-1.0));
        _mm512_storeu_pd(view.steerX + b, x);
        _mm512_storeu_pd(view.steerY + b, y);
    }
}

// Every track smoothed, then the fastest one the band's steering reaches taken by all of them.
void Track(const TrackView& view) noexcept
{
    for (std::size_t b = 0; b < 16; b += 8) {
        const __m512d x = _mm512_loadu_pd(view.steerX + b);
        const __m512d y = _mm512_loadu_pd(view.steerY + b);
        __m512d tx[4];
        __m512d ty[4];
        for (std::size_t i = 0; i < 4; ++i) {
            const __m512d keep = Constant(view.keep[i]);
            const __m512d gain = Constant(view.gain[i]);
            tx[i] = _mm512_add_pd(_mm512_mul_pd(keep, _mm512_loadu_pd(view.x[i] + b)),
                                  _mm512_mul_pd(gain, x));
            ty[i] = _mm512_add_pd(_mm512_mul_pd(keep, _mm512_loadu_pd(view.y[i] + b)),
                                  _mm512_mul_pd(gain, y));
        }
        if (view.noSurrounds != 0) {
            for (std::size_t i = 1; i < 4; ++i) {
                ty[i] =
                    _mm512_mask_blend_pd(_mm512_cmp_pd_mask(ty[i], _mm512_setzero_pd(), _CMP_LT_OQ),
                                         ty[i], _mm512_setzero_pd());
            }
        }
        const __m512d ax = Magnitude(x);
        const __m512d ay = Magnitude(y);
        __m512d chosenX = tx[0];
        __m512d chosenY = ty[0];
        for (std::size_t i = 1; i < 4; ++i) {
            const __m512d threshold = _mm512_loadu_pd(view.threshold[i - 1] + b);
            const __mmask8 reached =
                static_cast<__mmask8>(_mm512_cmp_pd_mask(ax, threshold, _CMP_GE_OQ) |
                                      _mm512_cmp_pd_mask(ay, threshold, _CMP_GE_OQ));
            chosenX = _mm512_mask_blend_pd(reached, chosenX, tx[i]);
            chosenY = _mm512_mask_blend_pd(reached, chosenY, ty[i]);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            _mm512_storeu_pd(view.x[i] + b, chosenX);
            _mm512_storeu_pd(view.y[i] + b, chosenY);
        }
        _mm512_storeu_pd(view.chosenX + b, chosenX);
        _mm512_storeu_pd(view.chosenY + b, chosenY);
    }
}

// The largest of the magnitudes in mask (0 if none) and the lowest band holding it. The values in
// mask are above 0 and not NaN, so the order of the maxima does not matter.
double Largest(const __m512d* magnitude, uint32_t mask, std::size_t& band) noexcept
{
    __m512d v =
        _mm512_maskz_max_pd(kAll, _mm512_maskz_mov_pd(static_cast<__mmask8>(mask), magnitude[0]),
                            _mm512_maskz_mov_pd(static_cast<__mmask8>(mask >> 8), magnitude[1]));
    v = _mm512_maskz_max_pd(kAll, v, _mm512_maskz_shuffle_f64x2(kAll, v, v, 0x4E));
    v = _mm512_maskz_max_pd(kAll, v, _mm512_maskz_shuffle_f64x2(kAll, v, v, 0xB1));
    v = _mm512_maskz_max_pd(kAll, v, _mm512_maskz_permute_pd(kAll, v, 0x55));
    const double largest = _mm512_cvtsd_f64(v);
    const __m512d all = _mm512_set1_pd(largest);
    const uint32_t at =
        mask & (static_cast<uint32_t>(_mm512_cmp_pd_mask(magnitude[0], all, _CMP_EQ_OQ)) |
                static_cast<uint32_t>(_mm512_cmp_pd_mask(magnitude[1], all, _CMP_EQ_OQ)) << 8);
    band = at == 0 ? kKernelNoBand : static_cast<std::size_t>(__builtin_ctz(at));
    return largest;
}

// The scalar scans keep the first band strictly above the running largest (starting from 0): the
// lowest band holding the largest value above 0; NaN never counts.
void Rank(const double* bands, KernelPeaks& peaks) noexcept
{
    const __m512d magnitude[2] = {Magnitude(_mm512_loadu_pd(bands)),
                                  Magnitude(_mm512_loadu_pd(bands + 8))};
    const uint32_t above =
        static_cast<uint32_t>(_mm512_cmp_pd_mask(magnitude[0], _mm512_setzero_pd(), _CMP_GT_OQ)) |
        static_cast<uint32_t>(_mm512_cmp_pd_mask(magnitude[1], _mm512_setzero_pd(), _CMP_GT_OQ))
            << 8;
    peaks.max = Largest(magnitude, above, peaks.first);
    const uint32_t notFirst = peaks.first == kKernelNoBand ? above : above & ~(1u << peaks.first);
    Largest(magnitude, notFirst, peaks.second);
    const uint32_t rest =
        peaks.second == kKernelNoBand ? notFirst : notFirst & ~(1u << peaks.second);
    std::size_t unused = 0;
    peaks.third = Largest(magnitude, rest, unused);
}

void Interpolate(const InterpolationView& view) noexcept
{
    InterpolateBands<Quad>(view);
}

void Synthesise(const SynthesisView& view) noexcept
{
    SynthesiseAll<Vec, Vec>(view);
}

} // namespace

const DecoderKernels kAvx512Kernels = {Analyse, Interpolate, Synthesise, Steer, Track, Rank};
