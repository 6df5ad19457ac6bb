// CEngineBuffer: the IMediaBuffer the file alignment hands the media object, over memory it owns.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <sorvex/sorvex.h>

// A plain memory area with the counted lifetime the object expects. The upmixer owns it; the
// object only borrows references while it works on the data.
class CEngineBuffer final : public IMediaBuffer
{
public:
    // Null when the memory cannot be had.
    static CEngineBuffer* Create(std::size_t capacity) noexcept
    {
        CEngineBuffer* buffer = new (std::nothrow) CEngineBuffer;
        if (buffer == nullptr) { return nullptr; }
        buffer->bytes.reset(new (std::nothrow) uint8_t[capacity]);
        if (buffer->bytes == nullptr) {
            delete buffer;
            return nullptr;
        }
        buffer->size = capacity;
        return buffer;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override
    {
        if (out == nullptr) { return E_POINTER; }
        if (iid == IID_IUnknown || iid == IID_IMediaBuffer) {
            *out = static_cast<IMediaBuffer*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return static_cast<ULONG>(--references); }
    HRESULT STDMETHODCALLTYPE SetLength(DWORD length) noexcept override
    {
        if (length > size) { return E_INVALIDARG; }
        used = length;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* length) noexcept override
    {
        if (length == nullptr) { return E_POINTER; }
        *length = static_cast<DWORD>(size);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** data, DWORD* length) noexcept override
    {
        if (data != nullptr) { *data = bytes.get(); }
        if (length != nullptr) { *length = used; }
        return S_OK;
    }

    uint8_t* Data() noexcept { return bytes.get(); }
    DWORD Used() const noexcept { return used; }
    // References the object still holds besides the upmixer's own.
    LONG BorrowedReferences() const noexcept { return references - 1; }

private:
    CEngineBuffer() = default;
    std::unique_ptr<uint8_t[]> bytes;
    std::size_t size = 0;
    DWORD used = 0;
    std::atomic<LONG> references{1}; // the upmixer's
};
