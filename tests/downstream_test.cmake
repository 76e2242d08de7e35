# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix, then configures, builds and runs the downstream
# project against that prefix alone, with an empty registry: Tavisk.PRNG has to come from the
# installed random library through the manifest the package's CMake function writes.
#
# -DBUILD_DIR -DSOURCE_DIR -DSCRATCH -DGENERATOR -DCXX_COMPILER -DCXX_LAUNCHER -DCXX_FLAGS
# -DLINKER_FLAGS -DBUILD_TYPE

function(fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "${text}")
endfunction()

function(step what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT code EQUAL 0)
        fail("${what} failed (${code}):\n${out}${err}")
    endif()
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
set(prefix ${SCRATCH}/prefix)

step("installing into ${prefix}" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The installed copy names the installed libraries only; nothing may point back into the build.
file(GLOB_RECURSE cmakeFiles ${prefix}/*.cmake)
foreach(file IN LISTS cmakeFiles)
    file(READ ${file} content)
    string(FIND "${content}" "${BUILD_DIR}" at)
    if(NOT at EQUAL -1)
        fail("${file} names the build tree ${BUILD_DIR}")
    endif()
endforeach()

set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SCRATCH}/build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
if(CXX_LAUNCHER)
    list(APPEND configure -DCMAKE_CXX_COMPILER_LAUNCHER=${CXX_LAUNCHER})
endif()
step("configuring the downstream project" ${configure})
step("building the downstream project" ${CMAKE_COMMAND} --build ${SCRATCH}/build)

execute_process(
    COMMAND ${CMAKE_COMMAND} -E env KORVID_REGISTRY=${SCRATCH}/no-registry ${SCRATCH}/build/tavisk_client
    TIMEOUT 60 RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
    fail("tavisk_client: exit ${code}\n${out}${err}")
endif()
if(NOT out MATCHES "library ${prefix}/lib/[^\n]*/librandom\\.so\\.0[^\n]*\nfrom manifest\nkey [2-9A-Z]+\n")
    fail("tavisk_client did not take Tavisk.PRNG from the installed library through its manifest:\n${out}${err}")
endif()
