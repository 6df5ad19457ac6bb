// Writing the output under a temporary name that becomes the requested name only when everything
// was written.
#pragma once

#include "cli/file_tags.h"
#include "cli/output_policy.h"
#include "cli/temporary_files.h"
#include "cli/upmix_host.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace sorvex::cli
{

struct OutputFormat;

// The output file, in the format its name's extension asks for (standard output and a name
// without one get WAV, with WAVE_FORMAT_EXTENSIBLE and the channel mask, RF64 once the data
// passes 4 GiB), its mask kept as the format keeps one or the output refused. A regular file is
// written under a short temporary name in its folder and renamed over the target by Commit; a
// stream is written to an unlinked temporary file and copied out by Commit, so it sees nothing of a
// failed run. Dropped without a trace otherwise.
class COutputFile
{
public:
    COutputFile() = default;
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // asFloat: write 32-bit float samples (WAV only). Returns an empty string or the reason.
    // plan comes from PlanOutput and must not be a refusal.
    std::string Create(const OutputPlan& plan, const NegotiatedOutput& format, bool asFloat);
    // Writes frames of left-justified samples.
    std::string Write(const int32_t* samples, std::size_t frames);
    // Writes frames of float samples (full scale 1.0); only for a float file.
    std::string WriteFloat(const float* samples, std::size_t frames);
    // Writes frames of 64-bit float samples; only for a file created from a 64-bit float format.
    std::string WriteDouble(const double* samples, std::size_t frames);
    // True when the object's own PCM is the file's sample data (integer WAV: little-endian, 8-bit
    // unsigned), so WritePcm can take it as it is.
    bool TakesObjectPcm() const { return IsWav() && !asFloat; }
    // True when the file holds float samples (float WAV); FLAC and the coded formats hold
    // integers.
    bool KeepsFloat() const { return asFloat; }
    // Writes whole frames of the object's PCM; only when TakesObjectPcm.
    std::string WritePcm(const uint8_t* pcm, std::size_t bytes);
    // Completes the file with the input's tags (those its format holds) and gives it its name.
    std::string Commit(const FileTags& tags);

private:
    void Abandon();
    std::string CreateTemporary(const OutputPlan& plan);
    std::string StartSoundFile(const PcmFormat& format);
    std::string CopyToStream();
    std::string KeepChannelMap();
    // Counts the frames libsndfile took of frames; the reason when it took fewer.
    std::string Counted(int64_t written, std::size_t frames);
    bool IsWav() const;
    bool IsFlac() const;

    std::string path;
    TemporaryFile temporary; // its path is empty for a stream (already unlinked)
    int stream = -1;         // the device, FIFO or standard output a stream goes to
    int descriptor = -1;
    SNDFILE* file = nullptr;
    const OutputFormat* output = nullptr;
    bool asFloat = false;
    std::vector<uint16_t> order; // the input channel of each file channel, when they differ
    uint64_t framesWritten = 0;
    uint16_t channels = 0;
    uint32_t channelMask = 0;
    uint32_t rate = 0;
    std::vector<float> floats;
    std::vector<int32_t> reordered;
};

} // namespace sorvex::cli
