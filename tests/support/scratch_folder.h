// A test fixture that works in a folder of its own, and the reading of a file whole, for the
// suites that run programs on files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>

namespace sorvex::test
{

// A file's bytes, or nothing when it cannot be read.
inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test works in its own folder under the temporary directory, named after the suite and
// removed afterwards, so no run sees another's files.
class ScratchFolderTest : public ::testing::Test
{
protected:
    explicit ScratchFolderTest(std::string folderPrefix) : prefix(std::move(folderPrefix)) {}

    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Path(const std::string& name) const { return dir + "/" + name; }

    std::string dir;

private:
    std::string prefix;
};

} // namespace sorvex::test
