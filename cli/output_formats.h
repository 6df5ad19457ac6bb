// The formats the tool writes, which one an output's name asks for, and what each can hold.
#pragma once

#include "cli/upmix_host.h"

#include <cstdint>
#include <string>

namespace sorvex::cli
{

// How an output format keeps the speaker positions of the channels.
enum class MaskKeeping {
    FmtRecord,   // WAV: the mask of the WAVE_FORMAT_EXTENSIBLE record
    FlacComment, // FLAC: a WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment, as the flac tool writes it
    ChannelMap,  // AIFF, CAF: libsndfile's channel map, a channel layout chunk
    VorbisOrder, // Ogg Vorbis, Opus: the channels put in the one order their count has
    None,        // W64 as libsndfile writes it, MP3: none, so only the plain one or two channels
};

struct OutputFormat {
    const char* extension; // lower case, with its dot
    int format;            // libsndfile's container, with the codec for a coded one
    const char* name;      // for messages
    uint16_t mostChannels; // 0: as many as libsndfile writes
    MaskKeeping mask;
};

// The format an output's name asks for by its extension, in any case; a name without one (and
// standard output) gets WAV. Null for an extension no format has.
const OutputFormat* OutputFormatOf(const std::string& path);

// Why an output name asks for no format the tool writes (an unknown extension), or an empty
// string.
std::string OutputNameRefusal(const std::string& path);

// The extensions of the output formats, ".wav, .rf64, ... or .mp3", for messages.
std::string OutputFormatExtensions();

// Why the format cannot hold this output (its channels, their positions or its rate), or an
// empty string.
std::string OutputFormatRefusal(const OutputFormat& output, const NegotiatedOutput& format);

// libsndfile's format for the output: the container of its name (RF64 for WAV, which becomes a
// plain RIFF header while the data stays under 4 GiB), with the decoded width or float where it
// takes samples as they are; FLAC holds 8 to 24 bits (32-bit decoding keeps its top 24), and a
// coded format takes any.
int SoundFileFormat(uint16_t bits, const OutputFormat& output, bool asFloat);

// The speaker bit of file channel `channel` in the one order Vorbis (and Opus, in its mapping
// family 1) gives a count of 3 to 8 channels.
uint32_t VorbisOrderSpeaker(uint16_t channels, uint16_t channel);

// A channel mask as messages show it, "0x63F".
std::string MaskText(uint32_t mask);

} // namespace sorvex::cli
