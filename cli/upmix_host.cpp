// The host side of one Sorvex media object: creation through the entry points, negotiation,
// streaming through ProcessInput/ProcessOutput, and the alignment of the output.
#include "cli/upmix_host.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sorvex/decoding.h>
#include <sorvex/pcm_samples.h>
#include <vector>

namespace sorvex::cli
{

// A plain memory buffer with the counted lifetime the object expects. The host owns it; the
// object only borrows references while it works on the data.
class CHostBuffer final : public IMediaBuffer
{
public:
    explicit CHostBuffer(std::size_t capacity) : bytes(capacity) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr) { return E_POINTER; }
        if (iid == IID_IUnknown || iid == IID_IMediaBuffer) {
            *out = static_cast<IMediaBuffer*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
    HRESULT STDMETHODCALLTYPE SetLength(DWORD length) override
    {
        if (length > bytes.size()) { return E_INVALIDARG; }
        used = length;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* length) override
    {
        if (length == nullptr) { return E_POINTER; }
        *length = static_cast<DWORD>(bytes.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** data, DWORD* length) override
    {
        if (data != nullptr) { *data = bytes.data(); }
        if (length != nullptr) { *length = used; }
        return S_OK;
    }

    uint8_t* Data() { return bytes.data(); }
    DWORD Used() const { return used; }
    // References the object still holds besides the host's own.
    LONG BorrowedReferences() const { return references - 1; }

private:
    std::vector<uint8_t> bytes;
    DWORD used = 0;
    std::atomic<LONG> references{1}; // the host's
};

namespace
{

std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

} // namespace

CUpmixHost::CUpmixHost() = default;

CUpmixHost::~CUpmixHost()
{
    // The object releases any buffer it still holds when it goes; the buffers outlive it.
    if (settings != nullptr) { settings->Release(); }
    if (object != nullptr) { object->Release(); }
}

std::string CUpmixHost::Open(const DecodeSettings& wanted, const PcmFormat& format)
{
    input = format;
    std::string failure = CreateObject();
    if (failure.empty()) { failure = ApplySettings(wanted); }
    if (failure.empty()) { failure = NegotiateInput(); }
    if (failure.empty()) { failure = NegotiateOutput(); }
    if (failure.empty()) { failure = SizeBuffers(); }
    return failure;
}

std::string CUpmixHost::CreateObject()
{
    IClassFactory* factory = nullptr;
    HRESULT hr =
        DllGetClassObject(CLSID_HxSorvex, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) { return "the Sorvex library gave no class factory (" + Hex(hr) + ")"; }
    hr = factory->CreateInstance(nullptr, IID_IMediaObject, reinterpret_cast<void**>(&object));
    factory->Release();
    if (FAILED(hr)) { return "the Sorvex object could not be created (" + Hex(hr) + ")"; }
    hr = object->QueryInterface(IID_ISurroundDecoderSettings, reinterpret_cast<void**>(&settings));
    if (FAILED(hr)) { return "the Sorvex object has no settings interface (" + Hex(hr) + ")"; }
    return "";
}

std::string CUpmixHost::ApplySettings(const DecodeSettings& wanted)
{
    // The centre spread reaches the decoder when it is next configured, which SetMode does; the
    // mode decides how the input type is judged, so both come before the types.
    settings->SetCenterSpread(wanted.centerSpread);
    HRESULT hr = settings->SetMode(wanted.mode);
    if (FAILED(hr)) { return "mode " + std::to_string(wanted.mode) + " refused (" + Hex(hr) + ")"; }
    if (wanted.hasSpeakerMap) {
        std::array<uint32_t, 6> map = wanted.speakerMap; // the object rewrites its argument
        hr = settings->SetSpeakerMap(1, map.data());
        if (FAILED(hr)) { return "the speaker map does not fit the layout (" + Hex(hr) + ")"; }
    }
    decoding = wanted.mode != kPassThroughMode;
    return "";
}

std::string CUpmixHost::NegotiateInput()
{
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = input.channels;
    wave.nSamplesPerSec = input.rate;
    wave.wBitsPerSample = input.bits;
    wave.nBlockAlign = static_cast<WORD>(InputFrameBytes());
    wave.nAvgBytesPerSec = input.rate * wave.nBlockAlign;
    DMO_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.bFixedSizeSamples = TRUE;
    type.lSampleSize = wave.nBlockAlign;
    type.formattype = FORMAT_WaveFormatEx;
    type.cbFormat = sizeof wave;
    type.pbFormat = reinterpret_cast<BYTE*>(&wave);
    if (FAILED(object->SetInputType(0, &type, 0))) {
        return "sample rate " + std::to_string(input.rate) + " Hz is not supported (" +
               std::to_string(kLowestInputRate) + " to " + std::to_string(kHighestInputRate) +
               " Hz are)";
    }
    return "";
}

std::string CUpmixHost::NegotiateOutput()
{
    // The object offers one output type per channel count; the mode takes exactly one of them.
    bool accepted = false;
    for (DWORD index = 0; !accepted; ++index) {
        DMO_MEDIA_TYPE offered{};
        if (object->GetOutputType(0, index, &offered) != S_OK) { break; }
        WAVEFORMATEXTENSIBLE extensible{};
        std::memcpy(&extensible, offered.pbFormat,
                    std::min<std::size_t>(offered.cbFormat, sizeof extensible));
        if (object->SetOutputType(0, &offered, 0) == S_OK) {
            accepted = true;
            output.format = {extensible.Format.nSamplesPerSec, extensible.Format.nChannels,
                             extensible.Format.wBitsPerSample};
            const bool hasMask = extensible.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
                                 offered.cbFormat >= sizeof extensible;
            output.channelMask = hasMask ? extensible.dwChannelMask : 0;
        }
        MoFreeMediaType(&offered);
    }
    if (!accepted) { return "no output type of the mode was accepted"; }
    converting = decoding && output.format.rate != input.rate;
    if (converting) { converterAlignment = AlignToConverter(input.rate, output.format.rate); }

    // Configures the decoder for the negotiated rate: a type change alone does not.
    const HRESULT hr = object->Flush();
    if (FAILED(hr)) { return "the object could not start the stream (" + Hex(hr) + ")"; }
    return "";
}

std::string CUpmixHost::SizeBuffers()
{
    DWORD inputBytes = 0, lookahead = 0, alignment = 0;
    HRESULT hr = object->GetInputSizeInfo(0, &inputBytes, &lookahead, &alignment);
    if (FAILED(hr)) { return "the object gave no input size (" + Hex(hr) + ")"; }
    const uint32_t inputFrameBytes = InputFrameBytes();
    chunkFrames = std::max<uint32_t>(inputBytes / inputFrameBytes, 64);
    DWORD outputBytes = 0;
    hr = object->GetOutputSizeInfo(0, &outputBytes, &alignment);
    if (FAILED(hr)) { return "the object gave no output size (" + Hex(hr) + ")"; }
    // Room for all one intake gives (converted rates give more frames than went in), so that
    // one ProcessOutput call usually takes it.
    const uint64_t outputFrameBytes = output.format.channels * output.format.bits / 8u;
    const uint64_t intakeFrames =
        (uint64_t{chunkFrames} + converterAlignment.leadFrames) * output.format.rate / input.rate +
        1024;
    const std::size_t outputCapacity =
        static_cast<std::size_t>(std::max<uint64_t>(outputBytes, intakeFrames * outputFrameBytes));
    inputBuffer = std::make_unique<CHostBuffer>(
        std::size_t{std::max(chunkFrames, converterAlignment.leadFrames)} * inputFrameBytes);
    outputBuffer = std::make_unique<CHostBuffer>(outputCapacity);
    framesToSkip = decoding ? kDecoderDelayFrames + converterAlignment.skipFrames : 0;
    return "";
}

std::string CUpmixHost::Push(const uint8_t* pcm, uint32_t frames, const FrameSink& sink)
{
    const uint32_t frameBytes = InputFrameBytes();
    if (converting && framesIn == 0 && frames != 0) {
        std::vector<uint8_t> lead(std::size_t{converterAlignment.leadFrames} * frameBytes,
                                  PcmSilenceByte(input.bits));
        const std::string failure = Feed(lead.data(), static_cast<uint32_t>(lead.size()), sink);
        if (!failure.empty()) { return failure; }
    }
    framesIn += frames;
    return frames == 0 ? "" : Feed(pcm, frames * frameBytes, sink);
}

std::string CUpmixHost::Feed(const uint8_t* pcm, uint32_t bytes, const FrameSink& sink)
{
    std::memcpy(inputBuffer->Data(), pcm, bytes);
    inputBuffer->SetLength(bytes);
    const HRESULT hr = object->ProcessInput(0, inputBuffer.get(), 0, 0, 0);
    if (FAILED(hr)) { return "the object refused input (" + Hex(hr) + ")"; }
    return PullAll(sink);
}

std::string CUpmixHost::Finish(const FrameSink& sink)
{
    // The input's duration at the output rate, rounded up to a whole frame.
    const uint64_t outRate = output.format.rate;
    framesWanted = decoding ? (framesIn * outRate + input.rate - 1) / input.rate : framesIn;
    if (decoding) {
        const HRESULT hr = object->Discontinuity(0);
        if (FAILED(hr)) { return "the object refused the end of the stream (" + Hex(hr) + ")"; }
        const std::string failure = PullAll(sink);
        if (!failure.empty()) { return failure; }
    }
    if (framesOut < framesWanted) {
        return "the object gave " + std::to_string(framesOut) + " frames of " +
               std::to_string(framesWanted);
    }
    return "";
}

std::string CUpmixHost::PullAll(const FrameSink& sink)
{
    // Until the object marks nothing incomplete: then it has let go of the input buffer too.
    for (;;) {
        outputBuffer->SetLength(0);
        DMO_OUTPUT_DATA_BUFFER record{};
        record.pBuffer = outputBuffer.get();
        DWORD status = 0;
        const HRESULT hr = object->ProcessOutput(0, 1, &record, &status);
        if (FAILED(hr)) { return "the object failed to decode (" + Hex(hr) + ")"; }
        if (hr == S_FALSE) { break; }
        if (!Deliver(outputBuffer->Data(), outputBuffer->Used(), sink)) { return "stopped"; }
        if ((record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) == 0) { break; }
    }
    if (inputBuffer->BorrowedReferences() != 0) { return "the object kept the input buffer"; }
    return "";
}

bool CUpmixHost::Deliver(const uint8_t* data, uint32_t bytes, const FrameSink& sink)
{
    const uint32_t frameBytes = output.format.channels * output.format.bits / 8u;
    uint64_t frames = bytes / frameBytes;
    const uint64_t skipped = std::min(frames, framesToSkip);
    framesToSkip -= skipped;
    frames -= skipped;
    // The drain ends on whole blocks of silence and the converter's lead; the input's
    // duration ends the output.
    frames = std::min(frames, framesWanted - framesOut);
    if (frames == 0) { return true; }
    framesOut += frames;
    return sink(data + skipped * frameBytes, static_cast<std::size_t>(frames * frameBytes));
}

} // namespace sorvex::cli
