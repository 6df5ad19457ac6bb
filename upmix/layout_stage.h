// CLayoutStage: builds a layout the media object does not deliver by itself (an LFE, the back
// surround on two speakers, a surround delay) from the object's output and the input.
#pragma once

#include "upmix/layout_mixer.h"
#include "upmix/lfe_filter.h"
#include "upmix/surround_width.h"
#include "upmix/upmix_settings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sorvex/speaker_layouts.h>

// One stream of file alignment. The LFE is filtered at the input rate from what the object is
// given, so output frame n carries the LFE of input frame n, as the object's channels carry the
// decoding of it; at converted rates it is interpolated to the output rate at the instant of each
// output frame. All memory is taken by Setup. Not copyable.
class CLayoutStage
{
public:
    CLayoutStage() = default;
    CLayoutStage(const CLayoutStage&) = delete;
    CLayoutStage& operator=(const CLayoutStage&) = delete;

    // sampleFullScale: the object's sample that stands for 1.0; inputChunkFrames: the most input
    // frames AddInput is given at once; renderFrames: the most frames Render is given at once.
    // False when the memory cannot be had.
    bool Setup(const UpmixSettings& settings, double sampleFullScale, uint32_t inputChunkFrames,
               uint32_t renderFrames) noexcept;

    // Back to the start of a stream.
    void Reset() noexcept;

    // Stereo input frames as the object is given them, before the output of them.
    void AddInput(const int32_t* stereo, std::size_t frames) noexcept;
    // The input has ended: the LFE of the last frames can be completed.
    void EndInput() noexcept;

    // Frames of the object's output (one plane per decoder output, interface order; those the
    // layout does not take may be null) to the layout's channels (layout order): left-justified
    // samples at `bits`, limited to it and counted in clipped (per layout channel), or floats.
    void Render(const int32_t* const* decoded, std::size_t frames, uint32_t bits,
                int32_t* const* out, uint64_t* clipped) noexcept;
    void Render(const int32_t* const* decoded, std::size_t frames, float* const* out) noexcept;

    // For a host that builds the layout itself where the mixer would only copy, scale and round
    // (no surround delay, no width): the LFE of the next frames (null for a layout without one).
    const double* NextLfe(std::size_t frames) noexcept;

private:
    // Samples first in, first out, in storage of a power-of-two length sized at set-up to more
    // than the object ever holds back.
    class CSampleQueue
    {
    public:
        bool Allocate(std::size_t capacity) noexcept;
        void Clear() noexcept { head = count = 0; }
        std::size_t Size() const noexcept { return count; }
        // Drops the oldest sample when full; the sizes at set-up keep that from happening.
        void Push(double value) noexcept
        {
            if (count == mask + 1) { Drop(1); }
            storage[(head + count) & mask] = value;
            ++count;
        }
        // The i-th sample from the front; i < Size().
        double operator[](std::size_t i) const noexcept { return storage[(head + i) & mask]; }
        void Drop(std::size_t frames) noexcept;
        // Up to `frames` samples from the front to out; the rest of out is silence.
        void Take(double* out, std::size_t frames) noexcept;

    private:
        std::unique_ptr<double[]> storage;
        std::size_t mask = 0;
        std::size_t head = 0;
        std::size_t count = 0;
    };

    void QueueInterpolated() noexcept;
    // The LFE of the next frames into lfePlane; false when the layout has none.
    void TakeLfe(std::size_t frames) noexcept;

    // The layout in doubles, each surround pair widened, then rounded to PCM as the mixer's own
    // PCM is (only with a width).
    void RenderWide(const int32_t* const* decoded, std::size_t frames) noexcept;

    const sorvex::SpeakerLayout* layout = nullptr;
    UpmixSettings::SurroundPairs pairs;
    std::array<CSurroundWidth, 2> widths;
    std::unique_ptr<double[]> widePlanes; // kMaxLayoutChannels planes of renderFrames
    std::size_t wideFrames = 0;
    uint32_t inputRate = 0;
    uint32_t outputRate = 0;
    double fromSample = 0.0;
    double lfeCutoffHz = 0.0;
    double lfeGain = 0.0;
    uint32_t surroundDelayFrames = 0;
    CLfeFilter lfeFilter;
    CLayoutMixer mixer;
    // The LFE at the input rate, from input frame lfeBase on (converted rates only).
    CSampleQueue inputLfe;
    uint64_t lfeBase = 0;
    uint64_t nextOutputFrame = 0; // the next output frame whose LFE is to be queued
    CSampleQueue lfeQueue;        // at the output rate, for the next frames Render is given
    std::unique_ptr<double[]> lfePlane;
};
