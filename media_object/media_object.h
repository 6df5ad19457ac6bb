// media_object/media_object.h: the front door of media_object/: the Sorvex media object's creation,
// the one setting outside its COM interfaces, and moduleLockCount. The module (com/) and the file
// upmixer include this; the object itself (hx_sorvex.h) stays private to media_object/.
#pragma once

#include "platform/platform.h"
#include "sorvex/sorvex.h" // CLSID_HxSorvex and ISurroundDecoderSettings, which the object answers

#include <cstdint>

// The media object: one stereo PCM input stream, one 3- to 6-channel PCM output stream at the
// decoding rate, or a plain copy in pass-through (mode -1); it answers IMediaObject,
// IMediaObjectInPlace, ISurroundDecoderSettings and IMarshal, and lives until its last Release.
//
// The class factory's createFunction: creates a stand-alone object (outer null) or one aggregated
// into outer (iid must then be IUnknown), and answers QueryInterface(iid). E_POINTER for a null
// out, CLASS_E_NOAGGREGATION for an outer with another iid, E_OUTOFMEMORY, or the failure of the
// marshaler's creation or of QueryInterface; *out is then null, nothing of the object remains
// and moduleLockCount is as it was.
HRESULT CreateMediaObject(IUnknown* outer, REFIID iid, void** out) noexcept;

// Not part of the COM contract: the threads one stream's decoding may use in the stand-alone
// object whose IMediaObject is object, the caller's among them (0 and 1: the caller's alone, as a
// DMO host expects; at most CDecodePipeline::kMaxThreads are taken). The threads are taken here,
// once; where the system gives fewer, the stream runs on those. The output is the same bytes at
// every count. Takes the object's lock; E_POINTER for a null object, S_OK, or E_OUTOFMEMORY when
// the pipeline's memory could not be had (the object then decodes on the caller's thread alone).
// *taken, when not null, receives the threads decoding now runs on.
HRESULT SetMediaObjectDecodingThreads(IMediaObject* object, uint32_t threads,
                                      uint32_t* taken) noexcept;

// moduleLockCount + 1 and - 1, by interlocked operations: every live media object holds one unit,
// and the module adds its own (the class factory while it has references from outside the
// module, every LockServer lock).
void LockModule() noexcept;
void UnlockModule() noexcept;

// The current moduleLockCount; DllCanUnloadNow answers S_OK when it is 0.
LONG ModuleLockCount() noexcept;
