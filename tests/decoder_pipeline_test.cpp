// CDecodePipeline: the same bytes as DecodeBlock block by block, outputs and state, at every
// thread count, path, rate and mode, and across runs interleaved with restarts and single blocks.
#include "tests/decoder_test_support.h"

#include <array>
#include <atomic>
#include <string>

namespace sorvex::test
{
namespace
{

using Path = CSurroundDecoder::Path;

// Stereo that moves through the steering's cases: noise with a drifting balance and phase,
// a hard-left stretch, an out-of-phase stretch, silence, and a burst near full scale that makes
// the conversions saturate.
std::vector<int32_t> MakeProgramme(std::size_t frames, uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<int32_t> samples(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(frames);
        const double a = noise(random) * 3.0e6;
        const double b = noise(random) * 3.0e6;
        double left = a + 0.5 * b * std::sin(7.0 * t);
        double right = (0.8 * std::cos(5.0 * t)) * a + b;
        const std::size_t part = 8 * i / frames;
        if (part == 2) { right = 0.0; }
        if (part == 3) { right = -left; }
        if (part == 5) { left = right = 0.0; }
        if (part == 6 && i % 3 == 0) { left = right = 2.1e9; }
        samples[2 * i] = static_cast<int32_t>(std::max(-2.1e9, std::min(2.1e9, left)));
        samples[2 * i + 1] = static_cast<int32_t>(std::max(-2.1e9, std::min(2.1e9, right)));
    }
    return samples;
}

std::unique_ptr<CSurroundDecoder> MakeDecoderOn(Path path, int32_t rateKHz, int32_t mode,
                                                int32_t centerSpread)
{
    auto decoder = std::make_unique<CSurroundDecoder>(path);
    EXPECT_EQ(decoder->SetCenterSpread(centerSpread), S_OK);
    EXPECT_EQ(decoder->Configure(rateKHz, mode), S_OK);
    return decoder;
}

// Decodes blocks [first, first + count) of the stream through the pipeline into planes.
void DecodeRun(CDecodePipeline& pipeline, CSurroundDecoder& decoder,
               const std::vector<int32_t>& stream, std::size_t first, std::size_t count,
               Planes& planes)
{
    std::array<int32_t*, kPlanes> destinations{};
    for (std::size_t p = 0; p < kPlanes; ++p) {
        destinations[p] = planes[p].data() + first * kBlockFrames;
    }
    ASSERT_EQ(pipeline.Decode(decoder, stream.data() + 2 * first * kBlockFrames,
                              static_cast<uint32_t>(count), destinations),
              S_OK);
}

Planes EmptyPlanes(std::size_t blocks)
{
    Planes planes;
    for (std::vector<int32_t>& plane : planes) {
        plane.assign(blocks * kBlockFrames, -1); // every sample must be written
    }
    return planes;
}

void ExpectSamePlanes(const Planes& got, const Planes& want)
{
    for (std::size_t p = 0; p < kPlanes; ++p) {
        for (std::size_t i = 0; i < want[p].size(); ++i) {
            if (got[p][i] != want[p][i]) {
                ADD_FAILURE() << "plane " << p << " sample " << i << ": " << got[p][i]
                              << " instead of " << want[p][i];
                return;
            }
        }
    }
}

// Block b of the stream through DecodeBlock into block b of the planes.
void DecodeOne(CSurroundDecoder& decoder, const std::vector<int32_t>& stream, std::size_t b,
               Planes& planes)
{
    const std::size_t at = b * kBlockFrames;
    ASSERT_EQ(decoder.DecodeBlock(stream.data() + 2 * at, planes[0].data() + at,
                                  planes[1].data() + at, planes[2].data() + at,
                                  planes[3].data() + at, planes[4].data() + at,
                                  planes[5].data() + at),
              S_OK);
}

std::vector<Path> AvailablePaths()
{
    std::vector<Path> paths;
    for (const Path path : kDecoderPaths) {
        if (CSurroundDecoder::IsPathAvailable(path)) { paths.push_back(path); }
    }
    return paths;
}

struct StreamCase {
    int32_t rateKHz;
    int32_t mode;
    int32_t centerSpread;
};

// Every mode at 48 kHz with and without the spread, and every rate in the modes whose fronts
// and centre share differ (0: six channels, 2: the steered share, 5: the direct removal,
// 7: three channels).
std::vector<StreamCase> StreamCases()
{
    std::vector<StreamCase> cases;
    for (int32_t mode = 0; mode < 8; ++mode) {
        cases.push_back({48, mode, 0});
        cases.push_back({48, mode, 1});
    }
    for (const int32_t rate : {32, 44, 64, 88, 96}) {
        for (const int32_t mode : {0, 2, 5, 7}) {
            cases.push_back({rate, mode, 0});
        }
    }
    return cases;
}

// 203 blocks: not a whole number of batches, and long enough for every thread count to pipeline.
constexpr std::size_t kStreamBlocks = 203;

TEST(DecodePipeline, GivesDecodeBlocksBytesAtEveryThreadCount)
{
    const std::vector<int32_t> stream = MakeProgramme(kStreamBlocks * kBlockFrames, 11);
    const Path widest = std::make_unique<CSurroundDecoder>()->ActivePath();
    for (const Path path : AvailablePaths()) {
        for (const StreamCase& c : StreamCases()) {
            // The other rates on the widest path only: the paths differ in the kernels, which
            // the 48 kHz cases all run.
            if (c.rateKHz != 48 && path != widest) { continue; }
            auto reference = MakeDecoderOn(path, c.rateKHz, c.mode, c.centerSpread);
            const Planes want = DecodeStream(*reference, stream);
            for (const uint32_t threads : {2u, 3u, 4u, 5u, 8u}) {
                SCOPED_TRACE(std::string(PathName(path)) + " " + std::to_string(c.rateKHz) +
                             " kHz mode " + std::to_string(c.mode) + " spread " +
                             std::to_string(c.centerSpread) + ", " + std::to_string(threads) +
                             " threads");
                CDecodePipeline pipeline;
                ASSERT_EQ(pipeline.SetThreads(threads), S_OK);
                ASSERT_EQ(pipeline.Threads(), threads);
                auto decoder = MakeDecoderOn(path, c.rateKHz, c.mode, c.centerSpread);
                Planes got = EmptyPlanes(kStreamBlocks);
                DecodeRun(pipeline, *decoder, stream, 0, kStreamBlocks, got);
                ExpectSamePlanes(got, want);
                EXPECT_TRUE(SameState(*decoder, *reference)) << "the state after the run";
            }
        }
    }
}

// A host slices the stream as it likes: runs of any length, one block, runs too short to be
// pipelined, one after another on the same pipeline.
TEST(DecodePipeline, RunsOfAnyLengthContinueTheStream)
{
    const std::vector<int32_t> stream = MakeProgramme(kStreamBlocks * kBlockFrames, 5);
    const std::size_t runs[] = {1, 70, 3, 33, 64, 17, 15};
    for (const int32_t mode : {0, 2, 4}) {
        auto reference = MakeDecoder(48, mode);
        const Planes want = DecodeStream(*reference, stream);
        for (const uint32_t threads : {2u, 4u, 8u}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(threads) +
                         " threads");
            CDecodePipeline pipeline;
            ASSERT_EQ(pipeline.SetThreads(threads), S_OK);
            auto decoder = MakeDecoder(48, mode);
            Planes got = EmptyPlanes(kStreamBlocks);
            std::size_t first = 0;
            for (const std::size_t run : runs) {
                DecodeRun(pipeline, *decoder, stream, first, run, got);
                first += run;
            }
            ExpectSamePlanes(got, want);
            EXPECT_TRUE(SameState(*decoder, *reference));
        }
    }
}

// Between runs the owner may restart the decoder (Flush, Discontinuity), change its mode or
// rate, decode single blocks itself or change the thread count; the pipeline keeps nothing of
// a stream between runs, so each run continues from exactly the decoder's state.
TEST(DecodePipeline, FollowsTheDecoderThroughRestartsAndChanges)
{
    const std::vector<int32_t> stream = MakeProgramme(kStreamBlocks * kBlockFrames, 23);
    struct Step {
        const char* what;
        void (*change)(CSurroundDecoder& decoder, CDecodePipeline& pipeline);
    };
    const Step steps[] = {
        {"restart", [](CSurroundDecoder& d, CDecodePipeline&) { (void)d.Configure(48, 0); }},
        {"mode 2", [](CSurroundDecoder& d, CDecodePipeline&) { (void)d.Configure(48, 2); }},
        {"96 kHz mode 5", [](CSurroundDecoder& d, CDecodePipeline&) { (void)d.Configure(96, 5); }},
        {"refused mode", [](CSurroundDecoder& d, CDecodePipeline&) { (void)d.Configure(48, -1); }},
        {"three threads", [](CSurroundDecoder&, CDecodePipeline& p) { (void)p.SetThreads(3); }},
        {"one thread", [](CSurroundDecoder&, CDecodePipeline& p) { (void)p.SetThreads(1); }},
        {"eight threads", [](CSurroundDecoder&, CDecodePipeline& p) { (void)p.SetThreads(8); }},
        {"parts between runs",
         [](CSurroundDecoder&, CDecodePipeline& p) {
             p.RunParts([](void*, uint32_t, uint32_t) noexcept {}, nullptr, 8);
         }},
        {"spread and restart",
         [](CSurroundDecoder& d, CDecodePipeline&) {
             (void)d.SetCenterSpread(1);
             (void)d.Configure(44, 7);
         }},
    };
    const std::size_t run = 60;
    auto decoder = MakeDecoder(48, 0);
    auto reference = MakeDecoder(48, 0);
    CDecodePipeline pipeline;
    ASSERT_EQ(pipeline.SetThreads(4), S_OK);
    CDecodePipeline unused; // the reference's changes of thread count go nowhere
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(*decoder, pipeline);
        step.change(*reference, unused);
        Planes got = EmptyPlanes(run + 1);
        Planes want = EmptyPlanes(run + 1);
        DecodeRun(pipeline, *decoder, stream, 0, run, got);
        for (std::size_t b = 0; b < run; ++b) {
            DecodeOne(*reference, stream, b, want);
        }
        // A single block by DecodeBlock after the run, on both.
        DecodeOne(*decoder, stream, run, got);
        DecodeOne(*reference, stream, run, want);
        ExpectSamePlanes(got, want);
        EXPECT_TRUE(SameState(*decoder, *reference));
    }
}

