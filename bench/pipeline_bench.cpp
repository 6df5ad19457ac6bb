// The pipelined decode: one stream through CDecodePipeline at 1, 2, 4 and 8 threads (wall and
// process CPU time), each stage of DecodeBlock alone with a table of its share of a block, and,
// with --file, a whole 16-bit stereo WAV through the media object at a thread count.
#include "decoder/block_pipeline.h"
#include "decoder/surround_decoder.h"
#include "media_object/media_object.h"
#include "tools/support/test_media_buffer.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{

using Path = CSurroundDecoder::Path;
constexpr std::size_t kBlock = CSurroundDecoder::kBlockFrames;
constexpr std::size_t kPlanes = CSurroundDecoder::kPlanes;
// One second at 48 kHz, as a host hands over when it decodes a file.
constexpr uint32_t kRunBlocks = 750;

// The vector path the measurements are taken on: AVX2 where the processor has it.
Path MeasuredPath()
{
    return CSurroundDecoder::IsPathAvailable(Path::Avx2) ? Path::Avx2 : Path::Automatic;
}

std::vector<int32_t> MakeNoise(std::size_t frames)
{
    std::mt19937 generator(1);
    std::normal_distribution<double> noise(0.0, 3.0e6);
    std::vector<int32_t> samples(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double a = noise(generator);
        samples[2 * i] = static_cast<int32_t>(a + 0.3 * noise(generator));
        samples[2 * i + 1] = static_cast<int32_t>(0.6 * a + noise(generator));
    }
    return samples;
}

