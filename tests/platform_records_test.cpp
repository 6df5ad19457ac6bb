// Layout of the published records that cross the component boundary, and the Mo* helpers.
#include "platform/failure_injection.h"
#include "platform/platform.h"
#include "tools/support/test_media_buffer.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace
{

// Only the records that hold pointers change size with the target, so their tables pick the
// expected numbers by this flag. The other records have one layout everywhere.
constexpr bool kWidePointers = sizeof(void*) == 8;

// One row of a layout table: the measured value beside the published one. The rows labelled "size"
// put a sizeof in `offset`, so the same loop checks offsets and whole sizes.
struct FieldCase {
    const char* field;
    std::size_t offset;
    std::size_t expected;
};

// The array arrives as a plain pointer, so the caller has to pass its length. The checks are
// EXPECTs, so one run reports every wrong field instead of stopping at the first.
void ExpectOffsets(const FieldCase* cases, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        // Without the trace a failure would show two bare numbers and not say which field they
        // belong to.
        SCOPED_TRACE(cases[i].field);
        EXPECT_EQ(cases[i].offset, cases[i].expected);
    }
}

} // namespace

TEST(PlatformRecords, WaveFormatExHasThePublishedLayout)
{
    // The last field starts at 16 and takes two bytes. Ordinary alignment for the four-byte
    // members would round the size up to 20, so 18 holds only while the record is packed.
    EXPECT_EQ(sizeof(WAVEFORMATEX), 18u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nChannels), 2u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nSamplesPerSec), 4u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nAvgBytesPerSec), 8u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nBlockAlign), 12u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, wBitsPerSample), 14u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, cbSize), 16u);
}

TEST(PlatformRecords, WaveFormatExtensibleHasThePublishedLayout)
{
    // Samples must start at 18, right where the WAVEFORMATEX part ends, with no padding between.
    // The rest follows without gaps: 18 + 2 = 20, 20 + 4 = 24, and 24 + 16 for the GUID = 40.
    const FieldCase cases[] = {
        {"Samples", offsetof(WAVEFORMATEXTENSIBLE, Samples), 18},
        {"dwChannelMask", offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask), 20},
        {"SubFormat", offsetof(WAVEFORMATEXTENSIBLE, SubFormat), 24},
        {"size", sizeof(WAVEFORMATEXTENSIBLE), 40},
    };
    ExpectOffsets(cases, std::size(cases));
    // The three names of the samples word share its two bytes.
    WAVEFORMATEXTENSIBLE format{};
    format.Samples.wValidBitsPerSample = 20;
    EXPECT_EQ(format.Samples.wReserved, 20);
}

TEST(PlatformRecords, GuidFieldsAreLaidOutInPublishedOrder)
{
    const FieldCase cases[] = {
        {"Data2", offsetof(GUID, Data2), 4},
        {"Data3", offsetof(GUID, Data3), 6},
        {"Data4", offsetof(GUID, Data4), 8},
        {"size", sizeof(GUID), 16},
    };
    ExpectOffsets(cases, std::size(cases));
    // Written out, the PCM subtype starts with its format tag in little-endian order.
    std::array<uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &KSDATAFORMAT_SUBTYPE_PCM, bytes.size());
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[1], 0x00);
    // The last byte belongs to Data4, which is a byte array, so it stays in written order whatever
    // the byte order of the integer fields.
    EXPECT_EQ(bytes[15], 0x71);
}

TEST(PlatformRecords, DmoMediaTypeHasThePublishedLayout)
{
    // formattype ends at 44 + 16 = 60. A four-byte pointer fits there at once, while an eight-byte
    // one is pushed to 64. On wide targets cbFormat at 72 is also followed by four bytes of
    // padding, which puts pbFormat at 80 and the end at 88.
    const FieldCase cases[] = {
        {"subtype", offsetof(DMO_MEDIA_TYPE, subtype), 16},
        {"bFixedSizeSamples", offsetof(DMO_MEDIA_TYPE, bFixedSizeSamples), 32},
        {"bTemporalCompression", offsetof(DMO_MEDIA_TYPE, bTemporalCompression), 36},
        {"lSampleSize", offsetof(DMO_MEDIA_TYPE, lSampleSize), 40},
        {"formattype", offsetof(DMO_MEDIA_TYPE, formattype), 44},
        {"pUnk", offsetof(DMO_MEDIA_TYPE, pUnk), kWidePointers ? 64u : 60u},
        {"cbFormat", offsetof(DMO_MEDIA_TYPE, cbFormat), kWidePointers ? 72u : 64u},
        {"pbFormat", offsetof(DMO_MEDIA_TYPE, pbFormat), kWidePointers ? 80u : 68u},
        {"size", sizeof(DMO_MEDIA_TYPE), kWidePointers ? 88u : 72u},
    };
    ExpectOffsets(cases, std::size(cases));
}

