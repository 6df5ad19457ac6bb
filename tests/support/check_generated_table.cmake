# Reruns a table generator and fails unless it writes the committed file byte for byte. Run by the
# tests sorvex_add_table_check makes:
#   cmake "-DEMULATOR=..." -DGENERATOR=program "-DARGS=arg;..." -DOUTPUT=file -DCOMMITTED=file -P
execute_process(COMMAND ${EMULATOR} ${GENERATOR} ${ARGS} ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${GENERATOR} failed: ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED}
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${COMMITTED} is not what ${GENERATOR} writes; rerun it")
endif()
