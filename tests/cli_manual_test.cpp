// The manual page of sorvex-upmix against the tool itself: its options are the ones --help lists,
// its layout table has the layouts the tool writes, with their channels and masks, and man
// renders it without a warning.
#include "tests/support/scratch_folder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sorvex::test
{
namespace
{

// Standard output of a shell command, and its exit status.
std::string CommandOutput(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        out.append(chunk, got);
    }
    status = pclose(pipe);
    return out;
}

std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

// Roff source as a reader sees it: the minus escape becomes a hyphen, font changes and
// unbreakable spaces disappear into plain text.
std::string PlainText(const std::string& roff)
{
    static const std::regex kFont(R"(\\f[BIRP])");
    std::string text = std::regex_replace(roff, kFont, "");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    return std::regex_replace(text, std::regex(R"(\\ )"), " ");
}

// The options a text names: a dash or two and a letter, at the start or after a space or a
// bracket, so that "3-6" or "front-steered" are not taken for options.
std::set<std::string> OptionsIn(const std::string& text)
{
    static const std::regex kOption(R"((?:^|[\s\[(,])(--?[A-Za-z][A-Za-z0-9-]*))");
    std::set<std::string> options;
    for (std::sregex_iterator it(text.begin(), text.end(), kOption), end; it != end; ++it) {
        options.insert((*it)[1].str());
    }
    return options;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The lines of one section (from ".SH NAME" to the next ".SH").
std::vector<std::string> Section(const std::vector<std::string>& page, const std::string& name)
{
    std::vector<std::string> lines;
    bool inside = false;
    for (const std::string& line : page) {
        if (line.rfind(".SH", 0) == 0) {
            inside = line == ".SH " + name;
            continue;
        }
        if (inside) { lines.push_back(line); }
    }
    return lines;
}

// The options an OPTIONS section gives an entry: the tag lines that follow each ".TP".
std::set<std::string> EntryOptions(const std::vector<std::string>& section)
{
    std::set<std::string> options;
    for (std::size_t i = 0; i + 1 < section.size(); ++i) {
        if (section[i] != ".TP") { continue; }
        const std::set<std::string> tag = OptionsIn(section[i + 1]);
        options.insert(tag.begin(), tag.end());
    }
    return options;
}

// The rows of the page's first table (between .TS and .TE), each split into its tab cells.
std::vector<std::vector<std::string>> TableRows(const std::vector<std::string>& section)
{
    std::vector<std::vector<std::string>> rows;
    bool inside = false;
    bool format = false;
    for (const std::string& line : section) {
        if (line == ".TS") {
            inside = true;
            format = true;
            continue;
        }
        if (line == ".TE") { break; }
        if (!inside) { continue; }
        if (format) {
            format = line.empty() || line.back() != '.'; // the format lines end with a full stop
            continue;
        }
        std::vector<std::string> cells;
        std::istringstream in(line);
        for (std::string cell; std::getline(in, cell, '\t');) {
            cells.push_back(cell);
        }
        rows.push_back(cells);
    }
    return rows;
}

std::string WithoutSpaces(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

std::vector<std::string> SplitAt(const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type at = text.find(separator, start);
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) { break; }
        start = at + separator.size();
    }
    return parts;
}

// The layouts the tool offers, from the list its refusal of an unknown one gives:
// "--layout: unknown layout '?' (5.1, 5.0, ...)".
std::vector<std::string> ToolLayouts(const std::string& scratch)
{
    int status = 0;
    const std::string message =
        CommandOutput(Quoted(SORVEX_UPMIX_PATH) + " --layout '?' " + Quoted(scratch + "/in.wav") +
                          " " + Quoted(scratch + "/out.wav") + " 2>&1",
                      status);
    const std::string::size_type open = message.rfind('(');
    const std::string::size_type close = message.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) { return {}; }
    return SplitAt(message.substr(open + 1, close - open - 1), ", ");
}