TEST(PlatformRecords, OutputDataBufferHasThePublishedLayout)
{
    // The buffer pointer comes first, so dwStatus sits at the pointer's size. With wide pointers
    // the status ends at 12 and the 64-bit timestamp moves up to 16; with narrow ones it ends at 8
    // and needs no padding.
    const FieldCase cases[] = {
        {"dwStatus", offsetof(DMO_OUTPUT_DATA_BUFFER, dwStatus), kWidePointers ? 8u : 4u},
        {"rtTimestamp", offsetof(DMO_OUTPUT_DATA_BUFFER, rtTimestamp), kWidePointers ? 16u : 8u},
        {"rtTimelength", offsetof(DMO_OUTPUT_DATA_BUFFER, rtTimelength), kWidePointers ? 24u : 16u},
        {"size", sizeof(DMO_OUTPUT_DATA_BUFFER), kWidePointers ? 32u : 24u},
    };
    ExpectOffsets(cases, std::size(cases));
}

TEST(PlatformRecords, ResultCodesHaveThePublishedValues)
{
    struct CodeCase {
        const char* name;
        HRESULT code;
        // Kept unsigned because HRESULT is a signed 32-bit type and these codes have the top bit
        // set. The check casts the code to match.
        uint32_t expected;
    };
    const CodeCase cases[] = {
        {"E_POINTER", E_POINTER, 0x80004003u},
        {"E_INVALIDARG", E_INVALIDARG, 0x80070057u},
        {"E_OUTOFMEMORY", E_OUTOFMEMORY, 0x8007000Eu},
        {"DMO_E_INVALIDSTREAMINDEX", DMO_E_INVALIDSTREAMINDEX, 0x80040201u},
        {"DMO_E_INVALIDTYPE", DMO_E_INVALIDTYPE, 0x80040202u},
        {"DMO_E_TYPE_NOT_SET", DMO_E_TYPE_NOT_SET, 0x80040203u},
        {"DMO_E_NOTACCEPTING", DMO_E_NOTACCEPTING, 0x80040204u},
        {"DMO_E_TYPE_NOT_ACCEPTED", DMO_E_TYPE_NOT_ACCEPTED, 0x80040205u},
        {"DMO_E_NO_MORE_ITEMS", DMO_E_NO_MORE_ITEMS, 0x80040206u},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<uint32_t>(c.code), c.expected);
        EXPECT_TRUE(FAILED(c.code));
    }
    // S_FALSE is a success code that differs from S_OK, so success has to be judged by the sign
    // and not by comparing with S_OK.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

TEST(PlatformRecords, SpeakerBitsRunInPublishedOrder)
{
    // The position in this array is the expected bit number, so the order of the entries is itself
    // the test. SPEAKER_LOW_FREQUENCY at index 3 must be 0x8, and SPEAKER_TOP_BACK_RIGHT at index
    // 17 must be 0x20000.
    const DWORD bits[] = {
        SPEAKER_FRONT_LEFT,
        SPEAKER_FRONT_RIGHT,
        SPEAKER_FRONT_CENTER,
        SPEAKER_LOW_FREQUENCY,
        SPEAKER_BACK_LEFT,
        SPEAKER_BACK_RIGHT,
        SPEAKER_FRONT_LEFT_OF_CENTER,
        SPEAKER_FRONT_RIGHT_OF_CENTER,
        SPEAKER_BACK_CENTER,
        SPEAKER_SIDE_LEFT,
        SPEAKER_SIDE_RIGHT,
        SPEAKER_TOP_CENTER,
        SPEAKER_TOP_FRONT_LEFT,
        SPEAKER_TOP_FRONT_CENTER,
        SPEAKER_TOP_FRONT_RIGHT,
        SPEAKER_TOP_BACK_LEFT,
        SPEAKER_TOP_BACK_CENTER,
        SPEAKER_TOP_BACK_RIGHT,
    };
    for (std::size_t i = 0; i < std::size(bits); ++i) {
        EXPECT_EQ(bits[i], DWORD{1} << i) << "speaker bit " << i;
    }
}

