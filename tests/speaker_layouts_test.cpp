// The layouts a host builds from the decoder's outputs: the table's consistency, the LFE
// low-pass's response and phase, and the mixer's mapping and surround delay.
#include "upmix/layout_mixer.h"
#include "upmix/lfe_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <sorvex/speaker_layouts.h>
#include <string>
#include <vector>

namespace sorvex::test
{
namespace
{

constexpr double kPi = 3.14159265358979323846;

// The decoder outputs each mode family delivers, in interface order (the object's own counts).
std::vector<bool> DeliveredBy(int32_t steeredMode)
{
    switch (steeredMode) {
    case 0:
        return {true, true, true, true, true, true};
    case 1:
        return {true, true, true, true, true, false};
    case 2:
        return {true, true, false, true, true, false};
    default:
        return {true, true, true, false, false, false};
    }
}

TEST(SpeakerLayoutTable, EveryLayoutIsConsistent)
{
    std::set<std::string> names;
    for (const SpeakerLayout& layout : kSpeakerLayouts) {
        SCOPED_TRACE(layout.name);
        EXPECT_TRUE(names.insert(layout.name).second) << "name given twice";
        EXPECT_EQ(FindSpeakerLayout(layout.name), &layout);
        ASSERT_LE(layout.channels, kMaxLayoutChannels);
        uint32_t mask = 0;
        uint32_t previous = 0;
        std::vector<bool> used(kDecoderOutputs, false);
        const std::vector<bool> delivered = DeliveredBy(layout.steeredMode);
        for (std::size_t c = 0; c < layout.channels; ++c) {
            const LayoutChannel& channel = layout.channel[c];
            // One speaker bit each, in ascending order: WAVEFORMATEXTENSIBLE's channel order.
            EXPECT_EQ(channel.speaker & (channel.speaker - 1), 0u) << "channel " << c;
            EXPECT_GT(channel.speaker, previous) << "channel " << c;
            previous = channel.speaker;
            mask |= channel.speaker;
            EXPECT_EQ(channel.source == DecoderOutput::None,
                      channel.speaker == speaker::kLowFrequency)
                << "channel " << c;
            if (channel.source == DecoderOutput::None) { continue; }
            const auto source = static_cast<std::size_t>(channel.source);
            ASSERT_LT(source, kDecoderOutputs);
            EXPECT_TRUE(delivered[source]) << "channel " << c << " takes what the mode lacks";
            used[source] = true;
        }
        EXPECT_EQ(mask, layout.channelMask);
        EXPECT_EQ(used, delivered) << "a decoder output goes nowhere";
        for (std::size_t c = layout.channels; c < kMaxLayoutChannels; ++c) {
            EXPECT_EQ(layout.channel[c].speaker, 0u);
        }
    }
    EXPECT_EQ(FindSpeakerLayout("5.2"), nullptr);
    EXPECT_EQ(FindSpeakerLayout("5."), nullptr);
    EXPECT_STREQ(kSpeakerLayouts[0].name, "5.1") << "the default comes first";
}

// The analog prototype of the bilinear design at the frequency it maps to: a Butterworth
// section squared.
double ExpectedGainDb(double frequencyHz, double cutoffHz, double rateHz)
{
    const double r = std::tan(kPi * frequencyHz / rateHz) / std::tan(kPi * cutoffHz / rateHz);
    return 20.0 * std::log10(1.0 / (1.0 + r * r * r * r));
}

double ExpectedPhase(double frequencyHz, double cutoffHz, double rateHz)
{
    const double r = std::tan(kPi * frequencyHz / rateHz) / std::tan(kPi * cutoffHz / rateHz);
    return -2.0 * std::atan2(std::sqrt(2.0) * r, 1.0 - r * r);
}

struct Measured {
    double gainDb;
    double phase; // radians, against the input
};

// Runs a sine of 1 through the filter as mono (left = right) and measures the settled response.
Measured Measure(CLfeFilter& filter, double frequencyHz, double rateHz)
{
    const auto settle = static_cast<std::size_t>(rateHz); // a second
    const auto span = static_cast<std::size_t>(rateHz);
    double inPhase = 0.0, quadrature = 0.0;
    for (std::size_t n = 0; n < settle + span; ++n) {
        const double w = 2.0 * kPi * frequencyHz * static_cast<double>(n) / rateHz;
        const double y = filter.Process(std::sin(w), std::sin(w));
        if (n >= settle) {
            inPhase += y * std::sin(w);
            quadrature += y * std::cos(w);
        }
    }
    const double scale = 2.0 / static_cast<double>(span);
    return {20.0 * std::log10(std::hypot(inPhase, quadrature) * scale),
            std::atan2(quadrature, inPhase)};
}

TEST(LfeFilter, HasTheResponseAndPhaseOfAFourthOrderLinkwitzRiley)
{
    struct Case {
        double cutoffHz;
        double rateHz;
        double frequencyHz;
    };
    const Case cases[] = {
        {120.0, 48000.0, 40.0},   {120.0, 48000.0, 120.0}, {120.0, 48000.0, 240.0},
        {120.0, 48000.0, 1000.0}, {40.0, 96000.0, 40.0},   {250.0, 32000.0, 250.0},
        {80.0, 44100.0, 20.0},    {250.0, 1000.0, 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frequencyHz << " Hz through " << c.cutoffHz
                                          << " Hz at " << c.rateHz << " Hz");
        CLfeFilter filter;
        ASSERT_TRUE(filter.Setup(c.cutoffHz, c.rateHz, 1.0));
        const Measured m = Measure(filter, c.frequencyHz, c.rateHz);
        EXPECT_NEAR(m.gainDb, ExpectedGainDb(c.frequencyHz, c.cutoffHz, c.rateHz), 0.01);
        // Phases compare modulo a turn.
        const double error = m.phase - ExpectedPhase(c.frequencyHz, c.cutoffHz, c.rateHz);
        EXPECT_NEAR(std::remainder(error, 2.0 * kPi), 0.0, 0.002);
    }
    // At the cut-off itself: the crossover's -6.02 dB and -180 degrees.
    CLfeFilter filter;
    ASSERT_TRUE(filter.Setup(120.0, 48000.0, 1.0));
    const Measured atCutoff = Measure(filter, 120.0, 48000.0);
    EXPECT_NEAR(atCutoff.gainDb, -6.0206, 0.01);
    EXPECT_NEAR(std::fabs(atCutoff.phase), kPi, 0.002);
}

TEST(LfeFilter, TakesTheMidSignalAtItsGain)
{
    CLfeFilter unity, half;
    ASSERT_TRUE(unity.Setup(120.0, 48000.0, 1.0));
    ASSERT_TRUE(half.Setup(120.0, 48000.0, 0.5));
    CLfeFilter silent;
    ASSERT_TRUE(silent.Setup(120.0, 48000.0, 0.0));
    // The DC gain is 1: a constant settles on the mean of the two channels.
    double y = 0.0, yHalf = 0.0, ySilent = 1.0;
    for (int n = 0; n < 48000; ++n) {
        y = unity.Process(0.75, -0.25);
        yHalf = half.Process(0.75, -0.25);
        ySilent = silent.Process(0.75, -0.25);
    }
    EXPECT_NEAR(y, 0.25, 1e-12);
    EXPECT_NEAR(yHalf, 0.125, 1e-12);
    EXPECT_EQ(ySilent, 0.0);
    // Out-of-phase input has no mid signal at all.
    CLfeFilter antiphase;
    ASSERT_TRUE(antiphase.Setup(120.0, 48000.0, 1.0));
    for (int n = 0; n < 1000; ++n) {
        const double x = std::sin(0.01 * n);
        ASSERT_EQ(antiphase.Process(x, -x), 0.0) << "frame " << n;
    }
}

TEST(LfeFilter, RefusesWhatItCannotBeAndKeepsItsState)
{
    CLfeFilter filter;
    ASSERT_TRUE(filter.Setup(120.0, 48000.0, 1.0));
    double before = 0.0;
    for (int n = 0; n < 100; ++n) {
        before = filter.Process(1.0, 1.0);
    }
    struct Case {
        double cutoffHz, rateHz, gain;
    };
    const Case refused[] = {
        {39.9, 48000.0, 1.0},       {250.1, 48000.0, 1.0}, {NAN, 48000.0, 1.0},
        {120.0, 479.0, 1.0},        {120.0, NAN, 1.0},     {120.0, 48000.0, -1.0},
        {120.0, 48000.0, INFINITY},
    };
    CLfeFilter reference;
    ASSERT_TRUE(reference.Setup(120.0, 48000.0, 1.0));
    for (int n = 0; n < 100; ++n) {
        reference.Process(1.0, 1.0);
    }
    for (const Case& c : refused) {
        SCOPED_TRACE(::testing::Message()
                     << c.cutoffHz << " Hz at " << c.rateHz << " Hz, gain " << c.gain);
        EXPECT_FALSE(filter.Setup(c.cutoffHz, c.rateHz, c.gain));
    }
    // Neither the refusals nor an accepted Setup of the same values lost the state.
    EXPECT_TRUE(filter.Setup(120.0, 48000.0, 1.0));
    EXPECT_EQ(filter.Process(1.0, 1.0), reference.Process(1.0, 1.0));
    EXPECT_GT(before, 0.0);
    filter.Reset();
    CLfeFilter fresh;
    ASSERT_TRUE(fresh.Setup(120.0, 48000.0, 1.0));
    EXPECT_EQ(filter.Process(1.0, 1.0), fresh.Process(1.0, 1.0));
}

// Distinct samples per decoder output and frame, so each channel shows which it took and when.
int32_t Sample(std::size_t output, std::size_t frame)
{
    return static_cast<int32_t>((output + 1) * 100000000 + frame * 1000 + 7);
}

struct Planes {
    std::array<std::vector<int32_t>, kDecoderOutputs> decoded;
    std::array<const int32_t*, kDecoderOutputs> decodedPointers;
    std::vector<double> lfe;
    std::array<std::vector<double>, kMaxLayoutChannels> out;
    std::array<double*, kMaxLayoutChannels> outPointers;

