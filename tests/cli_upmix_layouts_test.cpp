// sorvex-upmix's speaker layouts: each layout's channels, mask and order as every reader sees
// them, where each position lands, and speaker maps.
#include "tests/support/upmix_tool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <vector>

namespace sorvex::test
{
namespace
{

TEST_F(UpmixTool, EachLayoutHasItsChannelCountAndMask)
{
    struct Case {
        std::vector<std::string> options;
        int channels;
        uint32_t mask;
    };
    const Case cases[] = {
        {{"--layout", "hexagonal"}, 6, 0x137},
        {{"--layout", "hexagonal"}, 6, 0x137},
        {{"--layout", "5.0"}, 5, 0x37},
        {{"--layout", "quad"}, 4, 0x33},
        {{"--layout", "3.0"}, 3, 0x07},
        {{"--layout", "5.0", "--direct-fronts"}, 5, 0x37},
        {{"--layout", "3.0", "--direct-fronts"}, 3, 0x07},
        {{"--mode", "6"}, 4, 0x33},
        {{"--mode", "-1"}, 2, 0x3},
        {{"--layout", "hexagonal", "--speaker-map", "FL,FR,FC,SL,SR,BC"}, 6, 0x707},
        {{"--layout", "quad", "--speaker-map", "fl,fr,sl,sr"}, 4, 0x603},
    };
    const std::string input = Noise("in.wav", 44100, 3000, 1);
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& option : c.options) {
            what += option + " ";
        }
        SCOPED_TRACE(what);
        std::vector<std::string> args = c.options;
        args.push_back(input);
        args.push_back(Path("out.wav"));
        const RunResult run = RunTool(args, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Sound out = ReadSound(Path("out.wav"));
        EXPECT_EQ(out.info.channels, c.channels);
        EXPECT_EQ(out.channelMask, c.mask);
        EXPECT_EQ(out.info.samplerate, 44100);
        EXPECT_EQ(out.Frames(), 3000);
        EXPECT_EQ(out.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    }
}

// A speaker map puts the channels in the order of its speaker bits; each carries its own
// decoder output.
TEST_F(UpmixTool, SpeakerMapReordersTheChannels)
{
    const std::string input = Noise("in.wav", 48000, 4000, 2);
    ASSERT_EQ(RunTool({"--layout", "hexagonal", input, Path("plain.wav")}, dir).exitCode, 0);
    ASSERT_EQ(RunTool({"--layout", "hexagonal", "--speaker-map", "FL,FR,FC,SL,SR,BC", input,
                       Path("mapped.wav")},
                      dir)
                  .exitCode,
              0);
    const Sound plain = ReadSound(Path("plain.wav"));   // FL FR FC BL BR BC
    const Sound mapped = ReadSound(Path("mapped.wav")); // FL FR FC BC SL SR
    ASSERT_EQ(plain.Frames(), mapped.Frames());
    const std::array<int, 6> source = {0, 1, 2, 5, 3, 4};
    for (int64_t frame = 0; frame < plain.Frames(); ++frame) {
        for (int c = 0; c < 6; ++c) {
            ASSERT_EQ(mapped.At(frame, c), plain.At(frame, source[static_cast<std::size_t>(c)]))
                << "frame " << frame << ", channel " << c;
        }
    }
}

// Pass-through keeps the speaker positions the input declares, in WAV and in FLAC, as well as its
// samples. The inputs are the tool's own, which declare the speaker map they were made with.
TEST_F(UpmixTool, PassThroughKeepsTheInputsSpeakerPositions)
{
    struct Case {
        std::vector<std::string> made; // the options the input is made with
        uint32_t mask;
    };
    const Case cases[] = {
        {{"--speaker-map", "FL,FR,FC,LFE,SL,SR"}, 0x60F},
        {{"--layout", "hexagonal", "--speaker-map", "FL,FR,FC,SL,SR,BC"}, 0x707},
        {{"--layout", "3.0", "--speaker-map", "FL,FR,LFE"}, 0x0B},
    };
    const std::string noise = Noise("noise.wav", 48000, 3000, 31);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        std::vector<std::string> make = c.made;
        make.insert(make.end(), {noise, Path("in.wav")});
        ASSERT_EQ(RunTool(make, dir).exitCode, 0);
        const Sound in = ReadSound(Path("in.wav"));
        ASSERT_EQ(in.channelMask, c.mask) << "the input as made";

        ASSERT_EQ(RunTool({"--mode", "-1", Path("in.wav"), Path("out.wav")}, dir).exitCode, 0);
        const Sound wav = ReadSound(Path("out.wav"));
        EXPECT_EQ(wav.channelMask, c.mask);
        EXPECT_EQ(wav.samples, in.samples);
        ASSERT_EQ(RunTool({"--mode", "-1", Path("in.wav"), Path("out.flac")}, dir).exitCode, 0);
        char comment[48];
        std::snprintf(comment, sizeof comment, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x%08X", c.mask);
        EXPECT_NE(ReadText(Path("out.flac")).find(comment), std::string::npos);
        EXPECT_EQ(ReadSound(Path("out.flac")).samples, in.samples);
    }
}

TEST_F(UpmixTool, LayoutsHaveTheirMaskAndOrderInEveryReader)
{
    struct Case {
        std::vector<std::string> options;
        int channels;
        uint32_t mask;
        const char* ffprobeName;
    };
    const Case cases[] = {
        {{}, 6, 0x3F, "5.1"},
        {{"--layout", "5.1"}, 6, 0x3F, "5.1"},
        {{"--layout", "5.1", "--direct-fronts"}, 6, 0x3F, "5.1"},
        {{"--layout", "7.1"}, 8, 0x63F, "7.1"},
        {{"--layout", "6.1"}, 7, 0x70F, "6.1"},
        {{"--layout", "hexagonal"}, 6, 0x137, "hexagonal"},
        {{"--layout", "5.0"}, 5, 0x37, "5.0"},
        {{"--layout", "quad"}, 4, 0x33, "quad"},
        {{"--layout", "3.0"}, 3, 0x07, "3.0"},
        {{"--layout", "5.1", "--speaker-map", "FL,FR,FC,LFE,SL,SR"}, 6, 0x60F, "5.1(side)"},
        {{"--layout", "5.0", "--surround-delay", "5"}, 5, 0x37, "5.0"},
        {{"--layout", "hexagonal", "--surround-delay", "5", "--speaker-map", "FL,FR,FC,SL,SR,BC"},
         6,
         0x707,
         "6.0"},
    };
    const std::string input = Noise("in.wav", 48000, 3000, 20);
    for (const Case& c : cases) {
        for (const char* name : {"out.wav", "out.flac"}) {
            std::string what = name;
            for (const std::string& option : c.options) {
                what += " " + option;
            }
            SCOPED_TRACE(what);
            std::vector<std::string> args = c.options;
            args.push_back(input);
            args.push_back(Path(name));
            const RunResult run = RunTool(args, dir);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const Sound out = ReadSound(Path(name));
            EXPECT_EQ(out.info.channels, c.channels);
            EXPECT_EQ(out.info.samplerate, 48000);
            EXPECT_EQ(out.Frames(), 3000);
            if (std::string(name) == "out.wav") { EXPECT_EQ(out.channelMask, c.mask); }
            EXPECT_EQ(FfprobeLayout(Path(name), dir), c.ffprobeName);
        }
    }
}

// Each kind of stereo sound comes out loudest in the speakers the layout table gives the decoder
// output it steers to: mono to the centre, one side to its front, a side-and-back sound to its
// surround, out-of-phase sound to the back surround (or, in five-channel layouts, both).
TEST_F(UpmixTool, EachPositionLandsInTheLayoutsChannel)
{
    struct Scene {
        const char* name;
        double left, right;
    };
    const Scene scenes[] = {{"centre", 1, 1},       {"left", 1, 0},          {"right", 0, 1},
                            {"side left", 1, -0.4}, {"side right", -0.4, 1}, {"back", 1, -1}};
    struct Case {
        const char* layout;
        std::array<std::vector<std::string>, 6> loudest; // per scene; equal within 0.1 dB
    };
    const Case cases[] = {
        {"5.1", {{{"FC"}, {"FL"}, {"FR"}, {"BL"}, {"BR"}, {"BL", "BR"}}}},
        {"7.1", {{{"FC"}, {"FL"}, {"FR"}, {"SL"}, {"SR"}, {"BL", "BR"}}}},
        {"6.1", {{{"FC"}, {"FL"}, {"FR"}, {"SL"}, {"SR"}, {"BC"}}}},
        {"hexagonal", {{{"FC"}, {"FL"}, {"FR"}, {"BL"}, {"BR"}, {"BC"}}}},
        {"5.0", {{{"FC"}, {"FL"}, {"FR"}, {"BL"}, {"BR"}, {"BL", "BR"}}}},
        {"quad", {{{"FL", "FR"}, {"FL"}, {"FR"}, {"BL"}, {"BR"}, {"BL", "BR"}}}},
        {"3.0", {{{"FC"}, {"FL"}, {"FR"}, {}, {}, {}}}},
    };
    const std::vector<int32_t> noise = LeftJustifiedStereoNoise(24000, 21);
    for (std::size_t s = 0; s < 6; ++s) {
        const Scene& scene = scenes[s];
        std::vector<int32_t> samples(noise.size());
        for (std::size_t i = 0; i < noise.size() / 2; ++i) {
            const double v = noise[2 * i];
            samples[2 * i] = static_cast<int32_t>(v * scene.left) & ~0xFFFF;
            samples[2 * i + 1] = static_cast<int32_t>(v * scene.right) & ~0xFFFF;
        }
        WriteSound(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, samples);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(scene.name) + " in " + c.layout);
            const std::vector<std::string>& expected = c.loudest[s];
            if (expected.empty()) { continue; }
            const RunResult run =
                RunTool({"--layout", c.layout, "--stats", Path("in.wav"), Path("out.wav")}, dir);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const Sound out = ReadSound(Path("out.wav"));
            // The channel names in file order, as --stats heads them.
            std::istringstream header(run.err.substr(run.err.find('\n') + 1));
            std::vector<std::string> names;
            std::string word;
            header >> word; // "Overall"
            for (int c2 = 0; c2 < out.info.channels && header >> word; ++c2) {
                names.push_back(word);
            }
            ASSERT_EQ(names.size(), static_cast<std::size_t>(out.info.channels)) << run.err;
            std::vector<double> level(names.size());
            for (std::size_t ch = 0; ch < names.size(); ++ch) {
                level[ch] = Rms(out, static_cast<int>(ch), 12000, 24000);
            }
            const double top = *std::max_element(level.begin(), level.end());
            for (std::size_t ch = 0; ch < names.size(); ++ch) {
                const bool lead =
                    std::find(expected.begin(), expected.end(), names[ch]) != expected.end();
                if (lead) {
                    EXPECT_NEAR(Db(level[ch] / top), 0.0, 0.1) << names[ch] << " is not loudest";
                } else {
                    EXPECT_LT(Db(level[ch] / top), -3.0) << names[ch] << " leads too";
                }
            }
        }
    }
}

