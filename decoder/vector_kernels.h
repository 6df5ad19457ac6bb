// decoder/vector_kernels.h: the vector kernels of DecodeBlock over a vector type V (private to
// decoder/; included only by the per-instruction-set kernel files, after they define V).
#pragma once

// V holds kWidth doubles and offers Zero, Set, Join (two lanes only), Load, Store, +, -, *, /, Neg,
// Abs, HalfWithSign, Min, Max (with the instructions' operand order: the second operand when a NaN
// is involved), MaxLane (the largest lane), the lane masks NonZero, Less, Greater, AtLeast, Equal
// (false where a NaN is involved, as the scalar comparisons), Either, Bits (one bit per lane),
// Select and Keep, StoreInt32 (truncation of values already in range), Transpose (of kWidth
// vectors) and, at two or four lanes, BandTerms (the lanes (L, R, Sum, Diff) of a subband's
// magnitudes before the absolute value). Every output value is formed by the operations of the
// reference code in its order; lanes only run side by side. Everything here is in an unnamed
// namespace, so no instantiation leaves its file.
#include "decoder/decoder_kernels.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace
{

constexpr std::size_t kBlock = 64;
constexpr std::size_t kPhases = 128;
constexpr std::size_t kTapsPerPhase = 8;
constexpr uint32_t kSlotMask = 15;
constexpr std::size_t kRows = 2 * kBlock; // rows of a plane's window and accumulator
constexpr std::size_t kSlotStride = kKernelPlanes * kRows; // one block slot of the folded history

template <std::size_t H> const double* CosScale(const KernelDctTables& t) noexcept
{
    return H == 32 ? t.cosScale64 : (H == 16 ? t.cosScale32 : t.cosScale16);
}

template <std::size_t H> const double* SinScale(const KernelDctTables& t) noexcept
{
    return H == 32 ? t.sinScale64 : (H == 16 ? t.sinScale32 : t.sinScale16);
}

template <std::size_t H> const double* OddScale(const KernelDctTables& t) noexcept
{
    return H == 16 ? t.oddScale32 : t.oddScale16;
}

// 8 x 8 matrix product, sums in increasing i.
template <class V> void Leaf8(const double* matrix, const V* x, V* y) noexcept
{
    for (std::size_t k = 0; k < 8; ++k) {
        V sum = V::Zero();
        for (std::size_t i = 0; i < 8; ++i) {
            sum = sum + x[i] * V::Set(matrix[8 * k + i]);
        }
        y[k] = sum;
    }
}

// Two products with one matrix, each coefficient taken once for both.
template <class V>
void Leaf8Twice(const double* matrix, const V* x0, const V* x1, V* y0, V* y1) noexcept
{
    for (std::size_t k = 0; k < 8; ++k) {
        V sum0 = V::Zero();
        V sum1 = V::Zero();
        for (std::size_t i = 0; i < 8; ++i) {
            const V m = V::Set(matrix[8 * k + i]);
            sum0 = sum0 + x0[i] * m;
            sum1 = sum1 + x1[i] * m;
        }
        y0[k] = sum0;
        y1[k] = sum1;
    }
}

template <class V, std::size_t H>
void TypeIII(const KernelDctTables& t, const V* input, V* output) noexcept;

// Type IV of size 2H through a type IV and a type III of size H.
template <class V, std::size_t H>
void TypeIV(const KernelDctTables& t, const V* input, V* output) noexcept
{
    V u[H];
    V v[H];
    for (std::size_t i = 0; i < H; ++i) {
        u[i] = input[2 * i] + input[2 * i + 1];
    }
    v[0] = input[0];
    for (std::size_t i = 1; i < H; ++i) {
        v[i] = input[2 * i - 1] + input[2 * i];
    }
    V a[H];
    V b[H];
    if constexpr (H == 8) {
        Leaf8(t.leafIV8, u, a);
        Leaf8(t.leafIII8, v, b);
    } else {
        TypeIV<V, H / 2>(t, u, a);
        TypeIII<V, H / 2>(t, v, b);
    }
    const double* const cosScale = CosScale<H>(t);
    const double* const sinScale = SinScale<H>(t);
    for (std::size_t k = 0; k < H; ++k) {
        output[k] = (a[k] + b[k]) * V::Set(cosScale[k]);
        output[2 * H - 1 - k] = (a[k] - b[k]) * V::Set(sinScale[k]);
    }
}

// Type III of size 2H through two type III transforms of size H.
template <class V, std::size_t H>
void TypeIII(const KernelDctTables& t, const V* input, V* output) noexcept
{
    V e[H];
    V o[H];
    for (std::size_t i = 0; i < H; ++i) {
        e[i] = input[2 * i];
    }
    o[0] = input[1];
    for (std::size_t i = 1; i < H; ++i) {
        o[i] = input[2 * i - 1] + input[2 * i + 1];
    }
    V a[H];
    V b[H];
    if constexpr (H == 8) {
        Leaf8Twice(t.leafIII8, e, o, a, b);
    } else {
        TypeIII<V, H / 2>(t, e, a);
        TypeIII<V, H / 2>(t, o, b);
    }
    const double* const oddScale = OddScale<H>(t);
    for (std::size_t k = 0; k < H; ++k) {
        b[k] = b[k] * V::Set(oddScale[k]);
    }
    for (std::size_t k = 0; k < H; ++k) {
        output[k] = a[k] + b[k];
        output[2 * H - 1 - k] = a[k] - b[k];
    }
}

// Truncation with saturation, as the reference's TruncateToInt32 (a NaN goes to the lower limit).
int32_t ClampTruncate(double value) noexcept
{
    const double above = -2147483648.0 < value ? value : -2147483648.0;
    return static_cast<int32_t>(above < 2147483647.0 ? above : 2147483647.0);
}

int32_t ClampAdd(int32_t a, int32_t b) noexcept
{
    const int64_t sum = static_cast<int64_t>(a) + static_cast<int64_t>(b);
    const int64_t low = sum > INT32_MIN ? sum : INT32_MIN;
    return static_cast<int32_t>(low < INT32_MAX ? low : INT32_MAX);
}

// The input block copied and scaled into the newest slot of both analysis rings.
void LoadAnalysisInput(const AnalysisView& view) noexcept
{
    for (std::size_t i = 0; i < 2 * kBlock; ++i) {
        view.inputBlock[i] = view.input[i];
    }
    const uint32_t newest = (view.oldest + kSlotMask) & kSlotMask;
    for (std::size_t c = 0; c < 2; ++c) {
        double* const block = view.history[c] + kBlock * newest;
        for (std::size_t i = 0; i < kBlock; ++i) {
            block[i] = static_cast<double>(view.inputBlock[2 * i + c]) * kInputScale;
        }
    }
}

// The analysis window of channel c across phases in VW.
template <class VW> void WindowChannel(const AnalysisView& view, std::size_t c) noexcept
{
    for (std::size_t half = 0; half < 2; ++half) {
        const double* blocks[kTapsPerPhase];
        for (std::size_t t = 0; t < kTapsPerPhase; ++t) {
            blocks[t] = view.history[c] + kBlock * ((view.oldest + 2 * t + half) & kSlotMask);
        }
        const double* const w = view.window + kBlock * half;
        for (std::size_t i = 0; i < kBlock; i += VW::kWidth) {
            VW sum = VW::Zero();
            for (std::size_t t = 0; t < kTapsPerPhase; ++t) {
                sum = sum + VW::Load(blocks[t] + i) * VW::Load(w + kPhases * t + i);
            }
            sum.Store(view.windowed[c] + kBlock * half + i);
        }
    }
}

// Input loading and both analysis banks: the window across phases in VW, the two transforms side
// by side in the two lanes of V2.
template <class VW, class V2> void AnalyseBoth(const AnalysisView& view) noexcept
{
    LoadAnalysisInput(view);
    for (std::size_t c = 0; c < 2; ++c) {
        WindowChannel<VW>(view, c);
        const double* const z = view.windowed[c];
        double* const folded = view.folded[c];
        for (std::size_t i = 0; i < kBlock; ++i) {
            folded[i] = (z[i] - z[63 - i]) - (z[127 - i] + z[64 + i]);
        }
    }
    // Joined in registers: a vector load of two fresh scalar stores would wait for them to drain.
    V2 x[kBlock];
    for (std::size_t i = 0; i < kBlock; ++i) {
        x[i] = V2::Join(view.folded[0][i], view.folded[1][i]);
    }
    V2 y[kBlock];
    TypeIV<V2, 32>(*view.dct, x, y);
    double pairs[2 * kBlock];
    for (std::size_t k = 0; k < kBlock; ++k) {
        y[k].Store(pairs + 2 * k);
        view.subbands[0][k] = pairs[2 * k];
        view.subbands[1][k] = pairs[2 * k + 1];
    }
}

// The analysis transforms one channel at a time in natural order: element V::kWidth q + l of an
// array in lane l of vector q, so the eight outputs of a leaf, of a split or of a combination fill
// whole vectors and every factor table is taken as it is. V offers Lane<I> (lane I in every lane),
// Reverse, Evens and Odds (elements 2i and 2i + 1 of two vectors), Previous (the lanes moved up by
// one, the last of the previous vector first) and KeepFirst (lane 0 of the first, the rest of the
// second). Every value is formed by the operations of the reference transform in its order.
template <class V> constexpr std::size_t kLeafVectors = 8 / V::kWidth;

// The leaf matrices by column: column[i][o] holds matrix[k][i] in lane k - V::kWidth o.
template <class V> struct LeafColumns {
    V iv[8][kLeafVectors<V>];
    V iii[8][kLeafVectors<V>];
};

template <class V> void LoadLeafColumns(const KernelDctTables& t, LeafColumns<V>& leaves) noexcept
{
    double columns[2][8][8];
    for (std::size_t k = 0; k < 8; ++k) {
        for (std::size_t i = 0; i < 8; ++i) {
            columns[0][i][k] = t.leafIV8[8 * k + i];
            columns[1][i][k] = t.leafIII8[8 * k + i];
        }
    }
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t o = 0; o < kLeafVectors<V>; ++o) {
            leaves.iv[i][o] = V::Load(columns[0][i] + V::kWidth * o);
            leaves.iii[i][o] = V::Load(columns[1][i] + V::kWidth * o);
        }
    }
}

