// Intake, rendering, pass-through, time stamps and housekeeping of the media object, end to end.
#include "tests/media_object_test_support.h"

#include <limits>

namespace sorvex::test
{
namespace
{

constexpr DWORD kRoomy = 1 << 20;

// Frames one intake delivers, read from the bytes one roomy output call writes.
uint32_t FramesOut(const std::vector<uint8_t>& bytes, uint32_t channels, uint32_t bits)
{
    return static_cast<uint32_t>(bytes.size() / (channels * bits / 8));
}

// Consecutive intakes of given byte counts: each delivers its whole blocks, carried bytes first,
// and together they decode like one stream.
TEST(MediaObjectIntake, FramesEveryIntakeIntoWholeBlocks)
{
    struct Case {
        WORD bits;
        std::vector<uint32_t> intakeBytes;
        std::vector<uint32_t> framesOut;
    };
    const Case cases[] = {
        {16, {1000, 1000}, {192, 256}}, // 3 blocks, 232 carried; 1232 bytes give 4 blocks
        {16, {100, 200}, {0, 64}},      // nothing until the carried part makes a block
        {24, {1000, 1000}, {128, 192}}, // 384-byte blocks
        {8, {1000, 1000}, {448, 512}},  // 128-byte blocks
        {32, {1000, 1000}, {64, 128}},  // 512-byte blocks, the size of the carried store
        {16, {256 * 300}, {64 * 300}},  // beyond the first 200 blocks of room
    };
    uint32_t seed = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "-bit, first intake " << c.intakeBytes[0]);
        CHostedObject dmo;
        dmo.Negotiate(0, c.bits, 44100);
        uint32_t totalBytes = 0;
        for (const uint32_t bytes : c.intakeBytes) {
            totalBytes += bytes;
        }
        const uint32_t sampleBytes = c.bits / 8;
        const std::vector<int32_t> values =
            StereoNoise(totalBytes / (2 * sampleBytes), ++seed, c.bits == 8 ? 100 : 20000);
        std::vector<uint8_t> stream = ToPcm(values, c.bits);
        stream.resize(totalBytes, c.bits == 8 ? 128 : 0);

        std::vector<uint8_t> delivered;
        uint32_t at = 0;
        for (std::size_t i = 0; i < c.intakeBytes.size(); ++i) {
            const std::vector<uint8_t> slice(stream.begin() + at,
                                             stream.begin() + at + c.intakeBytes[i]);
            at += c.intakeBytes[i];
            ASSERT_EQ(dmo.Feed(slice), S_OK);
            EXPECT_FALSE(dmo.Accepting()) << "the buffer is held until delivered";
            const std::vector<uint8_t> out = dmo.PullAll(kRoomy);
            EXPECT_EQ(FramesOut(out, 6, c.bits), c.framesOut[i]) << "intake " << i;
            EXPECT_TRUE(dmo.Accepting());
            delivered.insert(delivered.end(), out.begin(), out.end());
        }
        std::vector<int32_t> decoderScale = FromPcm(stream, c.bits);
        for (int32_t& v : decoderScale) {
            v = c.bits == 24 ? v * 256 : v;
        }
        const ReferencePlanes planes = ReferenceDecode(decoderScale, 44, 0);
        ExpectSameSamples(FromPcm(delivered, c.bits),
                          Interleave(planes, DefaultPlaneOrder(6), c.bits));
    }
}

TEST(MediaObjectIntake, EmptyBufferIsNotHeld)
{
    CHostedObject dmo;
    dmo.Negotiate(0, 16, 44100);
    CTestMediaBuffer* buffer = CTestMediaBuffer::New(64);
    EXPECT_EQ(dmo->ProcessInput(0, buffer, 0, 0, 0), S_FALSE);
    EXPECT_EQ(buffer->RefCount(), 1);
    buffer->Release();
    EXPECT_TRUE(dmo.Accepting());
}

