// Golden streams of the media object: each configuration, driven through IMediaObject as a host
// drives it, delivers exactly the committed bytes. The Windows library suite checks the same
// digests through HxSorvex.dll.
#include "media_object/hx_sorvex.h"
#include "tests/support/golden_checks.h"
#include "tools/support/media_object_golden.h"

#include <gtest/gtest.h>

namespace
{

using namespace sorvex::golden;

std::vector<StreamGolden> Golden()
{
    return ReadStreamGolden(std::string(SORVEX_TEST_DATA_DIR) + "/media_object_golden.txt");
}

} // namespace

TEST(MediaObjectGolden, EveryCaseHasOneCommittedDigest)
{
    const std::vector<StreamGolden> golden = Golden();
    const std::vector<StreamCase> cases = StreamCases();
    ASSERT_EQ(golden.size(), cases.size()) << "media_object_golden.txt is missing or malformed";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(golden[i].c.bits, cases[i].bits);
        EXPECT_EQ(golden[i].c.rateHz, cases[i].rateHz);
        EXPECT_EQ(golden[i].c.mode, cases[i].mode);
    }
}

class MediaObjectGoldenCase : public ::testing::TestWithParam<std::size_t>
{
};

TEST_P(MediaObjectGoldenCase, DeliversItsDigest)
{
    const std::vector<StreamGolden> golden = Golden();
    ASSERT_LT(GetParam(), golden.size());
    void* out = nullptr;
    ASSERT_EQ(CHxSorvex::CreateInstance(nullptr, IID_IMediaObject, &out), S_OK);
    ExpectGoldenStream(static_cast<IMediaObject*>(out), golden[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(AllCases, MediaObjectGoldenCase,
                         ::testing::Range(std::size_t{0}, StreamCases().size()));
