// sorvex-upmix's refusals: bad inputs and options, hostile outputs, closed or full standard
// streams and too little memory each get one line naming the file, and leave every file but the
// output as it was.
#include "tests/support/upmix_tool.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace sorvex::test
{
namespace
{

namespace fs = std::filesystem;

// Running out of memory (a ulimit -v that leaves too little for a batch) fails the files it hits,
// each with a line that names it, and leaves no temporary file behind, wherever the allocation
// fails: the limits let some runs through and stop others at different points.
TEST_F(UpmixTool, RunningOutOfMemoryFailsFilesAndLeavesNothing)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than any limit leaves";
#endif
    // The inputs are six one-second stereo files, in/0.wav to in/5.wav. Seeds 60 to 65 give each
    // its own noise, and the single digit in each name is what the [0-5] of the pattern below
    // matches.
    fs::create_directories(Path("in"));
    std::vector<std::string> inputs;
    for (int i = 0; i < 6; ++i) {
        inputs.push_back(Path("in/" + std::to_string(i) + ".wav"));
        WriteSound(inputs.back(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2,
                   LeftJustifiedStereoNoise(48000, static_cast<uint32_t>(60 + i)));
    }
    // The command is built as one shell string because ulimit is a shell builtin: the shell sets
    // the limit on itself and the tool inherits it. The paths go in unquoted, so the test's folder
    // must have no spaces or shell characters in its name.
    std::string command = std::string(SORVEX_UPMIX_PATH) + " -q -j 4 -o " + Path("out");
    for (const std::string& input : inputs) {
        command += " " + input;
    }
    // Each line names an input or an output; what it says of it may vary with where it failed.
    const std::regex line("sorvex-upmix: " + Path("(in|out)") + "/[0-5]\\.wav: .+");
    // The limits are in KiB, the unit ulimit -v takes.
    for (const int limitKiB : {60000, 70000, 80000, 90000, 100000, 110000}) {
        SCOPED_TRACE(limitKiB);
        // Emptying the output folder for each limit means that whatever is found there afterwards
        // comes from this run and not from one with another limit.
        fs::remove_all(Path("out"));
        fs::create_directories(Path("out"));
        // The limit lies on the child shell and what it starts, so this test process keeps its own
        // address space and can go on to the next limit.
        const RunResult run = RunProgram(
            "/bin/sh", {"-c", "ulimit -v " + std::to_string(limitKiB) + "; " + command}, dir);
        // libsndfile itself now and then uses an allocation that failed and dies of SIGSEGV in
        // sf_open_fd (the shell reports 139); nothing of the tool's is tested by such a run.
        if (run.exitCode == 128 + SIGSEGV) {
            std::printf("run at %d KiB: libsndfile crashed on a failed allocation\n", limitKiB);
            continue;
        }
        // Which limit lets a run through depends on the machine, so both 0 and 1 pass. Death by
        // another signal does not: an abort on an uncaught allocation failure, for example, would
        // be reported as 128 + 6 = 134.
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << ": " << run.err;
        std::stringstream lines(run.err);
        // regex_match has to cover the whole line, so half a message, or a line that names no
        // file, fails here. A run that prints nothing skips the loop.
        for (std::string one; std::getline(lines, one);) {
            EXPECT_TRUE(std::regex_match(one, line)) << one;
        }
        // Whatever has an output's name must be a whole output: a file cut short by the failure
        // would have fewer than the 48000 frames of its input.
        for (const auto& entry : fs::directory_iterator(Path("out"))) {
            const std::string name = entry.path().filename().string();
            ASSERT_EQ(name.find(".sorvex-upmix-"), std::string::npos) << "left behind: " << name;
            EXPECT_EQ(ReadSound(entry.path().string()).Frames(), 48000) << name;
        }
        // Success promises all six outputs, so a file dropped without a word is caught here. After
        // exit code 1 no count is checked, because how many files got through varies.
        if (run.exitCode == 0) {
            EXPECT_EQ(std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator()),
                      6);
        }
    }
}

// A pipe is read to its end before decoding, so whatever can be told of the output is told before
// it is read: a refused output ends the run at once, even while the pipe's writer still holds it
// open and sends nothing (a run that waited would hang here).
TEST_F(UpmixTool, RefusedOutputsDoNotWaitForAStalledPipe)
{
    ASSERT_EQ(mkfifo(Path("stalled").c_str(), 0600), 0);
    // Held open for writing and never written: the pipe neither delivers nor ends.
    const int writer = open(Path("stalled").c_str(), O_RDWR);
    // On Linux, O_RDWR opens a FIFO at once, where O_WRONLY would block until a reader came. The
    // descriptor also counts as a writer, so the tool's read never sees the end of the input.
    ASSERT_GE(writer, 0);
    struct Case {
        std::string output;
        std::string message;
    };
    const Case cases[] = {
        {Path("out.xyz"), "names no format the tool writes; name a .wav, .wave, .rf64, .w64, "
                          ".flac, .aiff, .aif, .caf, .ogg, .oga, .opus or .mp3 output"},
        {Path("nowhere/out.wav"), "its folder " + Path("nowhere/") + " does not exist"},
    };
    // Both cases can share the one pipe: nothing is ever written to it, so no run leaves anything
    // behind for the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        RunSetup setup;
        setup.stdinPath = Path("stalled");
        const RunResult run = RunTool({"-q", "-", c.output}, dir, setup);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "sorvex-upmix: " + c.output + ": " + c.message + "\n");
    }
    // The descriptor has to stay open until both runs are over, since it is what keeps the pipe
    // from ending.
    close(writer);
}

