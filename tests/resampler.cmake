# Suites of the sample-rate converter.
sorvex_add_test(rate_converter_test SOURCES rate_converter_test.cpp LIBS sorvex_resampler)
sorvex_add_test(rate_converter_kernel_test SOURCES rate_converter_kernel_test.cpp
                LIBS sorvex_resampler)
sorvex_add_test(rate_converter_safety_test SOURCES rate_converter_safety_test.cpp
                LIBS sorvex_resampler)

# The committed kernel table is exactly what its generator writes (in a cross tree the generator
# runs under the tree's emulator).
add_test(NAME InterpolationKernel.RegeneratesByteForByte
         COMMAND ${CMAKE_COMMAND}
                 "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
                 -DGENERATOR=$<TARGET_FILE:gen_interpolation_kernel>
                 -DCOMMITTED=${PROJECT_SOURCE_DIR}/resampler/interpolation_kernel.cpp
                 -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/interpolation_kernel_regenerated.cpp
                 -P ${PROJECT_SOURCE_DIR}/tools/interpolation_kernel.cmake)
