// plugin/upmix_plugin.cpp: block gathering, sample conversion and control handling of a plugin.
#include "plugin/upmix_plugin.h"

#include <algorithm>
#include <new>

namespace
{

// Floats of [-1, 1) map onto the whole 32-bit range, the scale of 32-bit PCM in the decoder.
constexpr double kToDecoderScale = 2147483648.0;

// Saturates instead of wrapping; NaN becomes silence. Truncation loses nothing a float can hold
// above 2^-8 of full scale, since those scale to whole numbers.
int32_t ToDecoder(float sample) noexcept
{
    double scaled = static_cast<double>(sample) * kToDecoderScale;
    scaled = scaled == scaled ? scaled : 0.0;
    scaled = std::min(std::max(scaled, -2147483648.0), 2147483647.0);
    return static_cast<int32_t>(scaled);
}

constexpr double kFromDecoder = 1.0 / 2147483648.0;

// The decoder's planes in interface order, the order of the layout table's sources.
constexpr std::array<std::size_t, sorvex::kDecoderOutputs> kInterfacePlanes = {
    CSurroundDecoder::kPlaneFrontLeft,     CSurroundDecoder::kPlaneFrontRight,
    CSurroundDecoder::kPlaneCenter,        CSurroundDecoder::kPlaneLeftSurround,
    CSurroundDecoder::kPlaneRightSurround, CSurroundDecoder::kPlaneBackSurround};

// An unconnected control reads as its default.
float ControlValue(const float* port, PluginControl role) noexcept
{
    return port != nullptr ? *port
                           : kPluginControlPorts[static_cast<std::size_t>(role)].defaultValue;
}

} // namespace

CUpmixPlugin::CUpmixPlugin(const PluginLayout& pluginLayout, int32_t rate, double rateInHz) noexcept
    : layout(pluginLayout), rateKHz(rate), rateHz(rateInHz), decoderMode(pluginLayout.steeredMode)
{
    // No surround delay: a host that wants one delays the ports itself.
    mixer.Setup(*layout.speakers, 0);
}

bool CUpmixPlugin::IsSupportedRate(double rateHz) noexcept
{
    return std::any_of(sorvex::kDecodingRates.begin(), sorvex::kDecodingRates.end(),
                       [rateHz](uint32_t rate) { return static_cast<double>(rate) == rateHz; });
}

HRESULT CUpmixPlugin::Create(const PluginLayout& layout, double rateHz, CUpmixPlugin** out) noexcept
{
    if (out == nullptr) { return E_POINTER; }
    *out = nullptr;
    if (!IsSupportedRate(rateHz)) { return E_INVALIDARG; }

    // 44100 and 88200 Hz are the decoder's 44 and 88 kHz.
    const int32_t rateKHz = static_cast<int32_t>(rateHz) / 1000;
    CUpmixPlugin* plugin = new (std::nothrow) CUpmixPlugin(layout, rateKHz, rateHz);
    if (plugin == nullptr) { return E_OUTOFMEMORY; }

    plugin->Activate();
    *out = plugin;
    return S_OK;
}

void CUpmixPlugin::ConnectPort(uint32_t port, void* data) noexcept
{
    if (port == kPortInputLeft || port == kPortInputRight) {
        inputs[port - kPortInputLeft] = static_cast<const float*>(data);
        return;
    }
    if (port >= kFirstOutputPort && port < kFirstOutputPort + layout.outputCount) {
        outputs[port - kFirstOutputPort] = static_cast<float*>(data);
        return;
    }
    if (port == ControlPortIndex(layout, PluginControl::Fronts)) {
        frontsControl = static_cast<const float*>(data);
    } else if (port == ControlPortIndex(layout, PluginControl::CenterSpread)) {
        centerSpreadControl = static_cast<const float*>(data);
    } else if (port == ControlPortIndex(layout, PluginControl::Latency)) {
        latencyReport = static_cast<float*>(data);
    } else if (port == ControlPortIndex(layout, PluginControl::LfeCutoff)) {
        lfeCutoffControl = static_cast<const float*>(data);
    }
}

void CUpmixPlugin::ReadControls(int32_t* mode, int32_t* centerSpread) const noexcept
{
    // Halfway between the two values, so a host's rounding of an integer port cannot flip it.
    const bool direct = ControlValue(frontsControl, PluginControl::Fronts) >= 0.5f;
    *mode = layout.steeredMode + (direct ? kPluginDirectModeOffset : 0);
    // A toggle is on above zero.
    *centerSpread = ControlValue(centerSpreadControl, PluginControl::CenterSpread) > 0.0f ? 1 : 0;
}

void CUpmixPlugin::Activate() noexcept
{
    int32_t mode = 0;
    int32_t centerSpread = 0;
    ReadControls(&mode, &centerSpread);
    Restart(mode, centerSpread);
    blockPosition = 0;
    inputBlock.fill(0);
    for (std::array<float, kBlockFrames>& port : outputBlock) {
        port.fill(0.0f);
    }
    lfeCutoffHz = 0.0f; // set up afresh at the first block
    lfeFilter.Reset();
    mixer.Reset();
    for (std::array<double, kBlockFrames>& block : lfeHistory) {
        block.fill(0.0);
    }
    lfeSlot = 0;
}