void WriteLittleEndian(std::ofstream& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// 64 frames of 16-bit stereo silence at 48000 Hz: the least the tool decodes.
void WriteSilentWav(const std::string& path)
{
    constexpr uint32_t kFrames = 64;
    constexpr uint32_t kFrameBytes = 4;
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    WriteLittleEndian(out, 36 + kFrames * kFrameBytes, 4);
    out.write("WAVEfmt ", 8);
    WriteLittleEndian(out, 16, 4);
    WriteLittleEndian(out, 1, 2); // WAVE_FORMAT_PCM
    WriteLittleEndian(out, 2, 2);
    WriteLittleEndian(out, 48000, 4);
    WriteLittleEndian(out, 48000 * kFrameBytes, 4);
    WriteLittleEndian(out, kFrameBytes, 2);
    WriteLittleEndian(out, 16, 2);
    out.write("data", 4);
    WriteLittleEndian(out, kFrames * kFrameBytes, 4);
    for (uint32_t i = 0; i < kFrames * kFrameBytes; ++i) {
        out.put('\0');
    }
}

uint32_t LittleEndianAt(const std::string& bytes, std::size_t at, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// The dwChannelMask of a WAVE_FORMAT_EXTENSIBLE file; 0 when it has none.
uint32_t ChannelMaskOf(const std::string& path)
{
    const std::string bytes = ReadText(path);
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = LittleEndianAt(bytes, at + 4, 4);
        if (bytes.compare(at, 4, "fmt ") == 0 && size >= 24 && at + 8 + size <= bytes.size() &&
            LittleEndianAt(bytes, at + 8, 2) == 0xFFFE) {
            return LittleEndianAt(bytes, at + 8 + 20, 4);
        }
        at += 8 + size + (size & 1);
    }
    return 0;
}

class UpmixManual : public ::testing::Test
{
protected:
    void SetUp() override
    {
        roff = ReadText(SORVEX_MANUAL_PAGE);
        ASSERT_FALSE(roff.empty()) << SORVEX_MANUAL_PAGE;
        page = Lines(PlainText(roff));
    }

    std::string roff;
    std::vector<std::string> page;
};

TEST_F(UpmixManual, HasAnEntryForEveryOptionOfTheHelpAndNoOther)
{
    int status = 0;
    const std::string help = CommandOutput(Quoted(SORVEX_UPMIX_PATH) + " --help", status);
    ASSERT_EQ(status, 0) << help;
    const std::set<std::string> helpOptions = OptionsIn(help);
    ASSERT_TRUE(helpOptions.count("--help") == 1 && helpOptions.count("-o") == 1) << help;
    const std::set<std::string> entries = EntryOptions(Section(page, "OPTIONS"));
    for (const std::string& option : helpOptions) {
        EXPECT_EQ(entries.count(option), 1u)
            << option << " is in --help but has no entry under OPTIONS in " SORVEX_MANUAL_PAGE;
    }
    for (const std::string& option : entries) {
        EXPECT_EQ(helpOptions.count(option), 1u)
            << option << " has an entry in " SORVEX_MANUAL_PAGE " but --help does not list it";
    }
}

// Each layout's row against the file the tool writes for it: its channel names, read through the
// page's own list of speaker names in bit order, must be the bits of the file's mask in order.
TEST_F(UpmixManual, HasARowForEveryLayoutWithTheChannelsAndMaskTheToolWrites)
{
    const std::vector<std::vector<std::string>> rows = TableRows(Section(page, "LAYOUTS"));
    ASSERT_FALSE(rows.empty()) << "no table under LAYOUTS in " SORVEX_MANUAL_PAGE;
    const std::vector<std::string> speakerLines = Section(page, "SPEAKER NAMES");
    ASSERT_GE(speakerLines.size(), 1u);
    const std::vector<std::string> speakers = SplitAt(speakerLines.front().substr(3), " "); // ".B "
    ASSERT_EQ(speakers.front(), "FL") << speakerLines.front();

    std::string scratch =
        (std::filesystem::temp_directory_path() / "sorvex-manual-XXXXXX").string();
    ASSERT_NE(mkdtemp(scratch.data()), nullptr);
    WriteSilentWav(scratch + "/in.wav");
    const std::vector<std::string> layouts = ToolLayouts(scratch);
    ASSERT_FALSE(layouts.empty()) << "the tool named no layouts";
    for (const std::string& name : layouts) {
        SCOPED_TRACE("layout " + name);
        int status = 0;
        const std::string run = CommandOutput(Quoted(SORVEX_UPMIX_PATH) + " -q --layout " +
                                                  Quoted(name) + " " + Quoted(scratch + "/in.wav") +
                                                  " " + Quoted(scratch + "/out.wav") + " 2>&1",
                                              status);
        ASSERT_EQ(status, 0) << run;
        const uint32_t mask = ChannelMaskOf(scratch + "/out.wav");
        ASSERT_NE(mask, 0u);
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& cells) {
            return !cells.empty() && cells.front() == name;
        });
        if (row == rows.end()) {
            ADD_FAILURE() << "no row for it under LAYOUTS in " SORVEX_MANUAL_PAGE;
            continue;
        }
        ASSERT_GE(row->size(), 3u);
        // The last two cells: the channels in file order and the mask.
        EXPECT_EQ(std::strtoul(row->back().c_str(), nullptr, 16), mask) << row->back();
        uint32_t named = 0;
        for (const std::string& channel : SplitAt(WithoutSpaces((*row)[row->size() - 2]), ",")) {
            const auto at = std::find(speakers.begin(), speakers.end(), channel);
            ASSERT_NE(at, speakers.end()) << channel << " is not a speaker name of the page";
            const uint32_t bit = 1u << (at - speakers.begin());
            EXPECT_GT(bit, named) << channel << " is out of file order";
            named |= bit;
        }
        EXPECT_EQ(named, mask) << (*row)[row->size() - 2];
    }
    for (std::size_t i = 1; i < rows.size(); ++i) { // row 0 is the heading
        if (rows[i].size() == 1) { continue; }      // a rule
        EXPECT_NE(std::find(layouts.begin(), layouts.end(), rows[i].front()), layouts.end())
            << rows[i].front() << " has a row in " SORVEX_MANUAL_PAGE " but is not a layout";
    }
    std::filesystem::remove_all(scratch);
}

// The check lintian makes: man's own warnings while it formats the page.
TEST_F(UpmixManual, FormatsWithoutWarnings)
{
    int status = 0;
    CommandOutput("command -v man >/dev/null", status);
    if (status != 0) { GTEST_SKIP() << "man is not installed"; }
    const std::string warnings =
        CommandOutput("LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "
                      "-Tutf8 -Z " +
                          Quoted(SORVEX_MANUAL_PAGE) + " 2>&1 >/dev/null",
                      status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "");
}

} // namespace
} // namespace sorvex::test
