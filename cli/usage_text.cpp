// The help text, built from the tables and ranges the options are checked against.
#include "cli/usage_text.h"

#include "cli/output_formats.h"
#include "cli/speaker_names.h"
#include "cli/upmix_options.h"

#include <cstdio>
#include <sorvex/decoding.h>
#include <sorvex/speaker_layouts.h>

namespace sorvex::cli
{
namespace
{

// Text broken into lines of at most width columns at its spaces, each line ended.
std::string WrapText(const std::string& text, std::size_t width)
{
    std::string wrapped;
    std::string line;
    // Walks the text one word at a time, where a word is whatever lies between two spaces. A
    // newline already in the text counts as an ordinary character and does not restart the line.
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find(' ', start);
        // The last word has no space after it, so the end of the text closes it.
        if (end == std::string::npos) { end = text.size(); }
        const std::string word = text.substr(start, end - start);
        // The 1 is the space that would join the word to the line. At width 80, a line of 74 takes
        // a word of 5 (exactly 80), while a word of 6 would make 81 and starts a new line. An
        // empty line is never flushed, so a word longer than the width gets a line of its own and
        // overruns it.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            wrapped += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        // After the last word this is one past the size, which ends the loop before substr could
        // be given that position.
        start = end + 1;
    }
    // The loop flushes a line only when another word follows, so the last one is still pending
    // here. Empty text gives a single newline.
    return wrapped + line + "\n";
}

} // namespace

std::string UsageText()
{
    std::string layouts;
    // By reference, because the default is recognised by its address: a copy would never equal the
    // table's first row.
    for (const SpeakerLayout& layout : kSpeakerLayouts) {
        // The fixed parts take 47 bytes in the default row (indent 24, name 10, space, mark 10,
        // newline, terminator), leaving 49 for the channel names. Anything longer is cut by
        // snprintf and loses the newline, running into the next row.
        char line[96];
        std::snprintf(line, sizeof line, "                        %-10s %s%s\n", layout.name,
                      LayoutChannelNames(layout).c_str(),
                      &layout == &kSpeakerLayouts[0] ? " (default)" : "");
        layouts += line;
    }
    // WrapText and the layout rows end their own lines, so the newline added after WrapText makes
    // a blank line. Limits come from the constants, but defaults typed into the literals, such as
    // 0 dB, must be kept equal to those in UpmixOptions by hand.
    return "usage: sorvex-upmix [options] INPUT OUTPUT\n"
           "       sorvex-upmix [options] INPUT... -o DIR\n"
           "       sorvex-upmix [options] --demo OUTPUT\n"
           "Upmixes stereo to 3-8 channels by matrix surround decoding. '-' reads standard\n"
           "input or writes standard output (as WAV). The output's name gives its format:\n" +
           WrapText(OutputFormatExtensions() +
                        "; a name without an extension is WAV (WAVE_FORMAT_EXTENSIBLE, RF64 past "
                        "4 GiB).",
                    80) +
           "\n"
           "  --layout L            output layout, channels in file order:\n" +
           layouts +
           "  --direct-fronts       carry the input channels on the front left and right\n"
           "  --mode N              raw decoder mode, " +
           std::to_string(kPassThroughMode) + " (copy) to " + std::to_string(kLastMode) +
           ", instead of --layout\n"
           "  --center-spread N     nonzero keeps more of the fronts out of the centre\n"
           "  --lfe-cutoff HZ       LFE low-pass cut-off, " +
           NumberText(kLfeCutoffMinHz) + " to " + NumberText(kLfeCutoffMaxHz) + " Hz (default " +
           NumberText(kLfeCutoffDefaultHz) +
           ")\n"
           "  --lfe-level DB        LFE level, " +
           NumberText(kLfeLevelMinDb) + " to +" + NumberText(kLfeLevelMaxDb) +
           " dB (default 0), or off (silent)\n"
           "  --surround-delay MS   delay the surround channels by 0 to " +
           NumberText(kMaxSurroundDelayMs) +
           " ms (default 0)\n"
           "  --surround-width W    decorrelate each surround pair, 0 (default) to 1\n"
           "  --preset NAME         options for the content: " +
           PresetNames() +
           "\n"
           "  --speaker-map LIST    speaker of each channel of the layout, in the order\n"
           "                        above, e.g. FL,FR,FC,SL,SR,BC for hexagonal\n"
           "  --bits N              decode at " +
           SampleWidthsText() +
           " bits instead of the input's\n"
           "                        width\n"
           "  --stats               print peak and RMS level of each output channel (and\n"
           "                        the samples the LFE and mixing clipped)\n"
           "  --demo                decode a built-in test programme into OUTPUT\n"
           "  -o, --output-dir D    batch mode: write each INPUT into folder D\n"
           "  -j, --jobs N          batch worker threads (default: one per core), or for\n"
           "                        one file the threads its decoding uses (default 1)\n"
           "  -q, --quiet           no progress bar and no demo announcements\n"
           "  -f, --force           write sound data to standard output even when it is a\n"
           "                        terminal\n"
           "  -h, --help            this text\n"
           "      --version         the version\n"
           "\n"
           "Exit status: 0 when every file was written, 1 when a file failed, 2 for a bad\n"
           "command line.\n";
}

} // namespace sorvex::cli
