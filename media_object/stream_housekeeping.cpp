// Stream housekeeping of CHxSorvex: construction and teardown, sizes, latency, Flush and
// Discontinuity.
#include "media_object/hx_sorvex.h"
#include "media_object/stream_rules.h"

namespace
{

// 100 ms of the stream in bytes, in whole input blocks; fallback when blockBytes is 0 or the
// count is implausibly large.
DWORD BufferSizeOf100Ms(const DMO_MEDIA_TYPE* type, uint32_t blockBytes, double countLimit,
                        uint32_t fallbackCount) noexcept
{
    const WAVEFORMATEX format = WaveFormatOf(type);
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

// The alignment offered for the buffers of a decoded stream. DirectShow's allocators take only a
// power of two, so a 384-byte block (24 bits) is offered as its largest power-of-two divisor, 128;
// every buffer of whole blocks is still a multiple of it. 8, 16 and 32 bits give their block size.
DWORD BufferAlignmentOf(uint32_t blockBytes) noexcept
{
    return blockBytes & (~blockBytes + 1u);
}

DWORD FrameBytesOf(const DMO_MEDIA_TYPE* type) noexcept
{
    const WAVEFORMATEX format = WaveFormatOf(type);
    return static_cast<DWORD>(format.wBitsPerSample) * format.nChannels / 8;
}

} // namespace

CHxSorvex::CHxSorvex() noexcept
{
    InitializeCriticalSection(&objectLock);
    feed.converter.Reset();
}

CHxSorvex::~CHxSorvex()
{
    DoFreeStreamingResources();
    feed.converter.Reset();
    held.Release();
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
    if (settings.mode == sorvex::kPassThroughMode) {
        *size = FrameBytesOf(InputType());
        *alignment = 1;
        return S_OK;
    }
    *size = BufferSizeOf100Ms(InputType(), stream.blockBytes, 2000.0, 200);
    *alignment = BufferAlignmentOf(stream.blockBytes);
    return S_OK;
}

HRESULT CHxSorvex::DoGetOutputSizeInfo(DWORD, DWORD* size, DWORD* alignment) noexcept
{
    if (settings.mode == sorvex::kPassThroughMode) {
        *size = FrameBytesOf(OutputType());
        *alignment = 1;
        return S_OK;
    }
    // blockBytes is the input block size; the count comes from the output type.
    *size = BufferSizeOf100Ms(OutputType(), stream.blockBytes, 12000.0, 600);
    *alignment = BufferAlignmentOf(stream.blockBytes);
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
    // Nothing fed since the last restart owes output: the decoder restarts, and a part-frame
    // waiting for the converter is no sample.
    delivery.blocksDecoded = false;
    ReconfigureDecoder();
    feed.DropCarry();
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
    delivery.blocksDecoded = false;
    return S_OK;
}

void CHxSorvex::DropStreamData() noexcept
{
    // Everything a stream carries goes; the converter's held and owed frames too, so that a
    // later drain cannot bring them back.
    held.Release();
    carried.Empty();
    areas.Clear();
    delivery.Empty();
    timing.Empty();
    draining = false;
    feed.Restart();
}
