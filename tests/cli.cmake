# End-to-end tests of sorvex-upmix: the built tool run on small generated files, read back with
# libsndfile (and the layouts' masks with ffprobe too, which the release leg installs).
if(TARGET sorvex-upmix)
    find_program(SORVEX_FFPROBE ffprobe)
    if(NOT SORVEX_FFPROBE)
        # The test that needs it then fails and says what is missing.
        set(SORVEX_FFPROBE "ffprobe-is-missing-install-ffmpeg")
    endif()
    sorvex_add_test(cli_upmix_test
        SOURCES cli_upmix_test.cpp
        LIBS PkgConfig::SNDFILE)
    target_compile_definitions(cli_upmix_test PRIVATE
        SORVEX_UPMIX_PATH="$<TARGET_FILE:sorvex-upmix>" SORVEX_FFPROBE="${SORVEX_FFPROBE}")
    add_dependencies(cli_upmix_test sorvex-upmix)
endif()
