// Tests of the facts <sorvex/decoding.h> and <sorvex/pcm_samples.h> give hosts: each mode's
// channels, the rate rule, the converter's alignment and the PCM sample layout.
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <sorvex/decoding.h>
#include <sorvex/pcm_samples.h>

namespace
{

using namespace sorvex;

TEST(ModeChannels, EachModeHasItsChannelsOrderAndMask)
{
    struct Case {
        int32_t mode;
        uint32_t channels;
        uint32_t mask;
        std::array<uint32_t, 6> planes; // file order
    };
    const Case kCases[] = {
        {0, 6, 0x137, {0, 1, 4, 2, 3, 5}}, {1, 5, 0x37, {0, 1, 4, 2, 3}},
        {2, 4, 0x33, {0, 1, 2, 3}},        {3, 3, 0x07, {0, 1, 4}},
        {4, 6, 0x137, {0, 1, 4, 2, 3, 5}}, {7, 3, 0x07, {0, 1, 4}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mode);
        const ModeChannels* mode = ChannelsOfMode(c.mode);
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->channels, c.channels);
        EXPECT_EQ(ChannelCountOfMode(c.mode), c.channels);
        EXPECT_EQ(mode->channelMask, c.mask);
        for (uint32_t k = 0; k < c.channels; ++k) {
            EXPECT_EQ(mode->planes[k], c.planes[k]) << "channel " << k;
        }
        EXPECT_EQ(ChannelsOfCount(c.channels), mode);
    }
    for (const int32_t mode : {-1, 8, -2, INT32_MIN}) {
        EXPECT_EQ(ChannelsOfMode(mode), nullptr) << mode;
        EXPECT_EQ(ChannelCountOfMode(mode), 0u) << mode;
    }
    EXPECT_EQ(ChannelsOfCount(2), nullptr);
    EXPECT_EQ(ChannelsOfCount(7), nullptr);
}

TEST(ModeChannels, SpeakerMapEntriesNameEveryPlaneOnce)
{
    std::array<int, kPlaneCount> seen{};
    for (const uint32_t plane : kPlaneOfMapEntry) {
        ASSERT_LT(plane, kPlaneCount);
        ++seen[plane];
    }
    for (const int count : seen) {
        EXPECT_EQ(count, 1);
    }
}

TEST(DecodingRates, InputRatesGoToTheirDecodingRate)
{
    struct Case {
        uint32_t input;
        uint32_t decoding;
    };
    const Case kCases[] = {{32000, 32000},  {4000, 44100},  {31999, 44100}, {32001, 44100},
                           {44101, 48000},  {50000, 64000}, {88200, 88200}, {96001, 96000},
                           {192000, 96000}, {768000, 96000}};
    for (const Case& c : kCases) {
        EXPECT_EQ(DecodingRateOf(c.input), c.decoding) << c.input;
    }
    EXPECT_FALSE(IsAcceptedInputRate(3999));
    EXPECT_TRUE(IsAcceptedInputRate(4000));
    EXPECT_TRUE(IsAcceptedInputRate(768000));
    EXPECT_FALSE(IsAcceptedInputRate(768001));
}

TEST(ConverterAlignment, LeadAndSkipOfTakingRatesUpAndDown)
{
    struct Case {
        uint32_t input;
        uint32_t output;
        ConverterAlignment expected;
    };
    // Up: the plain kernel's 3 frames. Down from 192000 Hz: 16 - 1 - 8 = 7, whole. The stretched
    // kernel's fractional delays at other ratios are pinned by the tool's alignment tests.
    const Case kCases[] = {{22050, 44100, {3, 0}}, {8000, 44100, {3, 0}}, {192000, 96000, {7, 0}}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.input);
        const ConverterAlignment got = AlignToConverter(c.input, c.output);
        EXPECT_EQ(got.leadFrames, c.expected.leadFrames);
        EXPECT_EQ(got.skipFrames, c.expected.skipFrames);
    }
    EXPECT_DOUBLE_EQ(ConverterDelayFrames(192000, 96000), 7.0);
}

