// The options of the C interface checked, and resolved into the settings the engines take.
#include "upmix/upmix_settings.h"

#include "upmix/layout_mixer.h"

#include <algorithm>
#include <cmath>
#include <sorvex/pcm_samples.h>

// A layout number is used directly as an index into kSpeakerLayouts, so the range check against
// SORVEX_LAYOUT_COUNT only protects that index while the two sizes agree.
static_assert(SORVEX_LAYOUT_COUNT == sorvex::kSpeakerLayouts.size(),
              "the header lists every layout of the table");
static_assert(SORVEX_MAX_CHANNELS == sorvex::kMaxLayoutChannels, "the header's channel limit");

namespace
{

// Each SORVEX_LAYOUT_* number names its layout's row, and a raw mode m takes the layout
// SORVEX_LAYOUT_HEXAGONAL + m names: modes 0 to 3 as the object delivers them.
struct LayoutNumber {
    int32_t number;
    const char* name;
};
// Rows may stand in any sequence here, since each carries its own number. What has to match is the
// position of the named row in kSpeakerLayouts.
constexpr LayoutNumber kLayoutNumbers[] = {
    {SORVEX_LAYOUT_5_1, "5.1"}, {SORVEX_LAYOUT_7_1, "7.1"},
    {SORVEX_LAYOUT_6_1, "6.1"}, {SORVEX_LAYOUT_HEXAGONAL, "hexagonal"},
    {SORVEX_LAYOUT_5_0, "5.0"}, {SORVEX_LAYOUT_QUAD, "quad"},
    {SORVEX_LAYOUT_3_0, "3.0"},
};
// Runs at compile time, so a reordered table stops the build instead of selecting the wrong
// speakers. It compares addresses: the name has to find the very row that the number indexes.
constexpr bool LayoutsAreNumberedInTableOrder() noexcept
{
    for (const LayoutNumber& row : kLayoutNumbers) {
        const std::size_t at = static_cast<std::size_t>(row.number);
        if (sorvex::FindSpeakerLayout(row.name) != &sorvex::kSpeakerLayouts[at]) { return false; }
    }
    // LayoutOf adds a raw mode to SORVEX_LAYOUT_HEXAGONAL without a search, which holds only while
    // these rows are consecutive and in mode order.
    for (int32_t mode = 0; mode < sorvex::kDirectFrontsOffset; ++mode) {
        const sorvex::SpeakerLayout& layout =
            sorvex::kSpeakerLayouts[SORVEX_LAYOUT_HEXAGONAL + static_cast<std::size_t>(mode)];
        if (layout.steeredMode != mode || !layout.IsDecoderLayout()) { return false; }
    }
    return true;
}
static_assert(LayoutsAreNumberedInTableOrder(), "SORVEX_LAYOUT_* and the layout table disagree");

bool IsSampleFormat(int32_t format) noexcept
{
    // The sign is tested before the cast, because a negative format would turn into a large
    // unsigned width.
    return format == SORVEX_SAMPLE_FLOAT32 ||
           (format > 0 && sorvex::IsPcmSampleWidth(static_cast<uint32_t>(format)));
}

bool IsKnownSpeaker(uint32_t bit) noexcept
{
    return sorvex::NameOfSpeaker(bit) != nullptr;
}

// The layout of the options: the mode's own for a raw mode.
const sorvex::SpeakerLayout& LayoutOf(const SorvexOptions& options) noexcept
{
    // Both branches index the table unchecked, so layout and mode must have passed their range
    // checks first. A raw mode overrides options.layout. Modes that differ only by
    // kDirectFrontsOffset share a row: with an offset of 4, mode 5 gives 5 % 4 = 1, the same row
    // as mode 1.
    if (options.mode == SORVEX_MODE_FROM_LAYOUT) {
        return sorvex::kSpeakerLayouts[static_cast<std::size_t>(options.layout)];
    }
    return sorvex::kSpeakerLayouts[SORVEX_LAYOUT_HEXAGONAL +
                                   static_cast<std::size_t>(options.mode %
                                                            sorvex::kDirectFrontsOffset)];
}

int CheckSpeakerMap(const SorvexOptions& options, const sorvex::SpeakerLayout& layout) noexcept
{
    const uint32_t* const map = options.speaker_map;
    // An all-zero map means that the layout keeps its own speakers.
    if (std::all_of(map, map + SORVEX_MAX_CHANNELS, [](uint32_t bit) { return bit == 0; })) {
        return SORVEX_OK;
    }
    uint32_t seen = 0;
    for (std::size_t c = 0; c < SORVEX_MAX_CHANNELS; ++c) {
        // Entries beyond the layout's channels must stay zero, so a map written for a larger
        // layout is refused rather than cut short.
        if (c >= layout.channels) {
            if (map[c] != 0) { return SORVEX_ERROR_SPEAKER_MAP; }
            continue;
        }
        // No speaker may be used twice. With entries 0x1, 0x2, 0x1, seen is 0x3 at the third, and
        // 0x3 & 0x1 is not zero, so the map is refused.
        if (!IsKnownSpeaker(map[c]) || (seen & map[c]) != 0) { return SORVEX_ERROR_SPEAKER_MAP; }
        seen |= map[c];
    }
    return SORVEX_OK;
}

} // namespace

