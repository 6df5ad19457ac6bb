// What each plugin format shows a host before it runs anything: descriptors, ports and the
// refusal of an unsupported rate through the host's log.
#include "tests/support/plugin_test_host.h"

#include <cstdarg>
#include <cstdio>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>
#include <map>

namespace sorvex::test
{
namespace
{

TEST(Lv2Descriptors, OnePerLayoutInTableOrder)
{
    for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
        const LV2_Descriptor* d = Lv2Format::Descriptor(l);
        ASSERT_NE(d, nullptr) << l;
        EXPECT_STREQ(d->URI, kPluginLayouts[l].uri);
    }
    EXPECT_EQ(Lv2Format::Descriptor(kPluginLayoutCount), nullptr);
    EXPECT_EQ(Lv2Format::Descriptor(UINT32_MAX), nullptr);

    // A descriptor that is not one of ours (a host's copy) is refused, not read out of bounds.
    LV2_Descriptor copy = *Lv2Format::Descriptor(0);
    const LV2_Feature* const noFeatures[] = {nullptr};
    EXPECT_EQ(copy.instantiate(&copy, 48000.0, SORVEX_LV2_BUNDLE, noFeatures), nullptr);
}

// A host's URID map and log, recording what the plugin logs.
class RecordingHost
{
public:
    RecordingHost()
    {
        map.handle = this;
        map.map = [](LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID {
            auto& known = static_cast<RecordingHost*>(handle)->uris;
            for (std::size_t i = 0; i < known.size(); ++i) {
                if (known[i] == uri) { return static_cast<LV2_URID>(i + 1); }
            }
            known.emplace_back(uri);
            return static_cast<LV2_URID>(known.size());
        };
        log.handle = this;
        log.printf = Printf;
        log.vprintf = [](LV2_Log_Handle handle, LV2_URID type, const char* fmt, va_list args) {
            auto* host = static_cast<RecordingHost*>(handle);
            char text[512];
            const int n = std::vsnprintf(text, sizeof text, fmt, args);
            host->messages.push_back({type, text});
            return n;
        };
    }

    static int Printf(LV2_Log_Handle handle, LV2_URID type, const char* fmt, ...)
    {
        va_list args;
        va_start(args, fmt);
        const int n = static_cast<RecordingHost*>(handle)->log.vprintf(handle, type, fmt, args);
        va_end(args);
        return n;
    }

    struct Message {
        LV2_URID type;
        std::string text;
    };

    LV2_URID_Map map;
    LV2_Log_Log log;
    std::vector<std::string> uris;
    std::vector<Message> messages;
};

TEST(Lv2Refusal, GoesThroughTheHostLogAsAnError)
{
    RecordingHost host;
    const LV2_Feature mapFeature = {LV2_URID__map, &host.map};
    const LV2_Feature logFeature = {LV2_LOG__log, &host.log};
    const LV2_Feature* const features[] = {&logFeature, &mapFeature, nullptr};

    ::testing::internal::CaptureStderr();
    Lv2Format instance(1, 22050.0, features);
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(instance.Valid());
    EXPECT_EQ(stderrText, "") << "the host's log was offered";
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].type, host.map.map(host.map.handle, LV2_LOG__Error));
    EXPECT_NE(host.messages[0].text.find(kPluginLayouts[1].uri), std::string::npos);
    EXPECT_NE(host.messages[0].text.find("22050"), std::string::npos) << host.messages[0].text;

    // An accepted rate logs nothing.
    Lv2Format accepted(1, 88200.0, features);
    EXPECT_TRUE(accepted.Valid());
    EXPECT_EQ(host.messages.size(), 1u);
}

TEST(Lv2Refusal, FallsBackToStandardErrorWithoutAUridMap)
{
    // The log types its messages by URID, so a log without a map cannot be used.
    RecordingHost host;
    const LV2_Feature logFeature = {LV2_LOG__log, &host.log};
    const LV2_Feature* const features[] = {&logFeature, nullptr};
    ::testing::internal::CaptureStderr();
    Lv2Format instance(0, 44100.5, features);
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(instance.Valid());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_NE(stderrText.find("44100.5 Hz is not supported"), std::string::npos) << stderrText;
}

