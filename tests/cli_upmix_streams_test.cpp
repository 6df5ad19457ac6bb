// sorvex-upmix over batches, pipes and terminals: the same output whichever way the files come
// and go, with or without threads, and progress only where a person reads it.
#include "tests/support/upmix_tool.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace sorvex::test
{
namespace
{

namespace fs = std::filesystem;

// Where the system gives no thread beside the first (a process limit), a file is read, decoded
// and written on that one, and a batch runs on it alone: the same files, exit 0, nothing left.
TEST_F(UpmixTool, RunsWhereTheSystemGivesNoThreads)
{
    if (geteuid() != 0) { GTEST_SKIP() << "only root can run the tool as a user of its choice"; }
    const std::vector<std::string> inputs = {Noise("a.wav", 44100, 9000, 41),
                                             Noise("b.wav", 22050, 5000, 42)};
    fs::create_directory(Path("threads"));
    fs::create_directory(Path("threadless"));
    fs::permissions(dir, fs::perms::all);
    fs::permissions(Path("threadless"), fs::perms::all);
    RunSetup threadless;
    // A user of its own, so that no other process of it counts against the limit.
    threadless.threadlessUser = static_cast<uid_t>(50000 + getpid() % 10000);
    threadless.workDir = dir;
    for (const char* layout : {"5.1", "hexagonal"}) {
        SCOPED_TRACE(layout);
        const RunResult plain = RunTool(
            {"--layout", layout, "-j", "4", "-o", Path("threads"), inputs[0], inputs[1]}, dir);
        ASSERT_EQ(plain.exitCode, 0) << plain.err;
        const RunResult batch =
            RunTool({"--layout", layout, "-j", "4", "-o", Path("threadless"), inputs[0], inputs[1]},
                    dir, threadless);
        if (batch.exitCode == kNoUserChange) { GTEST_SKIP() << "this root cannot change user"; }
        if (batch.exitCode == 127) { GTEST_SKIP() << "the tool's folder is closed to other users"; }
        EXPECT_EQ(batch.exitCode, 0) << batch.err;
        EXPECT_EQ(batch.err, "");
        const RunResult single = RunTool(
            {"--layout", layout, inputs[0], Path("threadless/single.wav")}, dir, threadless);
        EXPECT_EQ(single.exitCode, 0) << single.err;
        for (const char* name : {"a.wav", "b.wav"}) {
            EXPECT_EQ(ReadText(Path(std::string("threadless/") + name)),
                      ReadText(Path(std::string("threads/") + name)))
                << name;
        }
        EXPECT_EQ(ReadText(Path("threadless/single.wav")), ReadText(Path("threads/a.wav")));
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(Path("threadless"))) {
            const std::string name = entry.path().filename().string();
            if (name != "a.wav" && name != "b.wav" && name != "single.wav") {
                left.push_back(name);
            }
        }
        EXPECT_EQ(left, std::vector<std::string>{});
    }
}

// Each object keeps to its own file: the batch's outputs are the single runs' outputs, and a
// failed file does not stop the others.
TEST_F(UpmixTool, BatchGivesTheSameFilesAsSingleRuns)
{
    const std::vector<std::string> inputs = {
        Noise("a.wav", 44100, 7000, 5), Noise("b.wav", 22050, 3000, 6),
        Noise("c.wav", 48000, 9000, 7), Noise("d.wav", 96000, 100, 8)};
    fs::create_directory(Path("single"));
    for (const std::string& input : inputs) {
        const std::string name = fs::path(input).filename().string();
        ASSERT_EQ(RunTool({"--layout", "hexagonal", input, Path("single/" + name)}, dir).exitCode,
                  0);
    }
    fs::create_directory(Path("batch"));
    std::vector<std::string> args = {"--layout", "hexagonal", "-j", "3", "-o", Path("batch")};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.push_back(Path("missing.wav"));
    const RunResult run = RunTool(args, dir);
    EXPECT_EQ(run.exitCode, 1) << "one input is missing";
    EXPECT_EQ(run.err, "sorvex-upmix: " + Path("missing.wav") + ": No such file or directory\n");
    for (const std::string& input : inputs) {
        const std::string name = fs::path(input).filename().string();
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadText(Path("batch/" + name)), ReadText(Path("single/" + name)));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("batch")), fs::directory_iterator()), 4);
}

