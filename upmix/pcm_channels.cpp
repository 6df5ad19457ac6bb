// One channel of interleaved PCM at a time: unpacked, packed and copied, one loop per width.
#include "upmix/pcm_channels.h"

#include <cstring>
#include <sorvex/pcm_samples.h>

namespace
{

// One channel of interleaved PCM to left-justified samples and back, the width a constant of
// each loop so that it unrolls and vectorises.
template <uint32_t Bits>
void UnpackAt(const uint8_t* from, std::size_t stride, std::size_t count, int32_t* to) noexcept
{
    // Samples side by side (an intake unpacked whole) in a loop whose stride is a constant too.
    if (stride == Bits / 8) {
        for (std::size_t i = 0; i < count; ++i) {
            to[i] = sorvex::ReadPcmSample(from + i * (Bits / 8), Bits);
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        to[i] = sorvex::ReadPcmSample(from + i * stride, Bits);
    }
}

template <uint32_t Bits>
void PackAt(const int32_t* from, std::size_t count, uint8_t* to, std::size_t stride) noexcept
{
    for (std::size_t i = 0; i < count; ++i) {
        sorvex::WritePcmSample(to + i * stride, from[i], Bits);
    }
}

// One channel's samples from one interleaved stream to another, as they are.
template <std::size_t Bytes>
void CopyAt(const uint8_t* from, std::size_t fromStride, std::size_t count, uint8_t* to,
            std::size_t toStride) noexcept
{
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(to + i * toStride, from + i * fromStride, Bytes);
    }
}

} // namespace

void CopyChannel(const uint8_t* from, std::size_t fromStride, std::size_t count, uint32_t bits,
                 uint8_t* to, std::size_t toStride) noexcept
{
    switch (bits) {
    case 8:
        return CopyAt<1>(from, fromStride, count, to, toStride);
    case 16:
        return CopyAt<2>(from, fromStride, count, to, toStride);
    case 24:
        return CopyAt<3>(from, fromStride, count, to, toStride);
    default:
        return CopyAt<4>(from, fromStride, count, to, toStride);
    }
}

void UnpackChannel(const uint8_t* from, std::size_t stride, std::size_t count, uint32_t bits,
                   int32_t* to) noexcept
{
    switch (bits) {
    case 8:
        return UnpackAt<8>(from, stride, count, to);
    case 16:
        return UnpackAt<16>(from, stride, count, to);
    case 24:
        return UnpackAt<24>(from, stride, count, to);
    default:
        return UnpackAt<32>(from, stride, count, to);
    }
}

void PackChannel(const int32_t* from, std::size_t count, uint32_t bits, uint8_t* to,
                 std::size_t stride) noexcept
{
    switch (bits) {
    case 8:
        return PackAt<8>(from, count, to, stride);
    case 16:
        return PackAt<16>(from, count, to, stride);
    case 24:
        return PackAt<24>(from, count, to, stride);
    default:
        return PackAt<32>(from, count, to, stride);
    }
}