// Output vector o of an 8 x 8 matrix product, sums in increasing i.
template <class V, std::size_t... I>
V NaturalLeafRow(const V (*column)[kLeafVectors<V>], const V* x, std::size_t o,
                 std::index_sequence<I...>) noexcept
{
    V sum = V::Zero();
    ((sum = sum + V::template Lane<I % V::kWidth>(x[I / V::kWidth]) * column[I][o]), ...);
    return sum;
}

template <class V> void NaturalLeaf(const V (*column)[kLeafVectors<V>], const V* x, V* y) noexcept
{
    for (std::size_t o = 0; o < kLeafVectors<V>; ++o) {
        y[o] = NaturalLeafRow(column, x, o, std::make_index_sequence<8>{});
    }
}

// Elements 2i of the input in even, 2i + 1 in odd, n vectors each.
template <class V, std::size_t n> void Deinterleave(const V* input, V* even, V* odd) noexcept
{
    for (std::size_t q = 0; q < n; ++q) {
        even[q] = V::Evens(input[2 * q], input[2 * q + 1]);
        odd[q] = V::Odds(input[2 * q], input[2 * q + 1]);
    }
}

// Element i - 1 of odd plus element i of x, vector q; element 0 is x's alone.
template <class V> V PlusPrevious(const V* odd, std::size_t q, V x) noexcept
{
    const V sum = V::Previous(odd[q], odd[q > 0 ? q - 1 : 0]) + x;
    return q > 0 ? sum : V::KeepFirst(x, sum);
}

