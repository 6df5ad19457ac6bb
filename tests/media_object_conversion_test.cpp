// Input at rates the decoder does not take: conversion on intake, its set-up, and band-limiting
// of high rates.
#include "tests/media_object_test_support.h"

#include <cmath>

namespace sorvex::test
{
namespace
{

constexpr DWORD kRoomy = 1 << 22;
constexpr double kPi = 3.14159265358979323846;

std::vector<int32_t> StereoTone(std::size_t frames, double hz, double rateHz, double amplitude)
{
    std::vector<int32_t> values(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double s = amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(i) / rateHz);
        values[2 * i] = static_cast<int32_t>(std::lround(s));
        values[2 * i + 1] = values[2 * i];
    }
    return values;
}

// 22050 Hz doubled: a fresh converter turns 1000 frames into 1986 and every further 1000 into
// 2000; the framing delivers whole blocks of those and carries the rest.
TEST(MediaObjectConversion, FramesTheConvertedStream)
{
    CHostedObject dmo;
    dmo.Negotiate(0, 16, 22050, 44100);
    const std::vector<uint8_t> input = ToPcm(StereoNoise(1000, 4, 8000), 16);
    const uint32_t expectedFrames[] = {1984, 1984, 1984}; // carrying 2, 18 and 34 frames
    uint32_t carried = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(dmo.Feed(input), S_OK);
        const uint32_t converted = i == 0 ? 1986u : 2000u;
        const uint32_t frames = (carried + converted) / 64 * 64;
        carried = carried + converted - frames;
        EXPECT_EQ(frames, expectedFrames[i]);
        EXPECT_EQ(dmo.PullAll(kRoomy).size(), frames * 12u);
    }
}

// With the output type stored before the input type, no output check set the converter up for
// this stream; the intake does it with the formats that check would have used.
TEST(MediaObjectConversion, IntakeSetsTheConverterUpWhenNoCheckDid)
{
    const std::vector<uint8_t> input = ToPcm(StereoNoise(3000, 5, 8000), 16);
    std::vector<uint8_t> expected;
    {
        CHostedObject dmo;
        dmo.Negotiate(0, 16, 22050, 44100);
        ASSERT_EQ(dmo.Feed(input), S_OK);
        expected = dmo.PullAll(kRoomy);
    }
    CHostedObject dmo;
    CTypeRecord output = ExtensibleType(6, 16, 44100, 0x137);
    ASSERT_EQ(dmo->SetOutputType(0, output.Get(), 0), S_OK);
    CTypeRecord input22 = PcmType(16, 22050);
    ASSERT_EQ(dmo->SetInputType(0, input22.Get(), 0), S_OK);
    ASSERT_EQ(dmo.Feed(input), S_OK);
    const std::vector<uint8_t> out = dmo.PullAll(kRoomy);
    EXPECT_EQ(out.size(), 5952u * 12) << "5986 converted frames, whole blocks of them";
    ExpectSameSamples(out, expected);
}

// Sets both types of a decoding stream in mode 0, as a host does between two files.
void SetStreamTypes(CHostedObject& dmo, WORD bits, DWORD rateHz)
{
    CTypeRecord input = PcmType(bits, rateHz);
    ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
    CTypeRecord output = ExtensibleType(6, bits, NormalizeRate(rateHz).decodingRate, 0x137);
    ASSERT_EQ(dmo->SetOutputType(0, output.Get(), 0), S_OK);
}

// A new input type starts a new stream: the frames the converter still held from the stream
// before (fewer than a block's worth went in, so the decoder never ran) must not open the new
// one, whatever the two rates. The stream must come out as from an object that never saw the
// first, byte for byte and no longer.
TEST(MediaObjectConversion, ANewInputTypeStartsTheConverterFromEmpty)
{
    struct Case {
        WORD bits;
        DWORD firstRate;
        std::size_t firstFrames; // too few to make a block after conversion
        DWORD secondRate;
    };
    const Case cases[] = {
        {8, 192000, 40, 8000}, // stretched kernel's frames ahead of the plain one
        {24, 192000, 40, 22050},
        {8, 8000, 9, 192000},   // the plain kernel's frames ahead of the stretched one
        {16, 22050, 20, 11025}, // the same kernel on both
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.bits << "-bit, " << c.firstRate << " then " << c.secondRate << " Hz");
        const std::vector<uint8_t> second = ToPcm(StereoNoise(3000, 23, 100), c.bits);
        std::vector<uint8_t> expected;
        {
            CHostedObject fresh;
            SetStreamTypes(fresh, c.bits, c.secondRate);
            expected = fresh.StreamAndDrain(second, 1001, kRoomy);
        }
        CHostedObject dmo;
        SetStreamTypes(dmo, c.bits, c.firstRate);
        ASSERT_EQ(dmo.Feed(ToPcm(StereoNoise(c.firstFrames, 22, 100), c.bits)), S_OK);
        EXPECT_EQ(dmo.Pull(kRoomy).hr, S_FALSE) << "no whole block yet";
        SetStreamTypes(dmo, c.bits, c.secondRate);
        ExpectSameSamples(dmo.StreamAndDrain(second, 1001, kRoomy), expected);
    }
}

// Above 96000 Hz the input is taken down to 96000 Hz; what lies above 48 kHz must not fold back
// into the band. The direct-fronts mode with four channels passes the input to the fronts.
TEST(MediaObjectConversion, HighRatesAreBandLimitedBeforeDecoding)
{
    auto frontLevel = [](double hz) {
        CHostedObject dmo;
        dmo.Negotiate(6, 16, 192000, 96000);
        EXPECT_EQ(dmo.Feed(ToPcm(StereoTone(192000 / 5, hz, 192000.0, 16000.0), 16)), S_OK);
        const std::vector<int32_t> out = FromPcm(dmo.PullAll(kRoomy), 16);
        std::vector<int32_t> frontLeft;
        for (std::size_t i = 0; i < out.size(); i += 4) {
            frontLeft.push_back(out[i]);
        }
        return Rms(frontLeft, 4096, frontLeft.size()); // past the filter banks' start-up
    };
    const double inBand = frontLevel(10000.0);
    const double aboveBand = frontLevel(80000.0); // would fold to 16 kHz
    ASSERT_GT(inBand, 1000.0);
    EXPECT_LT(aboveBand, inBand * 0.01) << "in band " << inBand << ", folded " << aboveBand;
}

} // namespace
} // namespace sorvex::test
