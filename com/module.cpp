// The module: the class table and the entry points DllGetClassObject and DllCanUnloadNow.
#include "com/module.h"

#include "com/class_factory.h"
#include "media_object/media_object.h"

#include <atomic>

namespace
{

// One creatable class. The cached factory is read without the lock first, so it is atomic.
struct ClassRow {
    const CLSID* clsid;
    HRESULT (*createFactory)(CreateFunction createObject, REFIID iid, void** out) noexcept;
    CreateFunction createObject;
    std::atomic<IUnknown*> cachedFactory;
};

// The whole module state; set up by ModuleAttach, torn down by ModuleDetach.
struct ModuleState {
    ClassRow classTable[1];
    CRITICAL_SECTION factoryCreation; // only one factory per row is ever created
};

ModuleState module = {
    {{&CLSID_HxSorvex, CClassFactory::Create, CreateMediaObject, {nullptr}}},
    {},
};

ClassRow* FindClassRow(REFCLSID clsid) noexcept
{
    for (ClassRow& row : module.classTable) {
        if (IsEqualGUID(clsid, *row.clsid)) { return &row; }
    }
    return nullptr;
}

// The row's factory, created under the lock when no other thread has made it first.
[[nodiscard]] HRESULT CachedFactory(ClassRow& row, IUnknown** factory) noexcept
{
    *factory = row.cachedFactory.load(std::memory_order_acquire);
    if (*factory != nullptr) { return S_OK; }
    CLockGuard guard(module.factoryCreation);
    *factory = row.cachedFactory.load(std::memory_order_acquire);
    if (*factory != nullptr) { return S_OK; }
    void* created = nullptr;
    const HRESULT hr = row.createFactory(row.createObject, IID_IUnknown, &created);
    if (FAILED(hr)) { return hr; }
    *factory = static_cast<IUnknown*>(created);
    row.cachedFactory.store(*factory, std::memory_order_release);
    return S_OK;
}

} // namespace

void ModuleAttach() noexcept
{
    for (ClassRow& row : module.classTable) {
        row.cachedFactory.store(nullptr);
    }
    InitializeCriticalSection(&module.factoryCreation);
}

void ModuleDetach() noexcept
{
    for (ClassRow& row : module.classTable) {
        IUnknown* const factory = row.cachedFactory.exchange(nullptr);
        if (factory != nullptr) { factory->Release(); }
    }
    DeleteCriticalSection(&module.factoryCreation);
}

extern "C" SORVEX_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                                  void** ppv)
{
    if (ppv == nullptr) { return E_POINTER; }
    *ppv = nullptr;
    ClassRow* const row = FindClassRow(rclsid);
    if (row == nullptr) { return CLASS_E_CLASSNOTAVAILABLE; }
    IUnknown* factory = nullptr;
    const HRESULT hr = CachedFactory(*row, &factory);
    if (FAILED(hr)) { return hr; }
    return factory->QueryInterface(riid, ppv);
}

extern "C" SORVEX_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return ModuleLockCount() == 0 ? S_OK : S_FALSE;
}