void CUpmixPlugin::Restart(int32_t mode, int32_t centerSpread) noexcept
{
    decoder.SetCenterSpread(centerSpread);
    // The rate and the layout's modes were checked at Create, so this cannot be refused.
    decoder.Configure(rateKHz, mode);
    decoderMode = mode;
    decoderCenterSpread = centerSpread;
    decodedSinceRestart = false;
}

void CUpmixPlugin::Run(std::size_t frameCount) noexcept
{
    if (latencyReport != nullptr) { *latencyReport = static_cast<float>(kPluginLatencyFrames); }
    std::size_t hostFrame = 0;
    while (hostFrame < frameCount) {
        const std::size_t chunk =
            std::min<std::size_t>(frameCount - hostFrame, kBlockFrames - blockPosition);
        // Input first: an output buffer may be the input buffer.
        GatherInput(hostFrame, chunk);
        DeliverOutput(hostFrame, chunk);
        hostFrame += chunk;
        blockPosition += static_cast<uint32_t>(chunk);
        if (blockPosition == kBlockFrames) {
            DecodeGatheredBlock();
            blockPosition = 0;
        }
    }
}

void CUpmixPlugin::GatherInput(std::size_t hostFrame, std::size_t frameCount) noexcept
{
    for (std::size_t channel = 0; channel < 2; ++channel) {
        int32_t* block = inputBlock.data() + 2 * blockPosition + channel;
        const float* source = inputs[channel];
        if (source == nullptr) {
            for (std::size_t i = 0; i < frameCount; ++i) {
                block[2 * i] = 0;
            }
            continue;
        }
        for (std::size_t i = 0; i < frameCount; ++i) {
            block[2 * i] = ToDecoder(source[hostFrame + i]);
        }
    }
}

void CUpmixPlugin::DeliverOutput(std::size_t hostFrame, std::size_t frameCount) const noexcept
{
    for (std::size_t port = 0; port < layout.outputCount; ++port) {
        float* destination = outputs[port];
        if (destination == nullptr) { continue; }
        std::copy_n(outputBlock[port].data() + blockPosition, frameCount, destination + hostFrame);
    }
}

void CUpmixPlugin::DecodeGatheredBlock() noexcept
{
    int32_t mode = 0;
    int32_t centerSpread = 0;
    ReadControls(&mode, &centerSpread);
    decoder.SetCenterSpread(centerSpread);
    // Before the first block after activation nothing has been decoded, so restarting loses
    // nothing: a host that sets its controls after activating gets them as if set before.
    const bool spreadBeforeFirstBlock = !decodedSinceRestart && centerSpread != decoderCenterSpread;
    if (mode != decoderMode || spreadBeforeFirstBlock) { Restart(mode, centerSpread); }
    decodedSinceRestart = true;

    decoder.DecodeBlock(inputBlock.data(), planes[CSurroundDecoder::kPlaneFrontLeft].data(),
                        planes[CSurroundDecoder::kPlaneFrontRight].data(),
                        planes[CSurroundDecoder::kPlaneLeftSurround].data(),
                        planes[CSurroundDecoder::kPlaneRightSurround].data(),
                        planes[CSurroundDecoder::kPlaneCenter].data(),
                        planes[CSurroundDecoder::kPlaneBackSurround].data());
    RenderLayout();
}

void CUpmixPlugin::RenderLayout() noexcept
{
    std::array<double, kBlockFrames> lfe = {};
    if (layout.speakers->HasLfe()) { TakeLfe(lfe); }
    std::array<const int32_t*, sorvex::kDecoderOutputs> decoded = {};
    for (std::size_t d = 0; d < decoded.size(); ++d) {
        decoded[d] = planes[kInterfacePlanes[d]].data();
    }
    std::array<float*, kPluginMaxOutputs> ports = {};
    for (std::size_t port = 0; port < layout.outputCount; ++port) {
        ports[port] = outputBlock[port].data();
    }
    mixer.Mix(decoded.data(), lfe.data(), ports.data(), kBlockFrames);
}

void CUpmixPlugin::TakeLfe(std::array<double, kBlockFrames>& aligned) noexcept
{
    // A cut-off a host sends out of range is held to the range, NaN reads as the default; the
    // filter keeps its state.
    const PluginControlPort& control =
        kPluginControlPorts[static_cast<std::size_t>(PluginControl::LfeCutoff)];
    const float wanted = ControlValue(lfeCutoffControl, PluginControl::LfeCutoff);
    const float cutoff =
        std::min(std::max(wanted == wanted ? wanted : control.defaultValue, control.minimum),
                 control.maximum);
    if (cutoff != lfeCutoffHz) {
        lfeFilter.Setup(static_cast<double>(cutoff), rateHz, 1.0);
        lfeCutoffHz = cutoff;
    }
    // The LFE of the block just gathered goes in; the one of 15 blocks ago comes out.
    std::array<double, kBlockFrames>& slot = lfeHistory[lfeSlot];
    aligned = slot;
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        slot[i] = lfeFilter.Process(inputBlock[2 * i] * kFromDecoder,
                                    inputBlock[2 * i + 1] * kFromDecoder);
    }
    lfeSlot = (lfeSlot + 1) % kLfeDelayBlocks;
}
