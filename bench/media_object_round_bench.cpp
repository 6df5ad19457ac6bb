// A ProcessInput/ProcessOutput round of the media object, in input frames per second, beside
// DecodeBlock alone on the same number of frames; a table at the end gives each round's cost as a
// multiple of the decoding alone at the same decoding rate and mode.
#include "decoder/surround_decoder.h"
#include "media_object/media_object.h"
#include "tools/support/test_media_buffer.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr uint32_t kFrames = 4096; // one typical input buffer of stereo frames

using sorvex::test::CTestMediaBuffer;

DMO_MEDIA_TYPE MakeType(const void* format, ULONG bytes)
{
    DMO_MEDIA_TYPE type;
    std::memset(&type, 0, sizeof(type));
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.formattype = FORMAT_WaveFormatEx;
    type.cbFormat = bytes;
    type.pbFormat = static_cast<BYTE*>(const_cast<void*>(format));
    return type;
}

// Args: input rate, sample width, mode.
void BM_ProcessRound(benchmark::State& state)
{
    const auto rate = static_cast<DWORD>(state.range(0));
    const auto bits = static_cast<WORD>(state.range(1));
    const auto mode = static_cast<int32_t>(state.range(2));
    void* out = nullptr;
    if (FAILED(CreateMediaObject(nullptr, IID_IMediaObject, &out))) {
        state.SkipWithError("CreateInstance failed");
        return;
    }
    auto* dmo = static_cast<IMediaObject*>(out);
    void* settingsOut = nullptr;
    dmo->QueryInterface(IID_ISurroundDecoderSettings, &settingsOut);
    auto* settings = static_cast<ISurroundDecoderSettings*>(settingsOut);
    settings->SetMode(mode);

    WAVEFORMATEX input{};
    input.wFormatTag = WAVE_FORMAT_PCM;
    input.nChannels = 2;
    input.nSamplesPerSec = rate;
    input.nBlockAlign = static_cast<WORD>(2 * bits / 8);
    input.nAvgBytesPerSec = rate * input.nBlockAlign;
    input.wBitsPerSample = bits;
    DMO_MEDIA_TYPE inputType = MakeType(&input, sizeof(input));
    dmo->SetInputType(0, &inputType, 0);
    DMO_MEDIA_TYPE offered;
    std::memset(&offered, 0, sizeof(offered));
    dmo->GetOutputType(0, static_cast<DWORD>(mode % 4), &offered);
    if (FAILED(dmo->SetOutputType(0, &offered, 0))) {
        state.SkipWithError("output type refused");
        return;
    }
    MoFreeMediaType(&offered);

    std::mt19937 generator(1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> pcm(kFrames * input.nBlockAlign);
    for (uint8_t& b : pcm) {
        b = static_cast<uint8_t>(byte(generator));
    }
    CTestMediaBuffer inputBuffer(static_cast<DWORD>(pcm.size()));
    CTestMediaBuffer outputBuffer(kFrames * 3 * 6 * 4); // room for a doubled rate
    for (auto _ : state) {
        inputBuffer.Fill(pcm);
        dmo->ProcessInput(0, &inputBuffer, 0, 0, 0);
        DWORD status = 0;
        DMO_OUTPUT_DATA_BUFFER record{};
        record.pBuffer = &outputBuffer;
        do {
            outputBuffer.SetLength(0);
            dmo->ProcessOutput(0, 1, &record, &status);
        } while ((record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) != 0);
        benchmark::DoNotOptimize(outputBuffer.Data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
    settings->Release();
    dmo->Release();
}

BENCHMARK(BM_ProcessRound)
    ->Args({44100, 16, 0})
    ->Args({48000, 24, 3})
    ->Args({22050, 16, 0})
    ->Args({192000, 32, 0});

// DecodeBlock alone over kFrames frames of the same kind of input. Args: rate in kHz, mode.
void BM_DecodeAlone(benchmark::State& state)
{
    const auto rateKHz = static_cast<int32_t>(state.range(0));
    const auto mode = static_cast<int32_t>(state.range(1));
    auto decoder = std::make_unique<CSurroundDecoder>();
    if (FAILED(decoder->Configure(rateKHz, mode))) {
        state.SkipWithError("Configure failed");
        return;
    }
    std::mt19937 generator(1);
    std::uniform_int_distribution<int32_t> sample(-32768, 32767);
    std::vector<int32_t> input(2 * kFrames);
    for (int32_t& s : input) {
        s = sample(generator);
    }
    std::array<std::vector<int32_t>, CSurroundDecoder::kPlanes> planes;
    for (std::vector<int32_t>& plane : planes) {
        plane.assign(kFrames, 0);
    }
    for (auto _ : state) {
        for (uint32_t at = 0; at < kFrames; at += CSurroundDecoder::kBlockFrames) {
            decoder->DecodeBlock(input.data() + 2 * at, planes[0].data() + at,
                                 planes[1].data() + at, planes[2].data() + at,
                                 planes[3].data() + at, planes[4].data() + at,
                                 planes[5].data() + at);
        }
        benchmark::DoNotOptimize(planes[0].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}

BENCHMARK(BM_DecodeAlone)->Args({44, 0})->Args({48, 3})->Args({96, 0});

// The console report, and the time per iteration of every run kept for the closing table.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                // The best of the repetitions: other work on the machine only ever adds time.
                const double t = run.GetAdjustedRealTime();
                const auto found = seconds.find(run.benchmark_name());
                if (found == seconds.end() || t < found->second) {
                    seconds[run.benchmark_name()] = t;
                }
            }
        }
    }

    // Each round beside the decoding at its decoding rate: 22.05 kHz is decoded at 44.1 kHz, 192
    // kHz at 96 kHz.
    void PrintRatios() const
    {
        static const std::pair<const char*, const char*> kPairs[] = {
            {"BM_ProcessRound/44100/16/0", "BM_DecodeAlone/44/0"},
            {"BM_ProcessRound/48000/24/3", "BM_DecodeAlone/48/3"},
            {"BM_ProcessRound/22050/16/0", "BM_DecodeAlone/44/0"},
            {"BM_ProcessRound/192000/32/0", "BM_DecodeAlone/96/0"},
        };
        std::printf("\n%-30s %-22s %10s\n", "round", "decoding alone", "cost");
        for (const auto& [round, alone] : kPairs) {
            const auto r = seconds.find(round);
            const auto a = seconds.find(alone);
            if (r == seconds.end() || a == seconds.end()) { continue; }
            // 22.05 kHz input yields twice its frames at the decoding rate, 192 kHz half of them.
            double frames = 1.0;
            if (std::string(round).find("/22050/") != std::string::npos) { frames = 2.0; }
            if (std::string(round).find("/192000/") != std::string::npos) { frames = 0.5; }
            std::printf("%-30s %-22s %9.2fx\n", round, alone, r->second / (a->second * frames));
        }
    }

private:
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) { return 1; }
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
