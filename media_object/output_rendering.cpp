// Output rendering of CHxSorvex: decoding an intake, routing the planes to speakers, and
// delivering interleaved frames (or the input itself in pass-through) into output buffers.
#include "media_object/hx_sorvex.h"
#include "media_object/stream_rules.h"
#include "sorvex/pcm_samples.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{

// value x 2^shift as two's complement bits, for a value that fits in 32 - shift bits.
int32_t LeftJustify(int32_t value, uint32_t shift) noexcept
{
    return static_cast<int32_t>(static_cast<uint32_t>(value) << shift);
}

// 100 ns units per second, the unit of REFERENCE_TIME.
constexpr int64_t kTimeUnitsPerSecond = 10000000;

// Holds one reference on the caller's output buffer for the length of the call.
class COutputReference
{
public:
    explicit COutputReference(IMediaBuffer* buffer) noexcept : held(buffer)
    {
        if (held != nullptr) { held->AddRef(); }
    }
    ~COutputReference()
    {
        if (held != nullptr) { held->Release(); }
    }
    COutputReference(const COutputReference&) = delete;
    COutputReference& operator=(const COutputReference&) = delete;
    COutputReference(COutputReference&&) = delete;
    COutputReference& operator=(COutputReference&&) = delete;

    IMediaBuffer* Get() const noexcept { return held; }

private:
    IMediaBuffer* held;
};

// Input sample to the decoder's signed 32-bit scale: 8 and 16 bits at their own scale (8-bit
// unsigned around 128), 24 bits in the top three bytes (times 256), 32 bits as they stand.
// Dividing the left-justified sample is exact: its low bits are zero.
int32_t ToDecoderScale(int32_t sample, uint32_t bits) noexcept
{
    switch (bits) {
    case 8:
        return sample / (1 << 24);
    case 16:
        return sample / (1 << 16);
    default:
        return sample;
    }
}

// Decoded value to the output width, on the same scale, left-justified. 8- and 16-bit outputs
// saturate: keeping only the low bits would turn a slight overshoot into a full-scale click of
// the opposite sign.
int32_t FromDecoderScale(int32_t value, uint32_t bits) noexcept
{
    switch (bits) {
    case 8:
        return LeftJustify(std::clamp(value, -128, 127), 24);
    case 16:
        return LeftJustify(std::clamp(value, -32768, 32767), 16);
    default:
        return value;
    }
}

// A host may stamp a time near the end of the range; later outputs then stop at the end instead
// of wrapping round to a negative time.
REFERENCE_TIME AddSaturating(REFERENCE_TIME time, REFERENCE_TIME duration) noexcept
{
    constexpr REFERENCE_TIME kLatest = std::numeric_limits<REFERENCE_TIME>::max();
    constexpr REFERENCE_TIME kEarliest = std::numeric_limits<REFERENCE_TIME>::min();
    if (duration > 0 && time > kLatest - duration) { return kLatest; }
    if (duration < 0 && time < kEarliest - duration) { return kEarliest; }
    return time + duration;
}

// Whole passes of one width: the block functions hand over the width as a constant, so no
// sample branches on it.
void ReadSamples(const uint8_t* bytes, uint32_t bits, int32_t* samples, uint32_t count) noexcept
{
    if (bits == 16) {
        // The common width in a loop the compiler vectorises: at 16 bits the decoder's scale is
        // the sample's own value.
        for (std::size_t i = 0; i < count; ++i) {
            const auto word = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            samples[i] = static_cast<int16_t>(word);
        }
        return;
    }
    sorvex::ReadPcmSamples(bytes, bits, count,
                           [samples](std::size_t i, int32_t sample, auto width) {
                               samples[i] = ToDecoderScale(sample, width);
                           });
}

