// How float samples (full scale 1.0) stand in the decoder's 32-bit integers, for both alignments.
#pragma once

#include <algorithm>
#include <cstdint>
#include <sorvex/pcm_samples.h>

// Float full scale (1.0) in the decoder's 32-bit integers: 2^28, so floating-point input up to
// 8.0 (+18 dBFS) and the outputs it makes pass unclipped. A float's 24-bit mantissa fits whole
// for every sample of 2^-5 and above; what is lost below that is under 2^-28 (-168 dB).
constexpr double kDecoderFullScale = 268435456.0;

// NaN becomes silence and anything beyond the integers' reach (infinities too) their limit, so
// the upmix and a bypassed input see the same bounded signal.
inline float ConditionFloat(float sample) noexcept
{
    constexpr float kLimit = static_cast<float>(sorvex::kPcmFullScale / kDecoderFullScale);
    sample = sample == sample ? sample : 0.0f;
    return std::min(std::max(sample, -kLimit), kLimit);
}

// A conditioned sample to the decoder; truncation loses nothing a float holds at 2^-5 and above,
// since those scale to whole numbers.
inline int32_t FloatToDecoder(float sample) noexcept
{
    const double scaled = static_cast<double>(sample) * kDecoderFullScale;
    return static_cast<int32_t>(
        std::min(std::max(scaled, -sorvex::kPcmFullScale), sorvex::kPcmFullScale - 1.0));
}

// Exact: a power of two times a 32-bit integer.
inline double DecoderToFloat(int32_t sample) noexcept
{
    return static_cast<double>(sample) * (1.0 / kDecoderFullScale);
}