// Every bad input gets one line naming the file and the reason, a non-zero exit code, and
// leaves no file behind; an existing output survives a failed run untouched.
TEST_F(UpmixTool, BadInputsGetOneLineAndLeaveNoFile)
{
    // At 20000 frames, a six-channel 16-bit output takes 20000 * 6 * 2 = 240000 bytes, far over
    // the 40000 of the full disk case, so the write fails partway through the sound data.
    const std::string good = Noise("good.wav", 44100, 20000, 10);
    // Shorter than a FLAC block: every frame of its FLAC is written when the file is closed.
    const std::string shortNoise = Noise("short.wav", 44100, 2000, 13);
    WriteSound(Path("mono.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
               std::vector<int32_t>(1000, 0));
    // 9000 samples over nine channels make 1000 frames. Nine is one more than FLAC can hold, and
    // the file is still a valid input for --mode -1.
    WriteSound(Path("nine.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 9,
               std::vector<int32_t>(9000, 0));
    // 2000 Hz is below the lowest supported rate of 4000 Hz, while everything else about the file
    // is ordinary, so the rate alone is refused.
    WriteSound(Path("slow.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2000, 2,
               LeftJustifiedStereoNoise(500, 11));
    WriteSound(Path("alac20.caf"), SF_FORMAT_CAF | SF_FORMAT_ALAC_20, 44100, 2,
               LeftJustifiedStereoNoise(500, 12));
    std::ofstream(Path("text.wav")) << "not a sound file\n";
    // The folder has a sound file's name, so the refusal must come from what the entry is and not
    // from its extension.
    fs::create_directory(Path("folder.wav"));
    // A PCM header that gives no channels.
    std::ofstream(Path("nochannels.wav"), std::ios::binary)
        << std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\0\0\x44\xac\0\0\x10\xb1\x02\0"
                       "\x04\0\x10\0data\0\0\0\0",
                       44);
    WriteSound(Path("full.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2,
               LeftJustifiedStereoNoise(100000, 25));
    // Noise packs at an even rate, so the first third of the bytes holds about a third of the
    // 100000 frames. That is why the case for cut.flac expects the read to fail at frame 32768,
    // well after decoding has begun.
    const std::string flac = ReadText(Path("full.flac"));
    std::ofstream(Path("cut.flac"), std::ios::binary) << flac.substr(0, flac.size() / 3);
    // The whole FLAC was only needed to cut from; it is not in the list of files below and would
    // otherwise be counted as left behind.
    fs::remove(Path("full.flac"));
    // These are the files a run may find and leave in the folder. out.wav is among them because
    // each case writes it beforehand; out.flac is not, so a FLAC left by a failed run shows up.
    const std::vector<std::string> kept = {"good.wav", "short.wav",      "mono.wav", "nine.wav",
                                           "slow.wav", "alac20.caf",     "text.wav", "folder.wav",
                                           "out.wav",  "nochannels.wav", "cut.flac"};
    const std::string out = Path("out.wav");

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        std::string message; // the whole line after "sorvex-upmix: "
        // The file size limit plays the full disk: a write past it fails with EFBIG, "File too
        // large". Three cases set it, to 40000, 100 and 4000 bytes; the others give 0.
        rlim_t fileSizeLimit;
    };
    // Exit code 1 goes with a file that cannot be read or written, 2 with a command line that is
    // refused. Names with a newline, an escape, a space or a quote are expected in shell quoting,
    // so that a newline in a name cannot break the message into two lines.
    const Case cases[] = {
        {"missing file",
         {Path("none.wav"), out},
         1,
         Path("none.wav") + ": No such file or directory",
         0},
        {"folder",
         {Path("folder.wav"), out},
         1,
         Path("folder.wav") + ": is a folder, not a sound file",
         0},
        {"unknown format",
         {Path("text.wav"), out},
         1,
         Path("text.wav") + ": unknown or damaged sound file format (Format not recognised.)",
         0},
        {"mono while decoding",
         {Path("mono.wav"), out},
         1,
         Path("mono.wav") +
             ": 1 channel; decoding needs stereo (--mode -1 copies any channel count)",
         0},
        {"width the decoder does not take",
         {Path("alac20.caf"), out},
         1,
         Path("alac20.caf") +
             ": 20-bit ALAC has no width the decoder takes (8, 16, 24 or 32 bits); choose one "
             "with --bits",
         0},
        {"unsupported rate",
         {Path("slow.wav"), out},
         1,
         Path("slow.wav") + ": sample rate 2000 Hz is not supported (4000 to 768000 Hz are)",
         0},
        {"full disk", {good, out}, 1, out + ": write failed: File too large", 40000},
        // Too small for the header: libsndfile fails the open with the system's reason.
        {"full disk at the header",
         {good, "-"},
         1,
         "standard output: cannot write: File too large",
         100},
        {"FLAC of more channels than it holds",
         {"--mode", "-1", Path("nine.wav"), Path("out.flac")},
         1,
         Path("out.flac") + ": FLAC holds at most 8 channels and this output has 9 (name a .wav "
                            "output)",
         0},
        {"full disk as the FLAC is closed",
         {shortNoise, Path("out.flac")},
         1,
         Path("out.flac") + ": write failed: File too large",
         4000},
        {"unknown layout",
         {"--layout", "9.1", good, out},
         2,
         "--layout: unknown layout '9.1' (5.1, 7.1, 6.1, hexagonal, 5.0, quad, 3.0)",
         0},
        {"mode out of range",
         {"--mode", "8", good, out},
         2,
         "--mode: '8' is not a mode from -1 to 7",
         0},
        {"mode and layout",
         {"--mode", "2", "--layout", "quad", good, out},
         2,
         "--mode gives the raw mode; use it without --layout and --direct-fronts",
         0},
        {"width", {"--bits", "12", good, out}, 2, "--bits: '12' is not 8, 16, 24 or 32", 0},
        {"centre spread",
         {"--center-spread", "wide", good, out},
         2,
         "--center-spread: 'wide' is not an integer",
         0},
        {"unknown speaker",
         {"--layout", "3.0", "--speaker-map", "FL,FR,XX", good, out},
         2,
         "--speaker-map: unknown speaker 'XX'",
         0},
        {"speaker twice",
         {"--layout", "3.0", "--speaker-map", "FL,FR,FL", good, out},
         2,
         "--speaker-map: FL given twice",
         0},
        {"speaker count",
         {"--layout", "quad", "--speaker-map", "FL,FR", good, out},
         2,
         "--speaker-map: 4 names wanted (front left, front right, left surround, right "
         "surround), 2 given",
         0},
        {"thread count",
         {"-j", "0", "-o", dir, good},
         2,
         "-j: '0' is not a thread count from 1 to 4096",
         0},
        {"too many threads",
         {"-j", "10000", "-o", dir, good},
         2,
         "-j: '10000' is not a thread count from 1 to 4096",
         0},
        {"empty layout",
         {"--layout", "", good, out},
         2,
         "--layout: no layout given (5.1, 7.1, 6.1, hexagonal, 5.0, quad, 3.0)",
         0},
        {"header without channels",
         {Path("nochannels.wav"), out},
         1,
         Path("nochannels.wav") +
             ": damaged sound file: its header does not describe a stream that can be read",
         0},
        {"FLAC that stops mid-frame",
         {Path("cut.flac"), out},
         1,
         Path("cut.flac") + ": read failed at frame 32768: Error : flac decoder lost sync.",
         0},
        {"unknown option",
         {"--frobnicate", good, out},
         2,
         "--frobnicate: unknown option (see --help)",
         0},
        {"missing value", {good, out, "--bits"}, 2, "--bits: a value is wanted", 0},
        {"one operand", {good}, 2, "two operands wanted, INPUT OUTPUT (or INPUT... -o DIR)", 0},
        {"value for an option that takes none",
         {"--quiet=yes", good, out},
         2,
         "--quiet: takes no value",
         0},
        {"value for --help", {"--help=foo"}, 2, "--help: takes no value", 0},
        {"unknown option with a value",
         {"--frobnicate=1", good, out},
         2,
         "--frobnicate: unknown option (see --help)",
         0},
        {"empty output name",
         {good, ""},
         2,
         "an empty file name; name a file, or - for a stream",
         0},
        {"empty input name", {"", out}, 2, "an empty file name; name a file, or - for a stream", 0},
        {"output in a folder that does not exist",
         {good, Path("nowhere/out.wav")},
         1,
         Path("nowhere/out.wav") + ": its folder " + Path("nowhere/") + " does not exist",
         0},
        {"name with a newline and an escape",
         {Path("new\nline\x1b[2J.wav"), out},
         1,
         "'" + Path("new") + "'$'\\n''line'$'\\033''[2J.wav': No such file or directory",
         0},
        {"name with a space and a quote",
         {Path("it's here.wav"), out},
         1,
         "'" + Path("it") + "'\\''s here.wav': No such file or directory",
         0},
        {"process substitution in a batch",
         {"-o", dir, "/dev/fd/63"},
         2,
         "/dev/fd/63 is an open descriptor, not a file name, and gives its output no name; upmix "
         "it on its own (INPUT OUTPUT)",
         0},
        {"batch folder",
         {"-o", Path("nowhere"), good},
         2,
         "-o " + Path("nowhere") + ": not a folder",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before the tool starts. Writing it anew each time keeps one case's damage out of the
        // next.
        std::ofstream(out) << "keep";
        // A fresh setup for each case keeps a file size limit from carrying over to the cases
        // after it.
        RunSetup setup;
        setup.fileSizeLimit = c.fileSizeLimit;
        const RunResult run = RunTool(c.args, dir, setup);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // Comparing all of the error output, and not searching in it, also fails a run that adds a
        // second line or a warning.
        EXPECT_EQ(run.err, "sorvex-upmix: " + c.message + "\n");
        EXPECT_EQ(ReadText(out), "keep") << "the existing output was touched";
        // This catches temporary files as well as partial outputs under another name than out.wav,
        // such as out.flac.
        EXPECT_EQ(Leftovers(kept), std::vector<std::string>{});
    }
}

// What a folder holds: each entry's type and content (a link's target, a device's number), so
// that a run can be shown to have changed nothing but its output.
std::map<std::string, std::string> FolderState(const std::string& folder)
{
    std::map<std::string, std::string> state;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Names are relative to the folder, as in "a/x.wav", so a case can name its output the
        // same way on the command line and when it is taken out of the map.
        const std::string name = entry.path().lexically_relative(folder).string();
        struct stat status {
        };
        // lstat describes a link itself; stat would follow it and show link.wav as a regular file.
        // The zeroed struct means an entry that cannot be examined is recorded as "other 0" and
        // not with stray values.
        lstat(entry.path().c_str(), &status);
        // The target is recorded as the link stores it, so a link that a run replaced with a
        // regular file shows as a change even if the content reads the same.
        if (S_ISLNK(status.st_mode)) {
            state[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (S_ISREG(status.st_mode)) {
            // The permission bits are printed in decimal, so mode 0444 appears as 292. The hash is
            // only compared within this process, where equal content gives equal hashes. Times are
            // left out, so merely reading a file changes nothing here.
            state[name] = "file " + std::to_string(status.st_mode & 07777) + " " +
                          std::to_string(std::hash<std::string>{}(ReadText(entry.path())));
        } else if (S_ISCHR(status.st_mode)) {
            // A device has no content to hash. If a run replaced the node with a regular file, its
            // entry would go from "device 1,3" to one that starts with "file".
            state[name] = "device " + std::to_string(major(status.st_rdev)) + "," +
                          std::to_string(minor(status.st_rdev));
        } else {
            // Folders end up here with their mode alone; what they hold has entries of its own.
            state[name] = "other " + std::to_string(status.st_mode);
        }
    }
    return state;
}

// A user's mistakes with outputs: the tool refuses what would destroy a file, writes devices and
// links in place, and leaves every file but its output exactly as it was.
TEST_F(UpmixTool, HostileOutputsLeaveEveryOtherFileAsItWas)
{
    // The tool runs with this folder as its working directory, so the cases can use relative
    // names, and the messages are expected to repeat them as given.
    const std::string work = Path("work");
    fs::create_directories(work + "/a");
    WriteSound(work + "/in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
               LeftJustifiedStereoNoise(3000, 21));
    WriteSound(work + "/in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2,
               LeftJustifiedStereoNoise(3000, 22));
    WriteSound(work + "/a/x.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
               LeftJustifiedStereoNoise(3000, 23));
    // A relative target is resolved from the link's own folder, so this one leads to work/in.wav.
    ASSERT_EQ(symlink("in.wav", (work + "/link.wav").c_str()), 0);
    // linked.wav does not exist yet: the link dangles, and the symlinked output case expects the
    // run to create the target and leave the link a link.
    ASSERT_EQ(symlink("linked.wav", (work + "/to-linked.wav").c_str()), 0);
    // A hard link is the same file under a second name with nothing in the path to show it, so a
    // comparison of resolved paths would not find that hard.wav is the input.
    ASSERT_EQ(link((work + "/in.wav").c_str(), (work + "/hard.wav").c_str()), 0);
    std::ofstream(work + "/ro.wav") << "keep";
    // Root may write to a file of mode 0444, and this test can run as root, so the refusal has to
    // come from looking at the mode and not from a failed open.
    ASSERT_EQ(chmod((work + "/ro.wav").c_str(), 0444), 0);
    fs::create_directory(work + "/folder");
    const bool root = geteuid() == 0;
    // Character device 1,3 is the null device on Linux. The node is made inside the work folder so
    // that FolderState can show whether it was written in place or replaced by a file.
    if (root) { ASSERT_EQ(mknod((work + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); }

    const std::string destroyed = "; it would be destroyed, choose another output";
    // The last five members have defaults, so a row for a refusal can stop after its message.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        std::string message;        // the whole line after "sorvex-upmix: ", or empty for none
        // This name also serves as the key into FolderState's map, so it must be relative to the
        // work folder and written without a leading "./".
        std::string written = "";   // the file the run writes, or empty
        std::string stdinPath = ""; // relative to work
        bool closeStdout = false;
        bool needsRoot = false;
    };
    // a/in.wav is never created, so the clash of base names must be reported before the inputs are
    // opened. The batch that goes on after a refusal still exits with 1, although a/in.flac is
    // written. The longest name is 251 letters and ".wav", 255 bytes, which leaves no room to make
    // a temporary name by adding to it.
    const Case cases[] = {
        {"output is the input",
         {"in.wav", "in.wav"},
         1,
         "in.wav: is the same file as the input in.wav" + destroyed},
        {"through ./",
         {"in.wav", "./in.wav"},
         1,
         "./in.wav: is the same file as the input in.wav" + destroyed},
        {"through ..",
         {"in.wav", "a/../in.wav"},
         1,
         "a/../in.wav: is the same file as the input in.wav" + destroyed},
        {"through a symlink",
         {"in.wav", "link.wav"},
         1,
         "link.wav: is the same file as the input in.wav" + destroyed},
        {"through a hard link",
         {"in.wav", "hard.wav"},
         1,
         "hard.wav: is the same file as the input in.wav" + destroyed},
        {"FLAC onto itself",
         {"in.flac", "in.flac"},
         1,
         "in.flac: is the same file as the input in.flac" + destroyed},
        {"batch into the input's folder",
         {"-o", "a", "a/x.wav"},
         1,
         "a/x.wav: is the same file as the input a/x.wav" + destroyed},
        {"batch into the current folder",
         {"-o", ".", "in.wav"},
         1,
         "./in.wav: is the same file as the input in.wav" + destroyed},
        {"batch with one input given twice",
         {"-o", "folder", "in.wav", "in.wav"},
         2,
         "in.wav and in.wav would both be written to folder/in.wav"},
        {"batch with two inputs of one base name",
         {"-o", "folder", "in.wav", "a/x.wav", "a/in.wav"},
         2,
         "in.wav and a/in.wav would both be written to folder/in.wav"},
        {"batch goes on after a refusal",
         {"-o", "a", "a/x.wav", "in.flac"},
         1,
         "a/x.wav: is the same file as the input a/x.wav" + destroyed,
         "a/in.flac"},
        {"standard input redirected from the output",
         {"-", "in.wav"},
         1,
         "in.wav: is the same file as the input standard input" + destroyed,
         "",
         "in.wav"},
        {"read-only output",
         {"in.wav", "ro.wav"},
         1,
         "ro.wav: is read-only; not replaced (make it writable or remove it first)"},
        {"folder as output",
         {"in.wav", "folder"},
         1,
         "folder: is a folder; name the output file (or give the folder with -o)"},
        {"folder name as output",
         {"in.wav", "new/"},
         1,
         "new/: is a folder name; name the output file (or give the folder with -o)"},
        {"standard output closed",
         {"in.wav", "-"},
         1,
         "standard output: is closed; nothing can be written to it",
         "",
         "",
         true},
        {"symlinked output", {"in.wav", "to-linked.wav"}, 0, "", "linked.wav"},
        {"device output", {"in.wav", "null"}, 0, "", "", "", false, true},
        {"name of 255 bytes",
         {"in.wav", std::string(251, 'n') + ".wav"},
         0,
         "",
         std::string(251, 'n') + ".wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) {
            std::printf("skipped '%s': making a device node needs root\n", c.what);
            continue;
        }
        // The snapshot is taken for each case, after the previous case's output has been removed,
        // so it also holds anything an earlier failure left and does not blame this run for it.
        std::map<std::string, std::string> before = FolderState(work);
        RunSetup setup;
        setup.workDir = work;
        setup.closeStdout = c.closeStdout;
        // The path is joined to the work folder here because the case gives it relative, like the
        // names in its arguments.
        if (!c.stdinPath.empty()) { setup.stdinPath = work + "/" + c.stdinPath; }
        const RunResult run = RunTool(c.args, dir, setup);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, c.message.empty() ? "" : "sorvex-upmix: " + c.message + "\n");
        std::map<std::string, std::string> after = FolderState(work);
        // Six channels are what the default 5.1 layout gives, which shows the file is an upmix and
        // not a copy. The output then leaves both the map and the disk: the first so the
        // comparison below sees only the other files, the second so the next case starts from the
        // same folder, with to-linked.wav dangling again.
        if (!c.written.empty()) {
            EXPECT_EQ(ReadSound(work + "/" + c.written).info.channels, 6);
            after.erase(c.written);
            fs::remove(work + "/" + c.written);
        }
        // One comparison covers content, modes, links, new entries and missing ones. For a refused
        // run nothing was erased from the map, so the folder must be exactly as before.
        EXPECT_EQ(after, before) << "a file other than the output changed, appeared or went";
    }
}

// A closed standard output must not become the temporary file's descriptor, which was then
// copied onto itself until the disk was full.
TEST_F(UpmixTool, ClosedStandardStreamsLendNoDescriptor)
{
    const std::string input = Noise("in.wav", 44100, 3000, 24);
    RunSetup setup;
    // Both runs share this setup. The first reads the sound from standard input; the second names
    // its input, so it is the closed standard output that matters there.
    setup.stdinPath = input;
    setup.closeStdout = true;
    const RunResult run = RunTool({"-q", "-", "-"}, dir, setup);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "sorvex-upmix: standard output: is closed; nothing can be written to it\n");
    // A closed standard output does not stop a run that writes a file.
    const RunResult file = RunTool({input, Path("out.wav")}, dir, setup);
    EXPECT_EQ(file.exitCode, 0) << file.err;
    EXPECT_EQ(ReadSound(Path("out.wav")).Frames(), 3000);
}

// /dev/full can be opened like any file, and each write to it fails with ENOSPC, so the error can
// only be noticed when data is written or a buffer is flushed.
TEST_F(UpmixTool, FullStandardOutputIsAnError)
{
    const std::string input = Noise("in.wav", 44100, 2000, 13);
    RunSetup setup;
    setup.stdoutPath = "/dev/full";
    // Help and version texts are short enough to sit in an output buffer until the program ends,
    // so they test that a failed last flush is reported too. The vector type is spelled out
    // because a range-for cannot deduce it from nested braces.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{input, "-"}, std::vector<std::string>{"--help"},
          std::vector<std::string>{"--version"}}) {
        SCOPED_TRACE(args.front());
        const RunResult run = RunTool(args, dir, setup);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err,
                  "sorvex-upmix: standard output: write failed: No space left on device\n");
    }
}

