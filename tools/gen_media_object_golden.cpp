// Writes tests/data/media_object_golden.txt: the digest of every golden stream of the media
// object (tools/support/media_object_golden.h). Rerun only on purpose, after a change that is
// meant to change the delivered bytes.
#include "media_object/media_object.h"
#include "tools/support/media_object_golden.h"

#include <cinttypes>
#include <cstdio>

int main(int argc, char** argv)
{
    using namespace sorvex::golden;
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_media_object_golden OUTPUT\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "gen_media_object_golden: cannot open %s for writing\n", argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "# Golden streams of the media object, written by tools/gen_media_object_golden.\n"
                 "# Input: sorvex::golden::StreamInput (tools/support/media_object_golden.h), %u\n"
                 "# stereo frames of xorshift64* noise and an integer triangle, fed in buffers of\n"
                 "# %u frames; the first offered output type accepted; output drained after\n"
                 "# every input"
                 " into %u-byte buffers, then Discontinuity and a last drain.\n"
                 "# digest = FNV-1a 64 over every byte delivered, in order.\n"
                 "# bits rateHz mode outputBytes digest\n",
                 kStreamFrames, kSliceFrames, kOutputBufferBytes);
    int status = 0;
    for (const StreamCase& c : StreamCases()) {
        void* object = nullptr;
        if (FAILED(CreateMediaObject(nullptr, IID_IMediaObject, &object))) { return 1; }
        auto* dmo = static_cast<IMediaObject*>(object);
        std::vector<uint8_t> output;
        std::string where;
        const HRESULT hr = RunStream(dmo, c, StreamInput(c), &output, &where);
        dmo->Release();
        if (FAILED(hr)) {
            std::fprintf(stderr, "gen_media_object_golden: %u bits %u Hz mode %d: %s failed\n",
                         c.bits, c.rateHz, c.mode, where.c_str());
            status = 1;
            continue;
        }
        std::fprintf(out, "%u %u %d %zu %016" PRIx64 "\n", c.bits, c.rateHz, c.mode, output.size(),
                     Digest(output));
    }
    return std::fclose(out) == 0 ? status : 1;
}
