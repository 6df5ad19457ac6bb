// CRateConverter: chunking, held frames and the table-driven interpolation.
#include "resampler/rate_converter.h"

#include "resampler/chunk_plan.h"
#include "resampler/interpolation_kernel.h"
#include "resampler/sample_conversion.h"
#include "sorvex/decoding.h"
#include "sorvex/pcm_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// The kernel hosts align on (<sorvex/decoding.h>): its taps, and the table it reads.
constexpr uint32_t kPlainTaps = sorvex::kConverterTaps;
static_assert(kKernelEntriesPerFrame == sorvex::kConverterTableEntriesPerFrame,
              "hosts work out the converter's delay from the table's spacing");
constexpr uint32_t kHeldFramesLimit = 1023; // held frames are taken only while below 1024
constexpr double kSizeSlackBytes = 1024.0;
constexpr double kKernelSpan = 4096.0; // table entries over the 8 periods of h(t)
// One chunk yields at most (frames beyond the taps) / step + 1 outputs; one more covers the
// rounding of the read position.
constexpr double kOutputMargin = 2.0;

double Quotient(uint32_t outputBits, uint32_t outputRate, uint32_t inputBits, uint32_t inputRate)
{
    // 64-bit products: 32 bits x a rate above 134 MHz does not fit 32 bits.
    const uint64_t num = static_cast<uint64_t>(outputBits) * outputRate;
    const uint64_t den = static_cast<uint64_t>(inputBits) * inputRate;
    return static_cast<double>(num) / static_cast<double>(den);
}

uint32_t SaturateBytes(double bytes)
{
    return bytes >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

} // namespace

CRateConverter::CRateConverter() noexcept
{
    Reset();
}

HRESULT CRateConverter::Reset() noexcept
{
    position = 0.0;
    heldFrames = 0;
    rateChange = 0;
    widthChange = 0;
    return S_OK;
}

HRESULT CRateConverter::Setup(const WAVEFORMATEX* input, const WAVEFORMATEX* output,
                              int32_t stretch) noexcept
{
    if (input == nullptr || output == nullptr) { return E_POINTER; }

    const bool sameInput = input->nChannels == channels && input->wBitsPerSample == inputBits;
    channels = input->nChannels;
    inputBits = input->wBitsPerSample;
    inputRate = input->nSamplesPerSec;
    outputBits = output->wBitsPerSample;
    outputRate = output->nSamplesPerSec;
    stretchOnDownsample = stretch;

    const bool ratesKnown = inputRate != 0 && outputRate != 0;
    const double q = ratesKnown ? static_cast<double>(outputRate) / inputRate : 0.0;
    ratio = static_cast<float>(q);
    step = ratesKnown ? static_cast<float>(1.0 / q) : 0.0f;
    rateChange = inputRate != outputRate ? 1 : 0;
    widthChange = inputBits != outputBits ? 1 : 0;
    position = 0.0;

    const uint32_t inFrameBytes = static_cast<uint32_t>(channels) * inputBits / 8;
    workFrames = channels != 0 ? kWorkSamples / channels : 0;
    heldLimit = inFrameBytes != 0 ? std::min(kHeldFramesLimit, kHeldDataBytes / inFrameBytes) : 0;
    ChooseKernel();

    convertible = (ratesKnown && channels != 0 && sorvex::IsPcmSampleWidth(inputBits) &&
                   sorvex::IsPcmSampleWidth(outputBits) && workFrames != 0)
                      ? 1
                      : 0;
    if (convertible != 0 && rateChange != 0) {
        // The taps must fit the held store and leave room for a chunk, and a one-frame chunk's
        // output must fit the output area.
        const bool tapsFit = taps - 1 <= heldLimit && 2 * taps <= workFrames;
        const bool outputFits =
            (static_cast<double>(workFrames) - kOutputMargin) * static_cast<double>(step) >= 1.0;
        convertible = (tapsFit && outputFits) ? 1 : 0;
    }

    // Held raw bytes are meaningless in another input format, and a width change alone holds
    // none. A shorter kernel needs only the newest taps - 1 frames; more would leave chunks no
    // room below the output area.
    if (rateChange == 0 || !sameInput) {
        heldFrames = 0;
    } else if (heldFrames > taps - 1) {
        const uint32_t keep = taps - 1;
        std::memmove(heldData.data(), heldData.data() + (heldFrames - keep) * inFrameBytes,
                     keep * inFrameBytes);
        heldFrames = keep;
    }
    return S_OK;
}

