// End of stream: Discontinuity drains what the decoder, the carried block and the converter
// hold, through the normal delivery.
#include "tests/media_object_test_support.h"

namespace sorvex::test
{
namespace
{

constexpr DWORD kRoomy = 1 << 22;

// The whole stream comes out: N input frames give N + 960 output frames, exactly the decode of
// the input followed by silence.
TEST(MediaObjectDrain, DeliversEveryInputFrameAfterTheDecoderDelay)
{
    struct Case {
        WORD bits;
        uint32_t frames;
        std::size_t sliceBytes;
        DWORD outputBytes;
    };
    const Case cases[] = {
        {16, 1000, 148, 1200},  {16, 3001, 4096, 100}, {16, 50, 200, kRoomy},
        {24, 2222, 6666, 7000}, {8, 777, 1 << 20, 64}, {32, 1500, 512, 4800},
    };
    uint32_t seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "-bit, " << c.frames << " frames in "
                                        << c.sliceBytes << "-byte buffers");
        const int32_t amplitude = c.bits == 8 ? 100 : (c.bits == 16 ? 20000 : 3000000);
        const std::vector<int32_t> values = StereoNoise(c.frames, ++seed, amplitude);
        CHostedObject dmo;
        dmo.Negotiate(0, c.bits, 44100);
        const std::vector<uint8_t> out =
            dmo.StreamAndDrain(ToPcm(values, c.bits), c.sliceBytes, c.outputBytes);
        const uint32_t frameBytes = 6 * c.bits / 8;
        ASSERT_EQ(out.size() % frameBytes, 0u);
        EXPECT_EQ(out.size() / frameBytes, c.frames + kDecoderDelayFrames);

        std::vector<int32_t> padded = values;
        for (int32_t& v : padded) {
            v = c.bits == 24 ? v * 256 : v;
        }
        const std::size_t blocks = (c.frames + kDecoderDelayFrames + 63) / 64;
        padded.resize(2 * 64 * blocks, 0);
        ReferencePlanes planes = ReferenceDecode(padded, 44, 0);
        for (auto& plane : planes) {
            plane.resize(c.frames + kDecoderDelayFrames);
        }
        ExpectSameSamples(FromPcm(out, c.bits), Interleave(planes, DefaultPlaneOrder(6), c.bits));
    }
}

// Dropping the first 960 output frames lines the output up with the input.
TEST(MediaObjectDrain, ImpulseComesOutAtItsInputFrame)
{
    for (const uint32_t at : {5u, 1234u, 2990u}) {
        SCOPED_TRACE(at);
        std::vector<int32_t> values(2 * 3000, 0);
        values[2 * at] = 20000; // the same on both channels: a centre impulse
        values[2 * at + 1] = 20000;
        CHostedObject dmo;
        dmo.Negotiate(0, 16, 44100);
        const std::vector<int32_t> out =
            FromPcm(dmo.StreamAndDrain(ToPcm(values, 16), 1000, 6000), 16);
        ASSERT_EQ(out.size(), 6u * (3000 + kDecoderDelayFrames));
        std::size_t loudest = 0;
        for (std::size_t frame = 0; frame < out.size() / 6; ++frame) {
            if (std::abs(out[6 * frame + 2]) > std::abs(out[6 * loudest + 2])) { loudest = frame; }
        }
        EXPECT_EQ(loudest, kDecoderDelayFrames + at);
        EXPECT_GT(out[6 * loudest + 2], 5000);
    }
}

