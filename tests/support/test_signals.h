// Seeded test signals and their measures, shared by the suites.
#pragma once

#include <cmath>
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

// The same noise as 16-bit values left-justified in 32 bits, as libsndfile's *_int calls take
// them.
inline std::vector<int32_t> LeftJustifiedStereoNoise(std::size_t frames, uint32_t seed,
                                                     int32_t amplitude = 12000)
{
    std::vector<int32_t> samples = StereoNoise(frames, seed, amplitude);
    for (int32_t& s : samples) {
        s *= 65536;
    }
    return samples;
}

// Root mean square of values [from, to) of a plane, in the plane's own unit.
template <typename Sample>
double Rms(const std::vector<Sample>& plane, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        sum += static_cast<double>(plane[i]) * static_cast<double>(plane[i]);
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

} // namespace sorvex::test
