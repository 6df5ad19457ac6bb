// Helpers shared by the decoder tests: seeded test signals and whole-stream decoding.
#pragma once

#include "decoder/decoder_state.h"
#include "decoder/surround_decoder.h"
#include "tests/support/test_signals.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

namespace sorvex::test
{

constexpr std::size_t kBlockFrames = CSurroundDecoder::kBlockFrames;
constexpr std::size_t kPlanes = CSurroundDecoder::kPlanes;
constexpr std::size_t kDelayFrames = 960;
constexpr double kPi = 3.14159265358979323846;

// The vectorised paths, narrowest first; each must match the reference bit for bit.
inline constexpr std::array<CSurroundDecoder::Path, 3> kVectorPaths = {
    CSurroundDecoder::Path::Sse2, CSurroundDecoder::Path::Avx2, CSurroundDecoder::Path::Avx512};
// Every path a decoder can be made with, the reference first.
inline constexpr std::array<CSurroundDecoder::Path, 4> kDecoderPaths = {
    CSurroundDecoder::Path::Reference, kVectorPaths[0], kVectorPaths[1], kVectorPaths[2]};

// A decoder path's name, for test names and messages.
inline const char* PathName(CSurroundDecoder::Path path)
{
    using Path = CSurroundDecoder::Path;
    switch (path) {
    case Path::Reference:
        return "Reference";
    case Path::Sse2:
        return "Sse2";
    case Path::Avx2:
        return "Avx2";
    case Path::Avx512:
        return "Avx512";
    default:
        return "Automatic";
    }
}

// Six planes of a decoded stream, in plane order.
using Planes = std::array<std::vector<int32_t>, kPlanes>;

// The decoder is large; tests keep it off the stack.
inline std::unique_ptr<CSurroundDecoder> MakeDecoder(int32_t rateKHz, int32_t mode,
                                                     int32_t centerSpread = 0)
{
    auto decoder = std::make_unique<CSurroundDecoder>();
    EXPECT_EQ(decoder->SetCenterSpread(centerSpread), S_OK);
    EXPECT_EQ(decoder->Configure(rateKHz, mode), S_OK);
    return decoder;
}

// Interleaved stereo sine of `cycles` per sample: left = leftAmplitude x sin, right likewise.
inline std::vector<int32_t> MakeTone(std::size_t frames, double cycles, double leftAmplitude,
                                     double rightAmplitude)
{
    std::vector<int32_t> samples(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double s = std::sin(2.0 * kPi * cycles * static_cast<double>(i));
        samples[2 * i] = static_cast<int32_t>(std::lround(leftAmplitude * s));
        samples[2 * i + 1] = static_cast<int32_t>(std::lround(rightAmplitude * s));
    }
    return samples;
}

// Decodes whole blocks of an interleaved stream; a trailing part block is ignored.
inline Planes DecodeStream(CSurroundDecoder& decoder, const std::vector<int32_t>& interleaved)
{
    const std::size_t blocks = interleaved.size() / (2 * kBlockFrames);
    Planes planes;
    for (std::vector<int32_t>& plane : planes) {
        plane.assign(blocks * kBlockFrames, 0);
    }
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t at = b * kBlockFrames;
        const HRESULT hr =
            decoder.DecodeBlock(interleaved.data() + 2 * at, planes[0].data() + at,
                                planes[1].data() + at, planes[2].data() + at, planes[3].data() + at,
                                planes[4].data() + at, planes[5].data() + at);
        EXPECT_EQ(hr, S_OK) << "block " << b;
    }
    return planes;
}

// Bytewise equality of two decoder states (Configure clears padding, so bytes are meaningful).
inline bool SameState(const CSurroundDecoder& a, const CSurroundDecoder& b)
{
    return std::memcmp(&a.State(), &b.State(), sizeof(CSurroundDecoder::DecoderState)) == 0;
}

// Every byte of a decoder's state, padding included (a copy of the record might skip padding).
inline std::vector<unsigned char> StateBytes(const CSurroundDecoder& decoder)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&decoder.State());
    return std::vector<unsigned char>(bytes, bytes + sizeof(CSurroundDecoder::DecoderState));
}

} // namespace sorvex::test
