// Seeded test signals shared by the decoder and media-object suites.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace sorvex::test
{

// Interleaved stereo noise, uniform in [-amplitude, amplitude], from a seeded generator.
inline std::vector<int32_t> StereoNoise(std::size_t frames, uint32_t seed, int32_t amplitude)
{
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int32_t> uniform(-amplitude, amplitude);
    std::vector<int32_t> samples(2 * frames);
    for (int32_t& s : samples) {
        s = uniform(generator);
    }
    return samples;
}

} // namespace sorvex::test
