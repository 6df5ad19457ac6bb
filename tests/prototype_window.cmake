# Suites for the filter-bank prototype window.
# The table is compiled in directly, so the suite does not depend on the decoder library.
sorvex_add_test(prototype_window_test
    SOURCES prototype_window_test.cpp ${PROJECT_SOURCE_DIR}/decoder/prototype_window.cpp)
target_include_directories(prototype_window_test PRIVATE ${PROJECT_SOURCE_DIR}/decoder)

# In a cross tree the generator runs under the tree's emulator and the target's C library; the
# design uses no library function whose last bits differ there, so the table must match too.
sorvex_add_table_check(prototype_window_regenerates
    GENERATOR gen_prototype_window COMMITTED ${PROJECT_SOURCE_DIR}/decoder/prototype_window.cpp)
