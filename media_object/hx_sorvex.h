// CHxSorvex: the Sorvex media object, which upmixes stereo PCM to 3 to 6 channels, with its hooks
// (private to media_object/; the tests reach its insides). Others go through media_object.h.
#pragma once

#include "decoder/surround_decoder.h"
#include "media_object/media_object.h"
#include "media_object/media_object_frame.h"
#include "media_object/media_object_in_place.h"
#include "media_object/stream_state.h"
#include "platform/platform.h"
#include "resampler/rate_converter.h"
#include "sorvex/decoding.h"
#include "sorvex/sorvex.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// The rate the decoder runs at for an input rate, and whether the input rate is one the decoder
// takes directly (sorvex::kDecodingRates).
struct NormalizedRate {
    bool supported;
    uint32_t decodingRate; // Hz
};

// Supported rates map to themselves, any other rate as sorvex::DecodingRateOf says.
NormalizedRate NormalizeRate(uint32_t rateHz) noexcept;

// True when the plane-order map gives every plane the mode uses one distinct accepted speaker
// bit; the entries of planes the mode leaves out are then cleared in place. False (map untouched)
// for a null map, a mode outside 0 to 7, or a missing, repeated or unknown bit.
bool CheckSpeakerMap(int32_t mode, uint32_t* map) noexcept;

// The media object: one stereo PCM input stream, one 3- to 6-channel PCM output stream at the
// decoding rate, or a plain copy in pass-through (mode -1). The frame base implements IMediaObject
// (argument checks, stored types, lock) and calls the Do... hooks below under objectLock. Create
// it with CreateInstance; it lives until its last Release. Not copyable.
class CHxSorvex : public CMediaObjectFrame<CHxSorvex>,
                  public CNoInPlaceProcessing,
                  public ISurroundDecoderSettings
{
public:
    // CreateMediaObject: creates a stand-alone object (outer null) or, inside a
    // CAggregateWrapper, one aggregated into outer (iid must then be IUnknown), and answers
    // QueryInterface(iid). E_POINTER for a null out, CLASS_E_NOAGGREGATION for an outer with
    // another iid, E_OUTOFMEMORY, or the failure of the marshaler's creation or of
    // QueryInterface; *out is then null, nothing of the object remains and moduleLockCount is
    // as it was.
    static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) noexcept;

    // Object memory, so that tests can make creation fail and count what is left.
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept
    {
        return AllocateObjectMemory(size);
    }
    static void operator delete(void* memory) noexcept { FreeObjectMemory(memory); }

    CHxSorvex(const CHxSorvex&) = delete;
    CHxSorvex& operator=(const CHxSorvex&) = delete;
    CHxSorvex(CHxSorvex&&) = delete;
    CHxSorvex& operator=(CHxSorvex&&) = delete;

    // IUnknown, shared by all three interfaces (stand-alone form; the aggregated form overrides
    // all three). QueryInterface answers IUnknown with the IMediaObject pointer, then the
    // interface map: IMediaObject, IMediaObjectInPlace, both settings identifiers, and IMarshal
    // forwarded to the marshaler.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    // Destroys the object when the count reaches 0.
    ULONG STDMETHODCALLTYPE Release() noexcept override;

    // ISurroundDecoderSettings (documented with the interface).
    HRESULT STDMETHODCALLTYPE SetMode(int32_t newMode) noexcept override;
    HRESULT STDMETHODCALLTYPE GetMode(int32_t* modeOut) noexcept override;
    HRESULT STDMETHODCALLTYPE SetCenterSpread(int32_t value) noexcept override;
    HRESULT STDMETHODCALLTYPE GetCenterSpread(int32_t* value) noexcept override;
    HRESULT STDMETHODCALLTYPE SetSpeakerMap(uint8_t enable, uint32_t* map) noexcept override;
    HRESULT STDMETHODCALLTYPE GetSpeakerMap(uint8_t* enabled, uint32_t* map) noexcept override;
    HRESULT STDMETHODCALLTYPE ValidateSpeakerMap(int32_t checkMode,
                                                 uint32_t* map) noexcept override;

    // SetMediaObjectDecodingThreads on this object.
    HRESULT SetDecodingThreads(uint32_t threads, uint32_t* taken) noexcept;

