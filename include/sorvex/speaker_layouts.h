// The speaker layouts Sorvex writes, as a host reads them: each layout's name, decoder mode and
// channels in file order (each channel's speaker and the decoder output it carries), and the
// ranges of the LFE and the surround delay a layout is built with. Standard library only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <sorvex/decoding.h>
#include <sorvex/speakers.h>

namespace sorvex
{

// The decoder's outputs in interface order, as ISurroundDecoderSettings numbers them.
enum class DecoderOutput : int8_t {
    FrontLeft = 0,
    FrontRight = 1,
    Center = 2,
    LeftSurround = 3,
    RightSurround = 4,
    BackSurround = 5,
    None = -1, // the channel is the LFE, made from the input
};

constexpr std::size_t kDecoderOutputs = kPlaneCount;
constexpr std::size_t kMaxLayoutChannels = 8;

// One channel of a layout: its speaker, the decoder output it carries (or None for the LFE), and
// whether it carries it at half power.
struct LayoutChannel {
    uint32_t speaker;
    DecoderOutput source;
    bool halfPower;
};

// A layout: its name, the decoder mode with steered fronts (direct fronts add 4), and its
// channels in file order, which is the order of their speaker bits. The count and the mask are
// those of the channels (layout_detail::FromChannels works them out).
struct SpeakerLayout {
    const char* name;
    int32_t steeredMode;
    uint16_t channels;
    uint32_t channelMask;
    std::array<LayoutChannel, kMaxLayoutChannels> channel; // the first `channels` are used