// A buffer that reports more bytes than it holds is refused before a byte of it is read, on
// every path; nothing is held, and the stream goes on as if it never came.
TEST(MediaObjectIntake, RefusesABufferLongerThanItsMemory)
{
    struct Case {
        const char* what;
        bool passThrough;
        DWORD rate;
    };
    const Case cases[] = {
        {"decoding", false, 44100}, {"converted", false, 22050}, {"pass-through", true, 44100}};
    const std::vector<uint8_t> input = ToPcm(StereoNoise(1000, 12, 15000), 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto negotiate = [&c](CHostedObject& dmo) {
            if (c.passThrough) {
                dmo.NegotiatePassThrough(16, c.rate);
            } else {
                dmo.Negotiate(0, 16, c.rate, 44100);
            }
        };
        std::vector<uint8_t> expected;
        {
            CHostedObject dmo;
            negotiate(dmo);
            ASSERT_EQ(dmo.Feed(input), S_OK);
            expected = dmo.PullAll(kRoomy);
        }
        CHostedObject dmo;
        negotiate(dmo);
        for (const DWORD extra : {1u, 3u, 100000u}) {
            CTestMediaBuffer lying(1001);
            lying.Fill(input.data(), 1001);
            lying.reportedExtraBytes = extra;
            EXPECT_EQ(dmo->ProcessInput(0, &lying, 0, 0, 0), E_INVALIDARG) << extra;
            EXPECT_EQ(lying.RefCount(), 1) << "a refused buffer is not held";
            EXPECT_TRUE(dmo.Accepting());
            EXPECT_EQ(dmo.Pull(kRoomy).hr, S_FALSE);
        }
        CTestMediaBuffer unmeasurable(64);
        unmeasurable.Fill(input.data(), 64);
        unmeasurable.getMaxLengthResult = E_FAIL;
        EXPECT_EQ(dmo->ProcessInput(0, &unmeasurable, 0, 0, 0), E_FAIL);
        EXPECT_EQ(unmeasurable.RefCount(), 1);
        ASSERT_EQ(dmo.Feed(input), S_OK);
        ExpectSameSamples(dmo.PullAll(kRoomy), expected);
    }
}

TEST(MediaObjectIntake, HoldsTheBufferUntilItsLastFrameIsOut)
{
    CHostedObject dmo;
    dmo.Negotiate(0, 16, 44100);
    CTestMediaBuffer input(256);
    input.Fill(std::vector<uint8_t>(256, 0));
    ASSERT_EQ(dmo->ProcessInput(0, &input, 0, 0, 0), S_OK);
    EXPECT_EQ(input.RefCount(), 2);
    CTestMediaBuffer second(256);
    second.Fill(std::vector<uint8_t>(256, 0));
    EXPECT_EQ(dmo->ProcessInput(0, &second, 0, 0, 0), DMO_E_NOTACCEPTING);
    EXPECT_EQ(dmo->Discontinuity(0), DMO_E_NOTACCEPTING);

    const auto first = dmo.Pull(100); // 8 frames of 12 bytes
    EXPECT_EQ(first.bytes.size(), 96u);
    EXPECT_NE(first.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE, 0u);
    EXPECT_EQ(input.RefCount(), 2);
    uint32_t calls = 1;
    while (dmo.Pull(100).status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) {
        ++calls;
    }
    EXPECT_EQ(calls + 1, 8u) << "64 frames in eight calls, the last one complete";
    EXPECT_EQ(input.RefCount(), 1);
    EXPECT_EQ(dmo.Pull(kRoomy).hr, S_FALSE);
}

TEST(MediaObjectIntake, SmallIntakeIsReleasedAtOnce)
{
    CHostedObject dmo;
    dmo.Negotiate(0, 16, 44100);
    CTestMediaBuffer input(100);
    input.Fill(std::vector<uint8_t>(100, 1));
    ASSERT_EQ(dmo->ProcessInput(0, &input, 0, 0, 0), S_OK);
    const auto call = dmo.Pull(kRoomy);
    EXPECT_EQ(call.hr, S_FALSE);
    EXPECT_TRUE(call.bytes.empty());
    EXPECT_EQ(input.RefCount(), 1);
    EXPECT_TRUE(dmo.Accepting());
}

