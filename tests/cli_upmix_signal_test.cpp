// What sorvex-upmix puts where: impulses at their instant, the LFE's low band at the filter's
// level and phase, the surrounds' delay, the demo's positions and the levels it reports.
#include "tests/support/upmix_tool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sorvex/decoding.h>
#include <sstream>
#include <string>
#include <vector>

namespace sorvex::test
{
namespace
{

// The decoder's 960-frame delay and the converter's are taken off: an impulse at input frame n
// comes out at the frame of the same instant.
TEST_F(UpmixTool, ImpulseComesOutAtItsInputFrame)
{
    struct Case {
        int rate;
        int64_t at;
        int64_t expected; // at the output rate
    };
    const Case cases[] = {
        {44100, 5, 5},       {44100, 2345, 2345}, {48000, 1000, 1000},
        {22050, 1200, 2400}, {32000, 77, 77},     {11025, 500, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, frame " << c.at);
        std::vector<int32_t> samples(2 * 4000, 0);
        // The same on both channels: a centre impulse.
        samples[static_cast<std::size_t>(2 * c.at)] = 20000 * 65536;
        samples[static_cast<std::size_t>(2 * c.at + 1)] = 20000 * 65536;
        WriteSound(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.rate, 2, samples);
        const RunResult run =
            RunTool({"--layout", "hexagonal", Path("in.wav"), Path("out.wav")}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Sound out = ReadSound(Path("out.wav"));
        EXPECT_EQ(LoudestFrame(out, 2), c.expected);
        EXPECT_GT(out.At(c.expected, 2), 5000 * 65536);
    }
}

// The energy centre of a channel around its loudest frame, in frames: where an impulse sits
// between two frames.
double ImpulseCentre(const Sound& sound, int channel)
{
    const int64_t loudest = LoudestFrame(sound, channel);
    double sum = 0.0, weighted = 0.0;
    for (int64_t frame = std::max<int64_t>(0, loudest - 24);
         frame <= std::min<int64_t>(sound.Frames() - 1, loudest + 24); ++frame) {
        const double v = sound.At(frame, channel) / 2147483648.0;
        sum += v * v;
        weighted += static_cast<double>(frame) * v * v;
    }
    return weighted / sum;
}

// Rates above the decoding rates, which the object takes down with a stretched kernel: an
// impulse comes out at its own instant. It is placed where that instant is a whole output frame
// or half way between two (where a sampled pulse's centre is exact), and at the very first
// frame, which must keep its level.
TEST_F(UpmixTool, ImpulseAtADownsampledRateComesOutAtItsInstant)
{
    struct Case {
        int rate;
        int64_t at;
        double expected; // at 96000 Hz
    };
    const Case cases[] = {
        {176400, 22050, 12000.0}, {192000, 19207, 9603.5}, {192000, 24000, 12000.0},
        {384000, 48000, 12000.0}, {768000, 48000, 6000.0}, {768000, 48004, 6000.5},
        {100000, 12500, 12000.0}, {176400, 11025, 6000.0},
    };
    const auto run = [&](int rate, int64_t at) {
        std::vector<int32_t> samples(2 * 60000, 0);
        samples[static_cast<std::size_t>(2 * at)] = 20000 * 65536;
        samples[static_cast<std::size_t>(2 * at + 1)] = 20000 * 65536;
        WriteSound(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, samples);
        const RunResult result = RunTool({Path("in.wav"), Path("out.wav")}, dir);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return ReadSound(Path("out.wav"));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, frame " << c.at);
        const Sound late = run(c.rate, c.at);
        ASSERT_EQ(late.info.samplerate, 96000);
        EXPECT_NEAR(ImpulseCentre(late, 2), c.expected, 0.01);

        const Sound first = run(c.rate, 0);
        EXPECT_EQ(LoudestFrame(first, 2), 0);
        const int32_t peak = *std::max_element(late.samples.begin(), late.samples.end());
        EXPECT_GT(first.At(0, 2), peak / 4 * 3) << "the first frame lost its level";
    }
}

// sox's stats layout: an Overall column, then one per channel; pass-through keeps the levels
// of the input, so they can be worked out: a square wave of amplitude a has peak and RMS a.
TEST_F(UpmixTool, StatsGivePeakAndRmsOfEachChannel)
{
    std::vector<int32_t> samples;
    for (int frame = 0; frame < 4800; ++frame) {
        const int32_t sign = (frame / 24) % 2 == 0 ? 1 : -1;
        samples.push_back(sign * 16384 * 65536); // 0.5: -6.02 dB
        samples.push_back(sign * 8192 * 65536);  // 0.25: -12.04 dB
    }
    WriteSound(Path("square.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, samples);
    const RunResult run =
        RunTool({"--stats", "--mode", "-1", Path("square.wav"), Path("out.wav")}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, Path("out.wav") + ":\n"
                                         "             Overall       Ch1       Ch2\n"
                                         "Pk lev dB      -6.02     -6.02    -12.04\n"
                                         "RMS lev dB     -8.06     -6.02    -12.04\n");

    const RunResult decoded =
        RunTool({"--layout", "hexagonal", "--stats", Path("square.wav"), Path("out.wav")}, dir);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_NE(decoded.err.find("   Overall        FL        FR        FC        BL        BR"
                               "        BC\n"),
              std::string::npos)
        << decoded.err;
}

// The demonstration announces each position, and each position is loudest in its own speakers.
TEST_F(UpmixTool, DemoPutsEachPositionInItsChannels)
{
    const RunResult run = RunTool({"--layout", "hexagonal", "--demo", Path("demo.wav")}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "demo 0:00 left: voice, then noise bursts, in front left\n"
                       "demo 0:03 centre: voice, then noise bursts, in centre\n"
                       "demo 0:06 right: voice, then noise bursts, in front right\n"
                       "demo 0:09 surround: voice, then noise bursts, in the surround channels\n");
    const Sound demo = ReadSound(Path("demo.wav"));
    ASSERT_EQ(demo.info.channels, 6);
    ASSERT_EQ(demo.info.samplerate, 48000);
    ASSERT_EQ(demo.Frames(), 12 * 48000);
    struct Position {
        const char* name;
        std::vector<int> loudest; // channels of FL FR FC BL BR BC that may lead
    };
    const Position positions[] = {
        {"left", {0}}, {"centre", {2}}, {"right", {1}}, {"surround", {3, 4, 5}}};
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(positions[p].name);
        std::array<double, 6> energy{};
        for (int64_t frame = p * 3 * 48000; frame < (p * 3 + 2) * 48000; ++frame) {
            for (int c = 0; c < 6; ++c) {
                const double v = demo.At(frame, c) / 2147483648.0;
                energy[static_cast<std::size_t>(c)] += v * v;
            }
        }
        const auto lead = std::max_element(energy.begin(), energy.end()) - energy.begin();
        const std::vector<int>& allowed = positions[p].loudest;
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), lead), allowed.end())
            << "loudest channel " << lead;
    }

    const RunResult quiet =
        RunTool({"--layout", "hexagonal", "--quiet", "--demo", Path("quiet.wav")}, dir);
    ASSERT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(ReadText(Path("quiet.wav")), ReadText(Path("demo.wav")));
}

// Amplitude (relative to full scale) and phase of one frequency in frames [from, to) of a
// channel, by correlation with a sine and a cosine over whole periods.
struct Component {
    double amplitude;
    double phase;
};

Component Measure(const Sound& sound, int channel, double frequencyHz, int64_t from, int64_t to)
{
    double s = 0.0, c = 0.0;
    for (int64_t n = from; n < to; ++n) {
        const double w = 2.0 * kPi * frequencyHz * static_cast<double>(n) / sound.info.samplerate;
        const double v = sound.At(n, channel) / 2147483648.0;
        s += v * std::sin(w);
        c += v * std::cos(w);
    }
    const double scale = 2.0 / static_cast<double>(to - from);
    return {std::hypot(s, c) * scale, std::atan2(c, s)};
}

// The response of the fourth-order Linkwitz-Riley low-pass (bilinear, pre-warped), as the
// LFE's own: gain in dB and phase.
Component LinkwitzRiley(double frequencyHz, double cutoffHz, double rateHz)
{
    const double r = std::tan(kPi * frequencyHz / rateHz) / std::tan(kPi * cutoffHz / rateHz);
    return {1.0 / (1.0 + r * r * r * r), -2.0 * std::atan2(std::sqrt(2.0) * r, 1.0 - r * r)};
}

// The LFE is the mid signal through the Linkwitz-Riley low-pass at its cut-off: its level at
// each frequency is the filter's, its phase against the centre is the filter's own (no delay of
// its own), and a 1 kHz tone stays at least 60 dB below a 40 Hz one. Also at a converted rate.
TEST_F(UpmixTool, LfeCarriesTheLowBandAtTheFiltersLevelAndPhase)
{
    struct Case {
        int rate;
        double frequencyHz;
        std::vector<std::string> options;
        double cutoffHz;
        double levelDb;
    };
    const Case cases[] = {
        {48000, 40.0, {}, 120.0, 0.0},
        {48000, 120.0, {}, 120.0, 0.0},
        {48000, 240.0, {}, 120.0, 0.0},
        {48000, 1000.0, {}, 120.0, 0.0},
        {44100, 40.0, {"--lfe-cutoff", "60"}, 60.0, 0.0},
        {96000, 100.0, {"--lfe-cutoff", "250", "--lfe-level", "-6"}, 250.0, -6.0},
        {48000, 40.0, {"--layout", "7.1", "--lfe-level", "+3.5"}, 120.0, 3.5},
        {48000, 40.0, {"--layout", "6.1", "--direct-fronts"}, 120.0, 0.0},
        {22050, 40.0, {}, 120.0, 0.0},  // converted to 44100 Hz
        {8000, 100.0, {}, 120.0, 0.0},  // to 44100 Hz
        {192000, 40.0, {}, 120.0, 0.0}, // to 96000 Hz
    };
    for (const Case& c : cases) {
        std::string what = std::to_string(c.rate) + " Hz, tone " + std::to_string(c.frequencyHz);
        for (const std::string& option : c.options) {
            what += " " + option;
        }
        SCOPED_TRACE(what);
        const uint32_t frames = static_cast<uint32_t>(c.rate); // a second
        WriteSound(Path("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, c.rate, 2,
                   CentreTone(c.frequencyHz, c.rate, frames, 0.5));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {Path("tone.wav"), Path("out.wav")});
        const RunResult run = RunTool(args, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Sound out = ReadSound(Path("out.wav"));
        const int outRate = out.info.samplerate;
        // Whole periods of the settled second half.
        const auto period = static_cast<int64_t>(std::lround(outRate / c.frequencyHz));
        const int64_t from = out.Frames() / 2;
        const int64_t to = from + (out.Frames() - from) / period * period;
        const Component lfe = Measure(out, 3, c.frequencyHz, from, to);
        const Component centre = Measure(out, 2, c.frequencyHz, from, to);
        const Component filter = LinkwitzRiley(c.frequencyHz, c.cutoffHz, c.rate);
        // The mid signal of a centre tone is the tone: 0.5 of full scale, through the converter's
        // gain where the object converts it, as the decoded channels are.
        const double converterDb = outRate == c.rate ? 0.0 : Db(sorvex::kConverterPassbandGain);
        EXPECT_NEAR(Db(lfe.amplitude / 0.5), Db(filter.amplitude) + c.levelDb + converterDb, 0.1);
        if (c.frequencyHz <= 2 * c.cutoffHz) {
            EXPECT_NEAR(std::remainder(lfe.phase - centre.phase - filter.phase, 2 * kPi), 0.0,
                        0.003); // a frame at 48 kHz is 0.005 at 40 Hz
        }
        if (c.frequencyHz == 1000.0) { EXPECT_LT(Db(lfe.amplitude / 0.5), -60.0); }
    }
}

// The converter's gain reaches the decoded channels of converted input; the LFE, made from the
// input, must keep the same level against them as at a rate the object decodes as it is.
TEST_F(UpmixTool, LfeKeepsItsLevelAgainstTheCentreAtConvertedRates)
{
    constexpr double kToneHz = 40.0;
    // The LFE's level over the centre's, in dB, and the rate the object decoded at.
    const auto lfeOverCentre = [&](int rate, const std::string& layout) {
        const uint32_t frames = static_cast<uint32_t>(rate); // a second
        WriteSound(Path("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, rate, 2,
                   CentreTone(kToneHz, rate, frames, 0.5));
        const RunResult run = RunTool({"--layout", layout, Path("tone.wav"), Path("out.wav")}, dir);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const Sound out = ReadSound(Path("out.wav"));
        const auto period = static_cast<int64_t>(std::lround(out.info.samplerate / kToneHz));
        const int64_t from = out.Frames() / 2;
        const int64_t to = from + (out.Frames() - from) / period * period;
        const double lfe = Measure(out, 3, kToneHz, from, to).amplitude;
        const double centre = Measure(out, 2, kToneHz, from, to).amplitude;
        return std::make_pair(Db(lfe / centre), out.info.samplerate);
    };
    struct Case {
        int decodedRate; // decoded as it is
        int convertedRate;
        const char* layout;
    };
    const Case cases[] = {
        {44100, 22050, "5.1"}, {44100, 11025, "5.1"},  {44100, 8000, "7.1"},
        {48000, 47999, "5.1"}, {96000, 192000, "5.1"}, {96000, 176400, "6.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.convertedRate) + " Hz against " +
                     std::to_string(c.decodedRate) + " Hz, " + c.layout);
        const auto [reference, referenceRate] = lfeOverCentre(c.decodedRate, c.layout);
        const auto [converted, convertedTo] = lfeOverCentre(c.convertedRate, c.layout);
        ASSERT_EQ(referenceRate, c.decodedRate);
        ASSERT_EQ(convertedTo, c.decodedRate) << "the case's rate is not converted to it";
        EXPECT_NEAR(converted, reference, 0.05);
    }
}

TEST_F(UpmixTool, LfeLevelOffIsSilentAndClippingIsCounted)
{
    WriteSound(Path("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2,
               CentreTone(40.0, 48000, 48000, 0.9));
    for (const char* word : {"off", "OFF", "Off"}) {
        SCOPED_TRACE(word);
        ASSERT_EQ(RunTool({"--lfe-level", word, Path("tone.wav"), Path("off.wav")}, dir).exitCode,
                  0);
        const Sound off = ReadSound(Path("off.wav"));
        for (int64_t n = 0; n < off.Frames(); ++n) {
            ASSERT_EQ(off.At(n, 3), 0) << "frame " << n;
        }
    }
    // +12 dB on a 0.9 tone cannot fit: the LFE is limited, never wrapped, and --stats counts it.
    const RunResult loud =
        RunTool({"--stats", "--lfe-level", "12", Path("tone.wav"), Path("loud.wav")}, dir);
    ASSERT_EQ(loud.exitCode, 0) << loud.err;
    const Sound out = ReadSound(Path("loud.wav"));
    int64_t atFullScale = 0;
    for (int64_t n = 0; n < out.Frames(); ++n) {
        const int32_t v = out.At(n, 3);
        atFullScale += v == 32767 * 65536 || v == -32768 * 65536 ? 1 : 0;
        if (n > 0) {
            ASSERT_LT(std::abs(int64_t{v} - out.At(n - 1, 3)), int64_t{1} << 28)
                << "the LFE wrapped at frame " << n;
        }
    }
    EXPECT_GT(atFullScale, 1000);
    const std::string::size_type row = loud.err.find("\nClipped");
    ASSERT_NE(row, std::string::npos) << loud.err;
    std::istringstream counts(loud.err.substr(row + 8));
    uint64_t overall = 0, fl = 0, fr = 0, fc = 0, lfe = 0;
    counts >> overall >> fl >> fr >> fc >> lfe;
    EXPECT_EQ(lfe, static_cast<uint64_t>(atFullScale));
    EXPECT_EQ(overall, lfe) << "only the LFE clips";
    EXPECT_EQ(fc, 0u);
}

// --surround-delay shifts the surround channels by whole frames at the output rate and leaves
// the fronts, the centre and the LFE on the input's frames.
TEST_F(UpmixTool, SurroundDelayShiftsOnlyTheSurrounds)
{
    struct Case {
        const char* layout;
        const char* ms;
        int rate;
        int64_t frames;           // of delay, at the output rate
        std::vector<int> delayed; // channels in file order
    };
    const Case cases[] = {
        {"5.1", "10", 48000, 480, {4, 5}},
        {"7.1", "0.5", 44100, 22, {4, 5, 6, 7}},
        {"hexagonal", "30", 22050, 1323, {3, 4, 5}}, // 44100 Hz out
        {"quad", "2", 96000, 192, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + ", " + c.ms + " ms at " + std::to_string(c.rate));
        WriteSound(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.rate, 2,
                   LeftJustifiedStereoNoise(6000, 23));
        ASSERT_EQ(RunTool({"--layout", c.layout, Path("in.wav"), Path("plain.wav")}, dir).exitCode,
                  0);
        const RunResult run = RunTool(
            {"--layout", c.layout, "--surround-delay", c.ms, Path("in.wav"), Path("late.wav")},
            dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Sound plain = ReadSound(Path("plain.wav"));
        const Sound late = ReadSound(Path("late.wav"));
        ASSERT_EQ(late.Frames(), plain.Frames());
        ASSERT_EQ(late.channelMask, plain.channelMask);
        for (int ch = 0; ch < plain.info.channels; ++ch) {
            const bool delayed =
                std::find(c.delayed.begin(), c.delayed.end(), ch) != c.delayed.end();
            const int64_t shift = delayed ? c.frames : 0;
            for (int64_t n = 0; n < plain.Frames(); ++n) {
                const int32_t expected = n < shift ? 0 : plain.At(n - shift, ch);
                ASSERT_EQ(late.At(n, ch), expected) << "channel " << ch << ", frame " << n;
            }
        }
    }
}

} // namespace
} // namespace sorvex::test
