// The IMediaObject frame, driven through a stand-in object that counts its hooks.
#include "media_object/media_object_frame.h"
#include "media_object/media_object_in_place.h"
#include "platform/failure_injection.h"
#include "platform/platform.h"
#include "tools/support/pcm_wave_format.h"
#include "tools/support/test_media_buffer.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{

using sorvex::test::CCountedUnknown;
using sorvex::test::CTestMediaBuffer;
using sorvex::test::MakeWaveFormat;

// The enumerators double as indices into calls and results, so they must run from zero without
// gaps and Count must stay last. With the 18 hooks listed, Count is 18, which becomes the length
// of both arrays; an enumerator placed after Count would index past their end.
enum class Hook {
    GetStreamInfo,
    GetInputType,
    GetOutputType,
    CheckInputType,
    CheckOutputType,
    SetInputType,
    SetOutputType,
    GetInputSizeInfo,
    GetOutputSizeInfo,
    GetInputMaxLatency,
    SetInputMaxLatency,
    Discontinuity,
    Flush,
    AllocateStreamingResources,
    FreeStreamingResources,
    AcceptingInput,
    ProcessInput,
    ProcessOutput,
    Count
};
constexpr std::size_t kHookCount = static_cast<std::size_t>(Hook::Count);

// A code no hook of a real object returns, to see it passed through unchanged.
constexpr HRESULT kHookFailure = static_cast<HRESULT>(0x8004DEADu);

// A media object whose hooks record their calls and answer as the test says: every hook returns
// its entry of `results`; the type checks accept audio types only; an accepted input is held
// until the next output call, as a real object holds the caller's buffer.
class CStandIn : public CMediaObjectFrame<CStandIn>, public CNoInPlaceProcessing
{
public:
    CStandIn() noexcept
    {
        InitializeCriticalSection(&objectLock);
        results.fill(S_OK);
    }
    // This body runs before the base destructors, so the lock is already gone when the frame gives
    // back the types it still stores. That release therefore has to manage without objectLock.
    ~CStandIn() { DeleteCriticalSection(&objectLock); }

    CStandIn(const CStandIn&) = delete;
    CStandIn& operator=(const CStandIn&) = delete;

    // Lives on the test's stack: counted only so the tests can see stray references.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) noexcept override
    {
        *out = nullptr;
        // Refusing every interface hands out no reference, so refCount moves only through direct
        // AddRef and Release calls.
        return E_NOINTERFACE;
    }
    // Release only counts down and never deletes, since the object is not on the heap. The count
    // starts at 1 for the owning test, and TearDown expects to find exactly that 1 again.
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++refCount; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return --refCount; }

    uint32_t Calls(Hook hook) const { return calls[static_cast<std::size_t>(hook)]; }
    uint32_t TotalCalls() const
    {
        uint32_t total = 0;
        for (uint32_t count : calls) {
            total += count;
        }
        return total;
    }
    // The result holds from the next call of that hook until it is set again. A failing hook is
    // still counted and logged, so a test can tell a hook that failed from one that was not
    // reached.
    void SetResult(Hook hook, HRESULT result) { results[static_cast<std::size_t>(hook)] = result; }

    CRITICAL_SECTION objectLock;
    ULONG refCount = 1;
    // The default is 1 | 4 = 5, without the optional bit, so an output type is required unless a
    // test adds DMO_OUTPUT_STREAMF_OPTIONAL. Set it before setting types, because the frame
    // consults it at that moment.
    DWORD streamFlags = DMO_INPUT_STREAMF_WHOLE_SAMPLES | DMO_INPUT_STREAMF_FIXED_SAMPLE_SIZE;
    // Set by an input the hook accepted and cleared by a flush or an output call. While it is set,
    // DoAcceptingInput answers S_FALSE, which makes the frame refuse further input and
    // Discontinuity.
    bool holding = false;
    // Keeps the order of the hook calls, which the counters lose. Tests clear it just before the
    // operation they look at, so that earlier set-up calls do not appear in the comparison.
    std::vector<Hook> log;
    uint32_t unlockedHookCalls = 0; // hooks that ran without objectLock
    bool setHookSawStoredType = false;

    // What the data hooks were handed.
    const DMO_MEDIA_TYPE* lastTypeOut = nullptr;
    // Good for comparing addresses only. No reference is taken, and the buffer FeedInput passes is
    // gone once that helper returns.
    IMediaBuffer* lastInputBuffer = nullptr;
    DWORD lastFlags = 0;
    REFERENCE_TIME lastTimeStamp = 0;
    REFERENCE_TIME lastTimeLength = 0;
    DWORD lastBufferCount = 0;
    // Starts with all bits set so that a later zero can only have come from DoProcessOutput
    // reading the caller's record, not from the hook having been skipped.
    DWORD statusSeenByHook = 0xFFFFFFFF;
    DWORD* lastStatus = nullptr;

