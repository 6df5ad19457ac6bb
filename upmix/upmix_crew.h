// CUpmixCrew: the thread that drives the media object for file alignment on several threads, so
// the caller builds one intake's layout while the object decodes the next.
#pragma once

#include "platform/threads.h"

#include <cstdint>

class CUpmixCrew
{
public:
    using Job = void (*)(void* context) noexcept;

    CUpmixCrew() noexcept = default;
    // Stops the thread, waiting for a job still running.
    ~CUpmixCrew();
    CUpmixCrew(const CUpmixCrew&) = delete;
    CUpmixCrew& operator=(const CUpmixCrew&) = delete;
    CUpmixCrew(CUpmixCrew&&) = delete;
    CUpmixCrew& operator=(CUpmixCrew&&) = delete;

    // Takes the thread; where the system gives none, jobs run on the caller. Call once.
    void Start() noexcept;

    // Whether the thread was had.
    bool Started() const noexcept { return started; }

    // Starts the job on the thread and returns at once; Join waits for it. Without the thread
    // it runs here, before Launch returns. One launched job at a time.
    void Launch(Job job, void* context) noexcept;
    // Returns once the launched job has run; at once when none was launched.
    void Join() noexcept;

private:
    static void Main(void* argument) noexcept;

    ComponentThread thread;
    CWaitPoint point;
    // Under point's lock.
    uint32_t posted = 0;
    uint32_t finished = 0;
    bool stopping = false;
    Job job = nullptr;
    void* context = nullptr;
    bool started = false;
};
