// The threaded stages of one file's upmix, driven with stand-in stages: the output in order and
// whole, whichever way the decoding hands it over, and each failure under its own stage.
#include "cli/upmix_pipeline.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace sorvex::test
{
namespace
{

using cli::UpmixStage;

constexpr uint32_t kChunkFrames = 5;
constexpr std::size_t kFrameBytes = 2;

// A numbered input of frameCount frames, two bytes a frame, read kChunkFrames at a time (the last
// read short); the decoding repeats every input frame repeat times, in pieces of at most
// pieceFrames frames, and finish adds tailFrames frames of 0xFF.
struct StandInStages {
    uint32_t frameCount = 23;
    uint32_t repeat = 1;
    uint32_t pieceFrames = 1000;
    uint32_t tailFrames = 3;
    uint32_t failReadAt = UINT32_MAX;   // chunk index whose read fails
    uint32_t failDecodeAt = UINT32_MAX; // chunk index whose decoding fails
    std::size_t failWriteAt = SIZE_MAX; // bytes written before the write that fails
    bool follow = false;                // the writing side follows the input too
    std::vector<uint8_t> written;
    uint32_t chunksRead = 0;
    // What the writing side was given of the input: the frames' numbers, and the ends.
    std::vector<uint32_t> givenFrames;
    uint32_t endsGiven = 0;
    uint32_t outputBeforeItsInput = 0; // output frames written before their input was given
    uint32_t tailBeforeTheEnd = 0;     // tail frames written before the end was given
    uint32_t givenOffTheWritingThread = 0;

    std::vector<uint8_t> Expected() const
    {
        std::vector<uint8_t> bytes;
        for (uint32_t f = 0; f < frameCount; ++f) {
            for (uint32_t r = 0; r < repeat; ++r) {
                bytes.push_back(static_cast<uint8_t>(f));
                bytes.push_back(static_cast<uint8_t>(f >> 8));
            }
        }
        bytes.insert(bytes.end(), tailFrames * kFrameBytes, 0xFF);
        return bytes;
    }

    void CheckFollowed(const uint8_t* data, std::size_t bytes);

    cli::StagesResult Run(cli::StageThreads threads = cli::StageThreads::Own)
    {
        cli::UpmixStages stages;
        stages.chunkFrames = kChunkFrames;
        stages.inputFrameBytes = kFrameBytes;
        stages.outputFrameBytes = kFrameBytes;
        uint32_t nextFrame = 0;
        stages.read = [&](uint8_t* pcm, uint32_t& frames) -> std::string {
            if (chunksRead++ == failReadAt) { return "read failed"; }
            frames = std::min(kChunkFrames, frameCount - nextFrame);
            for (uint32_t i = 0; i < frames; ++i, ++nextFrame) {
                pcm[2 * i] = static_cast<uint8_t>(nextFrame);
                pcm[2 * i + 1] = static_cast<uint8_t>(nextFrame >> 8);
            }
            return "";
        };
        uint32_t chunksDecoded = 0;
        stages.decode = [&](const uint8_t* pcm, uint32_t frames,
                            const cli::FrameSink& sink) -> std::string {
            if (chunksDecoded++ == failDecodeAt) { return "decode failed"; }
            std::vector<uint8_t> out;
            for (uint32_t i = 0; i < frames; ++i) {
                for (uint32_t r = 0; r < repeat; ++r) {
                    out.insert(out.end(), pcm + 2 * i, pcm + 2 * i + 2);
                }
            }
            for (std::size_t at = 0; at < out.size(); at += pieceFrames * kFrameBytes) {
                const std::size_t bytes = std::min(out.size() - at, pieceFrames * kFrameBytes);
                if (!sink(out.data() + at, bytes)) { return "sink stopped"; }
            }
            return "";
        };
        stages.finish = [&](const cli::FrameSink& sink) -> std::string {
            const std::vector<uint8_t> tail(tailFrames * kFrameBytes, 0xFF);
            return tail.empty() || sink(tail.data(), tail.size()) ? "" : "sink stopped";
        };
        std::thread::id writingThread;
        stages.write = [&](const uint8_t* data, std::size_t bytes) -> std::string {
            EXPECT_EQ(bytes % kFrameBytes, 0u) << "a write split a frame";
            writingThread = std::this_thread::get_id();
            if (written.size() + bytes > failWriteAt) { return "write failed"; }
            CheckFollowed(data, bytes);
            written.insert(written.end(), data, data + bytes);
            return "";
        };
        if (follow) {
            stages.given = [&](const uint8_t* pcm, uint32_t frames) {
                if (writingThread != std::thread::id{} &&
                    writingThread != std::this_thread::get_id()) {
                    ++givenOffTheWritingThread;
                }
                endsGiven += frames == 0 ? 1 : 0;
                for (uint32_t i = 0; i < frames; ++i) {
                    givenFrames.push_back(pcm[2 * i] | uint32_t{pcm[2 * i + 1]} << 8);
                }
            };
        }
        return cli::RunUpmixStages(stages, threads);
    }
};

// Counts output frames written before the input they come from reached the writing side.
void StandInStages::CheckFollowed(const uint8_t* data, std::size_t bytes)
{
    if (!follow) { return; }
    for (std::size_t at = 0; at < bytes; at += kFrameBytes) {
        const uint32_t frame = data[at] | uint32_t{data[at + 1]} << 8;
        if (frame == 0xFFFF) {
            tailBeforeTheEnd += endsGiven == 0 ? 1 : 0;
        } else if (frame >= givenFrames.size()) {
            ++outputBeforeItsInput;
        }
    }
}

struct DeliveryCase {
    const char* what;
    uint32_t frameCount;
    uint32_t repeat;
    uint32_t pieceFrames;
};

// Output chunks hold twice an input chunk's frames: eleven times the frames split over several,
// and one frame at a time fills them piece by piece.
const DeliveryCase kDeliveries[] = {
    {"as many frames out as in", 23, 1, 1000},
    {"eleven times the frames, in one piece per chunk", 23, 11, 1000},
    {"eleven times the frames, one frame at a time", 23, 11, 1},
    {"a whole number of chunks", 20, 2, 3},
    {"no input at all", 0, 1, 1000},
};

// Where the system gives no threads, the stages run on the calling thread: to the same output
// and the same failures.
const cli::StageThreads kThreads[] = {cli::StageThreads::Own, cli::StageThreads::Calling};

const char* ThreadsName(cli::StageThreads threads)
{
    return threads == cli::StageThreads::Own ? "on threads of their own" : "on the calling thread";
}

// Runs one delivery case through the stages and checks every frame was written, in order.
void RunDelivery(const DeliveryCase& c, cli::StageThreads threads, StandInStages& stages)
{
    stages.frameCount = c.frameCount;
    stages.repeat = c.repeat;
    stages.pieceFrames = c.pieceFrames;
    const cli::StagesResult result = stages.Run(threads);
    EXPECT_EQ(result.failed, UpmixStage::None) << result.reason;
    EXPECT_EQ(stages.written, stages.Expected());
}

TEST(UpmixPipeline, WritesEveryFrameInOrderHoweverTheDecodingHandsItOver)
{
    for (const cli::StageThreads threads : kThreads) {
        for (const DeliveryCase& c : kDeliveries) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << ThreadsName(threads));
            StandInStages stages;
            RunDelivery(c, threads, stages);
        }
    }
}

