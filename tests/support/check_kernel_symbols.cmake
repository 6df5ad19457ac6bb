# Fails if a vector-kernel object defines code that another file could link to. The kernels are built
# for wider instruction sets than the baseline; an inline function or template they instantiate with
# outside linkage could be the copy the linker keeps for baseline callers too.
# Arguments: NM (the toolchain's nm), OBJECTS (the decoder's objects, separated by |).
string(REPLACE "|" ";" objects "${OBJECTS}")
set(checked 0)
foreach(object IN LISTS objects)
    get_filename_component(name "${object}" NAME)
    if(NOT name MATCHES "^kernels_")
        continue()
    endif()
    math(EXPR checked "${checked} + 1")
    execute_process(COMMAND "${NM}" -g --defined-only "${object}"
        OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${NM} failed on ${object}")
    endif()
    string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
    foreach(line IN LISTS lines)
        # Code (T), weak or COMDAT code (W, V, i, u); the kernel tables are data (D, R, B).
        if(line MATCHES " [TWVwviu] ")
            message(FATAL_ERROR "${name} defines code other files could link: ${line}")
        endif()
    endforeach()
endforeach()
if(checked EQUAL 0)
    message(FATAL_ERROR "no kernel objects among: ${OBJECTS}")
endif()
message(STATUS "${checked} kernel objects define no shared code")
