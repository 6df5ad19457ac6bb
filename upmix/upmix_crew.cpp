// CUpmixCrew: one thread that runs the job posted to it.
#include "upmix/upmix_crew.h"

CUpmixCrew::~CUpmixCrew()
{
    if (!started) { return; }
    point.Lock();
    stopping = true;
    point.WakeAll();
    point.Unlock();
    JoinComponentThread(&thread);
}

void CUpmixCrew::Start() noexcept
{
    started = SUCCEEDED(StartComponentThread(&CUpmixCrew::Main, this, &thread));
}

void CUpmixCrew::Main(void* argument) noexcept
{
    CUpmixCrew& crew = *static_cast<CUpmixCrew*>(argument);
    crew.point.Lock();
    for (;;) {
        while (crew.posted == crew.finished && !crew.stopping) {
            crew.point.Wait();
        }
        if (crew.posted == crew.finished) { break; } // stopping, with nothing left to run
        const Job work = crew.job;
        void* const with = crew.context;
        crew.point.Unlock();
        work(with);
        crew.point.Lock();
        ++crew.finished;
        crew.point.WakeAll();
    }
    crew.point.Unlock();
}

void CUpmixCrew::Launch(Job work, void* with) noexcept
{
    if (!started) {
        work(with);
        return;
    }
    point.Lock();
    job = work;
    context = with;
    ++posted;
    point.WakeAll();
    point.Unlock();
}

void CUpmixCrew::Join() noexcept
{
    if (!started) { return; }
    point.Lock();
    while (finished != posted) {
        point.Wait();
    }
    point.Unlock();
}
