// plugin/lv2_entry.cpp: the LV2 descriptors of the upmix plugins over CUpmixPlugin.
#include "plugin/upmix_plugin.h"

#include <array>
#include <cstring>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/urid/urid.h>
#include <utility>

namespace
{

// Declared ahead because the descriptor table needs these functions' addresses, while Instantiate
// in turn searches that table.
LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double rateHz, const char* bundlePath,
                       const LV2_Feature* const* features);
void ConnectPort(LV2_Handle instance, uint32_t port, void* data);
void Activate(LV2_Handle instance);
void Run(LV2_Handle instance, uint32_t frameCount);
void Cleanup(LV2_Handle instance);
const void* ExtensionData(const char* uri);

// One descriptor per layout, in the order of kPluginLayouts, made from its rows so that none
// can be missed; deactivate has nothing to do, since activate restarts the decoder.
template <std::size_t... Index>
std::array<LV2_Descriptor, sizeof...(Index)> MakeDescriptors(std::index_sequence<Index...>) noexcept
{
    return {{{kPluginLayouts[Index].uri, Instantiate, ConnectPort, Activate, Run, nullptr, Cleanup,
              ExtensionData}...}};
}

const std::array<LV2_Descriptor, kPluginLayoutCount> kDescriptors =
    MakeDescriptors(std::make_index_sequence<kPluginLayoutCount>());

// The host's log when it offers one with a URID map (its messages are typed by URID), else stderr.
LV2_Log_Logger MakeLogger(const LV2_Feature* const* features) noexcept
{
    LV2_Log_Log* log = nullptr;
    LV2_URID_Map* map = nullptr;
    // The host's feature list ends with a null pointer, and a null list counts as empty. Features
    // may come in any order, so the log and the map are collected first and paired only
    // afterwards.
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if (std::strcmp((*f)->URI, LV2_LOG__log) == 0) {
            log = static_cast<LV2_Log_Log*>((*f)->data);
        } else if (std::strcmp((*f)->URI, LV2_URID__map) == 0) {
            map = static_cast<LV2_URID_Map*>((*f)->data);
        }
    }
    LV2_Log_Logger logger;
    lv2_log_logger_init(&logger, map, map != nullptr ? log : nullptr);
    return logger;
}

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double rateHz, const char*,
                       const LV2_Feature* const* features)
{
    // The layout is found by the descriptor's address, not its URI, so the host must pass back the
    // pointer lv2_descriptor gave it. The index then serves both tables, which is why their order
    // must match.
    std::size_t index = 0;
    while (index < kPluginLayoutCount && descriptor != &kDescriptors[index]) {
        ++index;
    }
    if (index == kPluginLayoutCount) { return nullptr; } // not one of ours
    const PluginLayout& layout = kPluginLayouts[index];

    // Starts null, so a failed Create that leaves it alone returns null, which is how LV2 reports
    // a failed instantiation.
    CUpmixPlugin* plugin = nullptr;
    const HRESULT hr = CUpmixPlugin::Create(layout, rateHz, &plugin);
    // An invalid argument is reported as a refused sample rate, any other failure as lack of
    // memory. The logger is built only on these paths, as a successful start has nothing to say.
    if (hr == E_INVALIDARG) {
        LV2_Log_Logger logger = MakeLogger(features);
        lv2_log_error(&logger, kPluginRateRefusal, layout.uri, rateHz);
    } else if (FAILED(hr)) {
        LV2_Log_Logger logger = MakeLogger(features);
        lv2_log_error(&logger, "%s: out of memory\n", layout.uri);
    }
    return plugin;
}

void ConnectPort(LV2_Handle instance, uint32_t port, void* data)
{
    // The handle is the CUpmixPlugin pointer that Instantiate returned, here and in the calls
    // below. Port numbers are those gen_plugin_ttl writes, so the two must change together.
    static_cast<CUpmixPlugin*>(instance)->ConnectPort(port, data);
}

void Activate(LV2_Handle instance)
{
    static_cast<CUpmixPlugin*>(instance)->Activate();
}

void Run(LV2_Handle instance, uint32_t frameCount)
{
    static_cast<CUpmixPlugin*>(instance)->Run(frameCount);
}

void Cleanup(LV2_Handle instance)
{
    // Ends the ownership the host received from Instantiate; the handle must not be used
    // afterwards.
    delete static_cast<CUpmixPlugin*>(instance);
}

const void* ExtensionData(const char*)
{
    // No extension interface is offered, so every URI gets null.
    return nullptr;
}

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    // Hosts count up from 0 until they get null: with six layouts, 0 to 5 return a descriptor and
    // 6 ends the search. The table is static, so the pointers stay valid while the library is
    // loaded.
    return index < kDescriptors.size() ? &kDescriptors[index] : nullptr;
}
