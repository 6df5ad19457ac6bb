// One file's run from input to output, and a batch of them on worker threads.
#pragma once

#include "cli/console.h"
#include "cli/sound_files.h"
#include "cli/upmix_options.h"

#include <string>
#include <vector>

namespace sorvex::cli
{

// Upmixes source into outputPath with its own media object. inputName names the input in
// messages. Returns true when the output was written; a failure has been reported on console.
bool UpmixOne(const UpmixOptions& options, CSoundSource& source, const std::string& inputName,
              const std::string& outputPath, CConsole& console);

// Opens inputPath and upmixes it; reports an input that cannot be opened.
bool UpmixFile(const UpmixOptions& options, const std::string& inputPath,
               const std::string& outputPath, CConsole& console);

// Every input into options.outputDir on options.jobs threads (0: one per core). A failed file is
// reported and the others go on; returns true when every file was written.
bool UpmixBatch(const UpmixOptions& options, CConsole& console);

} // namespace sorvex::cli
