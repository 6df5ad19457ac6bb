// Helpers of the media object tests: a host that negotiates types, feeds input buffers and drains
// output buffers, seeded PCM, and a reference decode straight through CSurroundDecoder.
#pragma once

#include "decoder/surround_decoder.h"
#include "media_object/hx_sorvex.h"
#include "platform/platform.h"
#include "tests/support/test_signals.h"
#include "tools/support/pcm_wave_format.h"
#include "tools/support/test_media_buffer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

namespace sorvex::test
{

constexpr uint32_t kFramesPerBlock = 64;
constexpr uint32_t kDecoderDelayFrames = 960;

// Output channels and default plane per position, by mode % 4 (plane order FL, FR, LS, RS, C, BS).
inline uint32_t ChannelsOfMode(int32_t mode)
{
    return 6 - static_cast<uint32_t>(mode % 4);
}
inline std::vector<uint32_t> DefaultPlaneOrder(uint32_t channels)
{
    switch (channels) {
    case 6:
        return {0, 1, 4, 2, 3, 5};
    case 5:
        return {0, 1, 4, 2, 3};
    case 4:
        return {0, 1, 2, 3};
    default:
        return {0, 1, 4};
    }
}

// A media type with its own format block; pbFormat is re-pointed on every Get().
class CTypeRecord
{
public:
    CTypeRecord(const GUID& subtype, const GUID& formattype, std::vector<uint8_t> formatBytes)
        : format(std::move(formatBytes))
    {
        std::memset(&type, 0, sizeof(type));
        type.majortype = MEDIATYPE_Audio;
        type.subtype = subtype;
        type.formattype = formattype;
        type.cbFormat = static_cast<ULONG>(format.size());
    }
    const DMO_MEDIA_TYPE* Get()
    {
        type.pbFormat = format.empty() ? nullptr : format.data();
        return &type;
    }
    DMO_MEDIA_TYPE& Record() { return type; }
    std::vector<uint8_t>& Format() { return format; }

private:
    DMO_MEDIA_TYPE type;
    std::vector<uint8_t> format;
};

inline std::vector<uint8_t> BytesOf(const void* record, std::size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(record);
    return std::vector<uint8_t>(bytes, bytes + size);
}

// Plain WAVEFORMATEX PCM input of the given shape.
inline CTypeRecord PcmType(WORD bits, DWORD rateHz, WORD channels = 2, WORD tag = WAVE_FORMAT_PCM,
                           const GUID& subtype = MEDIASUBTYPE_PCM)
{
    const WAVEFORMATEX format = MakeWaveFormat(tag, channels, rateHz, bits);
    return CTypeRecord(subtype, FORMAT_WaveFormatEx, BytesOf(&format, sizeof(format)));
}

inline CTypeRecord ExtensibleType(WORD channels, WORD bits, DWORD rateHz, DWORD mask,
                                  const GUID& subFormat = KSDATAFORMAT_SUBTYPE_PCM)
{
    const WAVEFORMATEXTENSIBLE format =
        MakeExtensibleFormat(channels, rateHz, bits, mask, subFormat);
    return CTypeRecord(MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, BytesOf(&format, sizeof(format)));
}

inline WAVEFORMATEXTENSIBLE ReadExtensible(const DMO_MEDIA_TYPE& type)
{
    WAVEFORMATEXTENSIBLE format{};
    std::memcpy(&format, type.pbFormat, std::min<std::size_t>(type.cbFormat, sizeof(format)));
    return format;
}

// Owns an object created through CreateInstance and its settings interface; the destructor
// checks that the last release really is the last.
class CHostedObject
{
public:
    CHostedObject()
    {
        void* out = nullptr;
        EXPECT_EQ(CHxSorvex::CreateInstance(nullptr, IID_IMediaObject, &out), S_OK);
        dmo = static_cast<IMediaObject*>(out);
        out = nullptr;
        EXPECT_EQ(dmo->QueryInterface(IID_ISurroundDecoderSettings, &out), S_OK);
        settings = static_cast<ISurroundDecoderSettings*>(out);
    }
    ~CHostedObject()
    {
        settings->Release();
        EXPECT_EQ(dmo->Release(), 0u) << "a reference to the object leaked";
    }
    CHostedObject(const CHostedObject&) = delete;
    CHostedObject& operator=(const CHostedObject&) = delete;

    IMediaObject* operator->() const { return dmo; }
    IMediaObject* Dmo() const { return dmo; }
    ISurroundDecoderSettings* Settings() const { return settings; }

