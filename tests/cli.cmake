# End-to-end tests of sorvex-upmix: the built tool run on small generated files, read back with
# libsndfile (and the layouts' masks with ffprobe too, which the release leg installs).
if(TARGET sorvex-upmix)
    find_program(SORVEX_FFPROBE ffprobe)
    if(NOT SORVEX_FFPROBE)
        # The test that needs it then fails and says what is missing.
        set(SORVEX_FFPROBE "ffprobe-is-missing-install-ffmpeg")
    endif()
    # One program per concern: refusals and option checks, file formats, speaker layouts,
    # batches, pipes and terminals, and where the sound goes.
    foreach(suite refusals formats layouts streams signal)
        set(name cli_upmix_${suite}_test)
        sorvex_add_test(${name}
            SOURCES ${name}.cpp
            LIBS PkgConfig::SNDFILE)
        target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
        target_compile_definitions(${name} PRIVATE
            SORVEX_UPMIX_PATH="$<TARGET_FILE:sorvex-upmix>" SORVEX_FFPROBE="${SORVEX_FFPROBE}")
        add_dependencies(${name} sorvex-upmix)
    endforeach()

    # What the tool keeps of the user's files: tags, a replaced output's attributes, and nothing
    # of its own when a signal ends it. Tags are written and read back through libFLAC.
    sorvex_add_test(cli_file_keeping_test
        SOURCES cli_file_keeping_test.cpp
        LIBS PkgConfig::SNDFILE PkgConfig::FLAC)
    target_include_directories(cli_file_keeping_test PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(cli_file_keeping_test PRIVATE
        SORVEX_UPMIX_PATH="$<TARGET_FILE:sorvex-upmix>")
    add_dependencies(cli_file_keeping_test sorvex-upmix)

    # The manual page against the tool's --help and the layouts it writes.
    sorvex_add_test(cli_manual_test SOURCES cli_manual_test.cpp)
    target_include_directories(cli_manual_test PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(cli_manual_test PRIVATE
        SORVEX_UPMIX_PATH="$<TARGET_FILE:sorvex-upmix>"
        SORVEX_MANUAL_PAGE="${PROJECT_SOURCE_DIR}/cli/sorvex-upmix.1")
    add_dependencies(cli_manual_test sorvex-upmix)
endif()

# The output policy on its own: what it allows and refuses for each kind of path.
if(TARGET sorvex-upmix)
    sorvex_add_test(cli_output_policy_test
        SOURCES cli_output_policy_test.cpp ${PROJECT_SOURCE_DIR}/cli/output_policy.cpp
                ${PROJECT_SOURCE_DIR}/cli/console.cpp)
    target_include_directories(cli_output_policy_test PRIVATE ${PROJECT_SOURCE_DIR})
endif()

# The threaded stages of one file on their own, with stand-in stages.
if(TARGET sorvex-upmix)
    sorvex_add_test(cli_upmix_pipeline_test
        SOURCES cli_upmix_pipeline_test.cpp ${PROJECT_SOURCE_DIR}/cli/upmix_pipeline.cpp
                ${PROJECT_SOURCE_DIR}/cli/chunk_queue.cpp
        LIBS sorvex)
    target_include_directories(cli_upmix_pipeline_test PRIVATE ${PROJECT_SOURCE_DIR})
    find_package(Threads REQUIRED)
    target_link_libraries(cli_upmix_pipeline_test PRIVATE Threads::Threads)
endif()