// Args: threads, mode. One run of kRunBlocks blocks per iteration, in input frames per second.
void BM_PipelineDecode(benchmark::State& state)
{
    const auto threads = static_cast<uint32_t>(state.range(0));
    const auto mode = static_cast<int32_t>(state.range(1));
    auto decoder = std::make_unique<CSurroundDecoder>(MeasuredPath());
    decoder->Configure(48, mode);
    auto pipeline = std::make_unique<CDecodePipeline>();
    if (FAILED(pipeline->SetThreads(threads)) || pipeline->Threads() != threads) {
        state.SkipWithError("the threads could not be had");
        return;
    }
    const std::vector<int32_t> input = MakeNoise(kRunBlocks * kBlock);
    std::vector<int32_t> planes(kPlanes * kRunBlocks * kBlock);
    std::array<int32_t*, kPlanes> destinations{};
    for (std::size_t p = 0; p < kPlanes; ++p) {
        destinations[p] = planes.data() + p * kRunBlocks * kBlock;
    }
    for (auto _ : state) {
        pipeline->Decode(*decoder, input.data(), kRunBlocks, destinations);
        benchmark::DoNotOptimize(planes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRunBlocks * kBlock);
}

BENCHMARK(BM_PipelineDecode)
    ->ArgsProduct({{1, 2, 4, 8}, {0}})
    ->Args({4, 2})
    ->Args({4, 7})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// A decoder's state after a second of the stream, so every stage works on live values.
struct StageBench {
    DecoderState state;
    const DecoderKernels* kernels;
    std::array<double, kBlock> left;
    std::array<double, kBlock> right;
    std::vector<int32_t> input;
    alignas(64) std::array<DecoderState::PlaneRow, kBlock> mixed;
    std::array<DecoderState::Matrix, DecoderState::kBands> matrices;
    std::array<double, kBlock> center;
};

std::unique_ptr<StageBench> MakeStageBench(int32_t mode)
{
    auto decoder = std::make_unique<CSurroundDecoder>(MeasuredPath());
    decoder->Configure(48, mode);
    auto bench = std::make_unique<StageBench>();
    bench->input = MakeNoise(kRunBlocks * kBlock);
    std::array<std::vector<int32_t>, kPlanes> planes;
    for (std::vector<int32_t>& plane : planes) {
        plane.assign(kBlock, 0);
    }
    for (uint32_t b = 0; b < kRunBlocks; ++b) {
        decoder->DecodeBlock(bench->input.data() + 2 * kBlock * b, planes[0].data(),
                             planes[1].data(), planes[2].data(), planes[3].data(), planes[4].data(),
                             planes[5].data());
    }
    bench->state = decoder->State();
    bench->kernels = SelectKernels(decoder->ActivePath());
    AnalyseBlock(bench->state, bench->kernels, bench->input.data(), bench->left.data(),
                 bench->right.data());
    return bench;
}

// Args: stage (0 analysis, 1 steering, 2 to 6 the mixing and synthesis of a set of planes, 7 the
// band matrices' interpolation alone, which the steering holds and a pipeline's synthesis threads
// run).
void BM_Stage(benchmark::State& state)
{
    const auto stage = state.range(0);
    const std::unique_ptr<StageBench> bench = MakeStageBench(0);
    // The plane sets of stages 2 to 6: front left; all six; the fronts; fronts and surrounds;
    // centre and back surround.
    static constexpr uint8_t kSets[5][kPlanes] = {{1, 0, 0, 0, 0, 0},
                                                  {1, 1, 1, 1, 1, 1},
                                                  {1, 1, 0, 0, 0, 0},
                                                  {1, 1, 1, 1, 0, 0},
                                                  {0, 0, 0, 0, 1, 1}};
    const uint8_t* const planes = kSets[std::min<int64_t>(std::max<int64_t>(stage, 2), 6) - 2];
    uint32_t newest = bench->state.synthesisNewest;
    uint32_t block = 0;
    for (auto _ : state) {
        switch (stage) {
        case 0:
            AnalyseBlock(bench->state, bench->kernels,
                         bench->input.data() + 2 * kBlock * (block++ % kRunBlocks),
                         bench->left.data(), bench->right.data());
            AdvanceAnalysis(bench->state);
            break;
        case 1:
            SteerBlock(bench->state, bench->kernels);
            break;
        case 7:
            InterpolateBlock(bench->state, bench->kernels, bench->state.steerX, bench->state.steerY,
                             bench->matrices);
            break;
        default: {
            newest = (newest + 1) & (DecoderState::kHistoryBlocks - 1);
            const PlaneSynthesis job{bench->left.data(),
                                     bench->right.data(),
                                     &bench->state.interpMatrix,
                                     planes,
                                     newest,
                                     bench->mixed.data(),
                                     bench->center.data()};
            SynthesiseBlockPlanes(bench->state, bench->kernels, job);
            break;
        }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

BENCHMARK(BM_Stage)->DenseRange(0, 7);

// The console report, with each stage's share of a block at the end (best repetition).
class CShareReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) { continue; }
            const double t = run.GetAdjustedRealTime();
            const auto found = seconds.find(run.benchmark_name());
            if (found == seconds.end() || t < found->second) { seconds[run.benchmark_name()] = t; }
        }
    }

    void PrintShares() const
    {
        const char* const names[] = {"analysis (both banks)",
                                     "steering and interpolation",
                                     "front left alone",
                                     "six planes together",
                                     "the fronts",
                                     "fronts and surrounds",
                                     "centre and back surround",
                                     "the matrices' interpolation"};
        constexpr int kStages = sizeof(names) / sizeof(names[0]);
        double stages[kStages] = {};
        for (int s = 0; s < kStages; ++s) {
            const auto found = seconds.find("BM_Stage/" + std::to_string(s));
            if (found == seconds.end()) { return; }
            stages[s] = found->second;
        }
        const double block = stages[0] + stages[1] + stages[3];
        std::printf("\n%-32s %10s %8s\n", "stage (48 kHz, mode 0)", "ns/block", "of a block");
        for (int s = 0; s < kStages; ++s) {
            std::printf("%-32s %10.0f %7.1f%%\n", names[s], stages[s], 100.0 * stages[s] / block);
        }
    }

private:
    std::map<std::string, double> seconds;
};

// --file: a whole file through the media object, as a host decoding a file feeds it.
struct WavFile {
    uint32_t rate = 0;
    std::vector<uint8_t> pcm; // 16-bit stereo
};

