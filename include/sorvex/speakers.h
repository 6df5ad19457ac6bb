// The speaker positions of WAVEFORMATEXTENSIBLE (the published SPEAKER_* bits) and the names ffmpeg
// gives them: the one table of speakers the decoding facts, the layouts, the C interface and the
// tool read. Standard library only.
#pragma once

#include <array>
#include <cstdint>

namespace sorvex
{

// One bit per position; a stream's channels come in ascending order of their bits.
namespace speaker
{
inline constexpr uint32_t kFrontLeft = 0x1;
inline constexpr uint32_t kFrontRight = 0x2;
inline constexpr uint32_t kFrontCenter = 0x4;
inline constexpr uint32_t kLowFrequency = 0x8;
inline constexpr uint32_t kBackLeft = 0x10;
inline constexpr uint32_t kBackRight = 0x20;
inline constexpr uint32_t kFrontLeftOfCenter = 0x40;
inline constexpr uint32_t kFrontRightOfCenter = 0x80;
inline constexpr uint32_t kBackCenter = 0x100;
inline constexpr uint32_t kSideLeft = 0x200;
inline constexpr uint32_t kSideRight = 0x400;
inline constexpr uint32_t kTopCenter = 0x800;
inline constexpr uint32_t kTopFrontLeft = 0x1000;
inline constexpr uint32_t kTopFrontCenter = 0x2000;
inline constexpr uint32_t kTopFrontRight = 0x4000;
inline constexpr uint32_t kTopBackLeft = 0x8000;
inline constexpr uint32_t kTopBackCenter = 0x10000;
inline constexpr uint32_t kTopBackRight = 0x20000;
} // namespace speaker

struct SpeakerName {
    uint32_t bit;
    const char* name;
};

// Every position, in bit order, with the name ffmpeg gives it.
inline constexpr std::array<SpeakerName, 18> kSpeakerNames = {{
    {speaker::kFrontLeft, "FL"},
    {speaker::kFrontRight, "FR"},
    {speaker::kFrontCenter, "FC"},
    {speaker::kLowFrequency, "LFE"},
    {speaker::kBackLeft, "BL"},
    {speaker::kBackRight, "BR"},
    {speaker::kFrontLeftOfCenter, "FLC"},
    {speaker::kFrontRightOfCenter, "FRC"},
    {speaker::kBackCenter, "BC"},
    {speaker::kSideLeft, "SL"},
    {speaker::kSideRight, "SR"},
    {speaker::kTopCenter, "TC"},
    {speaker::kTopFrontLeft, "TFL"},
    {speaker::kTopFrontCenter, "TFC"},
    {speaker::kTopFrontRight, "TFR"},
    {speaker::kTopBackLeft, "TBL"},
    {speaker::kTopBackCenter, "TBC"},
    {speaker::kTopBackRight, "TBR"},
}};

// The name of one speaker bit, or null for anything that is not one position of the table.
constexpr const char* NameOfSpeaker(uint32_t bit) noexcept
{
    for (const SpeakerName& row : kSpeakerNames) {
        if (row.bit == bit) { return row.name; }
    }
    return nullptr;
}

} // namespace sorvex