template <class V, std::size_t H>
void NaturalIII(const KernelDctTables& t, const LeafColumns<V>& leaves, const V* input,
                V* output) noexcept;

// Type IV of size 2H through a type IV and a type III of size H.
template <class V, std::size_t H>
void NaturalIV(const KernelDctTables& t, const LeafColumns<V>& leaves, const V* input,
               V* output) noexcept
{
    constexpr std::size_t n = H / V::kWidth;
    V even[n];
    V odd[n];
    Deinterleave<V, n>(input, even, odd);
    V u[n];
    V v[n];
    for (std::size_t q = 0; q < n; ++q) {
        u[q] = even[q] + odd[q];
        v[q] = PlusPrevious(odd, q, even[q]);
    }
    V a[n];
    V b[n];
    if constexpr (H == 8) {
        NaturalLeaf(leaves.iv, u, a);
        NaturalLeaf(leaves.iii, v, b);
    } else {
        NaturalIV<V, H / 2>(t, leaves, u, a);
        NaturalIII<V, H / 2>(t, leaves, v, b);
    }
    const double* const cosScale = CosScale<H>(t);
    const double* const sinScale = SinScale<H>(t);
    for (std::size_t q = 0; q < n; ++q) {
        output[q] = (a[q] + b[q]) * V::Load(cosScale + V::kWidth * q);
        output[2 * n - 1 - q] = V::Reverse((a[q] - b[q]) * V::Load(sinScale + V::kWidth * q));
    }
}

