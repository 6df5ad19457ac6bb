# Benchmark of the decoder engine's DecodeBlock.
sorvex_add_bench(decoder_bench SOURCES decoder_bench.cpp LIBS sorvex_decoder)
