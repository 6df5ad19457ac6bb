# Generators of the decoder: the cosine factor tables (decoder/dct_tables.cpp) and the golden
# digests (tests/data/decoder_golden.txt). Rerun by hand after a change:
#   gen_dct_tables decoder/dct_tables.cpp
#   gen_decoder_golden tests/data/decoder_golden.txt
add_executable(gen_dct_tables ${CMAKE_CURRENT_LIST_DIR}/gen_dct_tables.cpp)
target_link_libraries(gen_dct_tables PRIVATE sorvex_warnings)

add_executable(gen_decoder_golden ${CMAKE_CURRENT_LIST_DIR}/gen_decoder_golden.cpp)
target_link_libraries(gen_decoder_golden PRIVATE sorvex_decoder sorvex_warnings)
