// Our own test host for the upmix plugins: loads the built LV2 and LADSPA modules as hosts do,
// drives them in any host block sizes, and decodes the same input directly for comparison.
#pragma once

#include "decoder/surround_decoder.h"
#include "plugin/upmix_plugin.h"
#include "tests/support/test_signals.h"
#include "upmix/float_scale.h"
#include "upmix/layout_mixer.h"
#include "upmix/lfe_filter.h"
#include "upmix/live_upmixer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <ladspa.h>
#include <limits>
#include <lv2/core/lv2.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace sorvex::test
{

constexpr std::size_t kBlock = CSurroundDecoder::kBlockFrames;

// A stereo signal in two planes, as hosts hand it over.
struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
    std::size_t Frames() const { return left.size(); }
};

// One output plane per output port of a layout, in port order.
using PortPlanes = std::vector<std::vector<float>>;

// Seeded noise, uniform in [-amplitude, amplitude]; right = rightFactor x left, or, with
// independent set, noise of its own.
inline Stereo MakeNoise(std::size_t frames, uint32_t seed, float amplitude, float rightFactor,
                        bool independent = false)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    Stereo s;
    s.left.resize(frames);
    s.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        s.left[i] = uniform(generator);
        s.right[i] = independent ? uniform(generator) : rightFactor * s.left[i];
    }
    return s;
}

// The controls a host sets, and a change of them before the host block that starts at `frame`.
struct Controls {
    float fronts = 0.0f;
    float centerSpread = 0.0f;
    float lfeCutoff = static_cast<float>(sorvex::kLfeCutoffDefaultHz); // layouts with an LFE
    float enabled = 1.0f;
};

struct ControlChange {
    std::size_t frame;
    Controls controls;
};

