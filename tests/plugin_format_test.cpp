// The upmix plugins in our own test host, in both formats: the output against a direct decoder
// run in every host block size, controls, activation, rates and sample conversion.
#include "tests/support/plugin_test_host.h"

namespace sorvex::test
{
namespace
{

template <typename Format> class PluginFormatTest : public ::testing::Test
{
};

TYPED_TEST_SUITE(PluginFormatTest, PluginFormats, PluginFormatNames);

const std::vector<std::vector<std::size_t>> kBlockPatterns = {
    {1}, {64}, {4096}, {8192}, {63}, {65}, {1000}, {7, 130, 1, 64, 4999, 2},
};

// A host may slice the stream any way it likes; the output must equal the decoder's own, one
// gathered block later, and the latency port must say so.
TYPED_TEST(PluginFormatTest, OutputEqualsTheDecoderInEveryHostBlockSize)
{
    const Stereo input = MakeNoise(9000, /*seed=*/12, 0.5f, 0.0f, /*independent=*/true);
    for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
        const PluginLayout& layout = kPluginLayouts[l];
        SCOPED_TRACE(layout.uri);
        const PortPlanes expected = ReferenceUpmix(layout, 48000, input, {});
        for (const std::vector<std::size_t>& pattern : kBlockPatterns) {
            SCOPED_TRACE(::testing::Message() << "first host block " << pattern[0]);
            TypeParam instance(l, 48000.0);
            ASSERT_TRUE(instance.Valid());
            float latency = 0.0f;
            const PortPlanes actual = HostRun(instance, layout, input, pattern, {}, {}, &latency);
            EXPECT_EQ(latency, static_cast<float>(kPluginLatencyFrames));
            ExpectSamePlanes(actual, expected);
        }
    }
}

TYPED_TEST(PluginFormatTest, RunsAtEveryDecoderRate)
{
    const Stereo input = MakeNoise(4000, /*seed=*/3, 0.5f, 0.0f, /*independent=*/true);
    for (uint32_t rate : sorvex::kDecodingRates) {
        SCOPED_TRACE(rate);
        for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
            TypeParam instance(l, rate);
            ASSERT_TRUE(instance.Valid());
            ExpectSamePlanes(HostRun(instance, kPluginLayouts[l], input, {333}, {}),
                             ReferenceUpmix(kPluginLayouts[l], rate, input, {}));
        }
    }
}

TYPED_TEST(PluginFormatTest, RefusesRatesTheDecoderDoesNotRunAt)
{
    for (double rate : {0.0, 8000.0, 22050.0, 44000.0, 44101.0, 47999.0, 192000.0}) {
        SCOPED_TRACE(rate);
        ::testing::internal::CaptureStderr();
        TypeParam instance(0, rate);
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(instance.Valid());
        EXPECT_NE(message.find("sample rate of " + std::to_string(static_cast<long>(rate))),
                  std::string::npos)
            << message;
    }
}

// Output between crossfades is exactly a reference decode: up to the first fade it is the
// decoder that was running, and after each fade the decoder started where that change was taken
// up (the reference restarts there). takeUps are the block boundaries where changes are taken up.
void ExpectSettledStretchesMatch(const PortPlanes& actual, const PluginLayout& layout,
                                 uint32_t rateHz, const Stereo& input, Controls initial,
                                 const std::vector<ControlChange>& takeUps)
{
    const std::size_t settle = CLiveUpmixer::SettleFrames(rateHz);
    const std::size_t fade = CLiveUpmixer::FadeFrames(rateHz);
    std::vector<ControlChange> restarts;
    for (std::size_t i = 0; i <= takeUps.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "after " << i << " changes");
        // The reference applies a change at the first block that completes after its frame.
        const PortPlanes expected = ReferenceUpmix(layout, rateHz, input, initial, restarts);
        const std::size_t from = i == 0 ? 0 : takeUps[i - 1].frame + settle + fade;
        const std::size_t to = i == takeUps.size() ? input.Frames() : takeUps[i].frame + settle;
        ASSERT_LE(from, to);
        ExpectSamePlanes(Slice(actual, from, to), Slice(expected, from, to));
        if (i < takeUps.size()) { restarts.push_back({takeUps[i].frame - 1, takeUps[i].controls}); }
    }
}

