// The published Windows records, interfaces, identifiers and codes: the SDK's on _WIN32, our own
// definitions in <sorvex/records.h> elsewhere. Hosts reach this file through <sorvex/sorvex.h>;
// the component's platform headers include it directly.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <unknwn.h>
#include <mediaobj.h>
// mingw-w64's dmort.h declares the Mo* helpers without C linkage; msdmo exports them as C.
extern "C" {
#include <dmort.h>
}
#include <dmo.h>
#include <mediaerr.h>
#include <uuids.h>
#include <mmreg.h>
// ks.h must come before ksmedia.h, which holds the extensible format's subtypes.
#include <ks.h>
#include <ksmedia.h>
// clang-format on

// The SDK declares this one in its media headers; a repeated typedef of the same type is allowed,
// so declaring it here keeps every file that only needs base types away from those headers.
typedef LONGLONG REFERENCE_TIME;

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
#include <sorvex/records.h>
#endif
