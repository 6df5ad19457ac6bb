// Building a layout from the object's output and the input: LFE, mixing, order and width.
#include "cli/layout_renderer.h"

#include "cli/speaker_layouts.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sorvex/decoding.h>

namespace sorvex::cli
{
namespace
{

constexpr double kFromSample = 1.0 / 2147483648.0;

// What the LFE queues are set up to hold: half a second more than the object holds back.
std::size_t QueueCapacity(uint32_t rate)
{
    return std::size_t{rate} / 2 + 8192;
}

} // namespace

std::string CLayoutRenderer::Setup(const UpmixOptions& options, uint32_t rate,
                                   const NegotiatedOutput& decoded)
{
    layout = options.layout;
    inputRate = rate;
    outputRate = decoded.format.rate;
    // The decoded channels of converted input come through the converter's gain; so does the LFE.
    const double lfeGain =
        options.lfeGain * (inputRate == outputRate ? 1.0 : kConverterPassbandGain);
    if (!lfeFilter.Setup(options.lfeCutoffHz, inputRate, lfeGain)) {
        return "an LFE cut-off of " + std::to_string(options.lfeCutoffHz) +
               " Hz is beyond a quarter of the input's rate";
    }
    const uint32_t delay = SurroundDelayFrames(options.surroundDelayMs, outputRate);
    if (!mixer.Setup(*layout, delay)) { return "the surround delay is too long for this rate"; }
    const std::array<int, 6> entries = SpeakerMapEntries(decoded.format.channels);
    decodedEntries.assign(entries.begin(), entries.begin() + decoded.format.channels);

    // With a speaker map the channels come in the order of their speaker bits, as the object
    // orders its own.
    fileOrder.resize(layout->channels);
    std::iota(fileOrder.begin(), fileOrder.end(), std::size_t{0});
    std::sort(fileOrder.begin(), fileOrder.end(), [&](std::size_t a, std::size_t b) {
        return options.layoutSpeakers[a] < options.layoutSpeakers[b];
    });
    output.format = {outputRate, layout->channels, decoded.format.bits};
    output.channelMask = 0;
    for (std::size_t c = 0; c < layout->channels; ++c) {
        output.channelMask |= options.layoutSpeakers[c];
    }
    layoutClipped.fill(0);
    inputLfe.Reset(inputRate == outputRate ? 0 : QueueCapacity(inputRate));
    lfeQueue.Reset(QueueCapacity(outputRate));
    return "";
}

void CLayoutRenderer::CSampleQueue::Reset(std::size_t capacity)
{
    std::size_t size = 1;
    while (size < capacity) {
        size *= 2;
    }
    storage.assign(size, 0.0);
    mask = size - 1;
    head = 0;
    count = 0;
}

void CLayoutRenderer::CSampleQueue::MakeRoom(std::size_t frames)
{
    while (storage.size() - count < frames) {
        Enlarge();
    }
}

void CLayoutRenderer::CSampleQueue::Enlarge()
{
    std::vector<double> larger(storage.size() * 2);
    for (std::size_t i = 0; i < count; ++i) {
        larger[i] = (*this)[i];
    }
    storage.swap(larger);
    mask = storage.size() - 1;
    head = 0;
}

void CLayoutRenderer::CSampleQueue::Drop(std::size_t frames)
{
    head = (head + frames) & mask;
    count -= frames;
}

void CLayoutRenderer::CSampleQueue::Take(double* out, std::size_t frames)
{
    const std::size_t taken = std::min(frames, count);
    const std::size_t first = std::min(taken, storage.size() - head);
    std::copy_n(storage.data() + head, first, out);
    std::copy_n(storage.data(), taken - first, out + first);
    std::fill(out + taken, out + frames, 0.0);
    Drop(taken);
}

void CLayoutRenderer::AddInput(const int32_t* stereo, std::size_t frames)
{
    CSampleQueue& queue = inputRate == outputRate ? lfeQueue : inputLfe;
    queue.MakeRoom(frames);
    // A copy of the filter runs the block: its state stays in registers, where the member's
    // would be stored at every sample for fear the queue's samples overlap it.
    CLfeFilter filter = lfeFilter;
    for (std::size_t i = 0; i < frames; ++i) {
        queue.Push(filter.Process(stereo[2 * i] * kFromSample, stereo[2 * i + 1] * kFromSample));
    }
    lfeFilter = filter;
    if (inputRate != outputRate) { QueueInterpolated(); }
}

void CLayoutRenderer::EndInput()
{
    if (inputRate == outputRate) { return; }
    // The interpolation looks two frames ahead; past the end the input is silence.
    for (int i = 0; i < 2; ++i) {
        inputLfe.MakeRoom(1);
        inputLfe.Push(lfeFilter.Process(0.0, 0.0));
    }
    QueueInterpolated();
}

void CLayoutRenderer::QueueInterpolated()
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
        lfeQueue.MakeRoom(1);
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

void CLayoutRenderer::Render(const int32_t* decoded, std::size_t frames, int32_t* out)
{
    // The mixer works on planes: the object's channels apart, in interface order.
    const std::size_t inChannels = decodedEntries.size();
    std::array<const int32_t*, kDecoderOutputs> decodedPlanes = {};
    for (std::size_t c = 0; c < inChannels; ++c) {
        std::vector<int32_t>& plane = planes[c];
        plane.resize(frames);
        int32_t* const to = plane.data();
        const int32_t* from = decoded + c;
        for (std::size_t f = 0; f < frames; ++f, from += inChannels) {
            to[f] = *from;
        }
        decodedPlanes[static_cast<std::size_t>(decodedEntries[c])] = to;
    }
    // The queue runs ahead of the output by the decoder's delay; it is never short.
    lfePlane.resize(frames);
    lfeQueue.Take(lfePlane.data(), frames);
    std::array<int32_t*, kMaxLayoutChannels> mixedPlanes = {};
    for (std::size_t c = 0; c < layout->channels; ++c) {
        mixed[c].resize(frames);
        mixedPlanes[c] = mixed[c].data();
    }
    mixer.MixPcm(decodedPlanes.data(), lfePlane.data(), mixedPlanes.data(), frames,
                 output.format.bits, layoutClipped.data());
    const std::size_t outChannels = fileOrder.size();
    for (std::size_t c = 0; c < outChannels; ++c) {
        const int32_t* const from = mixed[fileOrder[c]].data();
        int32_t* to = out + c;
        for (std::size_t f = 0; f < frames; ++f, to += outChannels) {
            *to = from[f];
        }
    }
}

std::vector<uint64_t> CLayoutRenderer::Clipped() const
{
    std::vector<uint64_t> counts(fileOrder.size());
    for (std::size_t c = 0; c < fileOrder.size(); ++c) {
        counts[c] = layoutClipped[fileOrder[c]];
    }
    return counts;
}

} // namespace sorvex::cli
