# Tests of the upmix plugins: the built LV2 and LADSPA modules in our own test host.
find_path(SORVEX_LADSPA_INCLUDE ladspa.h REQUIRED)
# sorvex_add_plugin_test(name): a suite of our own test host, which loads the built modules.
function(sorvex_add_plugin_test name)
    sorvex_add_test(${name} SOURCES ${name}.cpp LIBS sorvex_upmix_plugin PkgConfig::LV2
        ${CMAKE_DL_LIBS})
    target_include_directories(${name} SYSTEM PRIVATE ${SORVEX_LADSPA_INCLUDE})
    target_compile_definitions(${name} PRIVATE
        SORVEX_LV2_MODULE="$<TARGET_FILE:sorvex_lv2>" SORVEX_LV2_BUNDLE="${SORVEX_LV2_BUNDLE}/"
        SORVEX_LADSPA_MODULE="$<TARGET_FILE:sorvex_ladspa>")
    add_dependencies(${name} sorvex_lv2 sorvex_ladspa)
endfunction()

sorvex_add_plugin_test(plugin_format_test)
sorvex_add_plugin_test(plugin_descriptor_test)
sorvex_add_plugin_test(plugin_realtime_test)