namespace
{

using sorvex::test::CCountedUnknown;

// A type with a four-byte format block and a counted pUnk.
DMO_MEDIA_TYPE MakeType(CCountedUnknown& unknown, std::array<BYTE, 4>& format)
{
    DMO_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.lSampleSize = 4;
    type.formattype = FORMAT_WaveFormatEx;
    // Stored without taking a reference, and pbFormat below points into the caller's array. The
    // result only borrows both, so it may be copied from but must not go to MoFreeMediaType, and
    // both arguments must outlive it.
    type.pUnk = &unknown;
    type.cbFormat = static_cast<ULONG>(format.size());
    type.pbFormat = format.data();
    return type;
}

} // namespace

TEST(MediaTypeHelpers, CopyIsDeepAndFreeReleasesTheCopy)
{
    CCountedUnknown unknown;
    std::array<BYTE, 4> format = {1, 2, 3, 4};
    const DMO_MEDIA_TYPE source = MakeType(unknown, format);

    DMO_MEDIA_TYPE copy{};
    ASSERT_EQ(MoCopyMediaType(&copy, &source), S_OK);
    EXPECT_EQ(unknown.count, 2u) << "the copy holds its own reference";
    ASSERT_NE(copy.pbFormat, nullptr);
    EXPECT_NE(copy.pbFormat, format.data()) << "the copy has its own format block";
    // Changed after the copy was made, so a shared block would show 9 where the copy must still
    // read 1.
    format[0] = 9;
    EXPECT_EQ(copy.pbFormat[0], 1) << "a change to the source must not show in the copy";
    EXPECT_EQ(copy.cbFormat, 4u);
    EXPECT_TRUE(IsEqualGUID(copy.formattype, FORMAT_WaveFormatEx));

    ASSERT_EQ(MoFreeMediaType(&copy), S_OK);
    EXPECT_EQ(unknown.count, 1u);
    EXPECT_EQ(copy.pbFormat, nullptr);
    if (!kSystemRuntime) {
        EXPECT_EQ(copy.cbFormat, 0u) << "the stand-in also clears the size; msdmo leaves it";
    }
    EXPECT_EQ(copy.pUnk, nullptr);
    EXPECT_TRUE(IsEqualGUID(copy.majortype, MEDIATYPE_Audio)) << "free leaves the GUIDs";
    // A freed record frees again harmlessly: owners may free on every path.
    EXPECT_EQ(MoFreeMediaType(&copy), S_OK);
}

TEST(MediaTypeHelpers, InitZeroesTheRecordAndGivesItAFormatBlock)
{
    DMO_MEDIA_TYPE type;
    // Filled with junk first, so the zeros and nulls checked below can only come from the init
    // call.
    std::memset(&type, 0xA5, sizeof(type));
    ASSERT_EQ(MoInitMediaType(&type, 40), S_OK);
    EXPECT_EQ(type.cbFormat, 40u);
    ASSERT_NE(type.pbFormat, nullptr);
    EXPECT_EQ(type.pUnk, nullptr);
    EXPECT_TRUE(IsEqualGUID(type.majortype, GUID{}));
    EXPECT_EQ(type.lSampleSize, 0u);
    std::memset(type.pbFormat, 0, type.cbFormat); // the whole block is writable
    EXPECT_EQ(MoFreeMediaType(&type), S_OK);

    // The record was freed before this second init. Init starts from whatever bytes are there, as
    // the junk above shows, so it cannot release an old block itself. A size of zero succeeds and
    // gives no block.
    ASSERT_EQ(MoInitMediaType(&type, 0), S_OK);
    EXPECT_EQ(type.pbFormat, nullptr);
    EXPECT_EQ(type.cbFormat, 0u);
}

TEST(MediaTypeHelpers, NullRecordsAreRefused)
{
    DMO_MEDIA_TYPE type{};
    EXPECT_EQ(MoInitMediaType(nullptr, 4), E_POINTER);
    EXPECT_EQ(MoCopyMediaType(nullptr, &type), E_POINTER);
    EXPECT_EQ(MoCopyMediaType(&type, nullptr), E_POINTER);
    EXPECT_EQ(MoFreeMediaType(nullptr), E_POINTER);
}

