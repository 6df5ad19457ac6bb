// CUpmixHost: drives one Sorvex media object from the library's public entry points, as any host
// application would, and hands back the output aligned with the input.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <sorvex/decoding.h>
#include <sorvex/sorvex.h>
#include <string>

namespace sorvex::cli
{

// Interleaved little-endian PCM as the object takes it: 8-bit unsigned, 16/24/32-bit signed.
struct PcmFormat {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
};

struct NegotiatedOutput {
    PcmFormat format;
    uint32_t channelMask = 0; // of the accepted output type; 0 in pass-through
};

struct DecodeSettings {
    int32_t mode = 0;
    int32_t centerSpread = 0;
    bool hasSpeakerMap = false;
    std::array<uint32_t, 6> speakerMap{}; // interface order
};

// Receives whole output frames; returns false to stop (the sink keeps its own error).
using FrameSink = std::function<bool(const uint8_t* data, std::size_t bytes)>;

class CHostBuffer;

// One object for one stream: Open, Push the input in chunks of InputChunkFrames, Finish. Each
// call returns an empty string on success or a one-line reason. The output starts with the
// input's first frame and has the input's duration at the output rate: the decoder's delay (and
// the converter's, at converted rates) is taken off the front, and the end comes out through
// the object's end-of-stream drain. Not copyable; not shared between threads.
class CUpmixHost
{
public:
    CUpmixHost();
    ~CUpmixHost();
    CUpmixHost(const CUpmixHost&) = delete;
    CUpmixHost& operator=(const CUpmixHost&) = delete;

    // Creates the object through DllGetClassObject, applies the settings and negotiates the
    // input type and the output type of the mode.
    std::string Open(const DecodeSettings& settings, const PcmFormat& input);

    const NegotiatedOutput& Output() const { return output; }
    // About 100 ms of input, in whole decoder blocks: the size the object asks for.
    uint32_t InputChunkFrames() const { return chunkFrames; }

    // Decodes frames of input (at most InputChunkFrames) and passes what comes out to sink.
    std::string Push(const uint8_t* pcm, uint32_t frames, const FrameSink& sink);
    // Ends the stream: everything the object still holds comes out, up to the input's duration.
    std::string Finish(const FrameSink& sink);

private:
    // The steps of Open, in order.
    std::string CreateObject();
    std::string ApplySettings(const DecodeSettings& wanted);
    std::string NegotiateInput();
    std::string NegotiateOutput();
    std::string SizeBuffers();

    uint32_t InputFrameBytes() const { return input.channels * input.bits / 8u; }
    std::string Feed(const uint8_t* pcm, uint32_t bytes, const FrameSink& sink);
    std::string PullAll(const FrameSink& sink);
    bool Deliver(const uint8_t* data, uint32_t bytes, const FrameSink& sink);

    IMediaObject* object = nullptr;
    ISurroundDecoderSettings* settings = nullptr;
    std::unique_ptr<CHostBuffer> inputBuffer;
    std::unique_ptr<CHostBuffer> outputBuffer;
    PcmFormat input;
    NegotiatedOutput output;
    bool decoding = false;
    bool converting = false;
    uint32_t chunkFrames = 0;
    ConverterAlignment converterAlignment; // takes off the converter's delay
    uint64_t framesIn = 0;                 // input frames pushed, at the input rate
    uint64_t framesToSkip = 0;             // output frames still to drop from the front
    uint64_t framesOut = 0;                // output frames handed to the sink
    uint64_t framesWanted = UINT64_MAX;    // known at Finish
};

} // namespace sorvex::cli
