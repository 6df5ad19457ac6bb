// Allocation failures of the media object's stream: each allocation an intake or a drain makes
// fails in turn, and the refused call must leave the object exactly as it was.
#include "tests/media_object_test_support.h"

#include <cstdlib>
#include <functional>
#include <new>

namespace
{

// The component allocates only through the nothrow forms; those fail on demand. The countdown
// fails the allocation that takes it to 0; below 0 nothing fails.
long nothrowCountdown = -1;

bool FailThisAllocation() noexcept
{
    if (nothrowCountdown < 0) { return false; }
    return nothrowCountdown-- == 0;
}

void* AllocateBytes(std::size_t size) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

void* operator new(std::size_t size)
{
    void* const memory = AllocateBytes(size);
    if (memory == nullptr) { throw std::bad_alloc(); }
    return memory;
}
void* operator new[](std::size_t size)
{
    void* const memory = AllocateBytes(size);
    if (memory == nullptr) { throw std::bad_alloc(); }
    return memory;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return FailThisAllocation() ? nullptr : AllocateBytes(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return FailThisAllocation() ? nullptr : AllocateBytes(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

// Reads the stream state of an object and of its converter, so a refused call can be shown to
// have changed none of it.
struct RateConverterProbe {
    static uint32_t HeldFrames(const CRateConverter& c) { return c.heldFrames; }
    static double Position(const CRateConverter& c) { return c.position; }
};

struct MediaObjectProbe {
    struct State {
        const IMediaBuffer* heldInput;
        const uint8_t* blockData;
        std::array<const uint8_t*, 6> planes;
        const int32_t* sampleWork;
        uint32_t blockDataCapacity;
        uint32_t blockDataBytes;
        uint32_t workBlocks;
        std::array<uint8_t, 512> remainder;
        uint32_t remainderBytes;
        uint32_t frameCount;
        uint32_t framesDelivered;
        uint8_t blocksDecoded;
        uint8_t decoderFed;
        uint8_t draining;
        uint64_t converterFramesIn;
        uint64_t converterFramesOut;
        uint32_t converterCarryBytes;
        uint32_t converterHeldFrames;
        double converterPosition;

        bool operator==(const State& o) const
        {
            return heldInput == o.heldInput && blockData == o.blockData && planes == o.planes &&
                   sampleWork == o.sampleWork && blockDataCapacity == o.blockDataCapacity &&
                   blockDataBytes == o.blockDataBytes && workBlocks == o.workBlocks &&
                   remainder == o.remainder && remainderBytes == o.remainderBytes &&
                   frameCount == o.frameCount && framesDelivered == o.framesDelivered &&
                   blocksDecoded == o.blocksDecoded && decoderFed == o.decoderFed &&
                   draining == o.draining && converterFramesIn == o.converterFramesIn &&
                   converterFramesOut == o.converterFramesOut &&
                   converterCarryBytes == o.converterCarryBytes &&
                   converterHeldFrames == o.converterHeldFrames &&
                   converterPosition == o.converterPosition;
        }
    };

    static State Read(IMediaObject* dmo)
    {
        const CHxSorvex& o = *static_cast<CHxSorvex*>(dmo);
        State s{};
        s.heldInput = o.heldInput;
        s.blockData = o.blockData.get();
        for (std::size_t p = 0; p < s.planes.size(); ++p) {
            s.planes[p] = o.planeBuffers[p].get();
        }
        s.sampleWork = o.sampleWork.get();
        s.blockDataCapacity = o.blockDataCapacity;
        s.blockDataBytes = o.blockDataBytes;
        s.workBlocks = o.workBlocks;
        s.remainder = o.remainder;
        s.remainderBytes = o.remainderBytes;
        s.frameCount = o.frameCount;
        s.framesDelivered = o.framesDelivered;
        s.blocksDecoded = o.blocksDecoded;
        s.decoderFed = o.decoderFed;
        s.draining = o.draining;
        s.converterFramesIn = o.converterFramesIn;
        s.converterFramesOut = o.converterFramesOut;
        s.converterCarryBytes = o.converterCarryBytes;
        s.converterHeldFrames = RateConverterProbe::HeldFrames(o.converter);
        s.converterPosition = RateConverterProbe::Position(o.converter);
        return s;
    }
};

namespace sorvex::test
{
namespace
{

constexpr DWORD kRoomy = 1 << 22;

// Arms the countdown for one call and always disarms it again.
class CFailingAllocations
{
public:
    explicit CFailingAllocations(long succeeding) { nothrowCountdown = succeeding; }
    ~CFailingAllocations() { nothrowCountdown = -1; }
    CFailingAllocations(const CFailingAllocations&) = delete;
    CFailingAllocations& operator=(const CFailingAllocations&) = delete;
};

// A Flush leaves the areas with no recorded capacity, so a small intake then sizes them to
// itself and the drain after it must grow them: the drain needs the areas and, at a converted
// rate, scratch room for the converter's tail.
struct Scene {
    const char* what;
    DWORD rate;
    DWORD decodingRate;
    bool drain; // the call under test: Discontinuity (true) or ProcessInput of `fed`
};

const std::vector<uint8_t>& Fed()
{
    static const std::vector<uint8_t> fed = ToPcm(StereoNoise(301, 71, 12000), 16);
    return fed;
}

void SetUpScene(CHostedObject& dmo, const Scene& scene)
{
    dmo.Negotiate(0, 16, scene.rate, scene.decodingRate);
    ASSERT_EQ(dmo.Feed(ToPcm(StereoNoise(500, 70, 12000), 16)), S_OK);
    dmo.PullAll(kRoomy);
    ASSERT_EQ(dmo->Flush(), S_OK);
    if (scene.drain) {
        ASSERT_EQ(dmo.Feed(Fed()), S_OK);
        dmo.PullAll(kRoomy);
    }
}

HRESULT RunCall(CHostedObject& dmo, const Scene& scene, CTestMediaBuffer* input)
{
    if (scene.drain) { return dmo->Discontinuity(0); }
    return dmo->ProcessInput(0, input, 0, 0, 0);
}

TEST(MediaObjectAllocation, RefusedCallLeavesTheObjectAsItWas)
{
    const Scene scenes[] = {
        {"drain at a converted rate", 22050, 44100, true},
        {"drain at 192000 Hz", 192000, 96000, true},
        {"drain at a decoding rate", 44100, 44100, true},
        {"intake at a converted rate", 11025, 44100, false},
        {"intake at a decoding rate", 48000, 48000, false},
    };
    for (const Scene& scene : scenes) {
        std::vector<uint8_t> expected;
        {
            CHostedObject dmo;
            SetUpScene(dmo, scene);
            CTestMediaBuffer input(static_cast<DWORD>(Fed().size()));
            input.Fill(Fed());
            ASSERT_EQ(RunCall(dmo, scene, &input), S_OK);
            expected = dmo.PullAll(kRoomy);
        }
        ASSERT_FALSE(expected.empty());
        long failures = 0;
        for (long succeeding = 0; succeeding < 100; ++succeeding) {
            SCOPED_TRACE(testing::Message() << scene.what << ", allocation " << succeeding + 1
                                            << " of the call fails");
            CHostedObject dmo;
            SetUpScene(dmo, scene);
            CTestMediaBuffer input(static_cast<DWORD>(Fed().size()));
            input.Fill(Fed());
            const MediaObjectProbe::State before = MediaObjectProbe::Read(dmo.Dmo());
            HRESULT hr = S_OK;
            {
                const CFailingAllocations failing(succeeding);
                hr = RunCall(dmo, scene, &input);
            }
            if (hr == E_OUTOFMEMORY) {
                ++failures;
                EXPECT_TRUE(MediaObjectProbe::Read(dmo.Dmo()) == before) << "state changed";
                EXPECT_EQ(input.RefCount(), 1) << "a refused intake holds nothing";
                EXPECT_TRUE(dmo.Accepting());
                EXPECT_EQ(dmo.Pull(kRoomy).hr, S_FALSE);
                // With memory back the same call gives what it gives on an object that never
                // failed.
                ASSERT_EQ(RunCall(dmo, scene, &input), S_OK);
                ExpectSameSamples(dmo.PullAll(kRoomy), expected);
                continue;
            }
            ASSERT_EQ(hr, S_OK);
            ExpectSameSamples(dmo.PullAll(kRoomy), expected);
            break;
        }
        EXPECT_GT(failures, 0) << scene.what << ": the call allocated nothing";
    }
}

} // namespace
} // namespace sorvex::test