    // Mode first (it drops stream data), then the input type, then the decoding output type.
    void Negotiate(int32_t mode, WORD bits, DWORD rateHz, DWORD outputRateHz = 0)
    {
        ASSERT_EQ(settings->SetMode(mode), S_OK);
        CTypeRecord input = PcmType(bits, rateHz);
        ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
        const WORD channels = static_cast<WORD>(ChannelsOfMode(mode));
        CTypeRecord output =
            ExtensibleType(channels, bits, outputRateHz == 0 ? rateHz : outputRateHz, 0x137);
        ASSERT_EQ(dmo->SetOutputType(0, output.Get(), 0), S_OK);
    }

    // Mode -1 with the same plain type on both sides.
    void NegotiatePassThrough(WORD bits, DWORD rateHz, WORD channels = 2)
    {
        ASSERT_EQ(settings->SetMode(-1), S_OK);
        CTypeRecord type = PcmType(bits, rateHz, channels);
        ASSERT_EQ(dmo->SetInputType(0, type.Get(), 0), S_OK);
        ASSERT_EQ(dmo->SetOutputType(0, type.Get(), 0), S_OK);
    }

    HRESULT Feed(const std::vector<uint8_t>& bytes, DWORD flags = 0, REFERENCE_TIME time = 0)
    {
        CTestMediaBuffer* buffer = CTestMediaBuffer::New(static_cast<DWORD>(bytes.size()));
        buffer->Fill(bytes);
        const HRESULT hr = dmo->ProcessInput(0, buffer, flags, time, 0);
        buffer->Release();
        return hr;
    }

    // One ProcessOutput into a fresh buffer of `capacity` bytes; returns what it wrote.
    struct OutputCall {
        HRESULT hr;
        DWORD status;
        REFERENCE_TIME time;
        REFERENCE_TIME length;
        std::vector<uint8_t> bytes;
    };
    OutputCall Pull(DWORD capacity)
    {
        CTestMediaBuffer buffer(capacity);
        DMO_OUTPUT_DATA_BUFFER record = MakeOutputRecord(&buffer);
        DWORD status = 0;
        OutputCall call;
        call.hr = dmo->ProcessOutput(0, 1, &record, &status);
        call.status = record.dwStatus;
        call.time = record.rtTimestamp;
        call.length = record.rtTimelength;
        call.bytes = buffer.Contents();
        EXPECT_EQ(buffer.RefCount(), 1) << "the output buffer was not given back";
        return call;
    }

    // ProcessOutput until a call leaves no buffer incomplete; everything written, in order.
    std::vector<uint8_t> PullAll(DWORD capacity)
    {
        std::vector<uint8_t> all;
        for (int guard = 0; guard < 100000; ++guard) {
            const OutputCall call = Pull(capacity);
            if (FAILED(call.hr)) {
                ADD_FAILURE() << "ProcessOutput failed: " << std::hex << call.hr;
                return all;
            }
            all.insert(all.end(), call.bytes.begin(), call.bytes.end());
            if (call.hr == S_FALSE || (call.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) == 0) {
                return all;
            }
        }
        ADD_FAILURE() << "the delivery never completed";
        return all;
    }

    // Feeds the stream in buffers of `sliceBytes`, pulling each intake out into buffers of
    // `outputBytes`; then Discontinuity and pulls until nothing is incomplete. The object
    // accepts input again at the end.
    std::vector<uint8_t> StreamAndDrain(const std::vector<uint8_t>& input, std::size_t sliceBytes,
                                        DWORD outputBytes)
    {
        std::vector<uint8_t> out;
        for (std::size_t at = 0; at < input.size(); at += sliceBytes) {
            const std::size_t end = std::min(input.size(), at + sliceBytes);
            EXPECT_EQ(Feed(std::vector<uint8_t>(input.begin() + static_cast<long>(at),
                                                input.begin() + static_cast<long>(end))),
                      S_OK);
            const std::vector<uint8_t> part = PullAll(outputBytes);
            out.insert(out.end(), part.begin(), part.end());
        }
        EXPECT_EQ(dmo->Discontinuity(0), S_OK);
        const std::vector<uint8_t> tail = PullAll(outputBytes);
        out.insert(out.end(), tail.begin(), tail.end());
        EXPECT_TRUE(Accepting());
        return out;
    }

