# The facts hosts read from the public headers, checked as a host sees them: standard library only.
sorvex_add_test(decoding_facts_test SOURCES decoding_facts_test.cpp)
target_include_directories(decoding_facts_test PRIVATE ${PROJECT_SOURCE_DIR}/include)
