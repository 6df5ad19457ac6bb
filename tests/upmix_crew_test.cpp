// The thread that drives the media object for file alignment: a launched job has run by the time
// Join returns, and stopping waits for it.
#include "upmix/upmix_crew.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>

namespace
{

void Count(void* context) noexcept
{
    static_cast<std::atomic<uint32_t>*>(context)->fetch_add(1);
}

TEST(UpmixCrew, ALaunchedJobHasRunWhenJoinReturns)
{
    for (const bool start : {false, true}) {
        SCOPED_TRACE(start ? "with its thread" : "without");
        CUpmixCrew crew;
        if (start) { crew.Start(); }
        EXPECT_EQ(crew.Started(), start);
        for (int round = 0; round < 3; ++round) { // the same thread takes job after job
            std::atomic<uint32_t> runs{0};
            crew.Launch(&Count, &runs);
            if (!start) { EXPECT_EQ(runs.load(), 1u) << "without its thread it runs at once"; }
            crew.Join();
            EXPECT_EQ(runs.load(), 1u);
            crew.Join(); // a second Join waits for nothing
            EXPECT_EQ(runs.load(), 1u);
        }
    }
}

// A crew that goes while a launched job runs waits for it, so nothing the job touches is gone.
TEST(UpmixCrew, StoppingWaitsForTheLaunchedJob)
{
    std::atomic<uint32_t> runs{0};
    {
        CUpmixCrew crew;
        crew.Start();
        crew.Launch(&Count, &runs);
    }
    EXPECT_EQ(runs.load(), 1u);
}

} // namespace
