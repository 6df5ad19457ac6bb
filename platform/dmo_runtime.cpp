// The Mo* media type helpers where no DMO runtime exists (task memory: object_memory.cpp).
#include "platform/dmo.h"

#include <cstdlib>
#include <cstring>

namespace
{

// A record that owns no format block and no reference.
void DropOwnedFields(DMO_MEDIA_TYPE& type) noexcept
{
    // Nothing is freed or released here: the caller has either saved these pointers first or holds
    // a plain copy whose pointers belong to another record.
    type.pUnk = nullptr;
    type.cbFormat = 0;
    type.pbFormat = nullptr;
}

} // namespace

// The old contents are overwritten, not freed, so a record that owns a block must go through
// MoFreeMediaType first. When the block cannot be had, the record stays all zeros.
SORVEX_EXPORT HRESULT WINAPI MoInitMediaType(DMO_MEDIA_TYPE* pmt, DWORD cbFormat) noexcept
{
    if (pmt == nullptr) { return E_POINTER; }
    std::memset(pmt, 0, sizeof(*pmt));
    if (cbFormat == 0) { return S_OK; }
    void* block = CoTaskMemAlloc(cbFormat);
    if (block == nullptr) { return E_OUTOFMEMORY; }
    pmt->pbFormat = static_cast<BYTE*>(block);
    pmt->cbFormat = cbFormat;
    return S_OK;
}

SORVEX_EXPORT HRESULT WINAPI MoCopyMediaType(DMO_MEDIA_TYPE* pmtDest,
                                             const DMO_MEDIA_TYPE* pmtSrc) noexcept
{
    if (pmtDest == nullptr || pmtSrc == nullptr) { return E_POINTER; }
    // Take the block first so that a failure leaves the destination as an empty record.
    BYTE* block = nullptr;
    if (pmtSrc->cbFormat != 0) {
        if (pmtSrc->pbFormat == nullptr) {
            *pmtDest = *pmtSrc;
            // The struct copy brought the source's own pointers along; if they stayed, freeing the
            // destination later would free and release what the source still owns.
            DropOwnedFields(*pmtDest);
            return E_POINTER;
        }
        block = static_cast<BYTE*>(CoTaskMemAlloc(pmtSrc->cbFormat));
        if (block == nullptr) {
            *pmtDest = *pmtSrc;
            DropOwnedFields(*pmtDest);
            return E_OUTOFMEMORY;
        }
        std::memcpy(block, pmtSrc->pbFormat, pmtSrc->cbFormat);
    }
    *pmtDest = *pmtSrc;
    pmtDest->pbFormat = block;
    // The struct copy duplicated the pointer without counting it, and MoFreeMediaType releases one
    // reference per record.
    if (pmtDest->pUnk != nullptr) { pmtDest->pUnk->AddRef(); }
    return S_OK;
}

SORVEX_EXPORT HRESULT WINAPI MoFreeMediaType(DMO_MEDIA_TYPE* pmt) noexcept
{
    if (pmt == nullptr) { return E_POINTER; }
    // cbFormat decides whether a block is owned: a pbFormat beside a cbFormat of 0 is dropped
    // without being freed.
    if (pmt->cbFormat != 0) { CoTaskMemFree(pmt->pbFormat); }
    // Clear before releasing, so a release that reaches this record again finds it empty.
    IUnknown* unknown = pmt->pUnk;
    DropOwnedFields(*pmt);
    if (unknown != nullptr) { unknown->Release(); }
    return S_OK;
}

SORVEX_EXPORT HRESULT WINAPI MoCreateMediaType(DMO_MEDIA_TYPE** ppmt, DWORD cbFormat) noexcept
{
    if (ppmt == nullptr) { return E_POINTER; }
    *ppmt = nullptr;
    auto* const created = static_cast<DMO_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(DMO_MEDIA_TYPE)));
    if (created == nullptr) { return E_OUTOFMEMORY; }
    const HRESULT hr = MoInitMediaType(created, cbFormat);
    // A failed init leaves no format block, so the record's own memory is all there is to give
    // back.
    if (FAILED(hr)) {
        CoTaskMemFree(created);
        return hr;
    }
    *ppmt = created;
    return S_OK;
}

// For records that are themselves task memory, as MoCreateMediaType and MoDuplicateMediaType
// return them; a record on the stack or inside another object takes MoFreeMediaType instead.
SORVEX_EXPORT HRESULT WINAPI MoDeleteMediaType(DMO_MEDIA_TYPE* pmt) noexcept
{
    if (pmt == nullptr) { return E_POINTER; }
    static_cast<void>(MoFreeMediaType(pmt));
    CoTaskMemFree(pmt);
    return S_OK;
}

SORVEX_EXPORT HRESULT WINAPI MoDuplicateMediaType(DMO_MEDIA_TYPE** ppmtDest,
                                                  const DMO_MEDIA_TYPE* pmtSrc) noexcept
{
    if (ppmtDest == nullptr) { return E_POINTER; }
    *ppmtDest = nullptr;
    if (pmtSrc == nullptr) { return E_POINTER; }
    auto* const copy = static_cast<DMO_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(DMO_MEDIA_TYPE)));
    if (copy == nullptr) { return E_OUTOFMEMORY; }
    // The new record is still uninitialized here, which works because MoCopyMediaType overwrites
    // its destination without reading it first.
    const HRESULT hr = MoCopyMediaType(copy, pmtSrc);
    if (FAILED(hr)) {
        CoTaskMemFree(copy); // a failed copy owns nothing
        return hr;
    }
    *ppmtDest = copy;
    return S_OK;
}
