// The demonstration programme of sorvex-upmix.
#include "cli/demo_programme.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <sorvex/pcm_samples.h>

namespace sorvex::cli
{
namespace
{

constexpr uint32_t kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// Each position: 2 s of voice, then three noise bursts, then a breath of silence.
constexpr double kVoiceSeconds = 2.0;
constexpr double kBurstSeconds = 0.15;
constexpr double kBurstGapSeconds = 0.1;
constexpr int kBursts = 3;
constexpr double kSegmentSeconds = 3.0;
constexpr uint32_t kSegmentFrames = static_cast<uint32_t>(kSegmentSeconds * kRate);

// How a mono source is put into the stereo pair: a matrix decoder reads equal in-phase signals
// as centre and equal out-of-phase signals as surround.
struct Position {
    const char* name;
    const char* speakers;
    double left;
    double right;
};
const std::array<Position, 4> kPositions = {{
    {"left", "front left", 1.0, 0.0},
    {"centre", "centre", 0.7071, 0.7071},
    {"right", "front right", 0.0, 1.0},
    {"surround", "the surround channels", 0.7071, -0.7071},
}};

// A glottal-like harmonic series through three formants, with vibrato and four syllables a
// second: enough of a voice to hear where it sits.
class CVoice
{
public:
    double Next(double t)
    {
        const double f0 = 130.0 * (1.0 + 0.03 * std::sin(2.0 * kPi * 5.0 * t));
        phase += 2.0 * kPi * f0 / kRate;
        if (phase > 2.0 * kPi) { phase -= 2.0 * kPi; }
        // Formants move from syllable to syllable (a, e, o, i).
        static const std::array<std::array<double, 3>, 4> kFormants = {{
            {730.0, 1090.0, 2440.0},
            {530.0, 1840.0, 2480.0},
            {570.0, 840.0, 2410.0},
            {270.0, 2290.0, 3010.0},
        }};
        const auto syllable = static_cast<std::size_t>(t * 4.0) % kFormants.size();
        double sum = 0.0;
        for (int k = 1; k <= 30; ++k) {
            const double f = k * f0;
            double gain = 0.0;
            for (const double formant : kFormants[syllable]) {
                const double x = (f - formant) / 90.0;
                gain += 1.0 / (1.0 + x * x);
            }
            sum += gain / k * std::sin(k * phase);
        }
        const double envelope = std::pow(std::sin(kPi * std::fmod(t * 4.0, 1.0)), 2.0);
        return 0.35 * envelope * sum;
    }

private:
    double phase = 0.0;
};

class CDemoSource final : public CSoundSource
{
public:
    explicit CDemoSource(std::function<void(const std::string&)> announceLine)
        : announce(std::move(announceLine))
    {
        info.rate = kRate;
        info.channels = 2;
        info.bits = 16;
        info.frames = int64_t{kSegmentFrames} * kPositions.size();
        info.sampleFormat = "16-bit PCM";
    }

    const InputDescription& Describe() const override { return info; }

    std::string Read(int32_t* samples, uint32_t frames, uint32_t& got) override
    {
        got = 0;
        while (got < frames && position < info.frames) {
            const auto segment = static_cast<std::size_t>(position / kSegmentFrames);
            const auto inSegment = static_cast<uint32_t>(position % kSegmentFrames);
            if (inSegment == 0) { Announce(segment); }
            const double t = static_cast<double>(inSegment) / kRate;
            const double s = Sample(t);
            samples[2 * got] = ToSample(s * kPositions[segment].left);
            samples[2 * got + 1] = ToSample(s * kPositions[segment].right);
            ++got;
            ++position;
        }
        return "";
    }

private:
    double Sample(double t)
    {
        if (t < kVoiceSeconds) { return voice.Next(t); }
        const double burstTime = t - kVoiceSeconds;
        const double period = kBurstSeconds + kBurstGapSeconds;
        const double inBurst = std::fmod(burstTime, period);
        if (burstTime >= kBursts * period || inBurst >= kBurstSeconds) { return 0.0; }
        // 5 ms raised-cosine edges keep the bursts from clicking.
        const double edge = std::fmin(1.0, std::fmin(inBurst, kBurstSeconds - inBurst) / 0.005);
        return 0.3 * (0.5 - 0.5 * std::cos(kPi * edge)) * Noise();
    }

    double Noise()
    {
        // A fixed linear congruential sequence: the same programme on every run.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(static_cast<int32_t>(seed)) / kPcmFullScale;
    }

    static int32_t ToSample(double value)
    {
        // 16-bit samples, left-justified.
        const double limited = std::fmax(-1.0, std::fmin(32767.0 / 32768.0, value));
        return static_cast<int32_t>(std::lrint(limited * 32768.0)) * 65536;
    }

    void Announce(std::size_t segment)
    {
        char line[160];
        const int seconds = static_cast<int>(segment) * static_cast<int>(kSegmentSeconds);
        std::snprintf(line, sizeof line, "demo %d:%02d %s: voice, then noise bursts, in %s",
                      seconds / 60, seconds % 60, kPositions[segment].name,
                      kPositions[segment].speakers);
        announce(line);
    }

    std::function<void(const std::string&)> announce;
    InputDescription info;
    int64_t position = 0;
    CVoice voice;
    uint32_t seed = 20240601u;
};

} // namespace

std::unique_ptr<CSoundSource> MakeDemoProgramme(std::function<void(const std::string&)> announce)
{
    return std::make_unique<CDemoSource>(std::move(announce));
}

} // namespace sorvex::cli
