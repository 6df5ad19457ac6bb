// run() of every plugin, in both formats, watched by hooks on the allocator and on the C library
// calls that lock, sleep or enter the kernel: none may be reached, whatever the host block size.
#include "tests/support/plugin_test_host.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <pthread.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SORVEX_HOOKS 0 // the sanitizer owns the allocator
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SORVEX_HOOKS 0
#endif
#endif
#ifndef SORVEX_HOOKS
#define SORVEX_HOOKS 1
#endif

namespace
{

std::atomic<bool> watching{false};
std::atomic<int> watchedCalls{0};
std::atomic<const char*> firstWatchedCall{nullptr};

[[maybe_unused]] void Note(const char* what) noexcept
{
    if (!watching.load(std::memory_order_relaxed)) { return; }
    if (watchedCalls.fetch_add(1) == 0) { firstWatchedCall.store(what); }
}

} // namespace

#if SORVEX_HOOKS
extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t n)
{
    Note("malloc");
    return __libc_malloc(n);
}
void free(void* p)
{
    Note("free");
    __libc_free(p);
}
void* calloc(size_t count, size_t n)
{
    Note("calloc");
    return __libc_calloc(count, n);
}
void* realloc(void* p, size_t n)
{
    Note("realloc");
    return __libc_realloc(p, n);
}
int posix_memalign(void** out, size_t alignment, size_t n)
{
    Note("posix_memalign");
    *out = __libc_memalign(alignment, n);
    return *out != nullptr ? 0 : ENOMEM;
}
void* aligned_alloc(size_t alignment, size_t n)
{
    Note("aligned_alloc");
    return __libc_memalign(alignment, n);
}
}

