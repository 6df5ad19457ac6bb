// libFuzzer target: drives an upmixer of the C interface through random options, slices, sample
// layouts, decoding threads and call orders (queries, refused calls, resets, the finish). A
// crash or sanitizer report is a finding, and so is a stream whose output differs from that of
// the same input fed whole to a second upmixer made with the same options on one thread.
#include "tests/fuzz/fuzz_input.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sorvex/upmix.h>
#include <vector>

namespace
{

using sorvex::test::CFuzzInput;

constexpr std::array<uint32_t, 8> kRates = {48000, 44100, 22050, 192000, 8000, 96000, 32000, 11025};
constexpr std::array<int32_t, 5> kFormats = {SORVEX_SAMPLE_FLOAT32, SORVEX_SAMPLE_PCM16,
                                             SORVEX_SAMPLE_PCM24, SORVEX_SAMPLE_PCM32,
                                             SORVEX_SAMPLE_PCM8};

// The PCM constants are used as bit counts, so PCM24 gives 24 / 8 = 3 bytes. Float has its own
// branch and takes 4.
std::size_t SampleBytes(int32_t format)
{
    return format == SORVEX_SAMPLE_FLOAT32 ? 4 : static_cast<std::size_t>(format) / 8;
}

// A deterministic programme: a random walk, loud enough to steer and to clip at times.
std::vector<uint8_t> Programme(int32_t format, std::size_t frames, uint32_t seed)
{
    // Samples are interleaved stereo, hence two per frame here and in the loop, where i % 2 picks
    // the channel's own walk.
    const std::size_t bytes = SampleBytes(format);
    std::vector<uint8_t> data(frames * 2 * bytes);
    // Unsigned arithmetic wraps, so one seed gives the same samples on every platform. The + 1
    // keeps seed 0 from starting at state 0.
    uint32_t state = seed * 2654435761u + 1;
    std::array<double, 2> walk = {0.0, 0.0};
    for (std::size_t i = 0; i < frames * 2; ++i) {
        state = state * 1664525u + 1013904223u;
        double& value = walk[i % 2];
        // The top 24 bits of state become a step from -0.15 up to just under 0.15. The factor 0.97
        // pulls the walk back towards zero, which bounds it near 0.15 / 0.03 = 5, so it can still
        // pass full scale.
        value = 0.97 * value + (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.3;
        if (format == SORVEX_SAMPLE_FLOAT32) {
            const auto sample = static_cast<float>(value * 1.5);
            std::memcpy(&data[i * 4], &sample, 4);
            continue;
        }
        // PCM is limited before the cast because a double outside the int32_t range has no defined
        // conversion. Float samples skip this and may exceed 1.0.
        const double limited = std::min(std::max(value, -1.0), 0.999);
        const auto word = static_cast<uint32_t>(static_cast<int32_t>(limited * 2147483647.0));
        for (std::size_t b = 0; b < bytes; ++b) {
            // Writes the top bytes of the 32-bit word, lowest first. For 16 bits, 0.5 gives
            // 0x3FFFFFFF and the shifts 16 and 24 store FF 3F.
            data[i * bytes + b] = static_cast<uint8_t>(word >> (32 - 8 * (bytes - b)));
        }
        // 8-bit samples are unsigned with silence at 0x80, so the sign bit is flipped.
        if (bytes == 1) { data[i] ^= 0x80; }
    }
    return data;
}

// Aborting makes libFuzzer report the run as a crash and keep the input that caused it.
[[noreturn]] void Finding(const char* what)
{
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

struct Stream {
    SorvexOptions options;
    uint32_t rate = 0;
    std::vector<uint8_t> input;
};

// Output frames as interleaved bytes, from either kind of call.
class CCollector
{
public:
    // The handle is borrowed: the caller destroys it, and must do so after the last Process or
    // Finish.
    explicit CCollector(SorvexUpmixer* upmixer, int32_t format)
        : u(upmixer), channels(sorvex_output_channels(upmixer)), bytes(SampleBytes(format))
    {
    }

    // Appends what one slice yields to output. A planar call needs float32 input, since the bytes
    // are then read as floats; the caller checks the format.
    void Process(const uint8_t* input, std::size_t frames, bool planar)
    {
        const std::size_t capacity = sorvex_max_output_frames(u, frames);
        std::size_t made = 0;
        int error = SORVEX_OK;
        if (!planar) {
            room.assign(capacity * channels * bytes, 0);
            error = sorvex_process(u, input, frames, room.data(), capacity, &made);
        } else {
            error = Planar(reinterpret_cast<const float*>(input), frames, capacity, made);
        }
        if (error != SORVEX_OK) { Finding("a valid call was refused"); }
        // Checked before the insert, which reads made frames out of room.
        if (made > capacity) { Finding("more frames than the capacity"); }
        output.insert(output.end(), room.data(), room.data() + made * channels * bytes);
    }

    void Finish()
    {
        // With no new input, the bound covers just the frames still held back for the finish.
        const std::size_t capacity = sorvex_max_output_frames(u, 0);
        room.assign(capacity * channels * bytes, 0);
        std::size_t made = 0;
        if (sorvex_finish(u, room.data(), capacity, &made) != SORVEX_OK) {
            Finding("the finish was refused");
        }
        output.insert(output.end(), room.data(), room.data() + made * channels * bytes);
    }

    std::vector<uint8_t> output;

private:
    // Splits the input into planes, then interleaves the result into room, so that Process can
    // append it just as it does after an interleaved call.
    int Planar(const float* input, std::size_t frames, std::size_t capacity, std::size_t& made)
    {
        std::vector<std::vector<float>> in(2, std::vector<float>(frames));
        for (std::size_t f = 0; f < frames; ++f) {
            in[0][f] = input[2 * f];
            in[1][f] = input[2 * f + 1];
        }
        std::vector<std::vector<float>> out(channels, std::vector<float>(capacity));
        const float* inPlanes[2] = {in[0].data(), in[1].data()};
        // Entries past the layout's channel count stay null.
        std::array<float*, SORVEX_MAX_CHANNELS> outPlanes = {};
        for (std::size_t c = 0; c < channels; ++c) {
            outPlanes[c] = out[c].data();
        }
        const int error =
            sorvex_process_planar(u, inPlanes, frames, outPlanes.data(), capacity, &made);
        room.assign(capacity * channels * 4, 0);
        for (std::size_t f = 0; f < made; ++f) {
            for (std::size_t c = 0; c < channels; ++c) {
                // Copying the bytes keeps each float's exact bit pattern, which the final
                // comparison depends on.
                std::memcpy(&room[(f * channels + c) * 4], &out[c][f], 4);
            }
        }
        return error;
    }

    SorvexUpmixer* u;
    std::size_t channels;
    std::size_t bytes;
    std::vector<uint8_t> room;
};

} // namespace

// The order of the reads defines what a saved input means: adding, moving or dropping one changes
// how existing inputs replay.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    CFuzzInput in(data, size);
    Stream stream;
    sorvex_options_init(&stream.options);
    SorvexOptions& options = stream.options;
    options.alignment = (in.Byte() & 1) != 0 ? SORVEX_ALIGN_LIVE : SORVEX_ALIGN_FILE;
    stream.rate = kRates[in.Byte() % kRates.size()];
    // Live alignment is tried at these four rates only. Any other pick, such as 22050, becomes
    // 48000, because a failed create counts as a finding.
    if (options.alignment == SORVEX_ALIGN_LIVE && stream.rate != 48000 && stream.rate != 44100 &&
        stream.rate != 96000 && stream.rate != 32000) {
        stream.rate = 48000;
    }
    // One byte sets five options. 0xB0 gives direct_fronts 0, center_spread 1, lfe_off 1 and a
    // delay of 2 * 7 = 14 ms, while the layout comes from the whole byte modulo the count.
    const uint8_t shape = in.Byte();
    options.layout = shape % SORVEX_LAYOUT_COUNT;
    options.direct_fronts = (shape >> 3) & 1;
    options.center_spread = (shape >> 4) & 1;
    options.lfe_off = (shape >> 5) & 1;
    options.surround_delay_ms = (shape >> 6) * 7.0;
    SorvexLayoutInfo info;
    sorvex_layout_info(options.layout, &info);
    if (info.has_surrounds == 0) { options.surround_delay_ms = 0.0; }
    const uint8_t level = in.Byte();
    // The range is -20 to 19 dB. The top two bits of level also choose the thread count below: 200
    // gives -20 dB and 4 threads.
    options.lfe_level_db = static_cast<double>(level % 40) - 20.0;
    options.sample_format = kFormats[in.Byte() % kFormats.size()];
    // From 1 to 12000 frames, so the stream is never empty.
    const std::size_t frames = std::size_t{in.Word()} % 12000 + 1;
    stream.input = Programme(options.sample_format, frames, in.Byte());
    const std::size_t frameBytes = 2 * SampleBytes(options.sample_format);

    // File alignment may decode on several threads; the oracle below takes one, so threads
    // that changed a byte are a finding too.
    SorvexOptions sliceOptions = options;
    if (options.alignment == SORVEX_ALIGN_FILE) { sliceOptions.threads = 1u + (level >> 6); }
    int error = SORVEX_OK;
    SorvexUpmixer* upmixer = sorvex_create(stream.rate, &sliceOptions, &error);
    if (upmixer == nullptr) { Finding(sorvex_strerror(error)); }
    CCollector sliced(upmixer, options.sample_format);
    std::size_t done = 0;
    // A reset puts done back to 0, so progress alone does not bound this loop; running out of fuzz
    // bytes does.
    while (done < frames && !in.Empty()) {
        const uint8_t operation = in.Byte();
        switch (operation % 6) {
        case 0: { // a refused call: too small an output
            std::size_t made = 0;
            std::vector<uint8_t> room(16);
            if (sorvex_process(upmixer, stream.input.data(), 4096, room.data(), 1, &made) !=
                SORVEX_ERROR_OUTPUT_TOO_SMALL) {
                Finding("a too small output was taken");
            }
            // done stays put: a refused call must leave the stream as it was, or the final
            // comparison fails.
            break;
        }
        case 1: // queries
            (void)sorvex_max_output_frames(upmixer, operation);
            (void)sorvex_clipped_samples(upmixer, operation % 9);
            (void)sorvex_channel_name(upmixer, operation % 9);
            (void)sorvex_latency(upmixer);
            break;
        case 2: // a reset starts the stream over
            // Bit 6 makes resets rarer: operation 68 resets, while 8 does nothing.
            if ((operation & 0x40) != 0) {
                sorvex_reset(upmixer);
                // The collected output and the input position must go back together with the
                // upmixer, or the result no longer matches one whole pass.
                sliced.output.clear();
                done = 0;
            }
            break;
        default: { // a slice, planar when the samples are float and the byte says so
            // At least 1 frame and never past the end: with 2000 frames left, a word of 2999 asks
            // for 3000 and takes 2000.
            const std::size_t take =
                std::min<std::size_t>(frames - done, std::size_t{in.Word()} % 5000 + 1);
            const bool planar =
                options.sample_format == SORVEX_SAMPLE_FLOAT32 && (operation & 0x80) != 0;
            sliced.Process(stream.input.data() + done * frameBytes, take, planar);
            done += take;
            break;
        }
        }
    }
    // The fuzz bytes may run out first; the rest goes in as one slice so that both upmixers get
    // the same input.
    if (done < frames) {
        sliced.Process(stream.input.data() + done * frameBytes, frames - done, false);
    }
    sliced.Finish();
    std::size_t made = 0;
    std::vector<uint8_t> room(16);
    if (sorvex_process(upmixer, stream.input.data(), 1, room.data(), 16, &made) !=
        SORVEX_ERROR_FINISHED) {
        Finding("input after the finish was taken");
    }
    sorvex_destroy(upmixer);

    // Built from options, not sliceOptions, so the thread count stays as sorvex_options_init left
    // it.
    SorvexUpmixer* oracle = sorvex_create(stream.rate, &options, &error);
    CCollector whole(oracle, options.sample_format);
    whole.Process(stream.input.data(), frames, false);
    whole.Finish();
    sorvex_destroy(oracle);
    // Compares length and every byte with no tolerance, so even a float differing in its last bit
    // is a finding.
    if (whole.output != sliced.output) { Finding("the sliced stream differs from the whole"); }
    return 0;
}
