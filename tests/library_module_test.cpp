// The module of libsorvex.so: DllGetClassObject and DllCanUnloadNow, the class factory's counts
// and moduleLockCount through create, release and LockServer sequences, one factory for many
// threads, failures injected into creation, the exported names and the Mo* helpers.
#include "tests/support/library_host.h"

#include <functional>
#include <thread>

namespace sorvex::test
{
namespace
{

// Runs against the test build of the library, whose hooks read moduleLockCount and the live
// object allocations and inject failures.
class LibraryModule : public ::testing::Test
{
protected:
    // A fatal assertion in SetUp keeps the test body from running, so no test calls a hook in a
    // library that did not load or lacks the hooks.
    void SetUp() override
    {
        ASSERT_TRUE(library.Loaded());
        ASSERT_TRUE(library.HasTestHooks());
    }
    // Runs after each test body. A client reference, object or LockServer left over by a test
    // shows here as a count other than 0. The module's own factory reference takes no lock, so a
    // cached factory does not disturb this check.
    void TearDown() override
    {
        EXPECT_EQ(library.moduleLockCount(), 0);
        EXPECT_EQ(library.canUnloadNow(), S_OK);
    }
    LONG Locks() { return library.moduleLockCount(); }

    CLibrary library{SORVEX_TESTING_LIBRARY};
};

TEST_F(LibraryModule, GetClassObjectRefusesWhatItCannotGive)
{
    EXPECT_EQ(library.getClassObject(CLSID_HxSorvex, IID_IClassFactory, nullptr), E_POINTER);
    // A non-null start value makes the null check below meaningful: it passes only if the refused
    // call wrote the pointer.
    void* out = reinterpret_cast<void*>(1);
    // An interface identifier serves as a well-formed GUID that is not the class.
    EXPECT_EQ(library.getClassObject(IID_IMediaObject, IID_IClassFactory, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    // The factory answers IUnknown and IClassFactory only.
    out = reinterpret_cast<void*>(1);
    // Here the class is right and only the interface is wrong, so the refusal is E_NOINTERFACE
    // rather than CLASS_E_CLASSNOTAVAILABLE.
    EXPECT_EQ(library.getClassObject(CLSID_HxSorvex, IID_IMediaObject, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Locks(), 0) << "the module's own factory reference holds no lock";
}

// Follows one shared factory from three client references down to none. The reference count moves
// with every Release, while the module lock is dropped only with the last client reference.
TEST_F(LibraryModule, OneFactoryAnswersEveryRequest)
{
    void* first = nullptr;
    void* second = nullptr;
    void* unknown = nullptr;
    ASSERT_EQ(library.getClassObject(CLSID_HxSorvex, IID_IClassFactory, &first), S_OK);
    ASSERT_EQ(library.getClassObject(CLSID_HxSorvex, IID_IClassFactory, &second), S_OK);
    ASSERT_EQ(library.getClassObject(CLSID_HxSorvex, IID_IUnknown, &unknown), S_OK);
    // Equal pointers mean the three requests share one reference count, so the releases below can
    // go through either type.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, unknown);
    auto* factory = static_cast<IClassFactory*>(first);
    EXPECT_EQ(CountOf(factory), 4u) << "three clients and the module";
    EXPECT_EQ(Locks(), 1) << "outside references hold one lock between them";
    CheckInterface(factory, IID_IUnknown, true, __LINE__);
    CheckInterface(factory, IID_IClassFactory, true, __LINE__);
    CheckInterface(factory, IID_IMediaObject, false, __LINE__);
    CheckInterface(factory, IID_IMarshal, false, __LINE__);
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // The count goes from 4 to 3 to 2, which leaves the module and the client behind `unknown`.
    // The lock therefore stays until the third release brings the count to 1, the module's own
    // reference.
    EXPECT_EQ(factory->Release(), 3u);
    EXPECT_EQ(factory->Release(), 2u);
    EXPECT_EQ(Locks(), 1);
    EXPECT_EQ(library.canUnloadNow(), S_FALSE) << "a client still holds the factory";
    EXPECT_EQ(static_cast<IUnknown*>(unknown)->Release(), 1u);
    EXPECT_EQ(Locks(), 0);
}

// Each step, then moduleLockCount and DllCanUnloadNow as they must be after it.
TEST_F(LibraryModule, CountsFollowCreateReleaseAndLockServer)
{
    IClassFactory* factory = nullptr;
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    // Captures `factory` by reference because it is still null here; the first step of the table
    // sets it before a later step creates an object.
    auto create = [&](IUnknown** object) {
        void* out = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &out), S_OK);
        *object = static_cast<IUnknown*>(out);
    };
    struct Step {
        const char* what;
        std::function<void()> run;
        // Expected moduleLockCount after the step. It also decides the expected DllCanUnloadNow
        // result: S_OK at 0, otherwise S_FALSE.
        LONG locks;
    };
    // The expected count is one for the factory while a client holds it, one for each live object
    // and one for each outstanding LockServer(TRUE). After the second LockServer(TRUE) that is 1 +
    // 1 + 2 = 4. Releasing the factory returns 1, the module's reference, which keeps the pointer
    // valid for the LockServer(FALSE) calls that follow.
    const Step steps[] = {
        {"get the factory", [&] { factory = library.Factory(); }, 1},
        {"create an object", [&] { create(&first); }, 2},
        {"create another", [&] { create(&second); }, 3},
        {"release the first", [&] { EXPECT_EQ(first->Release(), 0u); }, 2},
        {"LockServer(TRUE)", [&] { EXPECT_EQ(factory->LockServer(TRUE), S_OK); }, 3},
        {"LockServer(TRUE) again", [&] { EXPECT_EQ(factory->LockServer(TRUE), S_OK); }, 4},
        {"release the factory", [&] { EXPECT_EQ(factory->Release(), 1u); }, 3},
        {"LockServer(FALSE)", [&] { EXPECT_EQ(factory->LockServer(FALSE), S_OK); }, 2},
        {"release the second", [&] { EXPECT_EQ(second->Release(), 0u); }, 1},
        {"LockServer(FALSE) again", [&] { EXPECT_EQ(factory->LockServer(FALSE), S_OK); }, 0},
        {"get the factory again", [&] { factory = library.Factory(); }, 1},
        {"release it", [&] { EXPECT_EQ(factory->Release(), 1u); }, 0},
    };
    // The steps run in table order on shared pointers, and each count builds on the state left by
    // the step before, so they cannot be reordered or run alone.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        EXPECT_EQ(Locks(), step.locks);
        EXPECT_EQ(library.canUnloadNow(), step.locks == 0 ? S_OK : S_FALSE);
    }
}

TEST_F(LibraryModule, CreateInstanceRefusalsLeaveNoLock)
{
    IClassFactory* factory = library.Factory();
    ASSERT_NE(factory, nullptr);
    // Read after the factory exists, so its allocation is part of the baseline and a difference
    // can only come from CreateInstance.
    const uint32_t live = library.liveObjectAllocations();
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IMediaObject, nullptr), E_POINTER);
    void* out = reinterpret_cast<void*>(1);
    // Made, asked for an interface it lacks, and destroyed again.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // The one lock is the client's factory reference; the object that was made and destroyed has
    // given its own back.
    EXPECT_EQ(Locks(), 1);
    EXPECT_EQ(library.liveObjectAllocations(), live);
    factory->Release();
}

