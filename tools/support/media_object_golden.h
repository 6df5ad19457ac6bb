// The golden streams of the media object: deterministic PCM input, the configurations, and a
// host's run of a stream through IMediaObject with the digest of everything it delivered. Shared by
// tools/gen_media_object_golden, the media-object suite and the Windows library suite, so that
// the object linked in, the Linux library and HxSorvex.dll under Wine all decode the same thing.
#pragma once

#include "tools/support/pcm_wave_format.h"
#include "tools/support/test_media_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sorvex/sorvex.h>
#include <string>
#include <vector>

namespace sorvex::golden
{

struct StreamCase {
    uint32_t bits;
    uint32_t rateHz;
    int32_t mode;
};

// Every width, decoded rates and converted ones (22050, 11025), steered and direct fronts, every
// channel count, and pass-through.
inline std::vector<StreamCase> StreamCases()
{
    return {{16, 44100, 0}, {16, 22050, 0}, {24, 48000, 1}, {8, 32000, 6},
            {32, 96000, 7}, {16, 11025, 4}, {24, 88200, 2}, {16, 44100, -1}};
}

// Frames per golden stream: not a whole number of blocks, so the last partial block counts.
constexpr uint32_t kStreamFrames = 9001;
// Input buffers of an odd number of frames, so that blocks straddle them.
constexpr uint32_t kSliceFrames = 1237;
// Output buffers the host offers; smaller than one intake's output, so deliveries split.
constexpr uint32_t kOutputBufferBytes = 5000;

// Interleaved PCM of the case's width: xorshift64* noise with a slow integer triangle on the left
// and its inverse on the right, so steering moves; integer arithmetic only.
inline std::vector<uint8_t> StreamInput(const StreamCase& c)
{
    const uint32_t bytesPerSample = c.bits / 8;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(kStreamFrames) * 2 * bytesPerSample);
    uint64_t state = 0x9E3779B97F4A7C15ull ^ (uint64_t{c.bits} << 32) ^ c.rateHz;
    std::size_t at = 0;
    for (uint32_t frame = 0; frame < kStreamFrames; ++frame) {
        const int64_t phase = frame % 2000;
        const int64_t triangle = (phase < 1000 ? phase : 2000 - phase) - 500; // -500 to 500
        for (int channel = 0; channel < 2; ++channel) {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            const uint64_t random = state * 0x2545F4914F6CDD1Dull;
            // A 32-bit value: noise at a quarter of full scale plus the triangle at most half.
            const int64_t noise = static_cast<int64_t>(random >> 34) - (int64_t{1} << 29);
            const int64_t tone = (channel == 0 ? triangle : -triangle) * (int64_t{1} << 21);
            const auto value = static_cast<uint32_t>(static_cast<int32_t>(noise + tone));
            const uint32_t sample = value >> (32 - c.bits);
            for (uint32_t b = 0; b < bytesPerSample; ++b) {
                bytes[at++] = static_cast<uint8_t>(sample >> (8 * b));
            }
            if (c.bits == 8) { bytes[at - 1] ^= 0x80; } // 8-bit PCM is unsigned
        }
    }
    return bytes;
}

// The stereo PCM type of a case, with its format block from the DMO runtime.
inline HRESULT MakeInputType(const StreamCase& c, DMO_MEDIA_TYPE* type)
{
    const HRESULT hr = MoInitMediaType(type, sizeof(WAVEFORMATEX));
    if (FAILED(hr)) { return hr; }
    type->majortype = MEDIATYPE_Audio;
    type->subtype = MEDIASUBTYPE_PCM;
    type->formattype = FORMAT_WaveFormatEx;
    type->bFixedSizeSamples = TRUE;
    const WAVEFORMATEX format =
        sorvex::test::MakeWaveFormat(WAVE_FORMAT_PCM, 2, c.rateHz, static_cast<WORD>(c.bits));
    type->lSampleSize = format.nBlockAlign;
    std::memcpy(type->pbFormat, &format, sizeof(format));
    return S_OK;
}

// FNV-1a 64 over bytes.
inline uint64_t Digest(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const uint8_t b : bytes) {
        hash = (hash ^ b) * 0x100000001b3ull;
    }
    return hash;
}

