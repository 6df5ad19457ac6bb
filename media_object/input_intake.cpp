// Input intake of CHxSorvex: rate conversion and framing of the input into whole decoder blocks.
#include "media_object/hx_sorvex.h"
#include "media_object/stream_rules.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

HRESULT CHxSorvex::DoAcceptingInput(DWORD) noexcept
{
    return IntakeInProgress() ? S_FALSE : S_OK;
}

HRESULT CHxSorvex::DoProcessInput(DWORD, IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME time,
                                  REFERENCE_TIME) noexcept
{
    if (buffer == nullptr) { return E_POINTER; }
    BYTE* data = nullptr;
    DWORD length = 0;
    HRESULT hr = buffer->GetBufferAndLength(&data, &length);
    if (FAILED(hr)) { return hr; }
    if (length == 0) { return S_FALSE; }
    DWORD maxLength = 0;
    hr = buffer->GetMaxLength(&maxLength);
    if (FAILED(hr)) { return hr; }
    // A length past the buffer's own size would have intake (or the pass-through copy) read
    // memory that is not the buffer's.
    if (length > maxLength) { return E_INVALIDARG; }
    if (data == nullptr) { return E_POINTER; } // claims bytes but has no memory to read

    uint8_t* readFrom = data; // what pass-through delivers, straight from the buffer
    if (IsDecoding()) {
        const uint8_t* framed = data;
        uint32_t framedLength = length;
        std::unique_ptr<uint8_t[]> converted; // lives for this intake only
        if (!NormalizeRate(stream.streamRate).supported) {
            hr = ConvertIntake(data, length, &converted, &framedLength);
            if (FAILED(hr)) { return hr; }
            framed = converted.get();
        }
        hr = FrameIntake(framed, framedLength);
        if (FAILED(hr)) { return hr; }
        // A converted copy is gone with this call; unconverted data stays readable in the held
        // buffer.
        if (converted != nullptr) { readFrom = nullptr; }
    }

    buffer->AddRef();
    held.Release();
    held.heldInput = buffer;
    held.inputData = readFrom;
    held.inputLength = readFrom == nullptr ? 0 : length;
    if ((flags & DMO_INPUT_DATA_BUFFERF_TIME) != 0) {
        timing.timeStamp = time;
        timing.timeStampValid = true;
    } else {
        timing.timeStampValid = false;
    }
    return S_OK;
}

HRESULT CHxSorvex::ConvertIntake(const uint8_t* data, uint32_t length,
                                 std::unique_ptr<uint8_t[]>* converted,
                                 uint32_t* convertedLength) noexcept
{
    // The output check may have run before this input type was accepted (in pass-through, say);
    // the converter then still has another stream's formats.
    if (!feed.IsSetUpFor(stream.streamRate, stream.sampleBits)) {
        feed.TakeUp(stream.streamRate, stream.sampleBits);
    }
    // A part-frame carried from the last buffer is completed from the front of this one and
    // converted first; the rest of this buffer follows, and its own trailing part-frame waits.
    const uint32_t frameBytes = 2 * stream.sampleBits / 8;
    const uint32_t completing =
        feed.converterCarryBytes == 0 ? 0 : std::min(length, frameBytes - feed.converterCarryBytes);
    const bool completesFrame =
        feed.converterCarryBytes != 0 && feed.converterCarryBytes + completing == frameBytes;
    const uint32_t bodyBytes = length - completing;

    uint32_t headBound = 0;
    uint32_t bodyBound = 0;
    if (completesFrame) { feed.converter.GetMaxOutputSize(frameBytes, &headBound); }
    feed.converter.GetMaxOutputSize(bodyBytes, &bodyBound);
    const uint64_t bound = static_cast<uint64_t>(headBound) + bodyBound;
    if (bound > std::numeric_limits<uint32_t>::max()) { return E_OUTOFMEMORY; }
    converted->reset(new (std::nothrow) uint8_t[bound]);
    if (*converted == nullptr) { return E_OUTOFMEMORY; }
    // Room for the largest framing this intake can need is taken before the converter moves on,
    // so a failure leaves the stream exactly where it was.
    const uint64_t most = carried.remainderBytes + bound;
    HRESULT hr = ReserveBlockBytes(most - most % stream.blockBytes);
    if (FAILED(hr)) { return hr; }

    uint32_t headWritten = 0;
    hr = feed.CompleteCarriedFrame(data, completing, frameBytes, converted->get(), headBound,
                                   &headWritten);
    if (FAILED(hr)) { return hr; }
    uint32_t bodyWritten = 0;
    hr = feed.ConvertBody(data + completing, bodyBytes, frameBytes, converted->get() + headWritten,
                          bodyBound, &bodyWritten);
    if (FAILED(hr)) { return hr; }
    const uint32_t written = headWritten + bodyWritten;
    feed.converterFramesOut += written / frameBytes;
    *convertedLength = written;
    return S_OK;
}

HRESULT CHxSorvex::FrameIntake(const uint8_t* data, uint32_t length) noexcept
{
    const uint64_t total = static_cast<uint64_t>(carried.remainderBytes) + length;
    const uint32_t rest = static_cast<uint32_t>(total % stream.blockBytes);
    const uint64_t whole = total - rest;
    if (whole == 0) {
        std::memcpy(carried.remainder.data() + carried.remainderBytes, data, length);
        carried.remainderBytes = static_cast<uint32_t>(total);
        delivery.blockDataBytes = 0;
        return S_OK;
    }
    const HRESULT hr = ReserveBlockBytes(whole);
    if (FAILED(hr)) { return hr; }
    // The carried frames come first: the blocks of consecutive intakes form one gapless stream.
    const uint32_t fromInput = static_cast<uint32_t>(whole) - carried.remainderBytes;
    std::memcpy(areas.blockData.get(), carried.remainder.data(), carried.remainderBytes);
    std::memcpy(areas.blockData.get() + carried.remainderBytes, data, fromInput);
    delivery.blockDataBytes = static_cast<uint32_t>(whole);
    delivery.frameCount = delivery.blockDataBytes / (2 * stream.sampleBits / 8);
    std::memcpy(carried.remainder.data(), data + fromInput, rest);
    carried.remainderBytes = rest;
    return S_OK;
}

HRESULT CHxSorvex::ReserveBlockBytes(uint64_t wholeBytes) noexcept
{
    if (wholeBytes <= areas.blockDataCapacity) { return S_OK; }
    if (wholeBytes > std::numeric_limits<uint32_t>::max()) { return E_OUTOFMEMORY; }
    // Grows to exactly what the intake needs, never more.
    return areas.Replace(static_cast<uint32_t>(wholeBytes), stream.blockBytes);
}
