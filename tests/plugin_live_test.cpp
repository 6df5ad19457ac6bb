// What a live user hears of the upmix plugins: a control change or a bypass crossfades without a
// gap or a click, and floating-point input above full scale passes unclipped.
#include "tests/support/plugin_test_host.h"

namespace sorvex::test
{
namespace
{

template <typename Format> class PluginLiveTest : public ::testing::Test
{
};

TYPED_TEST_SUITE(PluginLiveTest, PluginFormats, PluginFormatNames);

constexpr uint32_t kRate = 48000;

// A 1 kHz sine, right = rightFactor x left: 48 frames a period, so 480-frame windows hold whole
// periods and their power does not ripple.
Stereo MakeSine(std::size_t frames, float amplitude, float rightFactor)
{
    Stereo s;
    s.left.resize(frames);
    s.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * 3.14159265358979323846 * 1000.0 * static_cast<double>(i) / kRate;
        s.left[i] = amplitude * static_cast<float>(std::sin(phase));
        s.right[i] = rightFactor * s.left[i];
    }
    return s;
}

constexpr std::size_t kWindow = 480;

// Power summed over the outputs, mean square of frames [from, from + kWindow).
double WindowPower(const PortPlanes& out, std::size_t from)
{
    double sum = 0.0;
    for (const std::vector<float>& plane : out) {
        for (std::size_t i = from; i < from + kWindow; ++i) {
            sum += static_cast<double>(plane[i]) * static_cast<double>(plane[i]);
        }
    }
    return sum / kWindow;
}

// The largest step from one sample to the next of one output over frames [from, to).
double LargestStep(const std::vector<float>& plane, std::size_t from, std::size_t to)
{
    double largest = 0.0;
    for (std::size_t i = from + 1; i < to; ++i) {
        largest = std::max(largest, std::fabs(static_cast<double>(plane[i]) - plane[i - 1]));
    }
    return largest;
}

// No output steps from one sample to the next, over frames [from, to) of a fade, by more than
// the signals it fades between allow: an equal-power fade (gains cos t and sin t) of two signals
// stepping by at most a and b steps by at most sqrt(a^2 + b^2), reached when they are in phase;
// a gap or a click steps further.
void ExpectNoStepBeyondTheFade(const PortPlanes& changed, const PortPlanes& before,
                               const PortPlanes& after, std::size_t from, std::size_t to)
{
    for (std::size_t p = 0; p < changed.size(); ++p) {
        const double a = LargestStep(before[p], from, to);
        const double b = LargestStep(after[p], from, to);
        EXPECT_LE(LargestStep(changed[p], from, to), std::sqrt(a * a + b * b) + 1e-6)
            << "output " << p << ", frames " << from << " to " << to;
    }
}

// Every window's power over frames [from, to) at most 3 dB under the lower of the steady levels
// of the two settings.
void ExpectLevelHeld(const PortPlanes& changed, const PortPlanes& steadyA,
                     const PortPlanes& steadyB, std::size_t from, std::size_t to)
{
    for (std::size_t w = from; w + kWindow <= to; w += kWindow / 10) {
        const double steady = std::min(WindowPower(steadyA, w), WindowPower(steadyB, w));
        const double ratioDb = 10.0 * std::log10(WindowPower(changed, w) / steady);
        if (ratioDb < -3.0) {
            ADD_FAILURE() << "window at frame " << w << ": " << ratioDb << " dB";
            return;
        }
    }
}

// The block boundary where a change made before host frame `frame` is taken up.
std::size_t TakeUpFrame(std::size_t frame)
{
    return (frame / kBlock + 1) * kBlock;
}

const std::vector<std::vector<std::size_t>> kHostBlocks = {{1}, {64}, {1000}, {4096}, {7, 130}};

// A sine through a change of fronts there and back: the level holds and the fades step no
// further than the signals they join, in every host block size.
TYPED_TEST(PluginLiveTest, FrontsChangeKeepsTheLevelWithoutAStep)
{
    constexpr std::size_t kFrames = 36000;
    const std::size_t settle = CLiveUpmixer::SettleFrames(kRate);
    const std::size_t fade = CLiveUpmixer::FadeFrames(kRate);
    const Controls steered = {};
    const Controls direct = {1.0f, 0.0f};
    const std::vector<ControlChange> changes = {{12000, direct}, {24000, steered}};
    // The decoders the output fades between: each started where its change was taken up.
    std::vector<ControlChange> restarts;
    for (const ControlChange& change : changes) {
        restarts.push_back({TakeUpFrame(change.frame) - 1, change.controls});
    }
    for (float rightFactor : {1.0f, 0.3f, 0.0f, -1.0f}) {
        SCOPED_TRACE(::testing::Message() << "right = " << rightFactor << " x left");
        const Stereo input = MakeSine(kFrames, 0.5f, rightFactor);
        for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
            const PluginLayout& layout = kPluginLayouts[l];
            SCOPED_TRACE(layout.uri);
            const PortPlanes steadySteered = ReferenceUpmix(layout, kRate, input, steered);
            const PortPlanes steadyDirect = ReferenceUpmix(layout, kRate, input, direct);
            std::vector<PortPlanes> joined = {steadySteered};
            for (std::size_t c = 1; c <= restarts.size(); ++c) {
                joined.push_back(ReferenceUpmix(
                    layout, kRate, input, steered,
                    std::vector<ControlChange>(restarts.begin(), restarts.begin() + c)));
            }
            for (const std::vector<std::size_t>& blocks : kHostBlocks) {
                SCOPED_TRACE(::testing::Message() << "host blocks of " << blocks[0]);
                TypeParam instance(l, kRate);
                ASSERT_TRUE(instance.Valid());
                const PortPlanes out = HostRun(instance, layout, input, blocks, steered, changes);
                ExpectLevelHeld(out, steadySteered, steadyDirect, 8000, kFrames);
                for (std::size_t c = 0; c < restarts.size(); ++c) {
                    const std::size_t from = restarts[c].frame + 1 + settle - 1;
                    ExpectNoStepBeyondTheFade(out, joined[c], joined[c + 1], from, from + fade + 2);
                }
            }
        }
    }
}

