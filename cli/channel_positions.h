// libsndfile's channel positions (SF_CHANNEL_MAP_*) and the speaker bits of WAVEFORMATEXTENSIBLE.
#pragma once

#include <cstdint>

namespace sorvex::cli
{

// The speaker bit of a libsndfile channel position; 0 for one no bit stands for (mono, an
// ambisonic channel).
uint32_t SpeakerOfPosition(int position) noexcept;

// The libsndfile position of a speaker bit; 0 (SF_CHANNEL_MAP_INVALID) for a bit it has none for.
// The front three are LEFT, RIGHT and CENTER, by which libsndfile knows the layouts AIFF and CAF
// name, not FRONT_LEFT.
int PositionOfSpeaker(uint32_t speaker) noexcept;

} // namespace sorvex::cli
