// The published wave format records, speaker bits and PCM subtypes.
#pragma once

#include "sorvex/system_records.h"

static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is the packed 18-byte record");
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40,
              "WAVEFORMATEXTENSIBLE is the packed 40-byte record");
