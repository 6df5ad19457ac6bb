// The output formats of sorvex-upmix, by the extensions that name them.
#include "cli/output_formats.h"

#include "cli/speaker_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <sndfile.h>

namespace sorvex::cli
{
namespace
{

// The speakers in file order of the fixed channel order Vorbis (and Opus, in its mapping family
// 1) gives each channel count from 3 to 8; a reader takes the channels so, whatever the file's
// channel order was.
const std::array<std::array<const char*, 8>, 9> kVorbisOrders = {{
    {},
    {},
    {},
    {{"FL", "FC", "FR"}},
    {{"FL", "FR", "BL", "BR"}},
    {{"FL", "FC", "FR", "BL", "BR"}},
    {{"FL", "FC", "FR", "BL", "BR", "LFE"}},
    {{"FL", "FC", "FR", "SL", "SR", "BC", "LFE"}},
    {{"FL", "FC", "FR", "SL", "SR", "BL", "BR", "LFE"}},
}};

// The mask a reader assumes for one or two channels without being told.
uint32_t PlainMask(uint16_t channels)
{
    return channels == 1   ? SpeakerBit("FC")
           : channels == 2 ? SpeakerBit("FL") | SpeakerBit("FR")
                           : 0;
}

// Opus codes these rates only.
constexpr std::array<uint32_t, 5> kOpusRates = {8000, 12000, 16000, 24000, 48000};

// Each output format once, by the extensions that name it; the first row is the default.
const OutputFormat kOutputFormats[] = {
    {".wav", SF_FORMAT_RF64, "WAV", 0, MaskKeeping::FmtRecord},
    {".wave", SF_FORMAT_RF64, "WAV", 0, MaskKeeping::FmtRecord},
    {".rf64", SF_FORMAT_RF64, "WAV", 0, MaskKeeping::FmtRecord},
    {".w64", SF_FORMAT_W64, "W64", 0, MaskKeeping::None},
    {".flac", SF_FORMAT_FLAC, "FLAC", 8, MaskKeeping::FlacComment},
    {".aiff", SF_FORMAT_AIFF, "AIFF", 0, MaskKeeping::ChannelMap},
    {".aif", SF_FORMAT_AIFF, "AIFF", 0, MaskKeeping::ChannelMap},
    {".caf", SF_FORMAT_CAF, "CAF", 0, MaskKeeping::ChannelMap},
    {".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis", 8, MaskKeeping::VorbisOrder},
    {".oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis", 8, MaskKeeping::VorbisOrder},
    {".opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, "Opus", 8, MaskKeeping::VorbisOrder},
    {".mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "MP3", 2, MaskKeeping::None},
};

// The speakers of a Vorbis order, "FL FC FR", for messages.
std::string VorbisOrderNames(uint16_t channels)
{
    std::string names;
    for (uint16_t c = 0; c < channels; ++c) {
        names +=
            std::string(names.empty() ? "" : " ") + SpeakerName(VorbisOrderSpeaker(channels, c));
    }
    return names;
}

uint32_t VorbisOrderMask(uint16_t channels)
{
    uint32_t mask = 0;
    for (uint16_t c = 0; c < channels; ++c) {
        mask |= VorbisOrderSpeaker(channels, c);
    }
    return mask;
}

} // namespace

uint32_t VorbisOrderSpeaker(uint16_t channels, uint16_t channel)
{
    const char* const name = kVorbisOrders[channels][channel];
    return name != nullptr ? SpeakerBit(name) : 0;
}

std::string MaskText(uint32_t mask)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(mask));
    return text;
}

// The format an output's name asks for by its extension, in any case; a name without one (and
// standard output) gets WAV. Null for an extension no format has.
const OutputFormat* OutputFormatOf(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string::size_type dot = base.find_last_of('.');
    // A name without an extension is WAV, as is a hidden one without more (".out") and one
    // whose last dot is part of a layout's name ("song-5.1"): an extension starts with a letter.
    if (dot == std::string::npos || dot == 0 || dot + 1 == base.size() ||
        !std::isalpha(static_cast<unsigned char>(base[dot + 1]))) {
        return &kOutputFormats[0];
    }
    std::string extension = base.substr(dot);
    for (char& c : extension) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    for (const OutputFormat& row : kOutputFormats) {
        if (extension == row.extension) { return &row; }
    }
    return nullptr;
}

// Why the format cannot hold this output (its channels, their positions or its rate), or an
// empty string.
std::string OutputFormatRefusal(const OutputFormat& output, const NegotiatedOutput& format)
{
    const uint16_t channels = format.format.channels;
    const uint32_t mask = format.channelMask;
    const std::string elsewhere = " (name a .wav output)";
    if (output.mostChannels != 0 && channels > output.mostChannels) {
        return std::string(output.name) + " holds at most " + std::to_string(output.mostChannels) +
               " channels and this output has " + std::to_string(channels) + elsewhere;
    }
    const bool plain = mask == 0 || mask == PlainMask(channels);
    if (output.mask == MaskKeeping::None && !plain) {
        return std::string(output.name) + " as libsndfile writes it keeps no channel positions" +
               ", and this output's are " + MaskText(mask) + elsewhere;
    }
    if (output.mask == MaskKeeping::VorbisOrder && channels > 2 &&
        mask != VorbisOrderMask(channels)) {
        return std::string(output.name) + " takes " + std::to_string(channels) +
               " channels in one order, " + VorbisOrderNames(channels) +
               ", and this output's positions are " +
               (mask == 0 ? std::string("not known") : MaskText(mask)) + elsewhere;
    }
    if (output.mask == MaskKeeping::VorbisOrder && !plain && channels <= 2) {
        return std::string(output.name) + " cannot hold the positions " + MaskText(mask) +
               elsewhere;
    }
    if ((output.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS &&
        std::find(kOpusRates.begin(), kOpusRates.end(), format.format.rate) == kOpusRates.end()) {
        std::string rates;
        for (std::size_t i = 0; i < kOpusRates.size(); ++i) {
            rates += std::string(i == 0                       ? ""
                                 : i + 1 == kOpusRates.size() ? " or "
                                                              : ", ") +
                     std::to_string(kOpusRates[i]);
        }
        return "Opus codes " + rates + " Hz and this output is at " +
               std::to_string(format.format.rate) + " Hz" + elsewhere;
    }
    return "";
}

std::string OutputNameRefusal(const std::string& path)
{
    if (path == "-" || OutputFormatOf(path) != nullptr) { return ""; }
    return "names no format the tool writes; name a " + OutputFormatExtensions() + " output";
}

std::string OutputFormatExtensions()
{
    std::string text;
    const std::size_t count = std::size(kOutputFormats);
    for (std::size_t i = 0; i < count; ++i) {
        text += std::string(i == 0           ? ""
                            : i + 1 == count ? " or "
                                             : ", ") +
                kOutputFormats[i].extension;
    }
    return text;
}

// libsndfile's format for the output: the container of its name (RF64 for WAV, which becomes a
// plain RIFF header while the data stays under 4 GiB), with the decoded width or float where it
// takes samples as they are; FLAC holds 8 to 24 bits (32-bit decoding keeps its top 24), and a
// coded format takes any.
int SoundFileFormat(uint16_t bits, const OutputFormat& output, bool asFloat)
{
    const int container = output.format & SF_FORMAT_TYPEMASK;
    if ((output.format & SF_FORMAT_SUBMASK) != 0) { return output.format; }
    if (container == SF_FORMAT_FLAC) {
        const int sub = bits == 8    ? SF_FORMAT_PCM_S8
                        : bits == 16 ? SF_FORMAT_PCM_16
                                     : SF_FORMAT_PCM_24;
        return SF_FORMAT_FLAC | sub;
    }
    // WAV and W64 keep 8-bit samples unsigned, AIFF and CAF signed.
    const bool unsigned8 = container == SF_FORMAT_RF64 || container == SF_FORMAT_W64;
    int sub = SF_FORMAT_PCM_32;
    if (asFloat) {
        sub = bits == 64 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT;
    } else if (bits == 8) {
        sub = unsigned8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
    } else if (bits == 16) {
        sub = SF_FORMAT_PCM_16;
    } else if (bits == 24) {
        sub = SF_FORMAT_PCM_24;
    }
    return container | sub;
}

} // namespace sorvex::cli
