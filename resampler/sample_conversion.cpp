// Conversions between little-endian PCM samples and floats.
#include "resampler/sample_conversion.h"

#include "sorvex/pcm_samples.h"

#include <cstddef>

namespace
{

constexpr float kScale8 = 0.0078125f;           // 2^-7
constexpr float kScale16 = 0.000030517578125f;  // 2^-15
constexpr double kScale32 = 1.0 / 2147483648.0; // 2^-31

// trunc(x) limited to [low, high]; a NaN becomes low, so no cast ever sees an unrepresentable
// value.
int64_t TruncateLimited(double x, double low, double high) noexcept
{
    if (!(x > low)) { return static_cast<int64_t>(low); }
    if (x >= high) { return static_cast<int64_t>(high); }
    return static_cast<int64_t>(x);
}

double LimitUnit(float v) noexcept
{
    const double x = static_cast<double>(v);
    if (!(x > -1.0)) { return -1.0; }
    return x < 1.0 ? x : 1.0;
}

// The 24- and 32-bit rules limit the float to +-1 first, then the integer to 32 bits.
uint32_t ToWord32(float v) noexcept
{
    const int64_t t = TruncateLimited(LimitUnit(v) * 2147483648.0, -2147483648.0, 2147483647.0);
    return static_cast<uint32_t>(t); // two's complement bits of t
}

// A limited integer of the width's own range, as the left-justified sample it is.
int32_t LeftJustified(int64_t value, uint32_t bits) noexcept
{
    return static_cast<int32_t>(static_cast<uint32_t>(value) << (32 - bits));
}

} // namespace

void PcmToFloat(const uint8_t* src, uint32_t bits, uint32_t count, float* dst) noexcept
{
    // The left-justified samples divide exactly (their low bits are zero) to the 8- and 16-bit
    // integers, whose products with the float scales are exact.
    switch (bits) {
    case 8:
        for (uint32_t i = 0; i < count; ++i) {
            dst[i] = static_cast<float>(sorvex::ReadPcmSample(src + i, 8) / (1 << 24)) * kScale8;
        }
        break;
    case 16:
        for (uint32_t i = 0; i < count; ++i) {
            dst[i] =
                static_cast<float>(sorvex::ReadPcmSample(src + 2 * i, 16) / (1 << 16)) * kScale16;
        }
        break;
    case 24:
    case 32:
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t sample = sorvex::ReadPcmSample(src + std::size_t{bits / 8} * i, bits);
            dst[i] = static_cast<float>(static_cast<double>(sample) * kScale32);
        }
        break;
    default:
        break;
    }
}

void FloatToPcm(const float* src, uint32_t bits, uint32_t count, uint8_t* dst) noexcept
{
    switch (bits) {
    case 8:
        for (uint32_t i = 0; i < count; ++i) {
            const int64_t t = TruncateLimited(static_cast<double>(src[i]) * 128.0, -128.0, 127.0);
            sorvex::WritePcmSample(dst + i, LeftJustified(t, 8), 8);
        }
        break;
    case 16:
        for (uint32_t i = 0; i < count; ++i) {
            const int64_t t =
                TruncateLimited(static_cast<double>(src[i]) * 32768.0, -32768.0, 32767.0);
            sorvex::WritePcmSample(dst + 2 * i, LeftJustified(t, 16), 16);
        }
        break;
    case 24:
    case 32:
        // The 24-bit sample is bits 8 to 31 of the 32-bit one.
        for (uint32_t i = 0; i < count; ++i) {
            const auto sample = static_cast<int32_t>(ToWord32(src[i]));
            sorvex::WritePcmSample(dst + std::size_t{bits / 8} * i, sample, bits);
        }
        break;
    default:
        break;
    }
}
