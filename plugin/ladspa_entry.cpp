// plugin/ladspa_entry.cpp: the LADSPA descriptors of the upmix plugins over CUpmixPlugin.
#include "plugin/upmix_plugin.h"

#include <array>
#include <cstdio>
#include <ladspa.h>

namespace
{

constexpr std::size_t kMaxPorts = kFirstOutputPort + kPluginMaxOutputs + kPluginControlCount;

// The port records of one layout, written once from the tables when the library is loaded.
struct LadspaPorts {
    std::array<LADSPA_PortDescriptor, kMaxPorts> descriptors;
    std::array<const char*, kMaxPorts> names;
    std::array<LADSPA_PortRangeHint, kMaxPorts> hints;
};

struct LadspaTables {
    std::array<LadspaPorts, kPluginLayoutCount> ports;
    std::array<LADSPA_Descriptor, kPluginLayoutCount> descriptors;
};

LADSPA_Handle Instantiate(const LADSPA_Descriptor* descriptor, unsigned long rateHz);
void ConnectPort(LADSPA_Handle instance, unsigned long port, LADSPA_Data* data);
void Activate(LADSPA_Handle instance);
void Run(LADSPA_Handle instance, unsigned long frameCount);
void Cleanup(LADSPA_Handle instance);

// A LADSPA default hint names one of a few values; ours are the bounds, 0 or 1.
LADSPA_PortRangeHintDescriptor DefaultHint(const PluginControlPort& control) noexcept
{
    if (control.defaultValue == control.minimum) { return LADSPA_HINT_DEFAULT_MINIMUM; }
    if (control.defaultValue == control.maximum) { return LADSPA_HINT_DEFAULT_MAXIMUM; }
    return control.defaultValue == 0.0f ? LADSPA_HINT_DEFAULT_0 : LADSPA_HINT_DEFAULT_1;
}

LADSPA_PortRangeHint ControlHint(const PluginControlPort& control) noexcept
{
    switch (control.kind) {
    case PluginControlKind::Enumeration:
        return {LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_INTEGER |
                    DefaultHint(control),
                control.minimum, control.maximum};
    case PluginControlKind::Toggle:
        // GStreamer reads no default from a toggle and starts it off; a toggle that starts on
        // is an integer 0 or 1 instead, whose default every host reads.
        if (control.defaultValue > 0.0f) {
            return {LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_INTEGER |
                        DefaultHint(control),
                    control.minimum, control.maximum};
        }
        return {LADSPA_HINT_TOGGLED | LADSPA_HINT_DEFAULT_0, control.minimum, control.maximum};
    case PluginControlKind::Frequency:
        // LADSPA's defaults have no 120; 100 Hz is the nearest it offers. Logarithmic, as the
        // LV2 port is, so a host's slider gives each octave the same travel.
        return {LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_LOGARITHMIC |
                    LADSPA_HINT_DEFAULT_100,
                control.minimum, control.maximum};
    case PluginControlKind::Latency:
        break;
    }
    return {0, control.minimum, control.maximum};
}

void FillPorts(const PluginLayout& layout, LadspaPorts& ports) noexcept
{
    std::size_t port = 0;
    for (const PluginAudioPort& input : kPluginInputs) {
        ports.descriptors[port] = LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO;
        ports.names[port] = input.name;
        ports.hints[port] = {0, 0.0f, 0.0f};
        ++port;
    }
    for (std::size_t i = 0; i < layout.outputCount; ++i) {
        ports.descriptors[port] = LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO;
        ports.names[port] = layout.outputs[i].name;
        ports.hints[port] = {0, 0.0f, 0.0f};
        ++port;
    }
    // LADSPA hosts find the latency by its port name, "latency".
    for (const PluginControlPort& control : kPluginControlPorts) {
        if (!HasControl(layout, control)) { continue; }
        ports.descriptors[port] =
            LADSPA_PORT_CONTROL | (control.isOutput ? LADSPA_PORT_OUTPUT : LADSPA_PORT_INPUT);
        ports.names[port] = control.name;
        ports.hints[port] = ControlHint(control);
        ++port;
    }
}

LadspaTables MakeTables() noexcept
{
    LadspaTables tables = {};
    for (std::size_t i = 0; i < kPluginLayoutCount; ++i) {
        const PluginLayout& layout = kPluginLayouts[i];
        LadspaPorts& ports = tables.ports[i];
        FillPorts(layout, ports);
        LADSPA_Descriptor& d = tables.descriptors[i];
        d.UniqueID = layout.ladspaId;
        d.Label = layout.ladspaLabel;
        d.Properties = LADSPA_PROPERTY_HARD_RT_CAPABLE;
        d.Name = layout.name;
        d.Maker = "Sorvex";
        d.Copyright = kPluginProject.licenseName;
        d.PortCount = PortCount(layout);
        d.PortDescriptors = ports.descriptors.data();
        d.PortNames = ports.names.data();
        d.PortRangeHints = ports.hints.data();
        d.ImplementationData = nullptr;
        d.instantiate = Instantiate;
        d.connect_port = ConnectPort;
        d.activate = Activate;
        d.run = Run;
        d.run_adding = nullptr;
        d.set_run_adding_gain = nullptr;
        d.deactivate = nullptr; // activate restarts the decoder
        d.cleanup = Cleanup;
    }
    return tables;
}

const LadspaTables kTables = MakeTables();

LADSPA_Handle Instantiate(const LADSPA_Descriptor* descriptor, unsigned long rateHz)
{
    std::size_t index = 0;
    while (index < kPluginLayoutCount && descriptor != &kTables.descriptors[index]) {
        ++index;
    }
    if (index == kPluginLayoutCount) { return nullptr; } // not one of ours
    const PluginLayout& layout = kPluginLayouts[index];

    CUpmixPlugin* plugin = nullptr;
    const HRESULT hr = CUpmixPlugin::Create(layout, static_cast<double>(rateHz), &plugin);
    if (hr == E_INVALIDARG) {
        std::fprintf(stderr, kPluginRateRefusal, layout.ladspaLabel, static_cast<double>(rateHz));
    } else if (FAILED(hr)) {
        std::fprintf(stderr, "%s: out of memory\n", layout.ladspaLabel);
    }
    return plugin;
}

void ConnectPort(LADSPA_Handle instance, unsigned long port, LADSPA_Data* data)
{
    // Indices beyond 32 bits name no port; folding them could alias a real one.
    if (port > UINT32_MAX) { return; }
    static_cast<CUpmixPlugin*>(instance)->ConnectPort(static_cast<uint32_t>(port), data);
}

void Activate(LADSPA_Handle instance)
{
    static_cast<CUpmixPlugin*>(instance)->Activate();
}

void Run(LADSPA_Handle instance, unsigned long frameCount)
{
    static_cast<CUpmixPlugin*>(instance)->Run(frameCount);
}

void Cleanup(LADSPA_Handle instance)
{
    delete static_cast<CUpmixPlugin*>(instance);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor*
ladspa_descriptor(unsigned long index)
{
    return index < kTables.descriptors.size() ? &kTables.descriptors[index] : nullptr;
}
