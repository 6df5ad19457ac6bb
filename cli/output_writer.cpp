// The writing stage of one file's run.
#include "cli/output_writer.h"

#include "cli/pcm_packing.h"
#include "cli/speaker_names.h"

#include <cstring>

namespace sorvex::cli
{
namespace
{

// The speakers of the output's mask in channel order; "Ch1", "Ch2", ... past them (no mask).
std::vector<std::string> ChannelNames(const NegotiatedOutput& output)
{
    std::vector<std::string> names;
    if (output.channelMask != 0) {
        for (uint32_t bit = 1; bit != 0 && names.size() < output.format.channels; bit <<= 1) {
            if ((output.channelMask & bit) != 0) { names.emplace_back(SpeakerName(bit)); }
        }
    }
    while (names.size() < output.format.channels) {
        names.push_back("Ch" + std::to_string(names.size() + 1));
    }
    return names;
}

} // namespace

COutputWriter::COutputWriter(const UpmixOptions& options, const NegotiatedOutput& fileFormat,
                             COutputFile& outputFile)
    : output(fileFormat.format), file(outputFile), stats(ChannelNames(fileFormat)),
      countLevels(options.stats), passPcm(outputFile.TakesObjectPcm()),
      limited(fileFormat.format.channels, 0)
{
}

std::string COutputWriter::Write(const uint8_t* data, std::size_t bytes)
{
    const std::size_t values = bytes * 8 / output.bits;
    const std::size_t frames = values / output.channels;
    if (output.isFloat && output.bits == 64) { return WriteDoubles(data, bytes); }
    if (output.isFloat) {
        floats.resize(values);
        std::memcpy(floats.data(), data, bytes);
        if (!file.KeepsFloat()) { LimitToFullScale(frames); }
        if (countLevels) { stats.Add(floats.data(), frames); }
        return file.WriteFloat(floats.data(), frames);
    }
    // Integer WAV takes the bytes as they are; the samples are unpacked only for FLAC and
    // the stats.
    if (!passPcm || countLevels) {
        samples.resize(values);
        UnpackPcm(data, values, output.bits, samples.data());
        if (countLevels) { stats.Add(samples.data(), frames); }
    }
    return passPcm ? file.WritePcm(data, bytes) : file.Write(samples.data(), frames);
}

std::string COutputWriter::WriteDoubles(const uint8_t* data, std::size_t bytes)
{
    const std::size_t values = bytes / sizeof(double);
    const std::size_t frames = values / output.channels;
    doubles.resize(values);
    std::memcpy(doubles.data(), data, bytes);
    if (file.KeepsFloat()) {
        if (countLevels) { stats.Add(doubles.data(), frames); }
        return file.WriteDouble(doubles.data(), frames);
    }
    floats.assign(doubles.begin(), doubles.end());
    LimitToFullScale(frames);
    if (countLevels) { stats.Add(floats.data(), frames); }
    return file.WriteFloat(floats.data(), frames);
}

void COutputWriter::LimitToFullScale(std::size_t frames)
{
    const float top = 1.0f - 1.0f / 8388608.0f; // the 24-bit maximum, exact in a float
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c < output.channels; ++c) {
            float& value = floats[f * output.channels + c];
            if (value > top || value < -1.0f) {
                value = value > 0.0f ? top : -1.0f;
                ++limited[c];
            }
        }
    }
}

} // namespace sorvex::cli
