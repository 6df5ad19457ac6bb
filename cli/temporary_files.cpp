// Temporary files of sorvex-upmix, tracked so that whatever ends the process removes them.
#include "cli/temporary_files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sorvex::cli
{
namespace
{

// A slot's life: Free -> Creating (its thread blocks every signal meanwhile) -> Tracked -> Free,
// or Tracked -> Removing once something ends the process. A handler reads only the name of a
// slot it moved from Tracked to Removing, and a thread forgetting its file frees the name only
// after moving the slot from Tracked to Free, so the two never meet on one name.
enum SlotState : int { kFree, kCreating, kTracked, kRemoving };

struct TrackedSlot {
    std::atomic<int> state{kFree};
    char* name = nullptr; // owned; read by a handler only in Removing
};

// More outputs at once than slots leave the rest untracked.
constexpr std::size_t kTrackedFiles = 1024;
std::array<TrackedSlot, kTrackedFiles> trackedSlots{};

void RemoveTrackedFiles()
{
    for (TrackedSlot& slot : trackedSlots) {
        // A slot being created belongs to a thread that blocks signals: never this one, and it
        // finishes within a system call.
        while (slot.state.load() == kCreating) {}
        int expected = kTracked;
        if (slot.state.compare_exchange_strong(expected, kRemoving)) { unlink(slot.name); }
    }
}

// The signals whose default action ends the process, on Linux: all but these.
bool EndsTheProcess(int signalNumber)
{
    switch (signalNumber) {
    case SIGKILL: // cannot be caught
    case SIGSTOP:
    case SIGCHLD: // ignored, stopping or continuing by default
    case SIGCONT:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH:
        return false;
    default:
        return true;
    }
}

// A fault the processor raised comes back when the instruction is retried.
bool IsFault(int signalNumber)
{
    return signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGILL ||
           signalNumber == SIGFPE;
}

// What each signal did before: the default action, or a handler of the runtime (a sanitizer's)
// that reports the fault and ends the process itself.
std::array<struct sigaction, _NSIG> previousActions{};

extern "C" void RemoveTrackedFilesAndEnd(int signalNumber, siginfo_t* info, void*)
{
    RemoveTrackedFiles();
    sigaction(signalNumber, &previousActions[static_cast<std::size_t>(signalNumber)], nullptr);
    if (info != nullptr && info->si_code > 0 && IsFault(signalNumber)) { return; }
    // Blocked until this handler returns, then delivered to the previous action.
    raise(signalNumber);
}

// An exception nothing caught (no memory left under a limit such as ulimit -v) ends the process
// as SIGABRT does: the outputs being written go first, and running out of memory is a file that
// failed, not a crash.
[[noreturn]] void RemoveTrackedFilesAndTerminate()
{
    RemoveTrackedFiles();
    // Threads that fail at once give one line between them: the first ends the process.
    static std::atomic<bool> ending{false};
    while (ending.exchange(true)) {
        pause();
    }
    bool outOfMemory = false;
    try {
        const std::exception_ptr thrown = std::current_exception();
        if (thrown != nullptr) { std::rethrow_exception(thrown); }
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (...) {
    }
    if (outOfMemory) {
        static const char kLine[] = "sorvex-upmix: out of memory; stopped\n";
        ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
        static_cast<void>(ignored);
        _exit(1);
    }
    std::abort();
}

} // namespace

bool CreateTemporaryFile(const std::string& pattern, TemporaryFile& made)
{
    made = TemporaryFile{};
    // The path's memory is taken first: an allocation that failed between the file's creation
    // and its tracking would leave the file behind, its slot held and every signal blocked.
    std::string path = pattern;
    char* const name = strdup(pattern.c_str());
    if (name == nullptr) {
        errno = ENOMEM;
        return false;
    }
    sigset_t every{};
    sigset_t previous{};
    sigfillset(&every);
    pthread_sigmask(SIG_BLOCK, &every, &previous);
    TrackedSlot* slot = nullptr;
    for (TrackedSlot& candidate : trackedSlots) {
        int expected = kFree;
        if (candidate.state.compare_exchange_strong(expected, kCreating)) {
            slot = &candidate;
            break;
        }
    }
    made.descriptor = mkostemp(name, O_CLOEXEC);
    const int error = errno;
    if (made.descriptor >= 0) {
        std::copy(name, name + path.size(), path.begin()); // mkostemp keeps the length
        made.path = std::move(path);
    }
    if (slot != nullptr && made.descriptor >= 0) {
        slot->name = name;
        slot->state.store(kTracked);
        made.slot = static_cast<int>(slot - trackedSlots.data());
    } else {
        if (slot != nullptr) { slot->state.store(kFree); }
        std::free(name);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return made.descriptor >= 0;
}

int CreateUnlinkedTemporary(std::string& reason)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + kTemporaryName;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        reason = "cannot create a temporary file: " + std::string(std::strerror(errno));
        return -1;
    }
    unlink(name.data());
    return descriptor;
}

void ForgetTemporaryFile(TemporaryFile& file)
{
    if (file.slot < 0) { return; }
    TrackedSlot& slot = trackedSlots[static_cast<std::size_t>(file.slot)];
    file.slot = -1;
    char* const name = slot.name; // no one else writes it while the slot is Tracked
    int expected = kTracked;
    // Removing: the process is ending, and the handler may still read the name.
    if (!slot.state.compare_exchange_strong(expected, kFree)) { return; }
    std::free(name);
}

void RemoveTemporaryFilesOnSignal()
{
    struct sigaction action {
    };
    action.sa_sigaction = RemoveTrackedFilesAndEnd;
    action.sa_flags = SA_SIGINFO;
    sigfillset(&action.sa_mask); // one handler at a time in a thread
    for (int signalNumber = 1; signalNumber < _NSIG; ++signalNumber) {
        const auto index = static_cast<std::size_t>(signalNumber);
        if (!EndsTheProcess(signalNumber) ||
            sigaction(signalNumber, nullptr, &previousActions[index]) != 0) {
            continue;
        }
        // An ignored signal stays ignored: nohup's SIGHUP, and SIGPIPE, which main turns into
        // write errors.
        const bool ignored = (previousActions[index].sa_flags & SA_SIGINFO) == 0 &&
                             previousActions[index].sa_handler == SIG_IGN;
        if (!ignored) { sigaction(signalNumber, &action, nullptr); }
    }
    std::set_terminate(RemoveTrackedFilesAndTerminate);
}

} // namespace sorvex::cli
