# Generator of the filter-bank prototype table decoder/prototype_window.cpp. Rerun by hand after a
# change: gen_prototype_window decoder/prototype_window.cpp
add_executable(gen_prototype_window ${CMAKE_CURRENT_LIST_DIR}/gen_prototype_window.cpp)
target_link_libraries(gen_prototype_window PRIVATE sorvex_warnings)
# The design iteration is dense linear algebra: optimise it in every build type, so the check that
# reruns it stays fast in Debug and sanitizer trees too.
target_compile_options(gen_prototype_window PRIVATE -O2)
