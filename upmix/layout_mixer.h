// CLayoutMixer: maps the decoder's outputs onto a layout's channels (the surround delay, the back
// surround shared at half power, the LFE) and rounds them to PCM, for both alignments.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sorvex/decoding.h>
#include <sorvex/pcm_samples.h>
#include <sorvex/speaker_layouts.h>

// -3.01 dB: a back surround shared by two speakers keeps its power.
constexpr double kHalfPowerGain = 0.70710678118654752440;

// The most frames the longest surround delay can be, at the highest decoding rate.
constexpr uint32_t kMaxSurroundDelayFrames =
    static_cast<uint32_t>(sorvex::kMaxSurroundDelayMs * sorvex::kDecodingRates.back() / 1000.0);
static_assert(kMaxSurroundDelayFrames == 2880, "30 ms at 96 kHz");

// The frames of a delay in milliseconds at a rate, rounded to the nearest frame.
inline uint32_t SurroundDelayFrames(double delayMs, double rateHz) noexcept
{
    return static_cast<uint32_t>(std::floor(delayMs * rateHz / 1000.0 + 0.5));
}

// Builds a layout's channels, block by block, from the decoder's outputs and the LFE: each
// channel takes its decoder output (at -3 dB where the table says so), the surrounds (the left,
// right and back surround outputs) come out surroundDelay frames late, and the LFE channel takes
// the LFE given with the block. Works on planes: the decoder's outputs as 32-bit samples (the
// object's, full scale 2^31, unless Setup is given another full scale), the layout's channels as
// full-scale floats or doubles.
class CLayoutMixer
{
public:
    // Returns false, and changes nothing, for a delay beyond kMaxSurroundDelayFrames or a full
    // scale that is not positive. sampleFullScale is the decoder sample that stands for 1.0.
    bool Setup(const sorvex::SpeakerLayout& speakerLayout, uint32_t surroundDelay,
               double sampleFullScale = sorvex::kPcmFullScale) noexcept
    {
        if (surroundDelay > kMaxSurroundDelayFrames || !(sampleFullScale > 0.0)) { return false; }
        layout = &speakerLayout;
        delayFrames = surroundDelay;
        fromSample = 1.0 / sampleFullScale;
        Reset();
        return true;
    }

    // Empties the surround delay.
    void Reset() noexcept
    {
        for (std::array<int32_t, kDelayLength>& line : delay) {
            line.fill(0);
        }
        position = 0;
    }

    // decoded: one plane per decoder output in interface order (those the layout does not take
    // may be null); lfe: the LFE plane (may be null when the layout has none); out: one plane
    // per layout channel in file order. Any number of frames.
    template <typename Sample>
    void Mix(const int32_t* const* decoded, const double* lfe, Sample* const* out,
             std::size_t frames) noexcept
    {
        for (std::size_t done = 0; done < frames; done += kChunkFrames) {
            const std::size_t count = frames - done < kChunkFrames ? frames - done : kChunkFrames;
            const std::array<const int32_t*, sorvex::kDecoderOutputs> source =
                ChunkSources(decoded, done, count);
            for (std::size_t c = 0; c < layout->channels; ++c) {
                const sorvex::LayoutChannel& channel = layout->channel[c];
                Sample* destination = out[c] + done;
                if (channel.source == sorvex::DecoderOutput::None) {
                    for (std::size_t i = 0; i < count; ++i) {
                        destination[i] = static_cast<Sample>(lfe[done + i]);
                    }
                    continue;
                }
                const int32_t* from = source[static_cast<std::size_t>(channel.source)];
                if (!channel.halfPower) {
                    for (std::size_t i = 0; i < count; ++i) {
                        destination[i] = static_cast<Sample>(from[i] * fromSample);
                    }
                    continue;
                }
                for (std::size_t i = 0; i < count; ++i) {
                    destination[i] = static_cast<Sample>(from[i] * fromSample * kHalfPowerGain);
                }
            }
        }
    }

