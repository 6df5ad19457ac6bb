// Parsing and checking the command line of sorvex-upmix.
#include "cli/upmix_options.h"

#include "cli/console.h"
#include "cli/output_formats.h"
#include "cli/speaker_names.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <map>
#include <sorvex/decoding.h>
#include <sorvex/pcm_samples.h>
#include <sorvex/upmix.h>
#include <sys/stat.h>

namespace sorvex::cli
{
namespace
{

// More workers than this only add memory: each holds a media object and its buffers.
constexpr long kMostJobs = 4096;

enum OptionCode : int {
    kLayout = 256,
    kMode,
    kDirectFronts,
    kCenterSpread,
    kSpeakerMap,
    kLfeCutoff,
    kLfeLevel,
    kSurroundDelay,
    kSurroundWidth,
    kPreset,
    kBits,
    kStats,
    kDemo,
    kVersion,
};

const option kLongOptions[] = {
    {"layout", required_argument, nullptr, kLayout},
    {"mode", required_argument, nullptr, kMode},
    {"direct-fronts", no_argument, nullptr, kDirectFronts},
    {"center-spread", required_argument, nullptr, kCenterSpread},
    {"speaker-map", required_argument, nullptr, kSpeakerMap},
    {"lfe-cutoff", required_argument, nullptr, kLfeCutoff},
    {"lfe-level", required_argument, nullptr, kLfeLevel},
    {"surround-delay", required_argument, nullptr, kSurroundDelay},
    {"surround-width", required_argument, nullptr, kSurroundWidth},
    {"preset", required_argument, nullptr, kPreset},
    {"bits", required_argument, nullptr, kBits},
    {"stats", no_argument, nullptr, kStats},
    {"quiet", no_argument, nullptr, 'q'},
    {"force", no_argument, nullptr, 'f'},
    {"demo", no_argument, nullptr, kDemo},
    {"jobs", required_argument, nullptr, 'j'},
    {"output-dir", required_argument, nullptr, 'o'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Whole-string decimal integer within [low, high].
bool ParseInteger(const char* text, long low, long high, long& value)
{
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

// Whole-string decimal number within [low, high].
bool ParseNumber(const char* text, double low, double high, double& value)
{
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !(parsed >= low && parsed <= high)) {
        return false;
    }
    value = parsed;
    return true;
}

// "8, 16, 24 or 32": the values of a table, for messages.
template <class Values> std::string ListText(const Values& values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) { text += i + 1 == values.size() ? " or " : ", "; }
        text += NumberText(values[i]);
    }
    return text;
}

std::string ModeRangeText()
{
    return std::to_string(kPassThroughMode) + " to " + std::to_string(kLastMode);
}

std::vector<std::string> SplitCommas(const std::string& text)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) { break; }
        start = comma + 1;
    }
    return parts;
}

// After a getopt error: the word just read when it is a long option (up to any '='), else the
// short option, which names itself through optopt.
std::string OffendingOption(char** argv)
{
    const std::string word = argv[optind - 1];
    if (word.compare(0, 2, "--") == 0) { return word.substr(0, word.find('=')); }
    if (optopt > 0 && optopt < 128) { return std::string("-") + static_cast<char>(optopt); }
    return word;
}

// The message for a word getopt refused: a long option that takes no value but was given one is
// known, not unknown.
std::string RefusedOption(char** argv)
{
    const std::string name = OffendingOption(argv);
    const std::string word = argv[optind - 1];
    if (name.size() < word.size() && word[name.size()] == '=') {
        for (const option* row = kLongOptions; row->name != nullptr; ++row) {
            if (name == std::string("--") + row->name && row->has_arg == no_argument) {
                return name + ": takes no value";
            }
        }
    }
    return name + ": unknown option (see --help)";
}

// Case-insensitive equality with a lower-case word.
bool IsWord(const char* text, const char* lowerWord)
{
    for (; *text != '\0' && *lowerWord != '\0'; ++text, ++lowerWord) {
        const char c = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
        if (c != *lowerWord) { return false; }
    }
    return *text == '\0' && *lowerWord == '\0';
}

