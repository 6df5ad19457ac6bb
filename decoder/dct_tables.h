// decoder/dct_tables.h: the committed factor tables of the fast cosine transforms.
#pragma once

#include "decoder/decoder_state.h"

// Written by tools/gen_dct_tables; Configure copies it into the decoder's dctTables.
extern const CSurroundDecoder::DctTables kDctTables;