TEST(LadspaDescriptors, MatchTheTables)
{
    for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
        const PluginLayout& layout = kPluginLayouts[l];
        SCOPED_TRACE(layout.ladspaLabel);
        const LADSPA_Descriptor* d = LadspaFormat::Descriptor(l);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->UniqueID, layout.ladspaId);
        EXPECT_STREQ(d->Label, layout.ladspaLabel);
        EXPECT_TRUE(LADSPA_IS_HARD_RT_CAPABLE(d->Properties));
        EXPECT_FALSE(LADSPA_IS_INPLACE_BROKEN(d->Properties));
        // fronts, centerSpread, latency and enabled; and lfeCutoff where there is an LFE.
        ASSERT_EQ(d->PortCount, 2 + layout.outputCount + (layout.speakers->HasLfe() ? 5 : 4));

        for (uint32_t p = 0; p < d->PortCount; ++p) {
            SCOPED_TRACE(d->PortNames[p]);
            const LADSPA_PortDescriptor pd = d->PortDescriptors[p];
            const bool audio = p < kFirstOutputPort + layout.outputCount;
            EXPECT_EQ(LADSPA_IS_PORT_AUDIO(pd) != 0, audio);
            EXPECT_EQ(LADSPA_IS_PORT_CONTROL(pd) != 0, !audio);
            const bool output = (p >= kFirstOutputPort && audio) ||
                                p == ControlPortIndex(layout, PluginControl::Latency);
            EXPECT_EQ(LADSPA_IS_PORT_OUTPUT(pd) != 0, output);
            EXPECT_EQ(LADSPA_IS_PORT_INPUT(pd) != 0, !output);
        }
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_STREQ(d->PortNames[kPortInputLeft + i], kPluginInputs[i].name);
        }
        for (uint32_t i = 0; i < layout.outputCount; ++i) {
            EXPECT_STREQ(d->PortNames[kFirstOutputPort + i], layout.outputs[i].name);
        }
        for (const PluginControlPort& control : kPluginControlPorts) {
            if (!HasControl(layout, control)) { continue; }
            EXPECT_STREQ(d->PortNames[ControlPortIndex(layout, control.role)], control.name);
        }
        // Hosts that compensate latency look for an output control port named "latency".
        EXPECT_STREQ(d->PortNames[ControlPortIndex(layout, PluginControl::Latency)], "latency");

        const LADSPA_PortRangeHint fronts =
            d->PortRangeHints[ControlPortIndex(layout, PluginControl::Fronts)];
        EXPECT_TRUE(LADSPA_IS_HINT_INTEGER(fronts.HintDescriptor));
        EXPECT_TRUE(LADSPA_IS_HINT_DEFAULT_MINIMUM(fronts.HintDescriptor));
        EXPECT_EQ(fronts.LowerBound, 0.0f);
        EXPECT_EQ(fronts.UpperBound, 1.0f);
        const LADSPA_PortRangeHint spread =
            d->PortRangeHints[ControlPortIndex(layout, PluginControl::CenterSpread)];
        EXPECT_TRUE(LADSPA_IS_HINT_TOGGLED(spread.HintDescriptor));
        EXPECT_TRUE(LADSPA_IS_HINT_DEFAULT_0(spread.HintDescriptor));
        // Enabled starts on, so a host that leaves it alone hears the upmix. It is an integer 0
        // or 1 rather than a toggle, because GStreamer reads no toggle's default.
        const LADSPA_PortRangeHint enabled =
            d->PortRangeHints[ControlPortIndex(layout, PluginControl::Enabled)];
        EXPECT_FALSE(LADSPA_IS_HINT_TOGGLED(enabled.HintDescriptor));
        EXPECT_TRUE(LADSPA_IS_HINT_INTEGER(enabled.HintDescriptor));
        EXPECT_TRUE(LADSPA_IS_HINT_DEFAULT_MAXIMUM(enabled.HintDescriptor));
        EXPECT_EQ(enabled.LowerBound, 0.0f);
        EXPECT_EQ(enabled.UpperBound, 1.0f);
        // The LFE's cut-off: the range in Hz on a logarithmic scale, as the LV2 port has it,
        // starting at LADSPA's nearest default to 120.
        if (!layout.speakers->HasLfe()) { continue; }
        const LADSPA_PortRangeHint cutoff =
            d->PortRangeHints[ControlPortIndex(layout, PluginControl::LfeCutoff)];
        EXPECT_TRUE(LADSPA_IS_HINT_BOUNDED_BELOW(cutoff.HintDescriptor));
        EXPECT_TRUE(LADSPA_IS_HINT_BOUNDED_ABOVE(cutoff.HintDescriptor));
        EXPECT_TRUE(LADSPA_IS_HINT_LOGARITHMIC(cutoff.HintDescriptor));
        EXPECT_TRUE(LADSPA_IS_HINT_DEFAULT_100(cutoff.HintDescriptor));
        EXPECT_EQ(cutoff.LowerBound, static_cast<float>(sorvex::kLfeCutoffMinHz));
        EXPECT_EQ(cutoff.UpperBound, static_cast<float>(sorvex::kLfeCutoffMaxHz));
    }
    EXPECT_EQ(LadspaFormat::Descriptor(kPluginLayoutCount), nullptr);
    LADSPA_Descriptor copy = *LadspaFormat::Descriptor(0);
    EXPECT_EQ(copy.instantiate(&copy, 48000), nullptr);
}

