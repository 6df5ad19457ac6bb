// Golden streams of the C interface: each case of options, rate and sample format gives exactly
// the committed bytes, so the tool's and the plugins' output cannot drift unnoticed. The digests
// were written by this test itself, from output checked byte for byte against the tool's before
// it moved onto the interface: SORVEX_WRITE_UPMIX_GOLDEN=FILE writes them anew.
#include "tests/support/stream_difference.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sorvex/upmix.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{

struct GoldenCase {
    const char* name;
    uint32_t rate;
    int32_t layout;
    int32_t format;
    int32_t alignment;
    void (*tweak)(SorvexOptions&);
};

void Plain(SorvexOptions&) {}

const GoldenCase kCases[] = {
    {"5.1-pcm16-48000", 48000, SORVEX_LAYOUT_5_1, SORVEX_SAMPLE_PCM16, SORVEX_ALIGN_FILE, Plain},
    {"5.1-pcm24-22050", 22050, SORVEX_LAYOUT_5_1, SORVEX_SAMPLE_PCM24, SORVEX_ALIGN_FILE, Plain},
    {"7.1-pcm16-44100", 44100, SORVEX_LAYOUT_7_1, SORVEX_SAMPLE_PCM16, SORVEX_ALIGN_FILE, Plain},
    {"7.1-pcm32-192000-direct", 192000, SORVEX_LAYOUT_7_1, SORVEX_SAMPLE_PCM32, SORVEX_ALIGN_FILE,
     [](SorvexOptions& o) { o.direct_fronts = 1; }},
    {"6.1-pcm8-8000", 8000, SORVEX_LAYOUT_6_1, SORVEX_SAMPLE_PCM8, SORVEX_ALIGN_FILE, Plain},
    {"hexagonal-pcm16-96000", 96000, SORVEX_LAYOUT_HEXAGONAL, SORVEX_SAMPLE_PCM16,
     SORVEX_ALIGN_FILE, Plain},
    {"5.0-pcm24-32000-spread", 32000, SORVEX_LAYOUT_5_0, SORVEX_SAMPLE_PCM24, SORVEX_ALIGN_FILE,
     [](SorvexOptions& o) { o.center_spread = 1; }},
    {"quad-pcm16-48000-delay", 48000, SORVEX_LAYOUT_QUAD, SORVEX_SAMPLE_PCM16, SORVEX_ALIGN_FILE,
     [](SorvexOptions& o) { o.surround_delay_ms = 12.0; }},
    {"3.0-pcm16-11025", 11025, SORVEX_LAYOUT_3_0, SORVEX_SAMPLE_PCM16, SORVEX_ALIGN_FILE, Plain},
    {"5.1-pcm16-44100-lfe", 44100, SORVEX_LAYOUT_5_1, SORVEX_SAMPLE_PCM16, SORVEX_ALIGN_FILE,
     [](SorvexOptions& o) {
         o.lfe_cutoff_hz = 80.0;
         o.lfe_level_db = 12.0;
         o.surround_delay_ms = 7.5;
     }},
    {"5.1-pcm16-48000-swapped", 48000, SORVEX_LAYOUT_5_1, SORVEX_SAMPLE_PCM16, SORVEX_ALIGN_FILE,
     [](SorvexOptions& o) {
         const uint32_t map[] = {0x2, 0x1, 0x4, 0x8, 0x200, 0x400};
         std::memcpy(o.speaker_map, map, sizeof map);
     }},
    {"hexagonal-pcm16-48000-mapped", 48000, SORVEX_LAYOUT_HEXAGONAL, SORVEX_SAMPLE_PCM16,
     SORVEX_ALIGN_FILE,
     [](SorvexOptions& o) {
         const uint32_t map[] = {0x2, 0x1, 0x4, 0x200, 0x400, 0x100};
         std::memcpy(o.speaker_map, map, sizeof map);
     }},
    {"mode-6-pcm24-88200", 88200, SORVEX_LAYOUT_5_1, SORVEX_SAMPLE_PCM24, SORVEX_ALIGN_FILE,
     [](SorvexOptions& o) { o.mode = 6; }},
    {"5.1-float-48000", 48000, SORVEX_LAYOUT_5_1, SORVEX_SAMPLE_FLOAT32, SORVEX_ALIGN_FILE, Plain},
    {"7.1-float-22050", 22050, SORVEX_LAYOUT_7_1, SORVEX_SAMPLE_FLOAT32, SORVEX_ALIGN_FILE, Plain},
    {"5.1-live-float-48000", 48000, SORVEX_LAYOUT_5_1, SORVEX_SAMPLE_FLOAT32, SORVEX_ALIGN_LIVE,
     Plain},
    {"7.1-live-pcm16-44100", 44100, SORVEX_LAYOUT_7_1, SORVEX_SAMPLE_PCM16, SORVEX_ALIGN_LIVE,
     Plain},
};