// The reference: the input converted to the decoder's integers, decoded block by block with
// CSurroundDecoder, each change applied at the first block that completes after it (a change of
// either setting restarts the decoder there, as the plugin's second decoder starts; so does any
// change before the first block, which counts as set at activation), mapped onto the layout with
// the LFE of the input 960 frames before (the public mixer and filter), converted back to floats
// and delayed by the block the plugin gathers. The enabled control is not modelled.
inline PortPlanes ReferenceUpmix(const PluginLayout& layout, uint32_t rateHz, const Stereo& input,
                                 Controls initial, const std::vector<ControlChange>& changes = {})
{
    const double scale = kDecoderFullScale;
    auto toDecoder = [scale](float x) {
        if (std::isnan(x)) { return int32_t{0}; }
        const double v = static_cast<double>(x) * scale;
        if (v >= 2147483647.0) { return std::numeric_limits<int32_t>::max(); }
        if (v <= -2147483648.0) { return std::numeric_limits<int32_t>::min(); }
        return static_cast<int32_t>(v);
    };
    auto modeOf = [&layout](const Controls& c) {
        return layout.steeredMode + (c.fronts >= 0.5f ? 4 : 0);
    };
    auto decoder = std::make_unique<CSurroundDecoder>();
    const int32_t rateKHz = static_cast<int32_t>(rateHz / 1000);
    decoder->SetCenterSpread(initial.centerSpread > 0.0f ? 1 : 0);
    EXPECT_EQ(decoder->Configure(rateKHz, modeOf(initial)), S_OK);
    int32_t mode = modeOf(initial);
    int32_t decodedSpread = initial.centerSpread > 0.0f ? 1 : 0;

    const std::size_t frames = input.Frames();
    PortPlanes out(layout.outputCount, std::vector<float>(frames, 0.0f));
    // The LFE of each block, with the cut-off its controls had when it was decoded.
    CLfeFilter lfeFilter;
    std::vector<double> lfe(frames);
    auto mixer = std::make_unique<CLayoutMixer>();
    EXPECT_TRUE(mixer->Setup(*layout.speakers, 0, scale));
    constexpr std::array<std::size_t, 6> interfacePlanes = {
        CSurroundDecoder::kPlaneFrontLeft,     CSurroundDecoder::kPlaneFrontRight,
        CSurroundDecoder::kPlaneCenter,        CSurroundDecoder::kPlaneLeftSurround,
        CSurroundDecoder::kPlaneRightSurround, CSurroundDecoder::kPlaneBackSurround};
    std::array<int32_t, 2 * kBlock> block;
    std::array<std::array<int32_t, kBlock>, CSurroundDecoder::kPlanes> planes;
    Controls current = initial;
    for (std::size_t b = 0; (b + 1) * kBlock <= frames; ++b) {
        const std::size_t blockEnd = (b + 1) * kBlock; // host frames gathered when it decodes
        for (const ControlChange& change : changes) {
            if (change.frame < blockEnd) { current = change.controls; }
        }
        const int32_t spread = current.centerSpread > 0.0f ? 1 : 0;
        decoder->SetCenterSpread(spread);
        if (modeOf(current) != mode || spread != decodedSpread) {
            mode = modeOf(current);
            decodedSpread = spread;
            EXPECT_EQ(decoder->Configure(rateKHz, mode), S_OK);
        }
        for (std::size_t i = 0; i < kBlock; ++i) {
            block[2 * i] = toDecoder(input.left[b * kBlock + i]);
            block[2 * i + 1] = toDecoder(input.right[b * kBlock + i]);
        }
        EXPECT_TRUE(lfeFilter.Setup(current.lfeCutoff, rateHz, 1.0));
        for (std::size_t i = 0; i < kBlock; ++i) {
            lfe[b * kBlock + i] = lfeFilter.Process(block[2 * i] / scale, block[2 * i + 1] / scale);
        }
        EXPECT_EQ(decoder->DecodeBlock(block.data(), planes[0].data(), planes[1].data(),
                                       planes[2].data(), planes[3].data(), planes[4].data(),
                                       planes[5].data()),
                  S_OK);
        std::array<const int32_t*, 6> decoded;
        for (std::size_t d = 0; d < decoded.size(); ++d) {
            decoded[d] = planes[interfacePlanes[d]].data();
        }
        std::array<double, kBlock> lfeNow = {};
        for (std::size_t i = 0; i < kBlock; ++i) {
            const std::size_t at = blockEnd + i; // delivered one block later
            lfeNow[i] = at >= kPluginLatencyFrames ? lfe[at - kPluginLatencyFrames] : 0.0;
        }
        std::array<std::array<float, kBlock>, sorvex::kMaxLayoutChannels> mixed;
        std::array<float*, sorvex::kMaxLayoutChannels> mixedPlanes;
        for (std::size_t c = 0; c < mixed.size(); ++c) {
            mixedPlanes[c] = mixed[c].data();
        }
        mixer->Mix(decoded.data(), lfeNow.data(), mixedPlanes.data(), kBlock);
        for (std::size_t i = 0; i < kBlock; ++i) {
            const std::size_t at = blockEnd + i;
            for (std::size_t port = 0; port < layout.outputCount && at < frames; ++port) {
                out[port][at] = mixed[port][i];
            }
        }
    }
    return out;
}

// Names the first differing sample; equal within `tolerance`.
inline void ExpectSamePlanes(const PortPlanes& actual, const PortPlanes& expected,
                             float tolerance = 0.0f, std::size_t from = 0)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t port = 0; port < actual.size(); ++port) {
        ASSERT_EQ(actual[port].size(), expected[port].size()) << "port " << port;
        for (std::size_t i = from; i < actual[port].size(); ++i) {
            if (!(std::fabs(actual[port][i] - expected[port][i]) <= tolerance)) {
                ADD_FAILURE() << "output " << port << " frame " << i << ": " << actual[port][i]
                              << " instead of " << expected[port][i];
                return;
            }
        }
    }
}

// Frames [from, to) of every plane.
inline PortPlanes Slice(const PortPlanes& planes, std::size_t from, std::size_t to)
{
    PortPlanes out;
    for (const std::vector<float>& plane : planes) {
        out.emplace_back(plane.begin() + static_cast<std::ptrdiff_t>(from),
                         plane.begin() + static_cast<std::ptrdiff_t>(to));
    }
    return out;
}

