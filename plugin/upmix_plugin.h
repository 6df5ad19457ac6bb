// plugin/upmix_plugin.h: CUpmixPlugin, one plugin instance behind the LV2 and LADSPA entry points.
#pragma once

#include "decoder/surround_decoder.h"
#include "plugin/plugin_tables.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Runs the decoder on host buffers of any length: floats in, gathered into blocks of 64 frames,
// decoded, mapped onto the layout (with the LFE of the same input where the layout has one) and
// delivered one block later, so every output sample is its input kPluginLatencyFrames
// frames late whatever the host's block sizes. Everything is made at Create; Run allocates, locks
// and calls nothing outside the decoder. Not safe for concurrent use: the host serialises calls, as
// both plugin formats require. Not copyable: the host holds it by address.
class CUpmixPlugin
{
public:
    // Makes an instance for a layout at a rate in Hz, ready to run as if just activated.
    // E_POINTER if out is null; E_INVALIDARG (and *out null) for a rate the decoder does not run
    // at; E_OUTOFMEMORY (and *out null) when the memory cannot be had.
    static HRESULT Create(const PluginLayout& layout, double rateHz, CUpmixPlugin** out) noexcept;

    // True for the rates Create accepts.
    static bool IsSupportedRate(double rateHz) noexcept;

    // Remembers the host buffer of a port (any index of the layout; others are ignored). An
    // audio port left unconnected reads as silence or is not written; an unconnected control
    // reads as its default.
    void ConnectPort(uint32_t port, void* data) noexcept;

    // Restarts the decoder and the LFE from silence with the controls' current values and empties
    // the block being gathered, the block being delivered and the LFE waiting for its decoding.
    void Activate() noexcept;

    // Processes frameCount frames from the connected inputs into the connected outputs (which may
    // be the same buffers) and writes the latency port. Control values are read at each block
    // boundary: a new fronts value reconfigures the decoder there (restarting it from silence); a
    // new centerSpread is handed to the decoder, which uses it from its next reconfiguration on;
    // a new lfeCutoff sets up the LFE's low-pass there, keeping its state. Until the first block
    // after activation is decoded, fronts and centerSpread count as if set at activation.
    void Run(std::size_t frameCount) noexcept;

    CUpmixPlugin(const CUpmixPlugin&) = delete;
    CUpmixPlugin& operator=(const CUpmixPlugin&) = delete;
    CUpmixPlugin(CUpmixPlugin&&) = delete;
    CUpmixPlugin& operator=(CUpmixPlugin&&) = delete;

private:
    static constexpr std::size_t kBlockFrames = CSurroundDecoder::kBlockFrames;

    CUpmixPlugin(const PluginLayout& layout, int32_t rateKHz, double rateHz) noexcept;

    void ReadControls(int32_t* mode, int32_t* centerSpread) const noexcept;
    void Restart(int32_t mode, int32_t centerSpread) noexcept;
    void GatherInput(std::size_t hostFrame, std::size_t frameCount) noexcept;
    void DeliverOutput(std::size_t hostFrame, std::size_t frameCount) const noexcept;
    void DecodeGatheredBlock() noexcept;
    void RenderLayout() noexcept;
    void TakeLfe(std::array<double, kBlockFrames>& aligned) noexcept;

    const PluginLayout& layout;
    const int32_t rateKHz;
    const double rateHz;
    int32_t decoderMode;
    int32_t decoderCenterSpread = 0; // the value the decoder was last configured with
    bool decodedSinceRestart = false;

    std::array<const float*, 2> inputs = {};
    std::array<float*, kPluginMaxOutputs> outputs = {}; // in the layout's port order
    const float* frontsControl = nullptr;
    const float* centerSpreadControl = nullptr;
    const float* lfeCutoffControl = nullptr;
    float* latencyReport = nullptr;

    uint32_t blockPosition = 0; // frames of the current block gathered and delivered so far
    std::array<int32_t, CSurroundDecoder::kBlockValues> inputBlock = {};
    std::array<std::array<int32_t, kBlockFrames>, CSurroundDecoder::kPlanes> planes = {};
    std::array<std::array<float, kBlockFrames>, kPluginMaxOutputs> outputBlock = {};
    CSurroundDecoder decoder;

    // The layout stage after the decoder: the LFE of each gathered block waits the decoder's 15
    // blocks in lfeHistory, so it leaves with the decoding of the same input.
    static constexpr uint32_t kLfeDelayBlocks =
        sorvex::kDecoderDelayFrames / static_cast<uint32_t>(kBlockFrames);
    float lfeCutoffHz = 0.0f; // the value the filter was last set up with
    sorvex::CLfeFilter lfeFilter;
    sorvex::CLayoutMixer mixer;
    std::array<std::array<double, kBlockFrames>, kLfeDelayBlocks> lfeHistory = {};
    uint32_t lfeSlot = 0; // the oldest block of lfeHistory
};