// Type III of size 2H through two type III transforms of size H.
template <class V, std::size_t H>
void NaturalIII(const KernelDctTables& t, const LeafColumns<V>& leaves, const V* input,
                V* output) noexcept
{
    constexpr std::size_t n = H / V::kWidth;
    V e[n];
    V odd[n];
    Deinterleave<V, n>(input, e, odd);
    V o[n];
    for (std::size_t q = 0; q < n; ++q) {
        o[q] = PlusPrevious(odd, q, odd[q]);
    }
    V a[n];
    V b[n];
    if constexpr (H == 8) {
        NaturalLeaf(leaves.iii, e, a);
        NaturalLeaf(leaves.iii, o, b);
    } else {
        NaturalIII<V, H / 2>(t, leaves, e, a);
        NaturalIII<V, H / 2>(t, leaves, o, b);
    }
    const double* const oddScale = OddScale<H>(t);
    for (std::size_t q = 0; q < n; ++q) {
        const V scaled = b[q] * V::Load(oddScale + V::kWidth * q);
        output[q] = a[q] + scaled;
        output[2 * n - 1 - q] = V::Reverse(a[q] - scaled);
    }
}

// Input loading and both analysis banks one channel at a time, window, folding and transform all
// in V in natural order.
template <class V> void AnalyseInOrder(const AnalysisView& view) noexcept
{
    constexpr std::size_t n = kBlock / V::kWidth;
    LoadAnalysisInput(view);
    LeafColumns<V> leaves;
    LoadLeafColumns(*view.dct, leaves);
    for (std::size_t c = 0; c < 2; ++c) {
        WindowChannel<V>(view, c);
        const double* const z = view.windowed[c];
        V folded[n];
        for (std::size_t q = 0; q < n; ++q) {
            // folded[i] = (z[i] - z[63 - i]) - (z[127 - i] + z[64 + i])
            const std::size_t i = V::kWidth * q;
            const V mirror = V::Reverse(V::Load(z + kBlock - V::kWidth - i));
            const V far = V::Reverse(V::Load(z + 2 * kBlock - V::kWidth - i));
            folded[q] = (V::Load(z + i) - mirror) - (far + V::Load(z + kBlock + i));
            folded[q].Store(view.folded[c] + i);
        }
        V subbands[n];
        NaturalIV<V, 32>(*view.dct, leaves, folded, subbands);
        for (std::size_t q = 0; q < n; ++q) {
            subbands[q].Store(view.subbands[c] + V::kWidth * q);
        }
    }
}

// The sums of a band over the lanes (L, R, Sum, Diff) in 4 / Q::kWidth vectors, the terms of each
// subband from Q::BandTerms.
template <class Q> void MeasureBands(const SteeringView& view) noexcept
{
    constexpr std::size_t n = 4 / Q::kWidth;
    static constexpr double kWeights[4] = {kBandWeight, kBandWeight, kSumDiffWeight,
                                           kSumDiffWeight};
    Q weights[n];
    for (std::size_t i = 0; i < n; ++i) {
        weights[i] = Q::Load(kWeights + Q::kWidth * i);
    }
    const Q carry = Q::Set(kBandCarry);
    std::size_t k = 0;
    for (std::size_t b = 0; b < 16; ++b) {
        const std::size_t end = k + static_cast<std::size_t>(view.bandWidth[b]);
        Q sum[n];
        for (std::size_t i = 0; i < n; ++i) {
            sum[i] = Q::Zero();
        }
        for (; k < end; ++k) {
            Q terms[n];
            Q::BandTerms(view.subbands[0][k], view.subbands[1][k], terms);
            for (std::size_t i = 0; i < n; ++i) {
                sum[i] = sum[i] + weights[i] * Q::Abs(terms[i]);
            }
        }
        const Q width = Q::Set(static_cast<double>(view.bandWidth[b]));
        double old[4];
        for (std::size_t i = 0; i < 4; ++i) {
            old[i] = view.band[i][b];
        }
        double band[4];
        for (std::size_t i = 0; i < n; ++i) {
            const Q kept = carry * Q::Load(old + Q::kWidth * i);
            (kept + sum[i] / width).Store(band + Q::kWidth * i);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            view.band[i][b] = band[i];
        }
    }
}

