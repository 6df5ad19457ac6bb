// sorvex-upmix run from a test: the built tool started on files with its standard streams set
// up as asked, and sound files written and read back through libsndfile, for the suites that
// test the tool end to end.
#pragma once

#include "tests/support/scratch_folder.h"
#include "tests/support/test_signals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sndfile.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sorvex::test
{

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct RunSetup {
    std::string stdinPath;     // empty: /dev/null
    std::string stdoutPath;    // empty: captured
    rlim_t fileSizeLimit = 0;  // 0: none
    bool closeStdout = false;  // run with descriptor 1 closed
    uid_t threadlessUser = 0;  // not 0: run as this user, allowed no thread beside the first
    bool libraryLeaks = false; // a library the run uses leaks: the leak checker looks away
    std::string workDir;       // empty: the test's own
};

// The exit status of a run that could not become the user it was to run as (a container whose
// root may not change user).
constexpr int kNoUserChange = 125;

// Runs program with args; standard output and error are files, never a terminal.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& scratch, const RunSetup& setup = {})
{
    const std::string outPath = setup.stdoutPath.empty() ? scratch + "/.stdout" : setup.stdoutPath;
    const std::string errPath = scratch + "/.stderr";
    const pid_t child = fork();
    if (child == 0) {
        const int in =
            open(setup.stdinPath.empty() ? "/dev/null" : setup.stdinPath.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) { _exit(127); }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (setup.closeStdout) { close(1); }
        if (!setup.workDir.empty() && chdir(setup.workDir.c_str()) != 0) { _exit(127); }
        if (setup.fileSizeLimit != 0) {
            const rlimit limit = {setup.fileSizeLimit, setup.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (setup.libraryLeaks) {
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string options =
                std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
            setenv("ASAN_OPTIONS", options.c_str(), 1);
        }
        if (setup.threadlessUser != 0) {
            // The process limit counts the user's threads, and binds only a user without
            // privileges. The leak checker needs a thread of its own.
            const rlimit one = {1, 1};
            if (setrlimit(RLIMIT_NPROC, &one) != 0 || setgid(setup.threadlessUser) != 0 ||
                setuid(setup.threadlessUser) != 0) {
                _exit(kNoUserChange);
            }
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string options =
                std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
            setenv("ASAN_OPTIONS", options.c_str(), 1);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    RunResult result;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    if (setup.stdoutPath.empty()) { result.out = ReadText(outPath); }
    result.err = ReadText(errPath);
    std::filesystem::remove(errPath);
    if (setup.stdoutPath.empty()) { std::filesystem::remove(outPath); }
    return result;
}

inline RunResult RunTool(const std::vector<std::string>& args, const std::string& scratch,
                         const RunSetup& setup = {})
{
    return RunProgram(SORVEX_UPMIX_PATH, args, scratch, setup);
}

// Left-justified 32-bit samples, interleaved, as libsndfile reads and writes them with *_int.
struct Sound {
    SF_INFO info{};
    uint32_t channelMask = 0;
    std::vector<int32_t> samples;
    int64_t Frames() const { return info.frames; }
    int32_t At(int64_t frame, int channel) const
    {
        return samples[static_cast<std::size_t>(frame * info.channels + channel)];
    }
    // One channel's samples as fractions of full scale.
    std::vector<double> Channel(int channel) const
    {
        std::vector<double> values(static_cast<std::size_t>(Frames()));
        for (std::size_t frame = 0; frame < values.size(); ++frame) {
            values[frame] = At(static_cast<int64_t>(frame), channel) / 2147483648.0;
        }
        return values;
    }
};

inline void WriteSound(const std::string& path, int format, int rate, int channels,
                       const std::vector<int32_t>& samples)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    EXPECT_EQ(sf_writef_int(file, samples.data(), frames), frames);
    sf_close(file);
}

// libsndfile reports the mask as a channel map; this turns it back into speaker bits.
inline uint32_t MaskOfChannelMap(const std::vector<int>& map)
{
    const std::array<std::pair<int, uint32_t>, 21> bits = {{
        {SF_CHANNEL_MAP_LEFT, 0x1},
        {SF_CHANNEL_MAP_RIGHT, 0x2},
        {SF_CHANNEL_MAP_CENTER, 0x4},
        {SF_CHANNEL_MAP_FRONT_LEFT, 0x1},
        {SF_CHANNEL_MAP_FRONT_RIGHT, 0x2},
        {SF_CHANNEL_MAP_FRONT_CENTER, 0x4},
        {SF_CHANNEL_MAP_LFE, 0x8},
        {SF_CHANNEL_MAP_REAR_LEFT, 0x10},
        {SF_CHANNEL_MAP_REAR_RIGHT, 0x20},
        {SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, 0x40},
        {SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER, 0x80},
        {SF_CHANNEL_MAP_REAR_CENTER, 0x100},
        {SF_CHANNEL_MAP_SIDE_LEFT, 0x200},
        {SF_CHANNEL_MAP_SIDE_RIGHT, 0x400},
        {SF_CHANNEL_MAP_TOP_CENTER, 0x800},
        {SF_CHANNEL_MAP_TOP_FRONT_LEFT, 0x1000},
        {SF_CHANNEL_MAP_TOP_FRONT_CENTER, 0x2000},
        {SF_CHANNEL_MAP_TOP_FRONT_RIGHT, 0x4000},
        {SF_CHANNEL_MAP_TOP_REAR_LEFT, 0x8000},
        {SF_CHANNEL_MAP_TOP_REAR_CENTER, 0x10000},
        {SF_CHANNEL_MAP_TOP_REAR_RIGHT, 0x20000},
    }};
    uint32_t mask = 0;
    for (const int channel : map) {
        for (const auto& [id, bit] : bits) {
            if (channel == id) { mask |= bit; }
        }
    }
    return mask;
}

inline Sound ReadSound(const std::string& path)
{
    Sound sound;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (file == nullptr) { return sound; }
    std::vector<int> map(static_cast<std::size_t>(sound.info.channels));
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                   static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
        sound.channelMask = MaskOfChannelMap(map);
    }
    sound.samples.resize(static_cast<std::size_t>(sound.info.frames * sound.info.channels));
    EXPECT_EQ(sf_readf_int(file, sound.samples.data(), sound.info.frames), sound.info.frames);
    sf_close(file);
    return sound;
}

// The frame at which a channel is loudest.
inline int64_t LoudestFrame(const Sound& sound, int channel)
{
    int64_t loudest = 0;
    for (int64_t frame = 0; frame < sound.Frames(); ++frame) {
        if (std::abs(int64_t{sound.At(frame, channel)}) >
            std::abs(int64_t{sound.At(loudest, channel)})) {
            loudest = frame;
        }
    }
    return loudest;
}

constexpr double kPi = 3.14159265358979323846;

// A stereo tone, the same on both channels (a centre source), as 16-bit values.
inline std::vector<int32_t> CentreTone(double frequencyHz, int rate, uint32_t frames,
                                       double amplitude)
{
    std::vector<int32_t> samples(2 * std::size_t{frames});
    for (uint32_t n = 0; n < frames; ++n) {
        const double v = amplitude * std::sin(2.0 * kPi * frequencyHz * n / rate);
        const auto s = static_cast<int32_t>(std::lround(v * 32767.0)) * 65536;
        samples[2 * std::size_t{n}] = s;
        samples[2 * std::size_t{n} + 1] = s;
    }
    return samples;
}

// Root mean square of frames [from, to) of a channel, relative to full scale.
inline double Rms(const Sound& sound, int channel, int64_t from, int64_t to)
{
    return Rms(sound.Channel(channel), static_cast<std::size_t>(from),
               static_cast<std::size_t>(to));
}

inline double Db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// What ffprobe calls a file's channel layout.
inline std::string FfprobeLayout(const std::string& path, const std::string& scratch)
{
    const RunResult run = RunProgram(SORVEX_FFPROBE,
                                     {"-v", "error", "-show_entries", "stream=channel_layout",
                                      "-of", "default=noprint_wrappers=1:nokey=1", path},
                                     scratch);
    EXPECT_EQ(run.exitCode, 0) << SORVEX_FFPROBE << ": " << run.err;
    std::string layout = run.out;
    while (!layout.empty() && (layout.back() == '\n' || layout.back() == '\r')) {
        layout.pop_back();
    }
    return layout;
}

// The tool's suites: each test works in its own folder.
class UpmixTool : public ScratchFolderTest
{
protected:
    UpmixTool() : ScratchFolderTest("sorvex-upmix-test") {}

    // A stereo 16-bit WAV of seeded noise.
    std::string Noise(const std::string& name, int rate, uint32_t frames, uint32_t seed)
    {
        WriteSound(Path(name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2,
                   LeftJustifiedStereoNoise(frames, seed));
        return Path(name);
    }

    // Files in the folder besides the given ones: what a run left behind.
    std::vector<std::string> Leftovers(const std::vector<std::string>& expected) const
    {
        std::vector<std::string> extra;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
                extra.push_back(name);
            }
        }
        return extra;
    }
};

} // namespace sorvex::test
