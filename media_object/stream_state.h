// The parts of CHxSorvex's stream state, each with the one operation that empties it, so that a
// restart, a new type, a Flush and the end of a drain say which parts they empty.
#pragma once

#include "decoder/surround_decoder.h"
#include "platform/platform.h"
#include "resampler/rate_converter.h"

#include <array>
#include <cstdint>
#include <memory>

// Six speaker bits, one per decoder plane (plane order: 0 front left, 1 front right, 2 left
// surround, 3 right surround, 4 centre, 5 back surround), 0 for none.
using SpeakerMap = sorvex::SpeakerMap;

// The accepted stream, as the stored types and the mode describe it.
struct StreamFormat {
    uint16_t streamChannels = 2;     // channel count of the accepted input type
    uint32_t streamRate = 44100;     // input rate, Hz
    uint32_t sampleBits = 16;        // input and output sample width
    uint32_t blockBytes = 512;       // bytes of 64 stereo frames: 128 x sampleBits / 8
    uint16_t outputChannelCount = 6; // output channels of the mode
    bool decodeReady = false;        // the accepted input type is decodable
};

// What the settings interface stores; the centre spread lives in the decoder.
struct DecoderSettings {
    int32_t mode = 0; // -1 pass-through, 0 to 7 decoding
    SpeakerMap speakerMap = {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_FRONT_CENTER,
                             SPEAKER_BACK_LEFT,  SPEAKER_BACK_RIGHT,  SPEAKER_BACK_CENTER};
    uint8_t speakerMapEnabled = 0; // the byte SetSpeakerMap was given; nonzero routes by the map
};

// The caller's input buffer while an intake is worked off.
struct CHeldInput {
    CHeldInput() noexcept = default;
    CHeldInput(const CHeldInput&) = delete; // the reference is released once
    CHeldInput& operator=(const CHeldInput&) = delete;
    CHeldInput(CHeldInput&&) = delete;
    CHeldInput& operator=(CHeldInput&&) = delete;

    IMediaBuffer* heldInput = nullptr; // one counted reference
    uint8_t* inputData = nullptr;      // pass-through read position inside heldInput
    uint32_t inputLength = 0;          // bytes left at inputData

    // Lets go of the buffer; the read position pointed into it.
    void Release() noexcept
    {
        inputData = nullptr;
        inputLength = 0;
        if (heldInput == nullptr) { return; }
        IMediaBuffer* const buffer = heldInput;
        heldInput = nullptr;
        buffer->Release();
    }
};

// The partial block an intake leaves for the next one.
struct CCarriedBlock {
    // The largest block: 64 frames of 32-bit stereo.
    std::array<uint8_t, CSurroundDecoder::kBlockValues * 4> remainder{};
    uint32_t remainderBytes = 0;

    void Empty() noexcept
    {
        remainder.fill(0);
        remainderBytes = 0;
    }
};

// The owned areas of the decoding path, sized together so that the pass never allocates: the
// block store, the decoded planes in the output width, and the working storage of 128 input
// values and six planes of 64 values per block.
struct CBlockAreas {
    std::unique_ptr<uint8_t[]> blockData; // whole blocks of the current intake, input width
    uint32_t blockDataCapacity = 0;
    std::array<std::unique_ptr<uint8_t[]>, sorvex::kPlaneCount>
        planeBuffers; // blockDataCapacity / 2 bytes each
    std::unique_ptr<int32_t[]> sampleWork;
    std::unique_ptr<int32_t[]> planeWork;
    uint32_t workBlocks = 0; // blocks the working storage and the areas hold

    // New areas of capacityBytes of blocks of blockBytes; E_OUTOFMEMORY leaves the old ones.
    [[nodiscard]] HRESULT Replace(uint32_t capacityBytes, uint32_t blockBytes) noexcept;

    // Zeros what the areas hold; they stay allocated, but the next intake with a whole block
    // allocates afresh at the size it needs.
    void Clear() noexcept;
};

// The delivery of the current intake.
struct CIntakeDelivery {
    uint32_t blockDataBytes = 0;  // bytes of whole blocks in blockData
    uint32_t frameCount = 0;      // frames of the current intake to deliver
    uint32_t framesDelivered = 0; // frames already delivered
    bool blocksDecoded = false;   // the current intake is decoded into planeBuffers

    void Empty() noexcept { *this = CIntakeDelivery{}; }
};

// The time stamp the outputs carry.
struct COutputTiming {
    REFERENCE_TIME timeStamp = 0; // time of the next output, 100 ns units
    bool timeStampValid = false;  // the current intake carried a time stamp

    void Empty() noexcept { *this = COutputTiming{}; }
};

// The converter and what is fed to it: the formats it is set up for, what it took and gave, and
// the start of a frame that a buffer ended in the middle of.
class CConverterFeed
{
public:
    CConverterFeed() noexcept = default;
    CConverterFeed(const CConverterFeed&) = delete;
    CConverterFeed& operator=(const CConverterFeed&) = delete;
    CConverterFeed(CConverterFeed&&) = delete;
    CConverterFeed& operator=(CConverterFeed&&) = delete;

    // Sets the converter up from stereo at rateHz to its decoding rate, at the width bits.
    void Configure(uint32_t rateHz, uint32_t bits) noexcept;
    // The same for a stream's formats; for another stream's than the last, what the converter
    // owes is counted afresh and a part-frame of the old frame size goes.
    void TakeUp(uint32_t rateHz, uint32_t bits) noexcept;
    // Empties it: its held frames, the counts and the part-frame go, as in a fresh object. It
    // keeps its formats, so an intake of the same stream finds it set up.
    void Restart() noexcept;
    // A part-frame is no sample: a new segment starts on a frame.
    void DropCarry() noexcept;

    // An intake's two parts, each converted into out (capacity bytes; *written gets what was
    // written). First the carried part-frame takes the `completing` bytes at data and, when that
    // completes its frame of frameBytes, is converted; then the body's whole frames are, and its
    // own trailing part-frame is carried.
    [[nodiscard]] HRESULT CompleteCarriedFrame(const uint8_t* data, uint32_t completing,
                                               uint32_t frameBytes, uint8_t* out, uint32_t capacity,
                                               uint32_t* written) noexcept;
    [[nodiscard]] HRESULT ConvertBody(const uint8_t* body, uint32_t bytes, uint32_t frameBytes,
                                      uint8_t* out, uint32_t capacity, uint32_t* written) noexcept;

    bool IsSetUpFor(uint32_t rateHz, uint32_t bits) const noexcept
    {
        return converterRate == rateHz && converterBits == bits;
    }

    CRateConverter converter;

    // The formats the converter was last set up for (0: never).
    uint32_t converterRate = 0;
    uint32_t converterBits = 0;

    // Input frames the converter took and output frames it gave since it last started from
    // empty; the drain takes exactly the output the taken input still owes.
    uint64_t converterFramesIn = 0;
    uint64_t converterFramesOut = 0;

    // The converter takes whole frames only, so these bytes wait here for the rest of theirs.
    std::array<uint8_t, 8> converterCarry{};
    uint32_t converterCarryBytes = 0;

private:
    void ForgetCounts() noexcept;
};
