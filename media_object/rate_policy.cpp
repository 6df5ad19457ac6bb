// The rate policy of CHxSorvex: the rate a stream is decoded at, and the decoder kept at it.
#include "media_object/hx_sorvex.h"

NormalizedRate NormalizeRate(uint32_t rateHz) noexcept
{
    return {sorvex::IsDecodingRate(rateHz), sorvex::DecodingRateOf(rateHz)};
}

void CHxSorvex::ReconfigureDecoder() noexcept
{
    const uint32_t rateKHz = NormalizeRate(stream.streamRate).decodingRate / 1000;
    // Mode -1 is refused and the decoder stays as it was; nothing decodes in pass-through.
    if (SUCCEEDED(decoder.Configure(static_cast<int32_t>(rateKHz), settings.mode))) {
        decoderFed = false;
    }
}

void CHxSorvex::TakeUpStreamRate() noexcept
{
    const uint32_t rateKHz = NormalizeRate(stream.streamRate).decodingRate / 1000;
    if (decoder.RateKHz() != static_cast<int32_t>(rateKHz)) { ReconfigureDecoder(); }
}
