// The check every golden-stream suite makes: one golden stream through a media object, the size
// and digest of what it delivered compared with the committed line, and where it differs.
#pragma once

#include "tests/support/stream_difference.h"
#include "tools/support/media_object_golden.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sorvex::golden
{

// The shape of the output type `dmo` has set, for saying where its output differs.
inline test::PcmShape OutputShape(IMediaObject* dmo)
{
    DMO_MEDIA_TYPE type{};
    test::PcmShape shape{1, 1, false};
    if (FAILED(dmo->GetOutputCurrentType(0, &type))) { return shape; }
    if (type.cbFormat >= sizeof(WAVEFORMATEX) && type.pbFormat != nullptr) {
        WAVEFORMATEX format{};
        std::memcpy(&format, type.pbFormat, sizeof format);
        shape.channels = format.nChannels;
        shape.sampleBytes = format.wBitsPerSample / 8u;
        shape.isFloat = format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
        if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
            type.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE)) {
            WAVEFORMATEXTENSIBLE extensible{};
            std::memcpy(&extensible, type.pbFormat, sizeof extensible);
            shape.isFloat = extensible.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
        }
    }
    MoFreeMediaType(&type);
    return shape;
}

// Where `output`, which misses its digest, parts from the committed stream. The committed lines
// hold only digests, so the same stream is run again through `dmo` in one buffer: when that gives
// the committed digest its bytes are the committed ones, and the slicing is what went wrong.
inline std::string WhereStreamDiffers(IMediaObject* dmo, const StreamGolden& line,
                                      const std::vector<uint8_t>& input,
                                      const std::vector<uint8_t>& output)
{
    const test::PcmShape shape = OutputShape(dmo);
    std::vector<uint8_t> whole;
    std::string where;
    if (FAILED(dmo->Flush()) ||
        FAILED(RunStream(dmo, line.c, input, &whole, &where, kStreamFrames))) {
        return "the stream could not be run again in one buffer to say where";
    }
    const std::string difference = test::FirstDifference(output, whole, shape);
    if (Digest(whole) == line.digest) {
        return "in one buffer it gives the committed digest; in slices it first differs at " +
               difference;
    }
    if (difference.empty()) {
        return "in one buffer it gives these same bytes: the decoding itself changed, not the "
               "slicing";
    }
    return "in one buffer it misses the digest too, and the two first differ at " + difference;
}

// Runs `line`'s stream through `dmo` and compares what it delivered with the committed line.
inline void ExpectGoldenOutput(IMediaObject* dmo, const StreamGolden& line)
{
    SCOPED_TRACE(::testing::Message()
                 << line.c.bits << " bits, " << line.c.rateHz << " Hz, mode " << line.c.mode);
    const std::vector<uint8_t> input = StreamInput(line.c);
    std::vector<uint8_t> output;
    std::string where;
    EXPECT_EQ(RunStream(dmo, line.c, input, &output, &where), S_OK) << where;
    EXPECT_EQ(output.size(), line.outputBytes);
    const uint64_t digest = Digest(output);
    if (digest != line.digest) {
        ADD_FAILURE() << "delivered digest " << test::DigestMismatch(digest, line.digest) << "; "
                      << WhereStreamDiffers(dmo, line, input, output);
    }
}

// The same, then releases `dmo`, expecting that to be the last reference.
inline void ExpectGoldenStream(IMediaObject* dmo, const StreamGolden& line)
{
    ExpectGoldenOutput(dmo, line);
    EXPECT_EQ(dmo->Release(), 0u);
}

} // namespace sorvex::golden
