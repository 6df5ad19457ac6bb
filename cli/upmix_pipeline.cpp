// The reading, decoding and writing of one file on three threads with bounded queues between.
#include "cli/upmix_pipeline.h"

#include "cli/chunk_queue.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace sorvex::cli
{
namespace
{

// Chunks in flight per queue: enough that neither neighbour of the decoding waits on a short
// stall of the other, few enough that the memory stays small (eight chunks of about 100 ms).
constexpr std::size_t kQueueDepth = 8;
// An output chunk holds this many times the input chunk's frames; the sink splits anything
// longer (a converter turning 4 kHz into 44.1 kHz gives eleven times the frames).
constexpr std::size_t kOutputChunkScale = 2;
// The decoding's reason when the writing side stopped first; the write failure is the one named.
constexpr const char* kWritingStopped = "stopped";

// The decoding side of the output queue: output copied into chunks of whole frames.
class COutputFeeder
{
public:
    COutputFeeder(CChunkQueue& target, std::size_t bytesPerFrame, std::size_t bytesPerGivenFrame)
        : queue(target), frameBytes(bytesPerFrame), givenFrameBytes(bytesPerGivenFrame)
    {
    }

    // False once the writing side has stopped.
    bool Add(const uint8_t* data, std::size_t bytes)
    {
        while (bytes > 0) {
            if (current == nullptr) {
                current = queue.Acquire();
                if (current == nullptr) { return false; }
            }
            const std::size_t room = current->bytes.size() - current->used;
            const std::size_t take = std::min(room, bytes);
            std::memcpy(current->bytes.data() + current->used, data, take);
            current->used += take;
            current->frames += static_cast<uint32_t>(take / frameBytes);
            data += take;
            bytes -= take;
            if (current->used == current->bytes.size()) { Flush(); }
        }
        return true;
    }

    // Input the decoding is about to be given, frames 0 for its end: into the chunk that takes
    // the next output, so the writing side has it before that output. A chunk holds one piece.
    bool Give(const uint8_t* pcm, uint32_t frames)
    {
        if (current != nullptr && (current->givenFrames != 0 || current->inputEnded)) { Flush(); }
        if (current == nullptr) {
            current = queue.Acquire();
            if (current == nullptr) { return false; }
        }
        if (frames == 0) {
            current->inputEnded = true;
            return true;
        }
        std::memcpy(current->given.data(), pcm, std::size_t{frames} * givenFrameBytes);
        current->givenFrames = frames;
        return true;
    }

    void Flush()
    {
        if (current == nullptr) { return; }
        if (current->used == 0 && current->givenFrames == 0 && !current->inputEnded) {
            queue.Release(current);
        } else {
            queue.Publish(current);
        }
        current = nullptr;
    }

private:
    CChunkQueue& queue;
    std::size_t frameBytes;
    std::size_t givenFrameBytes;
    CChunkQueue::Chunk* current = nullptr;
};

// Starts body on thread; false when the system gives no thread, or no memory for its state (a
// bad_alloc past a thread already started would end the process).
template <typename Body> bool StartThread(std::thread& thread, Body body)
{
    try {
        thread = std::thread(std::move(body));
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The stages one after another on the calling thread: each chunk read, decoded and written
// before the next is read.
StagesResult RunOnCallingThread(const UpmixStages& stages)
{
    std::vector<uint8_t> pcm(std::size_t{stages.chunkFrames} * stages.inputFrameBytes);
    std::string writeFailure;
    const FrameSink sink = [&](const uint8_t* data, std::size_t bytes) {
        writeFailure = stages.write(data, bytes);
        return writeFailure.empty();
    };
    for (;;) {
        uint32_t frames = 0;
        const std::string readFailure = stages.read(pcm.data(), frames);
        if (!readFailure.empty()) { return {UpmixStage::Read, readFailure}; }
        if (stages.given) { stages.given(pcm.data(), frames); }
        const std::string decodeFailure =
            frames == 0 ? stages.finish(sink) : stages.decode(pcm.data(), frames, sink);
        if (!writeFailure.empty()) { return {UpmixStage::Write, writeFailure}; }
        if (!decodeFailure.empty()) { return {UpmixStage::Decode, decodeFailure}; }
        if (frames == 0) { return {}; }
    }
}

// The stages on three threads: reading and writing on threads of their own, the decoding on the
// calling thread, with a queue on either side of it.
class CThreadedStages
{
public:
    explicit CThreadedStages(const UpmixStages& given)
        : stages(given), input(kQueueDepth, InputChunkBytes(given)),
          output(kQueueDepth, kOutputChunkScale * given.chunkFrames * given.outputFrameBytes,
                 given.given ? InputChunkBytes(given) : 0)
    {
    }

    // Every thread is joined before it returns. Without threads the stages run on the calling
    // thread instead.
    StagesResult Run()
    {
        // The writer first: until the reader runs nothing is read, so without either thread the
        // stages can still run on this one from the start.
        std::thread writer;
        std::thread reader;
        if (!StartThread(writer, [this] { WriteAll(); }) ||
            !StartThread(reader, [this] { ReadAll(); })) {
            output.Close();
            if (writer.joinable()) { writer.join(); }
            return RunOnCallingThread(stages);
        }
        const std::string decodeFailure = DecodeAll(reader);
        if (decodeFailure.empty() && readFailure.empty()) {
            output.Finish();
        } else {
            output.Close();
        }
        writer.join();
        if (!writeFailure.empty()) { return {UpmixStage::Write, writeFailure}; }
        if (!decodeFailure.empty()) { return {UpmixStage::Decode, decodeFailure}; }
        if (!readFailure.empty()) { return {UpmixStage::Read, readFailure}; }
        return {};
    }

private:
    static std::size_t InputChunkBytes(const UpmixStages& stages)
    {
        return std::size_t{stages.chunkFrames} * stages.inputFrameBytes;
    }

    // On the reading thread: chunks of input to the decoding, until the end or a failure.
    void ReadAll()
    {
        for (;;) {
            CChunkQueue::Chunk* const chunk = input.Acquire();
            if (chunk == nullptr) { return; }
            uint32_t frames = 0;
            readFailure = stages.read(chunk->bytes.data(), frames);
            if (!readFailure.empty()) {
                input.Close();
                return;
            }
            if (frames == 0) {
                input.Release(chunk);
                input.Finish();
                return;
            }
            chunk->frames = frames;
            chunk->used = std::size_t{frames} * stages.inputFrameBytes;
            input.Publish(chunk);
        }
    }

    // On the writing thread: each chunk of output, after the input given before it; a failure
    // stops both other sides.
    void WriteAll()
    {
        for (;;) {
            CChunkQueue::Chunk* const chunk = output.Take();
            if (chunk == nullptr) { return; }
            if (chunk->givenFrames != 0) { stages.given(chunk->given.data(), chunk->givenFrames); }
            if (chunk->inputEnded) { stages.given(nullptr, 0); }
            if (chunk->used != 0) { writeFailure = stages.write(chunk->bytes.data(), chunk->used); }
            output.Release(chunk);
            if (!writeFailure.empty()) {
                output.Close();
                input.Close();
                return;
            }
        }
    }

    // On the calling thread: every chunk read, decoded into the output queue, then the rest of
    // the output once the reader has ended; joins the reader. The decoding's reason, if any.
    std::string DecodeAll(std::thread& reader)
    {
        COutputFeeder feeder(output, stages.outputFrameBytes, stages.inputFrameBytes);
        const FrameSink sink = [&feeder](const uint8_t* data, std::size_t bytes) {
            return feeder.Add(data, bytes);
        };
        // The input goes ahead of its output to the writing side; false once that has stopped.
        const auto give = [&](const uint8_t* pcm, uint32_t frames) {
            return !stages.given || feeder.Give(pcm, frames);
        };
        std::string failure;
        bool ended = false; // the reader's end reached, not a stop
        for (;;) {
            CChunkQueue::Chunk* const chunk = input.Take();
            if (chunk == nullptr) {
                ended = true;
                break;
            }
            failure = give(chunk->bytes.data(), chunk->frames)
                          ? stages.decode(chunk->bytes.data(), chunk->frames, sink)
                          : kWritingStopped;
            input.Release(chunk);
            if (!failure.empty()) { break; }
        }
        // Take gives null both at the end and after a Close; only the end leaves no failure
        // behind.
        if (failure.empty() && ended) {
            reader.join();
            if (readFailure.empty()) {
                failure = give(nullptr, 0) ? stages.finish(sink) : kWritingStopped;
            }
        } else {
            input.Close();
            reader.join();
        }
        feeder.Flush();
        return failure;
    }

    const UpmixStages& stages;
    CChunkQueue input;
    CChunkQueue output;
    // Each failure is written by its own thread before it closes a queue and read after the
    // joins, which order the two.
    std::string readFailure;
    std::string writeFailure;
};

} // namespace

StagesResult RunUpmixStages(const UpmixStages& stages, StageThreads threads)
{
    if (threads == StageThreads::Calling) { return RunOnCallingThread(stages); }
    return CThreadedStages(stages).Run();
}

} // namespace sorvex::cli
