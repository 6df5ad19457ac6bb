// The operations of the stream state's parts that do more than clear fields: the owned areas and
// the converter's feed.
#include "media_object/stream_state.h"

#include "media_object/hx_sorvex.h"
#include "media_object/stream_rules.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

namespace
{

WAVEFORMATEX StereoPcmFormat(uint32_t rateHz, uint32_t bits) noexcept
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = rateHz;
    format.nBlockAlign = static_cast<WORD>(2 * bits / 8);
    format.nAvgBytesPerSec = rateHz * format.nBlockAlign;
    format.wBitsPerSample = static_cast<WORD>(bits);
    return format;
}

} // namespace

HRESULT CBlockAreas::Replace(uint32_t capacityBytes, uint32_t blockBytes) noexcept
{
    // Everything is obtained before anything is released, so a failure leaves the old areas.
    const uint32_t blocks = capacityBytes / blockBytes;
    std::unique_ptr<uint8_t[]> newBlockData(new (std::nothrow) uint8_t[capacityBytes]());
    std::array<std::unique_ptr<uint8_t[]>, kPlaneCount> newPlanes;
    for (std::unique_ptr<uint8_t[]>& plane : newPlanes) {
        plane.reset(new (std::nothrow) uint8_t[capacityBytes / 2]());
        if (plane == nullptr) { return E_OUTOFMEMORY; }
    }
    const std::size_t samples = static_cast<std::size_t>(blocks) * kBlockValues;
    std::unique_ptr<int32_t[]> newSampleWork(new (std::nothrow) int32_t[samples]());
    std::unique_ptr<int32_t[]> newPlaneWork(new (std::nothrow) int32_t[samples * 3]());
    if (newBlockData == nullptr || newSampleWork == nullptr || newPlaneWork == nullptr) {
        return E_OUTOFMEMORY;
    }
    blockData = std::move(newBlockData);
    planeBuffers = std::move(newPlanes);
    sampleWork = std::move(newSampleWork);
    planeWork = std::move(newPlaneWork);
    blockDataCapacity = capacityBytes;
    workBlocks = blocks;
    return S_OK;
}

void CBlockAreas::Clear() noexcept
{
    if (blockData != nullptr) { std::memset(blockData.get(), 0, blockDataCapacity); }
    for (std::unique_ptr<uint8_t[]>& plane : planeBuffers) {
        if (plane != nullptr) { std::memset(plane.get(), 0, blockDataCapacity / 2); }
    }
    blockDataCapacity = 0;
}

void CConverterFeed::Configure(uint32_t rateHz, uint32_t bits) noexcept
{
    const NormalizedRate rate = NormalizeRate(rateHz);
    const WAVEFORMATEX input = StereoPcmFormat(rateHz, bits);
    const WAVEFORMATEX output = StereoPcmFormat(rate.decodingRate, bits);
    // Taken down, the input goes through the stretched kernel (and hosts align on its delay).
    const int32_t stretch = sorvex::ConverterStretchesKernel(rateHz, rate.decodingRate) ? 1 : 0;
    converter.Setup(&input, &output, stretch);
    converterRate = rateHz;
    converterBits = bits;
}

void CConverterFeed::TakeUp(uint32_t rateHz, uint32_t bits) noexcept
{
    if (!IsSetUpFor(rateHz, bits)) { ForgetCounts(); }
    Configure(rateHz, bits);
}

void CConverterFeed::Restart() noexcept
{
    converter.Reset();
    if (converterRate != 0) { Configure(converterRate, converterBits); }
    ForgetCounts();
}

void CConverterFeed::DropCarry() noexcept
{
    converterCarry.fill(0);
    converterCarryBytes = 0;
}

void CConverterFeed::ForgetCounts() noexcept
{
    converterFramesIn = 0;
    converterFramesOut = 0;
    DropCarry();
}

HRESULT CConverterFeed::CompleteCarriedFrame(const uint8_t* data, uint32_t completing,
                                             uint32_t frameBytes, uint8_t* out, uint32_t capacity,
                                             uint32_t* written) noexcept
{
    *written = 0;
    const bool completesFrame =
        converterCarryBytes != 0 && converterCarryBytes + completing == frameBytes;
    std::memcpy(converterCarry.data() + converterCarryBytes, data, completing);
    converterCarryBytes += completing;
    if (!completesFrame) { return S_OK; }
    *written = capacity;
    uint32_t consumed = 0;
    const HRESULT hr =
        converter.Convert(converterCarry.data(), frameBytes, out, written, &consumed);
    if (FAILED(hr)) { return hr; }
    converterFramesIn += consumed / frameBytes;
    converterCarryBytes = 0;
    return S_OK;
}

HRESULT CConverterFeed::ConvertBody(const uint8_t* body, uint32_t bytes, uint32_t frameBytes,
                                    uint8_t* out, uint32_t capacity, uint32_t* written) noexcept
{
    *written = 0;
    if (bytes == 0) { return S_OK; }
    *written = capacity;
    uint32_t consumed = 0;
    const HRESULT hr = converter.Convert(body, bytes, out, written, &consumed);
    if (FAILED(hr)) { return hr; }
    converterFramesIn += consumed / frameBytes;
    // Whole frames are always taken; what is left is less than a frame and waits here.
    const uint32_t left = bytes - consumed;
    assert(converterCarryBytes == 0 && left < frameBytes);
    converterCarryBytes = std::min<uint32_t>(left, frameBytes - 1);
    std::memcpy(converterCarry.data(), body + consumed, converterCarryBytes);
    return S_OK;
}