private:
    // The hooks are private and the frame is a base class that calls them on the derived object,
    // so it needs this access.
    friend class CMediaObjectFrame<CStandIn>;

    // Asks another thread to take objectLock; it must not get it while a hook runs.
    bool LockHeldAgainstOthers()
    {
        BOOL entered = FALSE;
        // The attempt has to come from a second thread. A critical section lets its owner enter
        // again, so TryEnterCriticalSection on the calling thread would succeed and report a held
        // lock as free.
        std::thread probe([this, &entered] {
            entered = TryEnterCriticalSection(&objectLock);
            // If the probe did get in, it has to leave on this same thread before it ends;
            // otherwise the section would stay owned by a finished thread and the next operation
            // would block.
            if (entered != FALSE) { LeaveCriticalSection(&objectLock); }
        });
        // Joining comes before the read of entered: it makes the thread's write visible here and
        // keeps the captured local alive for as long as the thread uses it.
        probe.join();
        return entered == FALSE;
    }

    // The common path of all the hooks: probe the lock, count, log, then answer. Counting precedes
    // the answer, so a hook told to fail still shows one call, which
    // FailedFlushStillCountsAsFlushed relies on.
    HRESULT Record(Hook hook)
    {
        if (!LockHeldAgainstOthers()) { ++unlockedHookCalls; }
        ++calls[static_cast<std::size_t>(hook)];
        log.push_back(hook);
        return results[static_cast<std::size_t>(hook)];
    }

    // A failure set by the test comes before the look at the type, so kHookFailure is returned
    // even for an audio type. Otherwise the major type alone decides; subtype and format block are
    // not looked at. The type must not be null here, which the frame ensures by refusing null
    // beforehand.
    HRESULT CheckType(Hook hook, const DMO_MEDIA_TYPE* type)
    {
        const HRESULT hr = Record(hook);
        if (FAILED(hr)) { return hr; }
        return IsEqualGUID(type->majortype, MEDIATYPE_Audio) ? S_OK : DMO_E_INVALIDTYPE;
    }

    HRESULT DoGetStreamInfo(DWORD, DWORD* flags) noexcept
    {
        *flags = streamFlags;
        return Record(Hook::GetStreamInfo);
    }
    HRESULT DoGetInputType(DWORD, DWORD, DMO_MEDIA_TYPE* type) noexcept
    {
        // The pointer is recorded without being followed, because the frame lets a null record
        // through to the type enumeration hooks.
        lastTypeOut = type;
        return Record(Hook::GetInputType);
    }
    HRESULT DoGetOutputType(DWORD, DWORD, DMO_MEDIA_TYPE* type) noexcept
    {
        lastTypeOut = type;
        return Record(Hook::GetOutputType);
    }
    HRESULT DoCheckInputType(DWORD, const DMO_MEDIA_TYPE* type) noexcept
    {
        return CheckType(Hook::CheckInputType, type);
    }
    HRESULT DoCheckOutputType(DWORD, const DMO_MEDIA_TYPE* type) noexcept
    {
        return CheckType(Hook::CheckOutputType, type);
    }
    // The set hooks note whether the type they are handed is the one the frame has stored.
    HRESULT DoSetInputType(DWORD, const DMO_MEDIA_TYPE* type) noexcept
    {
        // This compares addresses, not contents. It is true only when the frame has already stored
        // the type and passes its own copy; handing on the caller's record, or calling the hook
        // before storing, would make it false.
        setHookSawStoredType = type == InputType();
        return Record(Hook::SetInputType);
    }
    HRESULT DoSetOutputType(DWORD, const DMO_MEDIA_TYPE* type) noexcept
    {
        setHookSawStoredType = type == OutputType();
        return Record(Hook::SetOutputType);
    }
    HRESULT DoGetInputSizeInfo(DWORD, DWORD* size, DWORD* lookahead, DWORD* alignment) noexcept
    {
        *size = 256;
        *lookahead = 0;
        *alignment = 4;
        return Record(Hook::GetInputSizeInfo);
    }
    HRESULT DoGetOutputSizeInfo(DWORD, DWORD* size, DWORD* alignment) noexcept
    {
        *size = 768;
        *alignment = 12;
        return Record(Hook::GetOutputSizeInfo);
    }
    HRESULT DoGetInputMaxLatency(DWORD, REFERENCE_TIME* latency) noexcept
    {
        *latency = 30;
        return Record(Hook::GetInputMaxLatency);
    }
    HRESULT DoSetInputMaxLatency(DWORD, REFERENCE_TIME) noexcept
    {
        return Record(Hook::SetInputMaxLatency);
    }
    HRESULT DoDiscontinuity(DWORD) noexcept { return Record(Hook::Discontinuity); }
    HRESULT DoFlush() noexcept
    {
        holding = false;
        return Record(Hook::Flush);
    }
    HRESULT DoAllocateStreamingResources() noexcept
    {
        return Record(Hook::AllocateStreamingResources);
    }
    HRESULT DoFreeStreamingResources() noexcept { return Record(Hook::FreeStreamingResources); }
    HRESULT DoAcceptingInput(DWORD) noexcept
    {
        // A held input overrides the set result, including a failure. S_FALSE is a success code,
        // so the frame has to compare with S_OK here; a FAILED test would let a second buffer in.
        const HRESULT hr = Record(Hook::AcceptingInput);
        return holding ? S_FALSE : hr;
    }
    HRESULT DoProcessInput(DWORD, IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME timeStamp,
                           REFERENCE_TIME timeLength) noexcept
    {
        // The arguments are noted before the result is known, so they can be inspected after a
        // refused call as well.
        lastInputBuffer = buffer;
        lastFlags = flags;
        lastTimeStamp = timeStamp;
        lastTimeLength = timeLength;
        const HRESULT hr = Record(Hook::ProcessInput);
        if (SUCCEEDED(hr)) { holding = true; }
        return hr;
    }
    HRESULT DoProcessOutput(DWORD flags, DWORD bufferCount, DMO_OUTPUT_DATA_BUFFER* buffers,
                            DWORD* status) noexcept
    {
        lastFlags = flags;
        lastBufferCount = bufferCount;
        // Reading the first record needs no test here, because the frame has already refused null
        // buffers and a count other than 1. The value is taken inside the hook to show that the
        // frame zeroed it beforehand, not afterwards.
        statusSeenByHook = buffers[0].dwStatus;
        lastStatus = status;
        // One output call uses up the held input, even when the set result is a failure. This is
        // what lets the next ProcessInput or Discontinuity through.
        holding = false;
        return Record(Hook::ProcessOutput);
    }

    std::array<uint32_t, kHookCount> calls{};
    std::array<HRESULT, kHookCount> results{};
};

// A 16-bit stereo PCM type whose format block lives in the test; the frame must copy it.
struct AudioType {
    // The record points at the format member of this same object, so a copy of an AudioType would
    // still point into its source. Build one in place; a temporary lasts until the end of the full
    // expression, long enough for a call such as SetInputType(0, AudioType().Get(), 0).
    explicit AudioType(IUnknown* unknown = nullptr, DWORD rateHz = 44100)
    {
        format = MakeWaveFormat(WAVE_FORMAT_PCM, 2, rateHz, 16);
        type.majortype = MEDIATYPE_Audio;
        type.subtype = MEDIASUBTYPE_PCM;
        type.bFixedSizeSamples = TRUE;
        // One frame is 2 channels of 2 bytes, which makes 4.
        type.lSampleSize = 4;
        type.formattype = FORMAT_WaveFormatEx;
        // Stored without AddRef, so the record itself adds nothing to the count. Any increase a
        // test sees comes from copies made by the frame.
        type.pUnk = unknown;
        type.cbFormat = sizeof(format);
        type.pbFormat = reinterpret_cast<BYTE*>(&format);
    }
    const DMO_MEDIA_TYPE* Get() const { return &type; }

    WAVEFORMATEX format{};
    DMO_MEDIA_TYPE type{};
};

DMO_MEDIA_TYPE VideoType()
{
    DMO_MEDIA_TYPE type{};
    // A format identifier serves here because CheckType compares the major type alone. The rest of
    // the record stays zero, with no format block and no pUnk to release.
    type.majortype = FORMAT_None; // anything but audio
    return type;
}

class MediaObjectFrameTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        EXPECT_EQ(object.refCount, 1u) << "a reference went astray";
        EXPECT_EQ(object.unlockedHookCalls, 0u) << "a hook ran without objectLock";
    }

    // The same audio type serves both streams because the checks look at the major type only. A
    // failed ASSERT leaves just this helper, not the calling test.
    void SetBothTypes()
    {
        ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
        ASSERT_EQ(dmo->SetOutputType(0, input.Get(), 0), S_OK);
        ASSERT_TRUE(object.TypesSet());
    }

    // One accepted ProcessInput, leaving the stand-in holding the buffer.
    void FeedInput()
    {
        CTestMediaBuffer buffer(16);
        ASSERT_EQ(dmo->ProcessInput(0, &buffer, 0, 0, 0), S_OK);
        ASSERT_EQ(buffer.RefCount(), 1) << "the frame takes no reference of its own";
    }

    CStandIn object;
    // Initialized from object, so it has to stay declared after it.
    IMediaObject* dmo = &object;
    AudioType input;
};

// The lambdas capture nothing, which is what lets them convert to this plain function pointer.
// Whatever a call needs, such as output variables or buffers, is therefore made inside it.
struct RefusalCase {
    const char* what;
    HRESULT (*call)(IMediaObject*);
    HRESULT expected;
};

// Every call here is refused by the frame itself, before any hook runs.
const RefusalCase kRefusalsWithoutTypes[] = {
    {"stream count: null input count",
     [](IMediaObject* o) {
         DWORD count = 0;
         return o->GetStreamCount(nullptr, &count);
     },
     E_POINTER},
    {"input stream info: index tested before pointer",
     [](IMediaObject* o) { return o->GetInputStreamInfo(1, nullptr); }, DMO_E_INVALIDSTREAMINDEX},
    {"output stream info: index tested before pointer",
     [](IMediaObject* o) { return o->GetOutputStreamInfo(1, nullptr); }, DMO_E_INVALIDSTREAMINDEX},
    {"output stream info: null flags",
     [](IMediaObject* o) { return o->GetOutputStreamInfo(0, nullptr); }, E_POINTER},
    {"input type: stream 1",
     [](IMediaObject* o) {
         DMO_MEDIA_TYPE type{};
         return o->GetInputType(1, 0, &type);
     },
     DMO_E_INVALIDSTREAMINDEX},
    {"output type: stream 1", [](IMediaObject* o) { return o->GetOutputType(1, 0, nullptr); },
     DMO_E_INVALIDSTREAMINDEX},
    {"set input type: index tested before flags",
     [](IMediaObject* o) { return o->SetInputType(1, nullptr, 4); }, DMO_E_INVALIDSTREAMINDEX},
    {"set input type: undefined flag bit",
     [](IMediaObject* o) { return o->SetInputType(0, AudioType().Get(), 4); }, E_INVALIDARG},
    {"set output type: undefined flag bit, even with clear",
     [](IMediaObject* o) { return o->SetOutputType(0, nullptr, 0x80000002u); }, E_INVALIDARG},
    {"set input type: null type", [](IMediaObject* o) { return o->SetInputType(0, nullptr, 0); },
     E_POINTER},
    {"set output type: null type with test only",
     [](IMediaObject* o) { return o->SetOutputType(0, nullptr, DMO_SET_TYPEF_TEST_ONLY); },
     E_POINTER},
    {"input current type: index tested before pointer",
     [](IMediaObject* o) { return o->GetInputCurrentType(1, nullptr); }, DMO_E_INVALIDSTREAMINDEX},
    {"output current type: null type",
     [](IMediaObject* o) { return o->GetOutputCurrentType(0, nullptr); }, E_POINTER},
    {"input current type: none stored",
     [](IMediaObject* o) {
         DMO_MEDIA_TYPE type{};
         return o->GetInputCurrentType(0, &type);
     },
     DMO_E_TYPE_NOT_SET},
    {"input size: index tested before pointers",
     [](IMediaObject* o) { return o->GetInputSizeInfo(1, nullptr, nullptr, nullptr); },
     DMO_E_INVALIDSTREAMINDEX},
    {"input size: null lookahead",
     [](IMediaObject* o) {
         // Size and alignment are valid, so the refusal can only come from the lookahead pointer;
         // testing just the first pointer would not be enough to pass.
         DWORD size = 0;
         DWORD alignment = 0;
         return o->GetInputSizeInfo(0, &size, nullptr, &alignment);
     },
     E_POINTER},
    {"input size: no input type",
     [](IMediaObject* o) {
         // All pointers are valid here, so the call gets past the pointer tests and reaches the
         // one for a stored input type.
         DWORD size = 0;
         DWORD lookahead = 0;
         DWORD alignment = 0;
         return o->GetInputSizeInfo(0, &size, &lookahead, &alignment);
     },
     DMO_E_TYPE_NOT_SET},
    {"output size: null alignment",
     [](IMediaObject* o) {
         DWORD size = 0;
         return o->GetOutputSizeInfo(0, &size, nullptr);
     },
     E_POINTER},
    {"output size: no types",
     [](IMediaObject* o) {
         DWORD size = 0;
         DWORD alignment = 0;
         return o->GetOutputSizeInfo(0, &size, &alignment);
     },
     DMO_E_TYPE_NOT_SET},
    {"max latency: pointer tested before index",
     [](IMediaObject* o) { return o->GetInputMaxLatency(1, nullptr); }, E_POINTER},
    {"max latency: stream 1",
     [](IMediaObject* o) {
         // The valid pointer lets the index test be reached. Together with the row before, where
         // both are wrong and E_POINTER wins, it fixes the order for this operation, which is the
         // reverse of the stream-info calls.
         REFERENCE_TIME latency = 0;
         return o->GetInputMaxLatency(1, &latency);
     },
     DMO_E_INVALIDSTREAMINDEX},
    {"set max latency: stream 1", [](IMediaObject* o) { return o->SetInputMaxLatency(1, 0); },
     DMO_E_INVALIDSTREAMINDEX},
    {"discontinuity: stream 1", [](IMediaObject* o) { return o->Discontinuity(1); },
     DMO_E_INVALIDSTREAMINDEX},
    {"discontinuity: no types", [](IMediaObject* o) { return o->Discontinuity(0); },
     DMO_E_TYPE_NOT_SET},
    {"allocate: no types", [](IMediaObject* o) { return o->AllocateStreamingResources(); },
     DMO_E_TYPE_NOT_SET},
    {"free: nothing allocated", [](IMediaObject* o) { return o->FreeStreamingResources(); }, S_OK},
    {"flush: no types", [](IMediaObject* o) { return o->Flush(); }, S_OK},
    {"input status: index tested before pointer",
     [](IMediaObject* o) { return o->GetInputStatus(1, nullptr); }, DMO_E_INVALIDSTREAMINDEX},
    {"input status: null flags", [](IMediaObject* o) { return o->GetInputStatus(0, nullptr); },
     E_POINTER},
    {"input status: no types",
     [](IMediaObject* o) {
         DWORD flags = 0;
         return o->GetInputStatus(0, &flags);
     },
     DMO_E_TYPE_NOT_SET},
    {"process input: buffer tested before index and flags",
     [](IMediaObject* o) { return o->ProcessInput(1, nullptr, 8, 0, 0); }, E_POINTER},
    {"process input: index tested before flags",
     [](IMediaObject* o) {
         // A real buffer is needed to get past the null test. Index 1 and flag 8 are then both
         // wrong, and the index code has to win.
         CTestMediaBuffer buffer(4);
         return o->ProcessInput(1, &buffer, 8, 0, 0);
     },
     DMO_E_INVALIDSTREAMINDEX},
    {"process input: undefined flag bit",
     [](IMediaObject* o) {
         // The defined input flags are 1, 2 and 4, together 7, so 8 is the lowest bit outside
         // them.
         CTestMediaBuffer buffer(4);
         return o->ProcessInput(0, &buffer, 8, 0, 0);
     },
     E_INVALIDARG},
    {"process input: no types, refused by the allocation",
     [](IMediaObject* o) {
         // Every argument is valid, so the call gets as far as allocating the resources on demand,
         // and that step reports the missing types. The hook for it must not run.
         CTestMediaBuffer buffer(4);
         return o->ProcessInput(0, &buffer, DMO_INPUT_DATA_BUFFERF_SYNCPOINT, 0, 0);
     },
     DMO_E_TYPE_NOT_SET},
    {"process output: status tested first",
     [](IMediaObject* o) { return o->ProcessOutput(2, 2, nullptr, nullptr); }, E_POINTER},
    {"process output: two buffers",
     [](IMediaObject* o) {
         std::array<DMO_OUTPUT_DATA_BUFFER, 2> buffers{};
         DWORD status = 0;
         return o->ProcessOutput(0, 2, buffers.data(), &status);
     },
     E_INVALIDARG},
    {"process output: count tested before buffers",
     [](IMediaObject* o) {
         // Both the count and the pointer are wrong, and E_INVALIDARG shows the count is tested
         // first. The null-buffers row below has count 1 and gets E_POINTER.
         DWORD status = 0;
         return o->ProcessOutput(0, 0, nullptr, &status);
     },
     E_INVALIDARG},
    {"process output: undefined flag bit",
     [](IMediaObject* o) {
         // The one defined flag, DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER, is 1, so 2 is the
         // first undefined bit.
         DMO_OUTPUT_DATA_BUFFER buffer{};
         DWORD status = 0;
         return o->ProcessOutput(2, 1, &buffer, &status);
     },
     E_INVALIDARG},
    {"process output: null buffers",
     [](IMediaObject* o) {
         DWORD status = 0;
         return o->ProcessOutput(0, 1, nullptr, &status);
     },
     E_POINTER},
    {"process output: no types, refused by the allocation",
     [](IMediaObject* o) {
         DMO_OUTPUT_DATA_BUFFER buffer{};
         DWORD status = 0;
         return o->ProcessOutput(DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER, 1, &buffer, &status);
     },
     DMO_E_TYPE_NOT_SET},
};

} // namespace

