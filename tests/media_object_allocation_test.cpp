// Allocation failures of the media object's stream: each allocation an intake or a drain makes
// fails in turn, and the refused call must leave the object exactly as it was.
#include "tests/media_object_probe.h"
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
                const MediaObjectProbe::State after = MediaObjectProbe::Read(dmo.Dmo());
                EXPECT_TRUE(after == before) << "changed: " << after.Differences(before);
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

namespace sorvex::test
{
namespace
{

// Setting a new input type sets the stream up for it (the block store and planes at its size).
// When that cannot be had, the call fails and the type stored before stays in force with its
// stream: everything after goes on as if the call had never been made.
TEST(MediaObjectAllocation, FailedStreamSetUpKeepsTheTypeAndTheStream)
{
    const std::vector<uint8_t> input = ToPcm(StereoNoise(3000, 73, 12000), 16);
    const std::vector<uint8_t> first(input.begin(), input.begin() + 1237 * 4);
    const std::vector<uint8_t> rest(input.begin() + 1237 * 4, input.end());
    for (const DWORD rate : {48000u, 22050u}) {
        std::vector<uint8_t> expected;
        {
            CHostedObject dmo;
            dmo.Negotiate(0, 16, rate, NormalizeRate(rate).decodingRate);
            ASSERT_EQ(dmo.Feed(first), S_OK);
            expected = dmo.PullAll(kRoomy);
            ASSERT_EQ(dmo.Feed(rest), S_OK);
            const std::vector<uint8_t> more = dmo.PullAll(kRoomy);
            expected.insert(expected.end(), more.begin(), more.end());
        }
        long failures = 0;
        for (long succeeding = 0; succeeding < 100; ++succeeding) {
            SCOPED_TRACE(testing::Message()
                         << rate << " Hz, allocation " << succeeding + 1 << " of the set-up fails");
            CHostedObject dmo;
            dmo.Negotiate(0, 16, rate, NormalizeRate(rate).decodingRate);
            ASSERT_EQ(dmo.Feed(first), S_OK);
            std::vector<uint8_t> out = dmo.PullAll(kRoomy);
            CTypeRecord wider = PcmType(24, rate);
            const MediaObjectProbe::State before = MediaObjectProbe::Read(dmo.Dmo());
            HRESULT hr = S_OK;
            {
                const CFailingAllocations failing(succeeding);
                hr = dmo->SetInputType(0, wider.Get(), 0);
            }
            if (hr != E_OUTOFMEMORY) {
                ASSERT_EQ(hr, S_OK);
                break;
            }
            ++failures;
            const MediaObjectProbe::State after = MediaObjectProbe::Read(dmo.Dmo());
            EXPECT_TRUE(after == before) << "changed: " << after.Differences(before);
            ASSERT_EQ(dmo.Feed(rest), S_OK);
            const std::vector<uint8_t> more = dmo.PullAll(kRoomy);
            out.insert(out.end(), more.begin(), more.end());
            ExpectSameSamples(out, expected);
        }
        EXPECT_GT(failures, 0) << "the set-up allocated nothing";
    }
}

} // namespace
} // namespace sorvex::test
