# SPDX-License-Identifier: MIT
# Drives the prng program as a user would and checks what it prints.

function(run_prng expectedCode)
    execute_process(COMMAND ${PRNG} ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
    if(NOT code EQUAL expectedCode)
        message(FATAL_ERROR "prng ${ARGN}: exit ${code}, expected ${expectedCode}\n${out}${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
endfunction()

run_prng(0 rnd 1 6)
if(NOT out MATCHES "^[1-6]\n$")
    message(FATAL_ERROR "prng rnd 1 6 printed '${out}'")
endif()

run_prng(0 rnd)
if(NOT out MATCHES "^[01]\n$")
    message(FATAL_ERROR "prng rnd printed '${out}'")
endif()

run_prng(0 key 24)
if(NOT out MATCHES "^[2456789ABCDEFGHJKMNPQRSTUVWXYZ]+\n$")
    message(FATAL_ERROR "prng key 24 printed '${out}'")
endif()
string(LENGTH "${out}" length)
if(NOT length EQUAL 25)
    message(FATAL_ERROR "prng key 24 printed ${length} characters: '${out}'")
endif()

run_prng(0 check 2500)
# execute_process turns CR LF into LF; the line ends themselves are checked by the library's tests.
if(NOT out MATCHES "^1000 -  Avg: [^\n]*\n2000 -  Avg: [^\n]*\n2500 -  Avg: [^\n]*\n$")
    message(FATAL_ERROR "prng check 2500 printed '${out}'")
endif()

string(RANDOM LENGTH 8 suffix)
set(file "${CMAKE_CURRENT_BINARY_DIR}/prng-tool-test-${suffix}.txt")
run_prng(0 diehard ${file} 2)
# Read as hexadecimal: CMake's text reading drops the CR of CR LF.
file(READ ${file} content HEX)
file(REMOVE ${file})
if(NOT content MATCHES "^((3[0-9]|4[1-6])+0d0a)((3[0-9]|4[1-6])+0d0a)$")
    message(FATAL_ERROR "prng diehard wrote more than upper-case hexadecimal lines ended by CR LF: ${content}")
endif()
string(LENGTH "${content}" length)
string(FIND "${content}" "0d0a" firstEnd)
if(NOT length EQUAL 328 OR NOT firstEnd EQUAL 160)
    message(FATAL_ERROR "prng diehard did not write 2 lines of 80 characters and CR LF: ${content}")
endif()

run_prng(1 rnd 5 5)
if(NOT err STREQUAL "prng: Low Limit and High Limit are reversed or are equal\n")
    message(FATAL_ERROR "prng rnd 5 5 said '${err}'")
endif()

run_prng(1 diehard "   ")
if(NOT err MATCHES "Action Cancelled")
    message(FATAL_ERROR "prng diehard with a blank name said '${err}'")
endif()

run_prng(1 check 0)
if(NOT err MATCHES "RunLength must be 1 or more")
    message(FATAL_ERROR "prng check 0 said '${err}'")
endif()

run_prng(2 frobnicate)
run_prng(1 rnd one)
