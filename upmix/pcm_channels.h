// One channel of interleaved PCM (8, 16, 24 or 32 bits, as <sorvex/pcm_samples.h> packs it) at a
// time, for the upmixer's interleaved input and output. Each sample of the channel lies `stride`
// bytes after the one before; samples in memory are left-justified.
#pragma once

#include <cstddef>
#include <cstdint>

// count samples of a channel from `from` into `to`.
void UnpackChannel(const uint8_t* from, std::size_t stride, std::size_t count, uint32_t bits,
                   int32_t* to) noexcept;

// count samples from `from` into a channel at `to`; the bits below the width are dropped.
void PackChannel(const int32_t* from, std::size_t count, uint32_t bits, uint8_t* to,
                 std::size_t stride) noexcept;

// count samples of a channel from one interleaved stream to another, as they are.
void CopyChannel(const uint8_t* from, std::size_t fromStride, std::size_t count, uint32_t bits,
                 uint8_t* to, std::size_t toStride) noexcept;