// A change of either setting is taken up at the next block that completes: a second decoder
// starts there and is crossfaded in once settled. A change that comes while one is under way
// waits for its fade to end; a change before the first block counts as set at activation.
TYPED_TEST(PluginFormatTest, ControlChangesHandOverToADecoderStartedWithThem)
{
    constexpr uint32_t kRate = 44100;
    const std::size_t done = CLiveUpmixer::SettleFrames(kRate) + CLiveUpmixer::FadeFrames(kRate);
    const Stereo input = MakeNoise(12000, /*seed=*/5, 0.4f, 0.0f, /*independent=*/true);
    const Controls direct = {1.0f, 0.0f};
    const Controls spread = {0.0f, 1.0f};
    const Controls both = {1.0f, 1.0f};
    struct Case {
        const char* what;
        Controls initial;
        std::vector<ControlChange> changes;
        std::vector<ControlChange> takeUps;
    };
    const Case cases[] = {
        {"fronts to direct in mid block", {}, {{1000, direct}}, {{1024, direct}}},
        {"fronts to direct on a block boundary", {}, {{2048, direct}}, {{2112, direct}}},
        {"fronts there and back", {}, {{700, direct}, {5000, {}}}, {{704, direct}, {5056, {}}}},
        {"centerSpread alone", {}, {{1500, spread}}, {{1536, spread}}},
        {"centerSpread, then fronts",
         {},
         {{1500, spread}, {6100, both}},
         {{1536, spread}, {6144, both}}},
        {"a second change waits for the first fade",
         {},
         {{1000, direct}, {1500, both}},
         {{1024, direct}, {1024 + done, both}}},
        {"a change undone during the first switch is undone after it",
         {},
         {{1000, direct}, {1300, {}}},
         {{1024, direct}, {1024 + done, {}}}},
        {"spread from the start", spread, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
            const PluginLayout& layout = kPluginLayouts[l];
            SCOPED_TRACE(layout.uri);
            TypeParam instance(l, kRate);
            ASSERT_TRUE(instance.Valid());
            const PortPlanes out = HostRun(instance, layout, input, {300}, c.initial, c.changes);
            ExpectSettledStretchesMatch(out, layout, kRate, input, c.initial, c.takeUps);
        }
    }
}

// Controls set within the first block after activation count as set at activation: no fade.
TYPED_TEST(PluginFormatTest, ControlsSetInTheFirstBlockCountAsSetAtActivation)
{
    const Stereo input = MakeNoise(6000, /*seed=*/6, 0.4f, 0.0f, /*independent=*/true);
    struct Case {
        const char* what;
        Controls initial;
        ControlChange change;
    };
    const Case cases[] = {
        {"spread set in the first block", {}, {10, {0.0f, 1.0f}}},
        {"both set in the first block", {}, {63, {1.0f, 1.0f}}},
        {"spread cleared in the first block", {0.0f, 1.0f}, {1, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
            TypeParam instance(l, 48000.0);
            ASSERT_TRUE(instance.Valid());
            ExpectSamePlanes(
                HostRun(instance, kPluginLayouts[l], input, {100}, c.initial, {c.change}),
                ReferenceUpmix(kPluginLayouts[l], 48000, input, c.change.controls));
        }
    }
}

// lfeCutoff changes the LFE's low-pass at the next block that completes, with no fade and the
// filter's state kept; a fronts change with it fades the decoders as ever while the LFE takes
// the new cut-off at once.
TYPED_TEST(PluginFormatTest, LfeCutoffChangesAtTheNextBlockWithoutAFade)
{
    constexpr uint32_t kRate = 44100;
    const std::size_t settle = CLiveUpmixer::SettleFrames(kRate);
    const std::size_t fade = CLiveUpmixer::FadeFrames(kRate);
    const Stereo input = MakeNoise(12000, /*seed=*/34, 0.4f, 0.5f);
    for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
        const PluginLayout& layout = kPluginLayouts[l];
        if (!layout.speakers->HasLfe()) { continue; }
        SCOPED_TRACE(layout.uri);
        const std::vector<ControlChange> alone = {{1000, {0.0f, 0.0f, 60.0f}}};
        TypeParam a(l, kRate);
        ASSERT_TRUE(a.Valid());
        ExpectSamePlanes(HostRun(a, layout, input, {300}, {}, alone),
                         ReferenceUpmix(layout, kRate, input, {}, alone));

        const std::vector<ControlChange> withFronts = {{700, {0.0f, 0.0f, 250.0f}},
                                                       {5000, {1.0f, 0.0f, 40.0f}}};
        const std::vector<ControlChange> lfeOnly = {{700, {0.0f, 0.0f, 250.0f}},
                                                    {5000, {0.0f, 0.0f, 40.0f}}};
        TypeParam b(l, kRate);
        ASSERT_TRUE(b.Valid());
        const PortPlanes out = HostRun(b, layout, input, {300}, {}, withFronts);
        const std::size_t takeUp = 5056; // the first block boundary after frame 5000
        ExpectSamePlanes(
            Slice(out, 0, takeUp + settle),
            Slice(ReferenceUpmix(layout, kRate, input, {}, lfeOnly), 0, takeUp + settle));
        ExpectSamePlanes(Slice(out, takeUp + settle + fade, input.Frames()),
                         Slice(ReferenceUpmix(layout, kRate, input, {}, withFronts),
                               takeUp + settle + fade, input.Frames()));
    }
}

