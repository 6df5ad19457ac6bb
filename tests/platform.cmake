sorvex_add_test(platform_records_test SOURCES platform_records_test.cpp LIBS sorvex_platform)
sorvex_add_test(free_threaded_marshaler_test SOURCES free_threaded_marshaler_test.cpp
    LIBS sorvex_platform)
# The tests include tests/support/ by its path from the root.
target_include_directories(platform_records_test PRIVATE ${PROJECT_SOURCE_DIR})
target_include_directories(free_threaded_marshaler_test PRIVATE ${PROJECT_SOURCE_DIR})
