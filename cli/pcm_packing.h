// Samples between the tool's left-justified 32-bit values, the object's PCM and float.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sorvex/pcm_samples.h>

namespace sorvex::cli
{

// Packs left-justified samples into the object's PCM of the given width, and back.
void PackPcm(const int32_t* samples, std::size_t count, uint16_t bits, uint8_t* pcm);
void UnpackPcm(const uint8_t* pcm, std::size_t count, uint16_t bits, int32_t* samples);

// A float sample as a left-justified 32-bit value (scaled by 2^31), limited to full scale; NaN,
// which carries no level, is silence.
inline int32_t FloatToSample(float value)
{
    // NaN carries no level: silence, not the full scale that fmin would make of it.
    if (std::isnan(value)) { return 0; }
    // Limited first: 1.0 x 2^31 is one past the largest 32-bit value.
    const double scaled =
        std::fmax(-1.0, std::fmin(1.0, static_cast<double>(value))) * kPcmFullScale;
    return static_cast<int32_t>(std::fmin(scaled, kPcmFullScale - 1.0));
}

// A left-justified sample as a float at full scale 1.0.
inline float SampleToFloat(int32_t sample)
{
    return static_cast<float>(sample * (1.0 / kPcmFullScale));
}

} // namespace sorvex::cli