TEST(MediaTypeHelpers, FailedAllocationsLeaveEmptyRecords)
{
    // Called with 0 just for its answer: false means failures cannot be injected in this build,
    // and the test has nothing to check.
    if (!FailTaskMemAllocations(0)) {
        GTEST_SKIP() << "the system allocator cannot be made to fail";
    }
    DMO_MEDIA_TYPE type;
    std::memset(&type, 0xA5, sizeof(type));
    ASSERT_TRUE(FailTaskMemAllocations(1));
    EXPECT_EQ(MoInitMediaType(&type, 16), E_OUTOFMEMORY);
    EXPECT_EQ(type.pbFormat, nullptr);
    EXPECT_EQ(type.cbFormat, 0u);

    CCountedUnknown unknown;
    std::array<BYTE, 4> format = {1, 2, 3, 4};
    const DMO_MEDIA_TYPE source = MakeType(unknown, format);
    DMO_MEDIA_TYPE copy{};
    // Armed again right before the call under test, since the first failure was meant for the init
    // above.
    ASSERT_TRUE(FailTaskMemAllocations(1));
    EXPECT_EQ(MoCopyMediaType(&copy, &source), E_OUTOFMEMORY);
    EXPECT_EQ(copy.pbFormat, nullptr);
    EXPECT_EQ(copy.pUnk, nullptr);
    EXPECT_EQ(unknown.count, 1u) << "a failed copy takes no reference";
    // The caller may run its usual cleanup after a failed copy; the unchanged count below shows
    // that nothing is released twice.
    EXPECT_EQ(MoFreeMediaType(&copy), S_OK);
    EXPECT_EQ(unknown.count, 1u);
}

TEST(MediaTypeHelpers, CopyRefusesAFormatSizeWithoutABlock)
{
    if (kSystemRuntime) {
        GTEST_SKIP() << "msdmo copies a size without a block as it stands; the stand-in refuses";
    }
    DMO_MEDIA_TYPE source{};
    // pbFormat stays null from the zero initialisation, so the record promises 18 bytes that are
    // not there.
    source.cbFormat = 18;
    DMO_MEDIA_TYPE copy{};
    EXPECT_EQ(MoCopyMediaType(&copy, &source), E_POINTER);
    EXPECT_EQ(copy.cbFormat, 0u);
    EXPECT_EQ(copy.pbFormat, nullptr);
}

namespace
{

// Whether another thread can enter the section now; it asks without waiting and leaves again.
bool OtherThreadGetsIn(CRITICAL_SECTION& section)
{
    BOOL entered = FALSE;
    // The question needs a second thread because the section is recursive: asked on the owner's
    // thread, it would succeed even while held.
    std::thread other([&] {
        entered = TryEnterCriticalSection(&section);
        if (entered != FALSE) { LeaveCriticalSection(&section); }
    });
    // The lambda writes `entered` by reference, so the join must come before the read and before
    // the variable goes out of scope.
    other.join();
    return entered != FALSE;
}

} // namespace

TEST(CriticalSection, IsRecursiveOnOneThread)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    {
        CLockGuard outer(section);
        // Asked without waiting first, so a section that is not recursive fails here instead of
        // hanging in the nested guard.
        const BOOL again = TryEnterCriticalSection(&section);
        EXPECT_NE(again, FALSE) << "the owner cannot enter again";
        if (again != FALSE) {
            // Gives back the trial entry, so that only the two guards hold the section and their
            // exits leave it free.
            LeaveCriticalSection(&section);
            CLockGuard inner(section);
            EXPECT_FALSE(OtherThreadGetsIn(section));
        }
    }
    EXPECT_TRUE(OtherThreadGetsIn(section)) << "both guards have left";
    DeleteCriticalSection(&section);
}

TEST(CriticalSection, ExcludesOtherThreadsUntilLeftAsOftenAsEntered)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EXPECT_TRUE(OtherThreadGetsIn(section));
    EnterCriticalSection(&section);
    // The depth is now two. The first leave brings it to one, which still shuts others out, and
    // the second to zero, which lets them in.
    EXPECT_TRUE(TryEnterCriticalSection(&section)) << "the owner enters again without waiting";
    LeaveCriticalSection(&section);
    EXPECT_FALSE(OtherThreadGetsIn(section)) << "still held once";
    LeaveCriticalSection(&section);
    EXPECT_TRUE(OtherThreadGetsIn(section));
    DeleteCriticalSection(&section);
}

TEST(Interlocked, CountsReturnTheNewValue)
{
    LONG volatile count = 0;
    EXPECT_EQ(InterlockedIncrement(&count), 1);
    EXPECT_EQ(InterlockedIncrement(&count), 2);
    EXPECT_EQ(InterlockedDecrement(&count), 1);
    // The call that removes the last count sees 0 in its own result, so a reference count can
    // decide on deletion without reading the variable again.
    EXPECT_EQ(InterlockedDecrement(&count), 0);
}
