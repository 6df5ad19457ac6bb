// What a host must know of Sorvex's decoding: the rates the decoder runs at and the input rates
// the object takes, the decoder's delay, the channels of each mode (count, order and mask) and
// where the built-in converter puts the input's first frame. Standard library only; the decoder,
// the media object, the plugins and the tool take these facts from here, so none can disagree.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sorvex/speakers.h>

namespace sorvex
{

// The rates the decoder runs at, in Hz, ascending; input at one of them is decoded as it is.
inline constexpr std::array<uint32_t, 6> kDecodingRates = {32000, 44100, 48000,
                                                           64000, 88200, 96000};

// Input rates the object takes: the decoding rates, and every rate from kLowestInputRate to
// kHighestInputRate through the built-in converter. The converter handles every ratio these give
// (4000 -> 44100 Hz is an 11x upsampling, 768000 -> 96000 Hz an 8x downsampling), and a rate of
// 0 would make every time and size formula meaningless.
inline constexpr uint32_t kLowestInputRate = 4000;
inline constexpr uint32_t kHighestInputRate = 768000;

// Converted input goes to the next decoding rate above its own, but never to 32000 Hz: taking
// content below 44100 Hz there would lose band.
inline constexpr uint32_t kLowestConversionTarget = 44100;

constexpr bool IsDecodingRate(uint32_t rateHz) noexcept
{
    for (const uint32_t rate : kDecodingRates) {
        if (rate == rateHz) { return true; }
    }
    return false;
}

constexpr bool IsAcceptedInputRate(uint32_t rateHz) noexcept
{
    return rateHz >= kLowestInputRate && rateHz <= kHighestInputRate;
}

// The rate input at rateHz is decoded at: its own when it is a decoding rate, else the next one
// above it from kLowestConversionTarget, and the highest for anything above that.
constexpr uint32_t DecodingRateOf(uint32_t rateHz) noexcept
{
    if (IsDecodingRate(rateHz)) { return rateHz; }
    for (const uint32_t rate : kDecodingRates) {
        if (rate >= kLowestConversionTarget && rate > rateHz) { return rate; }
    }
    return kDecodingRates.back();
}

// The decoder's output is its input this many frames (15 blocks of 64) later; the object's
// end-of-stream drain gives them back.
inline constexpr uint32_t kDecoderDelayFrames = 960;

// A live stream (the C interface's live alignment, the plugins) gives each input frame back this
// many frames later: the decoder's delay plus the one block of 64 frames gathered before it can
// decode, whatever the caller's block sizes.
inline constexpr uint32_t kLiveLatencyFrames = kDecoderDelayFrames + 64;

// Decoder modes: -1 copies the input unchanged; 0 to 3 derive the front pair through the
// steering, 4 to 7 (the same channels, kDirectFrontsOffset higher) carry the input on it.
inline constexpr int32_t kPassThroughMode = -1;
inline constexpr int32_t kLastMode = 7;
inline constexpr int32_t kDirectFrontsOffset = 4;

constexpr bool IsDecodingMode(int32_t mode) noexcept
{
    return mode >= 0 && mode <= kLastMode;
}

// The decoder's six outputs in plane order, the order the object stores a speaker map in.
inline constexpr std::size_t kPlaneCount = 6;
inline constexpr uint32_t kPlaneFrontLeft = 0;
inline constexpr uint32_t kPlaneFrontRight = 1;
inline constexpr uint32_t kPlaneLeftSurround = 2;
inline constexpr uint32_t kPlaneRightSurround = 3;
inline constexpr uint32_t kPlaneCenter = 4;
inline constexpr uint32_t kPlaneBackSurround = 5;

// The plane of each entry of a speaker map as ISurroundDecoderSettings takes it (interface order:
// front left, front right, centre, left surround, right surround, back surround).
inline constexpr std::array<uint32_t, kPlaneCount> kPlaneOfMapEntry = {
    kPlaneFrontLeft,    kPlaneFrontRight,    kPlaneCenter,
    kPlaneLeftSurround, kPlaneRightSurround, kPlaneBackSurround};

// The speaker-map entry (interface order) of a plane: the inverse of kPlaneOfMapEntry.
constexpr uint32_t MapEntryOfPlane(uint32_t plane) noexcept
{
    for (uint32_t entry = 0; entry < kPlaneCount; ++entry) {
        if (kPlaneOfMapEntry[entry] == plane) { return entry; }
    }
    return 0;
}

// Six speaker bits (<sorvex/speakers.h>), one per decoder output, 0 for none: a speaker map. The
// object stores it in plane order; ISurroundDecoderSettings takes it in interface order.
using SpeakerMap = std::array<uint32_t, kPlaneCount>;

// The speaker each plane is delivered as without a speaker map, in plane order. The sixth
// channel is a back centre, not a low-frequency channel.
inline constexpr SpeakerMap kPlaneSpeakers = {speaker::kFrontLeft,   speaker::kFrontRight,
                                              speaker::kBackLeft,    speaker::kBackRight,
                                              speaker::kFrontCenter, speaker::kBackCenter};

// The channels a mode delivers: how many, their speakers without a speaker map, and the plane
// each channel carries. An extensible stream's channels come in ascending order of their speaker
// bits, so `planes` is in that order.
struct ModeChannels {
    uint32_t channels;
    uint32_t channelMask;
    std::array<uint32_t, kPlaneCount> planes; // the first `channels` are used

