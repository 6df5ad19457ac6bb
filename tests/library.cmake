# Tests of libsorvex.so as a host reaches it: loaded with dlopen, through its exported entry
# points only. libsorvex_testing.so is the same library with hooks that read moduleLockCount and
# inject failures.
if(NOT WIN32)
    sorvex_add_library(sorvex_testing MAP ${CMAKE_CURRENT_SOURCE_DIR}/support/library_test_hooks.map
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/support/library_test_hooks.cpp)
    foreach(suite IN ITEMS identity aggregation module threads)
        sorvex_add_test(library_${suite}_test SOURCES library_${suite}_test.cpp)
        # The host's view: the public headers and nothing else of ours.
        target_include_directories(library_${suite}_test PRIVATE
            ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
        target_compile_definitions(library_${suite}_test PRIVATE
            SORVEX_LIBRARY="$<TARGET_FILE:sorvex>"
            SORVEX_TESTING_LIBRARY="$<TARGET_FILE:sorvex_testing>")
        target_link_libraries(library_${suite}_test PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
        add_dependencies(library_${suite}_test sorvex sorvex_testing)
    endforeach()

    # A host program built against the installed tree (pkg-config and find_package) and run;
    # sanitizer trees leave it out, since the host would need their runtime too.
    if(NOT SORVEX_SANITIZE AND NOT SORVEX_TSAN)
        add_test(NAME install_consumer
            COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/consume.sh ${PROJECT_BINARY_DIR}
                ${CMAKE_CURRENT_BINARY_DIR}/install-consumer ${CMAKE_CURRENT_SOURCE_DIR}/install
                ${CMAKE_CXX_COMPILER})
    endif()
endif()
