// The wave-format records the suites hand to the component and its hosts, built from their shape
// with the block size and byte rate worked out, as a careful host fills them in.
#pragma once

#include <sorvex/sorvex.h>

namespace sorvex::test
{

// Interleaved PCM of the given tag (plain integer, float or extensible) and shape.
inline WAVEFORMATEX MakeWaveFormat(WORD tag, WORD channels, DWORD rateHz, WORD bits)
{
    WAVEFORMATEX format{};
    format.wFormatTag = tag;
    format.nChannels = channels;
    format.nSamplesPerSec = rateHz;
    format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.nAvgBytesPerSec = rateHz * format.nBlockAlign;
    format.wBitsPerSample = bits;
    return format;
}

// The extensible form: every bit of each sample valid, in the given speaker positions.
inline WAVEFORMATEXTENSIBLE MakeExtensibleFormat(WORD channels, DWORD rateHz, WORD bits, DWORD mask,
                                                 const GUID& subFormat = KSDATAFORMAT_SUBTYPE_PCM)
{
    WAVEFORMATEXTENSIBLE format{};
    format.Format = MakeWaveFormat(WAVE_FORMAT_EXTENSIBLE, channels, rateHz, bits);
    format.Format.cbSize = 22;
    format.Samples.wValidBitsPerSample = bits;
    format.dwChannelMask = mask;
    format.SubFormat = subFormat;
    return format;
}

} // namespace sorvex::test
