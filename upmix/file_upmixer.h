// CFileUpmixer: the engine under file alignment: a media object driven as a host drives it, its
// output lined up with the input and built into the layout.
#pragma once

#include "upmix/layout_stage.h"
#include "upmix/upmix_crew.h"
#include "upmix/upmix_settings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sorvex/decoding.h>
#include <sorvex/sorvex.h>

class CEngineBuffer;

// Where a call's output goes: interleaved samples in the caller's format (PCM bytes at bits, or
// floats when bits is 0), or float planes in output order (a null plane is not written).
struct OutputTarget {
    void* interleaved = nullptr;
    float* const* planes = nullptr;
    std::size_t capacity = 0; // frames
    std::size_t written = 0;  // frames
};

// Output frame n is input frame n: the decoder's delay (and the converter's, at converted rates)
// is taken off the front, and Finish drains the object so the output lasts exactly as long as the
// input at the output rate. Integer PCM goes through the object at its own width; floats go in
// as 32-bit samples at the decoder's float scale (2^28 for 1.0), so +18 dBFS passes unclipped.
// Every buffer is taken at Create. One caller at a time; not copyable.
class CFileUpmixer
{
public:
    // Null when the object refuses the settings (SORVEX_ERROR_INTERNAL in *error) or the memory
    // cannot be had (SORVEX_ERROR_OUT_OF_MEMORY).
    static CFileUpmixer* Create(const UpmixSettings& settings, int* error) noexcept;
    ~CFileUpmixer();
    CFileUpmixer(const CFileUpmixer&) = delete;
    CFileUpmixer& operator=(const CFileUpmixer&) = delete;

    // The output capacity a call taking inputFrames needs (0: Finish).
    std::size_t MaxOutputFrames(std::size_t inputFrames) const noexcept;
    // Interleaved stereo in the caller's format, or two float planes (a null plane is silence).
    int Process(const void* interleaved, const float* const* planes, std::size_t frames,
                OutputTarget& target) noexcept;
    int Finish(OutputTarget& target) noexcept;
    int Reset() noexcept;
    bool Finished() const noexcept { return progress.finished; }
    uint64_t Clipped(uint32_t channel) const noexcept;

private:
    explicit CFileUpmixer(const UpmixSettings& settings) noexcept;
    int Open() noexcept;
    int CreateObject() noexcept;
    // The input type, then the one output type the mode takes.
    int Negotiate() noexcept;
    int TakeOutputType() noexcept;
    int SizeBuffers() noexcept;
    // The planes the layout is built in, for up to `frames` frames of the object's output.
    int SizeLayoutPlanes(std::size_t frames) noexcept;
    void StartStream() noexcept;

    // The input buffer's first frames to the object, and its output to target.
    int Feed(uint32_t frames, OutputTarget& target) noexcept;
    int FeedLead(OutputTarget& target) noexcept;
    // The input buffer's first frames to the layout's LFE.
    void FollowInput(uint32_t frames) noexcept;
    int PullAll(OutputTarget& target) noexcept;
    // The next intake's decoding on the crew, and the caller's wait for it: its output is
    // delivered, and what the object still holds of it pulled.
    void StartPass(uint32_t frames) noexcept;
    void RunPass() noexcept;
    int JoinPass(OutputTarget& target) noexcept;
    int DeliverJoined(OutputTarget& target) noexcept;
    void SwapBuffers() noexcept;
    void Deliver(const uint8_t* data, uint32_t bytes, OutputTarget& target) noexcept;
    void Emit(const uint8_t* data, std::size_t frames, OutputTarget& target) noexcept;
    void EmitLayout(const uint8_t* data, std::size_t frames, OutputTarget& target) noexcept;
    // The object's channels apart, in interface order (those it does not deliver null).
    using DecodedPlanes = std::array<const int32_t*, sorvex::kDecoderOutputs>;
    void EmitLayoutPcm(const DecodedPlanes& decoded, std::size_t frames,
                       OutputTarget& target) noexcept;
    void EmitLayoutFloat(const DecodedPlanes& decoded, std::size_t frames,
                         OutputTarget& target) noexcept;
    // The layout in PCM without the mixer: channels the object delivers copied byte for byte,
    // the LFE and the shared back surround rounded as the mixer rounds them.
    void EmitDirectPcm(const uint8_t* data, std::size_t frames, OutputTarget& target) noexcept;
    // The caller's stereo (interleaved or planes, from frame `from`) as the object takes it.
    void PackInput(const void* interleaved, const float* const* planes, std::size_t from,
                   uint32_t frames) noexcept;

    const UpmixSettings settings;
    IMediaObject* object = nullptr;
    ISurroundDecoderSettings* objectSettings = nullptr;
    // With a crew the object decodes one intake on a crew thread while the caller builds the
    // layout of the one before, so the object's buffers come in pairs; inputBuffer and
    // outputBuffer are the pair member the next intake goes through.
    std::array<std::unique_ptr<CEngineBuffer>, 2> inputs;
    std::array<std::unique_ptr<CEngineBuffer>, 2> outputs;
    CEngineBuffer* inputBuffer = nullptr;
    CEngineBuffer* outputBuffer = nullptr;
    uint32_t current = 0;
    bool overlapping = false;
    // The intake the crew decodes: its buffers, and what the object answered.
    struct ObjectPass {
        bool running = false;
        CEngineBuffer* input = nullptr;
        CEngineBuffer* output = nullptr;
        uint32_t frames = 0;
        int error = 0;
        bool produced = false;   // output came
        bool incomplete = false; // the object holds more output of it
    } pass;
    ObjectPass joined;           // decoded, its output not yet delivered
    uint32_t objectBits = 0;     // the object's sample width
    uint32_t objectChannels = 0; // the object's channel count
    bool converting = false;
    uint32_t chunkFrames = 0;
    sorvex::ConverterAlignment converterAlignment;
    std::size_t heldFrames = 0; // the most output frames the object can hold back
    // The stream's progress.
    struct StreamProgress {
        uint64_t framesIn = 0;              // input frames taken, at the input rate
        uint64_t framesToSkip = 0;          // output frames still to drop from the front
        uint64_t framesOut = 0;             // output frames handed back
        uint64_t framesWanted = UINT64_MAX; // known at Finish
        bool finished = false;
    } progress;
    // The layout, when the object does not deliver it, and what it works on.
    bool building = false;
    CLayoutStage layoutStage;
    std::unique_ptr<int32_t[]> givenStereo;  // the intake, unpacked, for the LFE
    std::unique_ptr<int32_t[]> objectPlanes; // the object's channels apart
    std::unique_ptr<int32_t[]> layoutPcm;    // the layout's channels, PCM
    std::unique_ptr<float[]> layoutFloat;    // the layout's channels, float
    std::size_t planeFrames = 0;
    bool directPcm = false;           // PCM with neither a surround delay nor a width
    std::unique_ptr<double[]> scaled; // planeFrames values for EmitDirectPcm
    // The object's channel that carries each decoder output (interface order), or -1.
    std::array<int, sorvex::kDecoderOutputs> objectChannelOf = {};
    std::array<int, sorvex::kDecoderOutputs> objectEntries = {};   // interface entry of each
    std::array<uint64_t, sorvex::kMaxLayoutChannels> clipped = {}; // per layout channel
    // Last, so it stops (and waits for what it runs) before anything that work touches goes.
    CUpmixCrew crew;
};
