// A host built against the installed library: it includes <sorvex/sorvex.h> and the layout table
// <sorvex/speaker_layouts.h> only, creates the media object through DllGetClassObject, upmixes
// one second of a stereo tone to six channels and checks what comes out. Exit code 0 when
// everything held.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sorvex/sorvex.h>
#include <sorvex/speaker_layouts.h>
#include <vector>

namespace
{

constexpr DWORD kRateHz = 48000;
constexpr DWORD kFrames = kRateHz;
constexpr DWORD kOutputFrameBytes = 12; // six 16-bit channels

// Lives on the stack of main, so Release only counts down and destroys nothing. The count starts
// at 1 for the host's own hold, which lets main tell from a count of 1 that the media object has
// dropped every reference it took.
class CBuffer : public IMediaBuffer
{
public:
    explicit CBuffer(DWORD capacity) : storage(capacity) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr) { return E_POINTER; }
        *out = nullptr;
        // The out pointer is already null here, so a refused interface leaves the caller with null
        // and no added reference.
        if (iid != IID_IUnknown && iid != IID_IMediaBuffer) { return E_NOINTERFACE; }
        AddRef();
        *out = static_cast<IMediaBuffer*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
    ULONG STDMETHODCALLTYPE Release() override { return --count; }
    HRESULT STDMETHODCALLTYPE SetLength(DWORD length) override
    {
        // The length marks how many bytes are valid, so it may not pass the capacity. A refused
        // length leaves the earlier one in place.
        if (length > storage.size()) { return E_INVALIDARG; }
        used = length;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* length) override
    {
        *length = static_cast<DWORD>(storage.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** data, DWORD* length) override
    {
        // Either pointer may be null when the caller wants just the other value.
        if (data != nullptr) { *data = storage.data(); }
        if (length != nullptr) { *length = used; }
        return S_OK;
    }

    std::vector<BYTE> storage;
    DWORD used = 0;
    ULONG count = 1;
};

// Returns 1, the failing exit code, so that main can report and leave in one statement.
int Fail(const char* what, HRESULT hr)
{
    std::fprintf(stderr, "sorvex host: %s failed (0x%08x)\n", what, static_cast<unsigned>(hr));
    return 1;
}

} // namespace

