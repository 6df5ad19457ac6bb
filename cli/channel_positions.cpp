// The speaker each libsndfile channel position stands for, by the interface's speaker names.
#include "cli/channel_positions.h"

#include <array>
#include <sndfile.h>
#include <sorvex/upmix.h>
#include <utility>

namespace sorvex::cli
{
namespace
{

// The first row of each speaker is the position it is written as.
const std::array<std::pair<int, const char*>, 21> kPositionSpeakers = {{
    {SF_CHANNEL_MAP_LEFT, "FL"},
    {SF_CHANNEL_MAP_RIGHT, "FR"},
    {SF_CHANNEL_MAP_CENTER, "FC"},
    {SF_CHANNEL_MAP_FRONT_LEFT, "FL"},
    {SF_CHANNEL_MAP_FRONT_RIGHT, "FR"},
    {SF_CHANNEL_MAP_FRONT_CENTER, "FC"},
    {SF_CHANNEL_MAP_LFE, "LFE"},
    {SF_CHANNEL_MAP_REAR_LEFT, "BL"},
    {SF_CHANNEL_MAP_REAR_RIGHT, "BR"},
    {SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, "FLC"},
    {SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER, "FRC"},
    {SF_CHANNEL_MAP_REAR_CENTER, "BC"},
    {SF_CHANNEL_MAP_SIDE_LEFT, "SL"},
    {SF_CHANNEL_MAP_SIDE_RIGHT, "SR"},
    {SF_CHANNEL_MAP_TOP_CENTER, "TC"},
    {SF_CHANNEL_MAP_TOP_FRONT_LEFT, "TFL"},
    {SF_CHANNEL_MAP_TOP_FRONT_CENTER, "TFC"},
    {SF_CHANNEL_MAP_TOP_FRONT_RIGHT, "TFR"},
    {SF_CHANNEL_MAP_TOP_REAR_LEFT, "TBL"},
    {SF_CHANNEL_MAP_TOP_REAR_CENTER, "TBC"},
    {SF_CHANNEL_MAP_TOP_REAR_RIGHT, "TBR"},
}};

} // namespace

uint32_t SpeakerOfPosition(int position) noexcept
{
    for (const auto& [row, speaker] : kPositionSpeakers) {
        if (row == position) { return sorvex_speaker_bit(speaker); }
    }
    return 0;
}

int PositionOfSpeaker(uint32_t speaker) noexcept
{
    for (const auto& [position, name] : kPositionSpeakers) {
        if (sorvex_speaker_bit(name) == speaker) { return position; }
    }
    return SF_CHANNEL_MAP_INVALID;
}

} // namespace sorvex::cli