    // The same for a host that writes integer PCM: out gets left-justified 32-bit samples at a
    // width of `bits` (8 to 32), as the object's own are. A channel that carries a decoder
    // output as it is keeps its samples exactly; the others are rounded to the width (halves
    // away from zero) and limited to it, and clipped[c] counts the samples limited in channel c.
    void MixPcm(const int32_t* const* decoded, const double* lfe, int32_t* const* out,
                std::size_t frames, uint32_t bits, uint64_t* clipped) noexcept
    {
        const int64_t top = int64_t{1} << (bits - 1);
        const int64_t step = int64_t{1} << (32 - bits);
        for (std::size_t done = 0; done < frames; done += kChunkFrames) {
            const std::size_t count = frames - done < kChunkFrames ? frames - done : kChunkFrames;
            const std::array<const int32_t*, sorvex::kDecoderOutputs> source =
                ChunkSources(decoded, done, count);
            for (std::size_t c = 0; c < layout->channels; ++c) {
                const sorvex::LayoutChannel& channel = layout->channel[c];
                int32_t* destination = out[c] + done;
                if (channel.source != sorvex::DecoderOutput::None && !channel.halfPower) {
                    const int32_t* from = source[static_cast<std::size_t>(channel.source)];
                    for (std::size_t i = 0; i < count; ++i) {
                        destination[i] = from[i];
                    }
                    continue;
                }
                std::array<double, kChunkFrames> values;
                if (channel.source == sorvex::DecoderOutput::None) {
                    for (std::size_t i = 0; i < count; ++i) {
                        values[i] = lfe[done + i];
                    }
                } else {
                    const int32_t* from = source[static_cast<std::size_t>(channel.source)];
                    for (std::size_t i = 0; i < count; ++i) {
                        values[i] = from[i] * fromSample * kHalfPowerGain;
                    }
                }
                clipped[c] += Round(values.data(), count, top, step, destination);
            }
        }
    }

    // Full-scale values to left-justified samples at a width of `bits` (8 to 32), rounded (halves
    // away from zero) and limited to the width: the rounding MixPcm gives the channels it does
    // not copy, for a host that builds a channel of its own. Returns how many were limited.
    static uint64_t RoundToPcm(const double* values, std::size_t count, uint32_t bits,
                               int32_t* out) noexcept
    {
        return Round(values, count, int64_t{1} << (bits - 1), int64_t{1} << (32 - bits), out);
    }

private:
    // Full-scale values to left-justified samples at the width whose full scale is top and whose
    // step is step; returns how many were limited.
    static uint64_t Round(const double* values, std::size_t count, int64_t top, int64_t step,
                          int32_t* out) noexcept
    {
        const double scale = static_cast<double>(top);
        uint64_t limited = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // Held well beyond the range first, so the conversion cannot overflow; NaN is 0.
            const double scaled = values[i] * scale;
            const double bounded = scaled > 4.0 * scale
                                       ? 4.0 * scale
                                       : (scaled < -4.0 * scale ? -4.0 * scale : scaled);
            int64_t q = bounded == bounded
                            ? static_cast<int64_t>(bounded + std::copysign(0.5, bounded))
                            : 0;
            if (q >= top || q < -top) {
                ++limited;
                q = q < 0 ? -top : top - 1;
            }
            out[i] = static_cast<int32_t>(q * step);
        }
        return limited;
    }

    static constexpr std::size_t kFirstSurround = 3; // left, right and back surround follow
    static constexpr std::size_t kSurroundOutputs = 3;
    static constexpr std::size_t kDelayLength = kMaxSurroundDelayFrames + 1;
    static constexpr std::size_t kChunkFrames = 256;

    // The decoder outputs of the chunk that starts at frame done, the surrounds through their
    // delay lines.
    std::array<const int32_t*, sorvex::kDecoderOutputs>
    ChunkSources(const int32_t* const* decoded, std::size_t done, std::size_t count) noexcept
    {
        std::array<const int32_t*, sorvex::kDecoderOutputs> source = {};
        for (std::size_t d = 0; d < sorvex::kDecoderOutputs; ++d) {
            source[d] = decoded[d] != nullptr ? decoded[d] + done : nullptr;
        }
        if (delayFrames != 0) { DelaySurrounds(source, count); }
        return source;
    }

    // Puts the chunk's surrounds into the delay lines and points source at what comes out.
    void DelaySurrounds(std::array<const int32_t*, sorvex::kDecoderOutputs>& source,
                        std::size_t count) noexcept
    {
        for (std::size_t s = 0; s < kSurroundOutputs; ++s) {
            const int32_t* in = source[kFirstSurround + s];
            std::array<int32_t, kDelayLength>& line = delay[s];
            std::size_t at = position;
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t read = (at + kDelayLength - delayFrames) % kDelayLength;
                line[at] = in != nullptr ? in[i] : 0;
                delayed[s][i] = line[read];
                at = at + 1 == kDelayLength ? 0 : at + 1;
            }
            source[kFirstSurround + s] = delayed[s].data();
        }
        position = (position + count) % kDelayLength;
    }

    const sorvex::SpeakerLayout* layout = &sorvex::kSpeakerLayouts[0];
    uint32_t delayFrames = 0;
    double fromSample = 1.0 / sorvex::kPcmFullScale;
    std::size_t position = 0;
    std::array<std::array<int32_t, kDelayLength>, kSurroundOutputs> delay = {};
    std::array<std::array<int32_t, kChunkFrames>, kSurroundOutputs> delayed = {};
};
