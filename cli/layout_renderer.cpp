// Building a layout from the object's output and the input: LFE, mixing, order and width.
#include "cli/layout_renderer.h"

#include "cli/speaker_layouts.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace sorvex::cli
{
namespace
{

constexpr double kFromSample = 1.0 / 2147483648.0;

} // namespace

std::string CLayoutRenderer::Setup(const UpmixOptions& options, uint32_t rate,
                                   const NegotiatedOutput& decoded)
{
    layout = options.layout;
    inputRate = rate;
    outputRate = decoded.format.rate;
    if (!lfeFilter.Setup(options.lfeCutoffHz, inputRate, options.lfeGain)) {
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
    return "";
}

void CLayoutRenderer::AddInput(const int32_t* stereo, std::size_t frames)
{
    for (std::size_t i = 0; i < frames; ++i) {
        const double sample =
            lfeFilter.Process(stereo[2 * i] * kFromSample, stereo[2 * i + 1] * kFromSample);
        (inputRate == outputRate ? lfeQueue : inputLfe).push_back(sample);
    }
    if (inputRate != outputRate) { QueueInterpolated(); }
}

void CLayoutRenderer::EndInput()
{
    if (inputRate == outputRate) { return; }
    // The interpolation looks two frames ahead; past the end the input is silence.
    for (int i = 0; i < 2; ++i) {
        inputLfe.push_back(lfeFilter.Process(0.0, 0.0));
    }
    QueueInterpolated();
}

void CLayoutRenderer::QueueInterpolated()
{
    // Output frame m stands for input instant m x inputRate / outputRate (the object's converter
    // keeps that alignment); four-point Lagrange interpolation around it, silence before frame 0.
    const uint64_t available = lfeBase + inputLfe.size();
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
        lfeQueue.push_back(value);
        ++nextOutputFrame;
        // Keep the one frame before the next position.
        while (lfeBase + 1 < (nextOutputFrame * inputRate) / outputRate && !inputLfe.empty()) {
            inputLfe.pop_front();
            ++lfeBase;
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
        for (std::size_t f = 0; f < frames; ++f) {
            plane[f] = decoded[f * inChannels + c];
        }
        decodedPlanes[static_cast<std::size_t>(decodedEntries[c])] = plane.data();
    }
    // The queue runs ahead of the output by the decoder's delay; it is never short.
    lfePlane.assign(frames, 0.0);
    for (std::size_t f = 0; f < frames && !lfeQueue.empty(); ++f) {
        lfePlane[f] = lfeQueue.front();
        lfeQueue.pop_front();
    }
    std::array<int32_t*, kMaxLayoutChannels> mixedPlanes = {};
    for (std::size_t c = 0; c < layout->channels; ++c) {
        mixed[c].resize(frames);
        mixedPlanes[c] = mixed[c].data();
    }
    mixer.MixPcm(decodedPlanes.data(), lfePlane.data(), mixedPlanes.data(), frames,
                 output.format.bits, layoutClipped.data());
    const std::size_t outChannels = fileOrder.size();
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c < outChannels; ++c) {
            out[f * outChannels + c] = mixed[fileOrder[c]][f];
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
