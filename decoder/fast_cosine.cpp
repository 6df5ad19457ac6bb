// decoder/fast_cosine.cpp: the fast cosine transforms, each size split into two halves of the
// next smaller size down to 8 x 8 matrix products.
#include "decoder/fast_cosine.h"

#include <array>
#include <cstddef>

namespace
{

// Type IV of size 2h from a type IV (u) and a type III (v) of size h: output k times
// 2 cos(pi (2k+1) / 4N) is a type III of x[m-1] + x[m], whose odd terms form u's type IV and even
// terms v's type III; the mirrored output flips the odd part and takes the sine factor.
template <std::size_t H>
void SplitTypeIV(const double* input, std::array<double, H>& u, std::array<double, H>& v) noexcept
{
    for (std::size_t i = 0; i < H; ++i) {
        u[i] = input[2 * i] + input[2 * i + 1];
    }
    v[0] = input[0];
    for (std::size_t i = 1; i < H; ++i) {
        v[i] = input[2 * i - 1] + input[2 * i];
    }
}

template <std::size_t H>
void CombineTypeIV(const std::array<double, H>& a, const std::array<double, H>& b,
                   const std::array<double, H>& cosScale, const std::array<double, H>& sinScale,
                   double* output) noexcept
{
    for (std::size_t k = 0; k < H; ++k) {
        output[k] = (a[k] + b[k]) * cosScale[k];
        output[2 * H - 1 - k] = (a[k] - b[k]) * sinScale[k];
    }
}

// Type III of size 2h: even inputs form a type III of size h; odd inputs, summed in neighbouring
// pairs, form another one that the odd scale turns into the odd part.
template <std::size_t H>
void SplitTypeIII(const double* input, std::array<double, H>& e, std::array<double, H>& o) noexcept
{
    for (std::size_t i = 0; i < H; ++i) {
        e[i] = input[2 * i];
    }
    o[0] = input[1];
    for (std::size_t i = 1; i < H; ++i) {
        o[i] = input[2 * i - 1] + input[2 * i + 1];
    }
}

template <std::size_t H>
void CombineTypeIII(const std::array<double, H>& a, const std::array<double, H>& b,
                    double* output) noexcept
{
    for (std::size_t k = 0; k < H; ++k) {
        output[k] = a[k] + b[k];
        output[2 * H - 1 - k] = a[k] - b[k];
    }
}

// The leaves: 8 x 8 matrix products, sums accumulated in increasing i so every build adds in the
// same order.
void Leaf8(const std::array<std::array<double, 8>, 8>& matrix, const double* x, double* y) noexcept
{
    for (std::size_t k = 0; k < 8; ++k) {
        double sum = 0.0;
        for (std::size_t i = 0; i < 8; ++i) {
            sum += x[i] * matrix[k][i];
        }
        y[k] = sum;
    }
}

void LeafIV8(const CSurroundDecoder::DctTables& tables, const double* x, double* y) noexcept
{
    Leaf8(tables.leafIV8, x, y);
}

void LeafIII8(const CSurroundDecoder::DctTables& tables, const double* x, double* y) noexcept
{
    Leaf8(tables.leafIII8, x, y);
}

using Transform = void (*)(const CSurroundDecoder::DctTables&, const double*, double*) noexcept;
template <std::size_t H>
using ScaleTable = const std::array<double, H> CSurroundDecoder::DctTables::*;

// Type IV of size 2H through a type IV and a type III of size H.
template <std::size_t H, Transform HalfIV, Transform HalfIII, ScaleTable<H> CosScale,
          ScaleTable<H> SinScale>
void TypeIV(const CSurroundDecoder::DctTables& tables, const double* input, double* output) noexcept
{
    std::array<double, H> u;
    std::array<double, H> v;
    SplitTypeIV(input, u, v);
    std::array<double, H> a;
    std::array<double, H> b;
    HalfIV(tables, u.data(), a.data());
    HalfIII(tables, v.data(), b.data());
    CombineTypeIV(a, b, tables.*CosScale, tables.*SinScale, output);
}

// Type III of size 2H through two type III transforms of size H.
template <std::size_t H, Transform HalfIII, ScaleTable<H> OddScale>
void TypeIII(const CSurroundDecoder::DctTables& tables, const double* input,
             double* output) noexcept
{
    std::array<double, H> e;
    std::array<double, H> o;
    SplitTypeIII(input, e, o);
    std::array<double, H> a;
    std::array<double, H> b;
    HalfIII(tables, e.data(), a.data());
    HalfIII(tables, o.data(), b.data());
    for (std::size_t k = 0; k < H; ++k) {
        b[k] *= (tables.*OddScale)[k];
    }
    CombineTypeIII(a, b, output);
}

using Tables = CSurroundDecoder::DctTables;

} // namespace

void DctIV64(const Tables& tables, const double* input, double* output) noexcept
{
    TypeIV<32, DctIV32, DctIII32, &Tables::cosScale64, &Tables::sinScale64>(tables, input, output);
}

void DctIV32(const Tables& tables, const double* input, double* output) noexcept
{
    TypeIV<16, DctIV16, DctIII16, &Tables::cosScale32, &Tables::sinScale32>(tables, input, output);
}

void DctIII32(const Tables& tables, const double* input, double* output) noexcept
{
    TypeIII<16, DctIII16, &Tables::oddScale32>(tables, input, output);
}

void DctIV16(const Tables& tables, const double* input, double* output) noexcept
{
    TypeIV<8, LeafIV8, LeafIII8, &Tables::cosScale16, &Tables::sinScale16>(tables, input, output);
}

void DctIII16(const Tables& tables, const double* input, double* output) noexcept
{
    TypeIII<8, LeafIII8, &Tables::oddScale16>(tables, input, output);
}
