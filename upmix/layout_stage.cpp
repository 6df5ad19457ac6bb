// Building a layout from the object's output and the input: LFE, its interpolation, mixing.
#include "upmix/layout_stage.h"

#include <algorithm>
#include <new>
#include <sorvex/decoding.h>

namespace
{

// What the LFE queues hold beyond the frames of one intake: more than the object holds back.
std::size_t QueueCapacity(uint32_t rate, uint64_t chunkFrames)
{
    return static_cast<std::size_t>(chunkFrames) + std::size_t{rate} / 2 + 8192;
}

} // namespace

bool CLayoutStage::CSampleQueue::Allocate(std::size_t capacity) noexcept
{
    std::size_t size = 1;
    while (size < capacity) {
        size *= 2;
    }
    storage.reset(new (std::nothrow) double[size]);
    if (storage == nullptr) { return false; }
    mask = size - 1;
    Clear();
    return true;
}

void CLayoutStage::CSampleQueue::Drop(std::size_t frames) noexcept
{
    head = (head + frames) & mask;
    count -= frames;
}

void CLayoutStage::CSampleQueue::Take(double* out, std::size_t frames) noexcept
{
    const std::size_t taken = std::min(frames, count);
    const std::size_t first = std::min(taken, mask + 1 - head);
    std::copy_n(storage.get() + head, first, out);
    std::copy_n(storage.get(), taken - first, out + first);
    std::fill(out + taken, out + frames, 0.0);
    Drop(taken);
}

bool CLayoutStage::Setup(const UpmixSettings& settings, double sampleFullScale,
                         uint32_t inputChunkFrames, uint32_t renderFrames) noexcept
{
    layout = settings.layout;
    inputRate = settings.inputRate;
    outputRate = settings.outputRate;
    fromSample = 1.0 / sampleFullScale;
    // The decoded channels of converted input come through the converter's gain; so does the LFE.
    lfeGain = settings.lfeGain * (inputRate == outputRate ? 1.0 : sorvex::kConverterPassbandGain);
    lfeCutoffHz = settings.lfeCutoffHz;
    surroundDelayFrames = settings.surroundDelayFrames;
    const uint64_t outputChunk = uint64_t{inputChunkFrames} * outputRate / inputRate + 1;
    const bool converting = inputRate != outputRate;
    if (!inputLfe.Allocate(converting ? QueueCapacity(inputRate, inputChunkFrames) : 1) ||
        !lfeQueue.Allocate(QueueCapacity(outputRate, outputChunk))) {
        return false;
    }
    lfePlane.reset(new (std::nothrow) double[renderFrames]);
    if (lfePlane == nullptr) { return false; }
    pairs = settings.surroundWidth > 0.0 ? UpmixSettings::PairsOf(*layout)
                                         : UpmixSettings::SurroundPairs();
    for (std::size_t p = 0; p < pairs.count; ++p) {
        if (!widths[p].Setup(outputRate, settings.surroundWidth)) { return false; }
    }
    if (pairs.count != 0) {
        wideFrames = renderFrames;
        widePlanes.reset(new (std::nothrow) double[sorvex::kMaxLayoutChannels * wideFrames]);
        if (widePlanes == nullptr) { return false; }
    }
    Reset();
    return true;
}

void CLayoutStage::Reset() noexcept
{
    // The cut-off and gain were checked against the rate when the options were.
    lfeFilter = CLfeFilter();
    lfeFilter.Setup(lfeCutoffHz, inputRate, lfeGain);
    mixer.Setup(*layout, surroundDelayFrames, 1.0 / fromSample);
    inputLfe.Clear();
    lfeQueue.Clear();
    lfeBase = 0;
    nextOutputFrame = 0;
    for (CSurroundWidth& width : widths) {
        width.Reset();
    }
}

void CLayoutStage::AddInput(const int32_t* stereo, std::size_t frames) noexcept
{
    if (!layout->HasLfe()) { return; }
    CSampleQueue& queue = inputRate == outputRate ? lfeQueue : inputLfe;
    // A copy of the filter runs the block: its state stays in registers, where the member's
    // would be stored at every sample for fear the queue's samples overlap it.
    CLfeFilter filter = lfeFilter;
    for (std::size_t i = 0; i < frames; ++i) {
        queue.Push(filter.Process(stereo[2 * i] * fromSample, stereo[2 * i + 1] * fromSample));
    }
    lfeFilter = filter;
    if (inputRate != outputRate) { QueueInterpolated(); }
}