// The work around a pass runs on the pipeline's threads: each part once, cut no finer than the
// threads, job after job.
TEST(DecodePipeline, RunsEachPartOnceOnItsThreads)
{
    struct Tally {
        std::array<std::atomic<uint32_t>, CDecodePipeline::kMaxThreads> runs{};
        std::array<uint32_t, CDecodePipeline::kMaxThreads> cutInto{};
    };
    struct Case {
        uint32_t threads;
        uint32_t parts;
        uint32_t cut;
    };
    for (const Case c :
         {Case{1, 4, 1}, Case{2, 8, 2}, Case{4, 3, 3}, Case{8, 8, 8}, Case{8, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.parts << " parts");
        CDecodePipeline pipeline;
        ASSERT_EQ(pipeline.SetThreads(c.threads), S_OK);
        for (int round = 0; round < 3; ++round) {
            Tally tally;
            pipeline.RunParts(
                [](void* context, uint32_t part, uint32_t parts) noexcept {
                    auto& t = *static_cast<Tally*>(context);
                    t.runs[part].fetch_add(1);
                    t.cutInto[part] = parts;
                },
                &tally, c.parts);
            for (uint32_t p = 0; p < CDecodePipeline::kMaxThreads; ++p) {
                EXPECT_EQ(tally.runs[p].load(), p < c.cut ? 1u : 0u) << "part " << p;
                EXPECT_EQ(tally.cutInto[p], p < c.cut ? c.cut : 0u) << "part " << p;
            }
        }
    }
}

TEST(DecodePipeline, RefusesNullPointersAndChangesNothing)
{
    const std::vector<int32_t> stream = MakeProgramme(40 * kBlockFrames, 3);
    auto decoder = MakeDecoder(48, 0);
    const std::vector<unsigned char> before = StateBytes(*decoder);
    CDecodePipeline pipeline;
    ASSERT_EQ(pipeline.SetThreads(4), S_OK);
    Planes planes = EmptyPlanes(40);
    std::array<int32_t*, kPlanes> destinations{};
    for (std::size_t p = 0; p < kPlanes; ++p) {
        destinations[p] = planes[p].data();
    }
    EXPECT_EQ(pipeline.Decode(*decoder, nullptr, 40, destinations), E_POINTER);
    for (std::size_t p = 0; p < kPlanes; ++p) {
        std::array<int32_t*, kPlanes> missing = destinations;
        missing[p] = nullptr;
        EXPECT_EQ(pipeline.Decode(*decoder, stream.data(), 40, missing), E_POINTER) << p;
    }
    EXPECT_EQ(StateBytes(*decoder), before);
    EXPECT_EQ(planes[0][0], -1) << "nothing was written";
}

TEST(DecodePipeline, TakesAtMostOneThreadPerStage)
{
    CDecodePipeline pipeline;
    EXPECT_EQ(pipeline.Threads(), 1u);
    ASSERT_EQ(pipeline.SetThreads(0), S_OK);
    EXPECT_EQ(pipeline.Threads(), 1u);
    ASSERT_EQ(pipeline.SetThreads(64), S_OK);
    EXPECT_EQ(pipeline.Threads(), CDecodePipeline::kMaxThreads);
    ASSERT_EQ(pipeline.SetThreads(1), S_OK);
    EXPECT_EQ(pipeline.Threads(), 1u);
}

} // namespace
} // namespace sorvex::test