void CRateConverter::ChooseKernel() noexcept
{
    stretched = (stretchOnDownsample != 0 && ratio < 1.0f) ? 1 : 0;
    taps = kPlainTaps;
    kernelSpacing = 0.0f;
    kernelGain = 0.0f;
    if (stretched == 0) { return; }
    const uint32_t tapLimit = std::max(kPlainTaps, std::min(heldLimit + 1, workFrames / 2));
    const double wanted = std::trunc(static_cast<double>(kPlainTaps) * static_cast<double>(step));
    if (wanted <= static_cast<double>(tapLimit)) {
        taps = static_cast<uint32_t>(wanted);
        kernelSpacing = static_cast<float>(static_cast<double>(ratio) *
                                           static_cast<double>(kKernelEntriesPerFrame));
        kernelGain = ratio;
    } else {
        // Stop stretching: the kernel spans the taps we can hold, its gain follows its spacing.
        taps = tapLimit;
        kernelSpacing = static_cast<float>(kKernelSpan / static_cast<double>(taps));
        kernelGain = kernelSpacing / static_cast<float>(kKernelEntriesPerFrame);
    }
}

HRESULT CRateConverter::GetMaxOutputSize(uint32_t inputBytes, uint32_t* outputBytes) const noexcept
{
    if (outputBytes == nullptr) { return E_POINTER; }

    if (rateChange == 0 && widthChange == 0) {
        // The copy writes at most what it reads, whatever formats are left from an earlier Setup.
        *outputBytes = SaturateBytes(static_cast<double>(inputBytes) + kSizeSlackBytes);
        return S_OK;
    }
    if (inputBits == 0 || inputRate == 0 || outputBits == 0 || outputRate == 0) {
        *outputBytes = static_cast<uint32_t>(kSizeSlackBytes); // nothing is converted
        return S_OK;
    }
    const double scaled = std::trunc(static_cast<double>(inputBytes) *
                                     Quotient(outputBits, outputRate, inputBits, inputRate));
    *outputBytes = SaturateBytes(scaled + kSizeSlackBytes);
    return S_OK;
}

HRESULT CRateConverter::Convert(const uint8_t* src, uint32_t srcBytes, uint8_t* dst,
                                uint32_t* dstBytes, uint32_t* consumedBytes) noexcept
{
    if (dstBytes == nullptr || consumedBytes == nullptr) { return E_POINTER; }
    if (srcBytes != 0 && (src == nullptr || dst == nullptr)) { return E_POINTER; }

    *consumedBytes = 0;
    if (rateChange == 0 && widthChange == 0) {
        const uint32_t n = std::min(srcBytes, *dstBytes);
        if (n != 0) { std::memmove(dst, src, n); } // an in-place copy is harmless
        *consumedBytes = n;
        *dstBytes = n;
        return S_OK;
    }
    if (convertible == 0) {
        *dstBytes = 0;
        return S_OK;
    }

    const uint32_t inFrameBytes = static_cast<uint32_t>(channels) * inputBits / 8;
    const uint32_t outFrameBytes = static_cast<uint32_t>(channels) * outputBits / 8;
    uint32_t boundBytes = 0;
    (void)GetMaxOutputSize(srcBytes, &boundBytes);
    const uint32_t allowedFrames = boundBytes / outFrameBytes;

    uint32_t remainingFrames = srcBytes / inFrameBytes;
    uint32_t outputFrames = 0;
    while (remainingFrames > 0) {
        const uint32_t held = rateChange != 0 ? heldFrames : 0;
        const uint32_t allowedRest =
            allowedFrames > outputFrames ? allowedFrames - outputFrames : 0;
        const uint32_t chunk =
            std::min(PlanChunkFrames(remainingFrames), ChunkLimit(held, allowedRest));
        if (chunk == 0) { break; }
        const uint32_t frames = held + chunk;
        std::memcpy(rawArea.data(), heldData.data(), held * inFrameBytes);
        std::memcpy(rawArea.data() + held * inFrameBytes, src, chunk * inFrameBytes);
        PcmToFloat(rawArea.data(), inputBits, frames * channels, inputFloats.data());

        uint32_t produced = frames;
        if (rateChange != 0) {
            uint32_t used = 0;
            // The capacity is a hard stop; ChunkLimit keeps it from ever being reached.
            ResampleFrames(frames, std::min(workFrames, allowedRest), &produced, &used);
            KeepHeldFrames(frames, used, inFrameBytes);
            FloatToPcm(outputFloats.data(), outputBits, produced * channels, dst);
        } else {
            FloatToPcm(inputFloats.data(), outputBits, frames * channels, dst);
        }

        src += chunk * inFrameBytes;
        dst += produced * outFrameBytes;
        *consumedBytes += chunk * inFrameBytes;
        outputFrames += produced;
        remainingFrames -= chunk;
    }
    *dstBytes = outFrameBytes * outputFrames;
    return S_OK;
}