// +1 when a dominates completely, -1 when b does, 0 when they are equal (a >= b takes the first).
template <class V> V Balance(V a, V b) noexcept
{
    const auto first = V::AtLeast(a, b);
    const V floor = V::Set(kRatioFloor);
    const V one = V::Set(1.0);
    const V ratio = (V::Select(first, b, a) + floor) / (V::Select(first, a, b) + floor);
    return V::Select(first, one - ratio, ratio - one);
}

// Band measurement, envelopes and the steering values, V::kWidth bands a vector; both sharpenings
// are formed and the one the band takes is kept.
template <class V, class Q> void SteerBands(const SteeringView& view) noexcept
{
    MeasureBands<Q>(view);
    for (std::size_t b = 0; b < 16; b += V::kWidth) {
        const V gain = V::Load(view.bandGain + b);
        const V keep = V::Load(view.bandKeep + b);
        V env[4];
        for (std::size_t i = 0; i < 4; ++i) {
            env[i] = keep * V::Load(view.env[i] + b) + gain * V::Abs(V::Load(view.band[i] + b));
            env[i].Store(view.env[i] + b);
        }
        V x = Balance(env[0], env[1]);
        V y = Balance(env[2], env[3]);
        const V d = env[3];
        const V x2 = x * x;
        const V y2 = y * y;
        const V yLoud = y * (V::Set(kBackSharpenSlopeY) * y2 + V::Set(kBackSharpenFloorY));
        const V xLoud = x * (V::Set(kBackSharpenSlopeX) * x2 + V::Set(kBackSharpenFloorX));
        const V q = d * d;
        const V fade = V::Set(1.0) - V::Set(kBackFadeRate) * q;
        const V yQuiet = y * ((V::Set(kBackSharpenFloorY) + V::Set(kBackSharpenRestY) * fade) +
                              V::Set(kBackSharpenGrowthY) * q * y2);
        const V xQuiet = x * ((V::Set(kBackSharpenFloorX) + V::Set(kBackSharpenRestX) * fade) +
                              V::Set(kBackSharpenGrowthX) * q * x2);
        const auto back = V::Less(y, V::Zero());
        const auto loud = V::Greater(d, V::Set(kBackLevel));
        x = V::Select(back, V::Select(loud, xLoud, xQuiet), x);
        y = V::Select(back, V::Select(loud, yLoud, yQuiet), y);
        x = V::Select(V::Greater(x, V::Set(1.0)), V::Set(1.0), x);
        x = V::Select(V::Less(x, V::Set(-1.0)), V::Set(-1.0), x);
        y = V::Select(V::Less(y, V::Set(-1.0)), V::Set(-1.0), y);
        x.Store(view.steerX + b);
        y.Store(view.steerY + b);
    }
}

// Every track smoothed, then the fastest one the band's steering reaches taken by all of them.
template <class V> void TrackBands(const TrackView& view) noexcept
{
    for (std::size_t b = 0; b < 16; b += V::kWidth) {
        const V x = V::Load(view.steerX + b);
        const V y = V::Load(view.steerY + b);
        V tx[4];
        V ty[4];
        for (std::size_t i = 0; i < 4; ++i) {
            const V keep = V::Set(view.keep[i]);
            const V gain = V::Set(view.gain[i]);
            tx[i] = keep * V::Load(view.x[i] + b) + gain * x;
            ty[i] = keep * V::Load(view.y[i] + b) + gain * y;
        }
        if (view.noSurrounds != 0) {
            for (std::size_t i = 1; i < 4; ++i) {
                ty[i] = V::Select(V::Less(ty[i], V::Zero()), V::Zero(), ty[i]);
            }
        }
        const V ax = V::Abs(x);
        const V ay = V::Abs(y);
        V chosenX = tx[0];
        V chosenY = ty[0];
        for (std::size_t i = 1; i < 4; ++i) {
            const V threshold = V::Load(view.threshold[i - 1] + b);
            const auto reached = V::Either(V::AtLeast(ax, threshold), V::AtLeast(ay, threshold));
            chosenX = V::Select(reached, tx[i], chosenX);
            chosenY = V::Select(reached, ty[i], chosenY);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            chosenX.Store(view.x[i] + b);
            chosenY.Store(view.y[i] + b);
        }
        chosenX.Store(view.chosenX + b);
        chosenY.Store(view.chosenY + b);
    }
}

