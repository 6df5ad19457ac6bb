// plugin/upmix_plugin.h: the plugins' front door: CUpmixPlugin, one plugin instance behind the LV2
// and LADSPA entry points, and the tables (plugin_tables.h) both formats and the TTL are written
// from.
#pragma once

#include "plugin/plugin_tables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <sorvex/records.h>

struct SorvexUpmixer;

// A plugin instance: the host's ports over a live upmixer of the C interface (<sorvex/upmix.h>),
// which gathers the input into blocks of 64 frames, decodes them, maps them onto the layout (with
// the LFE of the same input where the layout has one) and delivers them kPluginLatencyFrames late
// whatever the host's block sizes. A change of the decoder's controls is heard without a gap (a
// second decoder starts with the new settings and the output crossfades to it once it has
// settled); bypass crossfades between the upmix and the delayed input on the front pair.
// Everything is made at Create; Run reads its ports and runs the upmixer, which allocates, locks
// and calls nothing. Not safe for concurrent use: the host serialises calls, as both plugin
// formats require. Not copyable: the host holds it by address.
class CUpmixPlugin
{
public:
    // Makes an instance for a layout at a rate in Hz, ready to run as if just activated.
    // E_POINTER if out is null; E_INVALIDARG (and *out null) for a rate the decoder does not run
    // at; E_OUTOFMEMORY (and *out null) when the memory cannot be had.
    static HRESULT Create(const PluginLayout& layout, double rateHz, CUpmixPlugin** out) noexcept;
    ~CUpmixPlugin();

    // True for the rates Create accepts.
    static bool IsSupportedRate(double rateHz) noexcept;

    // Remembers the host buffer of a port (any index of the layout; others are ignored). An
    // audio port left unconnected reads as silence or is not written; an unconnected control
    // reads as its default.
    void ConnectPort(uint32_t port, void* data) noexcept;

    // Restarts the upmixer from silence. Reads no port: the first block takes up the controls,
    // the bypass state among them, at once, as if set at activation.
    void Activate() noexcept;

    // Processes frameCount frames from the connected inputs into the connected outputs (which may
    // be the same buffers) and writes the latency port. The controls are read once a call and
    // taken up at the next block boundary: a change of fronts or centerSpread starts the second
    // decoder there (or when a change under way has faded), a change of enabled starts its fade
    // there, a new lfeCutoff (held to its range) sets up the LFE's low-pass there.
    void Run(std::size_t frameCount) noexcept;

    CUpmixPlugin(const CUpmixPlugin&) = delete;
    CUpmixPlugin& operator=(const CUpmixPlugin&) = delete;
    CUpmixPlugin(CUpmixPlugin&&) = delete;
    CUpmixPlugin& operator=(CUpmixPlugin&&) = delete;

private:
    CUpmixPlugin(const PluginLayout& layout, SorvexUpmixer* upmixer) noexcept;

    // A control's value, or its default when unconnected or NaN.
    float ControlValue(PluginControl role) const noexcept;

    const PluginLayout& layout;
    SorvexUpmixer* const upmixer;
    std::array<const float*, 2> inputs = {};
    std::array<float*, kPluginMaxOutputs> outputs = {}; // in the layout's port order
    std::array<const float*, kPluginControlCount> controls = {};
    float* latencyReport = nullptr;
};