TYPED_TEST(PluginFormatTest, ActivateRestartsFromSilence)
{
    const Stereo before = MakeNoise(5000, /*seed=*/8, 0.5f, 0.0f, /*independent=*/true);
    const Stereo after = MakeNoise(6000, /*seed=*/9, 0.5f, 0.0f, /*independent=*/true);
    for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
        const PluginLayout& layout = kPluginLayouts[l];
        SCOPED_TRACE(layout.uri);
        TypeParam used(l, 96000.0);
        ASSERT_TRUE(used.Valid());
        HostRun(used, layout, before, {777}, {});
        // HostRun deactivated it, and activates it again with the new controls set.
        const Controls direct = {1.0f, 1.0f};
        ExpectSamePlanes(HostRun(used, layout, after, {100}, direct),
                         ReferenceUpmix(layout, 96000, after, direct));
    }
}

// A host may free its control buffers when it stops running and connect new ones only after it
// activates again: activate must not read what the ports pointed at (the sanitizer tree sees
// such a read).
TYPED_TEST(PluginFormatTest, ActivateReadsNoPortTheHostMayHaveFreed)
{
    const Stereo input = MakeNoise(5000, /*seed=*/10, 0.5f, 0.0f, /*independent=*/true);
    for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
        const PluginLayout& layout = kPluginLayouts[l];
        SCOPED_TRACE(layout.uri);
        TypeParam instance(l, 48000.0);
        ASSERT_TRUE(instance.Valid());
        {
            auto stale = std::make_unique<std::array<float, kPluginControlCount>>();
            for (const PluginControlPort& control : kPluginControlPorts) {
                if (!HasControl(layout, control)) { continue; }
                instance.Connect(ControlPortIndex(layout, control.role),
                                 &(*stale)[static_cast<std::size_t>(control.role)]);
            }
            instance.Run(64);
            instance.Deactivate();
        }
        instance.Activate();
        // HostRun connects new controls and activates once more.
        const Controls direct = {1.0f, 1.0f};
        ExpectSamePlanes(HostRun(instance, layout, input, {100}, direct),
                         ReferenceUpmix(layout, 48000, input, direct));
    }
}

// Floats beyond what the decoder's integers hold saturate there instead of wrapping; NaN is
// silence; infinities become a bounded burst.
TYPED_TEST(PluginFormatTest, SaturatesOutOfRangeInput)
{
    const float limit = static_cast<float>(sorvex::kPcmFullScale / kDecoderFullScale);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Stereo wild = MakeNoise(6000, /*seed=*/4, 3.0f * limit, 0.0f, /*independent=*/true);
    wild.left[10] = inf;
    wild.right[11] = -inf;
    wild.left[2000] = nan;
    wild.right[3000] = nan;
    Stereo tame = wild;
    for (std::vector<float>* channel : {&tame.left, &tame.right}) {
        for (float& s : *channel) {
            s = std::isnan(s) ? 0.0f : std::min(std::max(s, -limit), limit);
        }
    }
    for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
        SCOPED_TRACE(kPluginLayouts[l].uri);
        TypeParam a(l, 48000.0);
        TypeParam b(l, 48000.0);
        const PortPlanes fromWild = HostRun(a, kPluginLayouts[l], wild, {256}, {});
        ExpectSamePlanes(fromWild, HostRun(b, kPluginLayouts[l], tame, {256}, {}));
        for (const std::vector<float>& plane : fromWild) {
            EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [limit](float s) {
                return std::isfinite(s) && std::fabs(s) <= 2.0f * limit;
            }));
        }
    }
}