int CheckUpmixOptions(uint32_t inputRate, const SorvexOptions& options) noexcept
{
    if (!sorvex::IsAcceptedInputRate(inputRate)) { return SORVEX_ERROR_RATE; }
    // Layout and mode are checked ahead of the LayoutOf call below, which indexes the table with
    // them.
    if (options.layout < 0 || options.layout >= SORVEX_LAYOUT_COUNT) { return SORVEX_ERROR_LAYOUT; }
    if (options.mode != SORVEX_MODE_FROM_LAYOUT && !sorvex::IsDecodingMode(options.mode)) {
        return SORVEX_ERROR_MODE;
    }
    if (!IsInRange(options.lfe_cutoff_hz, sorvex::kLfeCutoffMinHz, sorvex::kLfeCutoffMaxHz)) {
        return SORVEX_ERROR_LFE_CUTOFF;
    }
    if (!IsInRange(options.lfe_level_db, sorvex::kLfeLevelMinDb, sorvex::kLfeLevelMaxDb)) {
        return SORVEX_ERROR_LFE_LEVEL;
    }
    const sorvex::SpeakerLayout& layout = LayoutOf(options);
    // A delay of zero suits every layout, but a positive one needs surround channels to act on.
    if (!IsInRange(options.surround_delay_ms, 0.0, sorvex::kMaxSurroundDelayMs) ||
        (options.surround_delay_ms > 0.0 && !layout.HasSurrounds())) {
        return SORVEX_ERROR_SURROUND_DELAY;
    }
    // Unlike the delay, a width is accepted for a layout without surrounds; ResolveUpmixOptions
    // then sets it to zero.
    if (!IsInRange(options.surround_width, 0.0, 1.0)) { return SORVEX_ERROR_SURROUND_WIDTH; }
    const int map = CheckSpeakerMap(options, layout);
    if (map != SORVEX_OK) { return map; }
    if (options.alignment != SORVEX_ALIGN_FILE && options.alignment != SORVEX_ALIGN_LIVE) {
        return SORVEX_ERROR_ALIGNMENT;
    }
    // Live alignment narrows the accepted input rates to those that are decoding rates themselves.
    if (options.alignment == SORVEX_ALIGN_LIVE && !sorvex::IsDecodingRate(inputRate)) {
        return SORVEX_ERROR_LIVE_RATE;
    }
    if (!IsSampleFormat(options.sample_format)) { return SORVEX_ERROR_SAMPLE_FORMAT; }
    if (options.threads > SORVEX_MAX_THREADS) { return SORVEX_ERROR_THREADS; }
    return SORVEX_OK;
}

