// Conversions between little-endian PCM samples and floats.
#include "resampler/sample_conversion.h"

#include "sorvex/pcm_samples.h"

#include <cstddef>

namespace
{

constexpr float kScale8 = 0.0078125f;                    // 2^-7
constexpr float kScale16 = 0.000030517578125f;           // 2^-15
constexpr double kScale32 = 1.0 / sorvex::kPcmFullScale; // 2^-31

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
    const int64_t t =
        TruncateLimited(LimitUnit(v) * sorvex::kPcmFullScale, -sorvex::kPcmFullScale, 2147483647.0);
    return static_cast<uint32_t>(t); // two's complement bits of t
}

// A limited integer of the width's own range, as the left-justified sample it is.
int32_t LeftJustified(int64_t value, uint32_t bits) noexcept
{
    return static_cast<int32_t>(static_cast<uint32_t>(value) << (32 - bits));
}

// A left-justified sample as a float in [-1, 1). The left-justified 8- and 16-bit samples divide
// exactly (their low bits are zero) to their integers, whose products with the float scales are
// exact.
float ToFloat(int32_t sample, uint32_t bits) noexcept
{
    switch (bits) {
    case 8:
        return static_cast<float>(sample / (1 << 24)) * kScale8;
    case 16:
        return static_cast<float>(sample / (1 << 16)) * kScale16;
    default:
        return static_cast<float>(static_cast<double>(sample) * kScale32);
    }
}

// A float as the left-justified sample of the width, truncated toward zero and limited to the
// width's range. The 24-bit sample is bits 8 to 31 of the 32-bit one.
int32_t FromFloat(float v, uint32_t bits) noexcept
{
    switch (bits) {
    case 8:
        return LeftJustified(TruncateLimited(static_cast<double>(v) * 128.0, -128.0, 127.0), 8);
    case 16:
        return LeftJustified(TruncateLimited(static_cast<double>(v) * 32768.0, -32768.0, 32767.0),
                             16);
    default:
        return static_cast<int32_t>(ToWord32(v));
    }
}

} // namespace

void PcmToFloat(const uint8_t* src, uint32_t bits, uint32_t count, float* dst) noexcept
{
    sorvex::ReadPcmSamples(src, bits, count, [dst](std::size_t i, int32_t sample, auto width) {
        dst[i] = ToFloat(sample, width);
    });
}

void FloatToPcm(const float* src, uint32_t bits, uint32_t count, uint8_t* dst) noexcept
{
    sorvex::WritePcmSamples(dst, bits, count,
                            [src](std::size_t i, auto width) { return FromFloat(src[i], width); });
}