TEST_F(UpmixTool, ReadsStandardInputAndWritesStandardOutput)
{
    const std::string input = Noise("in.wav", 22050, 6000, 9);
    ASSERT_EQ(RunTool({"--layout", "hexagonal", input, Path("file.wav")}, dir).exitCode, 0);
    RunSetup piped;
    piped.stdinPath = input;
    piped.stdoutPath = Path("piped.wav");
    const RunResult run = RunTool({"--layout", "hexagonal", "-", "-"}, dir, piped);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadText(Path("piped.wav")), ReadText(Path("file.wav")));
}

// Runs the tool with a file's bytes coming through a pipe, as `cat FILE | sorvex-upmix ARGS`
// does: a redirected file would be seekable.
RunResult RunThroughPipe(const std::string& file, const std::string& args,
                         const std::string& scratch)
{
    return RunProgram("/bin/sh", {"-c", "cat '" + file + "' | " + SORVEX_UPMIX_PATH + " " + args},
                      scratch);
}

// A pipe gives what the file gives, in every container: libsndfile loses CAF's frames, the start
// of RF64 and all of FLAC when it cannot seek, and a pipe that ends before its header's length is
// as much a cut-off file as the file is.
TEST_F(UpmixTool, PipesReadEveryFormatAsItsFile)
{
    struct Format {
        const char* name;
        int format;
        bool cutWarns; // a cut-off copy decodes with a warning (CAF and FLAC fail or stop)
    };
    const Format formats[] = {
        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
        {"in.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, false},
        {"in.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, true},
        {"in.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, true},
        {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
        {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        WriteSound(Path(f.name), f.format, 44100, 2, LeftJustifiedStereoNoise(20000, 41));
        const RunResult file = RunTool({"--mode", "-1", Path(f.name), Path("file.wav")}, dir);
        ASSERT_EQ(file.exitCode, 0) << file.err;
        const RunResult piped =
            RunThroughPipe(Path(f.name), "--mode -1 - " + Path("piped.wav"), dir);
        ASSERT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        EXPECT_EQ(ReadSound(Path("piped.wav")).Frames(), 20000);
        EXPECT_TRUE(ReadText(Path("piped.wav")) == ReadText(Path("file.wav")));
        if (!f.cutWarns) { continue; }
        const std::string whole = ReadText(Path(f.name));
        std::ofstream(Path("cut"), std::ios::binary) << whole.substr(0, whole.size() * 2 / 3);
        const RunResult cutFile = RunTool({"-q", Path("cut"), Path("cut-file.wav")}, dir);
        const RunResult cutPipe = RunThroughPipe(Path("cut"), "-q - " + Path("cut-pipe.wav"), dir);
        EXPECT_EQ(cutFile.exitCode, 0) << cutFile.err;
        EXPECT_EQ(cutPipe.exitCode, 0) << cutPipe.err;
        const int64_t frames = ReadSound(Path("cut-file.wav")).Frames();
        const std::string warning = ": warning: the file ends early: " + std::to_string(frames) +
                                    " of the 20000 frames its header gives were read\n";
        EXPECT_EQ(cutFile.err, "sorvex-upmix: " + Path("cut") + warning);
        EXPECT_EQ(cutPipe.err, "sorvex-upmix: standard input" + warning);
        EXPECT_TRUE(ReadText(Path("cut-pipe.wav")) == ReadText(Path("cut-file.wav")));
    }

    // A writer that cannot seek back (ffmpeg into a pipe) leaves 0xFFFFFFFF for the lengths: that
    // is no length, and the file that holds it is not cut off.
    std::string streamed = ReadText(Path("in.wav"));
    const std::size_t data = streamed.find("data");
    ASSERT_NE(data, std::string::npos);
    streamed.replace(4, 4, "\xff\xff\xff\xff");
    streamed.replace(data + 4, 4, "\xff\xff\xff\xff");
    std::ofstream(Path("streamed.wav"), std::ios::binary) << streamed;
    const RunResult unknown = RunTool({"-q", Path("streamed.wav"), Path("streamed-out.wav")}, dir);
    EXPECT_EQ(unknown.exitCode, 0);
    EXPECT_EQ(unknown.err, "");
    EXPECT_EQ(ReadSound(Path("streamed-out.wav")).Frames(), 20000);

    // A pipe of something that is no sound file stops at once, not when the disk is full.
    const RunResult endless = RunProgram(
        "/bin/sh",
        {"-c", std::string("cat /dev/zero | ") + SORVEX_UPMIX_PATH + " - " + Path("z.wav")}, dir);
    EXPECT_EQ(endless.exitCode, 1);
    EXPECT_EQ(endless.err, "sorvex-upmix: standard input: unknown or damaged sound file format "
                           "(Format not recognised.)\n");
    EXPECT_EQ(Leftovers({"in.wav", "in.caf", "in.rf64", "in.w64", "in.aiff", "in.flac", "file.wav",
                         "piped.wav", "cut", "cut-file.wav", "cut-pipe.wav", "streamed.wav",
                         "streamed-out.wav"}),
              std::vector<std::string>{});
}

// Progress goes to a terminal only: nothing of it in a file, a bar under a pseudo-terminal.
TEST_F(UpmixTool, ProgressOnlyOnATerminal)
{
    const std::string input = Noise("in.wav", 44100, 20000, 14);
    const RunResult plain = RunTool({"--layout", "hexagonal", input, Path("out.wav")}, dir);
    ASSERT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.out, "");

    const std::string script = "/usr/bin/script";
    if (access(script.c_str(), X_OK) != 0) { GTEST_SKIP() << "no script(1) for a pseudo-terminal"; }
    struct Case {
        const char* options;
        bool bar;
    };
    for (const Case& c : {Case{"", true}, Case{"--quiet ", false}}) {
        SCOPED_TRACE(c.options);
        const std::string command = std::string(SORVEX_UPMIX_PATH) + " --layout hexagonal " +
                                    c.options + input + " " + Path("tty.wav");
        const RunResult run = RunProgram(script, {"-qefc", command, "/dev/null"}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(run.out.find("100.0%") != std::string::npos, c.bar) << run.out;
        EXPECT_EQ(run.out.find("real time") != std::string::npos, c.bar) << run.out;
        EXPECT_EQ(ReadText(Path("tty.wav")), ReadText(Path("out.wav")));
    }
}

// The bar in a narrow terminal keeps to one line, a failed file shows no completed bar, and the
// --stats table comes below the final bar.
TEST_F(UpmixTool, ProgressFitsTheTerminalAndTellsTheTruth)
{
    const std::string script = "/usr/bin/script";
    if (access(script.c_str(), X_OK) != 0) { GTEST_SKIP() << "no script(1) for a pseudo-terminal"; }
    const std::string input = Noise("in.wav", 44100, 200000, 29);
    WriteSound(Path("mono.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
               std::vector<int32_t>(1000, 0));
    const auto underTerminal = [&](const std::string& arguments) {
        const std::string command =
            "stty cols 50 rows 20; " + std::string(SORVEX_UPMIX_PATH) + " " + arguments;
        return RunProgram(script, {"-qefc", command, "/dev/null"}, dir);
    };

    const RunResult narrow = underTerminal("--stats " + input + " " + Path("out.wav"));
    ASSERT_EQ(narrow.exitCode, 0) << narrow.out;
    // Each redraw starts with a carriage return and must fit 49 columns.
    const std::string::size_type tableAt = narrow.out.find("Overall");
    ASSERT_NE(tableAt, std::string::npos) << narrow.out;
    const std::string bars = narrow.out.substr(0, narrow.out.rfind('\n', tableAt));
    std::stringstream redraws(bars);
    std::string redraw;
    int drawn = 0;
    while (std::getline(redraws, redraw, '\r')) {
        const std::string::size_type clear = redraw.find("\033[K");
        const std::string shown = redraw.substr(0, clear);
        if (shown.empty()) { continue; }
        ++drawn;
        EXPECT_LE(shown.size(), 49u) << shown;
    }
    EXPECT_GT(drawn, 0);
    EXPECT_GT(tableAt, narrow.out.rfind("100.0%")) << "the table is not below the final bar";

    const RunResult failed = underTerminal(Path("mono.wav") + " " + Path("failed.wav"));
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out.find("100.0%"), std::string::npos) << failed.out;
    EXPECT_NE(failed.out.find("decoding needs stereo"), std::string::npos) << failed.out;
}

} // namespace
} // namespace sorvex::test