// ProcessOutput into fresh buffers until none is left incomplete, appending what each holds.
inline HRESULT Drain(IMediaObject* dmo, std::vector<uint8_t>* output)
{
    for (int guard = 0; guard < 100000; ++guard) {
        test::CTestMediaBuffer buffer(kOutputBufferBytes);
        DMO_OUTPUT_DATA_BUFFER record{};
        record.pBuffer = &buffer;
        DWORD status = 0;
        const HRESULT hr = dmo->ProcessOutput(0, 1, &record, &status);
        if (FAILED(hr)) { return hr; }
        const std::vector<uint8_t> contents = buffer.Contents();
        output->insert(output->end(), contents.begin(), contents.end());
        if (hr == S_FALSE || (record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) == 0) {
            return S_OK;
        }
    }
    return E_FAIL;
}

// As a DirectShow connection does: the first offered output type the object accepts.
inline HRESULT ChooseOutputType(IMediaObject* dmo)
{
    for (DWORD index = 0;; ++index) {
        DMO_MEDIA_TYPE type{};
        HRESULT hr = dmo->GetOutputType(0, index, &type);
        if (FAILED(hr)) { return hr; } // DMO_E_NO_MORE_ITEMS when none fits
        hr = dmo->SetOutputType(0, &type, 0);
        MoFreeMediaType(&type);
        if (SUCCEEDED(hr)) { return hr; }
    }
}

// A host's run: the case's mode, its input type, the first offered output type it accepts, the
// input in slices (of kSliceFrames unless told) with the output drained after each, then
// Discontinuity and a last drain.
// Returns the first failure, with `where` naming the step.
inline HRESULT RunStream(IMediaObject* dmo, const StreamCase& c, const std::vector<uint8_t>& input,
                         std::vector<uint8_t>* output, std::string* where,
                         uint32_t sliceFrames = kSliceFrames)
{
    ISurroundDecoderSettings* settings = nullptr;
    HRESULT hr =
        dmo->QueryInterface(IID_ISurroundDecoderSettings, reinterpret_cast<void**>(&settings));
    *where = "settings";
    if (FAILED(hr)) { return hr; }
    hr = settings->SetMode(c.mode);
    settings->Release();
    if (FAILED(hr)) { return hr; }

    DMO_MEDIA_TYPE type{};
    *where = "input type";
    hr = MakeInputType(c, &type);
    if (SUCCEEDED(hr)) { hr = dmo->SetInputType(0, &type, 0); }
    MoFreeMediaType(&type);
    if (FAILED(hr)) { return hr; }
    *where = "output type";
    hr = ChooseOutputType(dmo);
    if (FAILED(hr)) { return hr; }

    const std::size_t sliceBytes = std::size_t{sliceFrames} * 2 * c.bits / 8;
    for (std::size_t at = 0; at < input.size(); at += sliceBytes) {
        const std::size_t bytes = std::min(sliceBytes, input.size() - at);
        test::CTestMediaBuffer* buffer = test::CTestMediaBuffer::New(static_cast<DWORD>(bytes));
        buffer->Fill(std::vector<uint8_t>(input.begin() + static_cast<std::ptrdiff_t>(at),
                                          input.begin() + static_cast<std::ptrdiff_t>(at + bytes)));
        *where = "ProcessInput";
        hr = dmo->ProcessInput(0, buffer, 0, 0, 0);
        buffer->Release();
        if (FAILED(hr)) { return hr; }
        *where = "ProcessOutput";
        hr = Drain(dmo, output);
        if (FAILED(hr)) { return hr; }
    }
    *where = "Discontinuity";
    hr = dmo->Discontinuity(0);
    if (FAILED(hr)) { return hr; }
    *where = "last ProcessOutput";
    return Drain(dmo, output);
}

// One line of tests/data/media_object_golden.txt: a case, the bytes delivered and their digest.
struct StreamGolden {
    StreamCase c;
    uint64_t outputBytes;
    uint64_t digest;
};

// The committed lines, in the order of StreamCases(); comment lines start with '#'.
inline std::vector<StreamGolden> ReadStreamGolden(const std::string& path)
{
    std::vector<StreamGolden> lines;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) { return lines; }
    char text[256];
    while (std::fgets(text, sizeof text, in) != nullptr) {
        if (text[0] == '#' || text[0] == '\n' || text[0] == '\r') { continue; }
        StreamGolden line{};
        unsigned long long bytes = 0;
        unsigned long long digest = 0;
        if (std::sscanf(text, "%u %u %d %llu %llx", &line.c.bits, &line.c.rateHz, &line.c.mode,
                        &bytes, &digest) != 5) {
            lines.clear();
            break;
        }
        line.outputBytes = bytes;
        line.digest = digest;
        lines.push_back(line);
    }
    std::fclose(in);
    return lines;
}

} // namespace sorvex::golden
