// CUpmixCrew: threads for the file alignment's own work beside the media object's decoding: the
// LFE of an intake while the object decodes it, and the layout's channels cut by frames.
#pragma once

#include "platform/threads.h"

#include <array>
#include <cstdint>

class CUpmixCrew
{
public:
    // One part of a job; parts of one job touch disjoint memory.
    using Part = void (*)(void* context, uint32_t part, uint32_t parts) noexcept;

    static constexpr uint32_t kMostThreads = 8; // the caller's among them

    CUpmixCrew() noexcept = default;
    // Stops the crew, waiting for any job still running.
    ~CUpmixCrew();
    CUpmixCrew(const CUpmixCrew&) = delete;
    CUpmixCrew& operator=(const CUpmixCrew&) = delete;
    CUpmixCrew(CUpmixCrew&&) = delete;
    CUpmixCrew& operator=(CUpmixCrew&&) = delete;

    // Takes up to threads - 1 threads (at most kMostThreads - 1); where the system gives fewer,
    // the crew works with those, and with none every job runs on the caller. Call once.
    void Start(uint32_t threads) noexcept;

    // The threads a job may be cut for, the caller's included (1 without a crew).
    uint32_t Threads() const noexcept { return members + 1; }

    // Runs parts 0 to parts - 1 of the job, part 0 on the caller, and returns when every one has
    // run: at most Threads() parts, one fewer while a launched job runs.
    void Run(Part job, void* context, uint32_t parts) noexcept;

    // Starts the job as one part on the last member and returns at once; Join waits for it.
    // Without a crew it runs here, before Launch returns. One launched job at a time.
    void Launch(Part job, void* context) noexcept;
    void Join() noexcept;

private:
    struct Member {
        CUpmixCrew* crew = nullptr;
        ComponentThread thread;
        CWaitPoint point;
        // Under point's lock.
        uint32_t posted = 0;
        uint32_t finished = 0;
        bool stopping = false;
        Part job = nullptr;
        void* context = nullptr;
        uint32_t part = 0;
        uint32_t parts = 0;
    };

    static void MemberMain(void* argument) noexcept;
    void Post(Member& member, Part job, void* context, uint32_t part, uint32_t parts) noexcept;
    static void WaitFor(Member& member) noexcept;

    std::array<Member, kMostThreads - 1> crew;
    uint32_t members = 0;
    bool launched = false;
};