// All rows share one object, so a refused call must leave no trace for the next. The hook total is
// cumulative: once a row reaches a hook, the rows after it fail too, and the first one reported is
// the culprit. Free and Flush succeed without a hook because nothing is allocated and nothing has
// arrived.
TEST_F(MediaObjectFrameTest, RefusesBadCallsWithTheirOwnCodeBeforeAnyHook)
{
    for (const RefusalCase& c : kRefusalsWithoutTypes) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(dmo), c.expected);
        EXPECT_EQ(object.TotalCalls(), 0u);
    }
    EXPECT_FALSE(object.TypesSet());
    EXPECT_TRUE(object.Flushed());
    EXPECT_FALSE(object.ResourcesAllocated());
}

TEST_F(MediaObjectFrameTest, StreamCountWritesNeitherCountOnANullPointer)
{
    // The 7 is a value the frame would not write, as it reports one stream each way. Trying the
    // null on either side catches a version that writes one count before it tests the other
    // pointer.
    DWORD count = 7;
    EXPECT_EQ(dmo->GetStreamCount(&count, nullptr), E_POINTER);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(dmo->GetStreamCount(nullptr, &count), E_POINTER);
    EXPECT_EQ(count, 7u);

    DWORD inputs = 0;
    DWORD outputs = 0;
    EXPECT_EQ(dmo->GetStreamCount(&inputs, &outputs), S_OK);
    EXPECT_EQ(inputs, 1u);
    EXPECT_EQ(outputs, 1u);
}

TEST_F(MediaObjectFrameTest, BothStreamInfosComeFromTheOneHook)
{
    DWORD inputFlags = 0;
    DWORD outputFlags = 0;
    EXPECT_EQ(dmo->GetInputStreamInfo(0, &inputFlags), S_OK);
    EXPECT_EQ(dmo->GetOutputStreamInfo(0, &outputFlags), S_OK);
    // The whole-samples bit 1 and the fixed-size bit 4 have the same values for input and output
    // streams, so the default streamFlags give 5 for both.
    EXPECT_EQ(inputFlags, 5u);
    EXPECT_EQ(outputFlags, 5u);
    EXPECT_EQ(object.Calls(Hook::GetStreamInfo), 2u);
}

// Each case makes one hook fail with a code of its own and expects the operation to return it.
struct PassThroughCase {
    const char* what;
    Hook hook;
    HRESULT (*call)(IMediaObject*);
};

