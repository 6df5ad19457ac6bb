// Constants and small rules shared by the stream processor's files.
#pragma once

#include "decoder/surround_decoder.h"
#include "platform/platform.h"
#include "sorvex/decoding.h"

#include <array>
#include <cstdint>
#include <cstring>

// A block is the decoder's unit: 64 stereo frames.
constexpr uint32_t kBlockFrames = CSurroundDecoder::kBlockFrames;
constexpr uint32_t kBlockValues = CSurroundDecoder::kBlockValues;
constexpr uint32_t kPlaneCount = sorvex::kPlaneCount;

// Accepting an input type makes room for 200 blocks, so ordinary buffers never reallocate.
constexpr uint32_t kInitialCapacityBlocks = 200;

// The plane each output position carries without a speaker map, by channel count: the mode's
// channels in file order. Positions past the count are unused (0).
using PlaneRoute = std::array<uint32_t, kPlaneCount>;

inline PlaneRoute DefaultRoute(uint32_t channels) noexcept
{
    PlaneRoute route{};
    const sorvex::ModeChannels* const mode = sorvex::ChannelsOfCount(channels);
    for (uint32_t k = 0; mode != nullptr && k < mode->channels; ++k) {
        route[k] = mode->planes[k];
    }
    return route;
}

// The WAVEFORMATEX at the front of a type's format block, read whatever formattype says; copied
// out, so the read does not depend on the block's alignment. Zeros when there is no type or its
// block is too short to hold one.
inline WAVEFORMATEX WaveFormatOf(const DMO_MEDIA_TYPE* type) noexcept
{
    WAVEFORMATEX format{};
    if (type != nullptr && type->pbFormat != nullptr && type->cbFormat >= sizeof(format)) {
        std::memcpy(&format, type->pbFormat, sizeof(format));
    }
    return format;
}
