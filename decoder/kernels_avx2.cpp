// decoder/kernels_avx2.cpp: the decoder kernels on four-lane AVX vectors (built with -mavx2, run
// only where the processor reports AVX2).
#include "decoder/decoder_kernels.h"
#include "decoder/vector_kernels.h"
#include "decoder/vector_pair.h"
#include "decoder/vector_quad.h"

// The shared templates at this file's vector widths, in the table's order: four lanes, and two
// for the planes left over from the groups of four.
const DecoderKernels kAvx2Kernels = {AnalyseInOrder<Quad>,      InterpolateBands<Quad>,
                                     SynthesiseAll<Quad, Pair>, SteerBands<Quad, Quad>,
                                     TrackBands<Quad>,          RankBands<Quad>};
