// The per-width loops between left-justified samples and the object's PCM.
#include "cli/pcm_packing.h"

namespace sorvex::cli
{

void PackPcm(const int32_t* samples, std::size_t count, uint16_t bits, uint8_t* pcm)
{
    // One loop per width, so each is a plain copy of the top bytes that the compiler widens.
    switch (bits) {
    case 8:
        for (std::size_t i = 0; i < count; ++i) {
            WritePcmSample(pcm + i, samples[i], 8);
        }
        break;
    case 16:
        for (std::size_t i = 0; i < count; ++i) {
            WritePcmSample(pcm + 2 * i, samples[i], 16);
        }
        break;
    case 24:
        for (std::size_t i = 0; i < count; ++i) {
            WritePcmSample(pcm + 3 * i, samples[i], 24);
        }
        break;
    default:
        for (std::size_t i = 0; i < count; ++i) {
            WritePcmSample(pcm + 4 * i, samples[i], 32);
        }
        break;
    }
}

void UnpackPcm(const uint8_t* pcm, std::size_t count, uint16_t bits, int32_t* samples)
{
    // One loop per width, as in PackPcm: a switch inside the loop keeps it from being widened.
    switch (bits) {
    case 8:
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = ReadPcmSample(pcm + i, 8);
        }
        break;
    case 16:
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = ReadPcmSample(pcm + 2 * i, 16);
        }
        break;
    case 24:
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = ReadPcmSample(pcm + 3 * i, 24);
        }
        break;
    default:
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = ReadPcmSample(pcm + 4 * i, 32);
        }
        break;
    }
}

} // namespace sorvex::cli
