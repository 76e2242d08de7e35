# SPDX-License-Identifier: MIT
# Runs `regsvr --describe LIBRARY` and compares its output with EXPECTED, line by line.
execute_process(COMMAND ${REGSVR} --describe ${LIBRARY}
                OUTPUT_VARIABLE actual ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "regsvr --describe failed (${result}): ${errors}")
endif()
file(READ ${EXPECTED} expected)
if(NOT actual STREQUAL expected)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/actual_describe.txt "${actual}")
    execute_process(COMMAND diff -u ${EXPECTED} ${CMAKE_CURRENT_BINARY_DIR}/actual_describe.txt)
    message(FATAL_ERROR "the type description differs from ${EXPECTED}")
endif()
