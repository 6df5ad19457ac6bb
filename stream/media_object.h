// CHxSorvex: the Sorvex media object, which upmixes stereo PCM to 3 to 6 channels.
#pragma once

#include "com/media_object_frame.h"
#include "com/media_object_in_place.h"
#include "decoder/surround_decoder.h"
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

// Six speaker bits, one per decoder plane (plane order: 0 front left, 1 front right, 2 left
// surround, 3 right surround, 4 centre, 5 back surround), 0 for none.
using SpeakerMap = std::array<uint32_t, 6>;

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
    // The class factory's createFunction: creates a stand-alone object (outer null) or, inside a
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
    struct Delivery {
        uint32_t bytes = 0;          // input bytes copied (pass-through only)
        REFERENCE_TIME duration = 0; // of what was written, 100 ns units
        bool complete = false;       // the intake is fully delivered
    };

    // media_types.cpp
    [[nodiscard]] HRESULT SetUpDecodableStream(uint32_t rateHz, uint32_t bits) noexcept;
    // Sets the converter up for the stream's formats.
    void SetUpConverter() noexcept;
    void ConfigureConverter(uint32_t rateHz, uint32_t bits) noexcept;

    // input_intake.cpp
    [[nodiscard]] HRESULT ConvertIntake(const uint8_t* data, uint32_t length,
                                        std::unique_ptr<uint8_t[]>* converted,
                                        uint32_t* convertedLength) noexcept;
    [[nodiscard]] HRESULT FrameIntake(const uint8_t* data, uint32_t length) noexcept;
    [[nodiscard]] HRESULT ReserveBlockBytes(uint64_t wholeBytes) noexcept;

    // output_rendering.cpp
    [[nodiscard]] HRESULT RunDecodingPass() noexcept;
    void WorkOutRoute(std::array<uint32_t, 6>* route) noexcept;
    [[nodiscard]] HRESULT DeliverDecoded(IMediaBuffer* output, uint8_t* write, uint32_t length,
                                         uint32_t freeBytes, Delivery* delivery) noexcept;
    [[nodiscard]] HRESULT DeliverPassThrough(IMediaBuffer* output, uint8_t* write, uint32_t length,
                                             uint32_t freeBytes, Delivery* delivery) noexcept;
    void FinishDelivery(DMO_OUTPUT_DATA_BUFFER* record, const Delivery& delivery) noexcept;
    void EndIntake() noexcept;

    // rate_policy.cpp
    void ReconfigureDecoder() noexcept;
    // Reconfigures a decoder that has not been fed since its last restart when it runs at
    // another rate than the stream's; a fed decoder keeps its rate until the next restart.
    void TakeUpStreamRate() noexcept;

    // stream_housekeeping.cpp
    [[nodiscard]] HRESULT ReplaceAreas(uint32_t capacityBytes) noexcept;
    void DropStreamData() noexcept;
    void ReleaseHeldInput() noexcept;
    bool IsDecoding() const noexcept { return mode != -1 && decodeReady != 0; }
    // An intake is being delivered: a held input buffer, or the decoder's drained tail (which
    // holds no buffer), so the object refuses input until its last frame is out.
    bool IntakeInProgress() const noexcept { return heldInput != nullptr || draining != 0; }

    // end_of_stream.cpp
    bool HasPendingFrames() const noexcept;
    bool IsConverting() const noexcept;
    [[nodiscard]] HRESULT StartDrain() noexcept;
    uint32_t ConverterTailFrames() const noexcept;
    void PushConverterTail(uint8_t* destination, uint32_t frames, uint8_t* scratch,
                           uint32_t scratchBytes) noexcept;
    void RestartConverter() noexcept;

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

    uint16_t streamChannels = 2; // channel count of the accepted input type
    uint32_t streamRate = 44100; // input rate, Hz
    uint32_t sampleBits = 16;    // input and output sample width
    int32_t mode = 0;            // -1 pass-through, 0 to 7 decoding
    SpeakerMap speakerMap = {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_FRONT_CENTER,
                             SPEAKER_BACK_LEFT,  SPEAKER_BACK_RIGHT,  SPEAKER_BACK_CENTER};
    uint8_t speakerMapEnabled = 0;     // routing by speakerMap requested
    IMediaBuffer* heldInput = nullptr; // one counted reference while an intake is worked off
    uint8_t* inputData = nullptr;      // pass-through read position inside heldInput
    uint32_t inputLength = 0;          // bytes left at inputData
    std::array<std::unique_ptr<uint8_t[]>, 6> planeBuffers; // decoded planes, output width
    std::array<uint8_t, 512> remainder{}; // partial block carried to the next intake
    uint32_t remainderBytes = 0;
    std::unique_ptr<uint8_t[]> blockData; // whole blocks of the current intake, input width
    uint32_t blockDataBytes = 0;
    uint32_t blockDataCapacity = 0;
    uint32_t blockBytes = 512; // bytes of 64 stereo frames: 128 x sampleBits / 8
    CSurroundDecoder decoder;  // configured for 44 kHz, mode 0 when constructed
    uint32_t frameCount = 0;   // frames of the current intake to deliver
    uint32_t framesDelivered = 0;
    uint8_t blocksDecoded = 0; // the current intake is decoded into planeBuffers
    uint16_t outputChannelCount = 6;
    uint8_t decodeReady = 0;      // the accepted input type is decodable
    REFERENCE_TIME timeStamp = 0; // time of the next output, 100 ns units
    uint8_t timeStampValid = 0;   // the current intake carried a time stamp
    CRateConverter converter;

    // Working storage of the decoding pass, sized with blockData so the pass never allocates:
    // 128 values per block of input samples, and six planes of 64 values per block.
    std::unique_ptr<int32_t[]> sampleWork;
    std::unique_ptr<int32_t[]> planeWork;
    uint32_t workBlocks = 0; // blocks the working storage and the areas hold

    // The formats the converter was last set up for (0: never), so an intake can tell whether
    // they are the current stream's.
    uint32_t converterRate = 0;
    uint32_t converterBits = 0;

    // Input frames the converter took and output frames it gave since it last started from
    // empty; the drain takes exactly the output the taken input still owes.
    uint64_t converterFramesIn = 0;
    uint64_t converterFramesOut = 0;

    // The start of an input frame that a buffer ended in the middle of: the converter takes
    // whole frames only, so these bytes wait here for the rest of their frame.
    std::array<uint8_t, 8> converterCarry{};
    uint32_t converterCarryBytes = 0;

    uint8_t decoderFed = 0; // DecodeBlock ran since the decoder's last restart
    uint8_t draining = 0;   // the current intake is the drained end of a stream segment
};
