// Front door of the platform layer: everything the component needs from the system.
#pragma once

#include "platform/com_base.h"
#include "platform/critical_section.h"
#include "platform/dmo.h"
#include "platform/wave_format.h"
#include "platform/win_base.h"
