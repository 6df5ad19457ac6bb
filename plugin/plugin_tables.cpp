// plugin/plugin_tables.cpp: the plugins' layouts, ports and controls; the TTL is written from them.
#include "plugin/plugin_tables.h"

namespace
{

constexpr PluginAudioPort kOutFrontLeft = {"front_left", "Front left", "left"};
constexpr PluginAudioPort kOutFrontRight = {"front_right", "Front right", "right"};
constexpr PluginAudioPort kOutCenter = {"center", "Center", "center"};
constexpr PluginAudioPort kOutLfe = {"lfe", "LFE", "lowFrequencyEffects"};
constexpr PluginAudioPort kOutLeftSurround = {"surround_left", "Surround left", "rearLeft"};
constexpr PluginAudioPort kOutRightSurround = {"surround_right", "Surround right", "rearRight"};
constexpr PluginAudioPort kOutBackSurround = {"surround_back", "Surround back", "rearCenter"};
constexpr PluginAudioPort kOutBackLeft = {"back_left", "Back left", "rearLeft"};
constexpr PluginAudioPort kOutBackRight = {"back_right", "Back right", "rearRight"};
constexpr PluginAudioPort kOutSideLeft = {"side_left", "Side left", "sideLeft"};
constexpr PluginAudioPort kOutSideRight = {"side_right", "Side right", "sideRight"};
constexpr PluginAudioPort kOutNone = {nullptr, nullptr, nullptr};

constexpr const sorvex::SpeakerLayout& kHexagonal = *sorvex::FindSpeakerLayout("hexagonal");
constexpr const sorvex::SpeakerLayout& kFivePointZero = *sorvex::FindSpeakerLayout("5.0");
constexpr const sorvex::SpeakerLayout& kQuad = *sorvex::FindSpeakerLayout("quad");
constexpr const sorvex::SpeakerLayout& kThreePointZero = *sorvex::FindSpeakerLayout("3.0");
constexpr const sorvex::SpeakerLayout& kFivePointOne = *sorvex::FindSpeakerLayout("5.1");
constexpr const sorvex::SpeakerLayout& kSevenPointOne = *sorvex::FindSpeakerLayout("7.1");

} // namespace

const std::array<PluginAudioPort, 2> kPluginInputs = {{
    {"in_left", "Input left", "left"},
    {"in_right", "Input right", "right"},
}};

// Rows: the decoder's channel counts 6, 5, 4 and 3, then 5.1 and 7.1. The outputs follow the
// speaker order of WAVEFORMATEXTENSIBLE, the public table's file order, which is also the order
// of ffmpeg's hexagonal, 5.0, quad, 3.0, 5.1 and 7.1 layouts. The LADSPA identifiers are ours:
// 0x53565801 to 0x53565806 ("SVX" and a number).
constexpr std::array<PluginLayout, kPluginLayoutCount> kPluginLayouts = {{
    {"urn:sorvex:upmix:6ch",
     "Sorvex Upmix 6ch (L R C Ls Rs Bs)",
     "hexagonal surround",
     "DiscreteGroup",
     "sorvex_upmix_6",
     0x53565801u,
     &kHexagonal,
     kHexagonal.steeredMode,
     kHexagonal.channels,
     {kOutFrontLeft, kOutFrontRight, kOutCenter, kOutLeftSurround, kOutRightSurround,
      kOutBackSurround, kOutNone, kOutNone}},
    {"urn:sorvex:upmix:5ch",
     "Sorvex Upmix 5ch (L R C Ls Rs)",
     "5.0 surround",
     "DiscreteGroup",
     "sorvex_upmix_5",
     0x53565802u,
     &kFivePointZero,
     kFivePointZero.steeredMode,
     kFivePointZero.channels,
     {kOutFrontLeft, kOutFrontRight, kOutCenter, kOutLeftSurround, kOutRightSurround, kOutNone,
      kOutNone, kOutNone}},
    {"urn:sorvex:upmix:quad",
     "Sorvex Upmix quad (L R Ls Rs)",
     "quad surround",
     "DiscreteGroup",
     "sorvex_upmix_quad",
     0x53565803u,
     &kQuad,
     kQuad.steeredMode,
     kQuad.channels,
     {kOutFrontLeft, kOutFrontRight, kOutLeftSurround, kOutRightSurround, kOutNone, kOutNone,
      kOutNone, kOutNone}},
    {"urn:sorvex:upmix:3ch",
     "Sorvex Upmix 3ch (L R C)",
     "3.0 front",
     "DiscreteGroup",
     "sorvex_upmix_3",
     0x53565804u,
     &kThreePointZero,
     kThreePointZero.steeredMode,
     kThreePointZero.channels,
     {kOutFrontLeft, kOutFrontRight, kOutCenter, kOutNone, kOutNone, kOutNone, kOutNone, kOutNone}},
    {"urn:sorvex:upmix:5.1",
     "Sorvex Upmix 5.1 (L R C LFE Ls Rs)",
     "5.1 surround",
     "FivePointOneGroup",
     "sorvex_upmix_5_1",
     0x53565805u,
     &kFivePointOne,
     kFivePointOne.steeredMode,
     kFivePointOne.channels,
     {kOutFrontLeft, kOutFrontRight, kOutCenter, kOutLfe, kOutLeftSurround, kOutRightSurround,
      kOutNone, kOutNone}},
    {"urn:sorvex:upmix:7.1",
     "Sorvex Upmix 7.1 (L R C LFE Lb Rb Ls Rs)",
     "7.1 surround",
     "SevenPointOneGroup",
     "sorvex_upmix_7_1",
     0x53565806u,
     &kSevenPointOne,
     kSevenPointOne.steeredMode,
     kSevenPointOne.channels,
     {kOutFrontLeft, kOutFrontRight, kOutCenter, kOutLfe, kOutBackLeft, kOutBackRight, kOutSideLeft,
      kOutSideRight}},
}};

