// The published DirectX Media Object records, interfaces, flags, codes and Mo* helpers; the SDK
// and the DMO runtime supply them on _WIN32.
#pragma once

#include "platform/com_base.h"
#include "platform/win_base.h"

#ifdef _WIN32
// clang-format off
#include <mediaobj.h>
// mingw-w64's dmort.h declares the Mo* helpers without C linkage; msdmo exports them as C.
extern "C" {
#include <dmort.h>
}
#include <dmo.h>
#include <mediaerr.h>
#include <uuids.h>
// clang-format on

// Some SDKs define these codes as plain unsigned literals, which compare badly with an HRESULT;
// typed constants give every build the same signed code.
#undef DMO_E_INVALIDSTREAMINDEX
#undef DMO_E_INVALIDTYPE
#undef DMO_E_TYPE_NOT_SET
#undef DMO_E_NOTACCEPTING
#undef DMO_E_TYPE_NOT_ACCEPTED
#undef DMO_E_NO_MORE_ITEMS
constexpr HRESULT DMO_E_INVALIDSTREAMINDEX = static_cast<HRESULT>(0x80040201u);
constexpr HRESULT DMO_E_INVALIDTYPE = static_cast<HRESULT>(0x80040202u);
constexpr HRESULT DMO_E_TYPE_NOT_SET = static_cast<HRESULT>(0x80040203u);
constexpr HRESULT DMO_E_NOTACCEPTING = static_cast<HRESULT>(0x80040204u);
constexpr HRESULT DMO_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x80040205u);
constexpr HRESULT DMO_E_NO_MORE_ITEMS = static_cast<HRESULT>(0x80040206u);

#ifdef __MINGW32__
// mingw-w64's mediaobj.h (up to 10.0 at least) leaves out the stream information flags.
constexpr DWORD DMO_INPUT_STREAMF_WHOLE_SAMPLES = 0x1;
constexpr DWORD DMO_INPUT_STREAMF_SINGLE_SAMPLE_PER_BUFFER = 0x2;
constexpr DWORD DMO_INPUT_STREAMF_FIXED_SAMPLE_SIZE = 0x4;
constexpr DWORD DMO_INPUT_STREAMF_HOLDS_BUFFERS = 0x8;
constexpr DWORD DMO_OUTPUT_STREAMF_WHOLE_SAMPLES = 0x1;
constexpr DWORD DMO_OUTPUT_STREAMF_SINGLE_SAMPLE_PER_BUFFER = 0x2;
constexpr DWORD DMO_OUTPUT_STREAMF_FIXED_SAMPLE_SIZE = 0x4;
constexpr DWORD DMO_OUTPUT_STREAMF_DISCARDABLE = 0x8;
constexpr DWORD DMO_OUTPUT_STREAMF_OPTIONAL = 0x10;
#endif

#else

// A media type as a DMO sees it. The format block (cbFormat bytes at pbFormat) and pUnk belong to
// the record: MoCopyMediaType duplicates them, MoFreeMediaType releases them.
struct DMO_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

struct IMediaBuffer : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetLength(DWORD cbLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* pcbMaxLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** ppBuffer, DWORD* pcbLength) = 0;
};

struct DMO_OUTPUT_DATA_BUFFER {
    IMediaBuffer* pBuffer;
    DWORD dwStatus;
    REFERENCE_TIME rtTimestamp;
    REFERENCE_TIME rtTimelength;
};