bool ReadWav(const char* path, WavFile& wav)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    auto u32 = [&](std::size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) { return false; }
    bool format = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = u32(at + 4);
        const std::size_t body = at + 8;
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && body + 16 <= bytes.size()) {
            uint16_t channels = 0;
            uint16_t bits = 0;
            std::memcpy(&channels, &bytes[body + 2], 2);
            std::memcpy(&bits, &bytes[body + 14], 2);
            wav.rate = u32(body + 4);
            format = channels == 2 && bits == 16;
        }
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            const std::size_t end = std::min<std::size_t>(bytes.size(), body + size);
            wav.pcm.assign(bytes.begin() + static_cast<long>(body),
                           bytes.begin() + static_cast<long>(end));
            return format;
        }
        at = body + size + (size & 1);
    }
    return false;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int DecodeFile(const char* path, uint32_t threads, uint32_t intakeFrames)
{
    WavFile wav;
    if (!ReadWav(path, wav)) {
        std::fprintf(stderr, "pipeline_bench: %s: not a 16-bit stereo WAV\n", path);
        return 1;
    }
    void* out = nullptr;
    if (FAILED(CreateMediaObject(nullptr, IID_IMediaObject, &out))) { return 1; }
    auto* dmo = static_cast<IMediaObject*>(out);
    WAVEFORMATEX input{};
    input.wFormatTag = WAVE_FORMAT_PCM;
    input.nChannels = 2;
    input.nSamplesPerSec = wav.rate;
    input.nBlockAlign = 4;
    input.nAvgBytesPerSec = wav.rate * 4;
    input.wBitsPerSample = 16;
    DMO_MEDIA_TYPE inputType{};
    inputType.majortype = MEDIATYPE_Audio;
    inputType.subtype = MEDIASUBTYPE_PCM;
    inputType.formattype = FORMAT_WaveFormatEx;
    inputType.cbFormat = sizeof(input);
    inputType.pbFormat = reinterpret_cast<BYTE*>(&input);
    DMO_MEDIA_TYPE offered{};
    if (FAILED(dmo->SetInputType(0, &inputType, 0)) || FAILED(dmo->GetOutputType(0, 0, &offered)) ||
        FAILED(dmo->SetOutputType(0, &offered, 0))) {
        std::fprintf(stderr, "pipeline_bench: the types were refused\n");
        return 1;
    }
    MoFreeMediaType(&offered);
    dmo->Flush();
    uint32_t taken = 0;
    SetMediaObjectDecodingThreads(dmo, threads, &taken);

    const double cpuStart = CpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    const std::size_t intakeBytes = static_cast<std::size_t>(intakeFrames) * 4;
    sorvex::test::CTestMediaBuffer inputBuffer(static_cast<DWORD>(intakeBytes));
    sorvex::test::CTestMediaBuffer outputBuffer(static_cast<DWORD>(intakeBytes * 4 + 65536));
    uint64_t outputBytes = 0;
    auto drain = [&]() {
        DMO_OUTPUT_DATA_BUFFER record{};
        record.pBuffer = &outputBuffer;
        DWORD status = 0;
        do {
            outputBuffer.SetLength(0);
            record.dwStatus = 0;
            if (dmo->ProcessOutput(0, 1, &record, &status) != S_OK) { break; }
            outputBytes += outputBuffer.Contents().size();
        } while ((record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) != 0);
    };
    for (std::size_t at = 0; at < wav.pcm.size(); at += intakeBytes) {
        const std::size_t end = std::min(wav.pcm.size(), at + intakeBytes);
        inputBuffer.Fill(std::vector<uint8_t>(wav.pcm.begin() + static_cast<long>(at),
                                              wav.pcm.begin() + static_cast<long>(end)));
        dmo->ProcessInput(0, &inputBuffer, 0, 0, 0);
        drain();
    }
    dmo->Discontinuity(0);
    drain();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = CpuSeconds() - cpuStart;
    std::printf("threads %u wall %.3f cpu %.3f frames %llu\n", taken, wall, cpu,
                static_cast<unsigned long long>(outputBytes / 12));
    dmo->Release();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // pipeline_bench --file IN.wav THREADS [INTAKE_FRAMES]
    if (argc >= 4 && std::string(argv[1]) == "--file") {
        const auto threads = static_cast<uint32_t>(std::stoul(argv[3]));
        const auto intake = static_cast<uint32_t>(argc >= 5 ? std::stoul(argv[4]) : 48000);
        return DecodeFile(argv[2], threads, intake);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) { return 1; }
    CShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintShares();
    benchmark::Shutdown();
    return 0;
}
