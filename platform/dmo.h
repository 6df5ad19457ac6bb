// The published DirectX Media Object records, interfaces, flags, codes and Mo* helpers; the SDK
// and the DMO runtime supply them on _WIN32, dmo_runtime.cpp elsewhere.
#pragma once

#include "platform/com_base.h"
#include "sorvex/system_records.h"