// While the drained frames wait, the object takes no input; they come out marked incomplete
// until the last, with times continuing from the stream's.
TEST(MediaObjectDrain, RefusesInputAndKeepsTimeWhileDraining)
{
    CHostedObject dmo;
    dmo.Negotiate(0, 16, 44100);
    ASSERT_EQ(dmo.Feed(std::vector<uint8_t>(256 * 3 + 40, 1), DMO_INPUT_DATA_BUFFERF_TIME, 1000),
              S_OK);
    const auto streamed = dmo.Pull(kRoomy);
    ASSERT_EQ(streamed.bytes.size(), 192u * 12);
    ASSERT_EQ(dmo->Discontinuity(0), S_OK);
    EXPECT_FALSE(dmo.Accepting());
    EXPECT_EQ(dmo.Feed(std::vector<uint8_t>(256, 0)), DMO_E_NOTACCEPTING);
    EXPECT_EQ(dmo->Discontinuity(0), DMO_E_NOTACCEPTING);

    REFERENCE_TIME expected = streamed.time + streamed.length;
    uint32_t frames = 0;
    for (;;) {
        const auto call = dmo.Pull(100 * 12);
        ASSERT_EQ(call.hr, S_OK);
        EXPECT_EQ(call.time, expected);
        expected += call.length;
        frames += static_cast<uint32_t>(call.bytes.size() / 12);
        if ((call.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) == 0) { break; }
        EXPECT_FALSE(dmo.Accepting());
    }
    EXPECT_EQ(frames, kDecoderDelayFrames + 10) << "the decoder's 960 and the 10 carried";
    EXPECT_TRUE(dmo.Accepting());
    EXPECT_EQ(dmo.Pull(kRoomy).hr, S_FALSE);

    // Nothing is pending now: a second Discontinuity changes nothing.
    EXPECT_EQ(dmo->Discontinuity(0), S_OK);
    EXPECT_TRUE(dmo.Accepting());
    EXPECT_EQ(dmo.Pull(kRoomy).hr, S_FALSE);
}

// After a drain the next stream decodes as on a fresh object, at a supported and at a
// converted rate.
TEST(MediaObjectDrain, NextStreamStartsAfresh)
{
    for (const DWORD rate : {44100u, 22050u}) {
        SCOPED_TRACE(rate);
        const std::vector<uint8_t> first = ToPcm(StereoNoise(2500, 51, 15000), 16);
        const std::vector<uint8_t> second = ToPcm(StereoNoise(2100, 52, 15000), 16);
        std::vector<uint8_t> fresh;
        {
            CHostedObject dmo;
            dmo.Negotiate(0, 16, rate, 44100);
            fresh = dmo.StreamAndDrain(second, 1000, 5000);
        }
        CHostedObject dmo;
        dmo.Negotiate(0, 16, rate, 44100);
        dmo.StreamAndDrain(first, 999, 777);
        ExpectSameSamples(dmo.StreamAndDrain(second, 1000, 5000), fresh);
    }
}

TEST(MediaObjectDrain, FlushOrModeChangeDropsTheDrain)
{
    struct Case {
        const char* what;
        HRESULT (*drop)(CHostedObject& dmo);
    };
    const Case cases[] = {
        {"Flush", [](CHostedObject& dmo) { return dmo->Flush(); }},
        {"SetMode", [](CHostedObject& dmo) { return dmo.Settings()->SetMode(0); }},
        {"FreeStreamingResources",
         [](CHostedObject& dmo) { return dmo->FreeStreamingResources(); }},
    };
    const std::vector<uint8_t> input = ToPcm(StereoNoise(1500, 53, 15000), 16);
    std::vector<uint8_t> fresh;
    {
        CHostedObject dmo;
        dmo.Negotiate(0, 16, 44100);
        ASSERT_EQ(dmo.Feed(input), S_OK);
        fresh = dmo.PullAll(kRoomy);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHostedObject dmo;
        dmo.Negotiate(0, 16, 44100);
        ASSERT_EQ(dmo.Feed(input), S_OK);
        dmo.PullAll(kRoomy);
        ASSERT_EQ(dmo->Discontinuity(0), S_OK);
        ASSERT_NE(dmo.Pull(120).status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE, 0u);
        EXPECT_EQ(c.drop(dmo), S_OK);
        EXPECT_TRUE(dmo.Accepting());
        EXPECT_EQ(dmo.Pull(kRoomy).hr, S_FALSE) << "nothing of the drain is left";
        ASSERT_EQ(dmo.Feed(input), S_OK);
        ExpectSameSamples(dmo.PullAll(kRoomy), fresh);
    }
}

