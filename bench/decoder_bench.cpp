// Benchmark of CSurroundDecoder::DecodeBlock per family and channel count at 44.1 and 96 kHz.
#include "decoder/surround_decoder.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr std::size_t kInputBlocks = 256;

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

// Arguments: rate in kHz, decoder mode.
void DecodeBlockBench(benchmark::State& bench)
{
    const int32_t rateKHz = static_cast<int32_t>(bench.range(0));
    const int32_t mode = static_cast<int32_t>(bench.range(1));
    const double rateHz = rateKHz == 44 ? 44100.0 : 1000.0 * rateKHz;
    auto decoder = std::make_unique<CSurroundDecoder>();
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
    bench.counters["x_realtime"] = benchmark::Counter(frames / rateHz, benchmark::Counter::kIsRate);
    static const char* const kFamilies[] = {"steered", "direct"};
    static const int kChannels[] = {6, 5, 4, 3};
    bench.SetLabel(std::string(kFamilies[mode / 4]) + " " + std::to_string(kChannels[mode % 4]) +
                   "ch");
}

BENCHMARK(DecodeBlockBench)
    ->ArgNames({"kHz", "mode"})
    ->ArgsProduct({{44, 96}, {0, 1, 2, 3, 4, 5, 6, 7}});

} // namespace

BENCHMARK_MAIN();