// Where each kind of stereo sound goes once the steering has settled: for mono, hard left and
// out-of-phase input (right = 1, 0 and -1 x left), the outputs of which one must be the loudest,
// per layout in table order. The 3-channel layout has no surrounds; 7.1 sends out-of-phase sound
// to its side pair (the decoder's left and right surround).
constexpr std::array<float, 3> kSceneRightFactors = {1.0f, 0.0f, -1.0f};
const std::array<std::array<std::vector<std::string>, 3>, kPluginLayoutCount> kSceneSpeakers = {{
    {{{"center"}, {"front_left"}, {"surround_left", "surround_right", "surround_back"}}},
    {{{"center"}, {"front_left"}, {"surround_left", "surround_right"}}},
    {{{"front_left", "front_right"}, {"front_left"}, {"surround_left", "surround_right"}}},
    {{{"center"}, {"front_left"}, {}}},
    {{{"center"}, {"front_left"}, {"surround_left", "surround_right"}}},
    {{{"center"}, {"front_left"}, {"side_left", "side_right", "back_left", "back_right"}}},
}};

// Checks that the loudest output over frames [from, to) is one of a scene's speakers.
inline void ExpectLoudestAmong(const PluginLayout& layout, const PortPlanes& out, std::size_t from,
                               std::size_t to, const std::vector<std::string>& speakers)
{
    std::size_t loudest = 0;
    for (std::size_t p = 1; p < out.size(); ++p) {
        if (Rms(out[p], from, to) > Rms(out[loudest], from, to)) { loudest = p; }
    }
    EXPECT_NE(std::find(speakers.begin(), speakers.end(), layout.outputs[loudest].symbol),
              speakers.end())
        << "loudest: " << layout.outputs[loudest].symbol;
}

// A module opened with dlopen, closed at the end of the scope.
class LoadedModule
{
public:
    explicit LoadedModule(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        EXPECT_NE(handle, nullptr) << path << ": " << dlerror();
    }
    ~LoadedModule()
    {
        if (handle != nullptr) { dlclose(handle); }
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    void* Symbol(const char* name) const
    {
        return handle != nullptr ? dlsym(handle, name) : nullptr;
    }

private:
    void* handle;
};

// One LV2 instance of the built bundle's binary.
class Lv2Format
{
public:
    static constexpr const char* kName = "LV2";

    static const LV2_Descriptor* Descriptor(std::size_t layoutIndex)
    {
        static LoadedModule module(SORVEX_LV2_MODULE);
        auto entry = reinterpret_cast<LV2_Descriptor_Function>(module.Symbol("lv2_descriptor"));
        if (entry == nullptr) { return nullptr; }
        return entry(static_cast<uint32_t>(layoutIndex));
    }

    Lv2Format(std::size_t layoutIndex, double rateHz, const LV2_Feature* const* features = nullptr)
        : descriptor(Descriptor(layoutIndex))
    {
        static const LV2_Feature* const kNoFeatures[] = {nullptr};
        if (descriptor != nullptr) {
            handle = descriptor->instantiate(descriptor, rateHz, SORVEX_LV2_BUNDLE,
                                             features != nullptr ? features : kNoFeatures);
        }
    }
    ~Lv2Format()
    {
        if (handle != nullptr) { descriptor->cleanup(handle); }
    }
    Lv2Format(const Lv2Format&) = delete;
    Lv2Format& operator=(const Lv2Format&) = delete;

    bool Valid() const { return handle != nullptr; }
    void Connect(uint32_t port, float* data) { descriptor->connect_port(handle, port, data); }
    void Activate() { descriptor->activate(handle); }
    void Deactivate()
    {
        if (descriptor->deactivate != nullptr) { descriptor->deactivate(handle); }
    }
    void Run(std::size_t frames) { descriptor->run(handle, static_cast<uint32_t>(frames)); }

private:
    const LV2_Descriptor* descriptor;
    LV2_Handle handle = nullptr;
};

// One LADSPA instance of the built library.
class LadspaFormat
{
public:
    static constexpr const char* kName = "LADSPA";

    static const LADSPA_Descriptor* Descriptor(std::size_t layoutIndex)
    {
        static LoadedModule module(SORVEX_LADSPA_MODULE);
        auto entry =
            reinterpret_cast<LADSPA_Descriptor_Function>(module.Symbol("ladspa_descriptor"));
        if (entry == nullptr) { return nullptr; }
        return entry(layoutIndex);
    }

    LadspaFormat(std::size_t layoutIndex, double rateHz) : descriptor(Descriptor(layoutIndex))
    {
        if (descriptor != nullptr) {
            handle = descriptor->instantiate(descriptor, static_cast<unsigned long>(rateHz));
        }
    }
    ~LadspaFormat()
    {
        if (handle != nullptr) { descriptor->cleanup(handle); }
    }
    LadspaFormat(const LadspaFormat&) = delete;
    LadspaFormat& operator=(const LadspaFormat&) = delete;