// The largest of the magnitudes (0 if all are 0) and the lowest band holding it. Every magnitude
// is above 0 or 0, never NaN, so the order of the maxima does not matter.
template <class V> double Largest(const V* magnitude, std::size_t& band) noexcept
{
    V v = magnitude[0];
    for (std::size_t q = 1; q < 16 / V::kWidth; ++q) {
        v = V::Max(v, magnitude[q]);
    }
    const double largest = V::MaxLane(v);
    band = kKernelNoBand;
    if (largest == 0.0) { return largest; }
    const V all = V::Set(largest);
    for (std::size_t q = 0; q < 16 / V::kWidth; ++q) {
        const uint32_t at = V::Bits(V::Equal(magnitude[q], all));
        if (at != 0) {
            band = V::kWidth * q + static_cast<std::size_t>(__builtin_ctz(at));
            break;
        }
    }
    return largest;
}

// The band's magnitude set to 0, so it no longer counts.
template <class V> void Exclude(V* magnitude, std::size_t band) noexcept
{
    static constexpr double kBandIndex[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    if (band == kKernelNoBand) { return; }
    const V at = V::Set(static_cast<double>(band));
    for (std::size_t q = 0; q < 16 / V::kWidth; ++q) {
        magnitude[q] =
            V::Select(V::Equal(V::Load(kBandIndex + V::kWidth * q), at), V::Zero(), magnitude[q]);
    }
}

// The scalar scans keep the first band strictly above the running largest (starting from 0): the
// lowest band holding the largest value above 0; NaN never counts, so it becomes 0 here.
template <class V> void RankBands(const double* bands, KernelPeaks& peaks) noexcept
{
    V magnitude[16 / V::kWidth];
    for (std::size_t q = 0; q < 16 / V::kWidth; ++q) {
        const V m = V::Abs(V::Load(bands + V::kWidth * q));
        magnitude[q] = V::Keep(V::Greater(m, V::Zero()), m);
    }
    peaks.max = Largest(magnitude, peaks.first);
    Exclude(magnitude, peaks.first);
    Largest(magnitude, peaks.second);
    Exclude(magnitude, peaks.second);
    std::size_t unused = 0;
    peaks.third = Largest(magnitude, unused);
}

// The quadrant by sign (0 counting as not negative), then the twelve coefficients side by side in
// vectors of V (whose width divides 12).
template <class V> void InterpolateBands(const InterpolationView& view) noexcept
{
    for (std::size_t b = 0; b < 16; ++b) {
        const double x = view.x[b];
        const double y = view.y[b];
        const bool right = x < 0.0;
        const bool back = y < 0.0;
        const std::size_t nearColumn = right ? 2 : 1;
        const std::size_t farColumn = right ? 1 : 0;
        const double tx = right ? x + 1.0 : x;
        const std::size_t lowerRow = back ? 2 : 1;
        const std::size_t upperRow = back ? 1 : 0;
        const double ty = back ? y + 1.0 : y;
        const double* const lowerNear = view.grid + 12 * (3 * lowerRow + nearColumn);
        const double* const lowerFar = view.grid + 12 * (3 * lowerRow + farColumn);
        const double* const upperNear = view.grid + 12 * (3 * upperRow + nearColumn);
        const double* const upperFar = view.grid + 12 * (3 * upperRow + farColumn);
        const V vx = V::Set(tx);
        const V vy = V::Set(ty);
        for (std::size_t i = 0; i < 12; i += V::kWidth) {
            const V ln = V::Load(lowerNear + i);
            const V un = V::Load(upperNear + i);
            const V a = ln - (ln - V::Load(lowerFar + i)) * vx;
            const V c = un - (un - V::Load(upperFar + i)) * vx;
            ((c - a) * vy + a).Store(view.matrices + 12 * b + i);
        }
    }
}

constexpr std::size_t kCenterLane = sorvex::kPlaneCenter;

template <class V> constexpr std::size_t kGroups = (kKernelPlanes + V::kWidth - 1) / V::kWidth;

// Whether any of the planes [lane, lane + width) is synthesised.
bool AnySynthesised(const double* synthesised, std::size_t lane, std::size_t width) noexcept
{
    bool any = false;
    for (std::size_t i = lane; i < lane + width && i < kKernelPlanes; ++i) {
        any = any || synthesised[i] != 0.0;
    }
    return any;
}

// Whether all of the planes [lane, lane + width) are synthesised.
bool AllSynthesised(const double* synthesised, std::size_t lane, std::size_t width) noexcept
{
    bool all = lane + width <= kKernelPlanes;
    for (std::size_t i = lane; i < lane + width && i < kKernelPlanes; ++i) {
        all = all && synthesised[i] != 0.0;
    }
    return all;
}

template <class V> void Mix(const SynthesisView& view, const double* synthesised) noexcept
{
    static constexpr double kIsPlane[kKernelLanes] = {1, 1, 1, 1, 1, 1, 0, 0};
    // Every band's coefficients in plane order first: rows read back right after their scalar
    // stores would wait for the stores to drain.
    double left[16][kKernelLanes] = {};
    double right[16][kKernelLanes] = {};
    for (std::size_t b = 0; b < 16; ++b) {
        const double* const m = view.bandMatrices + 12 * b;
        for (std::size_t pair = 0; pair < kKernelPlanes; ++pair) {
            left[b][kPlaneOfPair[pair]] = m[2 * pair];
            right[b][kPlaneOfPair[pair]] = m[2 * pair + 1];
        }
    }
    const double* const xl = view.subbands[0];
    const double* const xr = view.subbands[1];
    for (std::size_t g = 0; g < kGroups<V>; ++g) {
        const std::size_t lane = g * V::kWidth;
        // A stage that synthesises some planes only mixes only their groups.
        if (view.mixAll == 0 && !AnySynthesised(synthesised, lane, V::kWidth)) { continue; }
        const auto isPlane = V::NonZero(V::Load(kIsPlane + lane));
        std::size_t begin = 0;
        for (std::size_t b = 0; b < 16; ++b) {
            const V cl = V::Load(left[b] + lane);
            const V cr = V::Load(right[b] + lane);
            const std::size_t end = begin + static_cast<std::size_t>(view.bandWidth[b]);
            for (std::size_t k = begin; k < end; ++k) {
                const V row = cl * V::Set(xl[k]) + cr * V::Set(xr[k]);
                V::Keep(isPlane, row).Store(view.mixed + kKernelLanes * k + lane);
            }
            begin = end;
        }
    }
    if (view.directFronts != 0) {
        for (std::size_t k = 0; k < kBlock; ++k) {
            view.mixed[kKernelLanes * k] = xl[k];
            view.mixed[kKernelLanes * k + 1] = xr[k];
        }
    }
}

// V::kWidth rows of the planes from lane on, turned into rows of each plane in registers and
// stored at `at` in each synthesised plane's run.
template <class V>
void StoreRows(const V* rows, const double* synthesised, std::size_t lane, double* at) noexcept
{
    V planes[V::kWidth];
    V::Transpose(rows, planes);
    for (std::size_t i = 0; i < V::kWidth && lane + i < kKernelPlanes; ++i) {
        if (synthesised[lane + i] != 0.0) { planes[i].Store(at + kRows * (lane + i)); }
    }
}

// The transforms of the planes from lane on, V::kWidth side by side, folded into the newest
// history slot: the two differences of each row lane by lane, then V::kWidth rows at a time turned
// into rows of each plane in registers. Planes the channel count leaves out keep their zeros.
template <class V>
void TransformGroup(const SynthesisView& view, const double* synthesised, std::size_t lane) noexcept
{
    if (!AnySynthesised(synthesised, lane, V::kWidth)) { return; }
    double* const newest = view.history + kSlotStride * view.newest;
    V x[kBlock];
    for (std::size_t k = 0; k < kBlock; ++k) {
        x[k] = V::Load(view.mixed + kKernelLanes * k + lane);
    }
    V y[kBlock];
    TypeIV<V, 32>(*view.dct, x, y);
    // Rows [0, 64) and [64, 128) in loops of their own, so each unrolls without a test per row.
    for (std::size_t r = 0; r < kBlock; r += V::kWidth) {
        V rows[V::kWidth];
        for (std::size_t i = 0; i < V::kWidth; ++i) {
            rows[i] = y[r + i] - y[63 - (r + i)];
        }
        StoreRows(rows, synthesised, lane, newest + r);
    }
    for (std::size_t r = 0; r < kBlock; r += V::kWidth) {
        V rows[V::kWidth];
        for (std::size_t i = 0; i < V::kWidth; ++i) {
            rows[i] = V::Neg(y[r + i]) - y[63 - (r + i)];
        }
        StoreRows(rows, synthesised, lane, newest + kBlock + r);
    }
}

// The transforms of the synthesised planes: a group of V where all its planes are synthesised,
// otherwise groups of the narrower VR (at least as wide as the planes left over), so a stage
// that synthesises a few planes does not transform a whole wide group for them.
template <class V, class VR>
void TransformPlanes(const SynthesisView& view, const double* synthesised) noexcept
{
    static_assert(VR::kWidth >= kKernelPlanes % V::kWidth, "the remainder fits VR");
    std::size_t lane = 0;
    while (lane < kKernelPlanes) {
        if (AllSynthesised(synthesised, lane, V::kWidth)) {
            TransformGroup<V>(view, synthesised, lane);
            lane += V::kWidth;
            continue;
        }
        TransformGroup<VR>(view, synthesised, lane);
        lane += VR::kWidth;
    }
}

// Window, overlap-add, conversion and the accumulator's advance in one pass over each synthesised
// plane's rows, V::kWidth rows a vector.
template <class V>
void WindowAndConvert(const SynthesisView& view, const double* synthesised,
                      double* centerAtConversion) noexcept
{
    std::size_t slots[kTapsPerPhase];
    for (uint32_t t = 0; t < kTapsPerPhase; ++t) {
        slots[t] = kSlotStride * ((view.newest - 2 * t) & kSlotMask);
    }
    const V scale = V::Set(kOutputScale);
    const V gain = V::Set(view.centerGain);
    const V low = V::Set(-2147483648.0);
    const V high = V::Set(2147483647.0);
    for (std::size_t p = 0; p < kKernelPlanes; ++p) {
        if (synthesised[p] == 0.0) { continue; }
        // Fronts and back surround add the half before the scaling; the centre gain multiplies
        // the centre before it.
        const bool offsetFirst = p == 0 || p == 1 || p == 5;
        const bool center = p == kCenterLane;
        const double* const history = view.history + kRows * p;
        double* const accum = view.accum + kRows * p;
        int32_t* const pcm = view.pcm + kBlock * p;
        for (std::size_t j = 0; j < kBlock; j += V::kWidth) {
            V first = V::Zero();
            V second = V::Zero();
            for (std::size_t t = 0; t < kTapsPerPhase; ++t) {
                const double* const run = history + slots[t];
                const double* const w = view.window + kPhases * t;
                first = first + V::Load(run + j) * V::Load(w + j);
                second = second + V::Load(run + kBlock + j) * V::Load(w + kBlock + j);
            }
            const V oldNow = V::Load(accum + j);
            const V oldNext = V::Load(accum + kBlock + j);
            const V s = oldNow + first;
            const V h = V::HalfWithSign(s);
            V r = offsetFirst ? (s + h) * scale : (center ? s * gain * scale + h : s * scale + h);
            r = V::Min(V::Max(r, low), high);
            V::StoreInt32(pcm + j, r);
            (oldNext + second).Store(accum + j);
            V::Zero().Store(accum + kBlock + j);
            if (center) { s.Store(centerAtConversion + j); }
        }
    }
}

// Mixing, windowing and conversion on V, the remainder of the planes' transforms on VR.
template <class V, class VR> void SynthesiseAll(const SynthesisView& view) noexcept
{
    double synthesised[kKernelLanes] = {};
    for (std::size_t p = 0; p < kKernelPlanes; ++p) {
        synthesised[p] = view.synthesised[p] != 0 ? 1.0 : 0.0;
    }
    Mix<V>(view, synthesised);
    TransformPlanes<V, VR>(view, synthesised);
    double local[kBlock];
    double* const center = view.centerAtConversion != nullptr ? view.centerAtConversion : local;
    WindowAndConvert<V>(view, synthesised, center);
    if (view.centerShare == 0) { return; }
    for (std::size_t j = 0; j < kBlock; ++j) {
        // The half is added whatever the sign.
        const int32_t v = ClampTruncate((center[j] + 0.5) * view.shareFirst * view.shareSecond);
        int32_t* const left = view.pcm + j;
        int32_t* const right = view.pcm + kBlock + j;
        *left = ClampAdd(*left, v);
        *right = ClampAdd(*right, v);
    }
}

} // namespace