    // True when the layout takes its channels from the decoder as they come (the object's own
    // mask and order), so a host needs no mixer for it.
    constexpr bool IsDecoderLayout() const noexcept
    {
        for (std::size_t c = 0; c < channels; ++c) {
            if (channel[c].source == DecoderOutput::None || channel[c].halfPower) { return false; }
        }
        return true;
    }
    constexpr bool HasLfe() const noexcept { return (channelMask & speaker::kLowFrequency) != 0; }
    // True when a channel carries a surround output (left, right or back), which a surround
    // delay shifts.
    constexpr bool HasSurrounds() const noexcept
    {
        for (std::size_t c = 0; c < channels; ++c) {
            const DecoderOutput source = channel[c].source;
            if (source == DecoderOutput::LeftSurround || source == DecoderOutput::RightSurround ||
                source == DecoderOutput::BackSurround) {
                return true;
            }
        }
        return false;
    }
};

namespace layout_detail
{
constexpr LayoutChannel Ch(uint32_t bit, DecoderOutput source, bool halfPower = false)
{
    return {bit, source, halfPower};
}
constexpr LayoutChannel kFL = Ch(speaker::kFrontLeft, DecoderOutput::FrontLeft);
constexpr LayoutChannel kFR = Ch(speaker::kFrontRight, DecoderOutput::FrontRight);
constexpr LayoutChannel kFC = Ch(speaker::kFrontCenter, DecoderOutput::Center);
constexpr LayoutChannel kLFE = Ch(speaker::kLowFrequency, DecoderOutput::None);
constexpr LayoutChannel kNone = Ch(0, DecoderOutput::None);

// A layout of these channels in file order: its count and mask are theirs, the unused rows kNone.
constexpr SpeakerLayout FromChannels(const char* name, int32_t steeredMode,
                                     std::initializer_list<LayoutChannel> channels) noexcept
{
    SpeakerLayout layout{name, steeredMode, 0, 0, {}};
    for (std::size_t c = 0; c < kMaxLayoutChannels; ++c) {
        layout.channel[c] = kNone;
    }
    for (const LayoutChannel& channel : channels) {
        layout.channel[layout.channels++] = channel;
        layout.channelMask |= channel.speaker;
    }
    return layout;
}

// The layout a steered mode delivers by itself: the mode's channels, in its order.
constexpr SpeakerLayout OfMode(const char* name, int32_t steeredMode) noexcept
{
    const ModeChannels& mode = *ChannelsOfMode(steeredMode);
    SpeakerLayout layout = FromChannels(name, steeredMode, {});
    for (std::size_t c = 0; c < mode.channels; ++c) {
        const uint32_t plane = mode.planes[c];
        layout.channel[layout.channels++] =
            Ch(kPlaneSpeakers[plane], static_cast<DecoderOutput>(MapEntryOfPlane(plane)));
        layout.channelMask |= kPlaneSpeakers[plane];
    }
    return layout;
}
} // namespace layout_detail

// Every layout, the default first. 5.1 takes the five-channel mode: its surrounds keep the left
// and right surround apart, where folding the six-channel mode's back surround into them would
// blur them (see the README's measurements). 7.1 and 6.1 take the six-channel mode and put its
// back surround behind the listener. Hexagonal, 5.0, quad and 3.0 are modes 0 to 3 as the object
// delivers them, so their channels, order and mask are the modes' own (<sorvex/decoding.h>).
inline constexpr std::array<SpeakerLayout, 7> kSpeakerLayouts = {{
    layout_detail::FromChannels(
        "5.1", 1,
        {layout_detail::kFL, layout_detail::kFR, layout_detail::kFC, layout_detail::kLFE,
         layout_detail::Ch(speaker::kBackLeft, DecoderOutput::LeftSurround),
         layout_detail::Ch(speaker::kBackRight, DecoderOutput::RightSurround)}),
    layout_detail::FromChannels(
        "7.1", 0,
        {layout_detail::kFL, layout_detail::kFR, layout_detail::kFC, layout_detail::kLFE,
         layout_detail::Ch(speaker::kBackLeft, DecoderOutput::BackSurround, true),
         layout_detail::Ch(speaker::kBackRight, DecoderOutput::BackSurround, true),
         layout_detail::Ch(speaker::kSideLeft, DecoderOutput::LeftSurround),
         layout_detail::Ch(speaker::kSideRight, DecoderOutput::RightSurround)}),
    layout_detail::FromChannels(
        "6.1", 0,
        {layout_detail::kFL, layout_detail::kFR, layout_detail::kFC, layout_detail::kLFE,
         layout_detail::Ch(speaker::kBackCenter, DecoderOutput::BackSurround),
         layout_detail::Ch(speaker::kSideLeft, DecoderOutput::LeftSurround),
         layout_detail::Ch(speaker::kSideRight, DecoderOutput::RightSurround)}),
    layout_detail::OfMode("hexagonal", 0),
    layout_detail::OfMode("5.0", 1),
    layout_detail::OfMode("quad", 2),
    layout_detail::OfMode("3.0", 3),
}};

// What the channel lists give the three layouts the object does not deliver by itself.
static_assert(kSpeakerLayouts[0].channels == 6 && kSpeakerLayouts[0].channelMask == 0x3F, "5.1");
static_assert(kSpeakerLayouts[1].channels == 8 && kSpeakerLayouts[1].channelMask == 0x63F, "7.1");
static_assert(kSpeakerLayouts[2].channels == 7 && kSpeakerLayouts[2].channelMask == 0x70F, "6.1");

// The layout of a name, or null.
constexpr const SpeakerLayout* FindSpeakerLayout(const char* name) noexcept
{
    for (const SpeakerLayout& layout : kSpeakerLayouts) {
        std::size_t i = 0;
        while (layout.name[i] != '\0' && layout.name[i] == name[i]) {
            ++i;
        }
        if (layout.name[i] == name[i]) { return &layout; }
    }
    return nullptr;
}

// The LFE's cut-off, in Hz.
inline constexpr double kLfeCutoffMinHz = 40.0;
inline constexpr double kLfeCutoffMaxHz = 250.0;
inline constexpr double kLfeCutoffDefaultHz = 120.0;

// The LFE's level, in dB.
inline constexpr double kLfeLevelMinDb = -60.0;
inline constexpr double kLfeLevelMaxDb = 20.0;

// The longest surround delay.
inline constexpr double kMaxSurroundDelayMs = 30.0;

} // namespace sorvex