// 7.1 puts the six-channel mode's back surround on BL and BR at -3 dB each and its left and
// right surround on SL and SR; 6.1 puts the back surround on BC. The same input through
// hexagonal gives the decoder's outputs as they are.
TEST_F(UpmixTool, SevenPointOneSharesTheBackSurroundAtEqualPower)
{
    WriteSound(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, [] {
        std::vector<int32_t> s = LeftJustifiedStereoNoise(24000, 22, 30000);
        for (std::size_t i = 0; i < s.size(); i += 2) {
            s[i + 1] = -s[i] / 2; // mostly out of phase: a busy back surround
        }
        return s;
    }());
    for (const char* layout : {"hexagonal", "7.1", "6.1"}) {
        const RunResult run =
            RunTool({"--layout", layout, "--bits", "32", Path("in.wav"), Path(layout)}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    const Sound hexagonal = ReadSound(Path("hexagonal")); // FL FR FC BL BR BC
    const Sound seven = ReadSound(Path("7.1"));           // FL FR FC LFE BL BR SL SR
    const Sound six = ReadSound(Path("6.1"));             // FL FR FC LFE BC SL SR
    ASSERT_EQ(seven.Frames(), hexagonal.Frames());
    const double back = Rms(hexagonal, 5, 0, hexagonal.Frames());
    ASSERT_GT(back, 0.01);
    const double bl = Rms(seven, 4, 0, seven.Frames());
    const double br = Rms(seven, 5, 0, seven.Frames());
    EXPECT_NEAR(Db(bl / back), -3.0103, 0.1);
    EXPECT_NEAR(Db(br / back), -3.0103, 0.1);
    EXPECT_NEAR(Db(std::sqrt(bl * bl + br * br) / back), 0.0, 0.1) << "power not kept";
    for (int64_t n = 0; n < seven.Frames(); ++n) {
        const double expected = hexagonal.At(n, 5) * 0.70710678118654752;
        ASSERT_LE(std::fabs(seven.At(n, 4) - expected), 1.0) << "frame " << n;
        ASSERT_EQ(seven.At(n, 4), seven.At(n, 5)) << "frame " << n;
        for (const auto& [sevenChannel, hexChannel] :
             {std::pair{0, 0}, {1, 1}, {2, 2}, {6, 3}, {7, 4}}) {
            ASSERT_EQ(seven.At(n, sevenChannel), hexagonal.At(n, hexChannel)) << "frame " << n;
        }
        ASSERT_EQ(six.At(n, 4), hexagonal.At(n, 5)) << "frame " << n;
        ASSERT_EQ(six.At(n, 5), hexagonal.At(n, 3)) << "frame " << n;
        ASSERT_EQ(six.At(n, 6), hexagonal.At(n, 4)) << "frame " << n;
        ASSERT_EQ(six.At(n, 3), seven.At(n, 3)) << "frame " << n;
    }
}

// A speaker map on a layout the tool builds orders the channels by their speaker bits, each
// carrying its own layout channel.
TEST_F(UpmixTool, SpeakerMapReordersABuiltLayout)
{
    const std::string input = Noise("in.wav", 48000, 4000, 25);
    ASSERT_EQ(RunTool({"--layout", "7.1", input, Path("plain.wav")}, dir).exitCode, 0);
    // FL FR FC LFE BL BR SL SR named TFL TFR FC LFE BC TC SL SR: file order FC LFE BC SL SR TC TFL
    // TFR.
    const RunResult run = RunTool({"--layout", "7.1", "--speaker-map", "TFL,TFR,FC,LFE,BC,TC,SL,SR",
                                   input, Path("mapped.wav")},
                                  dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Sound plain = ReadSound(Path("plain.wav"));
    const Sound mapped = ReadSound(Path("mapped.wav"));
    EXPECT_EQ(mapped.channelMask, 0x5F0Cu);
    const std::array<int, 8> source = {2, 3, 4, 6, 7, 5, 0, 1};
    for (int64_t frame = 0; frame < plain.Frames(); ++frame) {
        for (int c = 0; c < 8; ++c) {
            ASSERT_EQ(mapped.At(frame, c), plain.At(frame, source[static_cast<std::size_t>(c)]))
                << "frame " << frame << ", channel " << c;
        }
    }
}

} // namespace
} // namespace sorvex::test
