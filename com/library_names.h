// Names the Windows library shows the system: the DMO registration's name and the version
// resource's description and file name. Plain macros, since the resource compiler reads this too.
#pragma once

#define HXSORVEX_DESCRIPTION "Halcyte Sorvex Decoder"
#define HXSORVEX_COMPANY "Halcyte"
#define HXSORVEX_PRODUCT "Sorvex"
#define HXSORVEX_FILE_NAME "HxSorvex.dll"
