// UpmixSettings: the options of an upmixer once checked and resolved, as its engines take them.
#pragma once

#include <array>
#include <cstdint>
#include <sorvex/speaker_layouts.h>
#include <sorvex/upmix.h>

struct UpmixSettings {
    const sorvex::SpeakerLayout* layout = nullptr; // what the output is built as
    int32_t mode = 0;                              // the decoder's mode, fronts included
    int32_t centerSpread = 0;
    bool live = false;
    uint32_t bits = 0; // integer PCM width of the caller's samples; 0 for float
    uint32_t inputRate = 0;
    uint32_t outputRate = 0; // the decoding rate
    double lfeCutoffHz = sorvex::kLfeCutoffDefaultHz;
    double lfeGain = 1.0; // linear; 0 for a silent LFE
    uint32_t surroundDelayFrames = 0;
    double surroundWidth = 0.0;
    uint32_t threads = 1;
    // The speaker of each layout channel, layout order; the output orders them by speaker bit.
    std::array<uint32_t, sorvex::kMaxLayoutChannels> speakers = {};
    bool speakersMoved = false; // speakers differ from the layout's own
    uint32_t channelMask = 0;
    // The layout channel each output channel carries, in output order.
    std::array<uint8_t, sorvex::kMaxLayoutChannels> outputOrder = {};

    // The layout's surround pairs, left then right, in layout channels: the left and right
    // surround outputs, and the back surround where two speakers share it. A surround width
    // widens each.
    struct SurroundPairs {
        uint32_t count = 0;
        std::array<std::array<uint8_t, 2>, 2> channels = {};
    };
    static SurroundPairs PairsOf(const sorvex::SpeakerLayout& layout) noexcept;

    // True when the decoder's own output, in its own channel order, is the output.
    bool DecoderDelivers() const noexcept
    {
        return layout->IsDecoderLayout() && surroundDelayFrames == 0 && surroundWidth == 0.0;
    }
};

// True when low <= value <= high; false for NaN.
inline bool IsInRange(double value, double low, double high) noexcept
{
    return value >= low && value <= high;
}

// The first fault of options for stereo at inputRate Hz, every value in the order of the record,
// as a SORVEX_ERROR_* code; SORVEX_OK when there is none.
int CheckUpmixOptions(uint32_t inputRate, const SorvexOptions& options) noexcept;

// Options CheckUpmixOptions accepted, as the engines take them.
UpmixSettings ResolveUpmixOptions(uint32_t inputRate, const SorvexOptions& options) noexcept;
