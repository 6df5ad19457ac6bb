// plugin/upmix_plugin.h: CUpmixPlugin, one plugin instance behind the LV2 and LADSPA entry points.
#pragma once

#include "decoder/surround_decoder.h"
#include "plugin/plugin_tables.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Runs the decoder on host buffers of any length: floats in, gathered into blocks of 64 frames,
// decoded, mapped onto the layout (with the LFE of the same input where the layout has one) and
// delivered one block later, so every output sample is its input kPluginLatencyFrames frames late
// whatever the host's block sizes. A change of the decoder's controls is heard without
// a gap: a second decoder starts with the new settings on the same input and, once it has settled,
// the output crossfades to it. Bypass (the enabled control) crossfades between the upmix and the
// input, delayed alike, on the front pair. Everything is made at Create; Run allocates, locks and
// calls nothing outside the decoder. Not safe for concurrent use: the host serialises calls, as
// both plugin formats require. Not copyable: the host holds it by address.
class CUpmixPlugin
{
public:
    // Float full scale (1.0) in the decoder's 32-bit integers: 2^28, so floating-point input up
    // to 8.0 (+18 dBFS) and the outputs it makes pass unclipped. A float's 24-bit mantissa fits
    // whole for every sample of 2^-5 and above; what is lost below that is under 2^-28 (-168 dB).
    static constexpr double kDecoderFullScale = 268435456.0;

    // Makes an instance for a layout at a rate in Hz, ready to run as if just activated.
    // E_POINTER if out is null; E_INVALIDARG (and *out null) for a rate the decoder does not run
    // at; E_OUTOFMEMORY (and *out null) when the memory cannot be had.
    static HRESULT Create(const PluginLayout& layout, double rateHz, CUpmixPlugin** out) noexcept;

    // True for the rates Create accepts.
    static bool IsSupportedRate(double rateHz) noexcept;

    // At an accepted rate: the frames a settings change waits, from the block boundary where it is
    // taken up, before the output starts fading to the new decoder (its delay and the steering's
    // settling), and the frames the fade lasts (also the length of a bypass fade). Both are whole
    // blocks.
    static uint32_t SettleFrames(uint32_t rateHz) noexcept;
    static uint32_t FadeFrames(uint32_t rateHz) noexcept;

    // Remembers the host buffer of a port (any index of the layout; others are ignored). An
    // audio port left unconnected reads as silence or is not written; an unconnected control
    // reads as its default.
    void ConnectPort(uint32_t port, void* data) noexcept;

    // Restarts the decoder and the LFE from silence, ends any crossfade and empties the block
    // being gathered, the block being delivered, the delayed input and the LFE waiting for its
    // decoding. Reads no port: the first block takes up the controls, the bypass state among
    // them, at once, as if set at activation.
    void Activate() noexcept;

    // Processes frameCount frames from the connected inputs into the connected outputs (which may
    // be the same buffers) and writes the latency port. Control values are read at each block
    // boundary. A change of fronts or centerSpread starts the second decoder there, unless a
    // change is already under way (then it is taken up when that one's fade ends); a change of
    // enabled starts its fade there; a new lfeCutoff sets up the LFE's low-pass there, keeping its
    // state (the LFE comes from the input and does not fade). Until the first block after
    // activation is decoded, every control counts as set at activation.
    void Run(std::size_t frameCount) noexcept;

    CUpmixPlugin(const CUpmixPlugin&) = delete;
    CUpmixPlugin& operator=(const CUpmixPlugin&) = delete;
    CUpmixPlugin(CUpmixPlugin&&) = delete;
    CUpmixPlugin& operator=(CUpmixPlugin&&) = delete;

private:
    static constexpr std::size_t kBlockFrames = CSurroundDecoder::kBlockFrames;
    static constexpr std::size_t kPlanes = CSurroundDecoder::kPlanes;
    // The decoder's delay in blocks: bypassed input is held back as long.
    static constexpr std::size_t kDelayBlocks = sorvex::kDecoderDelayFrames / kBlockFrames;
    // The longest fade, 10 ms at 96 kHz rounded to blocks.
    static constexpr std::size_t kMaxFadeFrames = 15 * kBlockFrames;

    // The settings a decoder runs with.
    struct DecoderSettings {
        int32_t mode;
        int32_t centerSpread;
        bool operator==(const DecoderSettings& other) const noexcept
        {
            return mode == other.mode && centerSpread == other.centerSpread;
        }
        bool operator!=(const DecoderSettings& other) const noexcept { return !(*this == other); }
    };

