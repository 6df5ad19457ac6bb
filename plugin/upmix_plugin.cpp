// plugin/upmix_plugin.cpp: a plugin instance's ports and controls over a live upmixer.
#include "plugin/upmix_plugin.h"

#include <algorithm>
#include <limits>
#include <new>
#include <sorvex/upmix.h>

CUpmixPlugin::CUpmixPlugin(const PluginLayout& pluginLayout, SorvexUpmixer* live) noexcept
    : layout(pluginLayout), upmixer(live)
{
}

CUpmixPlugin::~CUpmixPlugin()
{
    sorvex_destroy(upmixer);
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

    SorvexOptions options;
    sorvex_options_init(&options);
    options.layout = sorvex_layout_find(layout.speakers->name);
    options.alignment = SORVEX_ALIGN_LIVE;
    int error = SORVEX_OK;
    SorvexUpmixer* upmixer = sorvex_create(static_cast<uint32_t>(rateHz), &options, &error);
    if (upmixer == nullptr) { return E_OUTOFMEMORY; } // the layout and the rate were checked
    CUpmixPlugin* plugin = new (std::nothrow) CUpmixPlugin(layout, upmixer);
    if (plugin == nullptr) {
        sorvex_destroy(upmixer);
        return E_OUTOFMEMORY;
    }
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

float CUpmixPlugin::ControlValue(PluginControl role) const noexcept
{
    // NaN from a careless host reads as the default too: it compares false with every
    // threshold, which would turn enabled off.
    const float* const port = controls[static_cast<std::size_t>(role)];
    const float value = port != nullptr ? *port : std::numeric_limits<float>::quiet_NaN();
    return value == value ? value
                          : kPluginControlPorts[static_cast<std::size_t>(role)].defaultValue;
}

void CUpmixPlugin::Activate() noexcept
{
    sorvex_reset(upmixer);
}

void CUpmixPlugin::Run(std::size_t frameCount) noexcept
{
    if (latencyReport != nullptr) { *latencyReport = static_cast<float>(kPluginLatencyFrames); }
    const PluginControlPort& cutoff =
        kPluginControlPorts[static_cast<std::size_t>(PluginControl::LfeCutoff)];
    SorvexLiveControls wanted;
    // Halfway between the two values, so a host's rounding of an integer port cannot flip it.
    wanted.direct_fronts = ControlValue(PluginControl::Fronts) >= 0.5f ? 1 : 0;
    // A toggle is on above zero.
    wanted.center_spread = ControlValue(PluginControl::CenterSpread) > 0.0f ? 1 : 0;
    wanted.bypass = ControlValue(PluginControl::Enabled) > 0.0f ? 0 : 1;
    // A cut-off a host sends out of range is held to the range.
    wanted.lfe_cutoff_hz = static_cast<double>(
        std::min(std::max(ControlValue(PluginControl::LfeCutoff), cutoff.minimum), cutoff.maximum));
    sorvex_set_live_controls(upmixer, &wanted);
    std::size_t made = 0;
    sorvex_process_planar(upmixer, inputs.data(), frameCount, outputs.data(), frameCount, &made);
}
