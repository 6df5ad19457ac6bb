// plugin/upmix_plugin.cpp: block gathering, sample conversion and control handling of a plugin.
#include "plugin/upmix_plugin.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace
{

constexpr double kToHostScale = 1.0 / CUpmixPlugin::kDecoderFullScale;
// The largest magnitude the decoder's integers hold at that scale.
constexpr float kInputLimit = static_cast<float>(2147483648.0 / CUpmixPlugin::kDecoderFullScale);

// NaN becomes silence and anything beyond the integers' reach (infinities too) their limit, so
// the upmix and the bypassed input see the same bounded signal.
float ConditionInput(float sample) noexcept
{
    sample = sample == sample ? sample : 0.0f;
    return std::min(std::max(sample, -kInputLimit), kInputLimit);
}

// Truncation loses nothing a float holds at 2^-5 and above, since those scale to whole numbers.
int32_t ToDecoder(float sample) noexcept
{
    const double scaled = static_cast<double>(sample) * CUpmixPlugin::kDecoderFullScale;
    return static_cast<int32_t>(std::min(std::max(scaled, -2147483648.0), 2147483647.0));
}

// Exact: a power of two times a 32-bit integer.
double ToHost(int32_t sample) noexcept
{
    return static_cast<double>(sample) * kToHostScale;
}

// An unconnected control reads as its default, and so does NaN from a careless host: NaN
// compares false with every threshold, which would turn enabled off.
float ControlValue(const float* port, PluginControl role) noexcept
{
    const float value = port != nullptr ? *port : std::numeric_limits<float>::quiet_NaN();
    return value == value ? value
                          : kPluginControlPorts[static_cast<std::size_t>(role)].defaultValue;
}

// About 10 ms in whole blocks: the steering's settling after the decoder's delay, and a fade.
uint32_t BlocksOfTenMilliseconds(uint32_t rateHz) noexcept
{
    const uint32_t blocks =
        (rateHz / 100 + 32) / static_cast<uint32_t>(CSurroundDecoder::kBlockFrames);
    return std::max<uint32_t>(blocks, 1);
}

} // namespace

CUpmixPlugin::CUpmixPlugin(const PluginLayout& pluginLayout, int32_t rate,
                           uint32_t rateInHz) noexcept
    : layout(pluginLayout), rateKHz(rate), rateHz(static_cast<double>(rateInHz)),
      settleBlocks(BlocksOfTenMilliseconds(rateInHz)), fadeFrames(FadeFrames(rateInHz))
{
    // No surround delay: a host that wants one delays the ports itself.
    for (DecoderSlot& slot : slots) {
        slot.mixer.Setup(*layout.speakers, 0, kDecoderFullScale);
    }
    constexpr double kQuarterTurn = 1.5707963267948966;
    for (uint32_t p = 0; p <= fadeFrames; ++p) {
        fadeCurve[p] = static_cast<float>(
            std::sin(kQuarterTurn * static_cast<double>(p) / static_cast<double>(fadeFrames)));
    }
    for (std::size_t port = 0; port < kPluginMaxOutputs; ++port) {
        const sorvex::DecoderOutput source = layout.speakers->channel[port].source;
        const bool used = port < layout.outputCount;
        bypassChannel[port] = !used                                         ? -1
                              : source == sorvex::DecoderOutput::FrontLeft  ? 0
                              : source == sorvex::DecoderOutput::FrontRight ? 1
                                                                            : -1;
    }
}

bool CUpmixPlugin::IsSupportedRate(double rateHz) noexcept
{
    return std::any_of(sorvex::kDecodingRates.begin(), sorvex::kDecodingRates.end(),
                       [rateHz](uint32_t rate) { return static_cast<double>(rate) == rateHz; });
}

uint32_t CUpmixPlugin::SettleFrames(uint32_t rateHz) noexcept
{
    return static_cast<uint32_t>((kDelayBlocks + BlocksOfTenMilliseconds(rateHz)) * kBlockFrames);
}

uint32_t CUpmixPlugin::FadeFrames(uint32_t rateHz) noexcept
{
    return static_cast<uint32_t>(BlocksOfTenMilliseconds(rateHz) * kBlockFrames);
}

HRESULT CUpmixPlugin::Create(const PluginLayout& layout, double rateHz, CUpmixPlugin** out) noexcept
{
    if (out == nullptr) { return E_POINTER; }
    *out = nullptr;
    if (!IsSupportedRate(rateHz)) { return E_INVALIDARG; }

    // 44100 and 88200 Hz are the decoder's 44 and 88 kHz.
    const uint32_t rate = static_cast<uint32_t>(rateHz);
    const int32_t rateKHz = static_cast<int32_t>(rate / 1000);
    CUpmixPlugin* plugin = new (std::nothrow) CUpmixPlugin(layout, rateKHz, rate);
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
    for (const PluginControlPort& control : kPluginControlPorts) {
        if (!HasControl(layout, control) || port != ControlPortIndex(layout, control.role)) {
            continue;
        }
        if (control.role == PluginControl::Latency) {
            latencyReport = static_cast<float*>(data);
        } else {
            controls[static_cast<std::size_t>(control.role)] = static_cast<const float*>(data);
        }
    }
}