TEST(PcmSamples, ReadAndWriteLeftJustified)
{
    struct Case {
        uint32_t bits;
        std::array<uint8_t, 4> bytes;
        int32_t value;
    };
    const Case kCases[] = {
        {8, {0x80}, 0},
        {8, {0x00}, INT32_MIN},
        {8, {0xFF}, 127 << 24},
        {16, {0xFF, 0xFF}, -65536},
        {16, {0x00, 0x80}, INT32_MIN},
        {24, {0xFF, 0xFF, 0xFF}, -256},
        {24, {0x01, 0x00, 0x00}, 256},
        {32, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, value " << c.value);
        EXPECT_EQ(ReadPcmSample(c.bytes.data(), c.bits), c.value);
        std::array<uint8_t, 4> written = {0xAA, 0xAA, 0xAA, 0xAA};
        WritePcmSample(written.data(), c.value, c.bits);
        for (uint32_t b = 0; b < 4; ++b) {
            EXPECT_EQ(written[b], b < c.bits / 8 ? c.bytes[b] : 0xAA) << "byte " << b;
        }
    }
}

TEST(PcmSamples, WritingDropsTheBitsBelowTheWidth)
{
    std::array<uint8_t, 2> bytes{};
    WritePcmSample(bytes.data(), 0x1234FFFF, 16);
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(bytes[1], 0x12);
    for (const uint32_t bits : {8u, 16u, 24u, 32u}) {
        const uint8_t silence = PcmSilenceByte(bits);
        const std::array<uint8_t, 4> silent = {silence, silence, silence, silence};
        EXPECT_EQ(ReadPcmSample(silent.data(), bits), 0) << bits;
        EXPECT_TRUE(IsPcmSampleWidth(bits));
    }
    EXPECT_FALSE(IsPcmSampleWidth(12));
}

// The block functions step by the width's bytes, hand the step the width it read at, stop at
// count (the guard bytes after the block stay) and touch nothing at a width they refuse.
TEST(PcmSamples, BlocksReadAndWriteSampleBySample)
{
    constexpr uint8_t kGuard = 0xA5;
    const std::array<int32_t, 3> values = {INT32_MIN, -0x01020300 * 64, 0x7FFFFF00};
    for (const uint32_t bits : {8u, 16u, 24u, 32u}) {
        SCOPED_TRACE(bits);
        const std::size_t bytesPerSample = bits / 8;
        std::array<uint8_t, 3 * 4 + 4> bytes{};
        bytes.fill(kGuard);
        ASSERT_TRUE(WritePcmSamples(bytes.data(), bits, values.size(), values.data()));
        for (std::size_t i = 0; i < values.size(); ++i) {
            const uint32_t kept = bits == 32 ? 0xFFFFFFFFu : ~((1u << (32 - bits)) - 1);
            EXPECT_EQ(ReadPcmSample(bytes.data() + bytesPerSample * i, bits),
                      static_cast<int32_t>(static_cast<uint32_t>(values[i]) & kept))
                << "sample " << i;
        }
        EXPECT_EQ(bytes[values.size() * bytesPerSample], kGuard) << "written past the block";

        std::array<int32_t, 4> read = {0, 0, 0, 77};
        uint32_t widthSeen = 0;
        ASSERT_TRUE(ReadPcmSamples(bytes.data(), bits, values.size(),
                                   [&](std::size_t i, int32_t sample, auto width) {
                                       read[i] = sample;
                                       widthSeen = width;
                                   }));
        EXPECT_EQ(widthSeen, bits);
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(read[i], ReadPcmSample(bytes.data() + bytesPerSample * i, bits)) << i;
        }
        EXPECT_EQ(read[3], 77) << "read past count";
    }

    std::array<uint8_t, 8> untouched{};
    untouched.fill(kGuard);
    std::array<int32_t, 2> none = {5, 5};
    EXPECT_FALSE(WritePcmSamples(untouched.data(), 12, 2, values.data()));
    EXPECT_FALSE(ReadPcmSamples(untouched.data(), 12, 2, none.data()));
    for (const uint8_t byte : untouched) {
        EXPECT_EQ(byte, kGuard);
    }
    EXPECT_EQ(none[0], 5);
    EXPECT_EQ(none[1], 5);
}

} // namespace
