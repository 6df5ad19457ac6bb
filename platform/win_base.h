// Base types and result codes of the Windows platform, as published.
#pragma once

#include "sorvex/system_records.h"

#include <cstddef>
#include <cstdint>

static_assert(sizeof(HRESULT) == 4, "HRESULT is a 32-bit code");
static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4,
              "the 32-bit types are 32 bits on both systems");
static_assert(sizeof(REFERENCE_TIME) == 8, "REFERENCE_TIME is a signed 64-bit count");
