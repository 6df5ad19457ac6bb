// CRateConverter: converts interleaved PCM between sample rates and sample widths.
#pragma once

#include "platform/wave_format.h"
#include "platform/win_base.h"

#include <array>
#include <cstdint>

// Converts a stream of interleaved little-endian PCM frames (8-bit unsigned, 16-, 24- or 32-bit
// signed) from one rate and width to another, keeping the channel count. The rate change is an
// 8-tap table-driven interpolator (or, when asked for and downsampling, a stretched kernel that
// band-limits to the output rate) working on floats with double sums. Between calls it keeps the
// fractional read position and the last few input frames, so consecutive buffers join without a
// seam. It allocates nothing, has no lock of its own (the owner serialises every call) and must
// not be copied: it carries about 100 KB of fixed work areas as members, so that Convert needs no
// large stack frame.
//
// Bounds on extreme formats (Convert never reads or writes outside src, dst within the
// GetMaxOutputSize bound, its work areas or the held-frame store):
// - With no change configured Convert is a byte copy whatever the rates, and GetMaxOutputSize
//   is inputBytes + 1024.
// - A rate of 0 on either side (with a change configured) converts nothing: dstBytes 0,
//   consumedBytes 0; GetMaxOutputSize then returns 1024, as for a width of 0. Widths other than
//   8, 16, 24 and 32, and 0 channels, also convert nothing.
// - Chunks are at most 511 frames and are cut smaller when needed, so that the held frames plus
//   one chunk fit the 8192-sample float area and one chunk's output fits the 8192-sample output
//   area. Upsampling by more than about 8 (stereo) therefore runs in smaller chunks; when even
//   a one-frame chunk could overflow the output area (output rate above (8192 / channels - 2)
//   x the input rate, 4094 x for stereo), nothing is converted.
// - Held frames never exceed min(1023, 8192 / input frame bytes). The stretched kernel's tap
//   count trunc(8 x step) is limited to that plus one, and to half the frames of the float area
//   (1024 taps for stereo, that is below 1/128 of the input rate); past the limit the kernel
//   stops stretching: it band-limits to 8 / taps of the input rate, so the output may alias,
//   while its gain stays right. A format that cannot hold the 7 frames of the plain kernel (more
//   than 292 channels at 32 bits) converts nothing.
// - Downsampling by more than the kernel length (plain kernel, step above 8) skips input frames
//   that no output needs; the read position may then stay above 1 between calls.
// - The output of one call never exceeds GetMaxOutputSize(srcBytes) bytes. Only when the 1024
//   bytes of slack are under about three output frames (frames over 340 bytes), or for calls of
//   hundreds of millions of frames, can that bound cut a call short; consumedBytes then reports
//   how far it got.
class CRateConverter
{
public:
    static constexpr uint32_t kHeldDataBytes = 8192;
    static constexpr uint32_t kWorkSamples = 8192;

    // Constructs a converter that copies, with every format field zeroed.
    CRateConverter() noexcept;
    CRateConverter(const CRateConverter&) = delete;
    CRateConverter& operator=(const CRateConverter&) = delete;
    CRateConverter(CRateConverter&&) = delete;
    CRateConverter& operator=(CRateConverter&&) = delete;

    // Restarts the stream: read position 0, no held frames, both change flags clear (a plain
    // copy). Leaves the format fields alone. Returns S_OK.
    HRESULT Reset() noexcept;

    // Takes the channel count (input), rates and widths of the two formats; the stretched kernel
    // is used when stretchOnDownsample is non-zero and the output rate is below the input rate.
    // Restarts the read position and keeps the held frames, except when the input channel count
    // or width changed or no rate change remains (none kept) or the new kernel has fewer taps
    // (the newest taps - 1 kept). Returns S_OK, or E_POINTER for a null format.
    HRESULT Setup(const WAVEFORMATEX* input, const WAVEFORMATEX* output,
                  int32_t stretchOnDownsample) noexcept;

    // Byte bound on the output of Convert for inputBytes of input: trunc(inputBytes x
    // (outputBits x outputRate) / (inputBits x inputRate)) + 1024, limited to 0xFFFFFFFF.
    // Returns S_OK, or E_POINTER for a null outputBytes. Call after Setup.
    HRESULT GetMaxOutputSize(uint32_t inputBytes, uint32_t* outputBytes) const noexcept;

    // Converts the whole input frames of src into dst. *dstBytes is the capacity of dst on entry
    // (honoured by the plain copy; otherwise dst must hold GetMaxOutputSize(srcBytes) bytes) and
    // the bytes written, always whole frames, on return. *consumedBytes receives the input bytes
    // taken (a trailing partial frame is neither taken nor kept). Returns S_OK, or E_POINTER for
    // null counts, or a null buffer with srcBytes above 0.
    HRESULT Convert(const uint8_t* src, uint32_t srcBytes, uint8_t* dst, uint32_t* dstBytes,
                    uint32_t* consumedBytes) noexcept;

private:
    friend struct RateConverterProbe; // lets the tests read the held state

    uint16_t channels = 0;
    uint16_t inputBits = 0;
    uint32_t inputRate = 0;
    uint16_t outputBits = 0;
    uint32_t outputRate = 0;
    int32_t stretchOnDownsample = 0;
    double position = 0.0;
    float ratio = 0.0f;
    float step = 0.0f;
    int32_t rateChange = 0;
    int32_t widthChange = 0;
    uint32_t heldFrames = 0;
    std::array<uint8_t, kHeldDataBytes> heldData{};

    // Derived by Setup: the kernel form and the limits that keep every chunk inside the areas.
    int32_t convertible = 0;    // formats Convert can work on when a change is configured
    int32_t stretched = 0;      // the stretched kernel form is in use
    uint32_t taps = 8;          // L
    float kernelSpacing = 0.0f; // table entries per input frame of the stretched kernel
    float kernelGain = 0.0f;    // factor on the stretched kernel's sum
    uint32_t heldLimit = 0;     // most frames heldData may carry
    uint32_t workFrames = 0;    // frames the float areas hold

    void ChooseKernel() noexcept;
    uint32_t ChunkLimit(uint32_t held, uint32_t allowedFrames) const noexcept;
    void ResampleFrames(uint32_t frames, uint32_t capacity, uint32_t* produced,
                        uint32_t* used) noexcept;
    void KeepHeldFrames(uint32_t frames, uint32_t used, uint32_t inFrameBytes) noexcept;
    uint32_t InterpolateChannel(uint32_t ch, uint32_t frames, uint32_t capacity) noexcept;
    float PlainTap(const float* newest, double f) const noexcept;
    float StretchedTap(const float* newest, double f) const noexcept;

    // Work areas of Convert: raw held frames and one chunk, their floats, the output floats.
    std::array<uint8_t, kWorkSamples * 4> rawArea{};
    std::array<float, kWorkSamples> inputFloats{};
    std::array<float, kWorkSamples> outputFloats{};
};
