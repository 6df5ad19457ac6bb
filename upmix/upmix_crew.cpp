// CUpmixCrew: a few threads that each run the part of a job posted to them.
#include "upmix/upmix_crew.h"

#include <algorithm>

CUpmixCrew::~CUpmixCrew()
{
    for (uint32_t m = 0; m < members; ++m) {
        Member& member = crew[m];
        member.point.Lock();
        member.stopping = true;
        member.point.WakeAll();
        member.point.Unlock();
        JoinComponentThread(&member.thread);
    }
}

void CUpmixCrew::Start(uint32_t threads) noexcept
{
    const uint32_t wanted = std::min(threads, kMostThreads);
    for (uint32_t m = 0; m + 1 < wanted; ++m) {
        crew[m].crew = this;
        if (FAILED(StartComponentThread(&CUpmixCrew::MemberMain, &crew[m], &crew[m].thread))) {
            break;
        }
        ++members;
    }
}

void CUpmixCrew::MemberMain(void* argument) noexcept
{
    Member& member = *static_cast<Member*>(argument);
    member.point.Lock();
    for (;;) {
        while (member.posted == member.finished && !member.stopping) {
            member.point.Wait();
        }
        if (member.posted == member.finished) { break; } // stopping, with nothing left to run
        const Part job = member.job;
        void* const context = member.context;
        const uint32_t part = member.part;
        const uint32_t parts = member.parts;
        member.point.Unlock();
        job(context, part, parts);
        member.point.Lock();
        ++member.finished;
        member.point.WakeAll();
    }
    member.point.Unlock();
}

void CUpmixCrew::Post(Member& member, Part job, void* context, uint32_t part,
                      uint32_t parts) noexcept
{
    member.point.Lock();
    member.job = job;
    member.context = context;
    member.part = part;
    member.parts = parts;
    ++member.posted;
    member.point.WakeAll();
    member.point.Unlock();
}

void CUpmixCrew::WaitFor(Member& member) noexcept
{
    member.point.Lock();
    while (member.finished != member.posted) {
        member.point.Wait();
    }
    member.point.Unlock();
}

void CUpmixCrew::Run(Part job, void* context, uint32_t parts) noexcept
{
    // The member a launched job runs on is not free for the parts.
    const uint32_t cut = std::max(1u, std::min(parts, Threads() - (launched ? 1 : 0)));
    for (uint32_t p = 1; p < cut; ++p) {
        Post(crew[p - 1], job, context, p, cut);
    }
    job(context, 0, cut);
    for (uint32_t p = 1; p < cut; ++p) {
        WaitFor(crew[p - 1]);
    }
}

void CUpmixCrew::Launch(Part job, void* context) noexcept
{
    if (members == 0) {
        job(context, 0, 1);
        return;
    }
    Post(crew[members - 1], job, context, 0, 1);
    launched = true;
}

void CUpmixCrew::Join() noexcept
{
    if (!launched) { return; }
    WaitFor(crew[members - 1]);
    launched = false;
}