// A host that flips fronts at every call of 1024 frames keeps the level: changes queue behind
// the fade under way instead of cutting it off.
TYPED_TEST(PluginLiveTest, FrontsFlippedAtEveryCallKeepsTheLevel)
{
    constexpr std::size_t kFrames = 48000;
    const Stereo input = MakeSine(kFrames, 0.5f, 0.3f);
    std::vector<ControlChange> flips;
    for (std::size_t at = 1024; at < kFrames; at += 1024) {
        flips.push_back({at, {(at / 1024) % 2 == 1 ? 1.0f : 0.0f, 0.0f}});
    }
    for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
        const PluginLayout& layout = kPluginLayouts[l];
        SCOPED_TRACE(layout.uri);
        TypeParam instance(l, kRate);
        ASSERT_TRUE(instance.Valid());
        const PortPlanes out = HostRun(instance, layout, input, {1024}, {}, flips);
        ExpectLevelHeld(out, ReferenceUpmix(layout, kRate, input, {}),
                        ReferenceUpmix(layout, kRate, input, {1.0f, 0.0f}), 4096, kFrames);
    }
}

// A centerSpread change alone is heard within 50 ms: mono noise sits in the centre, and the
// spread moves part of it to the front pair.
TYPED_TEST(PluginLiveTest, CenterSpreadIsHeardWithin50Milliseconds)
{
    constexpr std::size_t kChange = 24000;
    constexpr std::size_t kHeard = kChange + kRate / 20;
    const Stereo input = MakeNoise(kHeard + 4800, /*seed=*/51, 0.3f, 1.0f);
    const Controls spread = {0.0f, 1.0f};
    for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
        const PluginLayout& layout = kPluginLayouts[l];
        SCOPED_TRACE(layout.uri);
        const bool hasCenter = std::any_of(
            layout.outputs.begin(), layout.outputs.begin() + layout.outputCount,
            [](const PluginAudioPort& port) { return std::string(port.designation) == "center"; });
        if (!hasCenter) { continue; } // the spread only moves sound between centre and fronts
        TypeParam instance(l, kRate);
        ASSERT_TRUE(instance.Valid());
        const PortPlanes out = HostRun(instance, layout, input, {256}, {}, {{kChange, spread}});
        const PortPlanes off = ReferenceUpmix(layout, kRate, input, {});
        const PortPlanes on = ReferenceUpmix(layout, kRate, input, spread);
        // The front left's share of the power, from 50 ms after the change on.
        auto frontShareDb = [&](const PortPlanes& planes) {
            const double front = Rms(planes[0], kHeard, input.Frames());
            double all = 0.0;
            for (const std::vector<float>& plane : planes) {
                all += std::pow(Rms(plane, kHeard, input.Frames()), 2.0);
            }
            return 20.0 * std::log10(front / std::sqrt(all));
        };
        EXPECT_NEAR(frontShareDb(out), frontShareDb(on), 0.5);
        EXPECT_GT(std::fabs(frontShareDb(on) - frontShareDb(off)), 2.0)
            << "the spread must make a difference for the test to mean anything";
    }
}

// The bypassed signal: the input as late as the upmix, on the front pair (the ports designated
// left and right), silence elsewhere.
PortPlanes Bypassed(const PluginLayout& layout, const Stereo& input)
{
    PortPlanes out(layout.outputCount, std::vector<float>(input.Frames(), 0.0f));
    for (std::size_t port = 0; port < layout.outputCount; ++port) {
        const std::string speaker = layout.outputs[port].designation;
        const std::vector<float>* source = speaker == "left"    ? &input.left
                                           : speaker == "right" ? &input.right
                                                                : nullptr;
        if (source == nullptr) { continue; }
        std::copy(source->begin(), source->end() - kPluginLatencyFrames,
                  out[port].begin() + kPluginLatencyFrames);
    }
    return out;
}

