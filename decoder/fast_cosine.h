// decoder/fast_cosine.h: the unnormalised type-IV and type-III cosine transforms of the filter
// banks.
#pragma once

#include "decoder/decoder_state.h"

// Each reads its whole input (of the transform's size) before it writes any output, so input and
// output may be the same array. Type IV: y[k] = sum x[n] cos(pi (2n+1)(2k+1) / 4N); type III:
// y[k] = sum x[n] cos(pi n (2k+1) / 2N), the n = 0 term with weight 1.
void DctIV64(const CSurroundDecoder::DctTables& tables, const double* input,
             double* output) noexcept;
void DctIV32(const CSurroundDecoder::DctTables& tables, const double* input,
             double* output) noexcept;
void DctIII32(const CSurroundDecoder::DctTables& tables, const double* input,
              double* output) noexcept;
void DctIV16(const CSurroundDecoder::DctTables& tables, const double* input,
             double* output) noexcept;
void DctIII16(const CSurroundDecoder::DctTables& tables, const double* input,
              double* output) noexcept;