    bool Accepting()
    {
        DWORD flags = 0;
        EXPECT_EQ(dmo->GetInputStatus(0, &flags), S_OK);
        return (flags & DMO_INPUT_STATUSF_ACCEPT_DATA) != 0;
    }

private:
    IMediaObject* dmo = nullptr;
    ISurroundDecoderSettings* settings = nullptr;
};

// Signed sample values (at the input's own scale) to little-endian PCM of a width.
inline std::vector<uint8_t> ToPcm(const std::vector<int32_t>& values, uint32_t bits)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(values.size() * bits / 8);
    for (const int32_t v : values) {
        const auto u = static_cast<uint32_t>(v);
        switch (bits) {
        case 8:
            bytes.push_back(static_cast<uint8_t>(v + 128));
            break;
        case 16:
            bytes.push_back(static_cast<uint8_t>(u & 0xFF));
            bytes.push_back(static_cast<uint8_t>((u >> 8) & 0xFF));
            break;
        case 24:
            bytes.push_back(static_cast<uint8_t>(u & 0xFF));
            bytes.push_back(static_cast<uint8_t>((u >> 8) & 0xFF));
            bytes.push_back(static_cast<uint8_t>((u >> 16) & 0xFF));
            break;
        default:
            for (int shift = 0; shift < 32; shift += 8) {
                bytes.push_back(static_cast<uint8_t>((u >> shift) & 0xFF));
            }
            break;
        }
    }
    return bytes;
}

// Little-endian PCM of a width back to signed values (24-bit as a 24-bit value, not times 256).
inline std::vector<int32_t> FromPcm(const std::vector<uint8_t>& bytes, uint32_t bits)
{
    const uint32_t size = bits / 8;
    std::vector<int32_t> values(bytes.size() / size);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const uint8_t* b = bytes.data() + i * size;
        switch (bits) {
        case 8:
            values[i] = static_cast<int32_t>(b[0]) - 128;
            break;
        case 16:
            values[i] = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
            break;
        case 24:
            values[i] = static_cast<int32_t>(static_cast<uint32_t>(b[0] << 8) |
                                             static_cast<uint32_t>(b[1] << 16) |
                                             (static_cast<uint32_t>(b[2]) << 24)) /
                        256;
            break;
        default:
            values[i] = static_cast<int32_t>(
                static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
            break;
        }
    }
    return values;
}

// Six planes straight from a fresh decoder: the whole blocks of `stereo` (decoder scale).
using ReferencePlanes = std::array<std::vector<int32_t>, 6>;
inline ReferencePlanes ReferenceDecode(const std::vector<int32_t>& stereo, int32_t rateKHz,
                                       int32_t mode)
{
    auto decoder = std::make_unique<CSurroundDecoder>();
    EXPECT_EQ(decoder->Configure(rateKHz, mode), S_OK);
    const std::size_t blocks = stereo.size() / (2 * kFramesPerBlock);
    ReferencePlanes planes;
    for (auto& plane : planes) {
        plane.assign(blocks * kFramesPerBlock, 0);
    }
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t at = b * kFramesPerBlock;
        EXPECT_EQ(decoder->DecodeBlock(stereo.data() + 2 * at, planes[0].data() + at,
                                       planes[1].data() + at, planes[2].data() + at,
                                       planes[3].data() + at, planes[4].data() + at,
                                       planes[5].data() + at),
                  S_OK);
    }
    return planes;
}

// Interleaves reference planes in a route, limited to the range of `bits` (24-bit keeps bits 8
// to 31, that is the value / 256 rounded toward minus infinity).
inline std::vector<int32_t> Interleave(const ReferencePlanes& planes,
                                       const std::vector<uint32_t>& route, uint32_t bits)
{
    const std::size_t frames = planes[0].size();
    std::vector<int32_t> out;
    out.reserve(frames * route.size());
    for (std::size_t i = 0; i < frames; ++i) {
        for (const uint32_t plane : route) {
            const int32_t v = planes[plane][i];
            switch (bits) {
            case 8:
                out.push_back(std::clamp(v, -128, 127));
                break;
            case 16:
                out.push_back(std::clamp(v, -32768, 32767));
                break;
            case 24:
                out.push_back(v >> 8);
                break;
            default:
                out.push_back(v);
                break;
            }
        }
    }
    return out;
}

// Names the first differing element, so a framing fault shows where it starts.
template <class T>
void ExpectSameSamples(const std::vector<T>& actual, const std::vector<T>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            ADD_FAILURE() << "first difference at element " << i << ": " << +actual[i]
                          << " instead of " << +expected[i];
            return;
        }
    }
}

} // namespace sorvex::test
