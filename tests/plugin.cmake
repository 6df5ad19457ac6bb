# Tests of the upmix plugins: the built LV2 and LADSPA modules in our own test host.
find_path(SORVEX_LADSPA_INCLUDE ladspa.h REQUIRED)
sorvex_add_test(plugin_format_test SOURCES plugin_format_test.cpp
    LIBS sorvex_upmix_plugin ${CMAKE_DL_LIBS})
target_include_directories(plugin_format_test SYSTEM PRIVATE ${LV2_INCLUDE_DIRS}
    ${SORVEX_LADSPA_INCLUDE})
target_compile_definitions(plugin_format_test PRIVATE
    SORVEX_LV2_MODULE="$<TARGET_FILE:sorvex_lv2>" SORVEX_LV2_BUNDLE="${SORVEX_LV2_BUNDLE}/"
    SORVEX_LADSPA_MODULE="$<TARGET_FILE:sorvex_ladspa>")
add_dependencies(plugin_format_test sorvex_lv2 sorvex_ladspa)
