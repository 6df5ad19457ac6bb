# Generator of the filter-bank prototype table decoder/prototype_window.cpp. Rerun by hand after a
# change: gen_prototype_window decoder/prototype_window.cpp
add_executable(gen_prototype_window ${CMAKE_CURRENT_LIST_DIR}/gen_prototype_window.cpp)
target_link_libraries(gen_prototype_window PRIVATE sorvex_warnings)