// A failure injected at each point of creation, in both forms: the code comes back, the out
// pointer is null, and moduleLockCount and the live allocations are as they were.
TEST_F(LibraryModule, FailedCreationsLeaveNothingBehind)
{
    // Differs from E_OUTOFMEMORY, so the cases show that the marshaler's own code reaches the
    // caller and is not replaced by a general one.
    constexpr HRESULT kMarshalerCode = static_cast<HRESULT>(0x8000FFFFu); // E_UNEXPECTED
    struct Case {
        const char* what;
        bool aggregated;
        // Number of allocations that still succeed: 0 fails the object or wrapper, 1 lets that
        // through and fails the marshaler's.
        uint32_t allocationsBeforeFailure; // UINT32_MAX: no allocation fails
        uint32_t marshalerFailures;
        HRESULT expected;
    };
    const Case cases[] = {
        {"object allocation", false, 0, 0, E_OUTOFMEMORY},
        {"marshaler allocation", false, 1, 0, E_OUTOFMEMORY},
        {"marshaler creation", false, UINT32_MAX, 1, kMarshalerCode},
        {"wrapper allocation", true, 0, 0, E_OUTOFMEMORY},
        {"aggregated marshaler allocation", true, 1, 0, E_OUTOFMEMORY},
        {"aggregated marshaler creation", true, UINT32_MAX, 1, kMarshalerCode},
    };
    IClassFactory* factory = library.Factory();
    ASSERT_NE(factory, nullptr);
    // Shared by all cases. Its count must be back at 1 after each failure, so an outer reference
    // kept by a failed aggregated creation would show.
    COuterObject outer;
    const uint32_t live = library.liveObjectAllocations();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        library.failObjectAllocationAfter(c.allocationsBeforeFailure);
        library.failMarshalerCreations(c.marshalerFailures, kMarshalerCode);
        void* out = reinterpret_cast<void*>(1);
        // COM lets an aggregated object be created only through IID_IUnknown, so the aggregated
        // cases ask for that and the others for the media object interface.
        EXPECT_EQ(factory->CreateInstance(c.aggregated ? &outer : nullptr,
                                          c.aggregated ? IID_IUnknown : IID_IMediaObject, &out),
                  c.expected);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(Locks(), 1) << "only the factory's lock";
        EXPECT_EQ(library.liveObjectAllocations(), live);
        EXPECT_EQ(outer.count.load(), 1u);
        // Both injections are switched off before the retry. UINT32_MAX means that no allocation
        // fails, whereas 0 would fail the very next one.
        library.failObjectAllocationAfter(UINT32_MAX);
        library.failMarshalerCreations(0, S_OK);
        // The next creation succeeds: nothing of the failure stuck.
        ASSERT_EQ(factory->CreateInstance(c.aggregated ? &outer : nullptr, IID_IUnknown, &out),
                  S_OK);
        EXPECT_EQ(library.liveObjectAllocations(), live + 2) << "object and marshaler";
        EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u);
        EXPECT_EQ(library.liveObjectAllocations(), live);
    }
    factory->Release();
}