// xorshift64* noise plus a slow triangle on the left, at about -10 dBFS, in the case's format:
// 7001 frames, fed in calls of 1237.
std::vector<uint8_t> Input(int32_t format)
{
    const std::size_t frames = 7001;
    const std::size_t bytes = format == SORVEX_SAMPLE_FLOAT32 ? 4 : std::size_t(format) / 8;
    std::vector<uint8_t> data(frames * 2 * bytes);
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (std::size_t i = 0; i < frames * 2; ++i) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const double noise =
            static_cast<double>((state * 0x2545F4914F6CDD1Du) >> 11) / 9007199254740992.0 - 0.5;
        const double phase = static_cast<double>(i / 2 % 400) / 400.0;
        const double triangle = i % 2 == 0 ? (phase < 0.5 ? phase : 1.0 - phase) - 0.25 : 0.0;
        const double value = 0.4 * noise + 0.8 * triangle;
        if (format == SORVEX_SAMPLE_FLOAT32) {
            const auto sample = static_cast<float>(value);
            std::memcpy(&data[i * 4], &sample, 4);
            continue;
        }
        const auto word = static_cast<uint32_t>(static_cast<int32_t>(value * 2147483647.0));
        for (std::size_t b = 0; b < bytes; ++b) {
            data[i * bytes + b] = static_cast<uint8_t>(word >> (32 - 8 * (bytes - b)));
        }
        if (bytes == 1) { data[i] ^= 0x80; }
    }
    return data;
}

uint64_t Fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 0xcbf29ce484222325u;
    for (const uint8_t byte : bytes) {
        hash = (hash ^ byte) * 0x100000001b3u;
    }
    return hash;
}

// Frames per call, odd so that calls split blocks.
constexpr std::size_t kCallFrames = 1237;

std::size_t SampleBytes(int32_t format)
{
    return format == SORVEX_SAMPLE_FLOAT32 ? 4 : std::size_t(format) / 8;
}

// The case's output, its input fed in calls of `callFrames` frames and then the finish; the
// output's channel count goes to `channels`.
std::vector<uint8_t> Output(const GoldenCase& c, std::size_t callFrames, std::size_t& channels)
{
    SorvexOptions options;
    sorvex_options_init(&options);
    options.layout = c.layout;
    options.sample_format = c.format;
    options.alignment = c.alignment;
    c.tweak(options);
    int error = SORVEX_OK;
    SorvexUpmixer* upmixer = sorvex_create(c.rate, &options, &error);
    EXPECT_NE(upmixer, nullptr) << sorvex_strerror(error);
    if (upmixer == nullptr) { return {}; }
    const std::size_t bytes = SampleBytes(c.format);
    channels = sorvex_output_channels(upmixer);
    const std::size_t outFrame = channels * bytes;
    const std::vector<uint8_t> input = Input(c.format);
    const std::size_t frames = input.size() / (2 * bytes);
    std::vector<uint8_t> output;
    std::vector<uint8_t> room;
    for (std::size_t done = 0; done <= frames;) {
        const std::size_t take = std::min<std::size_t>(callFrames, frames - done);
        const std::size_t capacity = sorvex_max_output_frames(upmixer, take);
        room.assign(capacity * outFrame, 0);
        std::size_t made = 0;
        error = take != 0 ? sorvex_process(upmixer, input.data() + done * 2 * bytes, take,
                                           room.data(), capacity, &made)
                          : sorvex_finish(upmixer, room.data(), capacity, &made);
        EXPECT_EQ(error, SORVEX_OK) << sorvex_strerror(error);
        output.insert(output.end(), room.data(), room.data() + made * outFrame);
        if (take == 0) { break; }
        done += take;
    }
    sorvex_destroy(upmixer);
    return output;
}

