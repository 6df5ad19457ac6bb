// Constants and small rules shared by the stream processor's files.
#pragma once

#include <array>
#include <cstdint>

// A block is the decoder's unit: 64 stereo frames.
constexpr uint32_t kBlockFrames = 64;
constexpr uint32_t kBlockValues = 2 * kBlockFrames;
constexpr uint32_t kPlaneCount = 6;

// Accepting an input type makes room for 200 blocks, so ordinary buffers never reallocate.
constexpr uint32_t kInitialCapacityBlocks = 200;

// The largest block, 64 frames of 32-bit stereo, is the size of the carried remainder.
constexpr uint32_t kRemainderBytes = 512;

// Output channels of a decoding mode (0/4: 6, 1/5: 5, 2/6: 4, 3/7: 3); 0 outside 0 to 7.
constexpr uint32_t ChannelCountOfMode(int32_t mode) noexcept
{
    if (mode < 0 || mode > 7) { return 0; }
    return 6 - static_cast<uint32_t>(mode % 4);
}

// The plane each output position carries without a speaker map, by channel count (index
// channels - 3); positions past the count are unused. Plane order: 0 FL, 1 FR, 2 LS, 3 RS, 4 C,
// 5 BS.
using PlaneRoute = std::array<uint32_t, kPlaneCount>;
constexpr std::array<PlaneRoute, 4> kDefaultRoutes = {{
    {0, 1, 4, 0, 0, 0},
    {0, 1, 2, 3, 0, 0},
    {0, 1, 4, 2, 3, 0},
    {0, 1, 4, 2, 3, 5},
}};

constexpr const PlaneRoute& DefaultRoute(uint32_t channels) noexcept
{
    return kDefaultRoutes[channels - 3];
}
