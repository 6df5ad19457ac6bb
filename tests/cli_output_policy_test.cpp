// The output policy of sorvex-upmix, asked directly: which outputs it lets the tool write, how,
// and which it refuses.
#include "cli/output_policy.h"
#include "tests/support/scratch_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace sorvex::test
{
namespace
{

namespace fs = std::filesystem;
using cli::OutputKind;

class OutputPolicy : public ScratchFolderTest
{
protected:
    OutputPolicy() : ScratchFolderTest("sorvex-policy-test") {}

    void SetUp() override
    {
        ScratchFolderTest::SetUp();
        std::ofstream(Path("in.wav")) << "input";
        std::ofstream(Path("other.wav")) << "other";
    }

    cli::OutputPlan Plan(const std::string& output, const std::vector<std::string>& inputs = {})
    {
        std::vector<std::string> names = {Path("in.wav")};
        names.insert(names.end(), inputs.begin(), inputs.end());
        return cli::PlanOutput(output, cli::IdentifyInputs(names, streams), streams);
    }

    cli::StandardStreams streams;
};

// Every spelling of the input, and every path that ends at it, is refused; other files are not.
TEST_F(OutputPolicy, TheInputUnderAnyNameIsRefused)
{
    ASSERT_EQ(symlink("in.wav", Path("link.wav").c_str()), 0);
    ASSERT_EQ(symlink("link.wav", Path("chain.wav").c_str()), 0);
    ASSERT_EQ(link(Path("in.wav").c_str(), Path("hard.wav").c_str()), 0);
    fs::create_directory(Path("sub"));
    const std::string refusal = "is the same file as the input " + Path("in.wav") +
                                "; it would be destroyed, choose "
                                "another output";
    for (const std::string& output :
         {Path("in.wav"), Path("link.wav"), Path("chain.wav"), Path("hard.wav"), dir + "/./in.wav",
          Path("sub/../in.wav"), dir + "//in.wav"}) {
        SCOPED_TRACE(output);
        EXPECT_EQ(Plan(output).refusal, refusal);
    }
    // Any input of several counts, by the name it was given under.
    EXPECT_EQ(Plan(Path("other.wav"), {Path("other.wav")}).refusal,
              "is the same file as the input " + Path("other.wav") +
                  "; it would be destroyed, choose another output");
    EXPECT_EQ(Plan(Path("other.wav")).refusal, "");
}

TEST_F(OutputPolicy, EachKindOfPathGetsItsWay)
{
    ASSERT_EQ(symlink("target.wav", Path("dangling.wav").c_str()), 0);
    ASSERT_EQ(symlink("other.wav", Path("to-other.wav").c_str()), 0);
    ASSERT_EQ(symlink("loop.wav", Path("loop.wav").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    fs::create_directory(Path("folder"));
    std::ofstream(Path("readonly.wav")) << "keep";
    ASSERT_EQ(chmod(Path("readonly.wav").c_str(), 0444), 0);
    struct Case {
        std::string output;
        std::string refusal;
        OutputKind kind;
        std::string path;
    };
    const std::string folderRefusal =
        "is a folder; name the output file (or give the folder with -o)";
    const Case cases[] = {
        {Path("new.wav"), "", OutputKind::Replace, Path("new.wav")},
        {Path("other.wav"), "", OutputKind::Replace, Path("other.wav")},
        // A link stays a link: the file it names is the one replaced.
        {Path("to-other.wav"), "", OutputKind::Replace, Path("other.wav")},
        {Path("dangling.wav"), "", OutputKind::Replace, Path("target.wav")},
        {Path("fifo"), "", OutputKind::Stream, Path("fifo")},
        {"/dev/null", "", OutputKind::Stream, "/dev/null"},
        {"-", "", OutputKind::Stream, "-"},
        {Path("folder"), folderRefusal, OutputKind::Replace, ""},
        {Path("folder/"), "is a folder name; name the output file (or give the folder with -o)",
         OutputKind::Replace, ""},
        {Path("loop.wav"), "Too many levels of symbolic links", OutputKind::Replace, ""},
        {Path("readonly.wav"), "is read-only; not replaced (make it writable or remove it first)",
         OutputKind::Replace, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const cli::OutputPlan plan = Plan(c.output);
        EXPECT_EQ(plan.refusal, c.refusal);
        if (!c.refusal.empty()) { continue; }
        EXPECT_EQ(plan.kind, c.kind);
        EXPECT_EQ(plan.path, c.path);
    }
}

TEST_F(OutputPolicy, DeviceNodesAreWrittenInPlace)
{
    if (geteuid() != 0) { GTEST_SKIP() << "making a device node needs root"; }
    ASSERT_EQ(mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const cli::OutputPlan plan = Plan(Path("null"));
    EXPECT_EQ(plan.refusal, "");
    EXPECT_EQ(plan.kind, OutputKind::Stream);
    EXPECT_EQ(plan.path, Path("null"));
}

TEST_F(OutputPolicy, ClosedStandardStreams)
{
    streams.outputClosed = true;
    EXPECT_EQ(Plan("-").refusal, "is closed; nothing can be written to it");
    // A closed standard input is no input any output could be.
    streams.inputClosed = true;
    EXPECT_TRUE(cli::IdentifyInputs({"-"}, streams).empty());
}

} // namespace
} // namespace sorvex::test
