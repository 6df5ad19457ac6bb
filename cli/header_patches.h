// What libsndfile cannot write itself, put into a finished file's header in place: the channel
// mask of a WAV's WAVE_FORMAT_EXTENSIBLE record and of a FLAC comment, and a FLAC length check.
#pragma once

#include <cstdint>
#include <string>

namespace sorvex::cli
{

// FLAC carries the channel mask as a Vorbis comment, which libsndfile cannot write. It writes
// this comment (SF_STR_COMMENT) instead, as long as the mask's, which PatchFlacChannelMask
// overwrites in place.
inline constexpr char kFlacMaskPlaceholder[] = "sorvex-channel-mask-placeholder-0000";

// Each returns an empty string or the reason, worded as a write failure; descriptor is the
// closed file's, open for reading and writing.

// Puts mask into the WAVE_FORMAT_EXTENSIBLE record of the fmt chunk, over libsndfile's default
// mask of the channel count. A mask of 0 (pass-through) keeps libsndfile's.
std::string PatchWavChannelMask(int descriptor, uint32_t mask);

// Overwrites the placeholder comment with WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x and the mask. A
// mask of 0 has no comment to patch.
std::string PatchFlacChannelMask(int descriptor, uint32_t mask);

// Whether the FLAC stream holds every frame written: libsndfile's close reports no failure of
// the encoder's last frames. closeErrno is errno after that close, for the reason.
std::string CheckFlacLength(int descriptor, uint64_t framesWritten, int closeErrno);

} // namespace sorvex::cli
