// CRateConverter stays inside its buffers for any format: randomised rates, widths, channel
// counts and lengths, meant to run under AddressSanitizer.
#include "resampler/rate_converter.h"
#include "tools/support/pcm_wave_format.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

namespace
{

using sorvex::test::MakeWaveFormat;

// Three draws in four take a listed rate, so that edge values such as 0, 1 and the largest 32-bit
// number come up often; the fourth draws from the whole 32-bit range.
uint32_t PickRate(std::mt19937& rng)
{
    const uint32_t notable[] = {0,     1,     2,     7,      8000,        22050,
                                44100, 48000, 96000, 192000, 4000000000u, 0xFFFFFFFFu};
    std::uniform_int_distribution<int> kind(0, 3);
    if (kind(rng) == 0) {
        std::uniform_int_distribution<uint32_t> any(0, 0xFFFFFFFFu);
        return any(rng);
    }
    std::uniform_int_distribution<std::size_t> index(0, std::size(notable) - 1);
    return notable[index(rng)];
}

uint16_t PickChannels(std::mt19937& rng)
{
    // Repeated entries set the weights: of 16 entries three are stereo and two are 8 channels, so
    // ordinary layouts stay frequent among the extreme counts.
    const uint16_t notable[] = {0, 1, 2, 2, 2, 3, 6, 8, 8, 17, 64, 292, 293, 600, 8192, 65535};
    std::uniform_int_distribution<std::size_t> index(0, std::size(notable) - 1);
    return notable[index(rng)];
}

uint16_t PickBits(std::mt19937& rng)
{
    // Each of the four convertible widths appears twice, 0 and 12 once, so a draw has 2 chances in
    // 10 of a width the converter has to refuse.
    const uint16_t widths[] = {8, 16, 24, 32, 8, 16, 24, 32, 0, 12};
    std::uniform_int_distribution<std::size_t> index(0, std::size(widths) - 1);
    return widths[index(rng)];
}

// Each round: a random configuration, then a few calls with random lengths, each into a
// destination of exactly GetMaxOutputSize bytes (or the stated capacity for a copy) allocated on
// its own, so any overrun is a sanitizer error.
TEST(RateConverterSafety, RandomFormatsStayInsideTheirBuffers)
{
    const uint32_t seed = 4242;
    std::mt19937 rng(seed);
    // One converter serves the whole run, so each Setup after the first meets whatever frames and
    // position the previous format left behind.
    auto converter = std::make_unique<CRateConverter>();
    constexpr uint32_t kMaxDestinationBytes = 1u << 21;
    for (int round = 0; round < 300; ++round) {
        const uint16_t channels = PickChannels(rng);
        const WAVEFORMATEX in =
            MakeWaveFormat(WAVE_FORMAT_PCM, channels, PickRate(rng), PickBits(rng));
        WAVEFORMATEX out = MakeWaveFormat(WAVE_FORMAT_PCM, channels, PickRate(rng), PickBits(rng));
        std::uniform_int_distribution<int> coin(0, 3);
        if (coin(rng) == 0) {
            out.nSamplesPerSec = in.nSamplesPerSec; // width change or copy
        }
        const int32_t stretch = coin(rng) & 1;
        SCOPED_TRACE(testing::Message()
                     << "seed " << seed << " round " << round << ": " << channels << " ch, "
                     << in.nSamplesPerSec << " Hz " << in.wBitsPerSample << " bits -> "
                     << out.nSamplesPerSec << " Hz " << out.wBitsPerSample << " bits, stretch "
                     << stretch);
        ASSERT_EQ(converter->Setup(&in, &out, stretch), S_OK);
        // The product is formed as an int and cannot overflow: 65535 channels of 32 bits are
        // 2097120 bits. It is 0 for no channels or a width of 0, which is why the remainder checks
        // below test for 0 first.
        const uint32_t inFrameBytes = channels * in.wBitsPerSample / 8u;
        const uint32_t outFrameBytes = channels * out.wBitsPerSample / 8u;
        for (int call = 0; call < 4; ++call) {
            std::uniform_int_distribution<uint32_t> length(0, 40000);
            uint32_t srcBytes = length(rng);
            uint32_t bound = 0;
            ASSERT_EQ(converter->GetMaxOutputSize(srcBytes, &bound), S_OK);
            // Extreme upsampling can make the bound huge. Dividing by 16 ends quickly: 40000 goes
            // to 2500, 156, 9 and then 0, where the loop stops whatever the bound is.
            while (bound > kMaxDestinationBytes && srcBytes > 0) {
                srcBytes /= 16; // keep the test's own allocations small
                ASSERT_EQ(converter->GetMaxOutputSize(srcBytes, &bound), S_OK);
            }
            if (bound > kMaxDestinationBytes) { continue; }
            std::vector<uint8_t> src(srcBytes);
            std::uniform_int_distribution<int> byte(0, 255);
            for (uint8_t& b : src) {
                b = static_cast<uint8_t>(byte(rng));
            }
            // A bound of 0 still gets one byte of storage, while the capacity passed to Convert
            // stays 0.
            auto dst = std::make_unique<uint8_t[]>(bound == 0 ? 1 : bound);
            uint32_t written = bound;
            uint32_t consumed = 0;
            ASSERT_EQ(converter->Convert(src.data(), srcBytes, dst.get(), &written, &consumed),
                      S_OK);
            ASSERT_LE(written, bound);
            ASSERT_LE(consumed, srcBytes);
            // With equal rates and widths the converter copies bytes without regard to frames, so
            // a partial frame may be taken and the whole-frame checks do not apply.
            const bool copies =
                in.nSamplesPerSec == out.nSamplesPerSec && in.wBitsPerSample == out.wBitsPerSample;
            if (!copies && outFrameBytes != 0) {
                ASSERT_EQ(written % outFrameBytes, 0u) << "output in whole frames";
            }
            if (!copies && inFrameBytes != 0) {
                ASSERT_EQ(consumed % inFrameBytes, 0u) << "input taken in whole frames";
            }
        }
    }
}

} // namespace
