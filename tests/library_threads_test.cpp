// One media object of libsorvex.so used from several threads at once: one thread streams a signal
// through it while others call the settings interface, GetOutputType, GetInputStatus and Flush.
// Every output buffer must be well formed; the ThreadSanitizer build reports any race.
#include "tests/support/library_host.h"

#include <random>
#include <thread>

namespace sorvex::test
{
namespace
{

constexpr DWORD kFrameBytes = 12;               // six 16-bit channels
constexpr DWORD kOutputCapacity = 1000 * 3 + 7; // not a whole number of frames
constexpr DWORD kKnownStatus = DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT | DMO_OUTPUT_DATA_BUFFERF_TIME |
                               DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH |
                               DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;

struct StreamFindings {
    uint32_t intakes = 0;
    uint32_t refusedIntakes = 0;
    uint32_t outputs = 0;
    uint64_t bytesOut = 0;
};

// Feeds `rounds` buffers of seeded noise and drains each; returns what it saw, failing the test
// on any malformed buffer.
StreamFindings Stream(IMediaObject* dmo, uint32_t rounds, uint32_t seed)
{
    StreamFindings findings;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-20000, 20000);
    std::uniform_int_distribution<DWORD> frames(1, 2000);
    for (uint32_t round = 0; round < rounds; ++round) {
        const DWORD inputBytes = frames(random) * 4;
        std::vector<uint8_t> bytes(inputBytes);
        for (DWORD i = 0; i + 1 < inputBytes; i += 2) {
            const auto value = static_cast<int16_t>(sample(random));
            std::memcpy(&bytes[i], &value, 2);
        }
        CHostBuffer input(inputBytes);
        input.Fill(bytes);
        const HRESULT accepted = dmo->ProcessInput(0, &input, 0, 0, 0);
        EXPECT_TRUE(accepted == S_OK || accepted == DMO_E_NOTACCEPTING)
            << "round " << round << ": 0x" << std::hex << accepted;
        ++(accepted == S_OK ? findings.intakes : findings.refusedIntakes);
        for (int call = 0; call < 10000; ++call) {
            CHostBuffer output(kOutputCapacity);
            DMO_OUTPUT_DATA_BUFFER record{};
            record.pBuffer = &output;
            DWORD status = 0;
            const HRESULT hr = dmo->ProcessOutput(0, 1, &record, &status);
            EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << "0x" << std::hex << hr;
            const DWORD length = static_cast<DWORD>(output.Contents().size());
            EXPECT_EQ(length % kFrameBytes, 0u) << "a split frame";
            EXPECT_LE(length, kOutputCapacity);
            EXPECT_EQ(record.dwStatus & ~kKnownStatus, 0u);
            EXPECT_EQ(output.count.load(), 1u) << "the output buffer was kept";
            ++findings.outputs;
            findings.bytesOut += length;
            if ((record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) == 0) { break; }
        }
    }
    return findings;
}

TEST(LibraryThreads, OneObjectStreamsWhileOtherThreadsControlIt)
{
    CLibrary library(SORVEX_LIBRARY);
    ASSERT_TRUE(library.Loaded());
    auto* dmo = library.Create<IMediaObject>(IID_IMediaObject);
    ASSERT_NE(dmo, nullptr);
    void* out = nullptr;
    ASSERT_EQ(dmo->QueryInterface(IID_ISurroundDecoderSettings, &out), S_OK);
    auto* settings = static_cast<ISurroundDecoderSettings*>(out);
    CHostTypes types(44100);
    ASSERT_EQ(dmo->SetInputType(0, &types.inputType, 0), S_OK);
    ASSERT_EQ(dmo->SetOutputType(0, &types.outputType, 0), S_OK);

    std::atomic<bool> done{false};
    std::atomic<uint32_t> controlCalls{0};
    std::vector<std::thread> controllers;
    // The settings interface: reads, a centre spread that takes effect at the next restart,
    // speaker maps, and the same mode again (which restarts the decoder and drops pending data).
    controllers.emplace_back([&] {
        for (uint32_t i = 0; !done.load(); ++i) {
            int32_t value = 0;
            EXPECT_EQ(settings->SetCenterSpread(static_cast<int32_t>(i & 1)), S_OK);
            EXPECT_EQ(settings->GetCenterSpread(&value), S_OK);
            EXPECT_EQ(settings->GetMode(&value), S_OK);
            EXPECT_EQ(value, 0);
            uint32_t map[6] = {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_FRONT_CENTER,
                               SPEAKER_BACK_LEFT,  SPEAKER_BACK_RIGHT,  SPEAKER_BACK_CENTER};
            EXPECT_EQ(settings->ValidateSpeakerMap(0, map), S_FALSE);
            uint8_t enabled = 0;
            EXPECT_EQ(settings->GetSpeakerMap(&enabled, map), S_OK);
            if (i % 64 == 63) { EXPECT_EQ(settings->SetMode(0), S_OK); }
            controlCalls.fetch_add(1);
        }
    });
    // Type enumeration and input status, with the format blocks given back.
    controllers.emplace_back([&] {
        while (!done.load()) {
            for (DWORD index = 0; index < 8; ++index) {
                DMO_MEDIA_TYPE type{};
                const HRESULT hr = dmo->GetOutputType(0, index, &type);
                if (hr == DMO_E_NO_MORE_ITEMS) { break; }
                EXPECT_EQ(hr, S_OK);
                EXPECT_EQ(library.freeMediaType(&type), S_OK);
            }
            DWORD flags = 0xFFFFFFFF;
            EXPECT_EQ(dmo->GetInputStatus(0, &flags), S_OK);
            EXPECT_EQ(flags & ~DMO_INPUT_STATUSF_ACCEPT_DATA, 0u);
            controlCalls.fetch_add(1);
        }
    });
    // Flush drops whatever is pending at any point of the stream.
    controllers.emplace_back([&] {
        for (uint32_t i = 0; !done.load(); ++i) {
            if (i % 16 == 15) { EXPECT_EQ(dmo->Flush(), S_OK); }
            controlCalls.fetch_add(1);
        }
    });

    const StreamFindings findings = Stream(dmo, 200, 20261224);
    done.store(true);
    for (std::thread& controller : controllers) {
        controller.join();
    }
    EXPECT_GT(findings.intakes, 0u);
    EXPECT_GT(findings.bytesOut, 0u);
    EXPECT_GT(controlCalls.load(), 0u);

    // Still a working object afterwards: a flushed stream decodes a fresh intake whole.
    ASSERT_EQ(dmo->Flush(), S_OK);
    const StreamFindings after = Stream(dmo, 1, 7);
    EXPECT_EQ(after.intakes, 1u);
    settings->Release();
    EXPECT_EQ(dmo->Release(), 0u);
    EXPECT_EQ(library.canUnloadNow(), S_OK);
}

} // namespace
} // namespace sorvex::test
