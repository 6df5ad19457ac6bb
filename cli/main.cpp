// sorvex-upmix: upmixes stereo sound files to 3 to 6 channels with the Sorvex media object.
#include "cli/console.h"
#include "cli/demo_programme.h"
#include "cli/sound_files.h"
#include "cli/upmix_job.h"
#include "cli/upmix_options.h"

#include <csignal>
#include <cstdio>
#include <sndfile.h>

#ifndef SORVEX_VERSION
#define SORVEX_VERSION "unknown"
#endif

namespace
{

constexpr int kAllWritten = 0;
constexpr int kFileFailed = 1;
constexpr int kBadCommandLine = 2;

} // namespace

int main(int argc, char** argv)
{
    using namespace sorvex::cli;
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
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return kAllWritten;
    }
    if (options.version) {
        char sndfileVersion[64];
        sf_command(nullptr, SFC_GET_LIB_VERSION, sndfileVersion, sizeof sndfileVersion);
        std::printf("sorvex-upmix %s (%s)\n", SORVEX_VERSION, sndfileVersion);
        return kAllWritten;
    }

    CConsole console(options.quiet);
    if (!options.outputDir.empty()) {
        return UpmixBatch(options, console) ? kAllWritten : kFileFailed;
    }
    bool written = false;
    if (options.demo) {
        const std::unique_ptr<CSoundSource> demo =
            MakeDemoProgramme([&console](const std::string& line) { console.Note(line); });
        console.StartProgress(static_cast<double>(demo->Describe().frames) / demo->Describe().rate);
        written = UpmixOne(options, *demo, "demo", options.output, console);
    } else {
        double seconds = 0.0;
        if (options.inputs.front() != "-") {
            // The duration is read again when the file is decoded; a failure is reported then.
            std::string ignored;
            const std::unique_ptr<CSoundSource> probe =
                OpenSoundFile(options.inputs.front(), ignored);
            if (probe != nullptr && probe->Describe().frames > 0) {
                seconds = static_cast<double>(probe->Describe().frames) / probe->Describe().rate;
            }
        }
        console.StartProgress(seconds);
        written = UpmixFile(options, options.inputs.front(), options.output, console);
    }
    console.EndProgress();
    return written ? kAllWritten : kFileFailed;
}