// Dropping the stream drops what the converter owes with it: a Discontinuity right after has
// nothing to deliver, the object keeps accepting, and the next stream comes out as on a fresh
// object, at every rate path.
TEST(MediaObjectDrain, DroppedStreamLeavesNothingToDrain)
{
    struct Drop {
        const char* what;
        HRESULT (*drop)(CHostedObject& dmo);
    };
    const Drop drops[] = {
        {"Flush", [](CHostedObject& dmo) { return dmo->Flush(); }},
        {"SetMode", [](CHostedObject& dmo) { return dmo.Settings()->SetMode(0); }},
    };
    struct Rate {
        DWORD input;
        DWORD decoding;
    };
    const Rate rates[] = {{44100, 44100}, {48000, 48000},  {22050, 44100},
                          {11025, 44100}, {192000, 96000}, {40000, 44100}};
    const std::vector<uint8_t> first = ToPcm(StereoNoise(1777, 61, 15000), 16);
    const std::vector<uint8_t> second = ToPcm(StereoNoise(2345, 62, 15000), 16);
    for (const Rate& rate : rates) {
        std::vector<uint8_t> fresh;
        {
            CHostedObject dmo;
            dmo.Negotiate(0, 16, rate.input, rate.decoding);
            ASSERT_EQ(dmo->Discontinuity(0), S_OK); // takes the decoder to the stream's rate
            fresh = dmo.StreamAndDrain(second, 1000, 5000);
        }
        for (const Drop& d : drops) {
            SCOPED_TRACE(testing::Message() << d.what << " at " << rate.input << " Hz");
            CHostedObject dmo;
            dmo.Negotiate(0, 16, rate.input, rate.decoding);
            // Ends inside a frame, mid-delivery: carried, held and owed data all pending.
            ASSERT_EQ(dmo.Feed(std::vector<uint8_t>(first.begin(), first.end() - 3)), S_OK);
            ASSERT_NE(dmo.Pull(1200).status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE, 0u);
            EXPECT_EQ(d.drop(dmo), S_OK);
            EXPECT_EQ(dmo->Discontinuity(0), S_OK);
            EXPECT_TRUE(dmo.Accepting());
            const auto call = dmo.Pull(kRoomy);
            EXPECT_EQ(call.hr, S_FALSE) << "dropped audio came back";
            EXPECT_TRUE(call.bytes.empty());
            EXPECT_EQ(dmo->Flush(), S_OK);
            EXPECT_TRUE(dmo.Accepting());
            ExpectSameSamples(dmo.StreamAndDrain(second, 1000, 5000), fresh);
        }
    }
}

// 22050 Hz doubled: N input frames owe exactly 2N converted frames (every output instant
// k / 44100 s before the input's end, N / 22050 s), and the decoder adds its 960.
TEST(MediaObjectDrain, ConvertedRateDrainsTheConverterToo)
{
    for (const uint32_t frames : {1000u, 2345u, 40u}) {
        SCOPED_TRACE(frames);
        CHostedObject dmo;
        dmo.Negotiate(0, 16, 22050, 44100);
        const std::vector<uint8_t> out =
            dmo.StreamAndDrain(ToPcm(StereoNoise(frames, 54, 9000), 16), 1024, 3000);
        EXPECT_EQ(out.size() / 12, 2 * frames + kDecoderDelayFrames);
    }
}

TEST(MediaObjectDrain, PassThroughHasNothingToDrain)
{
    CHostedObject dmo;
    dmo.NegotiatePassThrough(16, 44100);
    ASSERT_EQ(dmo.Feed(std::vector<uint8_t>(1000, 7)), S_OK);
    EXPECT_EQ(dmo.PullAll(kRoomy).size(), 1000u);
    EXPECT_EQ(dmo->Discontinuity(0), S_OK);
    EXPECT_TRUE(dmo.Accepting());
    EXPECT_EQ(dmo.Pull(kRoomy).hr, S_FALSE);
}

} // namespace
} // namespace sorvex::test
