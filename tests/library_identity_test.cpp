// COM identity of a stand-alone media object made through libsorvex.so's class factory: the
// interfaces it answers through each of its pointers, one IUnknown identity, IMarshal from the
// free-threaded marshaler, and exact reference counts.
#include "tests/support/library_host.h"

namespace sorvex::test
{
namespace
{

class LibraryIdentity : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(library.Loaded());
        dmo = library.Create<IMediaObject>(IID_IMediaObject);
        ASSERT_NE(dmo, nullptr);
    }
    void TearDown() override
    {
        if (dmo != nullptr) { EXPECT_EQ(dmo->Release(), 0u) << "a reference leaked"; }
        EXPECT_EQ(library.canUnloadNow(), S_OK) << "the object still holds the module";
    }

    // The object's three interface pointers, each with one reference the caller releases.
    std::vector<IUnknown*> EveryInterface()
    {
        std::vector<IUnknown*> all;
        for (const IID* iid :
             {&IID_IMediaObject, &IID_IMediaObjectInPlace, &IID_ISurroundDecoderSettings}) {
            void* out = nullptr;
            EXPECT_EQ(dmo->QueryInterface(*iid, &out), S_OK);
            all.push_back(static_cast<IUnknown*>(out));
        }
        return all;
    }

    CLibrary library{SORVEX_LIBRARY};
    IMediaObject* dmo = nullptr;
};

