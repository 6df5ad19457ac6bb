// Reading sound files: through libsndfile, or through readers of the tool's own for the streams
// libsndfile reads only in part.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace sorvex::cli
{

struct InputDescription {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;        // the width the samples keep; 0 when the format has none we take
    bool isFloat = false;     // float samples: decoded at 32 bits, written as float
    bool isDouble = false;    // 64-bit float samples, which pass-through copies as they are
    int64_t frames = -1;      // -1 when not known (a pipe)
    uint32_t channelMask = 0; // the speaker positions the file declares in channel order; 0: none
    std::string sampleFormat; // for messages: "16-bit PCM", "DWVW 12-bit", ...
};

// A stream of interleaved samples, each as a left-justified signed 32-bit value (a 16-bit sample
// s reads as s x 65536; float is scaled by 2^31 and limited to the 32-bit range).
class CSoundSource
{
public:
    virtual ~CSoundSource() = default;
    virtual const InputDescription& Describe() const = 0;
    // Reads up to frames frames into samples (frames x channels values); got is 0 at the end.
    // Returns an empty string or the reason of a read failure.
    virtual std::string Read(int32_t* samples, uint32_t frames, uint32_t& got) = 0;
    // The same as floats at full scale 1.0; float input keeps its headroom, unlimited.
    virtual std::string ReadFloat(float* samples, uint32_t frames, uint32_t& got);
    // The same as doubles, for pass-through to copy 64-bit float unchanged.
    virtual std::string ReadDouble(double* samples, uint32_t frames, uint32_t& got);
    // After the last read: a warning line when the stream ended before the length its header
    // gives, or an empty string.
    virtual std::string EndNote() const { return ""; }
};

// Opens a sound file ("-" for standard input). On failure returns null and sets reason.
std::unique_ptr<CSoundSource> OpenSoundFile(const std::string& path, std::string& reason);

} // namespace sorvex::cli