// A name the system gives an open descriptor (process substitution, /dev/stdin): it names no
// file, so a batch has no name to give its output.
bool IsDescriptorName(const std::string& path)
{
    static const char* const kPrefixes[] = {"/dev/fd/", "/proc/self/fd/", "/dev/stdin",
                                            "/proc/thread-self/fd/"};
    for (const char* prefix : kPrefixes) {
        if (path.compare(0, std::strlen(prefix), prefix) == 0) { return true; }
    }
    return false;
}

ParseResult Fail(const std::string& message)
{
    return {false, message};
}

// What the command line said, before the values are checked against each other.
struct RawOptions {
    std::string layout;
    bool hasMode = false;
    bool directFronts = false;
    std::string speakerMap;
    bool hasJobs = false;
    const char* lfeOption = nullptr; // the first LFE option given, for messages
    bool hasSurroundDelay = false;
    bool hasSurroundWidth = false;
    bool hasCenterSpread = false;
    std::string preset;
};

// The values of the options that take one, each checked on its own.

ParseResult TakeMode(const char* text, RawOptions& raw, UpmixOptions& options)
{
    long value = 0;
    if (!ParseInteger(text, kPassThroughMode, kLastMode, value)) {
        return Fail("--mode: '" + std::string(text) + "' is not a mode from " + ModeRangeText());
    }
    options.mode = static_cast<int32_t>(value);
    raw.hasMode = true;
    return {true, ""};
}

ParseResult TakeCenterSpread(const char* text, RawOptions& raw, UpmixOptions& options)
{
    long value = 0;
    if (!ParseInteger(text, INT32_MIN, INT32_MAX, value)) {
        return Fail("--center-spread: '" + std::string(text) + "' is not an integer");
    }
    options.centerSpread = static_cast<int32_t>(value);
    raw.hasCenterSpread = true;
    return {true, ""};
}

ParseResult TakeLfeCutoff(const char* text, RawOptions& raw, UpmixOptions& options)
{
    double hz = 0.0;
    if (!ParseNumber(text, kLfeCutoffMinHz, kLfeCutoffMaxHz, hz)) {
        return Fail("--lfe-cutoff: '" + std::string(text) + "' is not a frequency from " +
                    NumberText(kLfeCutoffMinHz) + " to " + NumberText(kLfeCutoffMaxHz) + " Hz");
    }
    options.lfeCutoffHz = hz;
    raw.lfeOption = raw.lfeOption != nullptr ? raw.lfeOption : "--lfe-cutoff";
    return {true, ""};
}

ParseResult TakeLfeLevel(const char* text, RawOptions& raw, UpmixOptions& options)
{
    double db = 0.0;
    if (IsWord(text, "off")) {
        options.lfeGain = 0.0;
    } else if (ParseNumber(text, kLfeLevelMinDb, kLfeLevelMaxDb, db)) {
        options.lfeGain = std::pow(10.0, db / 20.0);
        options.lfeLevelDb = db;
    } else {
        return Fail("--lfe-level: '" + std::string(text) + "' is not a level from " +
                    NumberText(kLfeLevelMinDb) + " to +" + NumberText(kLfeLevelMaxDb) +
                    " dB or off");
    }
    raw.lfeOption = raw.lfeOption != nullptr ? raw.lfeOption : "--lfe-level";
    return {true, ""};
}

ParseResult TakeSurroundDelay(const char* text, RawOptions& raw, UpmixOptions& options)
{
    double ms = 0.0;
    if (!ParseNumber(text, 0.0, kMaxSurroundDelayMs, ms)) {
        return Fail("--surround-delay: '" + std::string(text) + "' is not a delay from 0 to " +
                    NumberText(kMaxSurroundDelayMs) + " ms");
    }
    options.surroundDelayMs = ms;
    raw.hasSurroundDelay = true;
    return {true, ""};
}