// However the output is split, the bytes are those of one roomy call.
TEST(MediaObjectRendering, SplitsOneIntakeAcrossOutputBuffers)
{
    const std::vector<uint8_t> input = ToPcm(StereoNoise(64 * 5, 3, 12000), 16);
    std::vector<uint8_t> whole;
    {
        CHostedObject dmo;
        dmo.Negotiate(0, 16, 44100);
        ASSERT_EQ(dmo.Feed(input), S_OK);
        const auto call = dmo.Pull(kRoomy);
        EXPECT_EQ(call.hr, S_OK);
        EXPECT_EQ(call.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE, 0u);
        whole = call.bytes;
        ASSERT_EQ(whole.size(), 64u * 5 * 12);
    }
    for (const DWORD capacity : {12u, 100u, 768u, 3839u}) {
        SCOPED_TRACE(capacity);
        CHostedObject dmo;
        dmo.Negotiate(0, 16, 44100);
        ASSERT_EQ(dmo.Feed(input), S_OK);
        std::vector<uint8_t> joined;
        for (;;) {
            const auto call = dmo.Pull(capacity);
            ASSERT_EQ(call.hr, S_OK);
            EXPECT_EQ(call.bytes.size() % 12, 0u) << "whole frames only";
            joined.insert(joined.end(), call.bytes.begin(), call.bytes.end());
            if ((call.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) == 0) { break; }
        }
        ExpectSameSamples(joined, whole);
    }
}

TEST(MediaObjectRendering, AppendsAfterWhatTheBufferHolds)
{
    CHostedObject dmo;
    dmo.Negotiate(0, 16, 44100);
    ASSERT_EQ(dmo.Feed(std::vector<uint8_t>(256, 0)), S_OK);
    CTestMediaBuffer output(1000);
    output.Fill(std::vector<uint8_t>(10, 0xAB));
    DMO_OUTPUT_DATA_BUFFER record = MakeOutputRecord(&output);
    DWORD status = 0;
    ASSERT_EQ(dmo->ProcessOutput(0, 1, &record, &status), S_OK);
    EXPECT_EQ(output.Length(), 10u + 768u);
    const std::vector<uint8_t> bytes = output.Contents();
    EXPECT_EQ(bytes[9], 0xAB);
    EXPECT_EQ(bytes[10], 0x00) << "silence decodes to zeros after the kept bytes";
}

TEST(MediaObjectRendering, BufferWithoutRoomForAFrameKeepsThePosition)
{
    CHostedObject dmo;
    dmo.Negotiate(0, 16, 44100);
    ASSERT_EQ(dmo.Feed(std::vector<uint8_t>(256, 0)), S_OK);
    const auto tiny = dmo.Pull(11);
    EXPECT_EQ(tiny.hr, S_OK);
    EXPECT_TRUE(tiny.bytes.empty());
    EXPECT_NE(tiny.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE, 0u);
    EXPECT_EQ(dmo.Pull(kRoomy).bytes.size(), 768u) << "all 64 frames are still to come";
}

TEST(MediaObjectRendering, ReportsBufferFailuresAndLosesNothing)
{
    CHostedObject dmo;
    dmo.Negotiate(0, 16, 44100);
    ASSERT_EQ(dmo.Feed(std::vector<uint8_t>(512, 0)), S_OK);
    struct Case {
        const char* what;
        HRESULT CTestMediaBuffer::*result;
    };
    const Case cases[] = {{"GetBufferAndLength", &CTestMediaBuffer::getBufferResult},
                          {"GetMaxLength", &CTestMediaBuffer::getMaxLengthResult}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTestMediaBuffer output(kRoomy);
        output.*c.result = E_FAIL;
        DMO_OUTPUT_DATA_BUFFER record = MakeOutputRecord(&output);
        DWORD status = 0;
        EXPECT_EQ(dmo->ProcessOutput(0, 1, &record, &status), E_FAIL);
        EXPECT_EQ(output.RefCount(), 1);
    }
    // A failing SetLength: the frames count as written; the next call finishes the intake.
    CTestMediaBuffer failing(kRoomy);
    failing.setLengthResult = E_FAIL;
    DMO_OUTPUT_DATA_BUFFER record = MakeOutputRecord(&failing);
    DWORD status = 0;
    EXPECT_EQ(dmo->ProcessOutput(0, 1, &record, &status), E_FAIL);
    EXPECT_EQ(record.dwStatus, 0u) << "no flags on a failed call";
    EXPECT_FALSE(dmo.Accepting());
    const auto last = dmo.Pull(kRoomy);
    EXPECT_EQ(last.hr, S_OK);
    EXPECT_TRUE(last.bytes.empty());
    EXPECT_TRUE(dmo.Accepting());

    CTestMediaBuffer unreadable(64);
    unreadable.Fill(std::vector<uint8_t>(64, 0));
    unreadable.getBufferResult = E_FAIL;
    EXPECT_EQ(dmo->ProcessInput(0, &unreadable, 0, 0, 0), E_FAIL);
    EXPECT_EQ(unreadable.RefCount(), 1);
    EXPECT_TRUE(dmo.Accepting());
}

