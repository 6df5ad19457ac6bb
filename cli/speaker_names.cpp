// The command line's words for speakers, layouts and the speaker map.
#include "cli/speaker_names.h"

#include <sorvex/decoding.h>
#include <sorvex/upmix.h>

namespace sorvex::cli
{
namespace
{

// Indexed both by speaker-map entry number and, in SpeakerMapMeaning, by the numeric value of a
// DecoderOutput, so the order here has to stay that of the two.
const std::array<const char*, 6> kMapEntryNames = {
    "front left", "front right", "centre", "left surround", "right surround", "back surround"};

} // namespace

const SpeakerLayout* FindLayout(const std::string& name) noexcept
{
    return FindSpeakerLayout(name.c_str());
}

const SpeakerLayout* LayoutOfMode(int32_t mode) noexcept
{
    // Pass-through has to be turned away before the remainder below, which would otherwise fold
    // its number onto some decoding mode.
    if (!IsDecodingMode(mode)) { return nullptr; }
    for (const SpeakerLayout& layout : kSpeakerLayouts) {
        // A direct-fronts mode shares its layout with the steered mode it is offset from: with an
        // offset of 4, mode 6 looks for steeredMode 2. Table rows that are not the decoder's own
        // layouts are passed over even when their steeredMode matches.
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

// The names are the interface's, so the tool, the plugins' hosts and Python read one table.
uint32_t SpeakerBit(const std::string& name) noexcept
{
    return sorvex_speaker_bit(name.c_str());
}

const char* SpeakerName(uint32_t bit) noexcept
{
    const char* const name = sorvex_speaker_name(bit);
    // LayoutChannelNames appends this result to a string, which must not be given a null pointer.
    return name != nullptr ? name : "?";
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
        // Used entries are packed to the front and the -1 fill stays behind them: quad gives 0, 1,
        // 3, 4, -1, -1 and 3.0 gives 0, 1, 2, -1, -1, -1.
        if (mode->UsesPlane(kPlaneOfMapEntry[entry])) { entries[used++] = static_cast<int>(entry); }
    }
    return entries;
}

std::string SpeakerMapMeaning(uint16_t channels)
{
    std::string meaning;
    for (const int entry : SpeakerMapEntries(channels)) {
        // The first -1 ends the used entries; cast to an index it would reach far outside the name
        // table.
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
        // Tested before the source is used as an index below, since None has no entry in the name
        // table.
        if (channel.source == DecoderOutput::None) {
            meaning += "LFE";
            continue;
        }
        meaning += kMapEntryNames[static_cast<std::size_t>(channel.source)];
        // Half the power is 10 x log10(0.5), about -3 dB.
        meaning += channel.halfPower ? " at -3 dB" : "";
    }
    return meaning;
}

} // namespace sorvex::cli