    bool Valid() const { return handle != nullptr; }
    void Connect(uint32_t port, float* data) { descriptor->connect_port(handle, port, data); }
    void Activate() { descriptor->activate(handle); }
    void Deactivate()
    {
        if (descriptor->deactivate != nullptr) { descriptor->deactivate(handle); }
    }
    void Run(std::size_t frames) { descriptor->run(handle, frames); }

private:
    const LADSPA_Descriptor* descriptor;
    LADSPA_Handle handle = nullptr;
};

// The two formats, for typed suites that run every case in both.
using PluginFormats = ::testing::Types<Lv2Format, LadspaFormat>;
struct PluginFormatNames {
    template <typename T> static std::string GetName(int) { return T::kName; }
};

// Drives an instance over a whole input as a host would: the controls connected and set, the
// instance activated, every audio port connected to the current host block, the host blocks cut
// from `blockSizes` in turn (and also at every control change), controls written between blocks.
// Returns the outputs; the latency port's last value goes to *latency when given.
template <typename Instance>
PortPlanes HostRun(Instance& instance, const PluginLayout& layout, const Stereo& input,
                   const std::vector<std::size_t>& blockSizes, Controls initial,
                   const std::vector<ControlChange>& changes = {}, float* latency = nullptr)
{
    const std::size_t frames = input.Frames();
    PortPlanes out(layout.outputCount, std::vector<float>(frames, -7.0f));
    Controls controls = initial;
    float fronts = controls.fronts;
    float centerSpread = controls.centerSpread;
    float lfeCutoff = controls.lfeCutoff;
    float enabled = controls.enabled;
    float latencyPort = -1.0f;
    instance.Connect(ControlPortIndex(layout, PluginControl::Fronts), &fronts);
    instance.Connect(ControlPortIndex(layout, PluginControl::CenterSpread), &centerSpread);
    instance.Connect(ControlPortIndex(layout, PluginControl::Enabled), &enabled);
    instance.Connect(ControlPortIndex(layout, PluginControl::Latency), &latencyPort);
    if (layout.speakers->HasLfe()) {
        instance.Connect(ControlPortIndex(layout, PluginControl::LfeCutoff), &lfeCutoff);
    }
    instance.Activate();

    // Hosts own their buffers; copying through them catches a plugin that reads past its block.
    std::vector<float> left, right;
    std::vector<std::vector<float>> outputs(layout.outputCount);
    std::size_t at = 0;
    std::size_t next = 0;
    while (at < frames) {
        for (const ControlChange& change : changes) {
            if (change.frame == at) { controls = change.controls; }
        }
        fronts = controls.fronts;
        centerSpread = controls.centerSpread;
        lfeCutoff = controls.lfeCutoff;
        enabled = controls.enabled;
        std::size_t size = std::min(blockSizes[next++ % blockSizes.size()], frames - at);
        for (const ControlChange& change : changes) {
            if (change.frame > at && change.frame < at + size) { size = change.frame - at; }
        }
        left.assign(input.left.begin() + static_cast<std::ptrdiff_t>(at),
                    input.left.begin() + static_cast<std::ptrdiff_t>(at + size));
        right.assign(input.right.begin() + static_cast<std::ptrdiff_t>(at),
                     input.right.begin() + static_cast<std::ptrdiff_t>(at + size));
        instance.Connect(kPortInputLeft, left.data());
        instance.Connect(kPortInputRight, right.data());
        for (std::size_t port = 0; port < layout.outputCount; ++port) {
            outputs[port].assign(size, -9.0f);
            instance.Connect(kFirstOutputPort + static_cast<uint32_t>(port), outputs[port].data());
        }
        instance.Run(size);
        for (std::size_t port = 0; port < layout.outputCount; ++port) {
            std::copy(outputs[port].begin(), outputs[port].end(),
                      out[port].begin() + static_cast<std::ptrdiff_t>(at));
        }
        at += size;
    }
    if (latency != nullptr) { *latency = latencyPort; }
    // The control variables end here; a host that stops running need not reconnect.
    instance.Deactivate();
    return out;
}

} // namespace sorvex::test
