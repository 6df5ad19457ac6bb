// decoder/plane_delivery_avx2.h: delivery of the planes by 8 x 8 transposition on AVX2 registers
// (private to decoder/; included only by kernel files built for AVX2 or wider).
#pragma once

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace
{

// The rows of eight frames become eight runs of one plane each; the planes are staged and then
// written one after the other, each in frame order, as the scalar loop writes them, so hosts
// whose destinations overlap see the same result.
void DeliverRows(const int32_t* pcm, int32_t* const* destinations,
                 const uint8_t* delivered) noexcept
{
    int32_t planes[6][64];
    for (std::size_t j = 0; j < 64; j += 8) {
        __m256i r[8];
        for (std::size_t i = 0; i < 8; ++i) {
            r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pcm + 8 * (j + i)));
        }
        // Pairs of frames, then quads, per 128-bit half (lanes 0-3 and 4-7).
        __m256i t[8];
        for (std::size_t i = 0; i < 8; i += 2) {
            t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
            t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
        }
        __m256i u[8];
        for (std::size_t i = 0; i < 8; i += 4) {
            u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
            u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
            u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
            u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
        }
        // u[q] holds planes q and q + 4 of frames 0-3, u[4 + q] of frames 4-7.
        __m256i* const out = reinterpret_cast<__m256i*>(planes[0] + j);
        for (std::size_t q = 0; q < 4; ++q) {
            _mm256_storeu_si256(out + 8 * q, _mm256_permute2x128_si256(u[q], u[4 + q], 0x20));
        }
        for (std::size_t q = 0; q < 2; ++q) {
            _mm256_storeu_si256(out + 8 * (4 + q), _mm256_permute2x128_si256(u[q], u[4 + q], 0x31));
        }
    }
    for (std::size_t p = 0; p < 6; ++p) {
        __m256i* const destination = reinterpret_cast<__m256i*>(destinations[p]);
        for (std::size_t j = 0; j < 8; ++j) {
            const __m256i run =
                delivered[p] != 0
                    ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes[p] + 8 * j))
                    : _mm256_setzero_si256();
            _mm256_storeu_si256(destination + j, run);
        }
    }
}

} // namespace