    constexpr bool UsesPlane(uint32_t plane) const noexcept
    {
        for (uint32_t c = 0; c < channels; ++c) {
            if (planes[c] == plane) { return true; }
        }
        return false;
    }
};

namespace decoding_detail
{
// A mode's channels from the planes it fills: the mask and the order follow from the speakers.
constexpr ModeChannels FromPlanes(const std::array<bool, kPlaneCount>& filled) noexcept
{
    ModeChannels result{0, 0, {}};
    for (uint32_t p = 0; p < kPlaneCount; ++p) {
        if (!filled[p]) { continue; }
        result.channelMask |= kPlaneSpeakers[p];
        uint32_t at = result.channels++;
        while (at > 0 && kPlaneSpeakers[result.planes[at - 1]] > kPlaneSpeakers[p]) {
            result.planes[at] = result.planes[at - 1];
            --at;
        }
        result.planes[at] = p;
    }
    return result;
}
} // namespace decoding_detail

// By mode % 4 (modes 0/4, 1/5, 2/6, 3/7), in plane order FL FR LS RS C BS: all six planes;
// all but the back surround; the fronts and surrounds; the fronts and the centre.
inline constexpr std::array<ModeChannels, 4> kModeChannels = {{
    decoding_detail::FromPlanes({true, true, true, true, true, true}),
    decoding_detail::FromPlanes({true, true, true, true, true, false}),
    decoding_detail::FromPlanes({true, true, true, true, false, false}),
    decoding_detail::FromPlanes({true, true, false, false, true, false}),
}};

// The channels of a decoding mode; null for pass-through and for a mode outside -1 to 7.
constexpr const ModeChannels* ChannelsOfMode(int32_t mode) noexcept
{
    if (!IsDecodingMode(mode)) { return nullptr; }
    return &kModeChannels[static_cast<std::size_t>(mode % kDirectFrontsOffset)];
}

// The channels of the modes with this channel count (3 to 6); null for any other count.
constexpr const ModeChannels* ChannelsOfCount(uint32_t channels) noexcept
{
    for (const ModeChannels& mode : kModeChannels) {
        if (mode.channels == channels) { return &mode; }
    }
    return nullptr;
}

// Output channels of a decoding mode (6, 5, 4, 3 for modes 0/4, 1/5, 2/6, 3/7); 0 for any other.
constexpr uint32_t ChannelCountOfMode(int32_t mode) noexcept
{
    const ModeChannels* const channels = ChannelsOfMode(mode);
    return channels == nullptr ? 0 : channels->channels;
}

// The built-in converter, for input that is not at a decoding rate: an interpolator over a kernel
// of kConverterTaps input frames, read from a table of kConverterTableEntriesPerFrame entries
// per frame, whose peak lies kConverterKernelHalfSpan frames back from the newest. Taking a rate
// down (input above the decoding rate) the object stretches the kernel over trunc(8 x step) taps
// (step = input frames per output frame, as the converter holds it in single precision) so that
// nothing above the new Nyquist limit folds back into the band.
inline constexpr uint32_t kConverterTaps = 8;
inline constexpr uint32_t kConverterTableEntriesPerFrame = 512;
inline constexpr uint32_t kConverterKernelHalfSpan = 4;

// The converter's gain in its passband (-0.5 dB: the kernel's values at whole-frame spacing sum
// to 495192 / 2^19 at every offset). Converted input reaches the decoder at this gain, so a host
// that adds anything made from the unconverted input (an LFE) gives it this gain too.
inline constexpr double kConverterPassbandGain = 495192.0 / 524288.0;

constexpr bool ConverterStretchesKernel(uint32_t inputRate, uint32_t decodingRate) noexcept
{
    return inputRate > decodingRate;
}

// The input frame, fractional when the kernel is stretched, that the converter's first output
// stands for: 3 when it takes a rate up, trunc(8 x step) - 1 - 4 x step when it takes one down
// (7 at 192000 Hz).
inline double ConverterDelayFrames(uint32_t inputRate, uint32_t outputRate) noexcept
{
    if (!ConverterStretchesKernel(inputRate, outputRate)) {
        return static_cast<double>(kConverterTaps - 1 - kConverterKernelHalfSpan);
    }
    // The converter's own single-precision step and table spacing, so the rule matches it.
    const double quotient = static_cast<double>(outputRate) / inputRate;
    const auto step = static_cast<float>(1.0 / quotient);
    const auto ratio = static_cast<float>(quotient);
    const double entries = kConverterTableEntriesPerFrame;
    const auto spacing = static_cast<float>(static_cast<double>(ratio) * entries);
    const double taps = std::trunc(static_cast<double>(kConverterTaps) * static_cast<double>(step));
    return taps - 1.0 - kConverterKernelHalfSpan * entries / static_cast<double>(spacing);
}

// How a host lines the output up with its input at a converted rate: leadFrames of silence fed
// ahead of the input, and skipFrames output frames dropped after the decoder's delay, put the
// input's first frame on the first output frame kept.
struct ConverterAlignment {
    uint32_t leadFrames = 0;
    uint32_t skipFrames = 0;
};

// lead = delay + skip x step; the delay is fractional when the kernel is stretched, so the skip
// (below 2048, within which any ratio of these rates repeats its fractional pattern) that makes
// lead nearest a whole frame is taken.
inline ConverterAlignment AlignToConverter(uint32_t inputRate, uint32_t outputRate) noexcept
{
    constexpr uint32_t kMostSkip = 2048;
    const double delay = ConverterDelayFrames(inputRate, outputRate);
    const double step = static_cast<double>(inputRate) / outputRate;
    ConverterAlignment best{static_cast<uint32_t>(std::lround(delay)), 0};
    double bestError = std::fabs(std::round(delay) - delay);
    for (uint32_t skip = 1; skip < kMostSkip && bestError > 1e-9; ++skip) {
        const double lead = delay + skip * step;
        const double error = std::fabs(std::round(lead) - lead);
        if (error < bestError - 1e-12) {
            best = {static_cast<uint32_t>(std::lround(lead)), skip};
            bestError = error;
        }
    }
    return best;
}

} // namespace sorvex