void WriteSamples(const int32_t* samples, uint32_t bits, uint8_t* bytes, uint32_t count) noexcept
{
    if (bits == 16) {
        // As FromDecoderScale and WritePcmSample make it, in a loop the compiler vectorises.
        for (std::size_t i = 0; i < count; ++i) {
            const int32_t sample = samples[i];
            const int32_t value = sample < -32768 ? -32768 : (sample > 32767 ? 32767 : sample);
            bytes[2 * i] = static_cast<uint8_t>(value);
            bytes[2 * i + 1] = static_cast<uint8_t>(value >> 8);
        }
        return;
    }
    sorvex::WritePcmSamples(bytes, bits, count, [samples](std::size_t i, auto width) {
        return FromDecoderScale(samples[i], width);
    });
}

// Interleaves frames [first, first + frames) of the planes, each sample a fixed-size copy.
template <uint32_t Bytes>
void InterleaveOf(const std::array<const uint8_t*, sorvex::kPlaneCount>& planes, uint32_t channels,
                  std::size_t first, uint32_t frames, uint8_t* write) noexcept
{
    for (uint32_t f = 0; f < frames; ++f) {
        const std::size_t at = (first + f) * Bytes;
        for (uint32_t k = 0; k < channels; ++k) {
            std::memcpy(write, planes[k] + at, Bytes);
            write += Bytes;
        }
    }
}

void Interleave(const std::array<const uint8_t*, sorvex::kPlaneCount>& planes, uint32_t channels,
                uint32_t bits, std::size_t first, uint32_t frames, uint8_t* write) noexcept
{
    sorvex::WithPcmWidth(bits, [&](auto width) {
        InterleaveOf<decltype(width)::value / 8>(planes, channels, first, frames, write);
    });
}

// Runs body(begin, end) over [0, count) cut into runs on the pipeline's threads, which wait
// between decoding passes: when the object decodes on several threads, the conversions around a
// pass would otherwise hold the others up on one. Short counts are not worth the wake-ups.
template <class Body>
void AcrossThreads(CDecodePipeline& pipeline, std::size_t count, const Body& body) noexcept
{
    constexpr std::size_t kLeastPerPart = 16384;
    struct Work {
        const Body* body;
        std::size_t count;
    } work{&body, count};
    const auto parts = static_cast<uint32_t>(std::min<std::size_t>(
        CDecodePipeline::kMaxThreads, std::max<std::size_t>(1, count / kLeastPerPart)));
    pipeline.RunParts(
        [](void* context, uint32_t part, uint32_t cut) noexcept {
            const Work& w = *static_cast<const Work*>(context);
            (*w.body)(w.count * part / cut, w.count * (part + 1) / cut);
        },
        &work, parts);
}

} // namespace

HRESULT CHxSorvex::DoProcessOutput(DWORD, DWORD, DMO_OUTPUT_DATA_BUFFER* buffers, DWORD*) noexcept
{
    DMO_OUTPUT_DATA_BUFFER* const record = &buffers[0];
    const COutputReference output(record->pBuffer);
    if (!IntakeInProgress() || output.Get() == nullptr) { return S_FALSE; }

    BYTE* data = nullptr;
    DWORD length = 0;
    DWORD maxLength = 0;
    HRESULT hr = output.Get()->GetBufferAndLength(&data, &length);
    if (FAILED(hr)) { return hr; }
    hr = output.Get()->GetMaxLength(&maxLength);
    if (FAILED(hr)) { return hr; }
    const uint32_t freeBytes = maxLength > length ? maxLength - length : 0;
    if (data == nullptr && freeBytes != 0) { return E_POINTER; }
    uint8_t* const write = data == nullptr ? nullptr : data + length;

    const bool decoding = IsDecoding();
    if (draining && !decoding) {
        // A type or mode change made the drained tail undeliverable; it ends here.
        EndIntake();
        return S_FALSE;
    }
    if (decoding && delivery.blockDataBytes == 0) {
        // The intake held less than a block, all of it carried; the next intake may come.
        EndIntake();
        return S_FALSE;
    }

    Delivered delivered;
    if (decoding) {
        if (!delivery.blocksDecoded) {
            hr = RunDecodingPass();
            if (FAILED(hr)) { return hr; }
            delivery.blocksDecoded = true;
        }
        hr = DeliverDecoded(output.Get(), write, length, freeBytes, &delivered);
    } else {
        hr = DeliverPassThrough(output.Get(), write, length, freeBytes, &delivered);
    }
    if (FAILED(hr)) { return hr; }
    FinishDelivery(record, delivered);
    return hr;
}

