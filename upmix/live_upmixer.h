// CLiveUpmixer: the constant-latency engine under a live upmixer (and so under the plugins).
#pragma once

#include "decoder/surround_decoder.h"
#include "upmix/float_scale.h"
#include "upmix/layout_mixer.h"
#include "upmix/lfe_filter.h"
#include "upmix/surround_width.h"
#include "upmix/upmix_settings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <sorvex/speaker_layouts.h>

// What the controls of a live stream ask for; taken up at the next block boundary.
struct LiveControls {
    bool directFronts = false;
    int32_t centerSpread = 0;
    bool bypass = false;
    double lfeCutoffHz = sorvex::kLfeCutoffDefaultHz; // within the LFE's range
};

// Runs the decoder on buffers of any length: float planes in, gathered into blocks of 64 frames,
// decoded, mapped onto the layout (with the LFE of the same input where the layout has one) and
// delivered one block later, so every output sample is its input kLatencyFrames frames late
// whatever the caller's block sizes. A change of the decoder's controls is heard without a gap:
// a second decoder starts with the new settings on the same input and, once it has settled, the
// output crossfades to it. Bypass crossfades between the upmix and the input, delayed alike, on
// the front pair. Everything is made at Create; Process allocates, locks and calls nothing
// outside the decoder. One caller at a time. Not copyable: callers hold it by address.
class CLiveUpmixer
{
public:
    // The decoder's 15 blocks plus the one block gathered before it can decode.
    static constexpr uint32_t kLatencyFrames = sorvex::kLiveLatencyFrames;

    // Makes an engine for a layout (decoded in its steered mode, or that plus 4 with direct
    // fronts) at a decoding rate in Hz, with a surround delay in frames (at most
    // kMaxSurroundDelayFrames), ready to run as if just reset. Null when the rate is not
    // a decoding rate or the memory cannot be had.
    // lfeGain: the LFE's linear gain (0 for silence); surroundWidth: 0 (off) to 1.
    static CLiveUpmixer* Create(const sorvex::SpeakerLayout& layout, uint32_t rateHz,
                                uint32_t surroundDelayFrames, double lfeGain, double surroundWidth,
                                const LiveControls& controls) noexcept;

    // The frames a settings change waits, from the block boundary where it is taken up, before
    // the output starts fading to the new decoder (its delay and the steering's settling), and
    // the frames the fade lasts (also the length of a bypass fade). Both are whole blocks.
    static uint32_t SettleFrames(uint32_t rateHz) noexcept;
    static uint32_t FadeFrames(uint32_t rateHz) noexcept;

    // The controls the next blocks take up (see LiveControls).
    void SetControls(const LiveControls& wanted) noexcept { controls = wanted; }

    // Restarts the decoder and the LFE from silence, ends any crossfade and empties the block
    // being gathered, the block being delivered, the delayed input and the LFE waiting for its
    // decoding. The controls last set stay; the first block takes them up at once, as if set at
    // the restart.
    void Reset() noexcept;

    // frameCount frames from inputs (2 planes; a null plane is silence) to outputs (one plane
    // per layout channel in layout order; a null plane is not written; a plane may be an input
    // plane). Controls are taken up at each block boundary: a change of fronts or centre spread
    // starts the second decoder there, unless a change is already under way (then it is taken up
    // when that one's fade ends); a change of bypass starts its fade there; a new LFE cut-off
    // sets up the LFE's low-pass there, keeping its state (the LFE comes from the input and does
    // not fade).
    void Process(const float* const* inputs, float* const* outputs,
                 std::size_t frameCount) noexcept;

    CLiveUpmixer(const CLiveUpmixer&) = delete;
    CLiveUpmixer& operator=(const CLiveUpmixer&) = delete;
    CLiveUpmixer(CLiveUpmixer&&) = delete;
    CLiveUpmixer& operator=(CLiveUpmixer&&) = delete;

private:
    static constexpr std::size_t kBlockFrames = CSurroundDecoder::kBlockFrames;
    static constexpr std::size_t kPlanes = CSurroundDecoder::kPlanes;
    static constexpr std::size_t kChannels = sorvex::kMaxLayoutChannels;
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