ParseResult TakeSurroundWidth(const char* text, RawOptions& raw, UpmixOptions& options)
{
    double width = 0.0;
    if (!ParseNumber(text, 0.0, 1.0, width)) {
        return Fail("--surround-width: '" + std::string(text) + "' is not a width from 0 to 1");
    }
    options.surroundWidth = width;
    raw.hasSurroundWidth = true;
    return {true, ""};
}

ParseResult TakeBits(const char* text, UpmixOptions& options)
{
    long value = 0;
    if (!ParseInteger(text, 0, INT32_MAX, value) ||
        !IsPcmSampleWidth(static_cast<uint32_t>(value))) {
        return Fail("--bits: '" + std::string(text) + "' is not " + SampleWidthsText());
    }
    options.bits = static_cast<uint32_t>(value);
    return {true, ""};
}

ParseResult TakeJobs(const char* text, RawOptions& raw, UpmixOptions& options)
{
    long value = 0;
    if (!ParseInteger(text, 1, kMostJobs, value)) {
        return Fail("-j: '" + std::string(text) + "' is not a thread count from 1 to " +
                    std::to_string(kMostJobs));
    }
    options.jobs = static_cast<uint32_t>(value);
    raw.hasJobs = true;
    return {true, ""};
}

// One option getopt_long returned (its value in optarg) into raw and options.
ParseResult TakeOption(int code, char** argv, RawOptions& raw, UpmixOptions& options)
{
    switch (code) {
    case kLayout:
        if (*optarg == '\0') { return Fail("--layout: no layout given (" + LayoutNames() + ")"); }
        raw.layout = optarg;
        return {true, ""};
    case kMode:
        return TakeMode(optarg, raw, options);
    case kDirectFronts:
        raw.directFronts = true;
        return {true, ""};
    case kCenterSpread:
        return TakeCenterSpread(optarg, raw, options);
    case kSpeakerMap:
        if (*optarg == '\0') { return Fail("--speaker-map: no speakers given"); }
        raw.speakerMap = optarg;
        return {true, ""};
    case kLfeCutoff:
        return TakeLfeCutoff(optarg, raw, options);
    case kLfeLevel:
        return TakeLfeLevel(optarg, raw, options);
    case kSurroundDelay:
        return TakeSurroundDelay(optarg, raw, options);
    case kSurroundWidth:
        return TakeSurroundWidth(optarg, raw, options);
    case kPreset:
        raw.preset = optarg;
        return {true, ""};
    case kBits:
        return TakeBits(optarg, options);
    case kStats:
        options.stats = true;
        return {true, ""};
    case 'q':
        options.quiet = true;
        return {true, ""};
    case 'f':
        options.force = true;
        return {true, ""};
    case kDemo:
        options.demo = true;
        return {true, ""};
    case 'j':
        return TakeJobs(optarg, raw, options);
    case 'o':
        if (*optarg == '\0') { return Fail("-o: empty folder name"); }
        options.outputDir = optarg;
        return {true, ""};
    case 'h':
        options.help = true;
        return {true, ""};
    case kVersion:
        options.version = true;
        return {true, ""};
    case ':':
        return Fail(OffendingOption(argv) + ": a value is wanted");
    default:
        return Fail(RefusedOption(argv));
    }
}

// The speaker of each channel of the layout, in the layout's order: for a layout the object
// delivers, its speaker map; for one the tool builds, the tool's own.
ParseResult CheckSpeakerMap(const std::string& text, const SpeakerLayout& layout,
                            UpmixOptions& options)
{
    const std::vector<std::string> names = SplitCommas(text);
    const uint16_t channels = layout.channels;
    if (names.size() != channels) {
        return Fail("--speaker-map: " + std::to_string(channels) + " names wanted (" +
                    SpeakerMapMeaning(layout) + "), " + std::to_string(names.size()) + " given");
    }
    const std::array<int, 6> entries = SpeakerMapEntries(channels);
    uint32_t seen = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const uint32_t bit = SpeakerBit(names[i]);
        if (bit == 0) { return Fail("--speaker-map: unknown speaker '" + names[i] + "'"); }
        if ((seen & bit) != 0) { return Fail("--speaker-map: " + names[i] + " given twice"); }
        seen |= bit;
        options.layoutSpeakers[i] = bit;
        if (!options.mixLayout) { options.speakerMap[static_cast<std::size_t>(entries[i])] = bit; }
    }
    options.hasSpeakerMap = !options.mixLayout;
    return {true, ""};
}

