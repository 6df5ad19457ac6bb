// libFuzzer target: drives a CHxSorvex through random call orders, media types, buffers, flags
// and settings. A crash, a sanitizer report, a leak or a reference left over is a finding, and so
// is a stream whose output differs from that of the same input fed in one intake to a second
// object set up the same way.
#include "media_object/hx_sorvex.h"
#include "platform/failure_injection.h"
#include "platform/platform.h"
#include "sorvex/decoding.h"
#include "sorvex/sorvex.h"
#include "tests/fuzz/fuzz_input.h"
#include "tools/support/test_media_buffer.h"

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
using sorvex::test::CFuzzInput;
using sorvex::test::CTestMediaBuffer;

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

// One sample of little-endian PCM as a signed value (8-bit around 128).
int32_t SampleAt(const std::vector<uint8_t>& bytes, std::size_t index, uint32_t bits)
{
    const uint8_t* b = bytes.data() + index * (bits / 8);
    switch (bits) {
    case 8:
        return static_cast<int32_t>(b[0]) - 128;
    case 16:
        return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
    case 24:
        return static_cast<int32_t>((static_cast<uint32_t>(b[0]) << 8) |
                                    (static_cast<uint32_t>(b[1]) << 16) |
                                    (static_cast<uint32_t>(b[2]) << 24)) /
               256;
    default:
        return static_cast<int32_t>(
            static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
            (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
    }
}

// Everything a delivery gives, pulled into large buffers until nothing is incomplete.
void PullEverything(IMediaObject* dmo, std::vector<uint8_t>* out)
{
    for (uint32_t round = 0; round < 4096; ++round) {
        CTestMediaBuffer* buffer = CTestMediaBuffer::New(1 << 20);
        DMO_OUTPUT_DATA_BUFFER record = sorvex::test::MakeOutputRecord(buffer);
        DWORD status = 0;
        const HRESULT hr = dmo->ProcessOutput(0, 1, &record, &status);
        const std::vector<uint8_t> bytes = buffer->Contents();
        buffer->Release();
        if (FAILED(hr)) { Finding("the one-intake object failed to deliver"); }
        out->insert(out->end(), bytes.begin(), bytes.end());
        if (hr == S_FALSE || (record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) == 0) {
            return;
        }
    }
    Finding("the one-intake object never finished its delivery");
}

// The oracle. Output must not depend on how the input was cut into buffers: a stretch of one
// stream (from a restart of a decoding object to the next call that changes what the stream
// means) must come out as the same bytes fed in one intake to a second object set up the same
// way do, byte for byte. The driver
// reports what each call did; only stretches whose start the oracle is sure of are compared.
class CStreamOracle
{
public:
    // Before a call that may change the stream (anything but output and queries).
    void BeforeChange(IMediaObject* dmo, ISurroundDecoderSettings* settings)
    {
        if (!discontinued) { return; }
        // The stretch ended with a Discontinuity; an object that accepts again has delivered its
        // drained end and restarted its decoder.
        const bool restarted = Accepting(dmo);
        Compare(dmo, settings, true, restarted);
        Forget();
        configKnown = configKnown || restarted;
        dataFresh = restarted;
    }

    // Ends the stretch (comparing what it gave) before a call that changes what the stream
    // means; the next stretch is fresh only if the call then restarts the stream.
    void End(IMediaObject* dmo, ISurroundDecoderSettings* settings)
    {
        BeforeChange(dmo, settings);
        Compare(dmo, settings, false, false);
        Forget();
    }

    // A call that changed the types: the decoder keeps its old configuration until a restart.
    // Only a stored input type checked in a decoding mode surely makes the object decode.
    void TypesChanged(bool inputSide, DWORD flags, HRESULT hr, int32_t mode)
    {
        configKnown = false;
        if (inputSide) { decodeKnown = hr == S_OK && flags == 0 && mode != -1; }
    }

    // The speaker map or the centre spread changed: later intakes or the next restart use it.
    void SettingsChanged() { configKnown = false; }

    // The stream data is gone (Flush, SetMode); with decoderRestarted the decoder restarted with
    // the current types and settings too.
    void Restarted(bool decoderRestarted)
    {
        dataFresh = true;
        configKnown = configKnown || decoderRestarted;
    }

    void Discontinued() { discontinued = true; }
    void Fed(const std::vector<uint8_t>& bytes)
    {
        input.insert(input.end(), bytes.begin(), bytes.end());
    }
    void Delivered(const std::vector<uint8_t>& bytes)
    {
        output.insert(output.end(), bytes.begin(), bytes.end());
    }
    // Frames were written that the host never saw (SetLength failed).
    void Lost() { recordable = false; }

    void TaskFailuresArmed(uint32_t count)
    {
        armedFailures = count;
        failures = count == 0 ? Failures::None : Failures::Armed;
    }
    void TaskMemoryUsed()
    {
        if (failures == Failures::Armed) { failures = Failures::Spent; }
    }

    void Finish(IMediaObject* dmo, ISurroundDecoderSettings* settings) { End(dmo, settings); }

private:
    static bool Accepting(IMediaObject* dmo)
    {
        DWORD flags = 0;
        return SUCCEEDED(dmo->GetInputStatus(0, &flags)) &&
               (flags & DMO_INPUT_STATUSF_ACCEPT_DATA) != 0;
    }

    void Forget()
    {
        input.clear();
        output.clear();
        recordable = true;
        discontinued = false;
        dataFresh = false;
    }

    // With ended, the stretch's input was followed by a Discontinuity; with drained, the drain
    // it started has been delivered to its end.
    void Compare(IMediaObject* dmo, ISurroundDecoderSettings* settings, bool ended, bool drained)
    {
        if (!configKnown || !decodeKnown || !dataFresh || !recordable || input.empty()) { return; }
        int32_t mode = -1;
        if (FAILED(settings->GetMode(&mode)) || mode == -1) { return; }
        // The oracle's own type copies must not meet injected failures; armed ones that no call
        // has had a chance at yet are put back afterwards, others are dropped.
        static_cast<void>(FailTaskMemAllocations(0));
        const bool rearm = failures == Failures::Armed;
        failures = Failures::None;
        std::vector<uint8_t> expected;
        uint32_t bits = 0;
        if (DecodeInOneIntake(dmo, settings, mode, ended, &expected, &bits)) {
            Check(expected, bits, drained);
        }
        if (rearm) {
            static_cast<void>(FailTaskMemAllocations(armedFailures));
            failures = Failures::Armed;
        }
    }

    // Exact, also at converted rates. The converter's read position is a double, but at the
    // rates the object accepts its sums never round: the step (input frames per output frame)
    // is a float from 4000 / 44100 (0.0907) to 768000 / 96000 (8), so its last bit is worth at
    // least 2^-27; a position is a whole number plus multiples of the step below 2^14 frames, so
    // it fits in 41 bits, and i x step (i below 8192) in 37. Each output's fraction, and so each
    // sample, is the same however the input was cut.
    void Check(const std::vector<uint8_t>& expected, uint32_t bits, bool drained) const
    {
        if (output.size() > expected.size()) {
            Finding("a sliced stream gave more than the whole");
        }
        if (drained && output.size() != expected.size()) {
            Finding("a drained sliced stream and the whole differ in length");
        }
        const std::size_t samples = output.size() / (bits / 8);
        for (std::size_t i = 0; i < samples; ++i) {
            if (SampleAt(output, i, bits) != SampleAt(expected, i, bits)) {
                std::fprintf(stderr, "sample %zu of %zu (%u-bit): %d instead of %d\n", i, samples,
                             bits, SampleAt(output, i, bits), SampleAt(expected, i, bits));
                Finding("a sliced stream differs from the same input fed whole");
            }
        }
    }

    // Sets a second object up as the first (types, mode, speaker map, centre spread, restarted
    // at the stream's rate), feeds it the stretch's input in one buffer and pulls everything.
    // False when the second object cannot be set up so (the comparison is then skipped).
    bool DecodeInOneIntake(IMediaObject* dmo, ISurroundDecoderSettings* settings, int32_t mode,
                           bool ended, std::vector<uint8_t>* expected, uint32_t* bits) const
    {
        DMO_MEDIA_TYPE inputType{};
        DMO_MEDIA_TYPE outputType{};
        if (FAILED(dmo->GetInputCurrentType(0, &inputType))) { return false; }
        if (FAILED(dmo->GetOutputCurrentType(0, &outputType))) {
            MoFreeMediaType(&inputType);
            return false;
        }
        int32_t spread = 0;
        uint8_t mapEnabled = 0;
        sorvex::SpeakerMap map{};
        static_cast<void>(settings->GetCenterSpread(&spread));
        static_cast<void>(settings->GetSpeakerMap(&mapEnabled, map.data()));
        WAVEFORMATEX format{};
        if (outputType.pbFormat != nullptr && outputType.cbFormat >= sizeof(format)) {
            std::memcpy(&format, outputType.pbFormat, sizeof(format));
        }
        *bits = format.wBitsPerSample;

        IMediaObject* whole = nullptr;
        ISurroundDecoderSettings* wholeSettings = nullptr;
        if (FAILED(CHxSorvex::CreateInstance(nullptr, IID_IMediaObject,
                                             reinterpret_cast<void**>(&whole))) ||
            FAILED(whole->QueryInterface(IID_ISurroundDecoderSettings,
                                         reinterpret_cast<void**>(&wholeSettings)))) {
            Finding("the one-intake object could not be made");
        }
        bool ready = SUCCEEDED(wholeSettings->SetMode(mode)) &&
                     SUCCEEDED(wholeSettings->SetCenterSpread(spread)) &&
                     whole->SetInputType(0, &inputType, 0) == S_OK &&
                     whole->SetOutputType(0, &outputType, 0) == S_OK;
        MoFreeMediaType(&inputType);
        MoFreeMediaType(&outputType);
        ready = ready && (*bits == 8 || *bits == 16 || *bits == 24 || *bits == 32);
        if (ready) {
            // An invalid map leaves the defaults, as it does on the first object.
            static_cast<void>(wholeSettings->SetSpeakerMap(mapEnabled, map.data()));
            // Restarts the decoder at the stream's rate, as the first object's restart did.
            static_cast<void>(wholeSettings->SetMode(mode));
            CTestMediaBuffer* buffer = CTestMediaBuffer::New(static_cast<DWORD>(input.size()));
            buffer->Fill(input);
            const HRESULT hr = whole->ProcessInput(0, buffer, 0, 0, 0);
            buffer->Release();
            if (hr != S_OK) { Finding("the one-intake object refused the stream"); }
            PullEverything(whole, expected);
            if (ended) {
                if (FAILED(whole->Discontinuity(0))) {
                    Finding("the one-intake object refused the end");
                }
                PullEverything(whole, expected);
            }
        }
        wholeSettings->Release();
        if (whole->Release() != 0) { Finding("references left on the one-intake object"); }
        return ready;
    }

    enum class Failures { None, Armed, Spent };

    bool configKnown = false;  // the decoder last restarted with the current types and settings
    bool decodeKnown = false;  // the stored input type surely makes the object decode
    bool dataFresh = false;    // the recorded stretch began at a restart of the stream data
    bool recordable = true;    // every frame written reached the record
    bool discontinued = false; // a Discontinuity ended the stretch's input
    std::vector<uint8_t> input;
    std::vector<uint8_t> output;
    Failures failures = Failures::None;
    uint32_t armedFailures = 0;
};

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

int32_t CurrentMode(ISurroundDecoderSettings* settings)
{
    int32_t mode = -1;
    static_cast<void>(settings->GetMode(&mode));
    return mode;
}

// Sets or tests a type. A check changes nothing, so the oracle's stretch runs on across
// test-only and refused calls, and a check that disturbs the stream shows as a difference. A
// type is tested first, as DirectShow's wrapper does, to know whether the call will be refused;
// only a call that may store or clear a type ends the stretch.
HRESULT ApplyType(IMediaObject* dmo, ISurroundDecoderSettings* settings, CStreamOracle& oracle,
                  bool output, const DMO_MEDIA_TYPE* type, DWORD flags)
{
    const bool checkable = type != nullptr && (flags & ~DMO_SET_TYPEF_TEST_ONLY) == 0;
    if (checkable) {
        const HRESULT tested = SetType(dmo, output, type, DMO_SET_TYPEF_TEST_ONLY);
        if (flags == DMO_SET_TYPEF_TEST_ONLY) { return tested; }
        if (FAILED(tested)) {
            if (SetType(dmo, output, type, flags) != tested) {
                Finding("a type its test refused was set, or refused with another code");
            }
            return tested;
        }
    }
    oracle.End(dmo, settings);
    const int32_t mode = CurrentMode(settings);
    const HRESULT hr = SetType(dmo, output, type, flags);
    oracle.TypesChanged(!output, flags, hr, mode);
    return hr;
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

// An offered type, as a host would take it, optionally with one field changed; returns the
// result of setting it (or of asking for it) and the flags it was set with.
HRESULT SetOfferedType(CFuzzInput& in, IMediaObject* dmo, ISurroundDecoderSettings* settings,
                       CStreamOracle& oracle, bool output, bool mutate)
{
    DMO_MEDIA_TYPE type{};
    const HRESULT offered = GetOfferedType(dmo, output, in.Byte() % 8, &type);
    if (FAILED(offered)) { return offered; }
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
    const DWORD flags = SetTypeFlags(in);
    const HRESULT hr = ApplyType(dmo, settings, oracle, output, &type, flags);
    type.cbFormat = allocatedBytes;
    MoFreeMediaType(&type);
    return hr;
}

// Input of a length from the input, filled from a seeded generator so long buffers cost the
// fuzzer four bytes; sometimes the buffer refuses to be read, or claims more bytes than it holds.
void ProcessInput(CFuzzInput& in, IMediaObject* dmo, CStreamOracle& oracle)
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
    const bool lying = choice >= 0xE0 && choice < 0xF0;
    if (lying) { buffer->reportedExtraBytes = 1u + (choice & 0x0Fu) * 97u; }
    const DWORD flags = choice < 0xF0 ? (choice & 7u) : in.Dword();
    const auto timeStamp = static_cast<REFERENCE_TIME>(static_cast<int32_t>(in.Dword())) * 1000;
    const auto timeLength = static_cast<REFERENCE_TIME>(in.Word());
    const HRESULT hr = dmo->ProcessInput(0, buffer, flags, timeStamp, timeLength);
    if (lying && SUCCEEDED(hr)) { Finding("a buffer claiming more than it holds was taken"); }
    if (hr == S_OK) { oracle.Fed(buffer->Contents()); }
    buffer->Release();
}

// Hands what one output call wrote (after what the buffer held) to the oracle.
void RecordOutput(CTestMediaBuffer* buffer, DWORD heldBefore, CStreamOracle& oracle)
{
    if (buffer->Length() > buffer->MaxLength()) { Finding("output longer than its buffer"); }
    if (FAILED(buffer->setLengthResult) && buffer->SetLengthCalls() != 0) {
        oracle.Lost();
        return;
    }
    const std::vector<uint8_t> all = buffer->Contents();
    if (all.size() < heldBefore) { Finding("output shorter than what its buffer held"); }
    oracle.Delivered(std::vector<uint8_t>(all.begin() + heldBefore, all.end()));
}

// One ProcessOutput into a buffer of a length from the input; returns whether more output of the
// same intake is waiting.
bool ProcessOutput(CFuzzInput& in, IMediaObject* dmo, CStreamOracle& oracle)
{
    const uint16_t sizeChoice = in.Word();
    const uint32_t maxLength = (sizeChoice & 0x8000) != 0 ? sizeChoice % 64 : sizeChoice * 2u;
    const uint8_t choice = in.Byte();
    CTestMediaBuffer* buffer = (choice & 0x80) != 0 ? nullptr : CTestMediaBuffer::New(maxLength);
    DWORD heldBefore = 0;
    if (buffer != nullptr) {
        // Some hosts hand over buffers that already hold data.
        heldBefore = (choice & 0x40) != 0 ? maxLength / 2 : 0;
        buffer->Fill(buffer->Data(), heldBefore);
        if ((choice & 0x3F) == 0x3F) { buffer->setLengthResult = E_FAIL; }
        if ((choice & 0x3F) == 0x3E) { buffer->getMaxLengthResult = E_FAIL; }
        if ((choice & 0x3F) == 0x3D) { buffer->getBufferResult = E_FAIL; }
    }
    DMO_OUTPUT_DATA_BUFFER record = sorvex::test::MakeOutputRecord(buffer);
    const DWORD flags = (choice & 0x20) != 0 ? DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER : 0;
    DWORD status = 0;
    const HRESULT hr = dmo->ProcessOutput(flags, 1, &record, &status);
    if (buffer != nullptr) {
        RecordOutput(buffer, heldBefore, oracle);
        buffer->Release();
    }
    return SUCCEEDED(hr) && (record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) != 0;
}

// The host's usual loop: output until the intake is worked off. Bounded: an object may
// legitimately stay incomplete when no whole frame fits the buffer.
void Drain(CFuzzInput& in, IMediaObject* dmo, CStreamOracle& oracle)
{
    const uint32_t maxLength = 256u + in.Word();
    for (uint32_t round = 0; round < 512; ++round) {
        CTestMediaBuffer* buffer = CTestMediaBuffer::New(maxLength);
        DMO_OUTPUT_DATA_BUFFER record = sorvex::test::MakeOutputRecord(buffer);
        DWORD status = 0;
        const HRESULT hr = dmo->ProcessOutput(0, 1, &record, &status);
        RecordOutput(buffer, 0, oracle);
        buffer->Release();
        if (FAILED(hr) || (record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) == 0) { return; }
    }
}

// Setting a map (rather than only validating one) ends the oracle's stretch first: the next
// decoding pass routes by the new map.
void SetSpeakerMap(CFuzzInput& in, IMediaObject* dmo, ISurroundDecoderSettings* settings,
                   CStreamOracle& oracle)
{
    sorvex::SpeakerMap map{};
    for (uint32_t& entry : map) {
        const uint8_t choice = in.Byte();
        entry = choice < 200 ? (choice % 19 == 18 ? 0 : 1u << (choice % 19)) : in.Dword();
    }
    const uint8_t enable = in.Byte();
    if ((enable & 0x80) != 0) {
        static_cast<void>(
            settings->ValidateSpeakerMap(static_cast<int8_t>(in.Byte()) % 10, map.data()));
        return;
    }
    oracle.End(dmo, settings);
    static_cast<void>(
        settings->SetSpeakerMap(enable & 1, (enable & 2) != 0 ? nullptr : map.data()));
    oracle.SettingsChanged();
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
        sorvex::SpeakerMap map{};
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
            CCountedUnknown& unknown, CStreamOracle& oracle)
{
    const uint8_t operation = in.Byte() % 18;
    switch (operation) {
    case 0:
    case 1:
    case 2:
    case 3: {
        // A type that is stored or cleared ends the stretch, and nothing after is compared
        // until a restart.
        oracle.TaskMemoryUsed();
        const bool output = (in.Byte() & 1) != 0;
        if (operation == 2) {
            CraftedType crafted;
            CraftType(in, unknown, &crafted);
            const DWORD flags = SetTypeFlags(in);
            static_cast<void>(ApplyType(dmo, settings, oracle, output, &crafted.type, flags));
        } else if (operation == 3) {
            static_cast<void>(
                ApplyType(dmo, settings, oracle, output, nullptr, DMO_SET_TYPEF_CLEAR));
        } else {
            static_cast<void>(SetOfferedType(in, dmo, settings, oracle, output, operation == 1));
        }
        break;
    }
    case 4:
    case 5:
        oracle.BeforeChange(dmo, settings);
        ProcessInput(in, dmo, oracle);
        break;
    case 6:
        static_cast<void>(ProcessOutput(in, dmo, oracle));
        break;
    case 7:
        Drain(in, dmo, oracle);
        break;
    case 8:
        oracle.BeforeChange(dmo, settings);
        if (SUCCEEDED(dmo->Discontinuity(0))) { oracle.Discontinued(); }
        break;
    case 9:
        oracle.End(dmo, settings);
        if (SUCCEEDED(dmo->Flush())) { oracle.Restarted(false); }
        break;
    case 10:
        if ((in.Byte() & 1) != 0) {
            static_cast<void>(dmo->AllocateStreamingResources());
        } else {
            // May flush the stream; what follows is not compared until a sure restart.
            oracle.End(dmo, settings);
            static_cast<void>(dmo->FreeStreamingResources());
        }
        break;
    case 11: {
        const uint8_t choice = in.Byte();
        const int32_t mode =
            choice < 250 ? static_cast<int32_t>(choice % 11) - 2 : static_cast<int32_t>(in.Dword());
        if (mode < -1 || mode > 7) {
            static_cast<void>(settings->SetMode(mode)); // refused, nothing changes
            break;
        }
        oracle.End(dmo, settings);
        if (SUCCEEDED(settings->SetMode(mode))) { oracle.Restarted(mode != -1); }
        break;
    }
    case 12:
        SetSpeakerMap(in, dmo, settings, oracle);
        break;
    case 13:
        oracle.End(dmo, settings);
        static_cast<void>(settings->SetCenterSpread(static_cast<int32_t>(in.Dword())));
        oracle.SettingsChanged();
        break;
    case 14:
        oracle.TaskMemoryUsed();
        Query(in, dmo, settings);
        break;
    case 15:
        // A host holding the lock around a group of calls.
        oracle.TaskMemoryUsed();
        static_cast<void>(dmo->Lock(1));
        Query(in, dmo, settings);
        static_cast<void>(dmo->Lock(0));
        break;
    case 16: {
        // Format blocks that cannot be had: type enumeration, storing and copying run short.
        const uint32_t count = in.Byte() % 3u;
        static_cast<void>(FailTaskMemAllocations(count));
        oracle.TaskFailuresArmed(count);
        break;
    }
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
    CStreamOracle oracle;
    for (uint32_t step = 0; step < 96 && !in.Empty(); ++step) {
        RunOne(in, dmo, settings, unknown, oracle);
    }
    oracle.Finish(dmo, settings);

    // Pending injected failures must not reach the next input.
    static_cast<void>(FailTaskMemAllocations(0));
    settings->Release();
    if (dmo->Release() != 0) { Finding("references left on the object"); }
    if (unknown.count != 1) { Finding("a stored type's pUnk reference was not given back"); }
    return 0;
}
