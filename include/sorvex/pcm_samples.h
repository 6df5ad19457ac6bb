// The integer PCM the Sorvex object takes and gives: little-endian samples of 8 bits (unsigned,
// 128 is zero), 16, 24 or 32 bits (signed). Standard library only; the object, its converter and
// the tool read and write samples through these functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace sorvex
{

// The sample widths the object decodes at, and its converter converts between, in bits.
inline constexpr std::array<uint32_t, 4> kPcmSampleWidths = {8, 16, 24, 32};

constexpr bool IsPcmSampleWidth(uint32_t bits) noexcept
{
    for (const uint32_t width : kPcmSampleWidths) {
        if (width == bits) { return true; }
    }
    return false;
}

// Full scale of a left-justified sample: ReadPcmSample's value divided by this lies in [-1, 1).
inline constexpr double kPcmFullScale = 2147483648.0; // 2^31

// The byte every byte of a silent stream holds: 128 at 8 bits, 0 at the signed widths.
constexpr uint8_t PcmSilenceByte(uint32_t bits) noexcept
{
    return bits == 8 ? 0x80 : 0x00;
}

// One sample of a width IsPcmSampleWidth accepts, left-justified: its bits at the top of a signed
// 32-bit value, zeros below (a 16-bit sample s reads as s x 65536).
constexpr int32_t ReadPcmSample(const uint8_t* bytes, uint32_t bits) noexcept
{
    uint32_t word = 0;
    switch (bits) {
    case 8:
        word = static_cast<uint32_t>(bytes[0] ^ 0x80u) << 24;
        break;
    case 16:
        word = static_cast<uint32_t>(bytes[0]) << 16 | static_cast<uint32_t>(bytes[1]) << 24;
        break;
    case 24:
        word = static_cast<uint32_t>(bytes[0]) << 8 | static_cast<uint32_t>(bytes[1]) << 16 |
               static_cast<uint32_t>(bytes[2]) << 24;
        break;
    default:
        word = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
               static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        break;
    }
    return static_cast<int32_t>(word); // two's complement: the top bit is the sign
}

// Writes the top `bits` bits of a left-justified value as one sample; the bits below are dropped.
constexpr void WritePcmSample(uint8_t* bytes, int32_t value, uint32_t bits) noexcept
{
    const auto word = static_cast<uint32_t>(value);
    switch (bits) {
    case 8:
        bytes[0] = static_cast<uint8_t>((word >> 24) ^ 0x80u);
        return;
    case 16:
        bytes[0] = static_cast<uint8_t>(word >> 16);
        bytes[1] = static_cast<uint8_t>(word >> 24);
        return;
    case 24:
        bytes[0] = static_cast<uint8_t>(word >> 8);
        bytes[1] = static_cast<uint8_t>(word >> 16);
        bytes[2] = static_cast<uint8_t>(word >> 24);
        return;
    default:
        bytes[0] = static_cast<uint8_t>(word);
        bytes[1] = static_cast<uint8_t>(word >> 8);
        bytes[2] = static_cast<uint8_t>(word >> 16);
        bytes[3] = static_cast<uint8_t>(word >> 24);
        return;
    }
}

// A sample width as a type: a block function hands it to its callback, which can then treat the
// width as a constant (it converts to the width in bits).
template <uint32_t Bits> using PcmWidth = std::integral_constant<uint32_t, Bits>;

// Calls body(PcmWidth<bits>{}) and returns true for a width IsPcmSampleWidth accepts; false, with
// nothing called, for any other. One branch for a whole block, so that the loop inside body runs
// with its width, stride and byte order known.
template <class Body> constexpr bool WithPcmWidth(uint32_t bits, Body&& body) noexcept
{
    switch (bits) {
    case 8:
        body(PcmWidth<8>{});
        return true;
    case 16:
        body(PcmWidth<16>{});
        return true;
    case 24:
        body(PcmWidth<24>{});
        return true;
    case 32:
        body(PcmWidth<32>{});
        return true;
    default:
        return false;
    }
}

// Reads count packed samples of the width from bytes and hands each one, left-justified, to
// take(index, sample, width). False, with nothing read, for a width IsPcmSampleWidth refuses.
template <class Take>
constexpr bool ReadPcmSamples(const uint8_t* bytes, uint32_t bits, std::size_t count,
                              Take&& take) noexcept
{
    return WithPcmWidth(bits, [&](auto width) {
        constexpr std::size_t kBytes = decltype(width)::value / 8;
        for (std::size_t i = 0; i < count; ++i) {
            take(i, ReadPcmSample(bytes + kBytes * i, width), width);
        }
    });
}

// Writes count packed samples of the width to bytes, sample i being the left-justified value
// make(index, width) returns. False, with nothing written, for a width IsPcmSampleWidth refuses.
template <class Make>
constexpr bool WritePcmSamples(uint8_t* bytes, uint32_t bits, std::size_t count,
                               Make&& make) noexcept
{
    return WithPcmWidth(bits, [&](auto width) {
        constexpr std::size_t kBytes = decltype(width)::value / 8;
        for (std::size_t i = 0; i < count; ++i) {
            WritePcmSample(bytes + kBytes * i, make(i, width), width);
        }
    });
}

// The plain forms: count samples between packed bytes and left-justified values.
constexpr bool ReadPcmSamples(const uint8_t* bytes, uint32_t bits, std::size_t count,
                              int32_t* values) noexcept
{
    return ReadPcmSamples(bytes, bits, count,
                          [values](std::size_t i, int32_t sample, auto) { values[i] = sample; });
}

constexpr bool WritePcmSamples(uint8_t* bytes, uint32_t bits, std::size_t count,
                               const int32_t* values) noexcept
{
    return WritePcmSamples(bytes, bits, count, [values](std::size_t i, auto) { return values[i]; });
}

} // namespace sorvex
