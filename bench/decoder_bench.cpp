// Benchmark of CSurroundDecoder::DecodeBlock per family and channel count at 44.1, 48 and 96 kHz,
// on the reference path and every vector path the processor runs, side by side in one run. A table
// at the end gives each path's frames per second, multiple of real time, speedup over the
// reference and share of the widest path the processor runs.
#include "decoder/surround_decoder.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{

constexpr std::size_t kInputBlocks = 256;
constexpr int64_t kReference = static_cast<int64_t>(CSurroundDecoder::Path::Reference);
const char* const kPathNames[] = {"automatic", "reference", "sse2", "avx2", "avx512"};
constexpr long kWidestPath = static_cast<long>(CSurroundDecoder::Path::Avx512);

std::vector<int32_t> MakeInput()
{
    // Seeded noise with a shared component, so every steering path gets exercised.
    std::mt19937 generator(20261222u);
    std::normal_distribution<double> normal(0.0, 1.0e8);
    std::vector<int32_t> samples(CSurroundDecoder::kBlockValues * kInputBlocks);
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        const double common = normal(generator);
        samples[i] = static_cast<int32_t>(common + 0.3 * normal(generator));
        samples[i + 1] = static_cast<int32_t>(0.6 * common + 0.3 * normal(generator));
    }
    return samples;
}

double RateHz(int64_t rateKHz)
{
    return rateKHz == 44 ? 44100.0 : 1000.0 * static_cast<double>(rateKHz);
}

// Arguments: rate in kHz, decoder mode, path.
void DecodeBlockBench(benchmark::State& bench)
{
    const int32_t rateKHz = static_cast<int32_t>(bench.range(0));
    const int32_t mode = static_cast<int32_t>(bench.range(1));
    const auto path = static_cast<CSurroundDecoder::Path>(bench.range(2));
    if (!CSurroundDecoder::IsPathAvailable(path)) {
        bench.SkipWithError("the processor lacks this path");
        return;
    }
    auto decoder = std::make_unique<CSurroundDecoder>(path);
    if (FAILED(decoder->Configure(rateKHz, mode))) {
        bench.SkipWithError("Configure failed");
        return;
    }
    const std::vector<int32_t> input = MakeInput();
    std::array<std::array<int32_t, CSurroundDecoder::kBlockFrames>, CSurroundDecoder::kPlanes>
        planes{};
    std::size_t block = 0;
    for (auto _ : bench) {
        const HRESULT hr =
            decoder->DecodeBlock(input.data() + CSurroundDecoder::kBlockValues * block,
                                 planes[0].data(), planes[1].data(), planes[2].data(),
                                 planes[3].data(), planes[4].data(), planes[5].data());
        benchmark::DoNotOptimize(hr);
        benchmark::DoNotOptimize(planes.data());
        benchmark::ClobberMemory();
        block = (block + 1) % kInputBlocks;
    }
    const double frames = static_cast<double>(bench.iterations()) *
                          static_cast<double>(CSurroundDecoder::kBlockFrames);
    bench.SetItemsProcessed(static_cast<int64_t>(frames));
    // Seconds of audio decoded per second of run time.
    bench.counters["x_realtime"] =
        benchmark::Counter(frames / RateHz(rateKHz), benchmark::Counter::kIsRate);
    static const char* const kFamilies[] = {"steered", "direct"};
    static const int kChannels[] = {6, 5, 4, 3};
    bench.SetLabel(std::string(kFamilies[mode / 4]) + " " + std::to_string(kChannels[mode % 4]) +
                   "ch " + kPathNames[bench.range(2)]);
}

BENCHMARK(DecodeBlockBench)
    ->ArgNames({"kHz", "mode", "path"})
    ->ArgsProduct({{44, 48, 96}, {0, 1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4}});

// The console report, and the time per block of every run kept for the closing table.
class CSummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) { continue; }
            long rate = 0;
            long mode = 0;
            long path = 0;
            if (std::sscanf(run.benchmark_name().c_str(),
                            "DecodeBlockBench/kHz:%ld/mode:%ld/path:%ld", &rate, &mode,
                            &path) == 3) {
                // The best of the repetitions: other work on the machine only ever adds time.
                const double t = run.GetAdjustedRealTime() * 1e-9;
                const auto found = seconds.find({rate, mode, path});
                if (found == seconds.end() || t < found->second) {
                    seconds[{rate, mode, path}] = t;
                }
            }
        }
    }

    void PrintSummary() const
    {
        std::printf("\n%-10s %4s %4s %14s %12s %12s %12s\n", "path", "kHz", "mode", "frames/s",
                    "x realtime", "speedup", "x widest");
        for (const auto& [key, perBlock] : seconds) {
            const auto [rate, mode, path] = key;
            const double framesPerSecond =
                static_cast<double>(CSurroundDecoder::kBlockFrames) / perBlock;
            const auto reference = seconds.find({rate, mode, kReference});
            const double speedup = reference == seconds.end() ? 0.0 : reference->second / perBlock;
            // The widest path measured at this rate and mode: the maps keep the paths in order.
            const auto widest = std::prev(seconds.upper_bound({rate, mode, kWidestPath}));
            std::printf("%-10s %4ld %4ld %14.4g %12.1f %11.2fx %11.2fx\n", kPathNames[path], rate,
                        mode, framesPerSecond, framesPerSecond / RateHz(rate), speedup,
                        widest->second / perBlock);
        }
    }

private:
    std::map<std::tuple<long, long, long>, double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) { return 1; }
    CSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