// The first factory request fails for lack of memory and the second must build the factory afresh,
// not repeat the stored failure.
TEST_F(LibraryModule, AFailedFactoryCreationIsNotCached)
{
    // The injection is not switched off before the second request, so the test also relies on it
    // failing a single allocation.
    library.failObjectAllocationAfter(0);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(library.getClassObject(CLSID_HxSorvex, IID_IClassFactory, &out), E_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);
    // Zero is an absolute count here, so the test needs a module in which no factory has been made
    // yet.
    EXPECT_EQ(library.liveObjectAllocations(), 0u);
    EXPECT_EQ(Locks(), 0);
    IClassFactory* factory = library.Factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(library.liveObjectAllocations(), 1u);
    factory->Release();
}

TEST_F(LibraryModule, ManyThreadsGetOneFactory)
{
    constexpr int kThreads = 16;
    // Holds the threads back until all have been started, so that their requests meet in the first
    // creation of the factory.
    std::atomic<bool> go{false};
    // Both vectors have their full size before the threads start. Each thread writes only its own
    // slot, and the slots are read after the joins, so they need no lock.
    std::vector<void*> factories(kThreads, nullptr);
    std::vector<HRESULT> results(kThreads, E_FAIL);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            results[t] = library.getClassObject(CLSID_HxSorvex, IID_IClassFactory, &factories[t]);
        });
    }
    go.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(testing::Message() << "thread " << t);
        EXPECT_EQ(results[t], S_OK);
        EXPECT_EQ(factories[t], factories[0]);
    }
    EXPECT_EQ(library.liveObjectAllocations(), 1u) << "one factory was made";
    auto* factory = static_cast<IClassFactory*>(factories[0]);
    // 16 clients and the module make 17 references, yet the clients together hold a single lock.
    EXPECT_EQ(CountOf(factory), static_cast<ULONG>(kThreads + 1));
    EXPECT_EQ(Locks(), 1);
    for (void* held : factories) {
        static_cast<IUnknown*>(held)->Release();
    }
    EXPECT_EQ(Locks(), 0);
}

