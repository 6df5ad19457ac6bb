// Base types and result codes of the Windows platform, as published; the SDK supplies them on
// _WIN32.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>

// The SDK declares this one in its media headers; a repeated typedef of the same type is allowed,
// so declaring it here keeps every file that only needs base types away from those headers.
typedef LONGLONG REFERENCE_TIME;

#else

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

#endif

static_assert(sizeof(HRESULT) == 4, "HRESULT is a 32-bit code");
static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4,
              "the 32-bit types are 32 bits on both systems");
static_assert(sizeof(REFERENCE_TIME) == 8, "REFERENCE_TIME is a signed 64-bit count");
