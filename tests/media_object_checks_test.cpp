// Type checks change nothing: a host (DirectShow's DMO wrapper in QueryAccept and CheckMediaType)
// may test any number of types it never sets, and a refused type is only refused. Each check,
// made at some point of a stream, must leave the rest of the stream byte for byte as a run that
// never made it, and every field of the object as it was.
#include "tests/media_object_probe.h"
#include "tests/media_object_test_support.h"

namespace sorvex::test
{
namespace
{

constexpr uint32_t kStreamFrames = 24000;
constexpr uint32_t kBufferFrames = 1237; // cuts blocks, so a remainder waits between buffers
constexpr uint32_t kCheckedBuffer = 3;   // the buffer around which the check is made
constexpr DWORD kOutputBytes = 3000;     // under one buffer's output: deliveries take calls

// Where in the stream the check is made.
enum class Moment {
    BeforeAnyType,  // on a fresh object, before the stream's types are set
    BetweenBuffers, // a buffer delivered, the next not yet fed; a remainder waits
    HeldBuffer,     // a buffer taken, nothing of it delivered yet
    MidDelivery,    // part of a buffer's output delivered
    MidDrain,       // the stream ended and part of its drained end delivered
};

struct CheckedCall {
    const char* what;
    bool output;
    DWORD flags;
    CTypeRecord (*type)(DWORD rateHz);
    HRESULT result; // once the stream's types are set
};

// The calls, with the stream's own input type at rateHz (16-bit stereo, mode 0).
const CheckedCall kCalls[] = {
    {"the same input type, test only", false, DMO_SET_TYPEF_TEST_ONLY,
     [](DWORD rate) { return PcmType(16, rate); }, S_OK},
    {"a 24-bit input type, test only", false, DMO_SET_TYPEF_TEST_ONLY,
     [](DWORD rate) { return PcmType(24, rate); }, S_OK},
    {"a converted 32-bit input type, test only", false, DMO_SET_TYPEF_TEST_ONLY,
     [](DWORD) { return PcmType(32, 11025); }, S_OK},
    {"a mono input type", false, 0, [](DWORD rate) { return PcmType(16, rate, 1); },
     DMO_E_INVALIDTYPE},
    {"a mono input type, test only", false, DMO_SET_TYPEF_TEST_ONLY,
     [](DWORD rate) { return PcmType(16, rate, 1); }, DMO_E_INVALIDTYPE},
    {"a float input type", false, 0,
     [](DWORD rate) { return PcmType(32, rate, 2, WAVE_FORMAT_IEEE_FLOAT); }, DMO_E_INVALIDTYPE},
    {"an input rate out of range", false, 0, [](DWORD) { return PcmType(16, 3999); },
     DMO_E_INVALIDTYPE},
    {"the same output type, test only", true, DMO_SET_TYPEF_TEST_ONLY,
     [](DWORD rate) { return ExtensibleType(6, 16, NormalizeRate(rate).decodingRate, 0x137); },
     S_OK},
    {"a 4-channel output type, test only", true, DMO_SET_TYPEF_TEST_ONLY,
     [](DWORD rate) { return ExtensibleType(4, 16, NormalizeRate(rate).decodingRate, 0x33); },
     DMO_E_INVALIDTYPE},
    {"an output type at the input's own rate", true, 0,
     [](DWORD rate) { return ExtensibleType(6, 16, rate == 22050 ? 22050 : 96000, 0x137); },
     DMO_E_INVALIDTYPE},
    {"a plain stereo output type", true, 0, [](DWORD rate) { return PcmType(16, rate); },
     DMO_E_INVALIDTYPE},
};

const std::vector<uint8_t>& StreamInput()
{
    static const std::vector<uint8_t> input = ToPcm(StereoNoise(kStreamFrames, 17, 12000), 16);
    return input;
}

// Pulls into buffers of one size until the delivery is complete.
void PullRest(CHostedObject& dmo, std::vector<uint8_t>* out)
{
    const std::vector<uint8_t> rest = dmo.PullAll(kOutputBytes);
    out->insert(out->end(), rest.begin(), rest.end());
}

void PullOnce(CHostedObject& dmo, std::vector<uint8_t>* out)
{
    const CHostedObject::OutputCall call = dmo.Pull(kOutputBytes);
    EXPECT_EQ(call.hr, S_OK);
    EXPECT_NE(call.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE, 0u) << "no delivery in progress";
    out->insert(out->end(), call.bytes.begin(), call.bytes.end());
}

// Makes the call, expecting its result and every field of the object unchanged.
void MakeCheck(CHostedObject& dmo, const CheckedCall& call, DWORD rateHz, bool typesSet)
{
    CTypeRecord type = call.type(rateHz);
    // Before the types are set every call is made as a test: an accepted one would set a type.
    const DWORD flags = typesSet ? call.flags : static_cast<DWORD>(DMO_SET_TYPEF_TEST_ONLY);
    const MediaObjectProbe::State before = MediaObjectProbe::Read(dmo.Dmo());
    const HRESULT hr = call.output ? dmo->SetOutputType(0, type.Get(), flags)
                                   : dmo->SetInputType(0, type.Get(), flags);
    if (typesSet) { EXPECT_EQ(hr, call.result); }
    const MediaObjectProbe::State after = MediaObjectProbe::Read(dmo.Dmo());
    EXPECT_TRUE(after == before) << "changed: " << after.Differences(before);
}

// The whole stream, fed in buffers and drained, with the call (when given) made at the moment.
std::vector<uint8_t> RunStream(DWORD rateHz, const CheckedCall* call, Moment moment)
{
    CHostedObject dmo;
    auto checkAt = [&](Moment now, bool typesSet) {
        if (call != nullptr && now == moment) { MakeCheck(dmo, *call, rateHz, typesSet); }
    };
    checkAt(Moment::BeforeAnyType, false);
    dmo.Negotiate(0, 16, rateHz, NormalizeRate(rateHz).decodingRate);

    std::vector<uint8_t> out;
    const std::vector<uint8_t>& input = StreamInput();
    const std::size_t bufferBytes = kBufferFrames * 4;
    for (std::size_t at = 0, index = 0; at < input.size(); at += bufferBytes, ++index) {
        const bool checked = index == kCheckedBuffer;
        if (checked) { checkAt(Moment::BetweenBuffers, true); }
        const std::size_t end = std::min(input.size(), at + bufferBytes);
        EXPECT_EQ(dmo.Feed(std::vector<uint8_t>(input.begin() + static_cast<long>(at),
                                                input.begin() + static_cast<long>(end))),
                  S_OK);
        if (checked) {
            checkAt(Moment::HeldBuffer, true);
            PullOnce(dmo, &out);
            checkAt(Moment::MidDelivery, true);
        }
        PullRest(dmo, &out);
    }
    EXPECT_EQ(dmo->Discontinuity(0), S_OK);
    PullOnce(dmo, &out);
    checkAt(Moment::MidDrain, true);
    PullRest(dmo, &out);
    EXPECT_TRUE(dmo.Accepting());
    return out;
}

TEST(MediaObjectChecks, ACheckLeavesTheStreamAsIfItWasNeverMade)
{
    const std::pair<Moment, const char*> moments[] = {
        {Moment::BeforeAnyType, "before any type"},
        {Moment::BetweenBuffers, "between buffers"},
        {Moment::HeldBuffer, "with a held buffer"},
        {Moment::MidDelivery, "mid-delivery"},
        {Moment::MidDrain, "mid-drain"},
    };
    for (const DWORD rate : {48000u, 22050u}) {
        const std::vector<uint8_t> clean = RunStream(rate, nullptr, Moment::BeforeAnyType);
        // Every frame fed and the decoder's 960 come out, in whole blocks at the decoding rate.
        const uint32_t decodingRate = NormalizeRate(rate).decodingRate;
        if (rate == decodingRate) { EXPECT_EQ(clean.size(), (kStreamFrames + 960u) * 12); }
        EXPECT_GT(clean.size(), static_cast<std::size_t>(kStreamFrames) * decodingRate / rate * 12);
        for (const auto& [moment, when] : moments) {
            for (const CheckedCall& call : kCalls) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, " << when << ": " << call.what);
                ExpectSameSamples(RunStream(rate, &call, moment), clean);
            }
        }
    }
}

// Setting the type already set (not a test) is no check: it restarts the stream, so what waited
// and the held buffer's output go, and the object accepts input again at once after the next
// output call.
TEST(MediaObjectChecks, SettingTheSameInputTypeRestartsTheStream)
{
    for (const DWORD rate : {48000u, 22050u}) {
        SCOPED_TRACE(rate);
        CHostedObject dmo;
        dmo.Negotiate(0, 16, rate, NormalizeRate(rate).decodingRate);
        ASSERT_EQ(dmo.Feed(std::vector<uint8_t>(StreamInput().begin(),
                                                StreamInput().begin() + kBufferFrames * 4)),
                  S_OK);
        CTypeRecord same = PcmType(16, rate);
        ASSERT_EQ(dmo->SetInputType(0, same.Get(), 0), S_OK);
        EXPECT_FALSE(dmo.Accepting()) << "the buffer stays held until the next output call";
        EXPECT_EQ(dmo.Pull(kOutputBytes).hr, S_FALSE) << "nothing of the buffer is delivered";
        EXPECT_TRUE(dmo.Accepting());
        const MediaObjectProbe::State after = MediaObjectProbe::Read(dmo.Dmo());
        CHostedObject fresh;
        fresh.Negotiate(0, 16, rate, NormalizeRate(rate).decodingRate);
        // Only the decoder, which restarts at the next Flush, Discontinuity or mode change, and
        // the areas may differ from a fresh object's.
        const std::string differences = after.Differences(MediaObjectProbe::Read(fresh.Dmo()));
        for (const char* field : {"remainderBytes", "blockDataBytes", "frameCount",
                                  "converterFramesIn", "converterCarryBytes", "heldInput"}) {
            EXPECT_EQ(differences.find(std::string(field) + " "), std::string::npos) << field;
        }
    }
}

} // namespace
} // namespace sorvex::test