// A raw mode: the layout the object delivers for it, which nothing may shape.
ParseResult CheckModeLayout(const RawOptions& raw, UpmixOptions& options)
{
    if (raw.lfeOption != nullptr || raw.hasSurroundDelay || raw.hasSurroundWidth ||
        !raw.preset.empty()) {
        const std::string option = raw.lfeOption != nullptr ? raw.lfeOption
                                   : raw.hasSurroundDelay   ? "--surround-delay"
                                   : raw.hasSurroundWidth   ? "--surround-width"
                                                            : "--preset";
        return Fail(option + " shapes a layout; use it with --layout, not --mode");
    }
    const SpeakerLayout* layout = LayoutOfMode(options.mode);
    if (!raw.speakerMap.empty() && layout == nullptr) {
        return Fail("--speaker-map: pass-through (--mode -1) has none");
    }
    return raw.speakerMap.empty() ? ParseResult{true, ""}
                                  : CheckSpeakerMap(raw.speakerMap, *layout, options);
}

// The layout, its mode and what the tool builds of it.
ParseResult CheckLayout(const RawOptions& raw, UpmixOptions& options)
{
    if (raw.hasMode) { return CheckModeLayout(raw, options); }
    const SpeakerLayout* layout = FindLayout(raw.layout.empty() ? "5.1" : raw.layout);
    if (layout == nullptr) {
        return Fail("--layout: unknown layout '" + raw.layout + "' (" + LayoutNames() + ")");
    }
    if (raw.lfeOption != nullptr && !layout->HasLfe()) {
        return Fail(std::string(raw.lfeOption) + ": layout " + layout->name + " has no LFE");
    }
    if (raw.hasSurroundDelay && !layout->HasSurrounds()) {
        return Fail(std::string("--surround-delay: layout ") + layout->name + " has no surrounds");
    }
    if (raw.hasSurroundWidth && options.surroundWidth > 0.0 && !layout->HasSurrounds()) {
        return Fail(std::string("--surround-width: layout ") + layout->name + " has no surrounds");
    }
    // A layout without surrounds has nothing a preset's width could widen.
    if (!layout->HasSurrounds()) { options.surroundWidth = 0.0; }
    options.layout = layout;
    options.mode = layout->steeredMode + (raw.directFronts ? 4 : 0);
    options.mixLayout =
        !layout->IsDecoderLayout() || options.surroundDelayMs > 0.0 || options.surroundWidth > 0.0;
    for (std::size_t c = 0; c < layout->channels; ++c) {
        options.layoutSpeakers[c] = layout->channel[c].speaker;
    }
    return raw.speakerMap.empty() ? ParseResult{true, ""}
                                  : CheckSpeakerMap(raw.speakerMap, *layout, options);
}

// The preset's options, where the command line does not give them itself.
ParseResult ApplyPreset(RawOptions& raw, UpmixOptions& options)
{
    if (raw.preset.empty()) { return {true, ""}; }
    SorvexOptions preset;
    sorvex_options_init(&preset);
    if (sorvex_options_preset(&preset, raw.preset.c_str()) != SORVEX_OK) {
        return Fail("--preset: unknown preset '" + raw.preset + "' (" + PresetNames() + ")");
    }
    if (raw.hasMode) {
        return Fail("--preset chooses the fronts; use it with --layout, not --mode");
    }
    raw.directFronts = raw.directFronts || preset.direct_fronts != 0;
    if (!raw.hasCenterSpread) { options.centerSpread = preset.center_spread; }
    if (!raw.hasSurroundWidth) { options.surroundWidth = preset.surround_width; }
    return {true, ""};
}

