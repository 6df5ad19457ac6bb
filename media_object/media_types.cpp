// Media type negotiation of CHxSorvex: the types offered, the checks, and what accepting sets up.
#include "media_object/hx_sorvex.h"
#include "media_object/stream_rules.h"
#include "sorvex/pcm_samples.h"

#include <cstring>

namespace
{

constexpr uint32_t kInputTypeCount = 4;
constexpr uint32_t kOutputTypeCount = 6;
constexpr ULONG kWaveFormatBytes = sizeof(WAVEFORMATEX);
constexpr ULONG kExtensibleBytes = sizeof(WAVEFORMATEXTENSIBLE);

// Input entries 0 to 3 offer these widths.
constexpr std::array<WORD, kInputTypeCount> kOfferedInputBits = {32, 24, 16, 8};

// Output entries 0 to 3 are the channels of modes 0 to 3 (6, 5, 4, 3), each with the mask of
// its default channel order.

// Major type, subtype, format type and a format block big enough for a WAVEFORMATEX.
bool PassesEnvelope(const DMO_MEDIA_TYPE& type) noexcept
{
    if (type.majortype != MEDIATYPE_Audio) { return false; }
    if (type.subtype != MEDIASUBTYPE_PCM && type.subtype != MEDIASUBTYPE_IEEE_FLOAT) {
        return false;
    }
    if (type.formattype != FORMAT_WaveFormatEx && type.formattype != FORMAT_None) { return false; }
    return type.cbFormat >= kWaveFormatBytes && type.pbFormat != nullptr;
}

bool IsKnownFormatTag(WORD tag) noexcept
{
    return tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT || tag == WAVE_FORMAT_EXTENSIBLE;
}

// The extensible record's SubFormat; only meaningful when cbFormat covers the whole record.
GUID ReadSubFormat(const DMO_MEDIA_TYPE& type) noexcept
{
    WAVEFORMATEXTENSIBLE extensible;
    std::memcpy(&extensible, type.pbFormat, sizeof(extensible));
    return extensible.SubFormat;
}

// The decoder takes the samples as signed integers; float samples decoded that way are noise.
bool CarriesIntegerPcm(const DMO_MEDIA_TYPE& type, const WAVEFORMATEX& format) noexcept
{
    if (type.subtype == MEDIASUBTYPE_IEEE_FLOAT || format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        return false;
    }
    if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE) { return true; }
    // An extensible tag names its sample kind in SubFormat, which needs the whole record.
    return type.cbFormat >= kExtensibleBytes && ReadSubFormat(type) == KSDATAFORMAT_SUBTYPE_PCM;
}

} // namespace

HRESULT CHxSorvex::DoGetStreamInfo(DWORD, DWORD* flags) noexcept
{
    // The same for both directions: whole samples of a fixed size.
    *flags = DMO_INPUT_STREAMF_WHOLE_SAMPLES | DMO_INPUT_STREAMF_FIXED_SAMPLE_SIZE;
    return S_OK;
}

HRESULT CHxSorvex::DoGetInputType(DWORD, DWORD typeIndex, DMO_MEDIA_TYPE* type) noexcept
{
    if (typeIndex >= kInputTypeCount) { return DMO_E_NO_MORE_ITEMS; }
    if (type == nullptr) { return S_OK; }
    const HRESULT hr = MoInitMediaType(type, kWaveFormatBytes);
    if (FAILED(hr)) { return hr; }
    type->majortype = MEDIATYPE_Audio;
    type->subtype = MEDIASUBTYPE_PCM;
    type->formattype = FORMAT_WaveFormatEx;
    WAVEFORMATEX format{};
    format.wBitsPerSample = kOfferedInputBits[typeIndex];
    std::memcpy(type->pbFormat, &format, sizeof(format));
    return S_OK;
}

HRESULT CHxSorvex::DoGetOutputType(DWORD, DWORD typeIndex, DMO_MEDIA_TYPE* type) noexcept
{
    if (typeIndex >= kOutputTypeCount) { return DMO_E_NO_MORE_ITEMS; }
    if (type == nullptr) { return S_OK; }

    // Pass-through, or input the decoder cannot take: the only output is the input itself.
    const DMO_MEDIA_TYPE* input = InputType();
    if (settings.mode == sorvex::kPassThroughMode && input != nullptr) {
        return MoCopyMediaType(type, input);
    }
    if (!stream.decodeReady) {
        if (input == nullptr) { return DMO_E_TYPE_NOT_SET; }
        return MoCopyMediaType(type, input);
    }

    const HRESULT hr = MoInitMediaType(type, kExtensibleBytes);
    if (FAILED(hr)) { return hr; }
    type->majortype = MEDIATYPE_Audio;
    if (typeIndex >= sorvex::kModeChannels.size()) {
        // Entries 4 and 5 name a sample kind only; their block stays as initialised.
        type->subtype = typeIndex == 4 ? MEDIASUBTYPE_PCM : MEDIASUBTYPE_IEEE_FLOAT;
        type->formattype = FORMAT_None;
        return hr;
    }
    type->subtype = MEDIASUBTYPE_PCM;
    type->formattype = FORMAT_WaveFormatEx;

    const sorvex::ModeChannels& entry = sorvex::kModeChannels[typeIndex];
    DWORD mask = entry.channelMask;
    if (settings.speakerMapEnabled != 0 &&
        CheckSpeakerMap(settings.mode, settings.speakerMap.data())) {
        mask = 0;
        for (const uint32_t speaker : settings.speakerMap) {
            mask |= speaker;
        }
    }
    const uint32_t rateHz = NormalizeRate(stream.streamRate).decodingRate;
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = static_cast<WORD>(entry.channels);
    format.Format.nSamplesPerSec = rateHz;
    format.Format.nBlockAlign = static_cast<WORD>(entry.channels * stream.sampleBits / 8);
    format.Format.nAvgBytesPerSec = rateHz * format.Format.nBlockAlign;
    format.Format.wBitsPerSample = static_cast<WORD>(stream.sampleBits);
    format.Format.cbSize = static_cast<WORD>(kExtensibleBytes - kWaveFormatBytes);
    format.Samples.wValidBitsPerSample = static_cast<WORD>(stream.sampleBits);
    format.dwChannelMask = mask;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    std::memcpy(type->pbFormat, &format, sizeof(format));
    return hr;
}

