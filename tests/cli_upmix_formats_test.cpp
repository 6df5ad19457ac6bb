// sorvex-upmix's file formats: what each container and sample width gives, the output format
// its name asks for, joined and odd inputs read to their end, and float kept as it is.
#include "tests/support/upmix_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace sorvex::test
{
namespace
{

namespace fs = std::filesystem;

// The output lasts as long as the input, at the decoding rate; widths are kept, float stays
// float, and --bits decodes at the width it names.
TEST_F(UpmixTool, OutputHasTheInputsDurationAndWidth)
{
    struct Case {
        int rate;
        int subformat;
        uint32_t frames;
        int outputRate;
        int64_t outputFrames;
        int outputSubformat;
        const char* bits; // --bits, or null
    };
    const Case cases[] = {
        {44100, SF_FORMAT_PCM_16, 5000, 44100, 5000, SF_FORMAT_PCM_16, nullptr},
        {22050, SF_FORMAT_PCM_16, 5000, 44100, 10000, SF_FORMAT_PCM_16, nullptr},
        {8000, SF_FORMAT_PCM_16, 5000, 44100, 27563, SF_FORMAT_PCM_16, nullptr}, // ceil(x 5.5125)
        {96000, SF_FORMAT_PCM_24, 3001, 96000, 3001, SF_FORMAT_PCM_24, nullptr},
        {50000, SF_FORMAT_PCM_24, 3000, 64000, 3840, SF_FORMAT_PCM_24, nullptr},
        {32000, SF_FORMAT_PCM_U8, 2000, 32000, 2000, SF_FORMAT_PCM_U8, nullptr},
        {48000, SF_FORMAT_PCM_32, 1999, 48000, 1999, SF_FORMAT_PCM_32, nullptr},
        {48000, SF_FORMAT_FLOAT, 2500, 48000, 2500, SF_FORMAT_FLOAT, nullptr},
        {44100, SF_FORMAT_PCM_16, 10, 44100, 10, SF_FORMAT_PCM_16, nullptr},
        {44100, SF_FORMAT_PCM_16, 0, 44100, 0, SF_FORMAT_PCM_16, nullptr},
        {44100, SF_FORMAT_PCM_16, 3000, 44100, 3000, SF_FORMAT_PCM_24, "24"},
        {48000, SF_FORMAT_FLOAT, 3000, 48000, 3000, SF_FORMAT_PCM_16, "16"},
        {22050, SF_FORMAT_PCM_24, 3000, 44100, 6000, SF_FORMAT_PCM_U8, "8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " Hz, subformat " << std::hex << c.subformat << std::dec << ", "
                     << c.frames << " frames, --bits " << (c.bits != nullptr ? c.bits : "none"));
        WriteSound(Path("in.wav"), SF_FORMAT_WAV | c.subformat, c.rate, 2,
                   LeftJustifiedStereoNoise(c.frames, 3));
        std::vector<std::string> args = {"--layout", "hexagonal", Path("in.wav"), Path("out.wav")};
        if (c.bits != nullptr) { args.insert(args.begin(), {"--bits", c.bits}); }
        const RunResult run = RunTool(args, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Sound out = ReadSound(Path("out.wav"));
        EXPECT_EQ(out.info.samplerate, c.outputRate);
        EXPECT_EQ(out.Frames(), c.outputFrames);
        EXPECT_EQ(out.info.format & SF_FORMAT_SUBMASK, c.outputSubformat);
        EXPECT_EQ(out.info.channels, 6);
    }
}

// The container is only how the samples are stored: the same samples in any of them decode to
// the same output.
TEST_F(UpmixTool, EveryContainerGivesTheSameOutput)
{
    const std::vector<int32_t> samples = LeftJustifiedStereoNoise(4000, 15);
    WriteSound(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples);
    ASSERT_EQ(
        RunTool({"--layout", "hexagonal", Path("in.wav"), Path("from-wav.wav")}, dir).exitCode, 0);
    const Sound reference = ReadSound(Path("from-wav.wav"));
    struct Case {
        const char* name;
        int format;
    };
    const Case cases[] = {
        {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16}, // big-endian samples
        {"in.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
        {"in.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
        {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"in.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSound(Path(c.name), c.format, 44100, 2, samples);
        const RunResult run =
            RunTool({"--layout", "hexagonal", Path(c.name), Path("out.wav")}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ReadSound(Path("out.wav")).samples, reference.samples);
    }
}

TEST_F(UpmixTool, FlacNamesGiveFlacAtTheWidthsFlacHolds)
{
    struct Case {
        int subformat;
        int flacSubformat;
        int droppedBits; // 32-bit decoding keeps its top 24 bits in FLAC
    };
    const Case cases[] = {
        {SF_FORMAT_PCM_16, SF_FORMAT_PCM_16, 0},
        {SF_FORMAT_PCM_24, SF_FORMAT_PCM_24, 0},
        {SF_FORMAT_PCM_32, SF_FORMAT_PCM_24, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "subformat " << std::hex << c.subformat);
        WriteSound(Path("in.wav"), SF_FORMAT_WAV | c.subformat, 48000, 2,
                   LeftJustifiedStereoNoise(3000, 4));
        ASSERT_EQ(RunTool({"--layout", "hexagonal", Path("in.wav"), Path("out.wav")}, dir).exitCode,
                  0);
        const RunResult run =
            RunTool({"--layout", "hexagonal", Path("in.wav"), Path("out.FLAC")}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Sound wav = ReadSound(Path("out.wav"));
        const Sound flac = ReadSound(Path("out.FLAC"));
        EXPECT_EQ(flac.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
        EXPECT_EQ(flac.info.format & SF_FORMAT_SUBMASK, c.flacSubformat);
        // FLAC's own order for six channels is another one; the comment names ours.
        EXPECT_NE(ReadText(Path("out.FLAC")).find("WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x00000137"),
                  std::string::npos);
        ASSERT_EQ(flac.samples.size(), wav.samples.size());
        const uint32_t keep = ~((1u << c.droppedBits) - 1u);
        for (std::size_t i = 0; i < wav.samples.size(); ++i) {
            ASSERT_EQ(flac.samples[i],
                      static_cast<int32_t>(static_cast<uint32_t>(wav.samples[i]) & keep))
                << "sample " << i;
        }
    }
}

TEST_F(UpmixTool, PassThroughCopiesAnyChannelCount)
{
    std::vector<int32_t> mono(1500);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        mono[i] = static_cast<int32_t>((i * 7919) % 60000) * 65536 - 30000 * 65536;
    }
    WriteSound(Path("mono.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, mono);
    const RunResult run = RunTool({"--mode", "-1", Path("mono.wav"), Path("out.wav")}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Sound out = ReadSound(Path("out.wav"));
    EXPECT_EQ(out.info.channels, 1);
    EXPECT_EQ(out.info.samplerate, 22050);
    EXPECT_EQ(out.samples, mono);
}

// A joined MP3 (cat a.mp3 b.mp3) and a chained Ogg Vorbis stream are read to their end, where
// libsndfile stops at the first part's length; libmpg123's own warning about the first part's
// length does not reach the terminal. A chain whose next part changes the channel count is read
// up to it, with a warning; so is chained Opus, of which libsndfile reads the first part only.
TEST_F(UpmixTool, JoinedAndChainedStreamsAreReadToTheirEnd)
{
    struct Case {
        const char* name;
        int format;
        int secondChannels;
        std::string warning = ""; // after "NAME: warning: "; empty when all of it is read
    };
    const Case cases[] = {
        {"joined.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2},
        {"chained.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2},
        {"changing.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 6,
         "only the first part of the chained stream could be read; the next has 6 channels at "
         "48000 Hz, and it and the rest were not read"},
        {"chained.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 2,
         "a chained Ogg stream, of which libsndfile reads only the first part; the rest was not "
         "read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ogg files come from the tool: libvorbisenc leaks a block of its setup, which the leak
        // checker would find in this process.
        const bool ogg = (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
        const std::string extension = fs::path(c.name).extension().string();
        for (const char* part : {"first", "second"}) {
            const bool first = std::string(part) == "first";
            const std::string made = ogg ? Path(std::string(part) + ".wav") : Path(part);
            // A part of six channels is the 5.1 the tool makes of stereo silence.
            const bool decoded = ogg && !first && c.secondChannels == 6;
            const int channels = first || decoded ? 2 : c.secondChannels;
            WriteSound(made, ogg ? SF_FORMAT_WAV | SF_FORMAT_PCM_16 : c.format, 48000, channels,
                       first ? LeftJustifiedStereoNoise(24000, 51, 3000)
                             : std::vector<int32_t>(std::size_t{36000} * channels, 0));
            if (!ogg) { continue; }
            RunSetup leaky;
            leaky.libraryLeaks = true;
            const std::string coded = Path(std::string(part) + extension);
            const RunResult made6 =
                RunTool(decoded ? std::vector<std::string>{"-q", made, coded}
                                : std::vector<std::string>{"-q", "--mode", "-1", made, coded},
                        dir, leaky);
            ASSERT_EQ(made6.exitCode, 0) << made6.err;
            fs::rename(coded, Path(part));
        }
        std::ofstream(Path(c.name), std::ios::binary)
            << ReadText(Path("first")) << ReadText(Path("second"));
        const RunResult first = RunTool({"-q", "--mode", "-1", Path("first"), Path("1.wav")}, dir);
        ASSERT_EQ(first.exitCode, 0) << first.err;
        const RunResult run = RunTool({"-q", "--mode", "-1", Path(c.name), Path("all.wav")}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const int64_t firstFrames = ReadSound(Path("1.wav")).Frames();
        const int64_t frames = ReadSound(Path("all.wav")).Frames();
        if (!c.warning.empty()) {
            EXPECT_EQ(frames, firstFrames);
            EXPECT_EQ(run.err, "sorvex-upmix: " + Path(c.name) + ": warning: " + c.warning + "\n");
            continue;
        }
        EXPECT_EQ(run.err, "");
        // The second part's own start and end padding stay in a joined MP3, as ffmpeg keeps them.
        EXPECT_GE(frames, firstFrames + 36000);
        EXPECT_LE(frames, firstFrames + 36000 + 4 * 1152);
    }
}

// Inputs that are valid but odd: NaN samples, no frames at all, a FIFO, a pipe named
// /dev/stdin.
TEST_F(UpmixTool, OddButValidInputsAreDecoded)
{
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* nan = sf_open(Path("nan.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(nan, nullptr);
    const std::vector<float> nans(2 * 4800, std::nanf(""));
    ASSERT_EQ(sf_writef_float(nan, nans.data(), 4800), 4800);
    sf_close(nan);
    ASSERT_EQ(RunTool({Path("nan.wav"), Path("nan-out.wav")}, dir).exitCode, 0);
    const Sound silent = ReadSound(Path("nan-out.wav"));
    EXPECT_EQ(silent.Frames(), 4800);
    for (const int32_t sample : silent.samples) {
        ASSERT_EQ(sample, 0) << "NaN is not silence";
    }

    WriteSound(Path("empty.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, {});
    for (const char* name : {"empty-out.wav", "empty-out.flac"}) {
        for (const char* mode : {"0", "-1"}) {
            SCOPED_TRACE(testing::Message() << name << ", mode " << mode);
            const RunResult run = RunTool({"--mode", mode, Path("empty.wav"), Path(name)}, dir);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            SF_INFO empty{};
            SNDFILE* file = sf_open(Path(name).c_str(), SFM_READ, &empty);
            ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
            int32_t sample = 0;
            EXPECT_EQ(sf_read_int(file, &sample, 1), 0);
            sf_close(file);
        }
    }

    // Cut off at a whole frame: decoded to its end, with a warning giving both lengths.
    WriteSound(Path("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
               LeftJustifiedStereoNoise(10000, 27));
    const std::string wav = ReadText(Path("long.wav"));
    const std::size_t wavHeader = wav.size() - 10000 * 4;
    std::ofstream(Path("cut.wav"), std::ios::binary) << wav.substr(0, wavHeader + 6000 * 4);
    WriteSound(Path("long.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2,
               LeftJustifiedStereoNoise(100000, 28));
    const std::string flac = ReadText(Path("long.flac"));
    // The sync code of a FLAC frame past the first third.
    const std::size_t flacCut = flac.find("\xff\xf8", flac.size() / 3);
    ASSERT_NE(flacCut, std::string::npos);
    std::ofstream(Path("cut.flac"), std::ios::binary) << flac.substr(0, flacCut);
    struct Cut {
        const char* name;
        int64_t claimed;
    };
    for (const Cut& cut : {Cut{"cut.wav", 10000}, Cut{"cut.flac", 100000}}) {
        SCOPED_TRACE(cut.name);
        const RunResult run = RunTool({Path(cut.name), Path("cut-out.wav")}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Sound out = ReadSound(Path("cut-out.wav"));
        EXPECT_GT(out.Frames(), 0);
        EXPECT_LT(out.Frames(), cut.claimed);
        EXPECT_EQ(run.err, "sorvex-upmix: " + Path(cut.name) +
                               ": warning: the file ends early: " + std::to_string(out.Frames()) +
                               " of the " + std::to_string(cut.claimed) +
                               " frames its header gives were read\n");
    }

    const std::string input = Noise("in.wav", 44100, 5000, 26);
    ASSERT_EQ(RunTool({input, Path("file.wav")}, dir).exitCode, 0);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        const int fifo = open(Path("fifo").c_str(), O_WRONLY);
        const std::string data = ReadText(input);
        const bool whole =
            fifo >= 0 && write(fifo, data.data(), data.size()) == static_cast<ssize_t>(data.size());
        _exit(whole ? 0 : 1);
    }
    const RunResult fromFifo = RunTool({Path("fifo"), Path("fifo.wav")}, dir);
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_EQ(fromFifo.exitCode, 0) << fromFifo.err;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the FIFO's writer was cut off";
    EXPECT_EQ(ReadText(Path("fifo.wav")), ReadText(Path("file.wav")));

    RunSetup piped;
    piped.stdinPath = input;
    const RunResult devStdin = RunTool({"/dev/stdin", Path("stdin.wav")}, dir, piped);
    EXPECT_EQ(devStdin.exitCode, 0) << devStdin.err;
    EXPECT_EQ(ReadText(Path("stdin.wav")), ReadText(Path("file.wav")));
}

// The output's format comes from its name, as sox and ffmpeg choose it, with the speaker
// positions kept as the format keeps them: a channel map in AIFF and CAF, the one channel order
// Vorbis and Opus give each count (a reader takes the centre from the second channel). What a
// format cannot hold is refused in one line naming the limit, before anything is written.
TEST_F(UpmixTool, OutputFormatComesFromTheName)
{
    WriteSound(Path("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2,
               CentreTone(1000.0, 48000, 9600, 0.5));
    WriteSound(Path("tone44.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
               CentreTone(1000.0, 44100, 8820, 0.5));
    struct Case {
        std::vector<std::string> options;
        std::string name;
        int container; // what libsndfile reads, or 0 for a refusal
        int channels;
        uint32_t mask;      // as libsndfile reads it back; 0 when the format has none
        std::string layout; // as ffprobe reads it; empty: no layout to read
        int centre;         // the channel the centre tone is loudest in
        std::string refusal = "";
    };
    const std::string wav = " (name a .wav output)";
    const Case cases[] = {
        {{}, "out.aiff", SF_FORMAT_AIFF, 6, 0x3F, "5.1(side)", 2},
        {{"--layout", "quad"}, "out.caf", SF_FORMAT_CAF, 4, 0x33, "quad", -1},
        {{"--layout", "3.0"}, "out.AIF", SF_FORMAT_AIFF, 3, 0x07, "3.0", 2},
        {{}, "out.ogg", SF_FORMAT_OGG, 6, 0, "5.1", 1},
        {{"--layout", "7.1"}, "out.oga", SF_FORMAT_OGG, 8, 0, "7.1", 1},
        {{"--layout", "6.1"}, "out.opus", SF_FORMAT_OGG, 7, 0, "6.1", 1},
        {{"--mode", "-1"}, "out.mp3", SF_FORMAT_MPEG, 2, 0, "stereo", -1},
        {{"--mode", "-1"}, "out.w64", SF_FORMAT_W64, 2, 0, "", -1},
        {{}, "out", SF_FORMAT_WAVEX, 6, 0x3F, "5.1", 2},
        {{}, "OUT.WAV", SF_FORMAT_WAVEX, 6, 0x3F, "5.1", 2},
        {{}, "out.rf64", SF_FORMAT_WAVEX, 6, 0x3F, "5.1", 2},
        {{}, "song-5.1", SF_FORMAT_WAVEX, 6, 0x3F, "5.1", 2},
        {{}, "out.mp3", 0, 0, 0, "", 0, "MP3 holds at most 2 channels and this output has 6" + wav},
        {{},
         "out.w64",
         0,
         0,
         0,
         "",
         0,
         "W64 as libsndfile writes it keeps no channel positions, and this output's are 0x3F" +
             wav},
        {{"--layout", "hexagonal"},
         "out.ogg",
         0,
         0,
         0,
         "",
         0,
         "Ogg Vorbis takes 6 channels in one order, FL FC FR BL BR LFE, and this output's "
         "positions are 0x137" +
             wav},
        {{"--layout", "7.1"},
         "out.caf",
         0,
         0,
         0,
         "",
         0,
         "CAF cannot hold the channel positions 0x63F" + wav},
        {{"--rate44"},
         "out.opus",
         0,
         0,
         0,
         "",
         0,
         "Opus codes 8000, 12000, 16000, 24000 or 48000 Hz and this output is at 44100 Hz" + wav},
        {{},
         "out.mp4",
         0,
         0,
         0,
         "",
         0,
         "names no format the tool writes; name a .wav, .wave, .rf64, .w64, .flac, .aiff, .aif, "
         ".caf, .ogg, .oga, .opus or .mp3 output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.options.empty() ? "" : " " + c.options.back()));
        std::vector<std::string> args = {"-q"};
        const bool at44 = !c.options.empty() && c.options.front() == "--rate44";
        if (!at44) { args.insert(args.end(), c.options.begin(), c.options.end()); }
        args.push_back(Path(at44 ? "tone44.wav" : "tone.wav"));
        args.push_back(Path(c.name));
        // libvorbisenc keeps one block of its setup for more than two channels.
        RunSetup setup;
        setup.libraryLeaks = c.name.find(".og") != std::string::npos;
        const RunResult run = RunTool(args, dir, setup);
        if (c.container == 0) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, "sorvex-upmix: " + Path(c.name) + ": " + c.refusal + "\n");
            EXPECT_EQ(Leftovers({"tone.wav", "tone44.wav"}), std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Sound out = ReadSound(Path(c.name));
        EXPECT_EQ(out.info.format & SF_FORMAT_TYPEMASK, c.container);
        EXPECT_EQ(out.info.channels, c.channels);
        EXPECT_EQ(out.channelMask, c.mask);
        if (!c.layout.empty()) { EXPECT_EQ(FfprobeLayout(Path(c.name), dir), c.layout); }
        if (c.centre >= 0) {
            int loudest = 0;
            for (int channel = 1; channel < out.info.channels; ++channel) {
                if (Rms(out, channel, 0, out.Frames()) > Rms(out, loudest, 0, out.Frames())) {
                    loudest = channel;
                }
            }
            EXPECT_EQ(loudest, c.centre);
        }
        fs::remove(Path(c.name));
    }
}

// Float keeps its headroom through the upmix: a centred tone at 1.9 comes out of a float WAV
// above full scale and unclipped; FLAC, which holds integers, limits it, says so and counts it.
TEST_F(UpmixTool, FloatInputKeepsItsHeadroom)
{
    const int rate = 48000;
    std::vector<float> tone(2 * std::size_t{rate});
    for (std::size_t n = 0; n < tone.size() / 2; ++n) {
        tone[2 * n] = tone[2 * n + 1] =
            static_cast<float>(1.9 * std::sin(2.0 * kPi * 300.0 * static_cast<double>(n) / rate));
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* in = sf_open(Path("loud.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(sf_writef_float(in, tone.data(), rate), rate);
    sf_close(in);

    const RunResult wav = RunTool({"--stats", Path("loud.wav"), Path("out.wav")}, dir);
    ASSERT_EQ(wav.exitCode, 0) << wav.err;
    EXPECT_EQ(wav.err.find("warning"), std::string::npos) << wav.err;
    SF_INFO outInfo{};
    SNDFILE* out = sf_open(Path("out.wav").c_str(), SFM_READ, &outInfo);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(outInfo.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    sf_command(out, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    std::vector<float> samples(static_cast<std::size_t>(outInfo.frames * outInfo.channels));
    ASSERT_EQ(sf_readf_float(out, samples.data(), outInfo.frames), outInfo.frames);
    sf_close(out);
    float centre = 0.0f;
    for (std::size_t n = 0; n < samples.size(); n += 6) {
        centre = std::max(centre, std::fabs(samples[n + 2]));
    }
    EXPECT_GT(centre, 1.2f) << "the centre was limited";

    const RunResult flac = RunTool({"--stats", Path("loud.wav"), Path("out.flac")}, dir);
    ASSERT_EQ(flac.exitCode, 0) << flac.err;
    EXPECT_NE(flac.err.find("beyond full scale were limited"), std::string::npos) << flac.err;
    const std::string::size_type row = flac.err.find("\nClipped");
    ASSERT_NE(row, std::string::npos) << flac.err;
    std::istringstream counts(flac.err.substr(row + 8));
    uint64_t overall = 0, fl = 0, fr = 0, fc = 0;
    counts >> overall >> fl >> fr >> fc;
    EXPECT_GT(fc, 1000u);
    EXPECT_EQ(ReadSound(Path("out.flac")).Frames(), rate);
}

// Pass-through copies float unchanged: 32-bit and 64-bit float, beyond full scale, keep their
// format and every sample.
TEST_F(UpmixTool, PassThroughCopiesFloatAsItIs)
{
    for (const int subformat : {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE}) {
        SCOPED_TRACE(subformat);
        std::vector<double> samples(2 * 4000);
        for (std::size_t n = 0; n < samples.size(); ++n) {
            samples[n] = 2.5 * std::sin(0.001 * static_cast<double>(n * n % 7919)) +
                         1e-9 * static_cast<double>(n);
        }
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | subformat;
        SNDFILE* in = sf_open(Path("float.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(in, nullptr);
        sf_command(in, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
        ASSERT_EQ(sf_writef_double(in, samples.data(), 4000), 4000);
        sf_close(in);
        std::vector<double> written(samples.size());
        in = sf_open(Path("float.wav").c_str(), SFM_READ, &info);
        ASSERT_EQ(sf_readf_double(in, written.data(), 4000), 4000);
        sf_close(in);

        const RunResult run = RunTool({"--mode", "-1", Path("float.wav"), Path("copy.wav")}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        SF_INFO outInfo{};
        SNDFILE* out = sf_open(Path("copy.wav").c_str(), SFM_READ, &outInfo);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(outInfo.format & SF_FORMAT_SUBMASK, subformat);
        std::vector<double> copied(samples.size());
        ASSERT_EQ(sf_readf_double(out, copied.data(), 4000), 4000);
        sf_close(out);
        EXPECT_EQ(copied, written);
    }
}

} // namespace
} // namespace sorvex::test
