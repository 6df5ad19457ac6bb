// The stages of one file's upmix on threads of their own: the reading (and packing) beside the
// decoding, the writing beside both, with bounded queues of fixed buffers between them.
#pragma once

#include "cli/upmix_host.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace sorvex::cli
{

// What each stage does; each returns an empty string or a one-line reason.
struct UpmixStages {
    uint32_t chunkFrames = 0;         // most input frames read at once
    std::size_t inputFrameBytes = 0;  // of the PCM read hands over
    std::size_t outputFrameBytes = 0; // of the PCM decode hands to its sink
    // On the reading thread: up to chunkFrames frames into pcm; frames 0 at the end.
    std::function<std::string(uint8_t* pcm, uint32_t& frames)> read;
    // On the calling thread: decodes frames of pcm, handing the output to sink.
    std::function<std::string(const uint8_t* pcm, uint32_t frames, const FrameSink& sink)> decode;
    // On the calling thread after the last chunk: the rest of the output.
    std::function<std::string(const FrameSink& sink)> finish;
    // On the writing thread: whole frames of output, in order.
    std::function<std::string(const uint8_t* data, std::size_t bytes)> write;
    // On the writing thread, when set: each chunk of input as the decoding is given it, before
    // the output made from it is written; frames 0 once, after the last chunk. Work that follows
    // the input (building a layout from it and the output) can so leave the decoding thread.
    std::function<void(const uint8_t* pcm, uint32_t frames)> given;
};

enum class UpmixStage { None, Read, Decode, Write };

// The stage that failed first in the data's order (a write failure before the decoding failure
// it caused) and its reason; None when everything was read, decoded and written.
struct StagesResult {
    UpmixStage failed = UpmixStage::None;
    std::string reason;
};

// Where the stages run: reading and writing on threads of their own, or all on the calling
// thread, one chunk after another.
enum class StageThreads { Own, Calling };

// Runs the stages to the end or to the first failure; every thread is joined before it returns.
// When the system gives no more threads (a process limit, no memory for their stacks), the
// stages run on the calling thread instead.
StagesResult RunUpmixStages(const UpmixStages& stages, StageThreads threads = StageThreads::Own);

} // namespace sorvex::cli
