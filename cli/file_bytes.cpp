// Little-endian fields and whole reads and writes at an offset.
#include "cli/file_bytes.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace sorvex::cli
{

uint32_t Le32(const uint8_t* at)
{
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

void SetLe32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint64_t Le64(const uint8_t* at)
{
    return uint64_t{Le32(at)} | uint64_t{Le32(at + 4)} << 32;
}

void SetLe64(uint8_t* at, uint64_t value)
{
    SetLe32(at, static_cast<uint32_t>(value));
    SetLe32(at + 4, static_cast<uint32_t>(value >> 32));
}

std::string SystemFailure(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool ReadAt(int descriptor, void* into, std::size_t bytes, off_t offset)
{
    auto* const bytesInto = static_cast<uint8_t*>(into);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t got =
            pread(descriptor, bytesInto + done, bytes - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) { continue; }
        if (got <= 0) {
            if (got == 0) { errno = 0; }
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteAt(int descriptor, const void* from, std::size_t bytes, off_t offset)
{
    const auto* const bytesFrom = static_cast<const uint8_t*>(from);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t put =
            pwrite(descriptor, bytesFrom + done, bytes - done, offset + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) { continue; }
        if (put <= 0) { return false; }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace sorvex::cli
