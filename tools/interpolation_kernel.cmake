# The interpolation kernel generator. Included by tools/CMakeLists.txt to define the program; run
# with `cmake -DGENERATOR=... -DCOMMITTED=... -DOUTPUT=... -P` it regenerates the table and
# compares it with the committed file byte for byte.
set(sorvex_kernel_generator_args --terms 80 --smoothing 1e-9)

if(CMAKE_SCRIPT_MODE_FILE)
    execute_process(COMMAND ${EMULATOR} ${GENERATOR} ${sorvex_kernel_generator_args} ${OUTPUT}
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "gen_interpolation_kernel failed: ${result}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED}
                    RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
        message(FATAL_ERROR "${COMMITTED} is not what the generator writes; rerun it")
    endif()
    return()
endif()

add_executable(gen_interpolation_kernel ${CMAKE_CURRENT_LIST_DIR}/gen_interpolation_kernel.cpp)
target_link_libraries(gen_interpolation_kernel PRIVATE sorvex_warnings)

# Rewrites resampler/interpolation_kernel.cpp; run on purpose and commit with the generator.
add_custom_target(regenerate_interpolation_kernel
    COMMAND gen_interpolation_kernel ${sorvex_kernel_generator_args}
            ${PROJECT_SOURCE_DIR}/resampler/interpolation_kernel.cpp
    VERBATIM)
