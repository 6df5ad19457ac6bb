// CNoInPlaceProcessing: an IMediaObjectInPlace whose operations are not implemented.
#pragma once

#include "platform/platform.h"

// The object derives from this instead of IMediaObjectInPlace and supplies the three IUnknown
// operations. In-place processing is offered by the interface map but not done: every
// operation refuses at once, takes no lock and touches no argument.
class CNoInPlaceProcessing : public IMediaObjectInPlace
{
public:
    CNoInPlaceProcessing(const CNoInPlaceProcessing&) = delete;
    CNoInPlaceProcessing& operator=(const CNoInPlaceProcessing&) = delete;
    CNoInPlaceProcessing(CNoInPlaceProcessing&&) = delete;
    CNoInPlaceProcessing& operator=(CNoInPlaceProcessing&&) = delete;

    HRESULT STDMETHODCALLTYPE Process(ULONG, BYTE*, REFERENCE_TIME, DWORD) noexcept override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Clone(IMediaObjectInPlace**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetLatency(REFERENCE_TIME*) noexcept override { return E_NOTIMPL; }

protected:
    CNoInPlaceProcessing() noexcept = default;
    ~CNoInPlaceProcessing() = default;
};