TEST(MediaObjectRendering, WithoutAnOutputBufferKeepsTheData)
{
    CHostedObject dmo;
    dmo.Negotiate(0, 16, 44100);
    ASSERT_EQ(dmo.Feed(std::vector<uint8_t>(256, 0)), S_OK);
    DMO_OUTPUT_DATA_BUFFER record = MakeOutputRecord(nullptr);
    DWORD status = 0;
    EXPECT_EQ(dmo->ProcessOutput(DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER, 1, &record, &status),
              S_FALSE);
    EXPECT_EQ(dmo.Pull(kRoomy).bytes.size(), 768u);
}

// Decoded output, limited to the output width: the decoder's overshoot of a full-scale signal
// saturates instead of wrapping round to the opposite sign.
TEST(MediaObjectRendering, SaturatesEightAndSixteenBitOutput)
{
    for (const WORD bits : {WORD{8}, WORD{16}}) {
        SCOPED_TRACE(bits);
        const int32_t full = bits == 8 ? 127 : 32767;
        // Independent full-scale signs on both channels (seed 21): the four-channel steered
        // fronts overshoot full scale by about a sixth.
        std::mt19937 generator(21);
        std::vector<int32_t> values(2 * 64 * 80);
        for (int32_t& v : values) {
            v = (generator() & 1) != 0 ? full : -full - 1;
        }
        const ReferencePlanes planes = ReferenceDecode(values, 44, 2);
        bool overshoots = false;
        for (const auto& plane : planes) {
            for (const int32_t v : plane) {
                overshoots = overshoots || v > full || v < -full - 1;
            }
        }
        ASSERT_TRUE(overshoots) << "the fixture must drive the decoder past full scale";

        CHostedObject dmo;
        dmo.Negotiate(2, bits, 44100);
        ASSERT_EQ(dmo.Feed(ToPcm(values, bits)), S_OK);
        ExpectSameSamples(FromPcm(dmo.PullAll(kRoomy), bits),
                          Interleave(planes, DefaultPlaneOrder(4), bits));
    }
}

TEST(MediaObjectRendering, SilenceComesOutAsSilenceInEveryWidth)
{
    for (const WORD bits : {WORD{8}, WORD{16}, WORD{24}, WORD{32}}) {
        SCOPED_TRACE(bits);
        CHostedObject dmo;
        dmo.Negotiate(3, bits, 48000);
        ASSERT_EQ(dmo.Feed(ToPcm(std::vector<int32_t>(2 * 64 * 3, 0), bits)), S_OK);
        const std::vector<uint8_t> out = dmo.PullAll(kRoomy);
        ASSERT_EQ(out.size(), 64u * 3 * 3 * bits / 8);
        const uint8_t zero = bits == 8 ? 128 : 0;
        EXPECT_EQ(std::count(out.begin(), out.end(), zero), static_cast<long>(out.size()));
    }
}

TEST(MediaObjectRendering, StampsDecodedOutputWithContinuingTimes)
{
    CHostedObject dmo;
    dmo.Negotiate(0, 16, 44100);
    ASSERT_EQ(dmo.Feed(std::vector<uint8_t>(256 * 2, 0), DMO_INPUT_DATA_BUFFERF_TIME, 5000000),
              S_OK);
    // 40 frames per call at 44100 Hz last 400000000 / 44100 = 9070.29 units, truncated.
    REFERENCE_TIME expected = 5000000;
    uint32_t frames = 0;
    for (;;) {
        const auto call = dmo.Pull(40 * 12);
        ASSERT_EQ(call.hr, S_OK);
        const DWORD timed = DMO_OUTPUT_DATA_BUFFERF_TIME | DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH;
        EXPECT_EQ(call.status & timed, timed);
        const uint32_t written = static_cast<uint32_t>(call.bytes.size() / 12);
        EXPECT_EQ(call.time, expected);
        EXPECT_EQ(call.length, static_cast<REFERENCE_TIME>(written) * 10000000 / 44100);
        expected += call.length;
        frames += written;
        if ((call.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) == 0) { break; }
    }
    EXPECT_EQ(frames, 128u);

    ASSERT_EQ(dmo.Feed(std::vector<uint8_t>(256, 0)), S_OK);
    const auto untimed = dmo.Pull(kRoomy);
    EXPECT_EQ(untimed.status, 0u) << "an intake without a time stamp clears it";
    EXPECT_EQ(untimed.time, -1);
}