// Sound data would garble a terminal: standard output that is one is refused before any
// decoding, unless forced, as gzip does.
TEST_F(UpmixTool, StandardOutputOnATerminalNeedsForce)
{
    const std::string script = "/usr/bin/script";
    // script(1) gives its command a pseudo-terminal, which the test process may not have itself,
    // for instance under an automated build.
    if (access(script.c_str(), X_OK) != 0) { GTEST_SKIP() << "no script(1) for a pseudo-terminal"; }
    const std::string input = Noise("in.wav", 44100, 2000, 42);
    // The options are put directly in front of the input's path, so a non-empty string must end
    // with a space, as "-f " does.
    const auto underTerminal = [&](const std::string& options) {
        // Opening /dev/tty makes the tool's standard output the pseudo-terminal itself. Its error
        // output goes to a file, since on the terminal it would mix with the sound data, and the
        // echo passes the tool's exit code back as text in the captured output.
        const std::string command = std::string(SORVEX_UPMIX_PATH) + " " + options + input +
                                    " - 2>" + Path("err") + " >/dev/tty; echo status $?";
        // -c gives the command, -q drops script's own start and end messages, -f flushes its
        // output as it comes, and -e returns the command's exit code. The typescript goes to
        // /dev/null because the same output is captured from script's standard output.
        const RunResult run = RunProgram(script, {"-qefc", command, "/dev/null"}, dir);
        return std::make_pair(run.out, ReadText(Path("err")));
    };
    const auto [refused, refusal] = underTerminal("");
    EXPECT_NE(refused.find("status 1"), std::string::npos) << refused;
    EXPECT_EQ(refusal, "sorvex-upmix: standard output: is a terminal; sound data is not written "
                       "to one (redirect it, or use -f)\n");
    // A WAV begins with "RIFF", so its absence shows that no header got to the terminal before the
    // refusal.
    EXPECT_EQ(refused.find("RIFF"), std::string::npos);
    for (const char* force : {"-f ", "--force "}) {
        SCOPED_TRACE(force);
        const auto [forced, nothing] = underTerminal(force);
        EXPECT_NE(forced.find("status 0"), std::string::npos) << nothing;
        // A terminal may turn each newline byte into two, so the sound data cannot be compared
        // byte for byte; finding the header's first letters is enough to show it was sent.
        EXPECT_NE(forced.find("RIFF"), std::string::npos);
        EXPECT_EQ(nothing, "");
    }
}