    explicit Planes(std::size_t frames) : lfe(frames)
    {
        for (std::size_t d = 0; d < kDecoderOutputs; ++d) {
            decoded[d].resize(frames);
            for (std::size_t f = 0; f < frames; ++f) {
                decoded[d][f] = Sample(d, f);
            }
            decodedPointers[d] = decoded[d].data();
        }
        for (std::size_t f = 0; f < frames; ++f) {
            lfe[f] = -0.001 * static_cast<double>(f);
        }
        for (std::size_t c = 0; c < kMaxLayoutChannels; ++c) {
            out[c].assign(frames, 99.0);
            outPointers[c] = out[c].data();
        }
    }
};

TEST(LayoutMixer, EachChannelTakesItsDecoderOutput)
{
    for (const SpeakerLayout& layout : kSpeakerLayouts) {
        SCOPED_TRACE(layout.name);
        CLayoutMixer mixer;
        ASSERT_TRUE(mixer.Setup(layout, 0));
        Planes planes(700); // more than one of the mixer's chunks, and a part of one
        mixer.Mix(planes.decodedPointers.data(), planes.lfe.data(), planes.outPointers.data(),
                  planes.lfe.size());
        for (std::size_t c = 0; c < layout.channels; ++c) {
            const LayoutChannel& channel = layout.channel[c];
            for (std::size_t f = 0; f < planes.lfe.size(); ++f) {
                if (channel.source == DecoderOutput::None) {
                    ASSERT_EQ(planes.out[c][f], planes.lfe[f]) << "channel " << c;
                    continue;
                }
                const double value =
                    Sample(static_cast<std::size_t>(channel.source), f) / 2147483648.0;
                ASSERT_EQ(planes.out[c][f], channel.halfPower ? value * kHalfPowerGain : value)
                    << "channel " << c << ", frame " << f;
            }
        }
        for (std::size_t c = layout.channels; c < kMaxLayoutChannels; ++c) {
            EXPECT_EQ(planes.out[c][0], 99.0) << "channel " << c << " is not the layout's";
        }
    }
}

TEST(LayoutMixer, SevenPointOneSharesTheBackSurroundAtEqualPower)
{
    const SpeakerLayout& layout = *FindSpeakerLayout("7.1");
    CLayoutMixer mixer;
    ASSERT_TRUE(mixer.Setup(layout, 0));
    Planes planes(1);
    mixer.Mix(planes.decodedPointers.data(), planes.lfe.data(), planes.outPointers.data(), 1);
    // BL and BR are channels 4 and 5; the back surround is decoder output 5.
    const double back = Sample(5, 0) / 2147483648.0;
    EXPECT_NEAR(20.0 * std::log10(planes.out[4][0] / back), -3.0103, 0.001);
    EXPECT_EQ(planes.out[4][0], planes.out[5][0]);
    EXPECT_NEAR(planes.out[4][0] * planes.out[4][0] + planes.out[5][0] * planes.out[5][0],
                back * back, 1e-15)
        << "power not kept";
}

// Integer output at a width: copies keep their samples, the shared back surround and the LFE are
// rounded to the width and limited to it, and every limited sample is counted.
TEST(LayoutMixer, PcmOutputRoundsToTheWidthAndCountsWhatItLimits)
{
    const SpeakerLayout& layout = *FindSpeakerLayout("7.1");
    constexpr std::size_t kFrames = 6;
    constexpr int32_t kStep = 65536; // 16 bits, left-justified
    // The back surround at full scale negative, the others at ordinary values of the width.
    const std::array<int32_t, kFrames> back = {INT32_MIN, 3 * kStep, -3 * kStep, 0, kStep, 0};
    const std::array<double, kFrames> lfe = {2.5 / 32768.0,       1.0,           -1.0, -1.5,
                                             1.0 - 0.6 / 32768.0, -2.5 / 32768.0};
    std::array<std::array<int32_t, kFrames>, kDecoderOutputs> decoded = {};
    std::array<const int32_t*, kDecoderOutputs> in = {};
    for (std::size_t d = 0; d < kDecoderOutputs; ++d) {
        for (std::size_t f = 0; f < kFrames; ++f) {
            decoded[d][f] = d == 5 ? back[f] : static_cast<int32_t>((d + 1) * 1000 + f) * kStep;
        }
        in[d] = decoded[d].data();
    }
    std::array<std::array<int32_t, kFrames>, kMaxLayoutChannels> out = {};
    std::array<int32_t*, kMaxLayoutChannels> outPointers = {};
    for (std::size_t c = 0; c < kMaxLayoutChannels; ++c) {
        outPointers[c] = out[c].data();
    }
    std::array<uint64_t, kMaxLayoutChannels> clipped = {};
    CLayoutMixer mixer;
    ASSERT_TRUE(mixer.Setup(layout, 0));
    mixer.MixPcm(in.data(), lfe.data(), outPointers.data(), kFrames, 16, clipped.data());

    EXPECT_EQ(out[0], decoded[0]); // FL
    EXPECT_EQ(out[2], decoded[2]); // FC
    EXPECT_EQ(out[6], decoded[3]); // SL
    EXPECT_EQ(out[7], decoded[4]); // SR
    // BL and BR: -32768 x 0.70711 = -23170.48 rounds to -23170, 3 x 0.70711 = 2.12 to 2, and
    // 0.70711 to 1.
    const std::array<int32_t, kFrames> shared = {-23170 * kStep, 2 * kStep, -2 * kStep, 0,
                                                 1 * kStep,      0};
    EXPECT_EQ(out[4], shared);
    EXPECT_EQ(out[5], shared);
    // LFE: halves round away from zero; 1 - 0.6 steps fits, +1 and -1.5 do not (-1 does).
    const std::array<int32_t, kFrames> expectedLfe = {3 * kStep,      32767 * kStep, -32768 * kStep,
                                                      -32768 * kStep, 32767 * kStep, -3 * kStep};
    EXPECT_EQ(out[3], expectedLfe);
    const std::array<uint64_t, kMaxLayoutChannels> expectedClipped = {0, 0, 0, 2, 0, 0, 0, 0};
    EXPECT_EQ(clipped, expectedClipped);
}

TEST(LayoutMixer, SurroundDelayShiftsOnlyTheSurrounds)
{
    const SpeakerLayout& layout = *FindSpeakerLayout("7.1");
    for (const uint32_t delay : {1u, 37u, 300u, kMaxSurroundDelayFrames}) {
        SCOPED_TRACE(delay);
        CLayoutMixer mixer;
        ASSERT_TRUE(mixer.Setup(layout, delay));
        // Fed in uneven calls, so the delay lines wrap across calls and chunks.
        const std::size_t frames = delay + 1000;
        Planes planes(frames);
        std::size_t at = 0;
        for (std::size_t call = 0; at < frames; ++call) {
            const std::size_t count = std::min<std::size_t>(frames - at, 1 + call * 97 % 613);
            std::array<const int32_t*, kDecoderOutputs> in;
            std::array<double*, kMaxLayoutChannels> out;
            for (std::size_t d = 0; d < kDecoderOutputs; ++d) {
                in[d] = planes.decodedPointers[d] + at;
            }
            for (std::size_t c = 0; c < kMaxLayoutChannels; ++c) {
                out[c] = planes.outPointers[c] + at;
            }
            mixer.Mix(in.data(), planes.lfe.data() + at, out.data(), count);
            at += count;
        }
        for (std::size_t f = 0; f < frames; ++f) {
            // Fronts and LFE are undelayed; the surrounds are silent until the delay has passed.
            ASSERT_EQ(planes.out[0][f], Sample(0, f) / 2147483648.0) << "frame " << f;
            ASSERT_EQ(planes.out[2][f], Sample(2, f) / 2147483648.0) << "frame " << f;
            ASSERT_EQ(planes.out[3][f], planes.lfe[f]) << "frame " << f;
            const auto late = [&](std::size_t output) {
                return f < delay ? 0.0 : Sample(output, f - delay) / 2147483648.0;
            };
            ASSERT_EQ(planes.out[6][f], late(3)) << "frame " << f;
            ASSERT_EQ(planes.out[7][f], late(4)) << "frame " << f;
            ASSERT_EQ(planes.out[4][f], late(5) * kHalfPowerGain) << "frame " << f;
        }
    }
    CLayoutMixer mixer;
    EXPECT_FALSE(mixer.Setup(layout, kMaxSurroundDelayFrames + 1));
    // 30 ms at the highest decoding rate fits; rounding is to the nearest frame.
    EXPECT_EQ(SurroundDelayFrames(kMaxSurroundDelayMs, 96000.0), kMaxSurroundDelayFrames);
    EXPECT_EQ(SurroundDelayFrames(10.0, 44100.0), 441u);
    EXPECT_EQ(SurroundDelayFrames(0.011, 44100.0), 0u);
    EXPECT_EQ(SurroundDelayFrames(0.012, 44100.0), 1u);
}

} // namespace
} // namespace sorvex::test
