// Running the upmix of one file, and of a batch on worker threads.
#include "cli/upmix_job.h"

#include "cli/output_file.h"
#include "cli/output_formats.h"
#include "cli/output_writer.h"
#include "cli/pcm_packing.h"
#include "cli/upmix_pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <numeric>
#include <sndfile.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace sorvex::cli
{
namespace
{

// The checks of an input that need no object: channel count and sample width.
std::string CheckInput(const UpmixOptions& options, const InputDescription& input)
{
    if (options.mode != kPassThroughMode && input.channels != 2) {
        return std::to_string(input.channels) + (input.channels == 1 ? " channel" : " channels") +
               "; decoding needs stereo (--mode -1 copies any channel count)";
    }
    if (options.bits == 0 && input.bits == 0) {
        return input.sampleFormat + " has no width the decoder takes (" + SampleWidthsText() +
               " bits); choose one with --bits";
    }
    return "";
}

// Running out of memory in a stage fails the file it works on, with that file's name, instead of
// ending the process; the other files of a batch go on.
constexpr const char* kOutOfMemory = "out of memory";

template <typename Body> std::string FailureOfOutOfMemory(Body&& body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}

// Reads the whole source, upmixes it through the host and writes it through the writer, each
// on a thread of its own.
StagesResult StreamThrough(CSoundSource& source, const PcmFormat& format, CUpmixHost& host,
                           COutputWriter& writer, CConsole& console)
{
    const InputDescription& input = source.Describe();
    const NegotiatedOutput& produced = host.Output();
    const uint32_t chunkFrames = host.InputChunkFrames();
    std::vector<int32_t> samples(std::size_t{chunkFrames} * input.channels);
    UpmixStages stages;
    stages.chunkFrames = chunkFrames;
    stages.inputFrameBytes = std::size_t{input.channels} * format.bits / 8;
    stages.outputFrameBytes = std::size_t{produced.format.channels} * produced.format.bits / 8;
    stages.read = [&](uint8_t* pcm, uint32_t& frames) {
        return FailureOfOutOfMemory([&] {
            if (format.isFloat && format.bits == 64) {
                return source.ReadDouble(reinterpret_cast<double*>(pcm), chunkFrames, frames);
            }
            if (format.isFloat) {
                return source.ReadFloat(reinterpret_cast<float*>(pcm), chunkFrames, frames);
            }
            const std::string reason = source.Read(samples.data(), chunkFrames, frames);
            if (reason.empty()) {
                PackPcm(samples.data(), std::size_t{frames} * input.channels, format.bits, pcm);
            }
            return reason;
        });
    };
    stages.decode = [&](const uint8_t* pcm, uint32_t frames, const FrameSink& sink) {
        return FailureOfOutOfMemory([&] {
            const std::string reason = host.Push(pcm, frames, sink);
            console.AddProgress(static_cast<double>(frames) / input.rate);
            return reason;
        });
    };
    stages.finish = [&](const FrameSink& sink) {
        return FailureOfOutOfMemory([&] { return host.Finish(sink); });
    };
    stages.write = [&writer](const uint8_t* data, std::size_t bytes) {
        return FailureOfOutOfMemory([&] { return writer.Write(data, bytes); });
    };
    return RunUpmixStages(stages);
}

// The duration of a file in seconds, for the batch's progress bar; 0 when it cannot be told.
// Only a regular file is opened for it: a FIFO's data would be gone before it is decoded.
double FileSeconds(const std::string& path)
{
    struct stat status {
    };
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) { return 0.0; }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) { return 0.0; }
    sf_close(file);
    return info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0.0;
}

// Pass-through copies the input unchanged, its speaker positions too: the object's output type
// is then the plain PCM it was given, which has no mask.
NegotiatedOutput WithInputMask(const NegotiatedOutput& decoded, const InputDescription& input)
{
    NegotiatedOutput output = decoded;
    if (output.channelMask == 0) { output.channelMask = input.channelMask; }
    return output;
}

// The samples go to the object as they are read: float keeps its headroom as float unless a
// width is asked for; pass-through copies 64-bit float as it is.
PcmFormat DecodingFormat(const UpmixOptions& options, const InputDescription& input)
{
    const bool asFloat = input.isFloat && options.bits == 0;
    const bool asDouble = asFloat && input.isDouble && options.mode == kPassThroughMode;
    const uint16_t bits = static_cast<uint16_t>(asDouble            ? 64
                                                : asFloat           ? 32
                                                : options.bits != 0 ? options.bits
                                                                    : input.bits);
    return PcmFormat{input.rate, input.channels, bits, asFloat};
}

// After a written file: a warning for float limited to full scale, and the --stats table with
// every sample limited, by the layout's mixing or by the file's format.
void ReportLevels(const UpmixOptions& options, const CUpmixHost& host, COutputWriter& writer,
                  const OutputTarget& target, CConsole& console)
{
    const std::vector<uint64_t>& limited = writer.Limited();
    const uint64_t limitedSamples = std::accumulate(limited.begin(), limited.end(), uint64_t{0});
    if (limitedSamples != 0) {
        console.Error(target.name, "warning: " + std::to_string(limitedSamples) +
                                       " float samples beyond full scale were limited to it, as "
                                       "this format holds no more (float WAV keeps them)");
    }
    if (options.stats && (options.mixLayout || limitedSamples != 0)) {
        std::vector<uint64_t> clipped = host.Clipped();
        for (std::size_t c = 0; c < clipped.size() && c < limited.size(); ++c) {
            clipped[c] += limited[c];
        }
        writer.Stats().SetClipped(clipped);
    }
    if (options.stats) { console.Print(target.name + ":\n" + writer.Stats().Table()); }
}

