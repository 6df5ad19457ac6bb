# Suites for the filter-bank prototype window. Run with cmake -P, this file is also the check that
# the generator still reproduces the committed table byte for byte.
if(CMAKE_SCRIPT_MODE_FILE)
    execute_process(COMMAND ${EMULATOR} "${GENERATOR}" "${OUTPUT}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "gen_prototype_window failed: ${status}")
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${COMMITTED}"
        RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
        message(FATAL_ERROR "${OUTPUT} differs from ${COMMITTED}: rerun gen_prototype_window")
    endif()
    return()
endif()

# The table is compiled in directly, so the suite does not depend on the decoder library.
sorvex_add_test(prototype_window_test
    SOURCES prototype_window_test.cpp ${PROJECT_SOURCE_DIR}/decoder/prototype_window.cpp)
target_include_directories(prototype_window_test PRIVATE ${PROJECT_SOURCE_DIR}/decoder)

# In a cross tree the generator runs under the tree's emulator and the target's C library; the
# design uses no library function whose last bits differ there, so the table must match too.
add_test(NAME prototype_window_regenerates
    COMMAND ${CMAKE_COMMAND}
        "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
        -DGENERATOR=$<TARGET_FILE:gen_prototype_window>
        -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/prototype_window.cpp
        -DCOMMITTED=${PROJECT_SOURCE_DIR}/decoder/prototype_window.cpp
        -P ${CMAKE_CURRENT_LIST_FILE})
