// The rate converter's interpolation kernel table (private to resampler/).
#pragma once

#include <array>
#include <cstddef>

// h[i] = h(i / 512) for the kernel h(t) on 0 <= t <= 8 input sample periods, peak at t = 4.
constexpr std::size_t kInterpolationKernelSize = 4097;
constexpr std::size_t kKernelEntriesPerFrame = 512;

extern const std::array<float, kInterpolationKernelSize> kInterpolationKernel;