// Bypass off and on again fades at once, both ways alike: the level holds, nothing steps further
// than the fade allows, the bypassed stretch is exactly the delayed input, and the upmix comes
// back exactly as it was (the decoder runs on while bypassed).
TYPED_TEST(PluginLiveTest, BypassFadesBothWaysAtTheSameLatency)
{
    constexpr std::size_t kFrames = 36000;
    const std::size_t fade = CLiveUpmixer::FadeFrames(kRate);
    Controls bypassed;
    bypassed.enabled = 0.0f;
    const std::vector<ControlChange> changes = {{12000, bypassed}, {24000, {}}};
    const std::size_t off = TakeUpFrame(changes[0].frame);
    const std::size_t on = TakeUpFrame(changes[1].frame);
    for (float rightFactor : {1.0f, 0.3f, -1.0f}) {
        SCOPED_TRACE(::testing::Message() << "right = " << rightFactor << " x left");
        const Stereo input = MakeSine(kFrames, 0.5f, rightFactor);
        for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
            const PluginLayout& layout = kPluginLayouts[l];
            SCOPED_TRACE(layout.uri);
            const PortPlanes upmix = ReferenceUpmix(layout, kRate, input, {});
            const PortPlanes dry = Bypassed(layout, input);
            for (const std::vector<std::size_t>& blocks : kHostBlocks) {
                SCOPED_TRACE(::testing::Message() << "host blocks of " << blocks[0]);
                TypeParam instance(l, kRate);
                ASSERT_TRUE(instance.Valid());
                const PortPlanes out = HostRun(instance, layout, input, blocks, {}, changes);
                ExpectSamePlanes(Slice(out, 0, off), Slice(upmix, 0, off));
                ExpectSamePlanes(Slice(out, off + fade, on), Slice(dry, off + fade, on));
                ExpectSamePlanes(Slice(out, on + fade, kFrames), Slice(upmix, on + fade, kFrames));
                ExpectLevelHeld(out, upmix, dry, 8000, kFrames);
                ExpectNoStepBeyondTheFade(out, upmix, dry, off - 1, off + fade + 1);
                ExpectNoStepBeyondTheFade(out, dry, upmix, on - 1, on + fade + 1);
            }
        }
    }
}

// Bypassed from activation, the plugin is a delay on the front pair from its first frame.
TYPED_TEST(PluginLiveTest, BypassedFromTheStartIsTheDelayedInput)
{
    const Stereo input = MakeNoise(8000, /*seed=*/52, 0.7f, 0.0f, /*independent=*/true);
    for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
        SCOPED_TRACE(kPluginLayouts[l].uri);
        TypeParam instance(l, kRate);
        ASSERT_TRUE(instance.Valid());
        Controls bypassed = {1.0f, 1.0f};
        bypassed.enabled = 0.0f;
        ExpectSamePlanes(HostRun(instance, kPluginLayouts[l], input, {100}, bypassed),
                         Bypassed(kPluginLayouts[l], input));
    }
}

// Floating-point input up to +12 dBFS (and beyond) passes unclipped: 16 times the input gives
// 16 times the output, within the float path's precision, and exactly the unclipped decode.
TYPED_TEST(PluginLiveTest, InputAboveFullScalePassesUnclipped)
{
    const Stereo quiet = MakeNoise(16000, /*seed=*/53, 0.25f, 0.0f);
    Stereo loud = quiet;
    for (std::vector<float>* channel : {&loud.left, &loud.right}) {
        for (float& sample : *channel) {
            sample *= 16.0f; // peaks at 4.0, +12 dBFS
        }
    }
    for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
        const PluginLayout& layout = kPluginLayouts[l];
        SCOPED_TRACE(layout.uri);
        TypeParam a(l, kRate), b(l, kRate);
        const PortPlanes fromQuiet = HostRun(a, layout, quiet, {512}, {});
        const PortPlanes fromLoud = HostRun(b, layout, loud, {512}, {});
        ExpectSamePlanes(fromLoud, ReferenceUpmix(layout, kRate, loud, {}));
        PortPlanes scaled = fromQuiet;
        float peak = 0.0f;
        for (std::vector<float>& plane : scaled) {
            for (float& sample : plane) {
                sample *= 16.0f;
                peak = std::max(peak, std::fabs(sample));
            }
        }
        EXPECT_GT(peak, 2.0f) << "the output must go well past full scale for the test to mean "
                                 "anything";
        // While the steering starts up, the decoder's fixed floors still weigh on quiet input;
        // from 8000 frames on, the two agree to a few float steps.
        ExpectSamePlanes(fromLoud, scaled, /*tolerance=*/peak * 1e-6f, /*from=*/8000);
    }
}

} // namespace
} // namespace sorvex::test
