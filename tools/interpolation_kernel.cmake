# The interpolation kernel generator and the arguments that made resampler/interpolation_kernel.cpp
# (the tests rerun it with them and compare).
set(sorvex_kernel_generator_args --terms 80 --smoothing 1e-9)
set(sorvex_kernel_generator_args ${sorvex_kernel_generator_args} PARENT_SCOPE)

add_executable(gen_interpolation_kernel ${CMAKE_CURRENT_LIST_DIR}/gen_interpolation_kernel.cpp)
target_link_libraries(gen_interpolation_kernel PRIVATE sorvex_warnings)

# Rewrites resampler/interpolation_kernel.cpp; run on purpose and commit with the generator.
add_custom_target(regenerate_interpolation_kernel
    COMMAND gen_interpolation_kernel ${sorvex_kernel_generator_args}
            ${PROJECT_SOURCE_DIR}/resampler/interpolation_kernel.cpp
    VERBATIM)