int main()
{
    IClassFactory* factory = nullptr;
    HRESULT hr =
        DllGetClassObject(CLSID_HxSorvex, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) { return Fail("DllGetClassObject", hr); }
    IMediaObject* dmo = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IMediaObject, reinterpret_cast<void**>(&dmo));
    // Released before the result is checked, so the factory is given back on both paths.
    factory->Release();
    if (FAILED(hr)) { return Fail("CreateInstance", hr); }

    // The object offers its input type; the host fills in the format and sets it.
    DMO_MEDIA_TYPE offered{};
    hr = dmo->GetInputType(0, 0, &offered);
    if (FAILED(hr)) { return Fail("GetInputType", hr); }
    // Frees the format block the object allocated, while the structure itself stays on the stack.
    MoFreeMediaType(&offered);

    WAVEFORMATEX input{};
    input.wFormatTag = WAVE_FORMAT_PCM;
    input.nChannels = 2;
    input.nSamplesPerSec = kRateHz;
    input.wBitsPerSample = 16;
    input.nBlockAlign = 4;
    input.nAvgBytesPerSec = kRateHz * 4;
    DMO_MEDIA_TYPE inputType{};
    inputType.majortype = MEDIATYPE_Audio;
    inputType.subtype = MEDIASUBTYPE_PCM;
    inputType.formattype = FORMAT_WaveFormatEx;
    inputType.cbFormat = sizeof(input);
    // Points at a local variable, so this type must never go to MoFreeMediaType, which would free
    // stack memory.
    inputType.pbFormat = reinterpret_cast<BYTE*>(&input);
    hr = dmo->SetInputType(0, &inputType, 0);
    if (FAILED(hr)) { return Fail("SetInputType", hr); }

    // The first output type offered is the six-channel one for this input.
    DMO_MEDIA_TYPE* outputType = nullptr;
    hr = MoCreateMediaType(&outputType, 0);
    if (FAILED(hr)) { return Fail("MoCreateMediaType", hr); }
    hr = dmo->GetOutputType(0, 0, outputType);
    // Runs only if an offer was received; hr keeps the first failure until the type has been
    // deleted.
    if (SUCCEEDED(hr)) { hr = dmo->SetOutputType(0, outputType, 0); }
    // The layout table names that type's mask: the decoder's own six channels, "hexagonal".
    if (SUCCEEDED(hr) && outputType->cbFormat >= sizeof(WAVEFORMATEXTENSIBLE)) {
        const auto* extensible =
            reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(outputType->pbFormat);
        const sorvex::SpeakerLayout* hexagonal = sorvex::FindSpeakerLayout("hexagonal");
        if (hexagonal == nullptr || extensible->dwChannelMask != hexagonal->channelMask) {
            hr = E_FAIL;
        }
    }
    // Frees the structure and its format block before hr is tested, so a failure does not leak
    // them. The pointer extensible is dead from here on.
    MoDeleteMediaType(outputType);
    if (FAILED(hr)) { return Fail("output type", hr); }

    // A 1 kHz tone, louder on the left.
    CBuffer in(kFrames * 4);
    for (DWORD n = 0; n < kFrames; ++n) {
        const double phase = 2.0 * 3.14159265358979323846 * 1000.0 * n / kRateHz;
        // A period is 48 frames. At n = 12 the phase is a quarter turn, so left is 12000 and right
        // is 3000.
        const auto left = static_cast<int16_t>(std::lround(12000.0 * std::sin(phase)));
        const auto right = static_cast<int16_t>(left / 4);
        std::memcpy(&in.storage[n * 4], &left, 2);
        std::memcpy(&in.storage[n * 4 + 2], &right, 2);
    }
    in.used = kFrames * 4;
    hr = dmo->ProcessInput(0, &in, 0, 0, 0);
    if (FAILED(hr)) { return Fail("ProcessInput", hr); }

    DWORD framesOut = 0;
    double energy = 0.0;
    for (;;) {
        // A fresh, empty buffer for each pass. It holds 4096 frames, fewer than the 48000
        // expected, so the loop has to run at least 12 times.
        CBuffer out(4096 * kOutputFrameBytes);
        DMO_OUTPUT_DATA_BUFFER record{};
        record.pBuffer = &out;
        DWORD status = 0;
        hr = dmo->ProcessOutput(0, 1, &record, &status);
        if (FAILED(hr)) { return Fail("ProcessOutput", hr); }
        if (out.used % kOutputFrameBytes != 0) { return Fail("a split output frame", E_FAIL); }
        for (DWORD i = 0; i + 1 < out.used; i += 2) {
            int16_t sample = 0;
            std::memcpy(&sample, &out.storage[i], 2);
            // Summed as double because the squares of 288000 samples could overflow a 32-bit
            // integer.
            energy += static_cast<double>(sample) * sample;
        }
        framesOut += out.used / kOutputFrameBytes;
        // A clear flag means no more output is waiting for the input already given, which ends the
        // loop.
        if ((record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) == 0) { break; }
    }
    // Checked after draining, since the object may hold the input while output is still pending.
    if (in.count != 1) { return Fail("giving back the input buffer", E_FAIL); }
    dmo->Release();
    // Asked after the last release, because a live object would keep the module loaded. S_FALSE is
    // passed just for the message.
    if (DllCanUnloadNow() != S_OK) { return Fail("DllCanUnloadNow", S_FALSE); }
    // The whole blocks of the second come out, 960 frames behind the input.
    if (framesOut != kFrames / 64 * 64) { return Fail("the frame count", E_FAIL); }
    // Squares cannot cancel out, so a zero sum means every output sample was silent.
    if (energy <= 0.0) { return Fail("the decoded signal", E_FAIL); }
    std::printf("sorvex host: %u frames in, %u six-channel frames out\n",
                static_cast<unsigned>(kFrames), static_cast<unsigned>(framesOut));
    return 0;
}
