// decoder/kernels_sse2.cpp: the decoder kernels on two-lane SSE2 vectors (the x86-64 baseline).
#include "decoder/decoder_kernels.h"
#include "decoder/vector_kernels.h"
#include "decoder/vector_pair.h"

// The shared templates at this file's vector widths, in the table's order.
const DecoderKernels kSse2Kernels = {AnalyseBoth<Pair, Pair>,   InterpolateBands<Pair>,
                                     SynthesiseAll<Pair, Pair>, SteerBands<Pair, Pair>,
                                     TrackBands<Pair>,          RankBands<Pair>};