// A host's time near the end of the signed range: later outputs stop at the end instead of
// wrapping round to a negative time.
TEST(MediaObjectRendering, TimeNearTheEndOfTheRangeSaturates)
{
    constexpr REFERENCE_TIME kLatest = std::numeric_limits<REFERENCE_TIME>::max();
    struct Case {
        const char* what;
        bool passThrough;
        DWORD rate;
    };
    const Case cases[] = {
        {"decoding", false, 44100}, {"converted", false, 22050}, {"pass-through", true, 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHostedObject dmo;
        if (c.passThrough) {
            dmo.NegotiatePassThrough(16, c.rate);
        } else {
            dmo.Negotiate(0, 16, c.rate, 44100);
        }
        const REFERENCE_TIME start = kLatest - 5000;
        ASSERT_EQ(dmo.Feed(std::vector<uint8_t>(256 * 8, 0), DMO_INPUT_DATA_BUFFERF_TIME, start),
                  S_OK);
        std::vector<REFERENCE_TIME> times;
        for (int guard = 0; guard < 1000; ++guard) {
            const auto call = dmo.Pull(48);
            ASSERT_EQ(call.hr, S_OK);
            times.push_back(call.time);
            if ((call.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) == 0) { break; }
        }
        ASSERT_GT(times.size(), 3u);
        EXPECT_EQ(times.front(), start);
        EXPECT_GT(times[1], start);
        EXPECT_EQ(times.back(), kLatest);
        for (std::size_t i = 1; i < times.size(); ++i) {
            ASSERT_GE(times[i], times[i - 1]) << "call " << i;
        }
    }
}

TEST(MediaObjectPassThrough, CopiesWholeFramesAndDropsATrailingPart)
{
    struct Case {
        uint32_t inputBytes;
        DWORD room;
        std::size_t firstCopy;
        bool incomplete;
    };
    const Case cases[] = {{1002, 1002, 1000, false}, {2000, 1002, 1000, true}, {3, 100, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inputBytes << " bytes into " << c.room);
        CHostedObject dmo;
        dmo.NegotiatePassThrough(16, 44100);
        std::vector<uint8_t> input(c.inputBytes);
        for (std::size_t i = 0; i < input.size(); ++i) {
            input[i] = static_cast<uint8_t>(i * 7);
        }
        ASSERT_EQ(dmo.Feed(input), S_OK);
        const auto first = dmo.Pull(c.room);
        EXPECT_EQ(first.hr, S_OK);
        ASSERT_EQ(first.bytes.size(), c.firstCopy);
        EXPECT_TRUE(std::equal(first.bytes.begin(), first.bytes.end(), input.begin()));
        EXPECT_EQ((first.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) != 0, c.incomplete);
        if (c.incomplete) {
            const auto rest = dmo.Pull(kRoomy);
            ASSERT_EQ(rest.bytes.size(), c.inputBytes - c.firstCopy);
            EXPECT_TRUE(std::equal(rest.bytes.begin(), rest.bytes.end(),
                                   input.begin() + static_cast<long>(c.firstCopy)));
        }
        EXPECT_TRUE(dmo.Accepting());
    }
}

TEST(MediaObjectPassThrough, StampsCopiesByTheInputByteRate)
{
    CHostedObject dmo;
    dmo.NegotiatePassThrough(16, 44100);
    ASSERT_EQ(dmo.Feed(std::vector<uint8_t>(17640 * 2 + 400, 0), DMO_INPUT_DATA_BUFFERF_TIME, 77),
              S_OK);
    const auto first = dmo.Pull(17640);
    EXPECT_EQ(first.time, 77);
    EXPECT_EQ(first.length, 1000000);
    EXPECT_NE(first.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE, 0u);
    const auto second = dmo.Pull(17640);
    EXPECT_EQ(second.time, 1000077);
}

// A stream set up for decoding, switched to pass-through and given a pass-through type of
// another width, must not be framed with the old block size after a switch back to decoding.
TEST(MediaObjectPassThrough, StaysCopyingAfterASwitchBackToDecoding)
{
    CHostedObject dmo;
    dmo.Negotiate(0, 16, 44100);
    ASSERT_EQ(dmo.Settings()->SetMode(-1), S_OK);
    CTypeRecord wide = PcmType(32, 44100);
    ASSERT_EQ(dmo->SetInputType(0, wide.Get(), 0), S_OK);
    ASSERT_EQ(dmo->SetOutputType(0, wide.Get(), 0), S_OK);
    ASSERT_EQ(dmo.Settings()->SetMode(0), S_OK);
    std::vector<uint8_t> input(4096);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<uint8_t>(i);
    }
    ASSERT_EQ(dmo.Feed(input), S_OK);
    ExpectSameSamples(dmo.PullAll(kRoomy), input);
}