// UpmixOne without its guard against running out of memory.
bool UpmixOneUnguarded(const UpmixOptions& options, CSoundSource& source,
                       const std::string& inputName, const FileTags& tags,
                       const OutputTarget& target, CConsole& console)
{
    const InputDescription& input = source.Describe();
    const PcmFormat format = DecodingFormat(options, input);
    const bool asFloat = format.isFloat;
    std::string failure = CheckInput(options, input);
    CUpmixHost host;
    if (failure.empty()) { failure = host.Open(options, format); }
    if (!failure.empty()) {
        console.Error(inputName, failure);
        return false;
    }
    const NegotiatedOutput output = WithInputMask(host.Output(), input);
    COutputFile file;
    failure = file.Create(target.plan, output, asFloat);
    if (!failure.empty()) {
        console.Error(target.name, failure);
        return false;
    }
    COutputWriter writer(options, output, file);
    const StagesResult result = StreamThrough(source, format, host, writer, console);
    if (result.failed != UpmixStage::None) {
        console.Error(result.failed == UpmixStage::Write ? target.name : inputName, result.reason);
        return false;
    }
    const std::string note = source.EndNote();
    if (!note.empty()) { console.Error(inputName, note); }
    failure = file.Commit(tags);
    if (!failure.empty()) {
        console.Error(target.name, failure);
        return false;
    }
    ReportLevels(options, host, writer, target, console);
    return true;
}

} // namespace

bool PlanTarget(const std::string& outputPath, const std::vector<InputFile>& inputs,
                const StandardStreams& streams, CConsole& console, OutputTarget& target)
{
    target.name = outputPath == "-" ? "standard output" : QuoteName(outputPath);
    target.plan = PlanOutput(outputPath, inputs, streams);
    // A name that asks for no format is refused before its input is read.
    if (target.plan.refusal.empty()) { target.plan.refusal = OutputNameRefusal(target.plan.path); }
    if (target.plan.refusal.empty()) { return true; }
    console.Error(target.name, target.plan.refusal);
    return false;
}

bool UpmixOne(const UpmixOptions& options, CSoundSource& source, const std::string& inputName,
              const FileTags& tags, const OutputTarget& target, CConsole& console)
{
    try {
        return UpmixOneUnguarded(options, source, inputName, tags, target, console);
    } catch (const std::bad_alloc&) {
        // The output was dropped on the way out, so nothing of it is left.
        console.Error(inputName, std::string(kOutOfMemory) + "; " + target.name + " not written");
        return false;
    }
}

bool UpmixFile(const UpmixOptions& options, const std::string& inputPath,
               const OutputTarget& target, bool showDuration, CConsole& console)
{
    const std::string inputName = inputPath == "-" ? "standard input" : QuoteName(inputPath);
    std::string reason;
    std::unique_ptr<CSoundSource> source;
    try {
        source = OpenSoundFile(inputPath, reason);
    } catch (const std::bad_alloc&) {
        reason = kOutOfMemory;
    }
    if (source == nullptr) {
        console.Error(inputName, reason);
        return false;
    }
    if (showDuration) {
        const InputDescription& input = source->Describe();
        console.StartProgress(input.frames > 0 && input.rate > 0
                                  ? static_cast<double>(input.frames) / input.rate
                                  : 0.0);
    }
    FileTags tags;
    try {
        reason = ReadFileTags(inputPath, source->Describe().rate, tags);
    } catch (const std::bad_alloc&) {
        reason = kOutOfMemory;
    }
    if (!reason.empty()) {
        console.Error(inputName, reason);
        return false;
    }
    return UpmixOne(options, *source, inputName, tags, target, console);
}

bool UpmixBatch(const UpmixOptions& options, const StandardStreams& streams, CConsole& console)
{
    const std::vector<std::string>& inputs = options.inputs;
    // Every output against every input, before any file is written: a batch may name its own
    // inputs' folder.
    const std::vector<InputFile> identities = IdentifyInputs(inputs, streams);
    std::vector<OutputTarget> targets(inputs.size());
    std::vector<bool> allowed(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        allowed[i] = PlanTarget(BatchOutputName(options.outputDir, inputs[i]), identities, streams,
                                console, targets[i]);
    }
    double totalSeconds = 0.0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (allowed[i]) { totalSeconds += FileSeconds(inputs[i]); }
    }
    console.StartProgress(totalSeconds);

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads =
        std::min<std::size_t>(options.jobs != 0 ? options.jobs : cores, inputs.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> allWritten{std::find(allowed.begin(), allowed.end(), false) == allowed.end()};
    const auto work = [&]() {
        for (std::size_t i = next++; i < inputs.size(); i = next++) {
            if (!allowed[i]) { continue; }
            if (!UpmixFile(options, inputs[i], targets[i], false, console)) { allWritten = false; }
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t) {
        // Fewer workers when the system gives no more threads; this one works in any case.
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    work();
    for (std::thread& worker : workers) {
        worker.join();
    }
    console.EndProgress(allWritten);
    return allWritten;
}

} // namespace sorvex::cli
