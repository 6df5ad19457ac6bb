// The tool's stream through the C interface: its options as the interface's, and the copy of
// pass-through.
#include "cli/upmix_host.h"

#include <algorithm>
#include <cmath>
#include <sorvex/upmix.h>

namespace sorvex::cli
{
namespace
{

// What one Push takes at most: about 100 ms, as the media object asks for.
uint32_t ChunkFramesOf(uint32_t rate)
{
    // Whole blocks of 64 frames, rounded down: 44100 Hz gives 4410, then 68 x 64 = 4352 frames.
    // The floor of 64 keeps rates below 640 Hz from giving an empty chunk.
    return std::max<uint32_t>(rate / 10 / 64 * 64, 64);
}

SorvexOptions OptionsOf(const UpmixOptions& options, const PcmFormat& input)
{
    SorvexOptions wanted;
    sorvex_options_init(&wanted);
    if (options.layout != nullptr) {
        // The interface takes a layout as its index in the table, found here by pointer
        // difference, so options.layout must point into kSpeakerLayouts itself and not at a copy.
        wanted.layout = static_cast<int32_t>(options.layout - kSpeakerLayouts.data());
        // With a layout chosen, the mode only tells steered from direct fronts; wanted.mode keeps
        // what sorvex_options_init gave it.
        wanted.direct_fronts = options.mode >= kDirectFrontsOffset ? 1 : 0;
    } else {
        wanted.mode = options.mode;
    }
    wanted.center_spread = options.centerSpread;
    wanted.lfe_cutoff_hz = options.lfeCutoffHz;
    wanted.lfe_level_db = options.lfeLevelDb;
    // A linear gain of zero has no finite level in decibels, so it travels as a switch of its own.
    wanted.lfe_off = options.lfeGain == 0.0 ? 1 : 0;
    wanted.surround_delay_ms = options.surroundDelayMs;
    wanted.surround_width = options.surroundWidth;
    std::copy(options.layoutSpeakers.begin(), options.layoutSpeakers.end(), wanted.speaker_map);
    // Integer samples are named by their width in bits, float by its own constant.
    wanted.sample_format = input.isFloat ? SORVEX_SAMPLE_FLOAT32 : input.bits;
    wanted.threads = options.decodeThreads;
    return wanted;
}

} // namespace

CUpmixHost::~CUpmixHost()
{
    sorvex_destroy(upmixer);
}

std::string CUpmixHost::Open(const UpmixOptions& options, const PcmFormat& format)
{
    input = format;
    // Each thread of a pipelined decode wants its share of blocks in every intake.
    // Several decoding threads take long intakes, so the tool hands them over in long chunks.
    const uint32_t threads = std::max<uint32_t>(options.decodeThreads, 1);
    // At 48000 Hz one thread takes 4800 frames, or 100 ms; four threads take 4800 x 4 x 4 = 76800
    // frames, or 1.6 s. A thread count of 0 counts as one.
    chunkFrames = ChunkFramesOf(input.rate) * threads * (threads > 1 ? 4 : 1);
    // Pass-through returns before an upmixer is created. The null pointer is what tells Push,
    // Finish and Clipped later that samples are only copied.
    if (options.mode == kPassThroughMode) {
        output.format = input;
        produced.resize(std::size_t{chunkFrames} * input.channels * input.bits / 8);
        return "";
    }
    const SorvexOptions wanted = OptionsOf(options, input);
    int error = SORVEX_OK;
    upmixer = sorvex_create(input.rate, &wanted, &error);
    if (upmixer == nullptr) {
        if (error == SORVEX_ERROR_RATE) {
            return "sample rate " + std::to_string(input.rate) + " Hz is not supported (" +
                   std::to_string(kLowestInputRate) + " to " + std::to_string(kHighestInputRate) +
                   " Hz are)";
        }
        return sorvex_strerror(error);
    }
    const uint16_t channels = static_cast<uint16_t>(sorvex_output_channels(upmixer));
    // Sample width and type follow the input, while rate and channel count are asked of the
    // upmixer.
    output.format = {sorvex_output_rate(upmixer), channels, input.bits, input.isFloat};
    output.channelMask = sorvex_channel_mask(upmixer);
    // Push and Finish share this buffer, so it takes the larger of the bounds for a full chunk and
    // for a call with no new input. It is not grown later: a Push should bring at most chunkFrames
    // frames.
    const std::size_t frames = std::max(sorvex_max_output_frames(upmixer, chunkFrames),
                                        sorvex_max_output_frames(upmixer, 0));
    produced.resize(frames * channels * input.bits / 8);
    return "";
}

std::string CUpmixHost::Push(const uint8_t* samples, uint32_t frames, const FrameSink& sink)
{
    if (upmixer == nullptr) {
        const std::size_t bytes = std::size_t{frames} * input.channels * input.bits / 8;
        // The caller's samples go to the sink directly, without passing through the buffer. An
        // empty push does not reach the sink, and a sink that returns false ends the stream with
        // "stopped".
        return bytes == 0 || sink(samples, bytes) ? "" : "stopped";
    }
    std::size_t made = 0;
    // The interface counts room in frames, so the buffer's bytes are divided by the size of one
    // frame: 6 channels of 24 bits make 18 bytes.
    const std::size_t room = produced.size() / (output.format.channels * output.format.bits / 8u);
    const int error = sorvex_process(upmixer, samples, frames, produced.data(), room, &made);
    return Deliver(error, made, sink);
}

std::string CUpmixHost::Finish(const FrameSink& sink)
{
    // Pass-through holds nothing back between pushes, so there is no remainder to deliver.
    if (upmixer == nullptr) { return ""; }
    std::size_t made = 0;
    const std::size_t room = produced.size() / (output.format.channels * output.format.bits / 8u);
    const int error = sorvex_finish(upmixer, produced.data(), room, &made);
    return Deliver(error, made, sink);
}

std::string CUpmixHost::Deliver(int error, std::size_t frames, const FrameSink& sink)
{
    // The error is looked at before the sink is called, so frames made by a failed call are not
    // written.
    if (error != SORVEX_OK) { return std::string("the upmixer failed: ") + sorvex_strerror(error); }
    const std::size_t bytes = frames * output.format.channels * output.format.bits / 8u;
    return bytes == 0 || sink(produced.data(), bytes) ? "" : "stopped";
}

std::vector<uint64_t> CUpmixHost::Clipped() const
{
    std::vector<uint64_t> counts(output.format.channels);
    // In pass-through the loop does not run, leaving a zero for each output channel.
    for (uint32_t c = 0; upmixer != nullptr && c < counts.size(); ++c) {
        counts[c] = sorvex_clipped_samples(upmixer, c);
    }
    return counts;
}

} // namespace sorvex::cli
