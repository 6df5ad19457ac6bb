// Helpers of the suites that run only under Wine: Unix paths as the prefix shows them, and
// regsvr32 run as a program of the prefix.
#pragma once

#include "platform/platform.h"

#include <string>

namespace sorvex::test
{

// A Unix path as the prefix's Z: drive, which maps the whole file system, shows it.
inline std::wstring DosPath(const char* unixPath)
{
    std::wstring path = L"Z:";
    for (const char* c = unixPath; *c != '\0'; ++c) {
        path += *c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*c));
    }
    return path;
}

// Runs a program of the prefix and returns its exit code, or -1 if it did not start.
inline long RunProgram(std::wstring commandLine)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

// regsvr32 /s (and /u) on a library given by its Windows path; its exit code.
inline long Regsvr32(const std::wstring& library, bool unregister)
{
    return RunProgram(std::wstring(L"regsvr32.exe /s ") + (unregister ? L"/u " : L"") + L"\"" +
                      library + L"\"");
}

} // namespace sorvex::test
