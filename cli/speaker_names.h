// Speaker and layout names, and the speaker-map entries of each layout, as the tool offers them
// on its command line and in its help text.
#pragma once

#include <array>
#include <cstdint>
#include <sorvex/speaker_layouts.h>
#include <string>

namespace sorvex::cli
{

// The layout of a --layout name (the public table's); null for an unknown name.
const SpeakerLayout* FindLayout(const std::string& name) noexcept;
// The layout a decoding mode (0 to 7) delivers by itself, the object's own channels; null for
// pass-through.
const SpeakerLayout* LayoutOfMode(int32_t mode) noexcept;
// "5.1, 7.1, ...", every layout in table order, for messages.
std::string LayoutNames();
// "FL,FR,FC,LFE,BL,BR": a layout's channels in file order, for the help text.
std::string LayoutChannelNames(const SpeakerLayout& layout);

// The speaker bit of an ffmpeg-style name (FL, FR, FC, LFE, BL, BR, FLC, FRC, BC, SL, SR, TC, TFL,
// TFC, TFR, TBL, TBC, TBR; any case); 0 for an unknown name.
uint32_t SpeakerBit(const std::string& name) noexcept;
// The name of one speaker bit ("?" for none).
const char* SpeakerName(uint32_t bit) noexcept;

// Which entries of the object's six-entry speaker map (front left, front right, centre, left
// surround, right surround, back surround) a layout with this many channels uses, in the order
// the user names them. Entries past the channel count are unused.
std::array<int, 6> SpeakerMapEntries(uint16_t channels) noexcept;
// "front left, front right, centre, ...": what each name of --speaker-map stands for in a layout
// the object delivers by itself (by its channel count), or in any layout (by its channels).
std::string SpeakerMapMeaning(uint16_t channels);
std::string SpeakerMapMeaning(const SpeakerLayout& layout);

} // namespace sorvex::cli
