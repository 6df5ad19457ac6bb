// The settings interface of CHxSorvex: mode, centre spread and the speaker map.
#include "stream/media_object.h"
#include "stream/stream_rules.h"

namespace
{

// Every speaker-position bit of the extensible channel mask, SPEAKER_FRONT_LEFT (0x1) to
// SPEAKER_TOP_BACK_RIGHT (0x20000).
constexpr uint32_t kAcceptedSpeakers = 0x3FFFF;

bool IsOneAcceptedSpeaker(uint32_t entry) noexcept
{
    return entry != 0 && (entry & (entry - 1)) == 0 && (entry & kAcceptedSpeakers) == entry;
}

// The planes the decoder fills for a channel count are tested; the others are cleared.
struct MapRule {
    uint32_t testedCount;
    std::array<uint32_t, kPlaneCount> tested;
    uint32_t clearedCount;
    std::array<uint32_t, kPlaneCount> cleared;
};

// By channel count, index channels - 3.
constexpr std::array<MapRule, 4> kMapRules = {{
    {3, {0, 1, 4}, 3, {2, 3, 5}},
    {4, {0, 1, 2, 3}, 2, {4, 5}},
    {5, {0, 1, 2, 3, 4}, 1, {5}},
    {6, {0, 1, 2, 3, 4, 5}, 0, {}},
}};

// Interface order is FL, FR, C, LS, RS, BS; plane order FL, FR, LS, RS, C, BS.
void InterfaceToPlaneOrder(uint32_t* map) noexcept
{
    const uint32_t center = map[2];
    map[2] = map[3];
    map[3] = map[4];
    map[4] = center;
}

void PlaneToInterfaceOrder(uint32_t* map) noexcept
{
    const uint32_t center = map[4];
    map[4] = map[3];
    map[3] = map[2];
    map[2] = center;
}

} // namespace

bool CheckSpeakerMap(int32_t mode, uint32_t* map) noexcept
{
    const uint32_t channels = ChannelCountOfMode(mode);
    if (map == nullptr || channels == 0) { return false; }
    const MapRule& rule = kMapRules[channels - 3];
    for (uint32_t i = 0; i < rule.testedCount; ++i) {
        const uint32_t entry = map[rule.tested[i]];
        if (!IsOneAcceptedSpeaker(entry)) { return false; }
        for (uint32_t j = 0; j < i; ++j) {
            if (map[rule.tested[j]] == entry) { return false; }
        }
    }
    for (uint32_t i = 0; i < rule.clearedCount; ++i) {
        map[rule.cleared[i]] = 0;
    }
    return true;
}

HRESULT STDMETHODCALLTYPE CHxSorvex::SetMode(int32_t newMode) noexcept
{
    if (newMode < -1 || newMode > 7) { return E_INVALIDARG; }
    CLockGuard guard(objectLock);
    mode = newMode;
    // The decoder refuses mode -1 and keeps its state; pass-through never reaches it.
    ReconfigureDecoder();
    DropStreamData();
    if (newMode != -1) { outputChannelCount = static_cast<uint16_t>(ChannelCountOfMode(newMode)); }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHxSorvex::GetMode(int32_t* modeOut) noexcept
{
    if (modeOut == nullptr) { return E_POINTER; }
    CLockGuard guard(objectLock);
    *modeOut = mode;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHxSorvex::SetCenterSpread(int32_t value) noexcept
{
    CLockGuard guard(objectLock);
    return decoder.SetCenterSpread(value);
}

HRESULT STDMETHODCALLTYPE CHxSorvex::GetCenterSpread(int32_t* value) noexcept
{
    if (value == nullptr) { return E_POINTER; }
    CLockGuard guard(objectLock);
    return decoder.GetCenterSpread(value);
}

HRESULT STDMETHODCALLTYPE CHxSorvex::SetSpeakerMap(uint8_t enable, uint32_t* map) noexcept
{
    if (enable != 0 && map == nullptr) { return E_INVALIDARG; }
    CLockGuard guard(objectLock);
    if (enable == 0) {
        speakerMapEnabled = 0;
        return S_OK;
    }
    InterfaceToPlaneOrder(map);
    if (!CheckSpeakerMap(mode, map)) { return E_FAIL; }
    for (uint32_t p = 0; p < kPlaneCount; ++p) {
        speakerMap[p] = map[p];
    }
    speakerMapEnabled = enable;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHxSorvex::GetSpeakerMap(uint8_t* enabled, uint32_t* map) noexcept
{
    CLockGuard guard(objectLock);
    if (enabled != nullptr) { *enabled = speakerMapEnabled; }
    if (map != nullptr) {
        for (uint32_t p = 0; p < kPlaneCount; ++p) {
            map[p] = speakerMap[p];
        }
        PlaneToInterfaceOrder(map);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHxSorvex::ValidateSpeakerMap(int32_t checkMode, uint32_t* map) noexcept
{
    if (map == nullptr) { return E_INVALIDARG; }
    CLockGuard guard(objectLock);
    InterfaceToPlaneOrder(map);
    // Published as plain 1 and 0, so a valid map reads as S_FALSE.
    return CheckSpeakerMap(checkMode, map) ? 1 : 0;
}