// Flush in the middle of a delivery: the rest is dropped and the next intake decodes exactly as
// on a fresh object.
TEST(MediaObjectHousekeeping, FlushDropsTheDeliveryAndRestartsTheDecoder)
{
    const std::vector<uint8_t> first = ToPcm(StereoNoise(64 * 20, 5, 15000), 16);
    const std::vector<uint8_t> second = ToPcm(StereoNoise(64 * 20 + 17, 6, 15000), 16);
    std::vector<uint8_t> fresh;
    {
        CHostedObject dmo;
        dmo.Negotiate(0, 16, 44100);
        ASSERT_EQ(dmo.Feed(second), S_OK);
        fresh = dmo.PullAll(kRoomy);
    }
    CHostedObject dmo;
    dmo.Negotiate(0, 16, 44100);
    CTestMediaBuffer input(static_cast<DWORD>(first.size()));
    input.Fill(first);
    ASSERT_EQ(dmo->ProcessInput(0, &input, DMO_INPUT_DATA_BUFFERF_TIME, 123, 0), S_OK);
    ASSERT_EQ(dmo.Pull(600).hr, S_OK);
    EXPECT_EQ(dmo->Flush(), S_OK);
    EXPECT_EQ(input.RefCount(), 1) << "the held input is released";
    EXPECT_TRUE(dmo.Accepting());
    EXPECT_EQ(dmo.Pull(kRoomy).hr, S_FALSE);
    ASSERT_EQ(dmo.Feed(second), S_OK);
    const auto after = dmo.Pull(kRoomy);
    EXPECT_EQ(after.status & DMO_OUTPUT_DATA_BUFFERF_TIME, 0u) << "the time stamp went too";
    ExpectSameSamples(after.bytes, fresh);
}

// After a Discontinuity (and whatever it still delivers) the next stream decodes exactly as on a
// fresh object restarted at the stream's rate.
TEST(MediaObjectHousekeeping, DiscontinuityRestartsTheDecoderForTheNextStream)
{
    const std::vector<uint8_t> first = ToPcm(StereoNoise(64 * 30, 9, 15000), 16);
    const std::vector<uint8_t> second = ToPcm(StereoNoise(64 * 30, 10, 15000), 16);
    std::vector<uint8_t> fresh;
    {
        CHostedObject dmo;
        dmo.Negotiate(0, 16, 48000);
        ASSERT_EQ(dmo->Discontinuity(0), S_OK); // takes the decoder to 48 kHz
        ASSERT_EQ(dmo.Feed(second), S_OK);
        fresh = dmo.PullAll(kRoomy);
    }
    CHostedObject dmo;
    dmo.Negotiate(0, 16, 48000);
    ASSERT_EQ(dmo.Feed(first), S_OK);
    dmo.PullAll(kRoomy);
    ASSERT_EQ(dmo->Discontinuity(0), S_OK);
    dmo.PullAll(kRoomy);
    ASSERT_EQ(dmo.Feed(second), S_OK);
    ExpectSameSamples(dmo.PullAll(kRoomy), fresh);
}