// Slot order is the published one; the SDK's argument names are kept.
struct IMediaObject : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* pcInputStreams,
                                                     DWORD* pcOutputStreams) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD dwInputStreamIndex,
                                                         DWORD* pdwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD dwOutputStreamIndex,
                                                          DWORD* pdwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputType(DWORD dwInputStreamIndex, DWORD dwTypeIndex,
                                                   DMO_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputType(DWORD dwOutputStreamIndex, DWORD dwTypeIndex,
                                                    DMO_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInputType(DWORD dwInputStreamIndex,
                                                   const DMO_MEDIA_TYPE* pmt, DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputType(DWORD dwOutputStreamIndex,
                                                    const DMO_MEDIA_TYPE* pmt, DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD dwInputStreamIndex,
                                                          DMO_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD dwOutputStreamIndex,
                                                           DMO_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputSizeInfo(DWORD dwInputStreamIndex, DWORD* pcbSize,
                                                       DWORD* pcbMaxLookahead,
                                                       DWORD* pcbAlignment) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputSizeInfo(DWORD dwOutputStreamIndex, DWORD* pcbSize,
                                                        DWORD* pcbAlignment) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputMaxLatency(DWORD dwInputStreamIndex,
                                                         REFERENCE_TIME* prtMaxLatency) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInputMaxLatency(DWORD dwInputStreamIndex,
                                                         REFERENCE_TIME rtMaxLatency) = 0;
    virtual HRESULT STDMETHODCALLTYPE Flush() = 0;
    virtual HRESULT STDMETHODCALLTYPE Discontinuity(DWORD dwInputStreamIndex) = 0;
    virtual HRESULT STDMETHODCALLTYPE AllocateStreamingResources() = 0;
    virtual HRESULT STDMETHODCALLTYPE FreeStreamingResources() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD dwInputStreamIndex, DWORD* dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE ProcessInput(DWORD dwInputStreamIndex, IMediaBuffer* pBuffer,
                                                   DWORD dwFlags, REFERENCE_TIME rtTimestamp,
                                                   REFERENCE_TIME rtTimelength) = 0;
    virtual HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD dwFlags, DWORD cOutputBufferCount,
                                                    DMO_OUTPUT_DATA_BUFFER* pOutputBuffers,
                                                    DWORD* pdwStatus) = 0;
    virtual HRESULT STDMETHODCALLTYPE Lock(LONG bLock) = 0;
};

struct IMediaObjectInPlace : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Process(ULONG ulSize, BYTE* pData,
                                              REFERENCE_TIME refTimeStart, DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IMediaObjectInPlace** ppMediaObject) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLatency(REFERENCE_TIME* pLatencyTime) = 0;
};

inline constexpr IID IID_IMediaObject = {
    0xD8AD0F58, 0x5494, 0x4102, {0x97, 0xC5, 0xEC, 0x79, 0x8E, 0x59, 0xBC, 0xF4}};
inline constexpr IID IID_IMediaObjectInPlace = {
    0x651B9AD0, 0x0FC7, 0x4AA9, {0x95, 0x38, 0xD8, 0x99, 0x31, 0x01, 0x07, 0x41}};
inline constexpr IID IID_IMediaBuffer = {
    0x59EFF8B9, 0x938C, 0x4A26, {0x82, 0xF2, 0x95, 0xCB, 0x84, 0xCD, 0xC8, 0x37}};

// 'auds', and the wave format tags 1 and 3, in the tag-derived subtype form.
inline constexpr GUID MEDIATYPE_Audio = {
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_IEEE_FLOAT = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID FORMAT_WaveFormatEx = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_None = {
    0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID DMOCATEGORY_AUDIO_EFFECT = {
    0xF3602B3F, 0x0592, 0x48DF, {0xA4, 0xCD, 0x67, 0x47, 0x21, 0xE7, 0xEB, 0xEB}};

constexpr DWORD DMO_INPUT_STREAMF_WHOLE_SAMPLES = 0x1;
constexpr DWORD DMO_INPUT_STREAMF_SINGLE_SAMPLE_PER_BUFFER = 0x2;
constexpr DWORD DMO_INPUT_STREAMF_FIXED_SAMPLE_SIZE = 0x4;
constexpr DWORD DMO_INPUT_STREAMF_HOLDS_BUFFERS = 0x8;

constexpr DWORD DMO_OUTPUT_STREAMF_WHOLE_SAMPLES = 0x1;
constexpr DWORD DMO_OUTPUT_STREAMF_SINGLE_SAMPLE_PER_BUFFER = 0x2;
constexpr DWORD DMO_OUTPUT_STREAMF_FIXED_SAMPLE_SIZE = 0x4;
constexpr DWORD DMO_OUTPUT_STREAMF_DISCARDABLE = 0x8;
constexpr DWORD DMO_OUTPUT_STREAMF_OPTIONAL = 0x10;

constexpr DWORD DMO_SET_TYPEF_TEST_ONLY = 0x1;
constexpr DWORD DMO_SET_TYPEF_CLEAR = 0x2;

constexpr DWORD DMO_INPUT_DATA_BUFFERF_SYNCPOINT = 0x1;
constexpr DWORD DMO_INPUT_DATA_BUFFERF_TIME = 0x2;
constexpr DWORD DMO_INPUT_DATA_BUFFERF_TIMELENGTH = 0x4;

constexpr DWORD DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT = 0x1;
constexpr DWORD DMO_OUTPUT_DATA_BUFFERF_TIME = 0x2;
constexpr DWORD DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH = 0x4;
constexpr DWORD DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE = 0x01000000;

constexpr DWORD DMO_INPUT_STATUSF_ACCEPT_DATA = 0x1;

constexpr DWORD DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER = 0x1;

constexpr DWORD DMO_INPLACE_NORMAL = 0x0;
constexpr DWORD DMO_INPLACE_ZERO = 0x1;

constexpr HRESULT DMO_E_INVALIDSTREAMINDEX = static_cast<HRESULT>(0x80040201u);
constexpr HRESULT DMO_E_INVALIDTYPE = static_cast<HRESULT>(0x80040202u);
constexpr HRESULT DMO_E_TYPE_NOT_SET = static_cast<HRESULT>(0x80040203u);
constexpr HRESULT DMO_E_NOTACCEPTING = static_cast<HRESULT>(0x80040204u);
constexpr HRESULT DMO_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x80040205u);
constexpr HRESULT DMO_E_NO_MORE_ITEMS = static_cast<HRESULT>(0x80040206u);

// Zeroes the record and gives it a format block of cbFormat bytes (none for 0). E_POINTER for a
// null record, E_OUTOFMEMORY when the block cannot be had (the record is then left empty).
HRESULT WINAPI MoInitMediaType(DMO_MEDIA_TYPE* pmt, DWORD cbFormat) noexcept;

// Copies the record with its own copy of the format block and one more reference on pUnk.
// E_POINTER for a null record, or for a source that claims a format block without pointing at
// one; E_OUTOFMEMORY when the copy cannot be had. On failure the destination owns nothing.
HRESULT WINAPI MoCopyMediaType(DMO_MEDIA_TYPE* pmtDest, const DMO_MEDIA_TYPE* pmtSrc) noexcept;

// Releases the format block and pUnk and zeroes those fields; the GUIDs are left alone.
// E_POINTER for a null record.
HRESULT WINAPI MoFreeMediaType(DMO_MEDIA_TYPE* pmt) noexcept;

#endif
