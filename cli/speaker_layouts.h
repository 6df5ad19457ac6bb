// Speaker names, output layouts and the speaker-map entries of each layout, as the tool offers
// them on its command line.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sorvex::cli
{

// The decoder's output layouts. The 6-channel layout's sixth channel is the back surround (back
// centre), not a low-frequency channel: the decoder makes no LFE.
struct Layout {
    const char* name;
    int32_t steeredMode; // the direct-fronts mode is this + 4
    uint16_t channels;
    uint32_t defaultMask;
};

// 5.1, 5.0, quad, 3.0 in that order.
const Layout* FindLayout(const std::string& name) noexcept;
// The layout of a decoding mode (0 to 7); null for pass-through.
const Layout* LayoutOfMode(int32_t mode) noexcept;
// "5.1, 5.0, quad, 3.0", for messages.
std::string LayoutNames();

// The speaker bit of an ffmpeg-style name (FL, FR, FC, LFE, BL, BR, FLC, FRC, BC, SL, SR, TC, TFL,
// TFC, TFR, TBL, TBC, TBR; any case); 0 for an unknown name.
uint32_t SpeakerBit(const std::string& name) noexcept;
// The name of one speaker bit ("?" for none).
const char* SpeakerName(uint32_t bit) noexcept;

// Which entries of the object's six-entry speaker map (front left, front right, centre, left
// surround, right surround, back surround) a layout with this many channels uses, in the order
// the user names them. Entries past the channel count are unused.
std::array<int, 6> SpeakerMapEntries(uint16_t channels) noexcept;
// "front left, front right, centre, ...": what each name of --speaker-map stands for.
std::string SpeakerMapMeaning(uint16_t channels);

} // namespace sorvex::cli