    // What the controls ask for.
    struct ControlValues {
        DecoderSettings settings;
        bool enabled;
    };

    // One decoder, the settings it was configured with, its last block of planes and that block
    // mapped onto the layout's ports.
    struct DecoderSlot {
        CSurroundDecoder decoder;
        DecoderSettings settings = {0, 0};
        std::array<std::array<int32_t, kBlockFrames>, kPlanes> planes = {};
        sorvex::CLayoutMixer mixer;
        std::array<std::array<float, kBlockFrames>, kPluginMaxOutputs> ports = {};
    };

    // A settings change in progress: the standby decoder has decoded blocksDecoded blocks; once
    // past the settling it fades in, fadeFrames into the fade so far.
    struct SettingsSwitch {
        bool running = false;
        uint32_t blocksDecoded = 0;
        uint32_t fadedFrames = 0;
        void Clear() noexcept { *this = SettingsSwitch(); }
    };

    // The input held back by the decoder's delay for bypass: a ring of blocks, [block][channel].
    // Block slot newest is the one being gathered; the one after it is kDelayBlocks older.
    struct DelayedInput {
        std::array<std::array<std::array<float, kBlockFrames>, 2>, kDelayBlocks + 1> blocks = {};
        uint32_t newest = 0;
        void Clear() noexcept { *this = DelayedInput(); }
    };

    CUpmixPlugin(const PluginLayout& layout, int32_t rateKHz, uint32_t rateHz) noexcept;

    // The controls' values, or (fromPorts false) their defaults.
    ControlValues ReadControls(bool fromPorts) const noexcept;
    void Configure(DecoderSlot& slot, const DecoderSettings& settings) noexcept;
    void GatherInput(std::size_t hostFrame, std::size_t frameCount) noexcept;
    void DeliverOutput(std::size_t hostFrame, std::size_t frameCount) const noexcept;
    void DecodeGatheredBlock() noexcept;
    void TakeUpControls(const ControlValues& target) noexcept;
    void TakeLfe(std::array<double, kBlockFrames>& aligned) noexcept;
    void MixLayouts() noexcept;
    void CrossfadeSlots() noexcept;
    void FadeBypass(bool bypassTarget) noexcept;
    void AdvanceSwitch() noexcept;

    DecoderSlot& Active() noexcept { return slots[activeSlot]; }
    DecoderSlot& Standby() noexcept { return slots[1 - activeSlot]; }

    const PluginLayout& layout;
    const int32_t rateKHz;
    const double rateHz;
    const uint32_t settleBlocks;
    const uint32_t fadeFrames;
    // fadeCurve[p] = sin(pi/2 x p / fadeFrames) for p in [0, fadeFrames]: the rising gain of an
    // equal-power fade; the falling one is read backwards.
    std::array<float, kMaxFadeFrames + 1> fadeCurve = {};
    // The input channel each output port carries when bypassed, or -1 for silence.
    std::array<int32_t, kPluginMaxOutputs> bypassChannel = {};

    std::array<const float*, 2> inputs = {};
    std::array<float*, kPluginMaxOutputs> outputs = {}; // in the layout's port order
    std::array<const float*, kPluginControlCount> controls = {};
    float* latencyReport = nullptr;

    bool decodedSinceActivation = false;
    uint32_t activeSlot = 0;
    SettingsSwitch settingsSwitch;
    // 0 plays the upmix, fadeFrames the bypassed input; moves one step a frame toward its target.
    uint32_t bypassPosition = 0;
    uint32_t blockPosition = 0; // frames of the current block gathered and delivered so far
    std::array<int32_t, CSurroundDecoder::kBlockValues> inputBlock = {};
    std::array<std::array<float, kBlockFrames>, kPluginMaxOutputs> outputBlock = {};
    DelayedInput delayedInput;
    std::array<DecoderSlot, 2> slots;

    // The LFE of each gathered block waits the decoder's 15 blocks in lfeHistory, so it leaves
    // with the decoding of the same input.
    float lfeCutoffHz = 0.0f; // the value the filter was last set up with
    sorvex::CLfeFilter lfeFilter;
    std::array<std::array<double, kBlockFrames>, kDelayBlocks> lfeHistory = {};
    uint32_t lfeSlot = 0; // the oldest block of lfeHistory
};
