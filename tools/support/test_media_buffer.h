// CTestMediaBuffer: an IMediaBuffer for tests, benches and the golden generator, with owned
// storage, an exact reference count and failures on demand; CCountedUnknown, a counting IUnknown.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace sorvex::test
{

// Starts with one reference, held by whoever made it; the storage lives with the object, so a
// test can keep reading it after the component has let go. Create on the heap with New() when
// the component may be the last to release it, or on the stack when the test outlives every user
// (the destructor then checks nothing; read RefCount() instead).
class CTestMediaBuffer : public IMediaBuffer
{
public:
    explicit CTestMediaBuffer(DWORD maxLengthBytes) : storage(maxLengthBytes, 0) {}

    // A heap buffer that deletes itself at its last Release.
    static CTestMediaBuffer* New(DWORD maxLengthBytes)
    {
        CTestMediaBuffer* buffer = new CTestMediaBuffer(maxLengthBytes);
        buffer->ownsItself = true;
        return buffer;
    }

    CTestMediaBuffer(const CTestMediaBuffer&) = delete;
    CTestMediaBuffer& operator=(const CTestMediaBuffer&) = delete;
    virtual ~CTestMediaBuffer() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override
    {
        if (object == nullptr) { return E_POINTER; }
        *object = nullptr;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMediaBuffer)) {
            AddRef();
            *object = static_cast<IMediaBuffer*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() noexcept override
    {
        return static_cast<ULONG>(InterlockedIncrement(&refCount));
    }

    ULONG STDMETHODCALLTYPE Release() noexcept override
    {
        const LONG count = InterlockedDecrement(&refCount);
        if (count == 0 && ownsItself) {
            delete this;
            return 0;
        }
        // A negative count means a release too many: visible through RefCount().
        return static_cast<ULONG>(count);
    }

    HRESULT STDMETHODCALLTYPE SetLength(DWORD cbLength) noexcept override
    {
        ++setLengthCalls;
        if (FAILED(setLengthResult)) { return setLengthResult; }
        if (cbLength > storage.size()) { return E_INVALIDARG; }
        length = cbLength;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* pcbMaxLength) noexcept override
    {
        if (pcbMaxLength == nullptr) { return E_POINTER; }
        if (FAILED(getMaxLengthResult)) { return getMaxLengthResult; }
        *pcbMaxLength = static_cast<DWORD>(storage.size());
        return S_OK;
    }

    // Either pointer may be null, as the published contract allows.
    HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** ppBuffer,
                                                 DWORD* pcbLength) noexcept override
    {
        if (ppBuffer == nullptr && pcbLength == nullptr) { return E_POINTER; }
        if (FAILED(getBufferResult)) { return getBufferResult; }
        if (ppBuffer != nullptr) { *ppBuffer = storage.empty() ? nullptr : storage.data(); }
        if (pcbLength != nullptr) { *pcbLength = length + reportedExtraBytes; }
        return S_OK;
    }

    // Copies bytes to the start of the storage (at most its size) and sets the current length.
    void Fill(const void* bytes, std::size_t count)
    {
        const std::size_t taken = count < storage.size() ? count : storage.size();
        if (taken != 0) { std::memcpy(storage.data(), bytes, taken); }
        length = static_cast<DWORD>(taken);
    }
    void Fill(const std::vector<uint8_t>& bytes) { Fill(bytes.data(), bytes.size()); }

    // The bytes up to the current length.
    std::vector<uint8_t> Contents() const
    {
        return std::vector<uint8_t>(storage.begin(), storage.begin() + length);
    }

    uint8_t* Data() { return storage.data(); }
    DWORD Length() const { return length; }
    DWORD MaxLength() const { return static_cast<DWORD>(storage.size()); }
    LONG RefCount() const { return refCount; }
    uint32_t SetLengthCalls() const { return setLengthCalls; }

    // A failure code makes the operation fail with it from then on; S_OK restores it.
    HRESULT getBufferResult = S_OK;
    HRESULT getMaxLengthResult = S_OK;
    HRESULT setLengthResult = S_OK;
    // Added to the length GetBufferAndLength reports: a host claiming more than the buffer holds.
    DWORD reportedExtraBytes = 0;

private:
    std::vector<uint8_t> storage;
    DWORD length = 0;
    LONG volatile refCount = 1;
    bool ownsItself = false;
    uint32_t setLengthCalls = 0;
};

// An IUnknown that only counts, for a type's pUnk or an outer object: its exact count shows
// what the code under test took and gave back. Answers no interface.
class CCountedUnknown : public IUnknown
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) noexcept override
    {
        if (object != nullptr) { *object = nullptr; }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++count; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return --count; }

    ULONG count = 1;
};

// Places a buffer in an output record with the status word and times set to garbage, so that a
// test sees which of them the component wrote.
inline DMO_OUTPUT_DATA_BUFFER MakeOutputRecord(IMediaBuffer* buffer)
{
    DMO_OUTPUT_DATA_BUFFER record{};
    record.pBuffer = buffer;
    record.dwStatus = 0xDEADBEEF;
    record.rtTimestamp = -1;
    record.rtTimelength = -1;
    return record;
}

} // namespace sorvex::test
