// Properties of the media object's stream: slicing independence and width independence.
#include "tests/media_object_test_support.h"

namespace sorvex::test
{
namespace
{

// Feeds `input` in buffers of random length (1 to maxInput bytes) and drains every intake into
// output buffers of random capacity (0 to maxOutput bytes), as a host may; returns the output.
std::vector<uint8_t> DecodeInRandomSlices(CHostedObject& dmo, const std::vector<uint8_t>& input,
                                          uint32_t seed, uint32_t maxInput, uint32_t maxOutput)
{
    std::mt19937 generator(seed);
    std::uniform_int_distribution<uint32_t> inputSize(1, maxInput);
    std::uniform_int_distribution<uint32_t> outputSize(0, maxOutput);
    std::vector<uint8_t> out;
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t take = std::min<std::size_t>(inputSize(generator), input.size() - at);
        const std::vector<uint8_t> slice(input.begin() + static_cast<long>(at),
                                         input.begin() + static_cast<long>(at + take));
        at += take;
        EXPECT_EQ(dmo.Feed(slice), S_OK);
        for (int guard = 0; guard < 1000000; ++guard) {
            const auto call = dmo.Pull(outputSize(generator));
            EXPECT_TRUE(SUCCEEDED(call.hr));
            out.insert(out.end(), call.bytes.begin(), call.bytes.end());
            if (call.hr == S_FALSE || (call.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) == 0) {
                break;
            }
        }
        if (!dmo.Accepting()) {
            ADD_FAILURE() << "an intake was never finished";
            break;
        }
    }
    return out;
}

TEST(MediaObjectProperties, OutputDoesNotDependOnBufferSizes)
{
    struct Case {
        int32_t mode;
        WORD bits;
        DWORD rate;
        int32_t amplitude;
        uint32_t maxInput;
        uint32_t maxOutput;
    };
    const Case cases[] = {
        {0, 16, 44100, 20000, 3000, 3000},     {0, 16, 44100, 20000, 40, 50},
        {1, 24, 48000, 4000000, 5000, 700},    {2, 8, 32000, 100, 900, 64},
        {7, 32, 96000, 500000000, 2048, 4096}, {5, 16, 88200, 30000, 20000, 30},
    };
    uint32_t seed = 1000;
    for (const Case& c : cases) {
        ++seed;
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.bits << "-bit at "
                                        << c.rate << " Hz, seed " << seed);
        const std::vector<uint8_t> input =
            ToPcm(StereoNoise(64 * 150 + 37, seed, c.amplitude), c.bits);
        std::vector<uint8_t> whole;
        {
            CHostedObject dmo;
            dmo.Negotiate(c.mode, c.bits, c.rate);
            ASSERT_EQ(dmo.Feed(input), S_OK);
            whole = dmo.PullAll(1 << 22);
        }
        ASSERT_EQ(whole.size(), 64u * 150 * ChannelsOfMode(c.mode) * c.bits / 8);
        CHostedObject dmo;
        dmo.Negotiate(c.mode, c.bits, c.rate);
        ExpectSameSamples(DecodeInRandomSlices(dmo, input, seed, c.maxInput, c.maxOutput), whole);
    }
}

// The same at rates that go through the converter, with buffers that end inside a frame: every
// input byte must reach the converter once, in order, whatever the slicing. Exact at every ratio,
// also where the read step is no power of two: the read position is a multiple of the step's
// last bit and small enough that the double sums holding it never round.
TEST(MediaObjectProperties, ConvertedOutputDoesNotDependOnBufferSizes)
{
    struct Case {
        int32_t mode;
        WORD bits;
        DWORD rate;
        DWORD decodingRate;
        int32_t amplitude;
        uint32_t maxInput;
        uint32_t maxOutput;
    };
    const Case cases[] = {
        {0, 16, 22050, 44100, 20000, 1001, 3000}, {3, 16, 22050, 44100, 20000, 7, 500},
        {2, 8, 11025, 44100, 100, 333, 64},       {1, 24, 11025, 44100, 4000000, 50, 700},
        {0, 16, 192000, 96000, 20000, 999, 5000}, {4, 32, 192000, 96000, 500000000, 2047, 4096},
        {0, 16, 40000, 44100, 20000, 1001, 3000}, {6, 24, 100000, 96000, 4000000, 601, 900},
    };
    uint32_t seed = 2000;
    for (const Case& c : cases) {
        ++seed;
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.bits << "-bit at "
                                        << c.rate << " Hz, seed " << seed);
        const std::vector<uint8_t> input =
            ToPcm(StereoNoise(64 * 100 + 37, seed, c.amplitude), c.bits);
        std::vector<uint8_t> whole;
        {
            CHostedObject dmo;
            dmo.Negotiate(c.mode, c.bits, c.rate, c.decodingRate);
            ASSERT_EQ(dmo.Feed(input), S_OK);
            whole = dmo.PullAll(1 << 22);
        }
        ASSERT_FALSE(whole.empty());
        CHostedObject dmo;
        dmo.Negotiate(c.mode, c.bits, c.rate, c.decodingRate);
        ExpectSameSamples(DecodeInRandomSlices(dmo, input, seed, c.maxInput, c.maxOutput), whole);
    }
}

// 24-bit samples reach the decoder times 256, so a 32-bit stream of those products decodes to
// the same values; the 24-bit output carries bits 8 to 31 of them.
TEST(MediaObjectProperties, TwentyFourBitDecodesAsThirtyTwoBitTimes256)
{
    for (const int32_t mode : {0, 4, 3}) {
        SCOPED_TRACE(mode);
        const std::vector<int32_t> narrow =
            StereoNoise(64 * 60, 31 + static_cast<uint32_t>(mode), (1 << 23) - 1);
        std::vector<int32_t> wide = narrow;
        for (int32_t& v : wide) {
            v *= 256;
        }
        CHostedObject dmo24;
        dmo24.Negotiate(mode, 24, 44100);
        ASSERT_EQ(dmo24.Feed(ToPcm(narrow, 24)), S_OK);
        const std::vector<uint8_t> out24 = dmo24.PullAll(1 << 20);
        CHostedObject dmo32;
        dmo32.Negotiate(mode, 32, 44100);
        ASSERT_EQ(dmo32.Feed(ToPcm(wide, 32)), S_OK);
        const std::vector<uint8_t> out32 = dmo32.PullAll(1 << 20);
        ASSERT_EQ(out24.size() / 3, out32.size() / 4);
        ASSERT_FALSE(out24.empty());
        std::vector<uint8_t> upperBytes;
        for (std::size_t i = 0; i < out32.size(); i += 4) {
            upperBytes.insert(upperBytes.end(), out32.begin() + static_cast<long>(i) + 1,
                              out32.begin() + static_cast<long>(i) + 4);
        }
        ExpectSameSamples(out24, upperBytes);
    }
}

} // namespace
} // namespace sorvex::test