TEST(MediaObjectHousekeeping, FreeingResourcesEndsTheDelivery)
{
    CHostedObject dmo;
    dmo.Negotiate(0, 16, 44100);
    CTestMediaBuffer input(1024);
    input.Fill(std::vector<uint8_t>(1024, 0));
    ASSERT_EQ(dmo->ProcessInput(0, &input, 0, 0, 0), S_OK);
    ASSERT_EQ(dmo.Pull(100).hr, S_OK);
    EXPECT_EQ(dmo->FreeStreamingResources(), S_OK);
    EXPECT_EQ(input.RefCount(), 1);
    EXPECT_TRUE(dmo.Accepting());
}

TEST(MediaObjectHousekeeping, ModeChangeDropsTheDeliveryAndTheCarriedPart)
{
    CHostedObject dmo;
    dmo.Negotiate(0, 16, 44100);
    CTestMediaBuffer input(1000);
    input.Fill(std::vector<uint8_t>(1000, 3));
    ASSERT_EQ(dmo->ProcessInput(0, &input, 0, 0, 0), S_OK);
    ASSERT_EQ(dmo.Settings()->SetMode(3), S_OK);
    EXPECT_EQ(input.RefCount(), 1);
    int32_t mode = -2;
    EXPECT_EQ(dmo.Settings()->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, 3);
    // The 232 carried bytes are gone: 24 bytes more make no block.
    ASSERT_EQ(dmo.Feed(std::vector<uint8_t>(24, 0)), S_OK);
    EXPECT_EQ(dmo.Pull(kRoomy).hr, S_FALSE);
    ASSERT_EQ(dmo.Feed(std::vector<uint8_t>(256, 0)), S_OK);
    EXPECT_EQ(dmo.Pull(kRoomy).bytes.size(), 64u * 3 * 2) << "three channels now";
}

// The frame's refusals seen on the real object.
TEST(MediaObjectHousekeeping, RefusesCallsTheStateDoesNotAllow)
{
    struct Case {
        const char* what;
        HRESULT (*call)(IMediaObject* dmo);
        HRESULT expected;
    };
    const Case untyped[] = {
        {"Discontinuity", [](IMediaObject* o) { return o->Discontinuity(0); }, DMO_E_TYPE_NOT_SET},
        {"AllocateStreamingResources",
         [](IMediaObject* o) { return o->AllocateStreamingResources(); }, DMO_E_TYPE_NOT_SET},
        {"GetInputStatus",
         [](IMediaObject* o) {
             DWORD flags = 0;
             return o->GetInputStatus(0, &flags);
         },
         DMO_E_TYPE_NOT_SET},
        {"ProcessInput",
         [](IMediaObject* o) {
             CTestMediaBuffer buffer(4);
             return o->ProcessInput(0, &buffer, 0, 0, 0);
         },
         DMO_E_TYPE_NOT_SET},
        {"ProcessOutput",
         [](IMediaObject* o) {
             CTestMediaBuffer buffer(4);
             DMO_OUTPUT_DATA_BUFFER record = MakeOutputRecord(&buffer);
             DWORD status = 0;
             return o->ProcessOutput(0, 1, &record, &status);
         },
         DMO_E_TYPE_NOT_SET},
        {"Flush", [](IMediaObject* o) { return o->Flush(); }, S_OK},
        {"stream 1", [](IMediaObject* o) { return o->Discontinuity(1); }, DMO_E_INVALIDSTREAMINDEX},
        {"two output buffers",
         [](IMediaObject* o) {
             DMO_OUTPUT_DATA_BUFFER records[2] = {};
             DWORD status = 0;
             return o->ProcessOutput(0, 2, records, &status);
         },
         E_INVALIDARG},
        {"undefined input flag",
         [](IMediaObject* o) {
             CTestMediaBuffer buffer(4);
             return o->ProcessInput(0, &buffer, 8, 0, 0);
         },
         E_INVALIDARG},
    };
    CHostedObject dmo;
    for (const Case& c : untyped) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(dmo.Dmo()), c.expected);
    }
}

} // namespace
} // namespace sorvex::test
