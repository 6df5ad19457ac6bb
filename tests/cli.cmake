# End-to-end tests of sorvex-upmix: the built tool run on small generated files, read back with
# libsndfile.
if(TARGET sorvex-upmix)
    sorvex_add_test(cli_upmix_test
        SOURCES cli_upmix_test.cpp
        LIBS PkgConfig::SNDFILE)
    target_compile_definitions(cli_upmix_test PRIVATE
        SORVEX_UPMIX_PATH="$<TARGET_FILE:sorvex-upmix>")
    add_dependencies(cli_upmix_test sorvex-upmix)
endif()
