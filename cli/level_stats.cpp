// Peak and RMS levels of the output channels.
#include "cli/level_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <sorvex/pcm_samples.h>

namespace sorvex::cli
{
namespace
{

std::string Decibels(double level)
{
    if (level <= 0.0) { return "-inf"; }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 20.0 * std::log10(level));
    return text;
}

void AppendRow(std::string& table, const char* label, const std::vector<std::string>& cells)
{
    char text[32];
    std::snprintf(text, sizeof text, "%-10s", label);
    table += text;
    for (const std::string& cell : cells) {
        std::snprintf(text, sizeof text, "%10s", cell.c_str());
        table += text;
    }
    table += '\n';
}

} // namespace

CLevelStats::CLevelStats(std::vector<std::string> channelNames)
    : names(std::move(channelNames)), peaks(names.size(), 0.0), sumSquares(names.size(), 0.0)
{
}

void CLevelStats::Add(const int32_t* samples, std::size_t count)
{
    const std::size_t channels = names.size();
    for (std::size_t frame = 0; frame < count; ++frame) {
        for (std::size_t c = 0; c < channels; ++c) {
            const double v = samples[frame * channels + c] * (1.0 / kPcmFullScale);
            peaks[c] = std::max(peaks[c], std::fabs(v));
            sumSquares[c] += v * v;
        }
    }
    frames += count;
}

template <typename Sample> void CLevelStats::AddValues(const Sample* samples, std::size_t count)
{
    const std::size_t channels = names.size();
    for (std::size_t frame = 0; frame < count; ++frame) {
        for (std::size_t c = 0; c < channels; ++c) {
            const double v = samples[frame * channels + c];
            peaks[c] = std::max(peaks[c], std::fabs(v));
            sumSquares[c] += v * v;
        }
    }
    frames += count;
}

void CLevelStats::Add(const float* samples, std::size_t count)
{
    AddValues(samples, count);
}

void CLevelStats::Add(const double* samples, std::size_t count)
{
    AddValues(samples, count);
}

void CLevelStats::SetClipped(std::vector<uint64_t> counts)
{
    clipped = std::move(counts);
}

std::string CLevelStats::Table() const
{
    std::vector<std::string> header = {"Overall"};
    std::vector<std::string> peak = {Decibels(*std::max_element(peaks.begin(), peaks.end()))};
    double allSquares = 0.0;
    for (const double s : sumSquares) {
        allSquares += s;
    }
    const double allSamples = static_cast<double>(frames) * static_cast<double>(names.size());
    std::vector<std::string> rms = {
        Decibels(frames == 0 ? 0.0 : std::sqrt(allSquares / allSamples))};
    for (std::size_t c = 0; c < names.size(); ++c) {
        header.push_back(names[c]);
        peak.push_back(Decibels(peaks[c]));
        rms.push_back(
            Decibels(frames == 0 ? 0.0 : std::sqrt(sumSquares[c] / static_cast<double>(frames))));
    }
    std::string table;
    AppendRow(table, "", header);
    AppendRow(table, "Pk lev dB", peak);
    AppendRow(table, "RMS lev dB", rms);
    if (!clipped.empty()) {
        std::vector<std::string> counts = {
            std::to_string(std::accumulate(clipped.begin(), clipped.end(), uint64_t{0}))};
        for (const uint64_t count : clipped) {
            counts.push_back(std::to_string(count));
        }
        AppendRow(table, "Clipped", counts);
    }
    return table;
}

} // namespace sorvex::cli
