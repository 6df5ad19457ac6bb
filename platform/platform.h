// Front door of the platform layer: everything the component needs from the system. A front door
// that needs only the base types and result codes (decoder, resampler) includes win_base.h, and
// wave_format.h for the format records, so that its callers do not get the COM and DMO layer.
#pragma once

#include "platform/com_base.h"
#include "platform/critical_section.h"
#include "platform/dmo.h"
#include "platform/wave_format.h"
#include "platform/win_base.h"
