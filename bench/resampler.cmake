# Benchmarks of the sample-rate converter.
sorvex_add_bench(rate_converter_bench SOURCES rate_converter_bench.cpp LIBS sorvex_resampler)
