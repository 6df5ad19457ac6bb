// A media object aggregated into a test outer object through libsorvex.so's class factory: the
// refused request, the wrapper's own count, delegation of every IUnknown call on the contained
// interfaces to the outer object, IMarshal in the aggregate, and destruction.
#include "tests/support/library_host.h"

namespace sorvex::test
{
namespace
{

class LibraryAggregation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(library.Loaded());
        factory = library.Factory();
        ASSERT_NE(factory, nullptr);
    }
    void TearDown() override
    {
        if (inner != nullptr) { EXPECT_EQ(inner->Release(), 0u) << "a wrapper reference leaked"; }
        if (factory != nullptr) { factory->Release(); }
        EXPECT_EQ(outer.count.load(), 1u) << "the outer object's count is as it was";
        EXPECT_EQ(library.canUnloadNow(), S_OK) << "something still holds the module";
    }

    // Creates the aggregated object; the outer object then holds its inner IUnknown.
    void Aggregate()
    {
        void* out = nullptr;
        ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &out), S_OK);
        inner = static_cast<IUnknown*>(out);
        outer.inner = inner;
    }

    // A contained interface, taken through the inner IUnknown (which counts on the outer one).
    template <class I> I* Contained(const IID& iid)
    {
        void* out = nullptr;
        EXPECT_EQ(inner->QueryInterface(iid, &out), S_OK);
        return static_cast<I*>(out);
    }

    CLibrary library{SORVEX_LIBRARY};
    IClassFactory* factory = nullptr;
    COuterObject outer;
    IUnknown* inner = nullptr;
};

TEST_F(LibraryAggregation, OnlyIUnknownMayBeAskedWithAnOuterObject)
{
    for (const IID* iid :
         {&IID_IMediaObject, &IID_ISurroundDecoderSettings, &IID_IMarshal, &IID_IClassFactory}) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory->CreateInstance(&outer, *iid, &out), CLASS_E_NOAGGREGATION);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(outer.queryCalls.load(), 0u);
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(LibraryAggregation, TheWrapperHasItsOwnCount)
{
    Aggregate();
    EXPECT_EQ(outer.count.load(), 1u) << "creation takes no reference on the outer object";
    EXPECT_EQ(inner->AddRef(), 2u);
    EXPECT_EQ(inner->Release(), 1u);
    void* self = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IUnknown, &self), S_OK);
    EXPECT_EQ(self, static_cast<void*>(inner)) << "the non-delegating IUnknown answers itself";
    EXPECT_EQ(static_cast<IUnknown*>(self)->Release(), 1u);
    EXPECT_EQ(outer.count.load(), 1u);
    EXPECT_EQ(inner->QueryInterface(IID_IMediaObject, nullptr), E_POINTER);
    CheckInterface(inner, IID_IClassFactory, false, __LINE__);
    EXPECT_EQ(library.canUnloadNow(), S_FALSE) << "the contained object holds the module";
}