protected:
    CHxSorvex() noexcept;
    // Virtual, so it takes the slot after the IMediaObject operations; only Destroy and the
    // aggregate wrapper end an object.
    virtual ~CHxSorvex();

    // The object itself when stand-alone, outerUnknown when aggregated: the IUnknown the
    // marshaler is aggregated into.
    virtual IUnknown* ControllingUnknown() noexcept;

    // The interface map without IUnknown, searched in order; the pointer handed out is AddRef'd
    // through itself (so, aggregated, on the outer object). E_POINTER, E_NOINTERFACE, or the
    // marshaler's answer for IMarshal.
    HRESULT LookUpInterface(REFIID iid, void** out) noexcept;

private:
    friend class CMediaObjectFrame<CHxSorvex>;
    friend class CAggregateWrapper;
    friend struct MediaObjectProbe; // lets the tests read the stream state

    // Creates the stand-alone form.
    static HRESULT CreateStandAlone(REFIID iid, void** out) noexcept;

    // The last-Release teardown of the stand-alone form: count pinned at 1, the COM members
    // released, then deleted.
    void Destroy() noexcept;

    // What both forms release before the destructor runs: streaming resources, the marshaler
    // and the object's moduleLockCount unit.
    void ReleaseComMembers() noexcept;

    // Media types.
    HRESULT DoGetStreamInfo(DWORD streamIndex, DWORD* flags) noexcept;
    HRESULT DoGetInputType(DWORD streamIndex, DWORD typeIndex, DMO_MEDIA_TYPE* type) noexcept;
    HRESULT DoGetOutputType(DWORD streamIndex, DWORD typeIndex, DMO_MEDIA_TYPE* type) noexcept;
    HRESULT DoCheckInputType(DWORD streamIndex, const DMO_MEDIA_TYPE* type) noexcept;
    HRESULT DoCheckOutputType(DWORD streamIndex, const DMO_MEDIA_TYPE* type) noexcept;
    HRESULT DoSetInputType(DWORD streamIndex, const DMO_MEDIA_TYPE* type) noexcept;
    HRESULT DoSetOutputType(DWORD streamIndex, const DMO_MEDIA_TYPE* type) noexcept;

    // Stream housekeeping.
    HRESULT DoGetInputSizeInfo(DWORD streamIndex, DWORD* size, DWORD* lookahead,
                               DWORD* alignment) noexcept;
    HRESULT DoGetOutputSizeInfo(DWORD streamIndex, DWORD* size, DWORD* alignment) noexcept;
    HRESULT DoGetInputMaxLatency(DWORD streamIndex, REFERENCE_TIME* latency) noexcept;
    HRESULT DoSetInputMaxLatency(DWORD streamIndex, REFERENCE_TIME latency) noexcept;
    HRESULT DoDiscontinuity(DWORD streamIndex) noexcept;
    HRESULT DoFlush() noexcept;
    HRESULT DoAllocateStreamingResources() noexcept;
    HRESULT DoFreeStreamingResources() noexcept;

    // Intake and rendering.
    HRESULT DoAcceptingInput(DWORD streamIndex) noexcept;
    HRESULT DoProcessInput(DWORD streamIndex, IMediaBuffer* buffer, DWORD flags,
                           REFERENCE_TIME time, REFERENCE_TIME timeLength) noexcept;
    HRESULT DoProcessOutput(DWORD flags, DWORD bufferCount, DMO_OUTPUT_DATA_BUFFER* buffers,
                            DWORD* status) noexcept;

    // What one output call delivered, for its status flags and time length.
    struct Delivered {
        uint32_t bytes = 0;          // input bytes copied (pass-through only)
        REFERENCE_TIME duration = 0; // of what was written, 100 ns units
        bool complete = false;       // the intake is fully delivered
    };

    // media_types.cpp
    [[nodiscard]] HRESULT SetUpDecodableStream(uint32_t rateHz, uint32_t bits) noexcept;

    // input_intake.cpp
    [[nodiscard]] HRESULT ConvertIntake(const uint8_t* data, uint32_t length,
                                        std::unique_ptr<uint8_t[]>* converted,
                                        uint32_t* convertedLength) noexcept;
    [[nodiscard]] HRESULT FrameIntake(const uint8_t* data, uint32_t length) noexcept;
    [[nodiscard]] HRESULT ReserveBlockBytes(uint64_t wholeBytes) noexcept;

    // output_rendering.cpp
    [[nodiscard]] HRESULT RunDecodingPass() noexcept;
    void WorkOutRoute(std::array<uint32_t, sorvex::kPlaneCount>* route) noexcept;
    [[nodiscard]] HRESULT DeliverDecoded(IMediaBuffer* output, uint8_t* write, uint32_t length,
                                         uint32_t freeBytes, Delivered* delivered) noexcept;
    [[nodiscard]] HRESULT DeliverPassThrough(IMediaBuffer* output, uint8_t* write, uint32_t length,
                                             uint32_t freeBytes, Delivered* delivered) noexcept;
    void FinishDelivery(DMO_OUTPUT_DATA_BUFFER* record, const Delivered& delivered) noexcept;
    void EndIntake() noexcept;

    // rate_policy.cpp
    void ReconfigureDecoder() noexcept;
    // Reconfigures a decoder that has not been fed since its last restart when it runs at
    // another rate than the stream's; a fed decoder keeps its rate until the next restart.
    void TakeUpStreamRate() noexcept;

    // stream_housekeeping.cpp
    void DropStreamData() noexcept;
    bool IsDecoding() const noexcept
    {
        return settings.mode != sorvex::kPassThroughMode && stream.decodeReady;
    }
    // An intake is being delivered: a held input buffer, or the decoder's drained tail (which
    // holds no buffer), so the object refuses input until its last frame is out.
    bool IntakeInProgress() const noexcept { return held.heldInput != nullptr || draining; }

    // end_of_stream.cpp
    bool HasPendingFrames() const noexcept;
    bool IsConverting() const noexcept;
    [[nodiscard]] HRESULT StartDrain() noexcept;
    uint32_t ConverterTailFrames() const noexcept;
    void PushConverterTail(uint8_t* destination, uint32_t frames, uint8_t* scratch,
                           uint32_t scratchBytes) noexcept;

    // The reference count of a stand-alone object; the controlling IUnknown of an aggregated one.
    // Pointer-sized, so a 64-bit pointer is never cut to the count's 32 bits.
    union {
        LONG volatile refCount = 0;
        IUnknown* outerUnknown;
    };

public:
    // Serialises every IMediaObject and settings operation (recursive per thread).
    CRITICAL_SECTION objectLock;

private:
    IUnknown* marshaler = nullptr; // free-threaded marshaler, aggregated; null until created

    // The stream state, by what each part is; stream_state.h says what empties each.
    StreamFormat stream;
    DecoderSettings settings;
    CHeldInput held;
    CCarriedBlock carried;
    CBlockAreas areas;
    CIntakeDelivery delivery;
    COutputTiming timing;
    CSurroundDecoder decoder; // configured for 44 kHz, mode 0 when constructed
    CDecodePipeline pipeline; // the threads a decoding pass runs on; the caller's alone at first
    bool decoderFed = false;  // DecodeBlock ran since the decoder's last restart
    bool draining = false;    // the current intake is the drained end of a stream segment
    CConverterFeed feed;
};
