// Stream state of CHxSorvex: construction and teardown, sizes, latency, Flush, Discontinuity and
// the owned areas.
#include "stream/media_object.h"
#include "stream/stream_rules.h"

#include <cstring>
#include <new>

namespace
{

// 100 ms of the stream in bytes, in whole input blocks; fallback when blockBytes is 0 or the
// count is implausibly large.
DWORD BufferSizeOf100Ms(const DMO_MEDIA_TYPE* type, uint32_t blockBytes, double countLimit,
                        uint32_t fallbackCount) noexcept
{
    WAVEFORMATEX format{};
    if (type != nullptr && type->pbFormat != nullptr && type->cbFormat >= sizeof(format)) {
        std::memcpy(&format, type->pbFormat, sizeof(format));
    }
    uint32_t count = fallbackCount;
    if (blockBytes != 0) {
        const double exact = static_cast<double>(format.wBitsPerSample) *
                             static_cast<double>(format.nSamplesPerSec) *
                             static_cast<double>(format.nChannels) * 0.0125 /
                             static_cast<double>(blockBytes);
        // Truncated toward zero first, then compared: 2000.5 still counts as 2000.
        if (exact < countLimit + 1.0) { count = static_cast<uint32_t>(exact); }
    }
    return blockBytes * count;
}

DWORD FrameBytesOf(const DMO_MEDIA_TYPE* type) noexcept
{
    WAVEFORMATEX format{};
    if (type != nullptr && type->pbFormat != nullptr && type->cbFormat >= sizeof(format)) {
        std::memcpy(&format, type->pbFormat, sizeof(format));
    }
    return static_cast<DWORD>(format.wBitsPerSample) * format.nChannels / 8;
}

} // namespace

CHxSorvex::CHxSorvex() noexcept
{
    InitializeCriticalSection(&objectLock);
    converter.Reset();
}

CHxSorvex::~CHxSorvex()
{
    DoFreeStreamingResources();
    converter.Reset();
    ReleaseHeldInput();
    if (marshaler != nullptr) {
        IUnknown* const last = marshaler;
        marshaler = nullptr;
        last->Release();
    }
    DeleteCriticalSection(&objectLock);
}

HRESULT CHxSorvex::DoGetInputSizeInfo(DWORD, DWORD* size, DWORD* lookahead,
                                      DWORD* alignment) noexcept
{
    *lookahead = 0;
    if (mode == -1) {
        *size = FrameBytesOf(InputType());
        *alignment = 1;
        return S_OK;
    }
    *size = BufferSizeOf100Ms(InputType(), blockBytes, 2000.0, 200);
    *alignment = blockBytes;
    return S_OK;
}

HRESULT CHxSorvex::DoGetOutputSizeInfo(DWORD, DWORD* size, DWORD* alignment) noexcept
{
    if (mode == -1) {
        *size = FrameBytesOf(OutputType());
        *alignment = 1;
        return S_OK;
    }
    // blockBytes is the input block size; the count comes from the output type.
    *size = BufferSizeOf100Ms(OutputType(), blockBytes, 12000.0, 600);
    *alignment = blockBytes;
    return S_OK;
}

HRESULT CHxSorvex::DoGetInputMaxLatency(DWORD, REFERENCE_TIME* latency) noexcept
{
    *latency = 30;
    return S_OK;
}

HRESULT CHxSorvex::DoSetInputMaxLatency(DWORD, REFERENCE_TIME) noexcept
{
    return E_NOTIMPL;
}

HRESULT CHxSorvex::DoDiscontinuity(DWORD) noexcept
{
    // Hosts call Discontinuity at the end of a stream and then pull until nothing is
    // incomplete: what the decoder, the carried block and the converter still hold comes out.
    if (IsDecoding() && HasPendingFrames()) { return StartDrain(); }
    blocksDecoded = 0;
    ReconfigureDecoder();
    // Nothing fed since the last restart owes output; a part-frame waiting for the converter is
    // no sample, and the next segment starts on a frame.
    converterCarry.fill(0);
    converterCarryBytes = 0;
    return S_OK;
}

HRESULT CHxSorvex::DoFlush() noexcept
{
    ReconfigureDecoder();
    DropStreamData();
    return S_OK;
}

HRESULT CHxSorvex::DoAllocateStreamingResources() noexcept
{
    return S_OK;
}

HRESULT CHxSorvex::DoFreeStreamingResources() noexcept
{
    blocksDecoded = 0;
    return S_OK;
}

void CHxSorvex::ReleaseHeldInput() noexcept
{
    if (heldInput == nullptr) { return; }
    IMediaBuffer* const buffer = heldInput;
    heldInput = nullptr;
    buffer->Release();
}

void CHxSorvex::DropStreamData() noexcept
{
    blocksDecoded = 0;
    ReleaseHeldInput();
    inputData = nullptr; // pointed into the released buffer
    inputLength = 0;
    remainder.fill(0);
    if (blockData != nullptr) { std::memset(blockData.get(), 0, blockDataCapacity); }
    for (std::unique_ptr<uint8_t[]>& plane : planeBuffers) {
        if (plane != nullptr) { std::memset(plane.get(), 0, blockDataCapacity / 2); }
    }
    remainderBytes = 0;
    blockDataBytes = 0;
    frameCount = 0;
    framesDelivered = 0;
    // The areas stay; the next intake with a whole block allocates afresh at the size it needs.
    blockDataCapacity = 0;
    timeStamp = 0;
    timeStampValid = 0;
    draining = 0; // a drained tail goes with the rest
    // What the converter holds or owes is stream data too: a later drain must not bring it back.
    RestartConverter();
}

HRESULT CHxSorvex::ReplaceAreas(uint32_t capacityBytes) noexcept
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
