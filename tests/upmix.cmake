# The C interface through the shared library (libsorvex.so, or sorvex.dll under Wine): its
# checks, alignments and slicing; the header and the shipped example compiled as C99, pedantic,
# warnings as errors.
if(TARGET sorvex)
    sorvex_add_test(upmix_interface_test SOURCES upmix_interface_test.cpp LIBS sorvex)

    enable_language(C)
    add_executable(upmix_header_test upmix_header_test.c)
    target_link_libraries(upmix_header_test PRIVATE sorvex)
    set_target_properties(upmix_header_test PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
        C_EXTENSIONS OFF)
    target_compile_options(upmix_header_test PRIVATE -Wall -Wextra -pedantic -Werror)
    add_test(NAME UpmixHeader.CompilesAndRunsAsC COMMAND upmix_header_test)
endif()

# The shipped example against the tool: the same float samples for a float input.
if(TARGET upmix_file AND TARGET sorvex-upmix)
    add_test(NAME UpmixExample.WritesWhatTheToolWrites
        COMMAND ${CMAKE_COMMAND} -DEXAMPLE=$<TARGET_FILE:upmix_file>
            -DTOOL=$<TARGET_FILE:sorvex-upmix> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/upmix_example
            -P ${CMAKE_CURRENT_SOURCE_DIR}/support/check_upmix_example.cmake)
endif()

# The committed digests of the interface's output, on every platform the library runs on.
if(TARGET sorvex)
    sorvex_add_test(upmix_golden_test SOURCES upmix_golden_test.cpp LIBS sorvex)
    # Only for the test's own support header: the interface it tests is the public one.
    target_include_directories(upmix_golden_test PRIVATE ${PROJECT_SOURCE_DIR})
endif()

# The thread that drives the media object for file alignment on several threads.
sorvex_add_test(upmix_crew_test SOURCES upmix_crew_test.cpp LIBS sorvex_upmix)

# The layout stage's sound: the surround width stage and the presets on their own.
sorvex_add_test(upmix_surround_width_test
    SOURCES upmix_surround_width_test.cpp
    LIBS sorvex_upmix sorvex_object_memory)
sorvex_add_test(upmix_presets_test
    SOURCES upmix_presets_test.cpp
    LIBS sorvex_upmix sorvex_object_memory)
target_include_directories(upmix_presets_test PRIVATE ${PROJECT_SOURCE_DIR}/include)

# The scoring rig (tests/tools/score_upmix.py) scores sorvex-upmix with each preset on rendered
# scenes, through its driver of the width stage; its --check asserts the figures the README and
# the presets rest on. It needs python3-numpy and python3-soundfile, which the release leg
# installs, and takes some 20 s, so the sanitizer trees leave it out.
if(NOT WIN32)
    add_executable(widen_surrounds tools/widen_surrounds.cpp)
    target_link_libraries(widen_surrounds PRIVATE sorvex_upmix sorvex_object_memory sorvex_warnings)
    target_include_directories(widen_surrounds PRIVATE ${PROJECT_SOURCE_DIR}/include)
    if(TARGET sorvex-upmix AND NOT SORVEX_SANITIZE AND NOT SORVEX_TSAN
       AND CMAKE_BUILD_TYPE STREQUAL "Release")
        add_test(NAME upmix_score_presets
            COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/score_upmix.py
                $<TARGET_FILE:sorvex-upmix> $<TARGET_FILE:widen_surrounds> --check)
        add_dependencies(widen_surrounds sorvex-upmix)
    endif()
endif()
