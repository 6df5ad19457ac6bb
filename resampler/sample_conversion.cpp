// Conversions between little-endian PCM samples and floats.
#include "resampler/sample_conversion.h"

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

int32_t ReadWord32(const uint8_t* p) noexcept
{
    const uint32_t word = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                          (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(word);
}

} // namespace

bool IsConvertibleWidth(uint32_t bits) noexcept
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

void PcmToFloat(const uint8_t* src, uint32_t bits, uint32_t count, float* dst) noexcept
{
    switch (bits) {
    case 8:
        for (uint32_t i = 0; i < count; ++i) {
            dst[i] = static_cast<float>(static_cast<int32_t>(src[i]) - 128) * kScale8;
        }
        break;
    case 16:
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t word =
                static_cast<uint32_t>(src[2 * i]) | (static_cast<uint32_t>(src[2 * i + 1]) << 8);
            dst[i] = static_cast<float>(static_cast<int16_t>(word)) * kScale16;
        }
        break;
    case 24:
        for (uint32_t i = 0; i < count; ++i) {
            // The three bytes fill the top of a 32-bit word, so the sign comes along.
            const uint8_t* p = src + 3 * i;
            const uint32_t word = (static_cast<uint32_t>(p[0]) << 8) |
                                  (static_cast<uint32_t>(p[1]) << 16) |
                                  (static_cast<uint32_t>(p[2]) << 24);
            dst[i] = static_cast<float>(static_cast<double>(static_cast<int32_t>(word)) * kScale32);
        }
        break;
    case 32:
        for (uint32_t i = 0; i < count; ++i) {
            dst[i] = static_cast<float>(static_cast<double>(ReadWord32(src + 4 * i)) * kScale32);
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
            dst[i] = static_cast<uint8_t>(t + 128);
        }
        break;
    case 16:
        for (uint32_t i = 0; i < count; ++i) {
            const int64_t t =
                TruncateLimited(static_cast<double>(src[i]) * 32768.0, -32768.0, 32767.0);
            const uint32_t word = static_cast<uint32_t>(t);
            dst[2 * i] = static_cast<uint8_t>(word);
            dst[2 * i + 1] = static_cast<uint8_t>(word >> 8);
        }
        break;
    case 24:
        for (uint32_t i = 0; i < count; ++i) {
            // Bits 8 to 31 of the 32-bit sample, lowest first.
            const uint32_t word = ToWord32(src[i]);
            dst[3 * i] = static_cast<uint8_t>(word >> 8);
            dst[3 * i + 1] = static_cast<uint8_t>(word >> 16);
            dst[3 * i + 2] = static_cast<uint8_t>(word >> 24);
        }
        break;
    case 32:
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t word = ToWord32(src[i]);
            dst[4 * i] = static_cast<uint8_t>(word);
            dst[4 * i + 1] = static_cast<uint8_t>(word >> 8);
            dst[4 * i + 2] = static_cast<uint8_t>(word >> 16);
            dst[4 * i + 3] = static_cast<uint8_t>(word >> 24);
        }
        break;
    default:
        break;
    }
}
