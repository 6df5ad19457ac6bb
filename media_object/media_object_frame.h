// CMediaObjectFrame: the IMediaObject operations shared by any media object with one input and
// one output stream: argument checks, stored types, stream-state flags and the object lock.
#pragma once

#include "platform/platform.h"

#include <cstring>

// The object T derives from CMediaObjectFrame<T> (first base, so the IMediaObject pointer is the
// object's first member) and supplies:
//   - a public `CRITICAL_SECTION objectLock`, initialised and deleted by T itself;
//   - the three IUnknown operations;
//   - the hooks below, each `HRESULT ... noexcept`, reachable by the frame (for example through
//     `friend class CMediaObjectFrame<T>;`). Every hook runs under objectLock, after the frame
//     has tested the stream index and the pointers it is given; a hook's code is passed on as it
//     stands. A check only checks: test-only and refused types never reach a set hook, so they
//     leave the object as it was. A set hook sets up what the stored type needs; when it fails,
//     the frame puts the type stored before back.
//       DoGetStreamInfo(DWORD streamIndex, DWORD* flags)           both directions
//       DoGetInputType(DWORD streamIndex, DWORD typeIndex, DMO_MEDIA_TYPE* type)   type may be null
//       DoGetOutputType(DWORD streamIndex, DWORD typeIndex, DMO_MEDIA_TYPE* type)  type may be null
//       DoCheckInputType(DWORD streamIndex, const DMO_MEDIA_TYPE* type)   changes nothing
//       DoCheckOutputType(DWORD streamIndex, const DMO_MEDIA_TYPE* type)  changes nothing
//       DoSetInputType(DWORD streamIndex, const DMO_MEDIA_TYPE* type)     the type just stored
//       DoSetOutputType(DWORD streamIndex, const DMO_MEDIA_TYPE* type)    the type just stored
//       DoGetInputSizeInfo(DWORD streamIndex, DWORD* size, DWORD* lookahead, DWORD* alignment)
//       DoGetOutputSizeInfo(DWORD streamIndex, DWORD* size, DWORD* alignment)
//       DoGetInputMaxLatency(DWORD streamIndex, REFERENCE_TIME* latency)
//       DoSetInputMaxLatency(DWORD streamIndex, REFERENCE_TIME latency)
//       DoDiscontinuity(DWORD streamIndex)                         only while accepting input
//       DoFlush()
//       DoAllocateStreamingResources()
//       DoFreeStreamingResources()                                 after DoFlush
//       DoAcceptingInput(DWORD streamIndex)                        S_OK, or S_FALSE while holding
//       DoProcessInput(DWORD streamIndex, IMediaBuffer* buffer, DWORD flags,
//                      REFERENCE_TIME timeStamp, REFERENCE_TIME timeLength)
//       DoProcessOutput(DWORD flags, DWORD bufferCount, DMO_OUTPUT_DATA_BUFFER* buffers,
//                       DWORD* status)
template <class T> class CMediaObjectFrame : public IMediaObject
{
public:
    // Bit of StreamRecord::flags: the record owns a stored type.
    static constexpr DWORD kStreamTypeSet = 0x1;

    struct StreamRecord {
        DWORD flags;
        DMO_MEDIA_TYPE mediaType;
    };

    CMediaObjectFrame(const CMediaObjectFrame&) = delete;
    CMediaObjectFrame& operator=(const CMediaObjectFrame&) = delete;
    CMediaObjectFrame(CMediaObjectFrame&&) = delete;
    CMediaObjectFrame& operator=(CMediaObjectFrame&&) = delete;

    HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* inputCount,
                                             DWORD* outputCount) noexcept override
    {
        CLockGuard guard(Self().objectLock);
        if (inputCount == nullptr || outputCount == nullptr) { return E_POINTER; }
        *inputCount = 1;
        *outputCount = 1;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD streamIndex, DWORD* flags) noexcept override
    {
        return GetStreamInfo(streamIndex, flags);
    }

    HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD streamIndex, DWORD* flags) noexcept override
    {
        return GetStreamInfo(streamIndex, flags);
    }

    HRESULT STDMETHODCALLTYPE GetInputType(DWORD streamIndex, DWORD typeIndex,
                                           DMO_MEDIA_TYPE* type) noexcept override
    {
        if (streamIndex != 0) { return DMO_E_INVALIDSTREAMINDEX; }
        CLockGuard guard(Self().objectLock);
        return Self().DoGetInputType(streamIndex, typeIndex, type);
    }

    HRESULT STDMETHODCALLTYPE GetOutputType(DWORD streamIndex, DWORD typeIndex,
                                            DMO_MEDIA_TYPE* type) noexcept override
    {
        if (streamIndex != 0) { return DMO_E_INVALIDSTREAMINDEX; }
        CLockGuard guard(Self().objectLock);
        return Self().DoGetOutputType(streamIndex, typeIndex, type);
    }

    HRESULT STDMETHODCALLTYPE SetInputType(DWORD streamIndex, const DMO_MEDIA_TYPE* type,
                                           DWORD flags) noexcept override
    {
        return SetType(inputStream, streamIndex, type, flags);
    }

    HRESULT STDMETHODCALLTYPE SetOutputType(DWORD streamIndex, const DMO_MEDIA_TYPE* type,
                                            DWORD flags) noexcept override
    {
        return SetType(outputStream, streamIndex, type, flags);
    }

    HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD streamIndex,
                                                  DMO_MEDIA_TYPE* type) noexcept override
    {
        return GetCurrentType(inputStream, streamIndex, type);
    }

    HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD streamIndex,
                                                   DMO_MEDIA_TYPE* type) noexcept override
    {
        return GetCurrentType(outputStream, streamIndex, type);
    }

    HRESULT STDMETHODCALLTYPE GetInputSizeInfo(DWORD streamIndex, DWORD* size, DWORD* lookahead,
                                               DWORD* alignment) noexcept override
    {
        if (streamIndex != 0) { return DMO_E_INVALIDSTREAMINDEX; }
        if (size == nullptr || lookahead == nullptr || alignment == nullptr) { return E_POINTER; }
        CLockGuard guard(Self().objectLock);
        if (!HasType(inputStream)) { return DMO_E_TYPE_NOT_SET; }
        return Self().DoGetInputSizeInfo(streamIndex, size, lookahead, alignment);
    }

    HRESULT STDMETHODCALLTYPE GetOutputSizeInfo(DWORD streamIndex, DWORD* size,
                                                DWORD* alignment) noexcept override
    {
        if (streamIndex != 0) { return DMO_E_INVALIDSTREAMINDEX; }
        if (size == nullptr || alignment == nullptr) { return E_POINTER; }
        CLockGuard guard(Self().objectLock);
        if (!typesSet || !HasType(outputStream)) { return DMO_E_TYPE_NOT_SET; }
        return Self().DoGetOutputSizeInfo(streamIndex, size, alignment);
    }

    // The pointer is tested before the index here, unlike the other operations.
    HRESULT STDMETHODCALLTYPE GetInputMaxLatency(DWORD streamIndex,
                                                 REFERENCE_TIME* latency) noexcept override
    {
        if (latency == nullptr) { return E_POINTER; }
        if (streamIndex != 0) { return DMO_E_INVALIDSTREAMINDEX; }
        CLockGuard guard(Self().objectLock);
        return Self().DoGetInputMaxLatency(streamIndex, latency);
    }

    HRESULT STDMETHODCALLTYPE SetInputMaxLatency(DWORD streamIndex,
                                                 REFERENCE_TIME latency) noexcept override
    {
        if (streamIndex != 0) { return DMO_E_INVALIDSTREAMINDEX; }
        CLockGuard guard(Self().objectLock);
        return Self().DoSetInputMaxLatency(streamIndex, latency);
    }

    HRESULT STDMETHODCALLTYPE Flush() noexcept override
    {
        CLockGuard guard(Self().objectLock);
        if (!typesSet || flushed) { return S_OK; }
        const HRESULT hr = Self().DoFlush();
        // Marked flushed even on failure, so a failing flush is not retried on every call.
        flushed = true;
        return hr;
    }

    HRESULT STDMETHODCALLTYPE Discontinuity(DWORD streamIndex) noexcept override
    {
        if (streamIndex != 0) { return DMO_E_INVALIDSTREAMINDEX; }
        CLockGuard guard(Self().objectLock);
        if (!typesSet) { return DMO_E_TYPE_NOT_SET; }
        if (Self().DoAcceptingInput(streamIndex) != S_OK) { return DMO_E_NOTACCEPTING; }
        return Self().DoDiscontinuity(streamIndex);
    }

    HRESULT STDMETHODCALLTYPE AllocateStreamingResources() noexcept override
    {
        CLockGuard guard(Self().objectLock);
        if (!typesSet) { return DMO_E_TYPE_NOT_SET; }
        if (resourcesAllocated) { return S_OK; }
        const HRESULT hr = Self().DoAllocateStreamingResources();
        if (SUCCEEDED(hr)) { resourcesAllocated = true; }
        return hr;
    }

    HRESULT STDMETHODCALLTYPE FreeStreamingResources() noexcept override
    {
        CLockGuard guard(Self().objectLock);
        if (!resourcesAllocated) { return S_OK; }
        resourcesAllocated = false;
        // Pending data goes with the resources; flushed keeps its value, as no Flush was asked.
        static_cast<void>(Self().DoFlush());
        return Self().DoFreeStreamingResources();
    }

    HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD streamIndex, DWORD* flags) noexcept override
    {
        if (streamIndex != 0) { return DMO_E_INVALIDSTREAMINDEX; }
        if (flags == nullptr) { return E_POINTER; }
        *flags = 0;
        CLockGuard guard(Self().objectLock);
        if (!typesSet) { return DMO_E_TYPE_NOT_SET; }
        if (Self().DoAcceptingInput(streamIndex) == S_OK) {
            *flags = DMO_INPUT_STATUSF_ACCEPT_DATA;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE ProcessInput(DWORD streamIndex, IMediaBuffer* buffer, DWORD flags,
                                           REFERENCE_TIME timeStamp,
                                           REFERENCE_TIME timeLength) noexcept override
    {
        if (buffer == nullptr) { return E_POINTER; }
        if (streamIndex != 0) { return DMO_E_INVALIDSTREAMINDEX; }
        if ((flags & ~kInputBufferFlags) != 0) { return E_INVALIDARG; }
        CLockGuard guard(Self().objectLock);
        const HRESULT allocated = AllocateStreamingResources();
        if (FAILED(allocated)) { return allocated; }
        if (Self().DoAcceptingInput(streamIndex) != S_OK) { return DMO_E_NOTACCEPTING; }
        // A refused intake took nothing: the object stays flushed if it was.
        const HRESULT hr = Self().DoProcessInput(streamIndex, buffer, flags, timeStamp, timeLength);
        if (SUCCEEDED(hr)) { flushed = false; }
        return hr;
    }

    HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD bufferCount,
                                            DMO_OUTPUT_DATA_BUFFER* buffers,
                                            DWORD* status) noexcept override
    {
        if (status == nullptr) { return E_POINTER; }
        if (bufferCount != 1) { return E_INVALIDARG; }
        if ((flags & ~kProcessOutputFlags) != 0) { return E_INVALIDARG; }
        if (buffers == nullptr) { return E_POINTER; }
        *status = 0;
        CLockGuard guard(Self().objectLock);
        const HRESULT allocated = AllocateStreamingResources();
        if (FAILED(allocated)) { return allocated; }
        buffers[0].dwStatus = 0;
        return Self().DoProcessOutput(flags, 1, buffers, status);
    }

    // Takes no lock of its own: it is the lock. The caller pairs every nonzero call with a zero
    // one on the same thread.
    HRESULT STDMETHODCALLTYPE Lock(LONG lock) noexcept override
    {
        if (lock != 0) {
            EnterCriticalSection(&Self().objectLock);
        } else {
            LeaveCriticalSection(&Self().objectLock);
        }
        return S_OK;
    }

    // The stored types, for the object's hooks; null while the stream has none. Call under
    // objectLock; the record stays the frame's.
    const DMO_MEDIA_TYPE* InputType() const noexcept { return StoredType(inputStream); }
    const DMO_MEDIA_TYPE* OutputType() const noexcept { return StoredType(outputStream); }

    // The stream-state flags, for the object and its tests; call under objectLock.
    bool TypesSet() const noexcept { return typesSet; }
    bool Flushed() const noexcept { return flushed; }
    bool ResourcesAllocated() const noexcept { return resourcesAllocated; }

protected:
    CMediaObjectFrame() noexcept
    {
        std::memset(&inputStream, 0, sizeof(inputStream));
        std::memset(&outputStream, 0, sizeof(outputStream));
    }

    // Not virtual: the object is destroyed as itself, never through the frame.
    ~CMediaObjectFrame()
    {
        ReleaseType(inputStream);
        ReleaseType(outputStream);
    }

private:
    static constexpr DWORD kSetTypeFlags = DMO_SET_TYPEF_TEST_ONLY | DMO_SET_TYPEF_CLEAR;
    static constexpr DWORD kInputBufferFlags = DMO_INPUT_DATA_BUFFERF_SYNCPOINT |
                                               DMO_INPUT_DATA_BUFFERF_TIME |
                                               DMO_INPUT_DATA_BUFFERF_TIMELENGTH;
    static constexpr DWORD kProcessOutputFlags = DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER;

    T& Self() noexcept { return static_cast<T&>(*this); }

    static bool HasType(const StreamRecord& stream) noexcept
    {
        return (stream.flags & kStreamTypeSet) != 0;
    }

    static const DMO_MEDIA_TYPE* StoredType(const StreamRecord& stream) noexcept
    {
        return HasType(stream) ? &stream.mediaType : nullptr;
    }

    // Both directions share one routine, as they share one hook.
    HRESULT GetStreamInfo(DWORD streamIndex, DWORD* flags) noexcept
    {
        CLockGuard guard(Self().objectLock);
        if (streamIndex != 0) { return DMO_E_INVALIDSTREAMINDEX; }
        if (flags == nullptr) { return E_POINTER; }
        return Self().DoGetStreamInfo(streamIndex, flags);
    }

    // Both directions; the stream record tells which check hook applies.
    HRESULT SetType(StreamRecord& stream, DWORD streamIndex, const DMO_MEDIA_TYPE* type,
                    DWORD flags) noexcept
    {
        if (streamIndex != 0) { return DMO_E_INVALIDSTREAMINDEX; }
        if ((flags & ~kSetTypeFlags) != 0) { return E_INVALIDARG; }
        CLockGuard guard(Self().objectLock);
        // Clearing wins over testing, and needs no type.
        if ((flags & DMO_SET_TYPEF_CLEAR) != 0) { return ClearType(stream); }
        if (type == nullptr) { return E_POINTER; }
        const HRESULT hr = &stream == &inputStream ? Self().DoCheckInputType(streamIndex, type)
                                                   : Self().DoCheckOutputType(streamIndex, type);
        if (FAILED(hr)) { return hr; }
        if ((flags & DMO_SET_TYPEF_TEST_ONLY) != 0) { return S_OK; }
        return StoreType(stream, streamIndex, *type);
    }

    HRESULT GetCurrentType(const StreamRecord& stream, DWORD streamIndex,
                           DMO_MEDIA_TYPE* type) noexcept
    {
        if (streamIndex != 0) { return DMO_E_INVALIDSTREAMINDEX; }
        if (type == nullptr) { return E_POINTER; }
        CLockGuard guard(Self().objectLock);
        if (!HasType(stream)) { return DMO_E_TYPE_NOT_SET; }
        return MoCopyMediaType(type, &stream.mediaType);
    }

    // Leaves the record zeroed, whether or not it held a type.
    static void ReleaseType(StreamRecord& stream) noexcept
    {
        if (HasType(stream)) { static_cast<void>(MoFreeMediaType(&stream.mediaType)); }
        std::memset(&stream, 0, sizeof(stream));
    }

    // Under objectLock. Clearing the last required type gives the resources back.
    HRESULT ClearType(StreamRecord& stream) noexcept
    {
        ReleaseType(stream);
        UpdateTypesSet();
        if (!typesSet) {
            // With typesSet false this Flush returns at once; it is kept so the order of the two
            // calls stays that of a host tearing down.
            static_cast<void>(Flush());
            static_cast<void>(FreeStreamingResources());
        }
        return S_OK;
    }

    // Under objectLock, after the check hook accepted the type. Copies first, so a failed copy
    // leaves the stored type as it was; the set hook then sees the new type stored, and a
    // failure of the hook puts the old one back.
    HRESULT StoreType(StreamRecord& stream, DWORD streamIndex, const DMO_MEDIA_TYPE& type) noexcept
    {
        DMO_MEDIA_TYPE copy;
        std::memset(&copy, 0, sizeof(copy));
        if (FAILED(MoCopyMediaType(&copy, &type))) {
            // Not freed: what a failed copy leaves in the record is the runtime's business, and
            // a leak on a path that is already out of memory is safer than a wrong free.
            return E_OUTOFMEMORY;
        }
        StreamRecord previous = stream;
        stream.mediaType = copy;
        stream.flags |= kStreamTypeSet;
        const HRESULT hr = &stream == &inputStream
                               ? Self().DoSetInputType(streamIndex, &stream.mediaType)
                               : Self().DoSetOutputType(streamIndex, &stream.mediaType);
        if (FAILED(hr)) {
            ReleaseType(stream);
            stream = previous;
            return hr;
        }
        ReleaseType(previous);
        UpdateTypesSet();
        return S_OK;
    }

    // typesSet holds when the input has a type and the output has one or is optional.
    void UpdateTypesSet() noexcept
    {
        typesSet = false;
        if (!HasType(inputStream)) { return; }
        if (!HasType(outputStream)) {
            DWORD outputFlags = 0;
            const HRESULT hr = Self().DoGetStreamInfo(0, &outputFlags);
            if (FAILED(hr) || (outputFlags & DMO_OUTPUT_STREAMF_OPTIONAL) == 0) { return; }
        }
        typesSet = true;
    }

    StreamRecord inputStream;
    StreamRecord outputStream;
    bool typesSet = false;
    bool flushed = true;
    bool resourcesAllocated = false;
};

static_assert(sizeof(bool) == 1, "the frame's flags are single bytes");