// A digest line: name, output bytes, FNV-1a 64 of them.
std::string Line(const GoldenCase& c, const std::vector<uint8_t>& output)
{
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(Fnv1a(output)));
    return std::string(c.name) + " " + std::to_string(output.size()) + " " + digest;
}

// Where a case's output that misses its committed line parts from the committed stream. The line
// holds only a digest, so the same input is fed again in one call: when that gives the committed
// line its bytes are the committed ones, and the calls' slicing is what went wrong.
std::string WhereItDiffers(const GoldenCase& c, const std::vector<uint8_t>& output,
                           std::size_t channels, const std::string& committed)
{
    std::size_t wholeChannels = 0;
    const std::vector<uint8_t> whole = Output(c, Input(c.format).size(), wholeChannels);
    const sorvex::test::PcmShape shape{channels, SampleBytes(c.format),
                                       c.format == SORVEX_SAMPLE_FLOAT32};
    const std::string difference = sorvex::test::FirstDifference(output, whole, shape);
    if (Line(c, whole) == committed) {
        return "in one call it gives the committed line; in calls of " +
               std::to_string(kCallFrames) + " frames it first differs at " + difference;
    }
    if (difference.empty()) {
        return "in one call it gives these same bytes: the upmix itself changed, not the slicing";
    }
    return "in one call it misses the line too, and the two first differ at " + difference;
}

std::vector<std::string> Committed()
{
    std::ifstream file(std::string(SORVEX_TEST_DATA_DIR) + "/upmix_golden.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line[0] != '#') { lines.push_back(line); }
    }
    return lines;
}

TEST(UpmixGolden, EveryCaseGivesItsCommittedBytes)
{
    std::vector<std::string> lines;
    std::vector<std::vector<uint8_t>> outputs;
    std::vector<std::size_t> channels;
    for (const GoldenCase& c : kCases) {
        channels.push_back(0);
        outputs.push_back(Output(c, kCallFrames, channels.back()));
        lines.push_back(Line(c, outputs.back()));
    }
    if (const char* path = std::getenv("SORVEX_WRITE_UPMIX_GOLDEN")) {
        std::ofstream out(path);
        out << "# Golden streams of the C interface, written by tests/upmix_golden_test.cpp with\n"
               "# SORVEX_WRITE_UPMIX_GOLDEN set: 7001 stereo frames of xorshift64* noise and a\n"
               "# triangle fed in calls of 1237 frames, then the finish.\n"
               "# case outputBytes FNV-1a-64\n";
        for (const std::string& line : lines) {
            out << line << "\n";
        }
        GTEST_SKIP() << "wrote " << path;
    }
    const std::vector<std::string> committed = Committed();
    ASSERT_EQ(committed.size(), lines.size()) << "upmix_golden.txt is missing or malformed";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != committed[i]) {
            EXPECT_EQ(lines[i], committed[i])
                << WhereItDiffers(kCases[i], outputs[i], channels[i], committed[i]);
        }
    }
}

} // namespace
