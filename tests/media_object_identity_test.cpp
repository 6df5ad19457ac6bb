// COM identity of the media object: the interfaces it answers, reference counts and creation.
#include "tests/media_object_test_support.h"
#include "tests/support/interface_checks.h"

namespace sorvex::test
{
namespace
{

LONG CountOf(IUnknown* object)
{
    object->AddRef();
    return static_cast<LONG>(object->Release());
}

TEST(MediaObjectIdentity, AnswersItsInterfacesOnly)
{
    CHostedObject dmo;
    CheckInterface(dmo.Dmo(), IID_IUnknown, true, __LINE__);
    CheckInterface(dmo.Dmo(), IID_IMediaObject, true, __LINE__);
    CheckInterface(dmo.Dmo(), IID_IMediaObjectInPlace, true, __LINE__);
    CheckInterface(dmo.Dmo(), IID_ISurroundDecoderSettings, true, __LINE__);
    CheckInterface(dmo.Dmo(), IID_ISurroundDecoderSettingsAlias, true, __LINE__);
    CheckInterface(dmo.Dmo(), IID_IMarshal, true, __LINE__);
    CheckInterface(dmo.Dmo(), IID_IClassFactory, false, __LINE__);
    CheckInterface(dmo.Dmo(), IID_IMediaBuffer, false, __LINE__);
    EXPECT_EQ(dmo->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(MediaObjectIdentity, EveryInterfaceLeadsBackToOneIdentity)
{
    CHostedObject dmo;
    void* inPlace = nullptr;
    ASSERT_EQ(dmo->QueryInterface(IID_IMediaObjectInPlace, &inPlace), S_OK);
    void* alias = nullptr;
    ASSERT_EQ(dmo->QueryInterface(IID_ISurroundDecoderSettingsAlias, &alias), S_OK);
    EXPECT_EQ(alias, static_cast<void*>(dmo.Settings()));
    for (IUnknown* from : {static_cast<IUnknown*>(static_cast<IMediaObjectInPlace*>(inPlace)),
                           static_cast<IUnknown*>(dmo.Settings())}) {
        void* identity = nullptr;
        ASSERT_EQ(from->QueryInterface(IID_IUnknown, &identity), S_OK);
        EXPECT_EQ(identity, static_cast<void*>(dmo.Dmo()));
        static_cast<IUnknown*>(identity)->Release();
    }
    auto* place = static_cast<IMediaObjectInPlace*>(inPlace);
    EXPECT_EQ(place->Process(0, nullptr, 0, 0), E_NOTIMPL);
    EXPECT_EQ(place->Clone(nullptr), E_NOTIMPL);
    EXPECT_EQ(place->GetLatency(nullptr), E_NOTIMPL);
    place->Release();
    static_cast<IUnknown*>(alias)->Release();
}

TEST(MediaObjectIdentity, CountsEveryReferenceExactly)
{
    void* out = nullptr;
    ASSERT_EQ(CHxSorvex::CreateInstance(nullptr, IID_IUnknown, &out), S_OK);
    auto* object = static_cast<IUnknown*>(out);
    EXPECT_EQ(CountOf(object), 1);
    void* settings = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_ISurroundDecoderSettings, &settings), S_OK);
    EXPECT_EQ(CountOf(object), 2);
    EXPECT_EQ(static_cast<IUnknown*>(settings)->Release(), 1u);
    EXPECT_EQ(object->Release(), 0u);
}

TEST(MediaObjectIdentity, CreateInstanceRefusesWhatItCannotMake)
{
    EXPECT_EQ(CHxSorvex::CreateInstance(nullptr, IID_IMediaObject, nullptr), E_POINTER);
    struct Outer : IUnknown {
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) noexcept override
        {
            return E_NOINTERFACE;
        }
        ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
        ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
    } outer;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CHxSorvex::CreateInstance(&outer, IID_IMediaObject, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CHxSorvex::CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

// The last Release gives back the held input and the stored types (the sanitizer build checks
// that nothing leaks).
TEST(MediaObjectIdentity, LastReleaseLetsGoOfEverything)
{
    CTestMediaBuffer input(4096);
    input.Fill(std::vector<uint8_t>(4096, 0));
    {
        CHostedObject dmo;
        dmo.Negotiate(0, 16, 44100);
        ASSERT_EQ(dmo->ProcessInput(0, &input, 0, 0, 0), S_OK);
        EXPECT_EQ(input.RefCount(), 2);
    }
    EXPECT_EQ(input.RefCount(), 1);
}

} // namespace
} // namespace sorvex::test
