// Speaker names and output layouts of the command-line upmixer.
#include "cli/speaker_layouts.h"

#include <cctype>
#include <sorvex/decoding.h>

namespace sorvex::cli
{
namespace
{

// Looks up speaker names and layout rows in constant tables and builds the message text that lists
// them. A layout name or a decoding mode leads to a row of kSpeakerLayouts; that row's channels
// then give either speaker names or a description of the decoder output behind each channel. The
// speaker-map text takes two paths: a layout the decoder delivers itself is described from its
// channel count through SpeakerMapEntries, other layouts channel by channel. The functions keep no
// state between calls.
struct SpeakerNameRow {
    const char* name;
    uint32_t bit;
};

// The names ffmpeg gives the WAVEFORMATEXTENSIBLE speaker positions, in bit order.
const std::array<SpeakerNameRow, 18> kSpeakerNames = {{
    {"FL", 0x1},
    {"FR", 0x2},
    {"FC", 0x4},
    {"LFE", 0x8},
    {"BL", 0x10},
    {"BR", 0x20},
    {"FLC", 0x40},
    {"FRC", 0x80},
    {"BC", 0x100},
    {"SL", 0x200},
    {"SR", 0x400},
    {"TC", 0x800},
    {"TFL", 0x1000},
    {"TFC", 0x2000},
    {"TFR", 0x4000},
    {"TBL", 0x8000},
    {"TBC", 0x10000},
    {"TBR", 0x20000},
}};

// Indexed both by speaker-map entry number and by the numeric value of DecoderOutput, so the order
// here must match both.
const std::array<const char*, 6> kMapEntryNames = {
    "front left", "front right", "centre", "left surround", "right surround", "back surround"};

} // namespace

const SpeakerLayout* FindLayout(const std::string& name) noexcept
{
    return FindSpeakerLayout(name.c_str());
}

const SpeakerLayout* LayoutOfMode(int32_t mode) noexcept
{
    // Tested before the remainder below, which could otherwise fold a mode that decodes nothing
    // onto a valid steered one.
    if (!IsDecodingMode(mode)) { return nullptr; }
    for (const SpeakerLayout& layout : kSpeakerLayouts) {
        // Modes that lie kDirectFrontsOffset apart share one layout, hence the remainder.
        if (layout.steeredMode == mode % kDirectFrontsOffset && layout.IsDecoderLayout()) {
            return &layout;
        }
    }
    return nullptr;
}

std::string LayoutNames()
{
    std::string names;
    for (const SpeakerLayout& layout : kSpeakerLayouts) {
        names += names.empty() ? "" : ", ";
        names += layout.name;
    }
    return names;
}

std::string LayoutChannelNames(const SpeakerLayout& layout)
{
    std::string names;
    for (std::size_t c = 0; c < layout.channels; ++c) {
        names += names.empty() ? "" : ",";
        names += SpeakerName(layout.channel[c].speaker);
    }
    return names;
}

uint32_t SpeakerBit(const std::string& name) noexcept
{
    std::string upper;
    for (const char c : name) {
        // The cast to unsigned char matters: toupper is undefined for negative values other than
        // EOF, which a plain char can hold for non-ASCII bytes.
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const SpeakerNameRow& row : kSpeakerNames) {
        if (upper == row.name) { return row.bit; }
    }
    return 0;
}

const char* SpeakerName(uint32_t bit) noexcept
{
    for (const SpeakerNameRow& row : kSpeakerNames) {
        // Matches a single bit exactly, so a combined mask such as 0x3 gives "?".
        if (bit == row.bit) { return row.name; }
    }
    return "?";
}

std::array<int, 6> SpeakerMapEntries(uint16_t channels) noexcept
{
    // The entries of the planes the channel count delivers: quad drops the centre, 3.0 the
    // surrounds.
    std::array<int, 6> entries = {-1, -1, -1, -1, -1, -1};
    const ModeChannels* mode = ChannelsOfCount(channels);
    if (mode == nullptr) { mode = ChannelsOfCount(3); } // the fewest channels the decoder gives
    std::size_t used = 0;
    for (std::size_t entry = 0; entry < kPlaneOfMapEntry.size(); ++entry) {
        // Packs the used entries to the front, leaving -1 behind them: quad gives 0, 1, 3, 4, -1,
        // -1.
        if (mode->UsesPlane(kPlaneOfMapEntry[entry])) { entries[used++] = static_cast<int>(entry); }
    }
    return entries;
}

std::string SpeakerMapMeaning(uint16_t channels)
{
    std::string meaning;
    for (const int entry : SpeakerMapEntries(channels)) {
        // The entries are packed, so the first -1 ends the list.
        if (entry < 0) { break; }
        meaning += meaning.empty() ? "" : ", ";
        meaning += kMapEntryNames[static_cast<std::size_t>(entry)];
    }
    return meaning;
}

std::string SpeakerMapMeaning(const SpeakerLayout& layout)
{
    if (layout.IsDecoderLayout()) { return SpeakerMapMeaning(layout.channels); }
    std::string meaning;
    for (std::size_t c = 0; c < layout.channels; ++c) {
        const LayoutChannel& channel = layout.channel[c];
        meaning += meaning.empty() ? "" : ", ";
        // None has no name in kMapEntryNames, so it must be handled before the source serves as an
        // index.
        if (channel.source == DecoderOutput::None) {
            meaning += "LFE";
            continue;
        }
        meaning += kMapEntryNames[static_cast<std::size_t>(channel.source)];
        meaning += channel.halfPower ? " at -3 dB" : "";
    }
    return meaning;
}

} // namespace sorvex::cli
