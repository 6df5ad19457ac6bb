// The manual page of sorvex-upmix against the tool itself: its options are the ones --help lists,
// its layout table has the tool's layouts, and man renders it without a warning.
#include "cli/speaker_layouts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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

std::vector<std::string> LayoutList()
{
    std::vector<std::string> names;
    const std::string list = cli::LayoutNames();
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type comma = list.find(", ", start);
        names.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos) { break; }
        start = comma + 2;
    }
    return names;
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

TEST_F(UpmixManual, HasARowForEveryLayoutWithItsChannelsAndMask)
{
    const std::vector<std::vector<std::string>> rows = TableRows(Section(page, "LAYOUTS"));
    ASSERT_FALSE(rows.empty()) << "no table under LAYOUTS in " SORVEX_MANUAL_PAGE;
    const std::vector<std::string> layouts = LayoutList();
    for (const std::string& name : layouts) {
        SCOPED_TRACE("layout " + name);
        const cli::Layout* layout = cli::FindLayout(name);
        ASSERT_NE(layout, nullptr);
        const std::string channels = cli::MaskNames(layout->defaultMask);
        bool found = false;
        for (const std::vector<std::string>& row : rows) {
            if (row.empty() || row.front() != name) { continue; }
            found = true;
            ASSERT_GE(row.size(), 2u);
            // The last two cells: the channels in file order and the mask.
            EXPECT_EQ(WithoutSpaces(row[row.size() - 2]), channels);
            EXPECT_EQ(std::strtoul(row.back().c_str(), nullptr, 16), layout->defaultMask)
                << row.back();
        }
        EXPECT_TRUE(found) << "no row for it under LAYOUTS in " SORVEX_MANUAL_PAGE;
    }
    for (std::size_t i = 1; i < rows.size(); ++i) { // row 0 is the heading
        if (rows[i].size() == 1) { continue; }      // a rule
        EXPECT_NE(cli::FindLayout(rows[i].front()), nullptr)
            << rows[i].front() << " has a row in " SORVEX_MANUAL_PAGE " but is not a layout";
    }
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
