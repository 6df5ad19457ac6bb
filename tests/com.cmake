# Tests of the module (com/).
# The registrar over a registry held in memory, with the library's own registration script.
sorvex_add_test(registrar_test SOURCES registrar_test.cpp LIBS sorvex_registrar)
target_include_directories(registrar_test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(registrar_test PRIVATE
    SORVEX_REGISTRATION_SCRIPT="${PROJECT_SOURCE_DIR}/com/hxsorvex.rgs")
