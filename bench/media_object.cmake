# Benchmarks of the media object.
sorvex_add_bench(media_object_round_bench SOURCES media_object_round_bench.cpp
    LIBS sorvex_media_object)