// Each option here is refused for its value or for not fitting the layout or mode it is given
// with. All are usage errors with exit code 2, and no output may appear.
TEST_F(UpmixTool, LayoutOptionsAreCheckedBeforeAnyFile)
{
    // The input is a valid one, so the options are the only reason a run has to fail.
    const std::string good = Noise("good.wav", 44100, 2000, 24);
    const std::string out = Path("out.wav");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The numbers lie just outside their ranges: 31 ms over 30, -1 under 0, 21 dB over 20. "-1"
    // also shows that a value starting with a dash is taken as the option's value, and "120Hz"
    // that a number followed by other text is refused whole.
    const Case cases[] = {
        {{"--lfe-cutoff", "30", good, out},
         "--lfe-cutoff: '30' is not a frequency from 40 to 250 Hz"},
        {{"--lfe-cutoff", "120Hz", good, out},
         "--lfe-cutoff: '120Hz' is not a frequency from 40 to 250 Hz"},
        {{"--lfe-level", "loud", good, out},
         "--lfe-level: 'loud' is not a level from -60 to +20 dB or off"},
        {{"--lfe-level", "21", good, out},
         "--lfe-level: '21' is not a level from -60 to +20 dB or off"},
        {{"--surround-delay", "31", good, out},
         "--surround-delay: '31' is not a delay from 0 to 30 ms"},
        {{"--surround-delay", "-1", good, out},
         "--surround-delay: '-1' is not a delay from 0 to 30 ms"},
        {{"--layout", "hexagonal", "--lfe-cutoff", "80", good, out},
         "--lfe-cutoff: layout hexagonal has no LFE"},
        {{"--layout", "quad", "--lfe-level", "off", good, out},
         "--lfe-level: layout quad has no LFE"},
        {{"--layout", "3.0", "--surround-delay", "10", good, out},
         "--surround-delay: layout 3.0 has no surrounds"},
        {{"--mode", "0", "--lfe-level", "-3", good, out},
         "--lfe-level shapes a layout; use it with --layout, not --mode"},
        {{"--mode", "1", "--surround-delay", "3", good, out},
         "--surround-delay shapes a layout; use it with --layout, not --mode"},
        {{"--layout", "7.1", "--speaker-map", "FL,FR,FC,LFE", good, out},
         "--speaker-map: 8 names wanted (front left, front right, centre, LFE, back surround at "
         "-3 dB, back surround at -3 dB, left surround, right surround), 4 given"},
        {{"--layout", "6.1", "--speaker-map", "FL,FR,FC,LFE,BC,SL,FL", good, out},
         "--speaker-map: FL given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const RunResult run = RunTool(c.args, dir);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, "sorvex-upmix: " + c.message + "\n");
        // Nothing in this test creates out.wav, so its mere existence would mean a run had opened
        // its output before it finished checking the options.
        EXPECT_FALSE(fs::exists(out));
    }
}

} // namespace
} // namespace sorvex::test
