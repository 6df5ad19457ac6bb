// The published Windows records, interfaces, identifiers, codes and runtime functions a host and
// the component share, defined with their published layouts for systems without the Windows SDK.
// Include <sorvex/sorvex.h> rather than this file: on Windows the SDK takes its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using BOOL = int32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using HRESULT = int32_t;
using SIZE_T = std::size_t;

// Signed time in units of 100 ns, as carried on media buffers.
using REFERENCE_TIME = LONGLONG;

// The calling convention of COM methods; only 32-bit Windows gives it a meaning.
#define STDMETHODCALLTYPE
#define WINAPI
#define STDAPICALLTYPE

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// Published values; the casts keep the unsigned literals from changing sign implicitly.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);

// The published 16-byte identifier; the field split matters because GUIDs are written out
// field by field in little-endian order.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline BOOL IsEqualGUID(REFGUID a, REFGUID b) noexcept
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0 ? TRUE : FALSE;
}

// The SDK offers comparison operators in C++; matching them lets code compare either way.
inline bool operator==(REFGUID a, REFGUID b) noexcept
{
    return IsEqualGUID(a, b) != FALSE;
}
inline bool operator!=(REFGUID a, REFGUID b) noexcept
{
    return IsEqualGUID(a, b) == FALSE;
}

// No virtual destructor: it would take a slot and move every operation after it.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

struct IClassFactory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                                     void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};

inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IMarshal = {
    0x00000003, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Marshals interface pointers between apartments. Declared so that a pointer to it means the
// same on both systems; the stream it writes to stays opaque here.
struct IStream;
struct IMarshal : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID riid, void* pv, DWORD dwDestContext,
                                                        void* pvDestContext, DWORD mshlflags,
                                                        CLSID* pCid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID riid, void* pv, DWORD dwDestContext,
                                                        void* pvDestContext, DWORD mshlflags,
                                                        DWORD* pSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE MarshalInterface(IStream* pStm, REFIID riid, void* pv,
                                                       DWORD dwDestContext, void* pvDestContext,
                                                       DWORD mshlflags) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream* pStm, REFIID riid,
                                                         void** ppv) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream* pStm) = 0;
    virtual HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD dwReserved) = 0;
};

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

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

// cbSize is 22 for this record: the bytes that follow the WAVEFORMATEX part.
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// Speaker positions of dwChannelMask; channels appear in a buffer in the order of these bits.
constexpr DWORD SPEAKER_FRONT_LEFT = 0x1;
constexpr DWORD SPEAKER_FRONT_RIGHT = 0x2;
constexpr DWORD SPEAKER_FRONT_CENTER = 0x4;
constexpr DWORD SPEAKER_LOW_FREQUENCY = 0x8;
constexpr DWORD SPEAKER_BACK_LEFT = 0x10;
constexpr DWORD SPEAKER_BACK_RIGHT = 0x20;
constexpr DWORD SPEAKER_FRONT_LEFT_OF_CENTER = 0x40;
constexpr DWORD SPEAKER_FRONT_RIGHT_OF_CENTER = 0x80;
constexpr DWORD SPEAKER_BACK_CENTER = 0x100;
constexpr DWORD SPEAKER_SIDE_LEFT = 0x200;
constexpr DWORD SPEAKER_SIDE_RIGHT = 0x400;
constexpr DWORD SPEAKER_TOP_CENTER = 0x800;
constexpr DWORD SPEAKER_TOP_FRONT_LEFT = 0x1000;
constexpr DWORD SPEAKER_TOP_FRONT_CENTER = 0x2000;
constexpr DWORD SPEAKER_TOP_FRONT_RIGHT = 0x4000;
constexpr DWORD SPEAKER_TOP_BACK_LEFT = 0x8000;
constexpr DWORD SPEAKER_TOP_BACK_CENTER = 0x10000;
constexpr DWORD SPEAKER_TOP_BACK_RIGHT = 0x20000;
constexpr DWORD SPEAKER_RESERVED = 0x7FFC0000;
constexpr DWORD SPEAKER_ALL = 0x80000000;

// The wave format tag in Data1, then the fixed tail shared by every tag-derived subtype.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// The DMO runtime's media type helpers, exported by libsorvex.so with C linkage. Format blocks are
// task memory: a record filled by the library is released with MoFreeMediaType (or
// MoDeleteMediaType for one it allocated), never with free() or delete.
extern "C" {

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

// Allocates a record with MoInitMediaType(cbFormat) into *ppmt. E_POINTER for a null ppmt,
// E_OUTOFMEMORY (with *ppmt null) when memory is short.
HRESULT WINAPI MoCreateMediaType(DMO_MEDIA_TYPE** ppmt, DWORD cbFormat) noexcept;

// Frees a record made by MoCreateMediaType or MoDuplicateMediaType, with what it owns.
// E_POINTER for a null record.
HRESULT WINAPI MoDeleteMediaType(DMO_MEDIA_TYPE* pmt) noexcept;

// Allocates a copy of pmtSrc (as MoCopyMediaType) into *ppmtDest. E_POINTER for a null argument,
// or what MoCopyMediaType refused; *ppmtDest is null on every failure.
HRESULT WINAPI MoDuplicateMediaType(DMO_MEDIA_TYPE** ppmtDest,
                                    const DMO_MEDIA_TYPE* pmtSrc) noexcept;

} // extern "C"

// The entry points of an in-process COM server, exported by libsorvex.so with C linkage.
extern "C" {

// The class factory of a class the library holds (CLSID_HxSorvex), asked for riid (IUnknown or
// IClassFactory) into *ppv. E_POINTER for a null ppv; CLASS_E_CLASSNOTAVAILABLE for another class;
// E_OUTOFMEMORY; E_NOINTERFACE for another interface. *ppv is null on every failure.
HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);

// S_OK when no object is alive, no client holds the class factory and no LockServer lock is
// outstanding, so the library may be unloaded; S_FALSE otherwise.
HRESULT STDAPICALLTYPE DllCanUnloadNow();

} // extern "C"

static_assert(sizeof(GUID) == 16, "GUID is the 16-byte record");
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is the packed 18-byte record");
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40,
              "WAVEFORMATEXTENSIBLE is the packed 40-byte record");