void* operator new(std::size_t n)
{
    Note("operator new");
    void* p = __libc_malloc(n != 0 ? n : 1);
    if (p == nullptr) { throw std::bad_alloc(); }
    return p;
}
void* operator new[](std::size_t n)
{
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    Note("operator new (nothrow)");
    return __libc_malloc(n != 0 ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept
{
    return operator new(n, tag);
}
void* operator new(std::size_t n, std::align_val_t alignment)
{
    Note("operator new (aligned)");
    void* p = __libc_memalign(static_cast<std::size_t>(alignment), n != 0 ? n : 1);
    if (p == nullptr) { throw std::bad_alloc(); }
    return p;
}
void* operator new[](std::size_t n, std::align_val_t alignment)
{
    return operator new(n, alignment);
}
void* operator new(std::size_t n, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    Note("operator new (aligned, nothrow)");
    return __libc_memalign(static_cast<std::size_t>(alignment), n != 0 ? n : 1);
}
void* operator new[](std::size_t n, std::align_val_t alignment, const std::nothrow_t& t) noexcept
{
    return operator new(n, alignment, t);
}
void operator delete(void* p) noexcept
{
    Note("operator delete");
    __libc_free(p);
}
void operator delete[](void* p) noexcept
{
    operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    operator delete(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    operator delete(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    operator delete(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    operator delete(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    operator delete(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    operator delete(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    operator delete(p);
}

// The C library calls a careless audio path reaches for: locks, sleeps, clocks and I/O. Each
// forwards to the library's own, looked up before any test runs.
namespace
{

template <typename F> F Next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using MutexFn = int (*)(pthread_mutex_t*);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using ReadFn = ssize_t (*)(int, void*, size_t);
using SleepFn = int (*)(const struct timespec*, struct timespec*);
using ClockFn = int (*)(clockid_t, struct timespec*);
using YieldFn = int (*)();
using VfprintfFn = int (*)(FILE*, const char*, va_list);
using FwriteFn = size_t (*)(const void*, size_t, size_t, FILE*);

const MutexFn nextMutexLock = Next<MutexFn>("pthread_mutex_lock");
const MutexFn nextMutexTryLock = Next<MutexFn>("pthread_mutex_trylock");
const WriteFn nextWrite = Next<WriteFn>("write");
const ReadFn nextRead = Next<ReadFn>("read");
const SleepFn nextNanosleep = Next<SleepFn>("nanosleep");
const ClockFn nextClockGettime = Next<ClockFn>("clock_gettime");
const YieldFn nextSchedYield = Next<YieldFn>("sched_yield");
const VfprintfFn nextVfprintf = Next<VfprintfFn>("vfprintf");
const FwriteFn nextFwrite = Next<FwriteFn>("fwrite");

} // namespace

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* m)
{
    Note("pthread_mutex_lock");
    return nextMutexLock(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m)
{
    Note("pthread_mutex_trylock");
    return nextMutexTryLock(m);
}
ssize_t write(int fd, const void* data, size_t n)
{
    Note("write");
    return nextWrite(fd, data, n);
}
ssize_t read(int fd, void* data, size_t n)
{
    Note("read");
    return nextRead(fd, data, n);
}
int nanosleep(const struct timespec* request, struct timespec* remaining)
{
    Note("nanosleep");
    return nextNanosleep(request, remaining);
}
int clock_gettime(clockid_t clock, struct timespec* now)
{
    Note("clock_gettime");
    return nextClockGettime(clock, now);
}
int sched_yield()
{
    Note("sched_yield");
    return nextSchedYield();
}
int vfprintf(FILE* stream, const char* format, va_list args)
{
    Note("vfprintf");
    return nextVfprintf(stream, format, args);
}
size_t fwrite(const void* data, size_t size, size_t count, FILE* stream)
{
    Note("fwrite");
    return nextFwrite(data, size, count, stream);
}
}
#endif

namespace sorvex::test
{
namespace
{

template <typename Format> class PluginRealtimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!SORVEX_HOOKS) { GTEST_SKIP() << "the sanitizer's allocator cannot be hooked"; }
    }
};

TYPED_TEST_SUITE(PluginRealtimeTest, PluginFormats, PluginFormatNames);

// Calls the hooks saw between Watch and the end of the scope.
class Watch
{
public:
    Watch()
    {
        watchedCalls.store(0);
        firstWatchedCall.store(nullptr);
        watching.store(true);
    }
    ~Watch() { watching.store(false); }
    int Calls() const { return watchedCalls.load(); }
    std::string First() const
    {
        const char* what = firstWatchedCall.load();
        return what != nullptr ? what : "";
    }
};

// The hooks are live: they see the plugin allocate where it may, at instantiation.
TYPED_TEST(PluginRealtimeTest, HooksSeeTheInstantiation)
{
    int calls = 0;
    {
        Watch watch;
        TypeParam instance(0, 48000.0);
        ASSERT_TRUE(instance.Valid());
        calls = watch.Calls();
    }
    EXPECT_GT(calls, 0);
}

// Every buffer and control is set up before the watch; inside it the plugin runs in host blocks
// from 1 to 8192 frames with every control toggled at every call, so second decoders start,
// settle and fade in, changes wait for fades, bypass fades both ways and the LFE's low-pass is
// set up anew.
TYPED_TEST(PluginRealtimeTest, RunReachesNoAllocatorLockOrSystemCall)
{
    for (std::size_t l = 0; l < kPluginLayoutCount; ++l) {
        const PluginLayout& layout = kPluginLayouts[l];
        SCOPED_TRACE(layout.uri);
        TypeParam instance(l, 44100.0);
        ASSERT_TRUE(instance.Valid());
        const Stereo input = MakeNoise(8192, /*seed=*/2, 0.5f, 0.0f, /*independent=*/true);
        std::vector<float> left = input.left, right = input.right;
        std::vector<std::vector<float>> outputs(layout.outputCount, std::vector<float>(8192));
        float fronts = 0.0f, spread = 0.0f, enabled = 1.0f, latency = 0.0f, lfeCutoff = 120.0f;
        instance.Connect(kPortInputLeft, left.data());
        instance.Connect(kPortInputRight, right.data());
        for (uint32_t p = 0; p < layout.outputCount; ++p) {
            instance.Connect(kFirstOutputPort + p, outputs[p].data());
        }
        instance.Connect(ControlPortIndex(layout, PluginControl::Fronts), &fronts);
        instance.Connect(ControlPortIndex(layout, PluginControl::CenterSpread), &spread);
        instance.Connect(ControlPortIndex(layout, PluginControl::Enabled), &enabled);
        instance.Connect(ControlPortIndex(layout, PluginControl::Latency), &latency);
        if (layout.speakers->HasLfe()) {
            instance.Connect(ControlPortIndex(layout, PluginControl::LfeCutoff), &lfeCutoff);
        }
        instance.Activate();
        // Host blocks of every kind, then many short ones: a switch lasts longer than 8192 frames
        // of toggling calls would show.
        std::vector<std::size_t> sizes = {1, 64, 4096, 8192, 100, 63, 65, 0, 3000};
        for (std::size_t i = 0; i < 400; ++i) {
            sizes.push_back(i % 3 == 0 ? 64 : 37 + i % 90);
        }

        int calls = 0;
        std::string first;
        {
            Watch watch;
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                instance.Run(sizes[i]);
                fronts = fronts == 0.0f ? 1.0f : 0.0f;
                spread = 1.0f - spread;
                // A new low-pass at every call, over the range and beyond it.
                lfeCutoff = 20.0f + static_cast<float>(i % 13) * 25.0f;
                // Bypass at a slower beat, so fades also run to their end.
                if (i % 7 == 0) { enabled = 1.0f - enabled; }
            }
            calls = watch.Calls();
            first = watch.First();
        }
        EXPECT_EQ(calls, 0) << "first call: " << first;
        EXPECT_EQ(latency, static_cast<float>(kPluginLatencyFrames));
    }
}

} // namespace
} // namespace sorvex::test