// The library exports the entry points and the DMO runtime's helpers and nothing else.
TEST(LibraryExports, OnlyTheEntryPointsAndMoHelpersAreVisible)
{
    // Loads the ordinary library, not the test build the fixture uses, because a test hook's name
    // is among those that must be absent.
    CLibrary library(SORVEX_LIBRARY);
    ASSERT_TRUE(library.Loaded());
    for (const char* name :
         {"DllGetClassObject", "DllCanUnloadNow", "MoInitMediaType", "MoFreeMediaType",
          "MoCopyMediaType", "MoCreateMediaType", "MoDeleteMediaType", "MoDuplicateMediaType"}) {
        EXPECT_NE(library.Symbol(name), nullptr) << name;
    }
    // Internal functions are looked up by plain and by mangled name, since an exported C++
    // function would be found only under the mangled one.
    for (const char* name :
         {"ModuleAttach", "_Z12ModuleAttachv", "ModuleLockCount", "_Z15ModuleLockCountv",
          "CoTaskMemAlloc", "_Z14CoTaskMemAllocm", "CoCreateFreeThreadedMarshaler",
          "_Z29CoCreateFreeThreadedMarshalerP8IUnknownPS0_", "NormalizeRate", "_Z13NormalizeRatej",
          "SorvexTestModuleLockCount", "DllRegisterServer"}) {
        EXPECT_EQ(library.Symbol(name), nullptr) << name << " must stay inside";
    }
}

// The Mo* helpers a host frees the library's format blocks with.
TEST_F(LibraryModule, MediaTypeHelpersOwnTheirBlocks)
{
    DMO_MEDIA_TYPE* created = reinterpret_cast<DMO_MEDIA_TYPE*>(1);
    EXPECT_EQ(library.createMediaType(nullptr, 4), E_POINTER);
    ASSERT_EQ(library.createMediaType(&created, 18), S_OK);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->cbFormat, 18u);
    ASSERT_NE(created->pbFormat, nullptr);
    // A recognisable fill lets the comparison below prove that the duplicate copied the block's
    // contents, not just its size.
    std::memset(created->pbFormat, 0x5A, 18);
    created->majortype = MEDIATYPE_Audio;

    DMO_MEDIA_TYPE* copy = reinterpret_cast<DMO_MEDIA_TYPE*>(1);
    EXPECT_EQ(library.duplicateMediaType(nullptr, created), E_POINTER);
    EXPECT_EQ(library.duplicateMediaType(&copy, nullptr), E_POINTER);
    EXPECT_EQ(copy, nullptr);
    ASSERT_EQ(library.duplicateMediaType(&copy, created), S_OK);
    ASSERT_NE(copy, nullptr);
    // Separate blocks let the two records be deleted independently at the end of the test.
    EXPECT_NE(copy->pbFormat, created->pbFormat);
    EXPECT_EQ(std::memcmp(copy->pbFormat, created->pbFormat, 18), 0);
    EXPECT_EQ(std::memcmp(&copy->majortype, &MEDIATYPE_Audio, sizeof(GUID)), 0);

    // Out of memory for the record: nothing is handed out.
    DMO_MEDIA_TYPE* failed = reinterpret_cast<DMO_MEDIA_TYPE*>(1);
    library.failTaskMemAllocations(1);
    EXPECT_EQ(library.createMediaType(&failed, 18), E_OUTOFMEMORY);
    EXPECT_EQ(failed, nullptr);
    failed = reinterpret_cast<DMO_MEDIA_TYPE*>(1);
    // Armed again because the failure set before was meant for the createMediaType call.
    library.failTaskMemAllocations(1);
    EXPECT_EQ(library.duplicateMediaType(&failed, created), E_OUTOFMEMORY);
    EXPECT_EQ(failed, nullptr);
    library.failTaskMemAllocations(0);

    EXPECT_EQ(library.deleteMediaType(nullptr), E_POINTER);
    EXPECT_EQ(library.deleteMediaType(copy), S_OK);
    EXPECT_EQ(library.deleteMediaType(created), S_OK);
}

// A format block the object hands out is freed by the library's MoFreeMediaType (the sanitizer
// build would report a mismatch or a leak).
TEST_F(LibraryModule, TypesFromTheObjectAreFreedByTheHelpers)
{
    auto* dmo = library.Create<IMediaObject>(IID_IMediaObject);
    ASSERT_NE(dmo, nullptr);
    // The record lives on the caller's stack, so only its format block goes back to the library.
    // MoFreeMediaType does that and clears the pointer, while MoDeleteMediaType would free the
    // record as well.
    DMO_MEDIA_TYPE type{};
    ASSERT_EQ(dmo->GetInputType(0, 0, &type), S_OK);
    EXPECT_EQ(std::memcmp(&type.majortype, &MEDIATYPE_Audio, sizeof(GUID)), 0);
    EXPECT_EQ(library.freeMediaType(&type), S_OK);
    EXPECT_EQ(type.pbFormat, nullptr);
    EXPECT_EQ(dmo->Release(), 0u);
}

} // namespace
} // namespace sorvex::test
