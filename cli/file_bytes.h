// Little-endian fields, and whole reads and writes at an offset of a descriptor, for the tool's
// work on headers and tags in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace sorvex::cli
{

uint32_t Le32(const uint8_t* at);
void SetLe32(uint8_t* at, uint32_t value);
uint64_t Le64(const uint8_t* at);
void SetLe64(uint8_t* at, uint64_t value);

// Reads exactly bytes at offset; false on an error (errno set) or a short file (errno 0).
bool ReadAt(int descriptor, void* into, std::size_t bytes, off_t offset);
// Writes exactly bytes at offset; false on an error (errno set).
bool WriteAt(int descriptor, const void* from, std::size_t bytes, off_t offset);

// "what: " and the system's reason for errno.
std::string SystemFailure(const char* what);

} // namespace sorvex::cli
