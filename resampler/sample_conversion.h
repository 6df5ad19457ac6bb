// Conversions between little-endian PCM samples and floats (private to resampler/).
#pragma once

#include <cstdint>

// Converts count samples of a width sorvex::IsPcmSampleWidth accepts at src into floats at dst.
// 8-bit samples are unsigned with 128 as zero; the others are signed. Full scale maps to [-1, 1).
void PcmToFloat(const uint8_t* src, uint32_t bits, uint32_t count, float* dst) noexcept;

// Converts count floats at src into samples of the given width at dst, truncating toward zero
// and limiting to the width's range. Writes nothing for other widths.
void FloatToPcm(const float* src, uint32_t bits, uint32_t count, uint8_t* dst) noexcept;
