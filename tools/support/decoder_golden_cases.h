// The golden cases of the decoder: a deterministic stereo input, the list of configurations and
// the platform-independent digest of their decoded planes. Shared by tools/gen_decoder_golden and
// the golden test so both decode exactly the same thing.
#pragma once

#include "decoder/surround_decoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sorvex::golden
{

constexpr std::size_t kBlocks = 240;
constexpr std::size_t kFrames = kBlocks * CSurroundDecoder::kBlockFrames;

struct Case {
    int32_t rateKHz;
    int32_t mode;
    int32_t centerSpread;
};

// Every mode at two rates, with and without centerSpread.
inline std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (int32_t rateKHz : {44, 96}) {
        for (int32_t mode = 0; mode < 8; ++mode) {
            for (int32_t spread : {0, 1}) {
                cases.push_back({rateKHz, mode, spread});
            }
        }
    }
    return cases;
}

// xorshift64*: its output is fixed by its definition, unlike the standard distributions.
class CNoise
{
public:
    explicit CNoise(uint64_t seed) : state(seed) {}
    // Uniform in [-2^bits, 2^bits).
    int32_t Next(unsigned bits)
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const uint64_t value = state * 0x2545F4914F6CDD1Dull;
        return static_cast<int32_t>(static_cast<int64_t>(value >> (63 - bits)) -
                                    (int64_t{1} << bits));
    }

private:
    uint64_t state;
};

// Integer triangle wave of the given period, amplitude 2^bits.
inline int32_t Triangle(std::size_t i, std::size_t period, unsigned bits)
{
    const int64_t phase = static_cast<int64_t>(i % period);
    const int64_t half = static_cast<int64_t>(period / 2);
    const int64_t ramp = phase < half ? phase : static_cast<int64_t>(period) - phase;
    return static_cast<int32_t>((4 * ramp - static_cast<int64_t>(period)) * (int64_t{1} << bits) /
                                static_cast<int64_t>(period));
}

// Interleaved input of kFrames frames in five scenes: correlated noise (blocks 0-39), a left-heavy
// mix with a triangle wave (40-79), out-of-phase noise with full-scale bursts (80-119), a steady
// sine at the centre of subband 3 long enough for the steady envelope coefficients (120-199), and
// silence with two impulses (200-239). Integer arithmetic and plain double products only (no
// maths library), so every platform builds the same samples.
inline std::vector<int32_t> MakeInput()
{
    constexpr std::size_t kBlock = CSurroundDecoder::kBlockFrames;
    // cos(2 pi x 3.5 / 128): the sine comes from the recurrence y[n] = 2c y[n-1] - y[n-2].
    constexpr double kToneCosine = 0.9852776423889412;
    CNoise noise(0x5EED0F5011DULL);
    std::vector<int32_t> samples(2 * kFrames);
    double previous = 0.0;
    double current = 0.0;
    for (std::size_t i = 0; i < kFrames; ++i) {
        const int32_t common = noise.Next(26);
        const int32_t a = noise.Next(24);
        const int32_t b = noise.Next(24);
        const std::size_t block = i / kBlock;
        int32_t left = 0;
        int32_t right = 0;
        if (block < 40) {
            left = common + a;
            right = common / 2 + b;
        } else if (block < 80) {
            left = common + Triangle(i, 300, 27);
            right = b / 4;
        } else if (block < 120) {
            left = common + a;
            right = -common + b;
            if ((i / 997) % 4 == 1) {
                left = (i / 13) % 2 == 0 ? INT32_MAX : INT32_MIN;
                right = left == INT32_MAX ? INT32_MIN : INT32_MAX;
            }
        } else if (block < 200) {
            if (block == 120 && i % kBlock == 0) {
                previous = -170961888.7603012; // 1e9 x sin(-2 pi x 3.5 / 128)
                current = 0.0;
            }
            const double next = 2.0 * kToneCosine * current - previous;
            previous = current;
            current = next;
            left = static_cast<int32_t>(current);
            right = static_cast<int32_t>(0.7 * current);
        } else {
            left = i == 200 * kBlock + 1000 ? (1 << 30) : 0;
            right = i == 200 * kBlock + 2000 ? -(1 << 29) : 0;
        }
        samples[2 * i] = left;
        samples[2 * i + 1] = right;
    }
    return samples;
}

// FNV-1a 64 over the little-endian bytes of the six planes, plane after plane in plane order.
inline uint64_t Digest(const std::array<std::vector<int32_t>, CSurroundDecoder::kPlanes>& planes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::vector<int32_t>& plane : planes) {
        for (const int32_t sample : plane) {
            const uint32_t bits = static_cast<uint32_t>(sample);
            for (unsigned shift = 0; shift < 32; shift += 8) {
                hash ^= (bits >> shift) & 0xffu;
                hash *= 0x100000001b3ull;
            }
        }
    }
    return hash;
}

using GoldenPlanes = std::array<std::vector<int32_t>, CSurroundDecoder::kPlanes>;

// Decodes the golden input in one configuration on one path into `planes`; false if the decoder
// refused a call.
inline bool DecodePlanes(const Case& c, const std::vector<int32_t>& input, GoldenPlanes& planes,
                         CSurroundDecoder::Path path = CSurroundDecoder::Path::Reference)
{
    auto decoder = std::make_unique<CSurroundDecoder>(path);
    if (FAILED(decoder->SetCenterSpread(c.centerSpread)) ||
        FAILED(decoder->Configure(c.rateKHz, c.mode))) {
        return false;
    }
    for (std::vector<int32_t>& plane : planes) {
        plane.assign(kFrames, 0);
    }
    for (std::size_t b = 0; b < kBlocks; ++b) {
        const std::size_t at = b * CSurroundDecoder::kBlockFrames;
        if (FAILED(decoder->DecodeBlock(input.data() + 2 * at, planes[0].data() + at,
                                        planes[1].data() + at, planes[2].data() + at,
                                        planes[3].data() + at, planes[4].data() + at,
                                        planes[5].data() + at))) {
            return false;
        }
    }
    return true;
}

// The same, keeping only the planes' digest.
inline bool DecodeCase(const Case& c, const std::vector<int32_t>& input, uint64_t& digest,
                       CSurroundDecoder::Path path = CSurroundDecoder::Path::Reference)
{
    GoldenPlanes planes;
    if (!DecodePlanes(c, input, planes, path)) { return false; }
    digest = Digest(planes);
    return true;
}

} // namespace sorvex::golden
