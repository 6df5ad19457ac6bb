// The command line of sorvex-upmix: one options record, parsed and checked before any file is
// touched.
#pragma once

#include <array>
#include <cstdint>
#include <sorvex/speaker_layouts.h>
#include <string>
#include <vector>

namespace sorvex::cli
{

struct UpmixOptions {
    int32_t mode = 0;         // -1 (pass-through) to 7
    int32_t centerSpread = 0; // the decoder's centre-spread parameter
    // The layout asked for; null with --mode. The tool builds it from the decoder's outputs when
    // mixLayout is set (an LFE, a back surround moved, or a surround delay); otherwise the
    // object delivers it as it is.
    const SpeakerLayout* layout = nullptr;
    bool mixLayout = false;
    double lfeCutoffHz = kLfeCutoffDefaultHz;
    double lfeGain = 1.0;    // linear; 0 when --lfe-level off
    double lfeLevelDb = 0.0; // as given, when not off
    double surroundDelayMs = 0.0;
    double surroundWidth = 0.0; // 0 to 1
    // The object's speaker map, when the object delivers the layout.
    bool hasSpeakerMap = false;
    std::array<uint32_t, 6> speakerMap{}; // interface order, 0 for unused entries
    // The speaker of each layout channel (layout order), when the tool builds the layout.
    std::array<uint32_t, kMaxLayoutChannels> layoutSpeakers{};
    uint32_t bits = 0; // decoding width; 0 keeps the input's
    bool stats = false;
    bool quiet = false;
    bool force = false; // binary output may go to a terminal
    bool demo = false;
    bool help = false;
    bool version = false;
    uint32_t jobs = 0;          // worker threads in batch mode; 0 = one per core
    uint32_t decodeThreads = 1; // threads one file's decoding may use
    std::string outputDir;      // batch mode when not empty
    std::vector<std::string> inputs;
    std::string output; // single-file and demo modes
};

struct ParseResult {
    bool ok = false;
    std::string message; // one line, without the program name, when !ok
};

// Parses argv into options and checks every value and every combination. Touches no file except
// to test that a batch output folder exists; never prints.
ParseResult ParseUpmixOptions(int argc, char** argv, UpmixOptions& options);

// The batch output name of an input: the folder, the input's base name, and .flac for a FLAC
// input or .wav for anything else.
std::string BatchOutputName(const std::string& dir, const std::string& input);

// True when the name ends in .flac, in any case: such outputs are written as FLAC.
bool IsFlacName(const std::string& name);

// "8, 16, 24 or 32": the widths the object decodes at, for messages.
std::string SampleWidthsText();

// A value as messages and the help text show it: "120", "0.5".
std::string NumberText(double value);

// "film, music, ...": every preset of the interface, for messages.
std::string PresetNames();

} // namespace sorvex::cli
