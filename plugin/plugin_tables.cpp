// plugin/plugin_tables.cpp: the plugins' layouts, ports and controls; the TTL is written from them.
#include "plugin/plugin_tables.h"

#include "decoder/surround_decoder.h"

namespace
{

constexpr uint32_t kFrontLeft = CSurroundDecoder::kPlaneFrontLeft;
constexpr uint32_t kFrontRight = CSurroundDecoder::kPlaneFrontRight;
constexpr uint32_t kLeftSurround = CSurroundDecoder::kPlaneLeftSurround;
constexpr uint32_t kRightSurround = CSurroundDecoder::kPlaneRightSurround;
constexpr uint32_t kCenter = CSurroundDecoder::kPlaneCenter;
constexpr uint32_t kBackSurround = CSurroundDecoder::kPlaneBackSurround;

constexpr PluginAudioPort kOutFrontLeft = {"front_left", "Front left", "left", kFrontLeft};
constexpr PluginAudioPort kOutFrontRight = {"front_right", "Front right", "right", kFrontRight};
constexpr PluginAudioPort kOutCenter = {"center", "Center", "center", kCenter};
constexpr PluginAudioPort kOutLeftSurround = {"surround_left", "Surround left", "rearLeft",
                                              kLeftSurround};
constexpr PluginAudioPort kOutRightSurround = {"surround_right", "Surround right", "rearRight",
                                               kRightSurround};
constexpr PluginAudioPort kOutBackSurround = {"surround_back", "Surround back", "rearCenter",
                                              kBackSurround};
constexpr PluginAudioPort kOutNone = {nullptr, nullptr, nullptr, 0};

} // namespace

const std::array<PluginAudioPort, 2> kPluginInputs = {{
    {"in_left", "Input left", "left", 0},
    {"in_right", "Input right", "right", 0},
}};

// Rows: the decoder's channel counts 6, 5, 4 and 3. The outputs follow the speaker order of
// WAVEFORMATEXTENSIBLE (front left, front right, front centre, back left, back right, back
// centre), which is also the order of ffmpeg's hexagonal, 5.0, quad and 3.0
// layouts. The LADSPA identifiers are ours: 0x53565801 to 0x53565804 ("SVX" and a number).
const std::array<PluginLayout, kPluginLayoutCount> kPluginLayouts = {{
    {"urn:sorvex:upmix:6ch",
     "Sorvex Upmix 6ch (L R C Ls Rs Bs)",
     "hexagonal surround",
     "sorvex_upmix_6",
     0x53565801u,
     0,
     6,
     {kOutFrontLeft, kOutFrontRight, kOutCenter, kOutLeftSurround, kOutRightSurround,
      kOutBackSurround}},
    {"urn:sorvex:upmix:5ch",
     "Sorvex Upmix 5ch (L R C Ls Rs)",
     "5.0 surround",
     "sorvex_upmix_5",
     0x53565802u,
     1,
     5,
     {kOutFrontLeft, kOutFrontRight, kOutCenter, kOutLeftSurround, kOutRightSurround, kOutNone}},
    {"urn:sorvex:upmix:quad",
     "Sorvex Upmix quad (L R Ls Rs)",
     "quad surround",
     "sorvex_upmix_quad",
     0x53565803u,
     2,
     4,
     {kOutFrontLeft, kOutFrontRight, kOutLeftSurround, kOutRightSurround, kOutNone, kOutNone}},
    {"urn:sorvex:upmix:3ch",
     "Sorvex Upmix 3ch (L R C)",
     "3.0 front",
     "sorvex_upmix_3",
     0x53565804u,
     3,
     3,
     {kOutFrontLeft, kOutFrontRight, kOutCenter, kOutNone, kOutNone, kOutNone}},
}};

// In port order after the outputs. fronts: 0 steered fronts, 1 the input on the fronts.
// centerSpread: nonzero keeps more of a front-steered sound on the front pair. Both reach the
// decoder at its next reconfiguration; latency reports kPluginLatencyFrames.
const std::array<PluginControlPort, kPluginControlCount> kPluginControlPorts = {{
    {PluginControl::Fronts, "fronts", "Fronts", false, kFrontsSteered, kFrontsDirect,
     kFrontsSteered},
    {PluginControl::CenterSpread, "centerSpread", "Center spread", false, 0.0f, 1.0f, 0.0f},
    {PluginControl::Latency, "latency", "latency", true, 0.0f,
     static_cast<float>(kPluginLatencyFrames), static_cast<float>(kPluginLatencyFrames)},
}};
