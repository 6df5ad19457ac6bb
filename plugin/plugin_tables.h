// plugin/plugin_tables.h: the plugins' layouts, ports and controls, shared by the code and the TTL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <sorvex/decoding.h>
#include <sorvex/speaker_layouts.h>

constexpr std::size_t kPluginLayoutCount = 6;
constexpr std::size_t kPluginMaxOutputs = sorvex::kMaxLayoutChannels;

// Port indices, the same in LV2 and LADSPA: two inputs, the layout's outputs, then the controls.
constexpr uint32_t kPortInputLeft = 0;
constexpr uint32_t kPortInputRight = 1;
constexpr uint32_t kFirstOutputPort = 2;

// Frames from an input sample to the output sample it becomes, whatever size the host's blocks
// have: a live stream's.
constexpr uint32_t kPluginLatencyFrames = sorvex::kLiveLatencyFrames;

// One audio port: its symbol and name and the speaker it is designated (the local name of an LV2
// port-groups channel). What an output carries is its channel of the layout's SpeakerLayout.
struct PluginAudioPort {
    const char* symbol;
    const char* name;
    const char* designation;
};

// The two inputs, left then right, the same in every layout.
extern const std::array<PluginAudioPort, 2> kPluginInputs;

// One plugin: an output layout and its identities in both formats. speakers is the layout's row
// of the public table, which says what each output carries; steeredMode and outputCount are
// taken from it (direct fronts add kPluginDirectModeOffset to the mode). groupType is the LV2
// port-groups class of the outputs.
struct PluginLayout {
    const char* uri;
    const char* name;
    const char* groupName;
    const char* groupType;
    const char* ladspaLabel;
    uint32_t ladspaId;
    const sorvex::SpeakerLayout* speakers;
    int32_t steeredMode;
    uint32_t outputCount;
    std::array<PluginAudioPort, kPluginMaxOutputs> outputs; // the first outputCount are used
};

constexpr int32_t kPluginDirectModeOffset = sorvex::kDirectFrontsOffset;

extern const std::array<PluginLayout, kPluginLayoutCount> kPluginLayouts;

// The ports after the outputs, in port order; a layout without an LFE has no lfeCutoff. enabled
// comes before it, so it has the same place among the input controls in every layout.
enum class PluginControl { Fronts, CenterSpread, Latency, Enabled, LfeCutoff };

// How a control is shown to hosts: a choice among scale points, an on/off toggle, the latency the
// plugin reports, or a frequency in Hz on a logarithmic scale. Each kind has one LV2 port
// property set and one LADSPA hint.
enum class PluginControlKind { Enumeration, Toggle, Latency, Frequency };

// One labelled value of an enumeration.
struct PluginScalePoint {
    const char* label;
    float value;
};

// One control port. designation is the LV2 designation's local name in lv2core (or null);
// comment is what hosts show as its description; scalePoints has scalePointCount entries.
struct PluginControlPort {
    PluginControl role;
    PluginControlKind kind;
    const char* symbol;
    const char* name;
    bool isOutput;
    bool lfeOnly; // only on layouts with an LFE output
    float minimum;
    float maximum;
    float defaultValue;
    const char* designation;
    const char* comment;
    const PluginScalePoint* scalePoints;
    uint32_t scalePointCount;
};

constexpr std::size_t kPluginControlCount = 5;

extern const std::array<PluginControlPort, kPluginControlCount> kPluginControlPorts;

// True when a layout has the control.
inline bool HasControl(const PluginLayout& layout, const PluginControlPort& control) noexcept
{
    return !control.lfeOnly || layout.speakers->HasLfe();
}

// Values of the fronts control.
constexpr float kFrontsSteered = 0.0f;
constexpr float kFrontsDirect = 1.0f;

// The project the plugins belong to, for the TTL and LADSPA's copyright field: its URI and name,
// and its licence's URI and short name. The maintainer comes from the Debian control file, which
// the build hands to the TTL generator.
struct PluginProject {
    const char* uri;
    const char* name;
    const char* licenseUri;
    const char* licenseName;
};

extern const PluginProject kPluginProject;

// Index of a control's port in a layout (the controls it has, in table order, after the outputs);
// UINT32_MAX for a control the layout does not have.
inline uint32_t ControlPortIndex(const PluginLayout& layout, PluginControl role) noexcept
{
    uint32_t index = kFirstOutputPort + layout.outputCount;
    for (const PluginControlPort& control : kPluginControlPorts) {
        if (!HasControl(layout, control)) { continue; }
        if (control.role == role) { return index; }
        ++index;
    }
    return UINT32_MAX;
}

// Total number of ports of a layout.
inline uint32_t PortCount(const PluginLayout& layout) noexcept
{
    uint32_t count = kFirstOutputPort + layout.outputCount;
    for (const PluginControlPort& control : kPluginControlPorts) {
        count += HasControl(layout, control) ? 1u : 0u;
    }
    return count;
}

// The plugins run at the decoding rates (sorvex::kDecodingRates) and refuse any other rate at
// instantiation with this text, for printf: the plugin's name, then the rate in Hz. The rates it
// lists are written from the table: "... the decoder runs at 32000, 44100, ... or 96000 Hz".
struct PluginRateRefusalText {
    char text[128];
};

constexpr PluginRateRefusalText MakePluginRateRefusal() noexcept
{
    PluginRateRefusalText refusal{};
    std::size_t length = 0;
    const auto put = [&refusal, &length](const char* part) {
        while (*part != '\0') {
            refusal.text[length++] = *part++;
        }
    };
    put("%s: a sample rate of %.17g Hz is not supported; the decoder runs at ");
    const std::size_t count = sorvex::kDecodingRates.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) { put(i + 1 == count ? " or " : ", "); }
        char digits[10] = {};
        std::size_t used = 0;
        for (uint32_t rest = sorvex::kDecodingRates[i]; rest != 0; rest /= 10) {
            digits[used++] = static_cast<char>('0' + rest % 10);
        }
        while (used != 0) {
            refusal.text[length++] = digits[--used];
        }
    }
    put(" Hz\n");
    return refusal;
}

inline constexpr PluginRateRefusalText kPluginRateRefusalText = MakePluginRateRefusal();
inline constexpr const char* kPluginRateRefusal = kPluginRateRefusalText.text;
