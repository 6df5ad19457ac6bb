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

// Leaf product: sums accumulated in increasing i so every build adds in the same order.
void Leaf8(const std::array<std::array<double, 8>, 8>& matrix, const std::array<double, 8>& x,
           std::array<double, 8>& y) noexcept
{
    for (std::size_t k = 0; k < 8; ++k) {
        double sum = 0.0;
        for (std::size_t i = 0; i < 8; ++i) {
            sum += x[i] * matrix[k][i];
        }
        y[k] = sum;
    }
}

} // namespace

void DctIV64(const CSurroundDecoder::DctTables& tables, const double* input,
             double* output) noexcept
{
    std::array<double, 32> u;
    std::array<double, 32> v;
    SplitTypeIV(input, u, v);
    std::array<double, 32> a;
    std::array<double, 32> b;
    DctIV32(tables, u.data(), a.data());
    DctIII32(tables, v.data(), b.data());
    CombineTypeIV(a, b, tables.cosScale64, tables.sinScale64, output);
}

void DctIV32(const CSurroundDecoder::DctTables& tables, const double* input,
             double* output) noexcept
{
    std::array<double, 16> u;
    std::array<double, 16> v;
    SplitTypeIV(input, u, v);
    std::array<double, 16> a;
    std::array<double, 16> b;
    DctIV16(tables, u.data(), a.data());
    DctIII16(tables, v.data(), b.data());
    CombineTypeIV(a, b, tables.cosScale32, tables.sinScale32, output);
}

void DctIII32(const CSurroundDecoder::DctTables& tables, const double* input,
              double* output) noexcept
{
    std::array<double, 16> e;
    std::array<double, 16> o;
    SplitTypeIII(input, e, o);
    std::array<double, 16> a;
    std::array<double, 16> b;
    DctIII16(tables, e.data(), a.data());
    DctIII16(tables, o.data(), b.data());
    for (std::size_t k = 0; k < 16; ++k) {
        b[k] *= tables.oddScale32[k];
    }
    CombineTypeIII(a, b, output);
}

void DctIV16(const CSurroundDecoder::DctTables& tables, const double* input,
             double* output) noexcept
{
    std::array<double, 8> u;
    std::array<double, 8> v;
    SplitTypeIV(input, u, v);
    std::array<double, 8> a;
    std::array<double, 8> b;
    Leaf8(tables.leafIV8, u, a);
    Leaf8(tables.leafIII8, v, b);
    CombineTypeIV(a, b, tables.cosScale16, tables.sinScale16, output);
}

void DctIII16(const CSurroundDecoder::DctTables& tables, const double* input,
              double* output) noexcept
{
    std::array<double, 8> e;
    std::array<double, 8> o;
    SplitTypeIII(input, e, o);
    std::array<double, 8> a;
    std::array<double, 8> b;
    Leaf8(tables.leafIII8, e, a);
    Leaf8(tables.leafIII8, o, b);
    for (std::size_t k = 0; k < 8; ++k) {
        b[k] *= tables.oddScale16[k];
    }
    CombineTypeIII(a, b, output);
}
