// How Convert cuts a block into chunks (private to resampler/).
#pragma once

#include <cstdint>

constexpr uint32_t kChunkFrames = 256;

// Frames of the next chunk for a block with remainingFrames whole frames left: 256 while at
// least 512 remain, otherwise all of them, so the last chunk holds 256 to 511 frames.
constexpr uint32_t PlanChunkFrames(uint32_t remainingFrames) noexcept
{
    return remainingFrames >= 2 * kChunkFrames ? kChunkFrames : remainingFrames;
}