// A batch: the folder, and an output name of its own for each input.
ParseResult CheckBatch(const UpmixOptions& options)
{
    if (options.inputs.empty()) { return Fail("-o DIR: no input files given"); }
    struct stat info {
    };
    if (stat(options.outputDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return Fail("-o " + QuoteName(options.outputDir) + ": not a folder");
    }
    std::map<std::string, std::string> inputOfName;
    for (const std::string& input : options.inputs) {
        if (input == "-") { return Fail("standard input cannot be part of a batch"); }
        if (IsDescriptorName(input)) {
            return Fail(QuoteName(input) +
                        " is an open descriptor, not a file name, and gives its output no name; "
                        "upmix it on its own (INPUT OUTPUT)");
        }
        const std::string name = BatchOutputName(options.outputDir, input);
        const auto [seen, added] = inputOfName.emplace(name, input);
        if (!added) {
            return Fail(QuoteName(seen->second) + " and " + QuoteName(input) +
                        " would both be written to " + QuoteName(name));
        }
    }
    return {true, ""};
}

// Checks the values against each other and fixes the mode.
ParseResult CheckCombination(const RawOptions& raw, UpmixOptions& options)
{
    if (raw.hasMode && (!raw.layout.empty() || raw.directFronts)) {
        return Fail("--mode gives the raw mode; use it without --layout and --direct-fronts");
    }
    const ParseResult layout = CheckLayout(raw, options);
    if (!layout.ok) { return layout; }
    for (const std::string& operand : options.inputs) {
        if (operand.empty()) { return Fail("an empty file name; name a file, or - for a stream"); }
    }
    if (options.demo) {
        if (!options.outputDir.empty()) { return Fail("--demo writes one file; drop -o"); }
        if (options.inputs.size() != 1) { return Fail("--demo takes one operand, OUTPUT"); }
        options.output = options.inputs.front();
        options.inputs.clear();
        return {true, ""};
    }
    if (options.outputDir.empty()) {
        // One file: -j is the threads its decoding may use (the interface takes at most
        // SORVEX_MAX_THREADS; the decoder uses what its stages can).
        if (raw.hasJobs) {
            options.decodeThreads = std::min<uint32_t>(options.jobs, SORVEX_MAX_THREADS);
        }
        if (options.inputs.size() != 2) {
            return Fail("two operands wanted, INPUT OUTPUT (or INPUT... -o DIR)");
        }
        options.output = options.inputs.back();
        options.inputs.pop_back();
        return {true, ""};
    }
    return CheckBatch(options);
}

} // namespace

std::string BatchOutputName(const std::string& dir, const std::string& input)
{
    const std::string::size_type slash = input.find_last_of('/');
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    const bool flac = IsFlacName(base);
    const std::string::size_type dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) { base.erase(dot); }
    return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + base + (flac ? ".flac" : ".wav");
}

bool IsFlacName(const std::string& name)
{
    if (name.size() < 5) { return false; }
    std::string tail = name.substr(name.size() - 5);
    for (char& c : tail) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return tail == ".flac";
}

ParseResult ParseUpmixOptions(int argc, char** argv, UpmixOptions& options)
{
    RawOptions raw;
    optind = 1;
    opterr = 0; // our own one-line messages instead of getopt's
    optopt = 0;
    int code = 0;
    while ((code = getopt_long(argc, argv, ":hqfj:o:", kLongOptions, nullptr)) != -1) {
        const ParseResult taken = TakeOption(code, argv, raw, options);
        if (!taken.ok) { return taken; }
    }
    if (options.help || options.version) { return {true, ""}; }
    for (int i = optind; i < argc; ++i) {
        options.inputs.emplace_back(argv[i]);
    }
    const ParseResult preset = ApplyPreset(raw, options);
    return preset.ok ? CheckCombination(raw, options) : preset;
}

std::string NumberText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string PresetNames()
{
    std::string names;
    for (uint32_t i = 0; sorvex_preset_name(i) != nullptr; ++i) {
        names += (i == 0 ? "" : ", ") + std::string(sorvex_preset_name(i));
    }
    return names;
}

std::string SampleWidthsText()
{
    return ListText(kPcmSampleWidths);
}

} // namespace sorvex::cli
