// The fuzz targets' reader of their input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sorvex::test
{

// Reads the fuzz input front to back; an exhausted input reads as zeros, so every prefix of an
// input is a valid input of its own.
class CFuzzInput
{
public:
    CFuzzInput(const uint8_t* bytes, std::size_t count) : data(bytes), size(count) {}

    bool Empty() const { return position >= size; }
    uint8_t Byte() { return position < size ? data[position++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    uint32_t Dword()
    {
        return static_cast<uint32_t>(Word()) | (static_cast<uint32_t>(Word()) << 16);
    }

    // One of the values, or (for the selector one past the end) a raw 32-bit value.
    template <std::size_t N> uint32_t Pick(const std::array<uint32_t, N>& values)
    {
        const std::size_t index = Byte() % (N + 1);
        return index < N ? values[index] : Dword();
    }

private:
    const uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

} // namespace sorvex::test
