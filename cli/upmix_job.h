// One file's run from input to output, and a batch of them on worker threads.
#pragma once

#include "cli/console.h"
#include "cli/file_tags.h"
#include "cli/output_policy.h"
#include "cli/sound_source.h"
#include "cli/upmix_options.h"

#include <string>
#include <vector>

namespace sorvex::cli
{

// Where one run writes: the output as given (for messages) and what the policy made of it.
struct OutputTarget {
    std::string name;
    OutputPlan plan;
};

// Asks the output policy about outputPath; reports a refusal and returns false.
bool PlanTarget(const std::string& outputPath, const std::vector<InputFile>& inputs,
                const StandardStreams& streams, CConsole& console, OutputTarget& target);

// Upmixes source into target with its own media object, and carries tags, the input's, into the
// output. inputName names the input in messages. Returns true when the output was written; a
// failure has been reported on console.
bool UpmixOne(const UpmixOptions& options, CSoundSource& source, const std::string& inputName,
              const FileTags& tags, const OutputTarget& target, CConsole& console);

// Opens inputPath once and upmixes it into target; reports an input that cannot be opened. With
// showDuration the progress bar starts with the input's duration.
bool UpmixFile(const UpmixOptions& options, const std::string& inputPath,
               const OutputTarget& target, bool showDuration, CConsole& console);

// Every input into options.outputDir on options.jobs threads (0: one per core). Each output is
// checked against every input before the batch starts; a failed or refused file is reported and
// the others go on. Returns true when every file was written.
bool UpmixBatch(const UpmixOptions& options, const StandardStreams& streams, CConsole& console);

} // namespace sorvex::cli
