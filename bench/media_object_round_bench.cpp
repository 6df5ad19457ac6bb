// A ProcessInput/ProcessOutput round of the media object, in input frames per second.
#include "stream/media_object.h"
#include "tests/support/test_media_buffer.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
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
    if (FAILED(CHxSorvex::CreateInstance(nullptr, IID_IMediaObject, &out))) {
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

} // namespace

BENCHMARK_MAIN();