    // One decoder, the settings it was configured with, its last block of planes and that block
    // mapped onto the layout's channels.
    struct DecoderSlot {
        CSurroundDecoder decoder;
        DecoderSettings settings = {0, 0};
        std::array<std::array<int32_t, kBlockFrames>, kPlanes> planes = {};
        CLayoutMixer mixer;
        std::array<std::array<float, kBlockFrames>, kChannels> channels = {};
    };

    // A settings change in progress: the standby decoder has decoded blocksDecoded blocks; once
    // past the settling it fades in, fadedFrames into the fade so far.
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

    CLiveUpmixer(const sorvex::SpeakerLayout& layout, uint32_t rateHz, uint32_t surroundDelayFrames,
                 double lfeGain, const LiveControls& controls) noexcept;

    DecoderSettings SettingsOf(const LiveControls& wanted) const noexcept;
    void Configure(DecoderSlot& slot, const DecoderSettings& settings) noexcept;
    void GatherInput(const float* const* inputs, std::size_t hostFrame,
                     std::size_t frameCount) noexcept;
    void DeliverOutput(float* const* outputs, std::size_t hostFrame,
                       std::size_t frameCount) const noexcept;
    void DecodeGatheredBlock() noexcept;
    void TakeUpControls(const LiveControls& target) noexcept;
    void TakeLfe(double cutoffHz, std::array<double, kBlockFrames>& aligned) noexcept;
    void MixLayouts(double lfeCutoffHz) noexcept;
    void CrossfadeSlots() noexcept;
    void FadeBypass(bool bypassTarget) noexcept;
    void AdvanceSwitch() noexcept;
    void WidenSurrounds() noexcept;

    DecoderSlot& Active() noexcept { return slots[activeSlot]; }
    DecoderSlot& Standby() noexcept { return slots[1 - activeSlot]; }

    const sorvex::SpeakerLayout& layout;
    const int32_t rateKHz;
    const double rateHz;
    const double lfeGain;
    const uint32_t settleBlocks;
    const uint32_t fadeFrames;
    // fadeCurve[p] = sin(pi/2 x p / fadeFrames) for p in [0, fadeFrames]: the rising gain of an
    // equal-power fade; the falling one is read backwards.
    std::array<float, kMaxFadeFrames + 1> fadeCurve = {};
    // The surround pairs the width widens, after the fades, and their stages.
    UpmixSettings::SurroundPairs widePairs;
    std::array<CSurroundWidth, 2> widths;
    // The input channel each layout channel carries when bypassed, or -1 for silence.
    std::array<int32_t, kChannels> bypassChannel = {};

    LiveControls controls;
    bool decodedSinceReset = false;
    uint32_t activeSlot = 0;
    SettingsSwitch settingsSwitch;
    // 0 plays the upmix, fadeFrames the bypassed input; moves one step a frame toward its target.
    uint32_t bypassPosition = 0;
    uint32_t blockPosition = 0; // frames of the current block gathered and delivered so far
    std::array<int32_t, CSurroundDecoder::kBlockValues> inputBlock = {};
    std::array<std::array<float, kBlockFrames>, kChannels> outputBlock = {};
    DelayedInput delayedInput;
    std::array<DecoderSlot, 2> slots;

    // The LFE of each gathered block waits the decoder's 15 blocks in lfeHistory, so it leaves
    // with the decoding of the same input.
    double lfeCutoffHz = 0.0; // the value the filter was last set up with
    CLfeFilter lfeFilter;
    std::array<std::array<double, kBlockFrames>, kDelayBlocks> lfeHistory = {};
    uint32_t lfeSlot = 0; // the oldest block of lfeHistory
};

static_assert(CLiveUpmixer::kLatencyFrames ==
                  sorvex::kDecoderDelayFrames + CSurroundDecoder::kBlockFrames,
              "the latency hosts are told is the decoder's delay and one gathered block");