HRESULT CHxSorvex::RunDecodingPass() noexcept
{
    const uint32_t blocks = delivery.blockDataBytes / stream.blockBytes;
    if (blocks > areas.workBlocks) { return E_OUTOFMEMORY; } // the areas always cover an intake
    // A decoder that has decoded nothing since its last restart is still silent, so it can take
    // up the stream's rate now at no cost; otherwise a first stream at a rate other than the one
    // last configured (44 kHz after construction) would go through that rate's bands.
    if (!decoderFed && blocks != 0) { TakeUpStreamRate(); }
    const uint32_t samples = blocks * kBlockValues;
    const uint32_t sampleBytes = stream.sampleBits / 8;
    AcrossThreads(pipeline, samples, [&](std::size_t begin, std::size_t end) {
        ReadSamples(areas.blockData.get() + begin * sampleBytes, stream.sampleBits,
                    areas.sampleWork.get() + begin, static_cast<uint32_t>(end - begin));
    });

    // Plane p of block b lives at p * planeStride + 64 * b.
    const std::size_t planeStride = static_cast<std::size_t>(areas.workBlocks) * kBlockFrames;
    int32_t* const planes = areas.planeWork.get();
    static_cast<void>(pipeline.Decode(decoder, areas.sampleWork.get(), blocks,
                                      {planes, planes + planeStride, planes + 2 * planeStride,
                                       planes + 3 * planeStride, planes + 4 * planeStride,
                                       planes + 5 * planeStride}));
    if (blocks != 0) { decoderFed = true; }

    // planeBuffers are kept by output position: the buffer of position k's default plane holds
    // the plane the route puts there, so delivery always reads the default order.
    PlaneRoute route{};
    WorkOutRoute(&route);
    const PlaneRoute& positions = DefaultRoute(stream.outputChannelCount);
    PlaneRoute source = {0, 1, 2, 3, 4, 5};
    for (uint32_t k = 0; k < stream.outputChannelCount; ++k) {
        source[positions[k]] = route[k];
    }
    const uint32_t frames = blocks * kBlockFrames;
    AcrossThreads(pipeline, frames, [&](std::size_t begin, std::size_t end) {
        for (uint32_t p = 0; p < kPlaneCount; ++p) {
            WriteSamples(planes + source[p] * planeStride + begin, stream.sampleBits,
                         areas.planeBuffers[p].get() + begin * sampleBytes,
                         static_cast<uint32_t>(end - begin));
        }
    });
    return S_OK;
}

void CHxSorvex::WorkOutRoute(PlaneRoute* route) noexcept
{
    const uint32_t channels = stream.outputChannelCount;
    *route = DefaultRoute(channels);
    if (settings.speakerMapEnabled == 0 ||
        !CheckSpeakerMap(settings.mode, settings.speakerMap.data())) {
        return;
    }

    // A valid map has one distinct speaker per used plane. Channels of an extensible stream come
    // in ascending order of their speaker bits, so position k carries the k-th smallest speaker.
    std::array<uint32_t, kPlaneCount> speakers{};
    uint32_t used = 0;
    for (uint32_t p = 0; p < kPlaneCount; ++p) {
        if (settings.speakerMap[p] == 0) { continue; }
        uint32_t at = used;
        while (at > 0 && settings.speakerMap[speakers[at - 1]] > settings.speakerMap[p]) {
            speakers[at] = speakers[at - 1];
            --at;
        }
        speakers[at] = p;
        ++used;
    }
    for (uint32_t k = 0; k < used && k < channels; ++k) {
        (*route)[k] = speakers[k];
    }
}

