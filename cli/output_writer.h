// The writing stage: whole frames of the output into the output file, with their levels
// counted for --stats and float beyond full scale limited where the file holds integers.
#pragma once

#include "cli/level_stats.h"
#include "cli/output_file.h"
#include "cli/upmix_host.h"
#include "cli/upmix_options.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sorvex::cli
{

// Takes whole frames of the output into the output file and counts their levels for --stats.
// Runs on the writing thread.
class COutputWriter
{
public:
    COutputWriter(const UpmixOptions& options, const NegotiatedOutput& fileFormat,
                  COutputFile& outputFile);

    // Whole frames of output samples; an empty string or the reason the file failed.
    std::string Write(const uint8_t* data, std::size_t bytes);

    CLevelStats& Stats() { return stats; }
    // Float samples limited to full scale for a file that holds integers, per channel.
    const std::vector<uint64_t>& Limited() const { return limited; }

private:
    // 64-bit float, which pass-through copies: as it is into a file that holds it, as float
    // (limited where the file holds integers) otherwise.
    std::string WriteDoubles(const uint8_t* data, std::size_t bytes);
    // An integer file (FLAC and the coded formats) holds no more than full scale: float beyond it
    // is held there, as the largest sample the width has, and counted.
    void LimitToFullScale(std::size_t frames);

    const PcmFormat output;
    COutputFile& file;
    CLevelStats stats;
    const bool countLevels;
    const bool passPcm;
    std::vector<int32_t> samples;
    std::vector<float> floats;
    std::vector<double> doubles;
    std::vector<uint64_t> limited;
};

} // namespace sorvex::cli