namespace
{

// Every row filled, each with a port for every channel of its layout and none beyond: a count
// raised without its row would otherwise give a plugin without a URI.
constexpr bool EveryLayoutIsFilled() noexcept
{
    for (const PluginLayout& layout : kPluginLayouts) {
        if (layout.uri == nullptr || layout.outputCount != layout.speakers->channels) {
            return false;
        }
        for (std::size_t o = 0; o < kPluginMaxOutputs; ++o) {
            if ((layout.outputs[o].symbol != nullptr) != (o < layout.outputCount)) { return false; }
        }
    }
    return true;
}
static_assert(EveryLayoutIsFilled(), "a plugin layout without its row or its ports");

constexpr PluginScalePoint kFrontsChoices[] = {{"steered", kFrontsSteered},
                                               {"direct", kFrontsDirect}};

} // namespace

// In port order after the outputs. fronts: 0 steered fronts, 1 the input on the fronts.
// centerSpread: nonzero keeps more of a front-steered sound on the front pair. A change of either
// is crossfaded in once a second decoder has settled with it. latency reports
// kPluginLatencyFrames. enabled: the host's bypass, crossfaded both ways. lfeCutoff, in Hz, sets
// the LFE's low-pass at the next block of 64 frames.
const std::array<PluginControlPort, kPluginControlCount> kPluginControlPorts = {{
    {PluginControl::Fronts, PluginControlKind::Enumeration, "fronts", "Fronts", false, false,
     kFrontsSteered, kFrontsDirect, kFrontsSteered, nullptr,
     "Steered derives the front pair through the steering; direct carries the input on it. A "
     "change is crossfaded in within about 50 ms.",
     kFrontsChoices, 2},
    {PluginControl::CenterSpread, PluginControlKind::Toggle, "centerSpread", "Center spread", false,
     false, 0.0f, 1.0f, 0.0f, nullptr,
     "Keeps more of a front-steered sound on the front pair. A change is crossfaded in within "
     "about 50 ms.",
     nullptr, 0},
    {PluginControl::Latency, PluginControlKind::Latency, "latency", "latency", true, false, 0.0f,
     static_cast<float>(kPluginLatencyFrames), static_cast<float>(kPluginLatencyFrames), "latency",
     "The delay from input to output in frames, whatever the host's block size.", nullptr, 0},
    {PluginControl::Enabled, PluginControlKind::Toggle, "enabled", "Enabled", false, false, 0.0f,
     1.0f, 1.0f, "enabled",
     "Off passes the input to the front pair, as late as the upmix, with silence elsewhere; "
     "crossfaded both ways.",
     nullptr, 0},
    {PluginControl::LfeCutoff, PluginControlKind::Frequency, "lfeCutoff", "LFE cutoff", false, true,
     static_cast<float>(sorvex::kLfeCutoffMinHz), static_cast<float>(sorvex::kLfeCutoffMaxHz),
     static_cast<float>(sorvex::kLfeCutoffDefaultHz), nullptr,
     "Cut-off of the LFE's fourth-order Linkwitz-Riley low-pass of the input's mid signal. Takes "
     "effect at the next block of 64 frames.",
     nullptr, 0},
}};

// LICENSE: the Expat licence, which the Open Source Initiative publishes as the MIT licence.
const PluginProject kPluginProject = {"urn:sorvex", "Sorvex", "http://opensource.org/licenses/MIT",
                                      "MIT (Expat)"};