// Hosts may hand the same buffer as input and output unless a plugin says it cannot take that.
TYPED_TEST(PluginFormatTest, TakesTheInputBuffersAsOutputs)
{
    const Stereo input = MakeNoise(5000, /*seed=*/21, 0.5f, 0.0f, /*independent=*/true);
    const PluginLayout& layout = kPluginLayouts[3];
    const PortPlanes expected = ReferenceUpmix(layout, 48000, input, {});
    TypeParam instance(3, 48000.0);
    ASSERT_TRUE(instance.Valid());
    float fronts = 0.0f, spread = 0.0f, latency = 0.0f;
    instance.Connect(ControlPortIndex(layout, PluginControl::Fronts), &fronts);
    instance.Connect(ControlPortIndex(layout, PluginControl::CenterSpread), &spread);
    instance.Connect(ControlPortIndex(layout, PluginControl::Latency), &latency);
    instance.Activate();
    PortPlanes actual(layout.outputCount);
    std::vector<float> center(500);
    for (std::size_t at = 0; at < input.Frames(); at += 500) {
        std::vector<float> left(input.left.begin() + static_cast<std::ptrdiff_t>(at),
                                input.left.begin() + static_cast<std::ptrdiff_t>(at + 500));
        std::vector<float> right(input.right.begin() + static_cast<std::ptrdiff_t>(at),
                                 input.right.begin() + static_cast<std::ptrdiff_t>(at + 500));
        instance.Connect(kPortInputLeft, left.data());
        instance.Connect(kPortInputRight, right.data());
        instance.Connect(kFirstOutputPort, left.data());
        instance.Connect(kFirstOutputPort + 1, right.data());
        instance.Connect(kFirstOutputPort + 2, center.data());
        instance.Run(500);
        actual[0].insert(actual[0].end(), left.begin(), left.end());
        actual[1].insert(actual[1].end(), right.begin(), right.end());
        actual[2].insert(actual[2].end(), center.begin(), center.end());
    }
    ExpectSamePlanes(actual, expected);
}

TYPED_TEST(PluginFormatTest, SendsEachSceneToItsSpeakers)
{
    for (std::size_t scene = 0; scene < kSceneRightFactors.size(); ++scene) {
        SCOPED_TRACE(::testing::Message() << "right = " << kSceneRightFactors[scene] << " x left");
        const Stereo input = MakeNoise(48000, /*seed=*/31, 0.3f, kSceneRightFactors[scene]);
        for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
            const PluginLayout& layout = kPluginLayouts[l];
            SCOPED_TRACE(layout.uri);
            if (kSceneSpeakers[l][scene].empty()) { continue; }
            TypeParam instance(l, 48000.0);
            ASSERT_TRUE(instance.Valid());
            const PortPlanes out = HostRun(instance, layout, input, {1024}, {});
            ExpectLoudestAmong(layout, out, 24000, 48000, kSceneSpeakers[l][scene]);
        }
    }
}

// The LFE's cut-off is the control's, held to 40..250 Hz; NaN reads as the default.
TYPED_TEST(PluginFormatTest, HoldsTheLfeCutoffToItsRange)
{
    const Stereo input = MakeNoise(6000, /*seed=*/33, 0.3f, 0.5f);
    struct Case {
        float sent;
        float used;
    };
    const Case cases[] = {{60.0f, 60.0f}, {1000.0f, 250.0f}, {-5.0f, 40.0f}, {NAN, 120.0f}};
    for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
        const PluginLayout& layout = kPluginLayouts[l];
        if (!layout.speakers->HasLfe()) { continue; }
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << layout.uri << ", lfeCutoff " << c.sent);
            TypeParam instance(l, 44100.0);
            ASSERT_TRUE(instance.Valid());
            Controls sent;
            sent.lfeCutoff = c.sent;
            Controls used;
            used.lfeCutoff = c.used;
            ExpectSamePlanes(HostRun(instance, layout, input, {300}, sent),
                             ReferenceUpmix(layout, 44100, input, used));
        }
    }
}