// The hook in each row has to be one that the call in that row reaches with both types stored and
// nothing held. A flush does not meet this, since its hook waits for input to arrive, so its
// failure has a test of its own.
const PassThroughCase kPassThroughs[] = {
    {"stream info", Hook::GetStreamInfo,
     [](IMediaObject* o) {
         DWORD flags = 0;
         return o->GetOutputStreamInfo(0, &flags);
     }},
    {"input type", Hook::GetInputType,
     [](IMediaObject* o) { return o->GetInputType(0, 9, nullptr); }},
    {"output type", Hook::GetOutputType,
     [](IMediaObject* o) {
         DMO_MEDIA_TYPE type{};
         return o->GetOutputType(0, 9, &type);
     }},
    {"check input", Hook::CheckInputType,
     [](IMediaObject* o) { return o->SetInputType(0, AudioType().Get(), 0); }},
    {"check output with test only", Hook::CheckOutputType,
     [](IMediaObject* o) {
         // The check runs with the test-only flag too, and its code has to come back as it is, not
         // replaced by a general one for a refused type.
         return o->SetOutputType(0, AudioType().Get(), DMO_SET_TYPEF_TEST_ONLY);
     }},
    {"set input", Hook::SetInputType,
     [](IMediaObject* o) { return o->SetInputType(0, AudioType().Get(), 0); }},
    {"set output", Hook::SetOutputType,
     [](IMediaObject* o) { return o->SetOutputType(0, AudioType().Get(), 0); }},
    {"input size", Hook::GetInputSizeInfo,
     [](IMediaObject* o) {
         DWORD size = 0;
         DWORD lookahead = 0;
         DWORD alignment = 0;
         return o->GetInputSizeInfo(0, &size, &lookahead, &alignment);
     }},
    {"output size", Hook::GetOutputSizeInfo,
     [](IMediaObject* o) {
         DWORD size = 0;
         DWORD alignment = 0;
         return o->GetOutputSizeInfo(0, &size, &alignment);
     }},
    {"get max latency", Hook::GetInputMaxLatency,
     [](IMediaObject* o) {
         REFERENCE_TIME latency = 0;
         return o->GetInputMaxLatency(0, &latency);
     }},
    {"set max latency", Hook::SetInputMaxLatency,
     [](IMediaObject* o) { return o->SetInputMaxLatency(0, 100); }},
    {"discontinuity", Hook::Discontinuity, [](IMediaObject* o) { return o->Discontinuity(0); }},
    {"allocate", Hook::AllocateStreamingResources,
     [](IMediaObject* o) { return o->AllocateStreamingResources(); }},
    {"process input", Hook::ProcessInput,
     [](IMediaObject* o) {
         CTestMediaBuffer buffer(4);
         return o->ProcessInput(0, &buffer, 0, 0, 0);
     }},
    {"process output", Hook::ProcessOutput,
     [](IMediaObject* o) {
         DMO_OUTPUT_DATA_BUFFER buffer{};
         DWORD status = 0;
         return o->ProcessOutput(0, 1, &buffer, &status);
     }},
};

TEST(MediaObjectFrame, PassesEveryHookFailureThroughUnchanged)
{
    for (const PassThroughCase& c : kPassThroughs) {
        SCOPED_TRACE(c.what);
        // A new object for each row keeps a failure set for one hook, or resources allocated by
        // one call, out of the next row.
        CStandIn object;
        AudioType type;
        // Types are stored first, so that every operation gets as far as its hook.
        ASSERT_EQ(object.SetInputType(0, type.Get(), 0), S_OK);
        // The failure is set only after this. Set earlier, a failing check or set hook would
        // already stop the set-up for its own row.
        ASSERT_EQ(object.SetOutputType(0, type.Get(), 0), S_OK);
        object.SetResult(c.hook, kHookFailure);
        EXPECT_EQ(c.call(&object), kHookFailure);
        EXPECT_EQ(object.unlockedHookCalls, 0u) << "a hook ran without objectLock";
    }
}

TEST_F(MediaObjectFrameTest, TypeEnumerationHandsTheHookANullRecord)
{
    // Enumeration differs from GetInputCurrentType, which refuses a null record with E_POINTER:
    // here null goes to the hook, which decides what it means.
    EXPECT_EQ(dmo->GetInputType(0, 3, nullptr), S_OK);
    // This count is the proof that the hook ran, since lastTypeOut is null from the start and
    // would look the same without a call.
    EXPECT_EQ(object.Calls(Hook::GetInputType), 1u);
    EXPECT_EQ(object.lastTypeOut, nullptr);
}

TEST_F(MediaObjectFrameTest, RefusedTypeKeepsTheHookCodeAndStoresNothing)
{
    const DMO_MEDIA_TYPE video = VideoType();
    EXPECT_EQ(dmo->SetInputType(0, &video, 0), DMO_E_INVALIDTYPE);
    DMO_MEDIA_TYPE current{};
    EXPECT_EQ(dmo->GetInputCurrentType(0, &current), DMO_E_TYPE_NOT_SET);
    EXPECT_EQ(object.InputType(), nullptr);
}

// The output type can be tried while no input type is stored; the frame asks the check hook and
// puts no order on the two streams.
TEST_F(MediaObjectFrameTest, TestOnlyChecksWithoutStoring)
{
    EXPECT_EQ(dmo->SetOutputType(0, input.Get(), DMO_SET_TYPEF_TEST_ONLY), S_OK);
    EXPECT_EQ(object.Calls(Hook::CheckOutputType), 1u);
    DMO_MEDIA_TYPE current{};
    EXPECT_EQ(dmo->GetOutputCurrentType(0, &current), DMO_E_TYPE_NOT_SET);
    EXPECT_EQ(object.OutputType(), nullptr);
}

// Only a type that is stored reaches the set hooks: a test-only or a refused one must not set
// anything up. The hook sees the new type stored; its failure puts the old one back.
TEST_F(MediaObjectFrameTest, SetHooksRunOnlyForAStoredType)
{
    const DMO_MEDIA_TYPE video = VideoType();
    EXPECT_EQ(dmo->SetInputType(0, input.Get(), DMO_SET_TYPEF_TEST_ONLY), S_OK);
    EXPECT_EQ(dmo->SetInputType(0, &video, 0), DMO_E_INVALIDTYPE);
    EXPECT_EQ(dmo->SetOutputType(0, input.Get(), DMO_SET_TYPEF_TEST_ONLY), S_OK);
    EXPECT_EQ(dmo->SetOutputType(0, &video, DMO_SET_TYPEF_TEST_ONLY), DMO_E_INVALIDTYPE);
    EXPECT_EQ(object.Calls(Hook::SetInputType) + object.Calls(Hook::SetOutputType), 0u);

    // The four calls above left their checks in the log; without clearing it the exact comparison
    // would fail.
    object.log.clear();
    ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
    // The output has no type yet: updating typesSet asks whether it is optional.
    EXPECT_EQ(object.log,
              (std::vector<Hook>{Hook::CheckInputType, Hook::SetInputType, Hook::GetStreamInfo}));
    EXPECT_TRUE(object.setHookSawStoredType);
    object.log.clear();
    ASSERT_EQ(dmo->SetOutputType(0, input.Get(), 0), S_OK);
    // Both streams now have a type, so the frame no longer needs to ask whether the output is
    // optional, and GetStreamInfo is absent.
    EXPECT_EQ(object.log, (std::vector<Hook>{Hook::CheckOutputType, Hook::SetOutputType}));
    EXPECT_TRUE(object.setHookSawStoredType);
    EXPECT_TRUE(object.TypesSet());

    // The rate tells the two types apart: 96000 would remain if the failed call kept the new type,
    // 44100 if the old one was put back.
    const AudioType other(nullptr, 96000);
    object.SetResult(Hook::SetInputType, E_OUTOFMEMORY);
    EXPECT_EQ(dmo->SetInputType(0, other.Get(), 0), E_OUTOFMEMORY);
    ASSERT_NE(object.InputType(), nullptr);
    WAVEFORMATEX format{};
    // pbFormat is a byte pointer, so the block is copied into a real WAVEFORMATEX before a field
    // is read.
    std::memcpy(&format, object.InputType()->pbFormat, sizeof(format));
    EXPECT_EQ(format.nSamplesPerSec, 44100u) << "the type stored before is back";
    EXPECT_TRUE(object.TypesSet());
}

