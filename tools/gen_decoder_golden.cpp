// tools/gen_decoder_golden.cpp: writes tests/data/decoder_golden.txt, the digests of the decoded
// golden input in every golden configuration.
//
//   gen_decoder_golden OUTPUT.txt [PROTOTYPE-COMMIT]
//
// Rerun only on purpose (a change of the decoder's results or of the prototype table), and say why
// in the commit that carries the new file.
#include "tools/support/decoder_golden_cases.h"

#include <cinttypes>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: gen_decoder_golden OUTPUT.txt [PROTOTYPE-COMMIT]\n");
        return 2;
    }
    const std::string prototype = argc == 3 ? argv[2] : "unrecorded";
    const std::vector<int32_t> input = sorvex::golden::MakeInput();
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "gen_decoder_golden: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(
        out,
        "# Golden digests of CSurroundDecoder, written by tools/gen_decoder_golden.\n"
        "# Input: sorvex::golden::MakeInput (tools/support/decoder_golden_cases.h), %zu blocks of\n"
        "# 64 stereo frames: seeded xorshift64* noise, a triangle wave, full-scale bursts,\n"
        "# a sine from a plain double recurrence and impulses (no maths library).\n"
        "# Each case: SetCenterSpread, Configure, then DecodeBlock over the whole input;\n"
        "# digest = FNV-1a 64 over the little-endian bytes of the six planes, plane after\n"
        "# plane in plane order. Prototype table: decoder/prototype_window.cpp at %s.\n"
        "# Regenerate: gen_decoder_golden tests/data/decoder_golden.txt PROTOTYPE-COMMIT\n"
        "# rateKHz mode centerSpread digest\n",
        sorvex::golden::kBlocks, prototype.c_str());
    for (const sorvex::golden::Case& c : sorvex::golden::AllCases()) {
        uint64_t digest = 0;
        if (!sorvex::golden::DecodeCase(c, input, digest)) {
            std::fprintf(stderr, "gen_decoder_golden: decoder refused case %d %d %d\n", c.rateKHz,
                         c.mode, c.centerSpread);
            std::fclose(out);
            return 1;
        }
        std::fprintf(out, "%d %d %d %016" PRIx64 "\n", c.rateKHz, c.mode, c.centerSpread, digest);
    }
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "gen_decoder_golden: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