UpmixSettings ResolveUpmixOptions(uint32_t inputRate, const SorvexOptions& options) noexcept
{
    UpmixSettings settings;
    const sorvex::SpeakerLayout& layout = LayoutOf(options);
    settings.layout = &layout;
    // direct_fronts counts only when the mode comes from the layout, as a raw mode already
    // includes that choice. With an offset of 4, steered mode 1 becomes 5.
    settings.mode =
        options.mode != SORVEX_MODE_FROM_LAYOUT
            ? options.mode
            : layout.steeredMode + (options.direct_fronts != 0 ? sorvex::kDirectFrontsOffset : 0);
    settings.centerSpread = options.center_spread != 0 ? 1 : 0;
    settings.live = options.alignment == SORVEX_ALIGN_LIVE;
    settings.bits = static_cast<uint32_t>(options.sample_format);
    settings.inputRate = inputRate;
    settings.outputRate = sorvex::DecodingRateOf(inputRate);
    settings.lfeCutoffHz = options.lfe_cutoff_hz;
    // Decibels become an amplitude factor: -6 dB gives 10^(-0.3), about 0.5. lfe_off wins over any
    // level.
    settings.lfeGain = options.lfe_off != 0 ? 0.0 : std::pow(10.0, options.lfe_level_db / 20.0);
    // The delay is counted in frames of the output rate, so outputRate has to be set before this.
    settings.surroundDelayFrames =
        SurroundDelayFrames(options.surround_delay_ms, settings.outputRate);
    // Dropping a width that has no surrounds to widen keeps it from making DecoderDelivers false.
    settings.surroundWidth = layout.HasSurrounds() ? options.surround_width : 0.0;
    // Zero threads passes the check and means one here.
    settings.threads = std::max<uint32_t>(options.threads, 1);
    // The first entry decides for the whole map, since an all-zero map leaves it zero.
    const bool mapped = options.speaker_map[0] != 0;
    for (std::size_t c = 0; c < layout.channels; ++c) {
        settings.speakers[c] = mapped ? options.speaker_map[c] : layout.channel[c].speaker;
        // Stays false for a map that merely repeats the layout's own speakers.
        settings.speakersMoved |= settings.speakers[c] != layout.channel[c].speaker;
        settings.channelMask |= settings.speakers[c];
        // Starts as the identity and is then sorted by speaker. Speakers {0x4, 0x1, 0x2} end as
        // outputOrder {1, 2, 0}, while speakers itself stays in layout order.
        settings.outputOrder[c] = static_cast<uint8_t>(c);
    }
    // The output orders its channels by speaker bit, as WAVEFORMATEXTENSIBLE does.
    std::stable_sort(
        settings.outputOrder.begin(), settings.outputOrder.begin() + layout.channels,
        [&settings](uint8_t a, uint8_t b) { return settings.speakers[a] < settings.speakers[b]; });
    return settings;
}

UpmixSettings::SurroundPairs UpmixSettings::PairsOf(const sorvex::SpeakerLayout& layout) noexcept
{
    SurroundPairs pairs;
    // -1 marks a channel not found, as 0 is a valid channel index.
    std::array<int, 4> found = {-1, -1, -1, -1}; // left, right, first back, second back
    for (std::size_t c = 0; c < layout.channels; ++c) {
        const sorvex::LayoutChannel& channel = layout.channel[c];
        if (channel.source == sorvex::DecoderOutput::LeftSurround) { found[0] = int(c); }
        if (channel.source == sorvex::DecoderOutput::RightSurround) { found[1] = int(c); }
        // A back surround without halfPower is a single speaker and forms no pair.
        if (channel.source == sorvex::DecoderOutput::BackSurround && channel.halfPower) {
            // The first match fills slot 2 and the next slot 3, so the back pair follows the
            // layout's channel order.
            found[found[2] < 0 ? 2 : 3] = int(c);
        }
    }
    // Only complete pairs are kept, packed from the front: a layout with just the back pair has it
    // at channels[0] with count 1, so an index does not tell which pair it is.
    for (std::size_t p = 0; p < 2; ++p) {
        if (found[2 * p] >= 0 && found[2 * p + 1] >= 0) {
            pairs.channels[pairs.count++] = {static_cast<uint8_t>(found[2 * p]),
                                             static_cast<uint8_t>(found[2 * p + 1])};
        }
    }
    return pairs;
}
