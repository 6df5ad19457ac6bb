// plugin/plugin_tables.h: the plugins' layouts, ports and controls, shared by the code and the TTL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr std::size_t kPluginLayoutCount = 4;
constexpr std::size_t kPluginMaxOutputs = 6;

// Port indices, the same in LV2 and LADSPA: two inputs, the layout's outputs, then the controls.
constexpr uint32_t kPortInputLeft = 0;
constexpr uint32_t kPortInputRight = 1;
constexpr uint32_t kFirstOutputPort = 2;

// Frames from an input sample to the output sample it becomes: the decoder's 15 blocks plus the
// one block the plugin gathers before it can decode, whatever size the host's blocks have.
constexpr uint32_t kDecoderDelayFrames = 960;
constexpr uint32_t kPluginLatencyFrames = kDecoderDelayFrames + 64;

// The sample rates the decoder runs at, in Hz; any other rate is refused at instantiation.
extern const std::array<uint32_t, 6> kPluginRatesHz;

// One audio port: its symbol and name, the speaker it is designated (the local name of an LV2
// port-groups channel) and, for an output, the decoder plane it carries.
struct PluginAudioPort {
    const char* symbol;
    const char* name;
    const char* designation;
    uint32_t plane;
};

// The two inputs, left then right, the same in every layout.
extern const std::array<PluginAudioPort, 2> kPluginInputs;

// One plugin: an output layout and its identities in both formats. steeredMode is the decoder
// mode of the layout's channel count with steered fronts; direct fronts add
// kPluginDirectModeOffset.
struct PluginLayout {
    const char* uri;
    const char* name;
    const char* groupName;
    const char* ladspaLabel;
    uint32_t ladspaId;
    int32_t steeredMode;
    uint32_t outputCount;
    std::array<PluginAudioPort, kPluginMaxOutputs> outputs; // the first outputCount are used
};

constexpr int32_t kPluginDirectModeOffset = 4;

extern const std::array<PluginLayout, kPluginLayoutCount> kPluginLayouts;

// The ports after the outputs, in port order.
enum class PluginControl { Fronts, CenterSpread, Latency, Enabled };

// How a control is shown to hosts: a choice among scale points, an on/off toggle, or the latency
// the plugin reports. Each kind has one LV2 port property set and one LADSPA hint.
enum class PluginControlKind { Enumeration, Toggle, Latency };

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
    float minimum;
    float maximum;
    float defaultValue;
    const char* designation;
    const char* comment;
    const PluginScalePoint* scalePoints;
    uint32_t scalePointCount;
};

constexpr std::size_t kPluginControlCount = 4;

extern const std::array<PluginControlPort, kPluginControlCount> kPluginControlPorts;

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

// Index of a control's port in a layout.
constexpr uint32_t ControlPortIndex(const PluginLayout& layout, PluginControl role) noexcept
{
    return kFirstOutputPort + layout.outputCount + static_cast<uint32_t>(role);
}

// Total number of ports of a layout.
constexpr uint32_t PortCount(const PluginLayout& layout) noexcept
{
    return kFirstOutputPort + layout.outputCount + static_cast<uint32_t>(kPluginControlCount);
}

// The refusal of an unsupported rate, for printf: the plugin's name, then the rate in Hz.
constexpr char kPluginRateRefusal[] = "%s: a sample rate of %.17g Hz is not supported; the "
                                      "decoder runs at 32000, 44100, 48000, 64000, 88200 or "
                                      "96000 Hz\n";