HRESULT CHxSorvex::DeliverDecoded(IMediaBuffer* output, uint8_t* write, uint32_t length,
                                  uint32_t freeBytes, Delivered* delivered) noexcept
{
    const uint32_t channels = stream.outputChannelCount;
    const uint32_t sampleBytes = stream.sampleBits / 8;
    const uint32_t frameBytes = channels * sampleBytes;
    const uint32_t frames =
        std::min(freeBytes / frameBytes, delivery.frameCount - delivery.framesDelivered);
    const PlaneRoute& positions = DefaultRoute(channels);
    std::array<const uint8_t*, kPlaneCount> planes{};
    for (uint32_t k = 0; k < channels; ++k) {
        planes[k] = areas.planeBuffers[positions[k]].get();
    }
    AcrossThreads(pipeline, frames, [&](std::size_t begin, std::size_t end) {
        Interleave(planes, channels, stream.sampleBits, delivery.framesDelivered + begin,
                   static_cast<uint32_t>(end - begin), write + begin * frameBytes);
    });
    const HRESULT hr = output->SetLength(length + frames * frameBytes);
    // Advanced whatever SetLength said: the frames are written and must not be written twice.
    delivery.framesDelivered += frames;
    const uint32_t rateHz = NormalizeRate(stream.streamRate).decodingRate;
    delivered->duration =
        static_cast<REFERENCE_TIME>(static_cast<int64_t>(frames) * kTimeUnitsPerSecond / rateHz);
    delivered->complete = delivery.framesDelivered == delivery.frameCount;
    return hr;
}

HRESULT CHxSorvex::DeliverPassThrough(IMediaBuffer* output, uint8_t* write, uint32_t length,
                                      uint32_t freeBytes, Delivered* delivered) noexcept
{
    // Output type equals input type here; a zero frame size is copied byte by byte.
    const WAVEFORMATEX format = WaveFormatOf(InputType());
    const uint32_t frameBytes = format.nBlockAlign == 0 ? 1u : format.nBlockAlign;
    uint32_t bytes = std::min(held.inputLength, freeBytes);
    bytes -= bytes % frameBytes;
    if (bytes != 0) { std::memcpy(write, held.inputData, bytes); }
    const HRESULT hr = output->SetLength(length + bytes);
    delivered->bytes = bytes;
    delivered->complete = held.inputLength <= freeBytes; // a trailing part-frame is dropped
    if (format.nAvgBytesPerSec != 0) {
        const double seconds =
            static_cast<double>(bytes) / static_cast<double>(format.nAvgBytesPerSec);
        delivered->duration =
            static_cast<REFERENCE_TIME>(seconds * static_cast<double>(kTimeUnitsPerSecond));
    }
    return hr;
}

void CHxSorvex::FinishDelivery(DMO_OUTPUT_DATA_BUFFER* record, const Delivered& delivered) noexcept
{
    if (timing.timeStampValid) {
        record->dwStatus |= DMO_OUTPUT_DATA_BUFFERF_TIME | DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH;
        record->rtTimestamp = timing.timeStamp;
        record->rtTimelength = delivered.duration;
        // The next output continues where this one ended.
        timing.timeStamp = AddSaturating(timing.timeStamp, delivered.duration);
    }
    if (delivered.complete) {
        EndIntake();
        return;
    }
    record->dwStatus |= DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
    held.inputData += delivered.bytes; // only pass-through moves through the input
    held.inputLength -= delivered.bytes;
}

void CHxSorvex::EndIntake() noexcept
{
    held.Release();
    delivery.Empty();
    if (draining) {
        // The segment is out; the next one starts from silence, as after a plain restart.
        draining = false;
        ReconfigureDecoder();
    }
}