// A host that writes NaN into every control gets the defaults: the upmix keeps playing, not
// bypassed, in every layout.
TYPED_TEST(PluginFormatTest, ReadsNanControlsAsTheirDefaults)
{
    const Stereo input = MakeNoise(6000, /*seed=*/35, 0.3f, 0.5f);
    Controls careless;
    careless.fronts = NAN;
    careless.centerSpread = NAN;
    careless.lfeCutoff = NAN;
    careless.enabled = NAN;
    // Set before the first block, and again once it runs, so both the start and a change see it.
    const std::vector<ControlChange> changes = {{0, careless}, {3000, careless}};
    for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
        const PluginLayout& layout = kPluginLayouts[l];
        SCOPED_TRACE(layout.uri);
        TypeParam instance(l, 48000.0);
        ASSERT_TRUE(instance.Valid());
        ExpectSamePlanes(HostRun(instance, layout, input, {333}, careless, changes),
                         ReferenceUpmix(layout, 48000, input, {}));
    }
}

// The lag, from 0 to 2047 frames, at which `output` best matches `reference`: the largest
// correlation over a stretch past the steering's start-up, normalised by the reference's energy
// over the same stretch so that a low-passed signal, alike at neighbouring lags, peaks where it
// is exact.
std::size_t BestLag(const std::vector<float>& output, const std::vector<double>& reference)
{
    std::size_t bestLag = 0;
    double best = 0.0;
    for (std::size_t lag = 0; lag < 2048; ++lag) {
        double sum = 0.0, energy = 0.0;
        for (std::size_t i = 6000; i < 12000; ++i) {
            sum += static_cast<double>(output[i]) * reference[i - lag];
            energy += reference[i - lag] * reference[i - lag];
        }
        const double match = sum / std::sqrt(energy);
        if (match > best) {
            best = match;
            bestLag = lag;
        }
    }
    return bestLag;
}

// The reported latency is the true one for every output that carries the input, in every layout
// and state: mono noise comes back on the steered layout's loudest output, the input on the
// front pair with direct fronts and when bypassed, and the LFE is the mid's low-pass (the
// filter's own phase, computed here) exactly that late.
TYPED_TEST(PluginFormatTest, ReportsItsTrueLatency)
{
    const Stereo input = MakeNoise(12000, /*seed=*/17, 0.3f, 1.0f);
    std::vector<double> left(input.left.begin(), input.left.end());
    std::vector<double> lowPassed(input.Frames());
    CLfeFilter filter;
    ASSERT_TRUE(filter.Setup(sorvex::kLfeCutoffDefaultHz, 48000.0, 1.0));
    for (std::size_t i = 0; i < input.Frames(); ++i) {
        lowPassed[i] = filter.Process(input.left[i], input.right[i]);
    }
    struct State {
        const char* name;
        Controls controls;
    };
    Controls direct;
    direct.fronts = 1.0f;
    Controls bypassed;
    bypassed.enabled = 0.0f;
    const State states[] = {{"steered", {}}, {"direct fronts", direct}, {"bypassed", bypassed}};
    for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
        const PluginLayout& layout = kPluginLayouts[l];
        for (const State& state : states) {
            SCOPED_TRACE(::testing::Message() << layout.uri << ", " << state.name);
            TypeParam instance(l, 48000.0);
            ASSERT_TRUE(instance.Valid());
            float latency = 0.0f;
            const PortPlanes out =
                HostRun(instance, layout, input, {77}, state.controls, {}, &latency);
            EXPECT_EQ(latency, static_cast<float>(kPluginLatencyFrames));
            std::size_t loudest = 0;
            for (std::size_t p = 0; p < out.size(); ++p) {
                if (Rms(out[p], 6000, 12000) > Rms(out[loudest], 6000, 12000)) { loudest = p; }
            }
            EXPECT_EQ(BestLag(out[loudest], left), kPluginLatencyFrames) << "output " << loudest;
            EXPECT_EQ(BestLag(out[0], left), kPluginLatencyFrames) << "front left";
            for (std::size_t p = 0; p < out.size(); ++p) {
                if (layout.speakers->channel[p].source != sorvex::DecoderOutput::None ||
                    state.controls.enabled == 0.0f) {
                    continue;
                }
                EXPECT_EQ(BestLag(out[p], lowPassed), kPluginLatencyFrames) << "LFE";
            }
        }
    }
}

} // namespace
} // namespace sorvex::test
