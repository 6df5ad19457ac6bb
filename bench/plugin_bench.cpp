// Benchmark of an upmix plugin's run() per layout and host block size at 48 kHz.
#include "plugin/upmix_plugin.h"

#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr double kRateHz = 48000.0;
constexpr std::size_t kInputFrames = 1 << 16;

// Arguments: layout index in the plugin tables, host block size in frames, and 1 to flip fronts
// at every call, so a second decoder runs and fades in all the time (the cost of a change).
void PluginRunBench(benchmark::State& bench)
{
    const std::size_t layoutIndex = static_cast<std::size_t>(bench.range(0));
    const std::size_t blockFrames = static_cast<std::size_t>(bench.range(1));
    const bool switching = bench.range(2) != 0;
    const PluginLayout& layout = kPluginLayouts[layoutIndex];
    CUpmixPlugin* plugin = nullptr;
    if (FAILED(CUpmixPlugin::Create(layout, kRateHz, &plugin))) {
        bench.SkipWithError("Create failed");
        return;
    }

    // Seeded noise with a shared component, so every steering path gets exercised.
    std::mt19937 generator(20261224u);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    std::vector<float> left(kInputFrames), right(kInputFrames);
    for (std::size_t i = 0; i < kInputFrames; ++i) {
        const float common = normal(generator);
        left[i] = common + 0.3f * normal(generator);
        right[i] = 0.6f * common + 0.3f * normal(generator);
    }
    std::vector<std::vector<float>> outputs(layout.outputCount, std::vector<float>(blockFrames));
    for (uint32_t p = 0; p < layout.outputCount; ++p) {
        plugin->ConnectPort(kFirstOutputPort + p, outputs[p].data());
    }
    float fronts = 0.0f, spread = 0.0f, latency = 0.0f;
    plugin->ConnectPort(ControlPortIndex(layout, PluginControl::Fronts), &fronts);
    plugin->ConnectPort(ControlPortIndex(layout, PluginControl::CenterSpread), &spread);
    plugin->ConnectPort(ControlPortIndex(layout, PluginControl::Latency), &latency);
    plugin->Activate();

    std::size_t at = 0;
    for (auto _ : bench) {
        if (at + blockFrames > kInputFrames) { at = 0; }
        plugin->ConnectPort(kPortInputLeft, left.data() + at);
        plugin->ConnectPort(kPortInputRight, right.data() + at);
        plugin->Run(blockFrames);
        if (switching) { fronts = 1.0f - fronts; }
        benchmark::DoNotOptimize(outputs.data());
        benchmark::ClobberMemory();
        at += blockFrames;
    }
    delete plugin;

    const double frames =
        static_cast<double>(bench.iterations()) * static_cast<double>(blockFrames);
    bench.SetItemsProcessed(static_cast<int64_t>(frames));
    // Seconds of audio per second of run time, and its inverse: run time per second of audio.
    bench.counters["x_realtime"] =
        benchmark::Counter(frames / kRateHz, benchmark::Counter::kIsRate);
    bench.counters["s_per_audio_s"] = benchmark::Counter(
        frames / kRateHz, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    bench.SetLabel(std::string(layout.ladspaLabel) + (switching ? " switching" : ""));
}

BENCHMARK(PluginRunBench)
    ->ArgNames({"layout", "frames", "switching"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 64, 1000, 4096}, {0, 1}});

} // namespace

BENCHMARK_MAIN();
