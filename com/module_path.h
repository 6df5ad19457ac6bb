// The full path of a loaded module, read as the system keeps it: in UTF-16, never through the
// ANSI code page, which turns a folder name outside it into question marks. Windows only.
#pragma once

#include "platform/platform.h"

// Writes the full path of `module` into `path`, `capacity` characters counting the terminator.
// A path that does not fit gives HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), never a cut
// path; a failure of the system gives its own error. On failure `path` is left empty (when
// `capacity` is not 0).
[[nodiscard]] HRESULT ReadModulePath(HMODULE module, wchar_t* path, uint32_t capacity) noexcept;