CUpmixPlugin::ControlValues CUpmixPlugin::ReadControls(bool fromPorts) const noexcept
{
    auto value = [this, fromPorts](PluginControl role) {
        return ControlValue(fromPorts ? controls[static_cast<std::size_t>(role)] : nullptr, role);
    };
    // Halfway between the two values, so a host's rounding of an integer port cannot flip it.
    const bool direct = value(PluginControl::Fronts) >= 0.5f;
    ControlValues values;
    values.settings.mode = layout.steeredMode + (direct ? kPluginDirectModeOffset : 0);
    // A toggle is on above zero.
    values.settings.centerSpread = value(PluginControl::CenterSpread) > 0.0f ? 1 : 0;
    values.enabled = value(PluginControl::Enabled) > 0.0f;
    return values;
}

void CUpmixPlugin::Configure(DecoderSlot& slot, const DecoderSettings& settings) noexcept
{
    slot.decoder.SetCenterSpread(settings.centerSpread);
    // The rate and the layout's modes were checked at Create, so this cannot be refused.
    slot.decoder.Configure(rateKHz, settings.mode);
    slot.settings = settings;
}

void CUpmixPlugin::Activate() noexcept
{
    // Both formats let a host connect its buffers after activating, so what the control ports
    // point at now may be gone: start with the defaults, and the first block takes up the
    // controls as if set at activation.
    const ControlValues target = ReadControls(false);
    Configure(Active(), target.settings);
    settingsSwitch.Clear();
    bypassPosition = target.enabled ? 0 : fadeFrames;
    decodedSinceActivation = false;
    blockPosition = 0;
    inputBlock.fill(0);
    for (std::array<float, kBlockFrames>& port : outputBlock) {
        port.fill(0.0f);
    }
    delayedInput.Clear();
    for (DecoderSlot& slot : slots) {
        slot.mixer.Reset();
    }
    lfeCutoffHz = 0.0f; // set up afresh at the first block
    lfeFilter.Reset();
    for (std::array<double, kBlockFrames>& block : lfeHistory) {
        block.fill(0.0);
    }
    lfeSlot = 0;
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
        float* held = delayedInput.blocks[delayedInput.newest][channel].data() + blockPosition;
        const float* source = inputs[channel];
        if (source == nullptr) {
            for (std::size_t i = 0; i < frameCount; ++i) {
                block[2 * i] = 0;
                held[i] = 0.0f;
            }
            continue;
        }
        for (std::size_t i = 0; i < frameCount; ++i) {
            const float sample = ConditionInput(source[hostFrame + i]);
            held[i] = sample;
            block[2 * i] = ToDecoder(sample);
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
    const ControlValues target = ReadControls(true);
    TakeUpControls(target);
    decodedSinceActivation = true;

    std::array<DecoderSlot*, 2> running = {&Active(),
                                           settingsSwitch.running ? &Standby() : nullptr};
    for (DecoderSlot* slot : running) {
        if (slot == nullptr) { continue; }
        auto& planes = slot->planes;
        slot->decoder.DecodeBlock(inputBlock.data(),
                                  planes[CSurroundDecoder::kPlaneFrontLeft].data(),
                                  planes[CSurroundDecoder::kPlaneFrontRight].data(),
                                  planes[CSurroundDecoder::kPlaneLeftSurround].data(),
                                  planes[CSurroundDecoder::kPlaneRightSurround].data(),
                                  planes[CSurroundDecoder::kPlaneCenter].data(),
                                  planes[CSurroundDecoder::kPlaneBackSurround].data());
    }
    if (settingsSwitch.running) { ++settingsSwitch.blocksDecoded; }
    MixLayouts();
    CrossfadeSlots();
    FadeBypass(!target.enabled);
    AdvanceSwitch();
    delayedInput.newest = (delayedInput.newest + 1) % static_cast<uint32_t>(kDelayBlocks + 1);
}

void CUpmixPlugin::TakeUpControls(const ControlValues& target) noexcept
{
    // Before the first block after activation nothing has been decoded, so restarting loses
    // nothing: a host that sets its controls after activating gets them as if set before.
    if (!decodedSinceActivation) {
        if (target.settings != Active().settings) { Configure(Active(), target.settings); }
        bypassPosition = target.enabled ? 0 : fadeFrames;
        return;
    }
    if (settingsSwitch.running || target.settings == Active().settings) { return; }
    Configure(Standby(), target.settings);
    settingsSwitch.Clear();
    settingsSwitch.running = true;
}

void CUpmixPlugin::TakeLfe(std::array<double, kBlockFrames>& aligned) noexcept
{
    // A cut-off a host sends out of range is held to the range; the filter keeps its state.
    const PluginControlPort& control =
        kPluginControlPorts[static_cast<std::size_t>(PluginControl::LfeCutoff)];
    const float wanted = ControlValue(controls[static_cast<std::size_t>(PluginControl::LfeCutoff)],
                                      PluginControl::LfeCutoff);
    const float cutoff = std::min(std::max(wanted, control.minimum), control.maximum);
    if (cutoff != lfeCutoffHz) {
        lfeFilter.Setup(static_cast<double>(cutoff), rateHz, 1.0);
        lfeCutoffHz = cutoff;
    }
    // The LFE of the block just gathered goes in; the one of 15 blocks ago comes out. It takes
    // the input at the scale the decoder does.
    std::array<double, kBlockFrames>& slot = lfeHistory[lfeSlot];
    aligned = slot;
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        slot[i] = lfeFilter.Process(ToHost(inputBlock[2 * i]), ToHost(inputBlock[2 * i + 1]));
    }
    lfeSlot = (lfeSlot + 1) % static_cast<uint32_t>(kDelayBlocks);
}