TEST_F(LibraryAggregation, ContainedInterfacesCountOnTheOuterObject)
{
    Aggregate();
    struct Row {
        const IID* iid;
        const char* name;
    };
    const Row rows[] = {{&IID_IMediaObject, "IMediaObject"},
                        {&IID_IMediaObjectInPlace, "IMediaObjectInPlace"},
                        {&IID_ISurroundDecoderSettings, "ISurroundDecoderSettings"},
                        {&IID_ISurroundDecoderSettingsAlias, "ISurroundDecoderSettings alias"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IUnknown* contained = Contained<IUnknown>(*row.iid);
        ASSERT_NE(contained, nullptr);
        EXPECT_EQ(outer.count.load(), 2u) << "the pointer handed out was counted on the outer";
        EXPECT_EQ(contained->AddRef(), 3u);
        EXPECT_EQ(contained->Release(), 2u);
        EXPECT_EQ(CountOf(inner), 1u) << "the wrapper's count is its own";
        EXPECT_EQ(contained->Release(), 1u);
    }
}

TEST_F(LibraryAggregation, ContainedQueryInterfaceAsksTheOuterObjectFirst)
{
    Aggregate();
    IMediaObject* dmo = Contained<IMediaObject>(IID_IMediaObject);
    ASSERT_NE(dmo, nullptr);
    // The aggregate's identity is the outer object.
    const uint32_t before = outer.queryCalls.load();
    void* identity = nullptr;
    ASSERT_EQ(dmo->QueryInterface(IID_IUnknown, &identity), S_OK);
    EXPECT_EQ(identity, static_cast<void*>(&outer));
    EXPECT_EQ(outer.queryCalls.load(), before + 1);
    static_cast<IUnknown*>(identity)->Release();
    // The outer object passes the request back in; the answer is counted on the outer object.
    void* settings = nullptr;
    ASSERT_EQ(dmo->QueryInterface(IID_ISurroundDecoderSettings, &settings), S_OK);
    EXPECT_EQ(outer.queryCalls.load(), before + 2);
    EXPECT_EQ(outer.count.load(), 3u);
    static_cast<IUnknown*>(settings)->Release();
    // An outer object that answers nothing of ours: the contained map still decides.
    outer.forward = false;
    void* inPlace = nullptr;
    ASSERT_EQ(dmo->QueryInterface(IID_IMediaObjectInPlace, &inPlace), S_OK);
    EXPECT_EQ(outer.queryCalls.load(), before + 3);
    EXPECT_EQ(static_cast<IMediaObjectInPlace*>(inPlace)->Process(0, nullptr, 0, 0), E_NOTIMPL);
    static_cast<IUnknown*>(inPlace)->Release();
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(dmo->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(dmo->Release(), 1u);
}

TEST_F(LibraryAggregation, IMarshalBelongsToTheAggregate)
{
    Aggregate();
    // Through the outer object, which passes IMarshal to the inner IUnknown.
    void* out = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IMarshal, &out), S_OK);
    auto* marshal = static_cast<IMarshal*>(out);
    EXPECT_NE(out, static_cast<void*>(inner));
    EXPECT_EQ(outer.count.load(), 2u) << "the marshaler counts on the outer object";
    EXPECT_EQ(CountOf(inner), 1u);
    void* identity = nullptr;
    ASSERT_EQ(marshal->QueryInterface(IID_IUnknown, &identity), S_OK);
    EXPECT_EQ(identity, static_cast<void*>(&outer));
    static_cast<IUnknown*>(identity)->Release();
    EXPECT_EQ(marshal->Release(), 1u);
    // And through a contained interface, which asks the outer object first.
    IMediaObject* dmo = Contained<IMediaObject>(IID_IMediaObject);
    ASSERT_NE(dmo, nullptr);
    CheckInterface(dmo, IID_IMarshal, true, __LINE__);
    EXPECT_EQ(dmo->Release(), 1u);
}

TEST_F(LibraryAggregation, TheAggregatedObjectStreams)
{
    Aggregate();
    IMediaObject* dmo = Contained<IMediaObject>(IID_IMediaObject);
    ASSERT_NE(dmo, nullptr);
    CHostTypes types(44100);
    ASSERT_EQ(dmo->SetInputType(0, &types.inputType, 0), S_OK);
    ASSERT_EQ(dmo->SetOutputType(0, &types.outputType, 0), S_OK);
    CHostBuffer input(4096);
    input.Fill(std::vector<uint8_t>(4096, 0));
    ASSERT_EQ(dmo->ProcessInput(0, &input, 0, 0, 0), S_OK);
    CHostBuffer output(1024 * 12);
    DMO_OUTPUT_DATA_BUFFER record{};
    record.pBuffer = &output;
    DWORD status = 0;
    ASSERT_EQ(dmo->ProcessOutput(0, 1, &record, &status), S_OK);
    EXPECT_EQ(output.Contents().size(), 1024u * 12) << "16 blocks of 64 six-channel frames";
    EXPECT_EQ(record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE, 0u);
    EXPECT_EQ(output.count.load(), 1u);
    EXPECT_EQ(dmo->Release(), 1u);
    // The last wrapper release (in TearDown) gives back the held input.
}

TEST_F(LibraryAggregation, ReleasingTheWrapperEndsTheContainedObject)
{
    Aggregate();
    EXPECT_EQ(library.canUnloadNow(), S_FALSE);
    EXPECT_EQ(inner->Release(), 0u);
    inner = nullptr;
    outer.inner = nullptr;
    EXPECT_EQ(outer.count.load(), 1u);
    factory->Release();
    factory = nullptr;
    EXPECT_EQ(library.canUnloadNow(), S_OK);
}

} // namespace
} // namespace sorvex::test
