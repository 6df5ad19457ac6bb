// Convert throughput at the media object's two typical conversions, in input frames per second.
#include "resampler/rate_converter.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <vector>

namespace
{

constexpr uint32_t kFrames = 4096; // one typical input buffer of stereo frames

WAVEFORMATEX Format(uint32_t rate, uint16_t bits)
{
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = static_cast<uint16_t>(2 * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = bits;
    return f;
}

void BM_Convert(benchmark::State& state)
{
    const auto inRate = static_cast<uint32_t>(state.range(0));
    const auto outRate = static_cast<uint32_t>(state.range(1));
    const auto bits = static_cast<uint16_t>(state.range(2));
    const auto stretch = static_cast<int32_t>(state.range(3));
    auto converter = std::make_unique<CRateConverter>();
    const WAVEFORMATEX in = Format(inRate, bits);
    const WAVEFORMATEX out = Format(outRate, bits);
    converter->Setup(&in, &out, stretch);

    std::mt19937 rng(1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> src(kFrames * 2 * bits / 8);
    for (uint8_t& b : src) {
        b = static_cast<uint8_t>(byte(rng));
    }
    uint32_t bound = 0;
    converter->GetMaxOutputSize(static_cast<uint32_t>(src.size()), &bound);
    std::vector<uint8_t> dst(bound);
    for (auto _ : state) {
        uint32_t written = bound;
        uint32_t consumed = 0;
        converter->Convert(src.data(), static_cast<uint32_t>(src.size()), dst.data(), &written,
                           &consumed);
        benchmark::DoNotOptimize(dst.data());
        benchmark::DoNotOptimize(written);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}

BENCHMARK(BM_Convert)
    ->ArgNames({"in", "out", "bits", "stretch"})
    ->Args({22050, 44100, 16, 0})
    ->Args({22050, 44100, 24, 0})
    ->Args({192000, 96000, 16, 1})
    ->Args({192000, 96000, 24, 1});

} // namespace

BENCHMARK_MAIN();
