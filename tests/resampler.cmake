# Suites of the sample-rate converter.
sorvex_add_test(rate_converter_test SOURCES rate_converter_test.cpp LIBS sorvex_resampler)
sorvex_add_test(rate_converter_kernel_test SOURCES rate_converter_kernel_test.cpp
                LIBS sorvex_resampler)
sorvex_add_test(rate_converter_safety_test SOURCES rate_converter_safety_test.cpp
                LIBS sorvex_resampler)

# The committed kernel table is exactly what its generator writes.
sorvex_add_table_check(InterpolationKernel.RegeneratesByteForByte
    GENERATOR gen_interpolation_kernel ARGS ${sorvex_kernel_generator_args}
    COMMITTED ${PROJECT_SOURCE_DIR}/resampler/interpolation_kernel.cpp)
