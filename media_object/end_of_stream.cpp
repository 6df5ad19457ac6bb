// End of a stream segment: what the decoder, the carried block and the converter still hold is
// pushed out through the normal delivery instead of being discarded.
#include "media_object/hx_sorvex.h"
#include "media_object/stream_rules.h"
#include "sorvex/pcm_samples.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{

// Silence goes into the converter 64 frames at a time: more than the 63 frames the longest
// kernel holds, so one call normally pushes everything out.
constexpr uint32_t kSilenceFrames = 64;
constexpr uint32_t kLargestFrameBytes = 8; // 32-bit stereo

// What the converter can owe is bounded by its held-frame store (1023 frames) times the largest
// ratio the accepted rates give (44100 / 4000); a count past that is not trusted.
constexpr uint32_t kMostTailFrames = 1024 * 12;

} // namespace

bool CHxSorvex::IsConverting() const noexcept
{
    return IsDecoding() && !NormalizeRate(stream.streamRate).supported;
}

bool CHxSorvex::HasPendingFrames() const noexcept
{
    return decoderFed || carried.remainderBytes != 0 || ConverterTailFrames() != 0;
}

uint32_t CHxSorvex::ConverterTailFrames() const noexcept
{
    if (!IsConverting() || !feed.IsSetUpFor(stream.streamRate, stream.sampleBits)) { return 0; }
    // Every output instant k / decodingRate before the end of the input taken so far,
    // converterFramesIn / streamRate, is owed: ceil(framesIn x decodingRate / streamRate).
    const uint64_t decodingRate = NormalizeRate(stream.streamRate).decodingRate;
    const uint64_t owed =
        (feed.converterFramesIn * decodingRate + stream.streamRate - 1) / stream.streamRate;
    if (owed <= feed.converterFramesOut) { return 0; }
    return static_cast<uint32_t>(
        std::min<uint64_t>(owed - feed.converterFramesOut, kMostTailFrames));
}

HRESULT CHxSorvex::StartDrain() noexcept
{
    // The final intake: the carried frames, the converter's tail, then silence to whole blocks;
    // decoded, its first frames are the 960 the decoder still held.
    const uint32_t frameBytes = 2 * stream.sampleBits / 8;
    const uint32_t carriedFrames = carried.remainderBytes / frameBytes; // a part-frame is dropped
    const uint32_t tailFrames = ConverterTailFrames();
    const uint32_t drainedFrames = sorvex::kDecoderDelayFrames + carriedFrames + tailFrames;
    const uint32_t blocks = (drainedFrames + kBlockFrames - 1) / kBlockFrames;
    const uint32_t wholeBytes = blocks * stream.blockBytes;

    // Everything the drain needs is obtained before anything changes, so a failure leaves the
    // object exactly as it was.
    std::unique_ptr<uint8_t[]> scratch;
    uint32_t scratchBytes = 0;
    if (tailFrames != 0) {
        feed.converter.GetMaxOutputSize(kSilenceFrames * frameBytes, &scratchBytes);
        scratch.reset(new (std::nothrow) uint8_t[scratchBytes]);
        if (scratch == nullptr) { return E_OUTOFMEMORY; }
    }
    const HRESULT hr = ReserveBlockBytes(wholeBytes);
    if (FAILED(hr)) { return hr; }

    uint8_t* const data = areas.blockData.get();
    const uint32_t carriedBytes = carriedFrames * frameBytes;
    std::memcpy(data, carried.remainder.data(), carriedBytes);
    std::memset(data + carriedBytes, sorvex::PcmSilenceByte(stream.sampleBits),
                wholeBytes - carriedBytes);
    if (tailFrames != 0) {
        PushConverterTail(data + carriedBytes, tailFrames, scratch.get(), scratchBytes);
    }
    // The converter's held frames are out, and a part-frame ahead of it is no sample.
    if (IsConverting()) { feed.Restart(); }

    carried.Empty();
    delivery.Empty();
    delivery.blockDataBytes = wholeBytes;
    delivery.frameCount = drainedFrames;
    draining = true;
    return S_OK;
}

void CHxSorvex::PushConverterTail(uint8_t* destination, uint32_t frames, uint8_t* scratch,
                                  uint32_t scratchBytes) noexcept
{
    const uint32_t frameBytes = 2 * stream.sampleBits / 8;
    const uint32_t silenceBytes = kSilenceFrames * frameBytes;
    std::array<uint8_t, kSilenceFrames * kLargestFrameBytes> silence;
    silence.fill(sorvex::PcmSilenceByte(stream.sampleBits));

    uint32_t taken = 0;
    // Each call gives at least 8 frames (the lowest ratio, 1/8, of 64); the limit only guards
    // against a converter that gives nothing.
    for (uint32_t call = 0; call < kMostTailFrames && taken < frames; ++call) {
        uint32_t written = scratchBytes;
        uint32_t consumed = 0;
        feed.converter.Convert(silence.data(), silenceBytes, scratch, &written, &consumed);
        if (written == 0) { break; }
        const uint32_t use = std::min(written / frameBytes, frames - taken);
        std::memcpy(destination + static_cast<std::size_t>(taken) * frameBytes, scratch,
                    static_cast<std::size_t>(use) * frameBytes);
        taken += use;
    }
    // Whatever the converter could not give stays silent.
}