// A layout built on the writing side takes its LFE from the input: each piece of input reaches
// that side whole, in order, before any output made from it, and its end before the tail.
TEST(UpmixPipeline, GivesTheWritingSideTheInputAheadOfItsOutput)
{
    for (const cli::StageThreads threads : kThreads) {
        for (const DeliveryCase& c : kDeliveries) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << ThreadsName(threads));
            StandInStages stages;
            stages.follow = true;
            RunDelivery(c, threads, stages);
            std::vector<uint32_t> numbered(c.frameCount);
            std::iota(numbered.begin(), numbered.end(), 0u);
            EXPECT_EQ(stages.givenFrames, numbered);
            EXPECT_EQ(stages.endsGiven, 1u);
            EXPECT_EQ(stages.outputBeforeItsInput, 0u);
            EXPECT_EQ(stages.tailBeforeTheEnd, 0u);
            EXPECT_EQ(stages.givenOffTheWritingThread, 0u);
        }
    }
}

struct FailureCase {
    const char* what;
    uint32_t failReadAt;
    uint32_t failDecodeAt;
    std::size_t failWriteAt;
    UpmixStage stage;
    const char* reason;
};

const FailureCase kFailures[] = {
    {"the first read", 0, UINT32_MAX, SIZE_MAX, UpmixStage::Read, "read failed"},
    {"a later read", 3, UINT32_MAX, SIZE_MAX, UpmixStage::Read, "read failed"},
    {"a decoding", UINT32_MAX, 2, SIZE_MAX, UpmixStage::Decode, "decode failed"},
    // The decoding stopped by the closed output is not the cause.
    {"the first write", UINT32_MAX, UINT32_MAX, 0, UpmixStage::Write, "write failed"},
    {"a later write", UINT32_MAX, UINT32_MAX, 30, UpmixStage::Write, "write failed"},
};

TEST(UpmixPipeline, NamesTheStageThatFailedAndStops)
{
    for (const cli::StageThreads threads : kThreads) {
        for (const FailureCase& c : kFailures) {
            for (const bool follow : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.what << ", " << ThreadsName(threads)
                                                << (follow ? ", following the input" : ""));
                StandInStages stages;
                stages.follow = follow;
                stages.frameCount = 200; // forty chunks: far more than the queues hold
                stages.failReadAt = c.failReadAt;
                stages.failDecodeAt = c.failDecodeAt;
                stages.failWriteAt = c.failWriteAt;
                const cli::StagesResult result = stages.Run(threads);
                EXPECT_EQ(result.failed, c.stage);
                EXPECT_EQ(result.reason, c.reason);
                const std::vector<uint8_t> expected = stages.Expected();
                ASSERT_LT(stages.written.size(), expected.size()) << "the whole output was written";
                EXPECT_TRUE(
                    std::equal(stages.written.begin(), stages.written.end(), expected.begin()))
                    << "what was written is not the start of the output";
                // Reading stops within the queues' reach of the failure, not at the end of the
                // input.
                EXPECT_LT(stages.chunksRead, 40u);
            }
        }
    }
}

} // namespace
} // namespace sorvex::test
