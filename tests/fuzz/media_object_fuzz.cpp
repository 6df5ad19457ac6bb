// libFuzzer target: drives a CHxSorvex through random call orders, media types, buffers, flags
// and settings. A crash, a sanitizer report, a leak or a reference left over is a finding.
#include "platform/platform.h"
#include "sorvex/sorvex.h"
#include "stream/media_object.h"
#include "tests/support/test_media_buffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

using sorvex::test::CCountedUnknown;
using sorvex::test::CTestMediaBuffer;

// Reads the fuzz input front to back; an exhausted input reads as zeros, so every prefix of an
// input is a valid input of its own.
class CFuzzInput
{
public:
    CFuzzInput(const uint8_t* bytes, std::size_t count) : data(bytes), size(count) {}

    bool Empty() const { return position >= size; }
    uint8_t Byte() { return position < size ? data[position++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    uint32_t Dword()
    {
        return static_cast<uint32_t>(Word()) | (static_cast<uint32_t>(Word()) << 16);
    }

    // One of the values, or (for the selector one past the end) a raw 32-bit value.
    template <std::size_t N> uint32_t Pick(const std::array<uint32_t, N>& values)
    {
        const std::size_t index = Byte() % (N + 1);
        return index < N ? values[index] : Dword();
    }

private:
    const uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

// Aborts with a message the fuzzer's report shows; used for broken contracts that are not
// memory errors (a sanitizer catches those).
[[noreturn]] void Finding(const char* what)
{
    std::fprintf(stderr, "media_object_fuzz finding: %s\n", what);
    std::abort();
}

constexpr std::array<uint32_t, 12> kRates = {0,     8000,  22050, 32000, 44100,  48000,
                                             64000, 88200, 96000, 11025, 192000, 0xFFFFFFFFu};
constexpr std::array<uint32_t, 9> kBits = {0, 8, 16, 24, 32, 12, 20, 64, 0xFFFF};
constexpr std::array<uint32_t, 8> kChannels = {2, 3, 4, 5, 6, 1, 0, 0xFFFF};
constexpr std::array<uint32_t, 4> kTags = {WAVE_FORMAT_PCM, WAVE_FORMAT_EXTENSIBLE,
                                           WAVE_FORMAT_IEEE_FLOAT, 0};
constexpr std::array<uint32_t, 6> kMasks = {0x137, 0x37, 0x107, 0x33, 0x7, 0};
constexpr std::array<uint32_t, 10> kFormatSizes = {18, 40, 0, 1, 17, 22, 39, 41, 64, 300};

// Owns the bytes a crafted type points at, for as long as the call needs them.
struct CraftedType {
    DMO_MEDIA_TYPE type{};
    std::vector<uint8_t> format;
};

GUID PickGuid(CFuzzInput& in, const GUID& usual, const GUID& other)
{
    switch (in.Byte() % 4) {
    case 0:
    case 1:
        return usual;
    case 2:
        return other;
    default: {
        GUID random{};
        random.Data1 = in.Dword();
        return random;
    }
    }
}

// A wave format described field by field from the input: sometimes coherent, often not.
void CraftType(CFuzzInput& in, CCountedUnknown& unknown, CraftedType* crafted)
{
    WAVEFORMATEXTENSIBLE wave{};
    const uint32_t channels = in.Pick(kChannels);
    const uint32_t bits = in.Pick(kBits);
    const uint32_t rate = in.Pick(kRates);
    wave.Format.wFormatTag = static_cast<WORD>(in.Pick(kTags));
    wave.Format.nChannels = static_cast<WORD>(channels);
    wave.Format.wBitsPerSample = static_cast<WORD>(bits);
    wave.Format.nSamplesPerSec = rate;
    const bool coherent = (in.Byte() & 3) != 0;
    const uint32_t blockAlign = channels * bits / 8;
    wave.Format.nBlockAlign = static_cast<WORD>(coherent ? blockAlign : in.Word());
    wave.Format.nAvgBytesPerSec = coherent ? rate * blockAlign : in.Dword();
    wave.Format.cbSize = static_cast<WORD>((in.Byte() & 1) != 0 ? 22 : in.Word());
    wave.Samples.wValidBitsPerSample = static_cast<WORD>(coherent ? bits : in.Word());
    wave.dwChannelMask = in.Pick(kMasks);
    wave.SubFormat = PickGuid(in, KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);

    DMO_MEDIA_TYPE& type = crafted->type;
    type.majortype = PickGuid(in, MEDIATYPE_Audio, FORMAT_None);
    type.subtype = PickGuid(in, MEDIASUBTYPE_PCM, MEDIASUBTYPE_IEEE_FLOAT);
    type.formattype = PickGuid(in, FORMAT_WaveFormatEx, FORMAT_None);
    type.bFixedSizeSamples = static_cast<BOOL>(in.Byte() & 1);
    type.bTemporalCompression = static_cast<BOOL>(in.Byte() & 1);
    type.lSampleSize = wave.Format.nBlockAlign;

    const uint32_t formatBytes = in.Pick(kFormatSizes) % 4096;
    crafted->format.assign(formatBytes, 0);
    if (formatBytes != 0) {
        std::memcpy(crafted->format.data(), &wave,
                    formatBytes < sizeof(wave) ? formatBytes : sizeof(wave));
    }
    for (std::size_t i = sizeof(wave); i < crafted->format.size(); ++i) {
        crafted->format[i] = in.Byte();
    }
    type.cbFormat = formatBytes;
    // A size without a block is a lie some hosts tell; the object must not read through it.
    const uint8_t pointerChoice = in.Byte();
    type.pbFormat =
        (pointerChoice % 16 == 15 || formatBytes == 0) ? nullptr : crafted->format.data();
    type.pUnk = (pointerChoice & 0x10) != 0 ? &unknown : nullptr;
}

// Set-type flags: mostly the defined combinations, sometimes an undefined bit.
DWORD SetTypeFlags(CFuzzInput& in)
{
    constexpr std::array<DWORD, 5> kFlags = {0, DMO_SET_TYPEF_TEST_ONLY, DMO_SET_TYPEF_CLEAR,
                                             DMO_SET_TYPEF_TEST_ONLY | DMO_SET_TYPEF_CLEAR, 4};
    const uint8_t choice = in.Byte();
    return choice < 240 ? kFlags[choice % kFlags.size()] : in.Dword();
}

HRESULT SetType(IMediaObject* dmo, bool output, const DMO_MEDIA_TYPE* type, DWORD flags)
{
    return output ? dmo->SetOutputType(0, type, flags) : dmo->SetInputType(0, type, flags);
}

HRESULT GetOfferedType(IMediaObject* dmo, bool output, DWORD index, DMO_MEDIA_TYPE* type)
{
    return output ? dmo->GetOutputType(0, index, type) : dmo->GetInputType(0, index, type);
}

// Offered types may leave fields open (tag, channels, rate); a host fills them in before
// setting.
void CompleteOfferedFormat(CFuzzInput& in, WAVEFORMATEX* format)
{
    const uint32_t rate = kRates[in.Byte() % kRates.size()];
    if (format->wFormatTag == 0) { format->wFormatTag = WAVE_FORMAT_PCM; }
    if (format->nChannels == 0) { format->nChannels = 2; }
    if (format->nSamplesPerSec == 0) { format->nSamplesPerSec = rate; }
    if (format->nBlockAlign == 0) {
        format->nBlockAlign = static_cast<WORD>(format->nChannels * format->wBitsPerSample / 8);
    }
    if (format->nAvgBytesPerSec == 0) {
        format->nAvgBytesPerSec = format->nSamplesPerSec * format->nBlockAlign;
    }
}

// An offered type, as a host would take it, optionally with one field changed.
void SetOfferedType(CFuzzInput& in, IMediaObject* dmo, bool mutate)
{
    const bool output = (in.Byte() & 1) != 0;
    DMO_MEDIA_TYPE type{};
    if (FAILED(GetOfferedType(dmo, output, in.Byte() % 8, &type))) { return; }
    const ULONG allocatedBytes = type.cbFormat;
    if (type.pbFormat != nullptr && type.cbFormat >= sizeof(WAVEFORMATEX)) {
        WAVEFORMATEX format{};
        std::memcpy(&format, type.pbFormat, sizeof(format));
        CompleteOfferedFormat(in, &format);
        std::memcpy(type.pbFormat, &format, sizeof(format));
    } else {
        static_cast<void>(in.Byte()); // the rate byte, so inputs keep their meaning
    }
    if (mutate && type.pbFormat != nullptr && type.cbFormat >= sizeof(WAVEFORMATEX)) {
        WAVEFORMATEXTENSIBLE wave{};
        const std::size_t known = type.cbFormat < sizeof(wave) ? type.cbFormat : sizeof(wave);
        std::memcpy(&wave, type.pbFormat, known);
        switch (in.Byte() % 7) {
        case 0:
            wave.Format.nSamplesPerSec = in.Pick(kRates);
            break;
        case 1:
            wave.Format.nChannels = static_cast<WORD>(in.Pick(kChannels));
            break;
        case 2:
            wave.Format.wBitsPerSample = static_cast<WORD>(in.Pick(kBits));
            break;
        case 3:
            wave.Format.nBlockAlign = in.Word();
            break;
        case 4:
            wave.dwChannelMask = in.Pick(kMasks);
            break;
        case 5:
            wave.Format.wFormatTag = static_cast<WORD>(in.Pick(kTags));
            break;
        default:
            // Claims less than the block holds: the object must look at cbFormat.
            type.cbFormat = in.Byte() % (type.cbFormat + 1);
            break;
        }
        std::memcpy(type.pbFormat, &wave, known);
    }
    static_cast<void>(SetType(dmo, output, &type, SetTypeFlags(in)));
    type.cbFormat = allocatedBytes;
    MoFreeMediaType(&type);
}

// Input of a length from the input, filled from a seeded generator so long buffers cost the
// fuzzer four bytes; sometimes the buffer refuses to be read.
void ProcessInput(CFuzzInput& in, IMediaObject* dmo)
{
    const uint32_t length = in.Word() % 9000;
    uint32_t state = in.Dword() | 1;
    CTestMediaBuffer* buffer = CTestMediaBuffer::New(length);
    for (uint32_t i = 0; i < length; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        buffer->Data()[i] = static_cast<uint8_t>(state >> 24);
    }
    buffer->Fill(buffer->Data(), length);
    const uint8_t choice = in.Byte();
    if (choice == 0xFF) { buffer->getBufferResult = E_FAIL; }
    const DWORD flags = choice < 0xF0 ? (choice & 7u) : in.Dword();
    const auto timeStamp = static_cast<REFERENCE_TIME>(static_cast<int32_t>(in.Dword())) * 1000;
    const auto timeLength = static_cast<REFERENCE_TIME>(in.Word());
    static_cast<void>(dmo->ProcessInput(0, buffer, flags, timeStamp, timeLength));
    buffer->Release();
}

// One ProcessOutput into a buffer of a length from the input; returns whether more output of the
// same intake is waiting.
bool ProcessOutput(CFuzzInput& in, IMediaObject* dmo)
{
    const uint16_t sizeChoice = in.Word();
    const uint32_t maxLength = (sizeChoice & 0x8000) != 0 ? sizeChoice % 64 : sizeChoice * 2u;
    const uint8_t choice = in.Byte();
    CTestMediaBuffer* buffer = (choice & 0x80) != 0 ? nullptr : CTestMediaBuffer::New(maxLength);
    if (buffer != nullptr) {
        // Some hosts hand over buffers that already hold data.
        buffer->Fill(buffer->Data(), (choice & 0x40) != 0 ? maxLength / 2 : 0);
        if ((choice & 0x3F) == 0x3F) { buffer->setLengthResult = E_FAIL; }
        if ((choice & 0x3F) == 0x3E) { buffer->getMaxLengthResult = E_FAIL; }
        if ((choice & 0x3F) == 0x3D) { buffer->getBufferResult = E_FAIL; }
    }
    DMO_OUTPUT_DATA_BUFFER record = sorvex::test::MakeOutputRecord(buffer);
    const DWORD flags = (choice & 0x20) != 0 ? DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER : 0;
    DWORD status = 0;
    const HRESULT hr = dmo->ProcessOutput(flags, 1, &record, &status);
    if (buffer != nullptr) {
        if (buffer->Length() > buffer->MaxLength()) { Finding("output longer than its buffer"); }
        buffer->Release();
    }
    return SUCCEEDED(hr) && (record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) != 0;
}

// The host's usual loop: output until the intake is worked off. Bounded: an object may
// legitimately stay incomplete when no whole frame fits the buffer.
void Drain(CFuzzInput& in, IMediaObject* dmo)
{
    const uint32_t maxLength = 256u + in.Word();
    for (uint32_t round = 0; round < 512; ++round) {
        CTestMediaBuffer* buffer = CTestMediaBuffer::New(maxLength);
        DMO_OUTPUT_DATA_BUFFER record = sorvex::test::MakeOutputRecord(buffer);
        DWORD status = 0;
        const HRESULT hr = dmo->ProcessOutput(0, 1, &record, &status);
        if (buffer->Length() > buffer->MaxLength()) { Finding("output longer than its buffer"); }
        buffer->Release();
        if (FAILED(hr) || (record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) == 0) { return; }
    }
}

void SetSpeakerMap(CFuzzInput& in, ISurroundDecoderSettings* settings)
{
    std::array<uint32_t, 6> map{};
    for (uint32_t& entry : map) {
        const uint8_t choice = in.Byte();
        entry = choice < 200 ? (choice % 19 == 18 ? 0 : 1u << (choice % 19)) : in.Dword();
    }
    const uint8_t enable = in.Byte();
    if ((enable & 0x80) != 0) {
        static_cast<void>(
            settings->ValidateSpeakerMap(static_cast<int8_t>(in.Byte()) % 10, map.data()));
    } else {
        static_cast<void>(
            settings->SetSpeakerMap(enable & 1, (enable & 2) != 0 ? nullptr : map.data()));
    }
}

// The read-only operations, which must never disturb anything.
void Query(CFuzzInput& in, IMediaObject* dmo, ISurroundDecoderSettings* settings)
{
    DMO_MEDIA_TYPE type{};
    switch (in.Byte() % 8) {
    case 0:
    case 1: {
        const bool output = (in.Byte() & 1) != 0;
        const DWORD index = in.Byte();
        if (SUCCEEDED(GetOfferedType(dmo, output, index, &type))) { MoFreeMediaType(&type); }
        static_cast<void>(GetOfferedType(dmo, output, index, nullptr));
        break;
    }
    case 2: {
        const HRESULT hr = (in.Byte() & 1) != 0 ? dmo->GetOutputCurrentType(0, &type)
                                                : dmo->GetInputCurrentType(0, &type);
        if (SUCCEEDED(hr)) { MoFreeMediaType(&type); }
        break;
    }
    case 3: {
        DWORD size = 0;
        DWORD lookahead = 0;
        DWORD alignment = 0;
        static_cast<void>(dmo->GetInputSizeInfo(0, &size, &lookahead, &alignment));
        static_cast<void>(dmo->GetOutputSizeInfo(0, &size, &alignment));
        break;
    }
    case 4: {
        DWORD flags = 0;
        static_cast<void>(dmo->GetInputStatus(0, &flags));
        REFERENCE_TIME latency = 0;
        static_cast<void>(dmo->GetInputMaxLatency(0, &latency));
        static_cast<void>(dmo->SetInputMaxLatency(0, latency));
        break;
    }
    case 5: {
        uint8_t enabled = 0;
        std::array<uint32_t, 6> map{};
        static_cast<void>(settings->GetSpeakerMap(&enabled, map.data()));
        static_cast<void>(settings->GetSpeakerMap(nullptr, nullptr));
        break;
    }
    case 6: {
        int32_t value = 0;
        static_cast<void>(settings->GetMode(&value));
        static_cast<void>(settings->GetCenterSpread(&value));
        break;
    }
    default: {
        DWORD flags = 0;
        static_cast<void>(dmo->GetInputStreamInfo(0, &flags));
        static_cast<void>(dmo->GetOutputStreamInfo(0, &flags));
        DWORD inputs = 0;
        DWORD outputs = 0;
        static_cast<void>(dmo->GetStreamCount(&inputs, &outputs));
        break;
    }
    }
}

// The in-place interface is answered but refuses every operation.
void UseInPlace(CFuzzInput& in, IMediaObject* dmo)
{
    IMediaObjectInPlace* inPlace = nullptr;
    if (FAILED(dmo->QueryInterface(IID_IMediaObjectInPlace, reinterpret_cast<void**>(&inPlace)))) {
        Finding("no in-place interface");
    }
    std::array<BYTE, 16> data{};
    const ULONG size = in.Byte() % (data.size() + 1);
    if (SUCCEEDED(inPlace->Process(size, data.data(), 0, in.Byte() & 1))) {
        Finding("in-place processing claimed to work");
    }
    IMediaObjectInPlace* clone = nullptr;
    static_cast<void>(inPlace->Clone(&clone));
    if (clone != nullptr) { Finding("a clone was made"); }
    REFERENCE_TIME latency = 0;
    static_cast<void>(inPlace->GetLatency(&latency));
    inPlace->Release();
}

void RunOne(CFuzzInput& in, IMediaObject* dmo, ISurroundDecoderSettings* settings,
            CCountedUnknown& unknown)
{
    switch (in.Byte() % 18) {
    case 0:
        SetOfferedType(in, dmo, false);
        break;
    case 1:
        SetOfferedType(in, dmo, true);
        break;
    case 2: {
        CraftedType crafted;
        const bool output = (in.Byte() & 1) != 0;
        CraftType(in, unknown, &crafted);
        static_cast<void>(SetType(dmo, output, &crafted.type, SetTypeFlags(in)));
        break;
    }
    case 3:
        static_cast<void>(SetType(dmo, (in.Byte() & 1) != 0, nullptr, DMO_SET_TYPEF_CLEAR));
        break;
    case 4:
    case 5:
        ProcessInput(in, dmo);
        break;
    case 6:
        static_cast<void>(ProcessOutput(in, dmo));
        break;
    case 7:
        Drain(in, dmo);
        break;
    case 8:
        static_cast<void>(dmo->Discontinuity(0));
        break;
    case 9:
        static_cast<void>(dmo->Flush());
        break;
    case 10:
        static_cast<void>((in.Byte() & 1) != 0 ? dmo->AllocateStreamingResources()
                                               : dmo->FreeStreamingResources());
        break;
    case 11: {
        const uint8_t choice = in.Byte();
        const int32_t mode =
            choice < 250 ? static_cast<int32_t>(choice % 11) - 2 : static_cast<int32_t>(in.Dword());
        static_cast<void>(settings->SetMode(mode));
        break;
    }
    case 12:
        SetSpeakerMap(in, settings);
        break;
    case 13:
        static_cast<void>(settings->SetCenterSpread(static_cast<int32_t>(in.Dword())));
        break;
    case 14:
        Query(in, dmo, settings);
        break;
    case 15:
        // A host holding the lock around a group of calls.
        static_cast<void>(dmo->Lock(1));
        Query(in, dmo, settings);
        static_cast<void>(dmo->Lock(0));
        break;
    case 16:
        // Format blocks that cannot be had: type enumeration, storing and copying run short.
        static_cast<void>(FailTaskMemAllocations(in.Byte() % 3));
        break;
    default:
        UseInPlace(in, dmo);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    CCountedUnknown unknown;
    IMediaObject* dmo = nullptr;
    if (FAILED(
            CHxSorvex::CreateInstance(nullptr, IID_IMediaObject, reinterpret_cast<void**>(&dmo)))) {
        Finding("creation failed");
    }
    ISurroundDecoderSettings* settings = nullptr;
    if (FAILED(dmo->QueryInterface(IID_ISurroundDecoderSettings,
                                   reinterpret_cast<void**>(&settings)))) {
        Finding("no settings interface");
    }

    CFuzzInput in(data, size);
    for (uint32_t step = 0; step < 96 && !in.Empty(); ++step) {
        RunOne(in, dmo, settings, unknown);
    }

    // Pending injected failures must not reach the next input.
    static_cast<void>(FailTaskMemAllocations(0));
    settings->Release();
    if (dmo->Release() != 0) { Finding("references left on the object"); }
    if (unknown.count != 1) { Finding("a stored type's pUnk reference was not given back"); }
    return 0;
}
