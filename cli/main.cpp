// sorvex-upmix: upmixes stereo sound files to 3 to 8 channels with the Sorvex media object.
#include "cli/console.h"
#include "cli/demo_programme.h"
#include "cli/output_policy.h"
#include "cli/sound_source.h"
#include "cli/temporary_files.h"
#include "cli/upmix_job.h"
#include "cli/upmix_options.h"
#include "cli/usage_text.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sndfile.h>
#include <string>

#ifndef SORVEX_VERSION
#define SORVEX_VERSION "unknown"
#endif

namespace
{

constexpr int kAllWritten = 0;
constexpr int kFileFailed = 1;
constexpr int kBadCommandLine = 2;

// Text for standard output, such as --help: a full disk or a closed pipe is a failure, not a
// text that was printed.
bool WriteStandardOutput(const std::string& text)
{
    errno = 0;
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) { return true; }
    std::fprintf(stderr, "sorvex-upmix: standard output: write failed: %s\n",
                 std::strerror(errno != 0 ? errno : EIO));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace sorvex::cli;
    // Before anything is opened: a closed standard stream must not lend its number to a file.
    StandardStreams streams = OpenClosedStandardStreams();
    // A full pipe or a file-size limit must come back as a write error that names the file,
    // not end the process without a word.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    RemoveTemporaryFilesOnSignal();

    UpmixOptions options;
    const ParseResult parsed = ParseUpmixOptions(argc, argv, options);
    if (!parsed.ok) {
        std::fprintf(stderr, "sorvex-upmix: %s\n", parsed.message.c_str());
        return kBadCommandLine;
    }
    if (options.help || options.version) {
        char sndfileVersion[64];
        sf_command(nullptr, SFC_GET_LIB_VERSION, sndfileVersion, sizeof sndfileVersion);
        const std::string text = options.help ? UsageText()
                                              : std::string("sorvex-upmix ") + SORVEX_VERSION +
                                                    " (" + sndfileVersion + ")\n";
        return WriteStandardOutput(text) ? kAllWritten : kFileFailed;
    }
    streams.outputIsTerminal = streams.outputIsTerminal && !options.force;

    CConsole console(options.quiet);
    if (!options.outputDir.empty()) {
        return UpmixBatch(options, streams, console) ? kAllWritten : kFileFailed;
    }
    const std::vector<InputFile> inputs = IdentifyInputs(options.inputs, streams);
    OutputTarget target;
    if (!PlanTarget(options.output, inputs, streams, console, target)) { return kFileFailed; }
    bool written = false;
    if (options.demo) {
        const std::unique_ptr<CSoundSource> demo =
            MakeDemoProgramme([&console](const std::string& line) { console.Note(line); });
        console.StartProgress(static_cast<double>(demo->Describe().frames) / demo->Describe().rate);
        written = UpmixOne(options, *demo, "demo", FileTags{}, target, console);
    } else if (options.inputs.front() == "-" && streams.inputClosed) {
        console.Error("standard input", "is closed; there is nothing to read");
    } else {
        written = UpmixFile(options, options.inputs.front(), target, true, console);
    }
    console.EndProgress(written);
    return written ? kAllWritten : kFileFailed;
}