TEST_F(LibraryIdentity, EveryPointerAnswersTheSameMap)
{
    // The IUnknown operations of all three interfaces act on the one object.
    for (IUnknown* from : EveryInterface()) {
        SCOPED_TRACE(testing::Message() << "through " << from);
        CheckInterface(from, IID_IUnknown, true, __LINE__);
        CheckInterface(from, IID_IMediaObject, true, __LINE__);
        CheckInterface(from, IID_IMediaObjectInPlace, true, __LINE__);
        CheckInterface(from, IID_ISurroundDecoderSettings, true, __LINE__);
        CheckInterface(from, IID_ISurroundDecoderSettingsAlias, true, __LINE__);
        CheckInterface(from, IID_IMarshal, true, __LINE__);
        CheckInterface(from, IID_IClassFactory, false, __LINE__);
        CheckInterface(from, IID_IMediaBuffer, false, __LINE__);
        CheckInterface(from, CLSID_HxSorvex, false, __LINE__);
        EXPECT_EQ(from->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
        EXPECT_EQ(from->QueryInterface(IID_IMarshal, nullptr), E_POINTER);
        from->Release();
    }
    EXPECT_EQ(CountOf(dmo), 1u);
}

TEST_F(LibraryIdentity, IUnknownIsTheMediaObjectPointerFromEveryInterface)
{
    for (IUnknown* from : EveryInterface()) {
        void* identity = nullptr;
        ASSERT_EQ(from->QueryInterface(IID_IUnknown, &identity), S_OK);
        EXPECT_EQ(identity, static_cast<void*>(dmo));
        static_cast<IUnknown*>(identity)->Release();
        from->Release();
    }
}

TEST_F(LibraryIdentity, BothSettingsIdentifiersGiveOnePointer)
{
    void* settings = nullptr;
    void* alias = nullptr;
    ASSERT_EQ(dmo->QueryInterface(IID_ISurroundDecoderSettings, &settings), S_OK);
    ASSERT_EQ(dmo->QueryInterface(IID_ISurroundDecoderSettingsAlias, &alias), S_OK);
    EXPECT_EQ(settings, alias);
    EXPECT_NE(settings, static_cast<void*>(dmo));
    // Both work as the settings interface.
    auto* control = static_cast<ISurroundDecoderSettings*>(alias);
    EXPECT_EQ(control->SetMode(2), S_OK);
    int32_t mode = 0;
    EXPECT_EQ(static_cast<ISurroundDecoderSettings*>(settings)->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(control->Release(), 2u);
    EXPECT_EQ(static_cast<IUnknown*>(settings)->Release(), 1u);
}

TEST_F(LibraryIdentity, IMarshalIsTheMarshalersInterfaceCountedOnTheObject)
{
    std::vector<IUnknown*> own = EveryInterface();
    void* out = nullptr;
    ASSERT_EQ(dmo->QueryInterface(IID_IMarshal, &out), S_OK);
    auto* marshal = static_cast<IMarshal*>(out);
    for (IUnknown* pointer : own) {
        EXPECT_NE(static_cast<void*>(marshal), static_cast<void*>(pointer))
            << "IMarshal must not be a pointer into the object";
    }
    // 1 of the test, 3 of EveryInterface, 1 of IMarshal: the marshaler counts on the object.
    EXPECT_EQ(CountOf(dmo), 5u);
    // The marshaler is aggregated: its IUnknown calls reach the object's identity.
    void* identity = nullptr;
    ASSERT_EQ(marshal->QueryInterface(IID_IUnknown, &identity), S_OK);
    EXPECT_EQ(identity, static_cast<void*>(dmo));
    static_cast<IUnknown*>(identity)->Release();
    void* again = nullptr;
    ASSERT_EQ(marshal->QueryInterface(IID_IMediaObject, &again), S_OK);
    EXPECT_EQ(again, static_cast<void*>(dmo));
    static_cast<IUnknown*>(again)->Release();
    // Nothing leaves this process's apartment, so there is nothing to marshal.
    DWORD size = 0;
    EXPECT_EQ(marshal->GetMarshalSizeMax(IID_IMediaObject, dmo, 0, nullptr, 0, &size), E_NOTIMPL);
    EXPECT_EQ(marshal->Release(), 4u);
    for (IUnknown* pointer : own) {
        pointer->Release();
    }
    EXPECT_EQ(CountOf(dmo), 1u);
}

TEST_F(LibraryIdentity, CountsEveryReferenceExactly)
{
    EXPECT_EQ(dmo->AddRef(), 2u);
    void* inPlace = nullptr;
    ASSERT_EQ(dmo->QueryInterface(IID_IMediaObjectInPlace, &inPlace), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(inPlace)->AddRef(), 4u);
    EXPECT_EQ(static_cast<IUnknown*>(inPlace)->Release(), 3u);
    EXPECT_EQ(static_cast<IUnknown*>(inPlace)->Release(), 2u);
    // A refused QueryInterface takes no reference.
    void* out = nullptr;
    EXPECT_EQ(dmo->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(dmo->Release(), 1u);
    EXPECT_EQ(library.canUnloadNow(), S_FALSE) << "a live object holds the module";
}

// The last Release through any interface destroys the object and gives back what it held.
TEST_F(LibraryIdentity, LastReleaseThroughAnyInterfaceEndsTheObject)
{
    CHostTypes types(44100);
    ASSERT_EQ(dmo->SetInputType(0, &types.inputType, 0), S_OK);
    ASSERT_EQ(dmo->SetOutputType(0, &types.outputType, 0), S_OK);
    CHostBuffer input(4096);
    input.Fill(std::vector<uint8_t>(4096, 0));
    ASSERT_EQ(dmo->ProcessInput(0, &input, 0, 0, 0), S_OK);
    EXPECT_EQ(input.count.load(), 2u) << "the object holds the input";
    void* settings = nullptr;
    ASSERT_EQ(dmo->QueryInterface(IID_ISurroundDecoderSettings, &settings), S_OK);
    EXPECT_EQ(dmo->Release(), 1u);
    dmo = nullptr;
    EXPECT_EQ(library.canUnloadNow(), S_FALSE);
    EXPECT_EQ(static_cast<IUnknown*>(settings)->Release(), 0u);
    EXPECT_EQ(input.count.load(), 1u) << "the held input was given back";
}

} // namespace
} // namespace sorvex::test