// How often `needle` occurs in the file at path.
std::size_t CountInFile(const std::string& path, const std::string& needle)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) { return 0; }
    std::string text;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, n);
    }
    std::fclose(file);
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// A host choosing between two installed copies reads the version from the manifest; every plugin
// names its licence and its project, which names the maintainer.
TEST(Lv2Bundle, EveryPluginCarriesItsVersionLicenceAndMaintainer)
{
    const std::string bundle = SORVEX_LV2_BUNDLE;
    for (const char* file : {"manifest.ttl", "sorvex.ttl"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(CountInFile(bundle + file, "lv2:minorVersion "), kPluginLayoutCount);
        EXPECT_EQ(CountInFile(bundle + file, "lv2:microVersion "), kPluginLayoutCount);
    }
    EXPECT_EQ(CountInFile(bundle + "sorvex.ttl",
                          std::string("doap:license <") + kPluginProject.licenseUri + ">"),
              kPluginLayoutCount + 1); // each plugin and the project
    EXPECT_EQ(
        CountInFile(bundle + "sorvex.ttl", std::string("lv2:project <") + kPluginProject.uri + ">"),
        kPluginLayoutCount);
    EXPECT_EQ(CountInFile(bundle + "sorvex.ttl", "doap:maintainer ["), 1u);
}

TEST(PluginTables, IdentitiesAreUniqueAndOutputsAreTheLayoutsChannels)
{
    for (std::size_t a = 0; a < kPluginLayoutCount; ++a) {
        const PluginLayout& layout = kPluginLayouts[a];
        SCOPED_TRACE(layout.uri);
        for (std::size_t b = a + 1; b < kPluginLayoutCount; ++b) {
            EXPECT_STRNE(layout.uri, kPluginLayouts[b].uri);
            EXPECT_STRNE(layout.ladspaLabel, kPluginLayouts[b].ladspaLabel);
            EXPECT_NE(layout.ladspaId, kPluginLayouts[b].ladspaId);
        }
        // The layout's outputs take exactly the decoder outputs its mode delivers, and each is
        // designated the speaker of its channel.
        int32_t channels = 0, steered = 0, direct = 0;
        ASSERT_EQ(CSurroundDecoder::DescribeMode(layout.steeredMode, &channels, &steered, &direct),
                  S_OK);
        EXPECT_EQ(steered, 1);
        ASSERT_EQ(
            CSurroundDecoder::DescribeMode(layout.steeredMode + 4, &channels, &steered, &direct),
            S_OK);
        EXPECT_EQ(direct, 1);
        // Interface order: the quad mode delivers no centre, 3.0 no surrounds, 5 channels no back.
        const std::array<bool, 6> delivered = {true,          true,          channels != 4,
                                               channels >= 4, channels >= 4, channels == 6};
        std::array<bool, 6> used = {};
        const std::map<std::string, uint32_t> speakerOf = {
            {"left", 0x1},         {"right", 0x2},
            {"center", 0x4},       {"lowFrequencyEffects", 0x8},
            {"rearLeft", 0x10},    {"rearRight", 0x20},
            {"rearCenter", 0x100}, {"sideLeft", 0x200},
            {"sideRight", 0x400}};
        ASSERT_EQ(layout.outputCount, layout.speakers->channels);
        for (uint32_t p = 0; p < layout.outputCount; ++p) {
            const sorvex::LayoutChannel& channel = layout.speakers->channel[p];
            SCOPED_TRACE(layout.outputs[p].symbol);
            EXPECT_EQ(speakerOf.at(layout.outputs[p].designation), channel.speaker);
            if (channel.source == sorvex::DecoderOutput::None) { continue; }
            const auto source = static_cast<std::size_t>(channel.source);
            EXPECT_TRUE(delivered[source]);
            used[source] = true;
        }
        EXPECT_EQ(used, delivered) << "a decoder output goes nowhere";
    }
}

} // namespace
} // namespace sorvex::test
