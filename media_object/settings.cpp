// The settings interface of CHxSorvex: mode, centre spread and the speaker map.
#include "media_object/hx_sorvex.h"
#include "media_object/stream_rules.h"

#include <algorithm>

namespace
{

// Every speaker-position bit of the extensible channel mask, SPEAKER_FRONT_LEFT (0x1) to
// SPEAKER_TOP_BACK_RIGHT (0x20000).
constexpr uint32_t kAcceptedSpeakers = 0x3FFFF;

bool IsOneAcceptedSpeaker(uint32_t entry) noexcept
{
    // Subtracting 1 flips the lowest set bit and the zeros below it, so the AND is zero only for a
    // single bit: 0x4 & 0x3 is 0, but 0x6 & 0x5 is 0x4 and is refused. 0x40000 is a single bit
    // too, yet fails the mask test.
    return entry != 0 && (entry & (entry - 1)) == 0 && (entry & kAcceptedSpeakers) == entry;
}

// Interface order is FL, FR, C, LS, RS, BS; plane order FL, FR, LS, RS, C, BS.
void InterfaceToPlaneOrder(uint32_t* map) noexcept
{
    // Built aside because source and target are the same array: writing C from entry 2 to plane 4
    // in place would overwrite RS before it is read.
    SpeakerMap planes{};
    for (uint32_t i = 0; i < kPlaneCount; ++i) {
        planes[sorvex::kPlaneOfMapEntry[i]] = map[i];
    }
    std::copy(planes.begin(), planes.end(), map);
}

// The inverse of InterfaceToPlaneOrder: the same table now indexes the source, so a map sent
// through both comes back unchanged.
void PlaneToInterfaceOrder(uint32_t* map) noexcept
{
    SpeakerMap entries{};
    for (uint32_t i = 0; i < kPlaneCount; ++i) {
        entries[i] = map[sorvex::kPlaneOfMapEntry[i]];
    }
    std::copy(entries.begin(), entries.end(), map);
}

} // namespace

// Works in place on the caller's array, which in WorkOutRoute is the stored map itself. A null
// map, an unknown mode or a failed test returns false with the array untouched.
bool CheckSpeakerMap(int32_t mode, uint32_t* map) noexcept
{
    // The planes the mode fills are tested; the others are cleared.
    const sorvex::ModeChannels* const channels = sorvex::ChannelsOfMode(mode);
    if (map == nullptr || channels == nullptr) { return false; }
    for (uint32_t p = 0; p < kPlaneCount; ++p) {
        if (!channels->UsesPlane(p)) { continue; }
        const uint32_t entry = map[p];
        if (!IsOneAcceptedSpeaker(entry)) { return false; }
        // Looking back at earlier planes is enough to meet each pair once. WorkOutRoute relies on
        // the speakers being distinct when it sorts them.
        for (uint32_t q = 0; q < p; ++q) {
            if (channels->UsesPlane(q) && map[q] == entry) { return false; }
        }
    }
    // Cleared only once every used plane has passed; WorkOutRoute skips planes whose entry is 0.
    for (uint32_t p = 0; p < kPlaneCount; ++p) {
        if (!channels->UsesPlane(p)) { map[p] = 0; }
    }
    return true;
}

HRESULT STDMETHODCALLTYPE CHxSorvex::SetMode(int32_t newMode) noexcept
{
    if (newMode != sorvex::kPassThroughMode && !sorvex::IsDecodingMode(newMode)) {
        return E_INVALIDARG;
    }
    CLockGuard guard(objectLock);
    // Stored before ReconfigureDecoder, which reads the mode from settings. The speaker map is not
    // tested here: WorkOutRoute checks it against the current mode at each pass and keeps the
    // default route if it does not fit.
    settings.mode = newMode;
    // The decoder refuses mode -1 and keeps its state; pass-through never reaches it.
    ReconfigureDecoder();
    DropStreamData();
    if (newMode != sorvex::kPassThroughMode) {
        stream.outputChannelCount = static_cast<uint16_t>(sorvex::ChannelCountOfMode(newMode));
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHxSorvex::GetMode(int32_t* modeOut) noexcept
{
    if (modeOut == nullptr) { return E_POINTER; }
    CLockGuard guard(objectLock);
    *modeOut = settings.mode;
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
    // Disabling ignores map, which may be null, and keeps the stored entries, so GetSpeakerMap
    // still reports them.
    if (enable == 0) {
        settings.speakerMapEnabled = 0;
        return S_OK;
    }
    InterfaceToPlaneOrder(map);
    // A refused map leaves both the stored map and the enable flag as they were.
    if (!CheckSpeakerMap(settings.mode, map)) { return E_FAIL; }
    for (uint32_t p = 0; p < kPlaneCount; ++p) {
        settings.speakerMap[p] = map[p];
    }
    settings.speakerMapEnabled = enable;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHxSorvex::GetSpeakerMap(uint8_t* enabled, uint32_t* map) noexcept
{
    CLockGuard guard(objectLock);
    if (enabled != nullptr) { *enabled = settings.speakerMapEnabled; }
    if (map != nullptr) {
        for (uint32_t p = 0; p < kPlaneCount; ++p) {
            map[p] = settings.speakerMap[p];
        }
        // Only the caller's copy is reordered; the stored map stays in plane order.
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

HRESULT CHxSorvex::SetDecodingThreads(uint32_t threads, uint32_t* taken) noexcept
{
    CLockGuard guard(objectLock);
    const HRESULT hr = pipeline.SetThreads(threads);
    // Filled in on failure too, with the count the pipeline reports after the attempt.
    if (taken != nullptr) { *taken = pipeline.Threads(); }
    return hr;
}

HRESULT SetMediaObjectDecodingThreads(IMediaObject* object, uint32_t threads,
                                      uint32_t* taken) noexcept
{
    if (object == nullptr) { return E_POINTER; }
    // The cast is unchecked, so object must be the IMediaObject of a CHxSorvex.
    return static_cast<CHxSorvex*>(object)->SetDecodingThreads(threads, taken);
}