TEST_F(MediaObjectFrameTest, ClearWinsOverTestOnlyAndIgnoresTheType)
{
    ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
    ASSERT_NE(object.InputType(), nullptr);
    const DMO_MEDIA_TYPE video = VideoType(); // a type the check would refuse
    EXPECT_EQ(dmo->SetInputType(0, &video, DMO_SET_TYPEF_TEST_ONLY | DMO_SET_TYPEF_CLEAR), S_OK);
    EXPECT_EQ(object.Calls(Hook::CheckInputType), 1u) << "clearing runs no check";
    EXPECT_EQ(object.InputType(), nullptr);
    // Clearing a stream that has nothing stored is fine too.
    EXPECT_EQ(dmo->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
}

struct TypesSetCase {
    const char* what;
    bool setInput;
    bool setOutput;
    DWORD streamFlags;
    bool expected;
};

// The optional flag excuses a missing output only. The output-only row carries the flag and still
// expects false, because an input type is required in any case.
const TypesSetCase kTypesSetCases[] = {
    {"input only, output required", true, false, 5, false},
    {"input only, output optional", true, false, 5 | DMO_OUTPUT_STREAMF_OPTIONAL, true},
    {"output only", false, true, 5 | DMO_OUTPUT_STREAMF_OPTIONAL, false},
    {"both", true, true, 5, true},
};

TEST(MediaObjectFrame, TypesSetFollowsTheStoredTypesAndTheOptionalFlag)
{
    for (const TypesSetCase& c : kTypesSetCases) {
        SCOPED_TRACE(c.what);
        CStandIn object;
        // This has to precede the Set calls, since the frame works out TypesSet while a type is
        // being set.
        object.streamFlags = c.streamFlags;
        AudioType type;
        // The output goes first, so the row with both types also shows that the order of the two
        // calls does not matter.
        if (c.setOutput) { ASSERT_EQ(object.SetOutputType(0, type.Get(), 0), S_OK); }
        if (c.setInput) { ASSERT_EQ(object.SetInputType(0, type.Get(), 0), S_OK); }
        EXPECT_EQ(object.TypesSet(), c.expected);
        // Whatever made it true, clearing the input makes it false.
        ASSERT_EQ(object.SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
        EXPECT_FALSE(object.TypesSet());
    }
}

TEST_F(MediaObjectFrameTest, OptionalOutputAsksTheHookAboutTheOutputStream)
{
    object.streamFlags = 5 | DMO_OUTPUT_STREAMF_OPTIONAL;
    ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
    EXPECT_TRUE(object.TypesSet());
    // One call came from SetInputType, and reading TypesSet added none: the frame keeps the answer
    // and does not ask again on each read. A change in the hook's answer therefore shows only
    // after a type is set again.
    EXPECT_EQ(object.Calls(Hook::GetStreamInfo), 1u);
    // A failing stream-info hook counts as a required output.
    object.SetResult(Hook::GetStreamInfo, E_FAIL);
    ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
    EXPECT_FALSE(object.TypesSet());
}

TEST_F(MediaObjectFrameTest, OnlyAnInputTypeReachesTheInputSizeButNotTheOutputSize)
{
    ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
    DWORD size = 0;
    // Starts at 1 because the hook answers 0; a zero start would hide a value that was never
    // written.
    DWORD lookahead = 1;
    DWORD alignment = 0;
    EXPECT_EQ(dmo->GetInputSizeInfo(0, &size, &lookahead, &alignment), S_OK);
    EXPECT_EQ(size, 256u);
    EXPECT_EQ(lookahead, 0u);
    EXPECT_EQ(alignment, 4u);
    EXPECT_EQ(dmo->GetOutputSizeInfo(0, &size, &alignment), DMO_E_TYPE_NOT_SET);
    EXPECT_EQ(object.Calls(Hook::GetOutputSizeInfo), 0u);
}

TEST_F(MediaObjectFrameTest, CurrentTypeIsADeepCopyWithItsOwnReference)
{
    // A local, so it is gone before the fixture's object. The type that refers to it has to be
    // replaced or cleared before the test ends, or the frame would later release a dead object.
    // The count goes 1, 2 when stored, 3 with the caller's copy, 2 once that is freed, and the
    // same again for the second copy, then 1 after the replacement.
    CCountedUnknown unknown;
    const AudioType withUnknown(&unknown, 48000);
    ASSERT_EQ(dmo->SetInputType(0, withUnknown.Get(), 0), S_OK);
    EXPECT_EQ(unknown.count, 2u) << "the stored type holds one reference";
    ASSERT_NE(object.InputType(), nullptr);
    EXPECT_NE(object.InputType()->pbFormat, withUnknown.type.pbFormat) << "stored, not borrowed";

    DMO_MEDIA_TYPE current{};
    ASSERT_EQ(dmo->GetInputCurrentType(0, &current), S_OK);
    EXPECT_EQ(unknown.count, 3u);
    ASSERT_EQ(current.cbFormat, sizeof(WAVEFORMATEX));
    // The caller gets a block of its own. If it shared the stored one, the MoFreeMediaType call
    // below would free memory the frame still uses.
    EXPECT_NE(current.pbFormat, object.InputType()->pbFormat);
    EXPECT_EQ(std::memcmp(current.pbFormat, &withUnknown.format, sizeof(WAVEFORMATEX)), 0);
    EXPECT_TRUE(IsEqualGUID(current.subtype, MEDIASUBTYPE_PCM));
    // This frees the format block and releases pUnk but leaves the record itself, so the same
    // local can receive the next copy.
    ASSERT_EQ(MoFreeMediaType(&current), S_OK);

    // The stored type survives the caller freeing its copy.
    ASSERT_EQ(dmo->GetInputCurrentType(0, &current), S_OK);
    WAVEFORMATEX format{};
    std::memcpy(&format, current.pbFormat, sizeof(format));
    EXPECT_EQ(format.nSamplesPerSec, 48000u);
    ASSERT_EQ(MoFreeMediaType(&current), S_OK);

    // Replacing and clearing give the stored references back.
    ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
    EXPECT_EQ(unknown.count, 1u);
}

TEST(MediaObjectFrame, DestructionReleasesTheStoredTypes)
{
    CCountedUnknown unknown;
    {
        CStandIn object;
        const AudioType withUnknown(&unknown);
        ASSERT_EQ(object.SetInputType(0, withUnknown.Get(), 0), S_OK);
        ASSERT_EQ(object.SetOutputType(0, withUnknown.Get(), 0), S_OK);
        EXPECT_EQ(unknown.count, 3u);
    }
    EXPECT_EQ(unknown.count, 1u);
}

TEST_F(MediaObjectFrameTest, FailedCopyKeepsThePreviousType)
{
    if (!FailTaskMemAllocations(0)) {
        GTEST_SKIP() << "the system allocator cannot be made to fail";
    }
    ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
    const AudioType other(nullptr, 96000);
    // The failure is armed only once the first type is stored and the second is built, so it falls
    // on the frame's copy of the second type. The check and the copy both have to be done before
    // the old type is given up.
    ASSERT_TRUE(FailTaskMemAllocations(1));
    EXPECT_EQ(dmo->SetInputType(0, other.Get(), 0), E_OUTOFMEMORY);
    ASSERT_NE(object.InputType(), nullptr);
    WAVEFORMATEX format{};
    std::memcpy(&format, object.InputType()->pbFormat, sizeof(format));
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
}

// Resources are allocated and an input is held, so a flush or a free would have something to do
// and would show in the counts. Replacing a type leaves streaming state alone; clearing one,
// tested further down, does not.
TEST_F(MediaObjectFrameTest, SettingTypesNeverFlushesOrFrees)
{
    SetBothTypes();
    ASSERT_EQ(dmo->AllocateStreamingResources(), S_OK);
    FeedInput();
    ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
    ASSERT_EQ(dmo->SetOutputType(0, input.Get(), 0), S_OK);
    EXPECT_EQ(object.Calls(Hook::Flush), 0u);
    EXPECT_EQ(object.Calls(Hook::FreeStreamingResources), 0u);
    EXPECT_TRUE(object.ResourcesAllocated());
}

// The frame keeps a flushed state that is true at construction, turns false with an accepted input
// and true again with Flush. The hook runs only while it is false, so three flushes around one
// input make one call.
TEST_F(MediaObjectFrameTest, FlushRunsTheHookOnceUntilInputArrives)
{
    SetBothTypes();
    EXPECT_EQ(dmo->Flush(), S_OK);
    EXPECT_EQ(object.Calls(Hook::Flush), 0u) << "nothing arrived since construction";
    FeedInput();
    EXPECT_FALSE(object.Flushed());
    EXPECT_EQ(dmo->Flush(), S_OK);
    EXPECT_EQ(dmo->Flush(), S_OK);
    EXPECT_EQ(object.Calls(Hook::Flush), 1u);
    EXPECT_TRUE(object.Flushed());
}

TEST_F(MediaObjectFrameTest, FailedFlushStillCountsAsFlushed)
{
    SetBothTypes();
    FeedInput();
    object.SetResult(Hook::Flush, kHookFailure);
    EXPECT_EQ(dmo->Flush(), kHookFailure);
    // The hook would still fail if it ran, so S_OK here shows that it was not called again: a
    // failed flush is reported once and not retried.
    EXPECT_EQ(dmo->Flush(), S_OK);
    EXPECT_EQ(object.Calls(Hook::Flush), 1u);
}

TEST_F(MediaObjectFrameTest, ProcessCallsAllocateTheResourcesOnce)
{
    SetBothTypes();
    FeedInput();
    EXPECT_EQ(object.Calls(Hook::AllocateStreamingResources), 1u);
    EXPECT_TRUE(object.ResourcesAllocated());
    // The record has a null pBuffer. The frame insists on the array pointer alone and leaves a
    // missing buffer inside it to the hook.
    DMO_OUTPUT_DATA_BUFFER buffer{};
    DWORD status = 0;
    EXPECT_EQ(dmo->ProcessOutput(0, 1, &buffer, &status), S_OK);
    EXPECT_EQ(dmo->AllocateStreamingResources(), S_OK);
    EXPECT_EQ(object.Calls(Hook::AllocateStreamingResources), 1u);

    // Freeing flushes without marking the object flushed, and the next call allocates afresh.
    object.log.clear();
    EXPECT_EQ(dmo->FreeStreamingResources(), S_OK);
    EXPECT_EQ(object.log, (std::vector<Hook>{Hook::Flush, Hook::FreeStreamingResources}));
    EXPECT_FALSE(object.Flushed());
    EXPECT_FALSE(object.ResourcesAllocated());
    EXPECT_EQ(dmo->ProcessOutput(0, 1, &buffer, &status), S_OK);
    // The total of 2 is the first on-demand allocation plus the one after the free; the explicit
    // call in between found the resources in place and ran no hook.
    EXPECT_EQ(object.Calls(Hook::AllocateStreamingResources), 2u);
}

TEST_F(MediaObjectFrameTest, FailedAllocationStopsTheProcessCallAndIsRetried)
{
    SetBothTypes();
    // The allocation comes before the input is handed on, so its failure has to return straight
    // away. It must also leave the allocated state false, or the second ProcessInput would run
    // without resources instead of trying again.
    object.SetResult(Hook::AllocateStreamingResources, E_OUTOFMEMORY);
    CTestMediaBuffer buffer(16);
    EXPECT_EQ(dmo->ProcessInput(0, &buffer, 0, 0, 0), E_OUTOFMEMORY);
    EXPECT_EQ(object.Calls(Hook::ProcessInput), 0u);
    EXPECT_TRUE(object.Flushed()) << "refused input is no input";
    EXPECT_FALSE(object.ResourcesAllocated());

    object.SetResult(Hook::AllocateStreamingResources, S_OK);
    EXPECT_EQ(dmo->ProcessInput(0, &buffer, 0, 0, 0), S_OK);
    EXPECT_EQ(object.Calls(Hook::AllocateStreamingResources), 2u);
}

TEST_F(MediaObjectFrameTest, ClearingATypeFlushesAndFreesOnce)
{
    SetBothTypes();
    FeedInput();
    object.log.clear();
    EXPECT_EQ(dmo->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
    // The order matters. The frame first asks whether the output may be missing; as it is
    // required, the types no longer count as set, and only then does it flush and free.
    EXPECT_EQ(object.log,
              (std::vector<Hook>{Hook::GetStreamInfo, Hook::Flush, Hook::FreeStreamingResources}));
    EXPECT_FALSE(object.ResourcesAllocated());
    EXPECT_EQ(dmo->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
    EXPECT_EQ(dmo->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
    // The second clear of the output and the clear of the input find no resources left, so neither
    // hook runs again and the counts stay at 1.
    EXPECT_EQ(object.Calls(Hook::Flush), 1u);
    EXPECT_EQ(object.Calls(Hook::FreeStreamingResources), 1u);
}

// The counterpart of the required output: with the optional bit the types still count as set after
// the clear, so the stream can go on and its resources must stay.
TEST_F(MediaObjectFrameTest, ClearingAnOptionalOutputKeepsTheResources)
{
    object.streamFlags = 5 | DMO_OUTPUT_STREAMF_OPTIONAL;
    SetBothTypes();
    ASSERT_EQ(dmo->AllocateStreamingResources(), S_OK);
    EXPECT_EQ(dmo->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
    EXPECT_TRUE(object.TypesSet());
    EXPECT_TRUE(object.ResourcesAllocated());
    EXPECT_EQ(object.Calls(Hook::FreeStreamingResources), 0u);
}

TEST_F(MediaObjectFrameTest, HeldInputRefusesInputAndDiscontinuity)
{
    SetBothTypes();
    FeedInput();
    CTestMediaBuffer second(16);
    EXPECT_EQ(dmo->ProcessInput(0, &second, 0, 0, 0), DMO_E_NOTACCEPTING);
    EXPECT_EQ(dmo->Discontinuity(0), DMO_E_NOTACCEPTING);
    EXPECT_EQ(object.Calls(Hook::ProcessInput), 1u);
    EXPECT_EQ(object.Calls(Hook::Discontinuity), 0u);
    // Starts non-zero so that the zero is seen to be written. A full object is not an error for
    // GetInputStatus: it returns S_OK and leaves out DMO_INPUT_STATUSF_ACCEPT_DATA.
    DWORD flags = 0xFF;
    EXPECT_EQ(dmo->GetInputStatus(0, &flags), S_OK);
    EXPECT_EQ(flags, 0u);

    // Draining the output lets the next input in.
    DMO_OUTPUT_DATA_BUFFER buffer{};
    DWORD status = 0;
    ASSERT_EQ(dmo->ProcessOutput(0, 1, &buffer, &status), S_OK);
    EXPECT_EQ(dmo->GetInputStatus(0, &flags), S_OK);
    EXPECT_EQ(flags, DMO_INPUT_STATUSF_ACCEPT_DATA);
    EXPECT_EQ(dmo->Discontinuity(0), S_OK);
    EXPECT_EQ(dmo->ProcessInput(0, &second, 0, 0, 0), S_OK);
}

TEST_F(MediaObjectFrameTest, ProcessInputHandsAllFiveArgumentsOn)
{
    SetBothTypes();
    CTestMediaBuffer buffer(16);
    const DWORD flags = DMO_INPUT_DATA_BUFFERF_SYNCPOINT | DMO_INPUT_DATA_BUFFERF_TIME |
                        DMO_INPUT_DATA_BUFFERF_TIMELENGTH;
    // The time stamp is above 4294967295, so passing it through 32 bits would change it. The
    // negative length shows that the sign survives and that the frame does not judge times, and
    // the flags are all three defined bits, 7.
    ASSERT_EQ(dmo->ProcessInput(0, &buffer, flags, 123456789012LL, -5), S_OK);
    EXPECT_EQ(object.lastInputBuffer, &buffer);
    EXPECT_EQ(object.lastFlags, flags);
    EXPECT_EQ(object.lastTimeStamp, 123456789012LL);
    EXPECT_EQ(object.lastTimeLength, -5);
}

TEST_F(MediaObjectFrameTest, StatusWordsAreZeroedBeforeTheWork)
{
    // Refused under the lock: the status outputs are already zero.
    DWORD flags = 0xFFFFFFFF;
    EXPECT_EQ(dmo->GetInputStatus(0, &flags), DMO_E_TYPE_NOT_SET);
    EXPECT_EQ(flags, 0u);
    DMO_OUTPUT_DATA_BUFFER buffer = sorvex::test::MakeOutputRecord(nullptr);
    DWORD status = 0xFFFFFFFF;
    EXPECT_EQ(dmo->ProcessOutput(0, 1, &buffer, &status), DMO_E_TYPE_NOT_SET);
    EXPECT_EQ(status, 0u);

    // Accepted: the hook sees the buffer's status word zeroed and gets the caller's arguments.
    SetBothTypes();
    // The record and the status are filled in again because the refused call has already zeroed
    // the status, and leftovers from it would prove nothing about this call.
    buffer = sorvex::test::MakeOutputRecord(nullptr);
    status = 0xFFFFFFFF;
    ASSERT_EQ(dmo->ProcessOutput(DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER, 1, &buffer, &status),
              S_OK);
    EXPECT_EQ(object.statusSeenByHook, 0u);
    EXPECT_EQ(object.lastFlags, DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER);
    EXPECT_EQ(object.lastBufferCount, 1u);
    // The address is compared because the hook has to write into the caller's own variable, not
    // into a copy the frame might forget to hand back.
    EXPECT_EQ(object.lastStatus, &status);
    EXPECT_EQ(status, 0u);
}

TEST_F(MediaObjectFrameTest, LockIsRecursiveOnTheCallingThread)
{
    // Each operation below takes objectLock again; a non-recursive lock would hang here.
    ASSERT_EQ(dmo->Lock(1), S_OK);
    // A non-zero argument enters and zero leaves, so the lock is now held twice and needs the two
    // Lock(0) calls below. The operations in between add and remove levels of their own on top.
    ASSERT_EQ(dmo->Lock(TRUE), S_OK);
    SetBothTypes();
    DWORD inputs = 0;
    DWORD outputs = 0;
    EXPECT_EQ(dmo->GetStreamCount(&inputs, &outputs), S_OK);
    FeedInput();
    EXPECT_EQ(dmo->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
    EXPECT_EQ(dmo->Lock(0), S_OK);
    EXPECT_EQ(dmo->Lock(0), S_OK);
    // Left as often as entered: the lock is free again.
    EXPECT_EQ(dmo->GetStreamCount(&inputs, &outputs), S_OK);
}

// The starting values are chosen to reveal a write: the data is 0x5A although the call asks for
// zero output, the clone pointer already holds the interface, and the latency is 77. The null
// clone pointer gets E_NOTIMPL too, so no argument is tested first.
TEST_F(MediaObjectFrameTest, InPlaceOperationsAreNotImplementedAndTouchNothing)
{
    IMediaObjectInPlace* inPlace = &object;
    std::array<BYTE, 8> data{};
    data.fill(0x5A);
    EXPECT_EQ(inPlace->Process(static_cast<ULONG>(data.size()), data.data(), 0, DMO_INPLACE_ZERO),
              E_NOTIMPL);
    EXPECT_EQ(data[0], 0x5A);
    IMediaObjectInPlace* clone = inPlace;
    EXPECT_EQ(inPlace->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(clone, inPlace);
    REFERENCE_TIME latency = 77;
    EXPECT_EQ(inPlace->GetLatency(&latency), E_NOTIMPL);
    EXPECT_EQ(latency, 77);
    EXPECT_EQ(inPlace->Clone(nullptr), E_NOTIMPL);
    EXPECT_EQ(object.TotalCalls(), 0u);
}
