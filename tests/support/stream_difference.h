// Where two runs of one golden stream part: the first frame and channel whose samples differ,
// with both values, so a digest that no longer matches says more than "differs".
#pragma once

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace sorvex::test
{

// The shape of interleaved little-endian PCM: 8-bit samples are unsigned, wider ones signed, and
// 4-byte ones may be float.
struct PcmShape {
    std::size_t channels;
    std::size_t sampleBytes;
    bool isFloat;
};

// A digest that missed its committed value, and that value, as text.
inline std::string DigestMismatch(uint64_t digest, uint64_t committed)
{
    char text[64];
    std::snprintf(text, sizeof text, "%016" PRIx64 " instead of %016" PRIx64, digest, committed);
    return text;
}

// One sample as text: its signed value, or the float it holds.
inline std::string SampleText(const uint8_t* at, const PcmShape& shape)
{
    std::ostringstream text;
    if (shape.isFloat && shape.sampleBytes == 4) {
        float value = 0.0f;
        std::memcpy(&value, at, 4);
        text.precision(9);
        text << value;
        return text.str();
    }
    uint32_t bits = 0;
    for (std::size_t b = 0; b < shape.sampleBytes; ++b) {
        bits |= uint32_t{at[b]} << (8 * b);
    }
    const unsigned width = static_cast<unsigned>(8 * shape.sampleBytes);
    int64_t value = bits;
    if (shape.sampleBytes == 1) {
        value -= 128;
    } else if ((bits >> (width - 1)) != 0) {
        value -= int64_t{1} << width;
    }
    text << value;
    return text.str();
}

// Where `got` first differs from `expected`, both in `shape`: the frame, the channel and the two
// samples, or the frame at which one of them ends early; empty when they are the same.
inline std::string FirstDifference(const std::vector<uint8_t>& got,
                                   const std::vector<uint8_t>& expected, const PcmShape& shape)
{
    const std::size_t sampleBytes = shape.sampleBytes;
    const std::size_t frameBytes = shape.channels * sampleBytes;
    const std::size_t common = std::min(got.size(), expected.size());
    std::ostringstream text;
    for (std::size_t at = 0; at + sampleBytes <= common; at += sampleBytes) {
        if (std::memcmp(&got[at], &expected[at], sampleBytes) != 0) {
            text << "frame " << at / frameBytes << ", channel " << at % frameBytes / sampleBytes
                 << ": " << SampleText(&got[at], shape) << " instead of "
                 << SampleText(&expected[at], shape);
            return text.str();
        }
    }
    if (got.size() == expected.size()) { return ""; }
    text << (got.size() < expected.size() ? "ends" : "goes on past the end") << " at frame "
         << common / frameBytes << " (" << got.size() << " bytes instead of " << expected.size()
         << ")";
    return text.str();
}

// The same for streams held as one plane of 32-bit samples per channel: the earliest frame at
// which any channel differs.
inline std::string FirstDifference(const std::vector<std::vector<int32_t>>& got,
                                   const std::vector<std::vector<int32_t>>& expected)
{
    std::ostringstream text;
    if (got.size() != expected.size()) {
        text << got.size() << " channels instead of " << expected.size();
        return text.str();
    }
    for (std::size_t frame = 0;; ++frame) {
        for (std::size_t channel = 0; channel < got.size(); ++channel) {
            const std::vector<int32_t>& a = got[channel];
            const std::vector<int32_t>& b = expected[channel];
            if (frame >= a.size() || frame >= b.size()) {
                if (a.size() == b.size()) { continue; }
                text << "channel " << channel << " has " << a.size() << " frames instead of "
                     << b.size();
                return text.str();
            }
            if (a[frame] != b[frame]) {
                text << "frame " << frame << ", channel " << channel << ": " << a[frame]
                     << " instead of " << b[frame];
                return text.str();
            }
        }
        bool anyLeft = false;
        for (std::size_t channel = 0; channel < got.size(); ++channel) {
            anyLeft =
                anyLeft || frame + 1 < std::max(got[channel].size(), expected[channel].size());
        }
        if (!anyLeft) { return ""; }
    }
}

} // namespace sorvex::test
