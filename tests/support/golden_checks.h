// The check every golden-stream suite makes: one golden stream through a media object, the size
// and digest of what it delivered compared with the committed line.
#pragma once

#include "tools/support/media_object_golden.h"

#include <cinttypes>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sorvex::golden
{

// Runs `line`'s stream through `dmo` and releases it, expecting that to be the last reference.
inline void ExpectGoldenStream(IMediaObject* dmo, const StreamGolden& line)
{
    SCOPED_TRACE(::testing::Message()
                 << line.c.bits << " bits, " << line.c.rateHz << " Hz, mode " << line.c.mode);
    std::vector<uint8_t> output;
    std::string where;
    EXPECT_EQ(RunStream(dmo, line.c, StreamInput(line.c), &output, &where), S_OK) << where;
    EXPECT_EQ(dmo->Release(), 0u);
    EXPECT_EQ(output.size(), line.outputBytes);
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, Digest(output));
    EXPECT_EQ(Digest(output), line.digest) << "delivered digest " << text;
}

} // namespace sorvex::golden
