// Golden vectors of the decoder: every golden configuration must reproduce its committed digest
// bit for bit, on every platform and after every optimisation.
#include "decoder_test_support.h"
#include "tests/support/stream_difference.h"
#include "tools/support/decoder_golden_cases.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <tuple>

namespace
{

using namespace sorvex::golden;

// One data line of decoder_golden.txt: the three configuration numbers in decimal, then the
// expected digest in hexadecimal.
struct GoldenLine {
    Case c;
    uint64_t digest;
};

// Returns the data lines in file order, which matters because the tests use a line's position as
// its case index. Failures are recorded with EXPECT because ASSERT needs a void function; a file
// that cannot be opened gives an empty list.
std::vector<GoldenLine> ReadGolden()
{
    std::ifstream in(std::string(SORVEX_TEST_DATA_DIR) + "/decoder_golden.txt");
    EXPECT_TRUE(in.good()) << "cannot open decoder_golden.txt";
    std::vector<GoldenLine> lines;
    std::string text;
    while (std::getline(in, text)) {
        // Blank lines and # lines take no index, so notes in the data file do not shift the cases.
        if (text.empty() || text[0] == '#') { continue; }
        GoldenLine line{};
        std::istringstream fields(text);
        std::string hex;
        fields >> line.c.rateKHz >> line.c.mode >> line.c.centerSpread >> hex;
        EXPECT_FALSE(fields.fail()) << "malformed line: " << text;
        line.digest = std::stoull(hex, nullptr, 16);
        lines.push_back(line);
    }
    return lines;
}

TEST(DecoderGolden, EveryCaseHasOneCommittedDigest)
{
    const std::vector<GoldenLine> golden = ReadGolden();
    const std::vector<Case> cases = AllCases();
    // Must stop here on a mismatch, since the loop indexes golden up to the number of cases.
    ASSERT_EQ(golden.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(golden[i].c.rateKHz, cases[i].rateKHz) << "line " << i;
        EXPECT_EQ(golden[i].c.mode, cases[i].mode) << "line " << i;
        EXPECT_EQ(golden[i].c.centerSpread, cases[i].centerSpread) << "line " << i;
    }
}

using Path = CSurroundDecoder::Path;

using sorvex::test::DigestMismatch;
using sorvex::test::FirstDifference;
using sorvex::test::kDecoderPaths;
using sorvex::test::PathName;

std::vector<std::vector<int32_t>> PlaneList(const GoldenPlanes& planes)
{
    return std::vector<std::vector<int32_t>>(planes.begin(), planes.end());
}

// Where a case's planes that miss their digest part from the committed stream: the other paths
// this processor runs are decoded too, and one that still gives the committed digest holds the
// committed samples. When none does, the first difference from another path is the best clue.
std::string WhereItDiffers(const GoldenLine& line, const std::vector<int32_t>& input,
                           const GoldenPlanes& planes, Path path)
{
    std::string clue;
    for (const Path other : kDecoderPaths) {
        GoldenPlanes theirs;
        if (other == path || !CSurroundDecoder::IsPathAvailable(other) ||
            !DecodePlanes(line.c, input, theirs, other)) {
            continue;
        }
        const std::string where = FirstDifference(PlaneList(planes), PlaneList(theirs));
        if (Digest(theirs) == line.digest) {
            return std::string("the ") + PathName(other) +
                   " path gives the committed digest; this one first differs at " + where;
        }
        if (clue.empty() && !where.empty()) {
            clue = std::string("no path gives the committed digest; this one first differs from "
                               "the ") +
                   PathName(other) + " path at " + where;
        }
    }
    return clue.empty() ? "every path here gives these same samples: the decoding itself changed"
                        : clue;
}

// One test per case and path, so ctest can run them side by side.
class DecoderGoldenCase : public ::testing::TestWithParam<std::tuple<Path, std::size_t>>
{
};

TEST_P(DecoderGoldenCase, ReproducesItsDigest)
{
    const Path path = std::get<0>(GetParam());
    if (!CSurroundDecoder::IsPathAvailable(path)) {
        GTEST_SKIP() << "this processor cannot run the " << PathName(path) << " path";
    }
    const std::vector<GoldenLine> golden = ReadGolden();
    ASSERT_LT(std::get<1>(GetParam()), golden.size());
    const GoldenLine& line = golden[std::get<1>(GetParam())];
    SCOPED_TRACE(::testing::Message()
                 << line.c.rateKHz << " kHz, mode " << line.c.mode << ", centerSpread "
                 << line.c.centerSpread << ", path " << PathName(path));
    const std::vector<int32_t> input = MakeInput();
    GoldenPlanes planes;
    ASSERT_TRUE(DecodePlanes(line.c, input, planes, path));
    const uint64_t digest = Digest(planes);
    if (digest != line.digest) {
        ADD_FAILURE() << "decoded digest " << DigestMismatch(digest, line.digest) << "; "
                      << WhereItDiffers(line, input, planes, path);
    }
}

INSTANTIATE_TEST_SUITE_P(AllCases, DecoderGoldenCase,
                         ::testing::Combine(::testing::ValuesIn(kDecoderPaths),
                                            ::testing::Range(std::size_t{0}, AllCases().size())),
                         [](const ::testing::TestParamInfo<std::tuple<Path, std::size_t>>& param) {
                             return std::string(PathName(std::get<0>(param.param))) + "_" +
                                    std::to_string(std::get<1>(param.param));
                         });

// The digests only mean something if the cases really differ. The one exception is direct fronts
// with four channels: centerSpread changes only front pairs, which direct fronts replace, and the
// centre, which four channels do not deliver.
TEST(DecoderGolden, CasesDifferExceptWhereCenterSpreadCannotAct)
{
    const std::vector<GoldenLine> golden = ReadGolden();
    for (std::size_t i = 0; i < golden.size(); ++i) {
        // Starting at i + 1 visits each unordered pair once.
        for (std::size_t j = i + 1; j < golden.size(); ++j) {
            const Case& a = golden[i].c;
            const Case& b = golden[j].c;
            const bool spreadOnly = a.rateKHz == b.rateKHz && a.mode == b.mode;
            SCOPED_TRACE(::testing::Message()
                         << a.rateKHz << " kHz mode " << a.mode << " spread " << a.centerSpread
                         << " vs " << b.rateKHz << " kHz mode " << b.mode << " spread "
                         << b.centerSpread);
            if (spreadOnly && a.mode == 6) {
                EXPECT_EQ(golden[i].digest, golden[j].digest);
            } else {
                EXPECT_NE(golden[i].digest, golden[j].digest);
            }
        }
    }
}

} // namespace