uint32_t CRateConverter::ChunkLimit(uint32_t held, uint32_t allowedFrames) const noexcept
{
    // The held frames and the chunk must fit the float area.
    uint32_t limit = workFrames > held ? workFrames - held : 0;
    const uint32_t outputRoom = std::min(workFrames, allowedFrames);
    if (rateChange == 0) { return std::min(limit, outputRoom); }
    // The chunk's output, at most (held + chunk - (taps - 1)) / step + 2 frames, must fit both
    // the output area and what is left of the caller's bound.
    const double room = static_cast<double>(outputRoom) - kOutputMargin;
    if (room < 0.0) { return 0; }
    const double byOutput = std::floor(room * static_cast<double>(step)) +
                            static_cast<double>(taps - 1) - static_cast<double>(held);
    if (byOutput < 1.0) { return 0; }
    if (byOutput < static_cast<double>(limit)) { limit = static_cast<uint32_t>(byOutput); }
    return limit;
}

void CRateConverter::ResampleFrames(uint32_t frames, uint32_t capacity, uint32_t* produced,
                                    uint32_t* used) noexcept
{
    const double start = position;
    uint32_t count = 0;
    for (uint32_t ch = 0; ch < channels; ++ch) {
        position = start;
        count = InterpolateChannel(ch, frames, capacity);
    }
    // The next output needs the frames from floor(position) on; a step longer than the chunk
    // leaves the position beyond it, to skip frames of the next call.
    const double first = std::floor(position);
    const uint32_t drop =
        first >= static_cast<double>(frames) ? frames : static_cast<uint32_t>(first);
    position -= static_cast<double>(drop);
    *produced = count;
    *used = drop;
}

void CRateConverter::KeepHeldFrames(uint32_t frames, uint32_t used, uint32_t inFrameBytes) noexcept
{
    uint32_t keep = frames - used;
    if (keep > heldLimit) {
        // Chunk limits make this unreachable; dropping the oldest frames keeps heldData bounded,
        // and the position must stay >= 0 so the taps never reach before the work frames.
        position = std::max(0.0, position - static_cast<double>(keep - heldLimit));
        keep = heldLimit;
    }
    std::memmove(heldData.data(), rawArea.data() + (frames - keep) * inFrameBytes,
                 keep * inFrameBytes);
    heldFrames = keep;
}

uint32_t CRateConverter::InterpolateChannel(uint32_t ch, uint32_t frames,
                                            uint32_t capacity) noexcept
{
    const float* x = inputFloats.data() + ch;
    float* y = outputFloats.data() + ch;
    const double base = position + static_cast<double>(taps - 1);
    const double stride = static_cast<double>(step);
    uint32_t i = 0;
    double c = base;
    for (;; ++i) {
        c = base + static_cast<double>(i) * stride;
        // trunc(c) < frames exactly when c < frames, as c >= 0.
        if (i >= capacity || !(c < static_cast<double>(frames))) { break; }
        const uint32_t n = static_cast<uint32_t>(c);
        const double f = c - static_cast<double>(n);
        const float* newest = x + static_cast<std::size_t>(n) * channels;
        y[static_cast<std::size_t>(i) * channels] =
            stretched != 0 ? StretchedTap(newest, f) : PlainTap(newest, f);
    }
    position = c - static_cast<double>(taps - 1);
    return i;
}

float CRateConverter::PlainTap(const float* newest, double f) const noexcept
{
    // The same fraction of a table step applies to all 8 taps.
    const double u = f * static_cast<double>(kKernelEntriesPerFrame);
    const uint32_t k = static_cast<uint32_t>(u);
    const double w = u - static_cast<double>(k);
    double sum = 0.0;
    for (uint32_t j = 0; j < kPlainTaps; ++j) {
        const std::size_t index = kKernelEntriesPerFrame * j + k;
        const float h0 = kInterpolationKernel[index];
        const float h1 = kInterpolationKernel[index + 1];
        const double a = static_cast<double>(h0) + static_cast<double>(h1 - h0) * w;
        sum += a * static_cast<double>(*(newest - static_cast<std::ptrdiff_t>(j * channels)));
    }
    return static_cast<float>(sum);
}

float CRateConverter::StretchedTap(const float* newest, double f) const noexcept
{
    const double spacing = static_cast<double>(kernelSpacing);
    double u = f * spacing;
    double sum = 0.0;
    for (uint32_t j = 0; j < taps; ++j, u += spacing) {
        const uint32_t k = static_cast<uint32_t>(u);
        // Rounding may carry the last tap to the table's end, where h is 0.
        if (k >= kInterpolationKernelSize - 1) { break; }
        const float h0 = kInterpolationKernel[k];
        const float h1 = kInterpolationKernel[k + 1];
        const double a = static_cast<double>(h0) + static_cast<double>(h1 - h0) * (u - k);
        sum += a * static_cast<double>(*(newest - static_cast<std::ptrdiff_t>(j * channels)));
    }
    return static_cast<float>(static_cast<double>(kernelGain) * sum);
}
