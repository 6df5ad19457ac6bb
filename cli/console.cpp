// Messages and the progress bar on standard error.
#include "cli/console.h"

#include <cstdio>
#include <unistd.h>

namespace sorvex::cli
{
namespace
{

// Redraws at most ten times a second: a terminal is slower than the decoder.
constexpr std::chrono::milliseconds kDrawInterval{100};

std::string Clock(double seconds)
{
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

} // namespace

CConsole::CConsole(bool quietMode) : quiet(quietMode), drawing(!quietMode && isatty(STDERR_FILENO))
{
}

void CConsole::Error(const std::string& name, const std::string& reason)
{
    const std::lock_guard<std::mutex> guard(lock);
    ClearLine();
    std::fprintf(stderr, "sorvex-upmix: %s: %s\n", name.c_str(), reason.c_str());
    std::fflush(stderr);
}

void CConsole::Note(const std::string& text)
{
    if (quiet) { return; }
    const std::lock_guard<std::mutex> guard(lock);
    ClearLine();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

void CConsole::Print(const std::string& text)
{
    const std::lock_guard<std::mutex> guard(lock);
    ClearLine();
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void CConsole::StartProgress(double totalSeconds)
{
    const std::lock_guard<std::mutex> guard(lock);
    total = totalSeconds;
    done = 0.0;
    started = std::chrono::steady_clock::now();
    lastDraw = started - kDrawInterval;
}

void CConsole::AddProgress(double seconds)
{
    if (!drawing) { return; }
    const std::lock_guard<std::mutex> guard(lock);
    done += seconds;
    Draw(false);
}

void CConsole::EndProgress()
{
    if (!drawing) { return; }
    const std::lock_guard<std::mutex> guard(lock);
    Draw(true);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    drawn = false;
}

void CConsole::Draw(bool force)
{
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw < kDrawInterval) { return; }
    lastDraw = now;
    const double elapsed = std::chrono::duration<double>(now - started).count();
    const double speed = elapsed > 0.0 ? done / elapsed : 0.0;
    char line[160];
    if (total > 0.0) {
        const double fraction = force ? 1.0 : (done < total ? done / total : 1.0);
        const int filled = static_cast<int>(fraction * 30.0);
        const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                                std::string(static_cast<std::size_t>(30 - filled), '-');
        const double left = speed > 0.0 && !force ? (total - done) / speed : 0.0;
        std::snprintf(line, sizeof line, "\r[%s] %5.1f%%  %6.1fx real time  %s left", bar.c_str(),
                      fraction * 100.0, speed, Clock(left).c_str());
    } else {
        std::snprintf(line, sizeof line, "\r%s processed  %6.1fx real time", Clock(done).c_str(),
                      speed);
    }
    std::fputs(line, stderr);
    std::fputs("\033[K", stderr);
    std::fflush(stderr);
    drawn = true;
}

void CConsole::ClearLine()
{
    if (!drawn) { return; }
    std::fputs("\r\033[K", stderr);
    drawn = false;
}

} // namespace sorvex::cli