void CLayoutStage::EndInput() noexcept
{
    if (!layout->HasLfe() || inputRate == outputRate) { return; }
    // The interpolation looks two frames ahead; past the end the input is silence.
    for (int i = 0; i < 2; ++i) {
        inputLfe.Push(lfeFilter.Process(0.0, 0.0));
    }
    QueueInterpolated();
}

void CLayoutStage::QueueInterpolated() noexcept
{
    // Output frame m stands for input instant m x inputRate / outputRate (the object's converter
    // keeps that alignment); four-point Lagrange interpolation around it, silence before frame 0.
    const uint64_t available = lfeBase + inputLfe.Size();
    const auto at = [&](int64_t frame) {
        return frame < static_cast<int64_t>(lfeBase)
                   ? 0.0
                   : inputLfe[static_cast<std::size_t>(frame - static_cast<int64_t>(lfeBase))];
    };
    for (;;) {
        const uint64_t scaled = nextOutputFrame * inputRate;
        const uint64_t whole = scaled / outputRate;
        if (whole + 2 >= available) { break; }
        const double t = static_cast<double>(scaled % outputRate) / outputRate;
        const int64_t n = static_cast<int64_t>(whole);
        const double ym1 = at(n - 1), y0 = at(n), y1 = at(n + 1), y2 = at(n + 2);
        const double value =
            -t * (t - 1.0) * (t - 2.0) / 6.0 * ym1 + (t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0 * y0 -
            (t + 1.0) * t * (t - 2.0) / 2.0 * y1 + (t + 1.0) * t * (t - 1.0) / 6.0 * y2;
        lfeQueue.Push(value);
        ++nextOutputFrame;
        // Keep the one frame before the next position.
        const uint64_t keepFrom = (nextOutputFrame * inputRate) / outputRate;
        if (lfeBase + 1 < keepFrom) {
            const std::size_t drop = static_cast<std::size_t>(
                std::min<uint64_t>(keepFrom - 1 - lfeBase, inputLfe.Size()));
            inputLfe.Drop(drop);
            lfeBase += drop;
        }
    }
}

void CLayoutStage::TakeLfe(std::size_t frames) noexcept
{
    // The queue runs ahead of the output by the decoder's delay; it is never short.
    if (layout->HasLfe()) { lfeQueue.Take(lfePlane.get(), frames); }
}

const double* CLayoutStage::NextLfe(std::size_t frames) noexcept
{
    if (!layout->HasLfe()) { return nullptr; }
    TakeLfe(frames);
    return lfePlane.get();
}

void CLayoutStage::Render(const int32_t* const* decoded, std::size_t frames, uint32_t bits,
                          int32_t* const* out, uint64_t* clipped) noexcept
{
    TakeLfe(frames);
    if (pairs.count == 0) {
        mixer.MixPcm(decoded, lfePlane.get(), out, frames, bits, clipped);
        return;
    }
    RenderWide(decoded, frames);
    for (std::size_t c = 0; c < layout->channels; ++c) {
        clipped[c] +=
            CLayoutMixer::RoundToPcm(widePlanes.get() + c * wideFrames, frames, bits, out[c]);
    }
}

void CLayoutStage::Render(const int32_t* const* decoded, std::size_t frames,
                          float* const* out) noexcept
{
    TakeLfe(frames);
    if (pairs.count == 0) {
        mixer.Mix(decoded, lfePlane.get(), out, frames);
        return;
    }
    RenderWide(decoded, frames);
    for (std::size_t c = 0; c < layout->channels; ++c) {
        const double* const from = widePlanes.get() + c * wideFrames;
        for (std::size_t i = 0; i < frames; ++i) {
            out[c][i] = static_cast<float>(from[i]);
        }
    }
}

void CLayoutStage::RenderWide(const int32_t* const* decoded, std::size_t frames) noexcept
{
    std::array<double*, sorvex::kMaxLayoutChannels> planes = {};
    for (std::size_t c = 0; c < layout->channels; ++c) {
        planes[c] = widePlanes.get() + c * wideFrames;
    }
    mixer.Mix(decoded, lfePlane.get(), planes.data(), frames);
    for (std::size_t p = 0; p < pairs.count; ++p) {
        widths[p].Process(planes[pairs.channels[p][0]], planes[pairs.channels[p][1]], frames);
    }
}