void CUpmixPlugin::MixLayouts() noexcept
{
    std::array<double, kBlockFrames> lfe = {};
    if (layout.speakers->HasLfe()) { TakeLfe(lfe); }
    // The decoder's planes in interface order, the order of the layout table's sources.
    constexpr std::array<std::size_t, sorvex::kDecoderOutputs> kInterfacePlanes = {
        CSurroundDecoder::kPlaneFrontLeft,     CSurroundDecoder::kPlaneFrontRight,
        CSurroundDecoder::kPlaneCenter,        CSurroundDecoder::kPlaneLeftSurround,
        CSurroundDecoder::kPlaneRightSurround, CSurroundDecoder::kPlaneBackSurround};
    const bool switching = settingsSwitch.running;
    for (DecoderSlot* slot : {&Active(), switching ? &Standby() : nullptr}) {
        if (slot == nullptr) { continue; }
        std::array<const int32_t*, sorvex::kDecoderOutputs> decoded = {};
        for (std::size_t d = 0; d < decoded.size(); ++d) {
            decoded[d] = slot->planes[kInterfacePlanes[d]].data();
        }
        std::array<float*, kPluginMaxOutputs> ports = {};
        for (std::size_t port = 0; port < layout.outputCount; ++port) {
            ports[port] = slot->ports[port].data();
        }
        slot->mixer.Mix(decoded.data(), lfe.data(), ports.data(), kBlockFrames);
    }
}

void CUpmixPlugin::CrossfadeSlots() noexcept
{
    const bool fading =
        settingsSwitch.running && settingsSwitch.blocksDecoded > kDelayBlocks + settleBlocks;
    for (std::size_t port = 0; port < layout.outputCount; ++port) {
        const std::array<float, kBlockFrames>& active = Active().ports[port];
        // The LFE comes from the input, not the decoders, so it does not fade between them.
        if (!fading || layout.speakers->channel[port].source == sorvex::DecoderOutput::None) {
            outputBlock[port] = active;
            continue;
        }
        // Equal power: the active decoder's gain falls along the curve read backwards.
        const std::array<float, kBlockFrames>& standby = Standby().ports[port];
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            const uint32_t position = settingsSwitch.fadedFrames + static_cast<uint32_t>(i);
            outputBlock[port][i] =
                fadeCurve[fadeFrames - position] * active[i] + fadeCurve[position] * standby[i];
        }
    }
}

void CUpmixPlugin::FadeBypass(bool bypassTarget) noexcept
{
    if (bypassPosition == 0 && !bypassTarget) { return; }
    // Gains of each frame, equal power, as the position steps toward its end.
    std::array<float, kBlockFrames> wetGain, dryGain;
    const uint32_t bypassEnd = bypassTarget ? fadeFrames : 0;
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        wetGain[i] = fadeCurve[fadeFrames - bypassPosition];
        dryGain[i] = fadeCurve[bypassPosition];
        if (bypassPosition < bypassEnd) {
            ++bypassPosition;
        } else if (bypassPosition > bypassEnd) {
            --bypassPosition;
        }
    }
    const uint32_t oldest = (delayedInput.newest + 1) % static_cast<uint32_t>(kDelayBlocks + 1);
    const std::array<std::array<float, kBlockFrames>, 2>& held = delayedInput.blocks[oldest];
    for (std::size_t port = 0; port < layout.outputCount; ++port) {
        const int32_t channel = bypassChannel[port];
        std::array<float, kBlockFrames>& out = outputBlock[port];
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            const float input = channel >= 0 ? held[static_cast<std::size_t>(channel)][i] : 0.0f;
            out[i] = wetGain[i] * out[i] + dryGain[i] * input;
        }
    }
}

void CUpmixPlugin::AdvanceSwitch() noexcept
{
    if (!settingsSwitch.running || settingsSwitch.blocksDecoded <= kDelayBlocks + settleBlocks) {
        return;
    }
    settingsSwitch.fadedFrames += static_cast<uint32_t>(kBlockFrames);
    if (settingsSwitch.fadedFrames < fadeFrames) { return; }
    activeSlot = 1 - activeSlot;
    settingsSwitch.Clear();
}
