// Sorvex for hosts: the class and interface identifiers, the settings interface and, through
// <sorvex/system_records.h>, the published records, interfaces, codes and entry points (the SDK's
// on Windows, the library's own elsewhere). A C++ host includes this header and nothing else of
// ours, asks DllGetClassObject for the class factory of CLSID_HxSorvex and creates the media
// object from it, as it would create any DirectX Media Object.
#pragma once

#include <cstdint>
#include <sorvex/system_records.h>

// The Sorvex media object: IMediaObject, IMediaObjectInPlace (not implemented), IMarshal (the
// free-threaded marshaler) and ISurroundDecoderSettings.
inline constexpr CLSID CLSID_HxSorvex = {
    0x7C5E91D4, 0x2F3B, 0x4A6E, {0x9D, 0x17, 0x5B, 0x8C, 0x0E, 0x4F, 0x6A, 0x21}};

// QueryInterface answers both identifiers with the same interface pointer; older applications
// ask for the second one.
inline constexpr IID IID_ISurroundDecoderSettings = {
    0x1B7D4C92, 0x8E5A, 0x4F03, {0xA6, 0xC1, 0x3D, 0x9E, 0x2B, 0x7F, 0x50, 0x84}};
inline constexpr IID IID_ISurroundDecoderSettingsAlias = {
    0x5E2A9F61, 0x4D7C, 0x4B18, {0x93, 0xE5, 0xA0, 0xC6, 0xF1, 0xD8, 0x2B, 0x37}};

// Speaker maps cross this interface in interface order: 0 front left, 1 front right, 2 centre,
// 3 left surround, 4 right surround, 5 back surround; each entry is one SPEAKER_* bit or 0.
// Every method runs under the object's lock, so it never overlaps a decoding pass.
struct ISurroundDecoderSettings : public IUnknown {
    // Selects the decoder mode: -1 pass-through; 0 to 3 steered fronts and 4 to 7 direct fronts
    // with 6, 5, 4, 3 channels for modes 0/4, 1/5, 2/6, 3/7. Restarts the decoder and drops every
    // pending input and output. E_INVALIDARG outside -1 to 7.
    virtual HRESULT STDMETHODCALLTYPE SetMode(int32_t mode) = 0;

    // Writes the current mode; E_POINTER for a null pointer.
    virtual HRESULT STDMETHODCALLTYPE GetMode(int32_t* mode) = 0;

    // Stores the decoder's centre-spread parameter (nonzero spreads the centre into the fronts);
    // it takes effect at the next Flush, Discontinuity or SetMode. Always S_OK.
    virtual HRESULT STDMETHODCALLTYPE SetCenterSpread(int32_t value) = 0;

    // Writes the stored centre-spread parameter; E_POINTER for a null pointer.
    virtual HRESULT STDMETHODCALLTYPE GetCenterSpread(int32_t* value) = 0;

    // enable 0 turns routing by map off (map is not read). enable nonzero stores map when it is
    // valid for the current mode: S_OK, E_INVALIDARG for a null map, E_FAIL for an invalid one.
    // The caller's six entries are working storage: on return they hold the map in the object's
    // plane order (0 FL, 1 FR, 2 LS, 3 RS, 4 C, 5 BS), unused entries cleared when it was valid.
    virtual HRESULT STDMETHODCALLTYPE SetSpeakerMap(uint8_t enable, uint32_t* map) = 0;

    // Writes the enable byte and the stored map (interface order); either pointer may be null.
    virtual HRESULT STDMETHODCALLTYPE GetSpeakerMap(uint8_t* enabled, uint32_t* map) = 0;

    // 1 when map is valid for mode, 0 when not (read as S_FALSE and S_OK), E_INVALIDARG for a null
    // map. Rewrites the caller's entries into plane order as SetSpeakerMap does; stores nothing.
    virtual HRESULT STDMETHODCALLTYPE ValidateSpeakerMap(int32_t mode, uint32_t* map) = 0;
};