// The checks only check: a test-only or refused type must leave the stream exactly as it was.
// What a stored type sets up happens in the set hooks below.
HRESULT CHxSorvex::DoCheckInputType(DWORD, const DMO_MEDIA_TYPE* type) noexcept
{
    if (!PassesEnvelope(*type)) { return DMO_E_INVALIDTYPE; }
    const WAVEFORMATEX format = WaveFormatOf(type);
    if (settings.mode == sorvex::kPassThroughMode) {
        return IsKnownFormatTag(format.wFormatTag) ? S_OK : DMO_E_INVALIDTYPE;
    }
    const bool decodable =
        format.nChannels == 2 && sorvex::IsPcmSampleWidth(format.wBitsPerSample) &&
        CarriesIntegerPcm(*type, format) && sorvex::IsAcceptedInputRate(format.nSamplesPerSec);
    return decodable ? S_OK : DMO_E_INVALIDTYPE;
}

HRESULT CHxSorvex::DoSetInputType(DWORD, const DMO_MEDIA_TYPE* type) noexcept
{
    const WAVEFORMATEX format = WaveFormatOf(type);
    if (settings.mode != sorvex::kPassThroughMode) {
        return SetUpDecodableStream(format.nSamplesPerSec, format.wBitsPerSample);
    }
    stream.streamChannels = format.nChannels;
    stream.sampleBits = format.wBitsPerSample;
    stream.streamRate = format.nSamplesPerSec;
    // The stream fields now describe a pass-through stream; an earlier decodable type must not
    // make a later switch to a decoding mode frame this stream with the old block size.
    stream.decodeReady = false;
    return S_OK;
}

HRESULT CHxSorvex::SetUpDecodableStream(uint32_t rateHz, uint32_t bits) noexcept
{
    // The areas come first: when they cannot be had, the stream stays as it was.
    const uint32_t blockBytes = kBlockFrames * 2 * bits / 8;
    const HRESULT hr = areas.Replace(kInitialCapacityBlocks * blockBytes, blockBytes);
    if (FAILED(hr)) { return hr; }
    stream.streamRate = rateHz;
    stream.sampleBits = bits;
    stream.blockBytes = blockBytes;
    stream.streamChannels = 2;
    stream.decodeReady = true;
    // A new stream starts from empty, as a fresh object does: what the converter holds, owes and
    // carries belongs to the stream before, whatever its rate. A held buffer is released by the
    // next output call, which finds no whole block.
    carried.Empty();
    feed.Restart();
    delivery.Empty();
    return S_OK;
}

HRESULT CHxSorvex::DoCheckOutputType(DWORD, const DMO_MEDIA_TYPE* type) noexcept
{
    if (!PassesEnvelope(*type)) { return DMO_E_INVALIDTYPE; }
    const WAVEFORMATEX format = WaveFormatOf(type);

    if (IsDecoding()) {
        const bool accepted =
            format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && type->cbFormat >= kExtensibleBytes &&
            format.wBitsPerSample == stream.sampleBits &&
            ReadSubFormat(*type) == KSDATAFORMAT_SUBTYPE_PCM &&
            format.nSamplesPerSec == NormalizeRate(stream.streamRate).decodingRate &&
            format.nChannels == sorvex::ChannelCountOfMode(settings.mode);
        return accepted ? S_OK : DMO_E_INVALIDTYPE;
    }

    const DMO_MEDIA_TYPE* input = InputType();
    if (input != nullptr) {
        // Pass-through: the output must be the input; only the WAVEFORMATEX part is compared.
        if (input->cbFormat < kWaveFormatBytes || input->pbFormat == nullptr) {
            return DMO_E_INVALIDTYPE;
        }
        return std::memcmp(type->pbFormat, input->pbFormat, kWaveFormatBytes) == 0
                   ? S_OK
                   : DMO_E_INVALIDTYPE;
    }
    return IsKnownFormatTag(format.wFormatTag) ? S_OK : DMO_E_INVALIDTYPE;
}

HRESULT CHxSorvex::DoSetOutputType(DWORD, const DMO_MEDIA_TYPE* type) noexcept
{
    if (IsDecoding()) {
        if (!NormalizeRate(stream.streamRate).supported) {
            feed.TakeUp(stream.streamRate, stream.sampleBits);
        }
        return S_OK;
    }
    if (InputType() != nullptr) { return S_OK; }
    // No input yet: the output type describes the stream until an input type is stored.
    const WAVEFORMATEX format = WaveFormatOf(type);
    stream.streamChannels = format.nChannels;
    stream.sampleBits = format.wBitsPerSample;
    stream.streamRate = format.nSamplesPerSec;
    // As for a pass-through input type: the old block size no longer fits.
    stream.decodeReady = false;
    return S_OK;
}
