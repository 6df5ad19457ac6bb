// The file alignment's crew: every part of a job runs once, on the caller or a crew thread, and a
// launched job has run by the time Join returns.
#include "upmix/upmix_crew.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>

namespace
{

struct Tally {
    std::array<std::atomic<uint32_t>, CUpmixCrew::kMostThreads> runs{};
    std::array<uint32_t, CUpmixCrew::kMostThreads> cutInto{};
};

void CountPart(void* context, uint32_t part, uint32_t parts) noexcept
{
    auto& tally = *static_cast<Tally*>(context);
    tally.runs[part].fetch_add(1);
    tally.cutInto[part] = parts;
}

TEST(UpmixCrew, RunsEachPartOnceAndCutsNoFinerThanItsThreads)
{
    struct Case {
        uint32_t threads; // asked of Start
        uint32_t parts;   // asked of Run
        uint32_t cut;     // the parts it runs
    };
    for (const Case c : {Case{1, 4, 1}, Case{2, 1, 1}, Case{2, 4, 2}, Case{4, 3, 3}, Case{4, 4, 4},
                         Case{8, 8, 8}, Case{20, 20, CUpmixCrew::kMostThreads}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.parts << " parts");
        CUpmixCrew crew;
        crew.Start(c.threads);
        ASSERT_EQ(crew.Threads(), std::min(c.threads, CUpmixCrew::kMostThreads));
        for (int round = 0; round < 3; ++round) { // the same crew takes job after job
            Tally tally;
            crew.Run(&CountPart, &tally, c.parts);
            for (uint32_t p = 0; p < CUpmixCrew::kMostThreads; ++p) {
                EXPECT_EQ(tally.runs[p].load(), p < c.cut ? 1u : 0u) << "part " << p;
                EXPECT_EQ(tally.cutInto[p], p < c.cut ? c.cut : 0u) << "part " << p;
            }
        }
    }
}

TEST(UpmixCrew, ALaunchedJobHasRunWhenJoinReturns)
{
    for (const uint32_t threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(threads);
        CUpmixCrew crew;
        crew.Start(threads);
        for (int round = 0; round < 3; ++round) {
            Tally tally;
            crew.Launch(&CountPart, &tally);
            if (threads == 1) { EXPECT_EQ(tally.runs[0].load(), 1u) << "no crew: it runs at once"; }
            crew.Join();
            EXPECT_EQ(tally.runs[0].load(), 1u);
            crew.Join(); // a second Join waits for nothing
            EXPECT_EQ(tally.runs[0].load(), 1u);
        }
    }
}

// A crew that goes while a launched job runs waits for it, so nothing the job touches is gone.
TEST(UpmixCrew, StoppingWaitsForTheLaunchedJob)
{
    Tally tally;
    {
        CUpmixCrew crew;
        crew.Start(2);
        crew.Launch(&CountPart, &tally);
    }
    EXPECT_EQ(tally.runs[0].load(), 1u);
}

} // namespace
