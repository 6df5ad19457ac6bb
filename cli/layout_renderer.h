// CLayoutRenderer: builds a layout the object does not deliver by itself (an LFE, the back
// surround on two speakers, a surround delay, the tool's own speaker order) from the object's
// output and the input, with the mixer of <sorvex/speaker_layouts.h>.
#pragma once

#include "cli/upmix_host.h"
#include "cli/upmix_options.h"

#include <array>
#include <cstdint>
#include <deque>
#include <sorvex/speaker_layouts.h>
#include <string>
#include <vector>

namespace sorvex::cli
{

// One stream. The LFE is filtered at the input rate from what the object is given, so output
// frame n carries the LFE of input frame n, as the object's channels carry the decoding of it; at
// converted rates it is interpolated to the output rate at the instant of each output frame.
class CLayoutRenderer
{
public:
    // decoded: what the object negotiated. Returns an empty string or the reason.
    std::string Setup(const UpmixOptions& options, uint32_t inputRate,
                      const NegotiatedOutput& decoded);

    // The file's format: the layout's channels, at the object's rate and width.
    const NegotiatedOutput& Output() const { return output; }

    // Stereo input frames as the object is given them, left-justified; before the output of them.
    void AddInput(const int32_t* stereo, std::size_t frames);
    // The input has ended: the LFE of the last frames can be completed.
    void EndInput();

    // Frames of the object's channels (left-justified) to the file's channels (left-justified, at
    // the output width; samples beyond full scale are limited and counted).
    void Render(const int32_t* decoded, std::size_t frames, int32_t* out);

    // Samples limited so far, per file channel.
    std::vector<uint64_t> Clipped() const;

private:
    void QueueInterpolated();

    NegotiatedOutput output;
    const SpeakerLayout* layout = nullptr;
    std::vector<int> decodedEntries;    // interface entry of each of the object's channels
    std::vector<std::size_t> fileOrder; // layout channel of each file channel
    uint32_t inputRate = 0;
    uint32_t outputRate = 0;
    CLfeFilter lfeFilter;
    CLayoutMixer mixer;
    // The LFE at the input rate, from input frame lfeBase on (converted rates only).
    std::deque<double> inputLfe;
    uint64_t lfeBase = 0;
    uint64_t nextOutputFrame = 0; // the next output frame whose LFE is to be queued
    std::deque<double> lfeQueue;  // at the output rate, for the next frames Render is given
    std::array<uint64_t, kMaxLayoutChannels> layoutClipped = {}; // per layout channel
    // Render's working planes.
    std::array<std::vector<int32_t>, kDecoderOutputs> planes;
    std::vector<double> lfePlane;
    std::array<std::vector<int32_t>, kMaxLayoutChannels> mixed;
};

} // namespace sorvex::cli
