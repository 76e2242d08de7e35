# Builds the Debian package from the build tree, unpacks it into a scratch folder and runs the
# unpacked programs there with a clean environment: no build tree on PATH, LD_LIBRARY_PATH or
# anywhere else, an empty registry, and a home of their own. Then checks the package with lintian
# when it is installed.
#
# -DBUILD_DIR=<build tree> -DSCRATCH=<scratch folder> -DHAVE_KORVID=ON|OFF

find_program(DPKG_DEB dpkg-deb)
if(NOT DPKG_DEB)
    message("package test skipped: dpkg-deb is not installed (Debian package dpkg)")
    return()
endif()

function(fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "${text}")
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/out ${SCRATCH}/root ${SCRATCH}/home ${SCRATCH}/config)

string(TIMESTAMP started "%s")
execute_process(
    COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${SCRATCH}/out
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
    fail("cpack failed (${code}):\n${out}${err}")
endif()
string(TIMESTAMP finished "%s")
math(EXPR seconds "${finished} - ${started}")
message(STATUS "package built in ${seconds} s")

file(GLOB debs ${SCRATCH}/out/korvid_*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
    fail("expected one korvid_*.deb in ${SCRATCH}/out, found: ${debs}")
endif()
set(deb ${debs})

# Dependencies come from the libraries the programs link, not from a hand-kept list.
execute_process(COMMAND ${DPKG_DEB} --field ${deb} Depends OUTPUT_VARIABLE depends RESULT_VARIABLE code)
if(NOT code EQUAL 0 OR NOT depends MATCHES "libc6 \\(>=" OR NOT depends MATCHES "libstdc\\+\\+6")
    fail("Depends of the package lacks the C and C++ libraries: '${depends}'")
endif()
if(HAVE_KORVID AND NOT depends MATCHES "libqt6widgets6")
    fail("Depends of the package lacks Qt 6 Widgets, which korvid links: '${depends}'")
endif()

execute_process(COMMAND ${DPKG_DEB} -x ${deb} ${SCRATCH}/root RESULT_VARIABLE code ERROR_VARIABLE err)
if(NOT code EQUAL 0)
    fail("dpkg-deb -x failed: ${err}")
endif()
set(usr ${SCRATCH}/root/usr)

# Every part a user or a downstream project relies on is in the package.
set(expected
    bin/bootsim bin/kvdrive bin/regsvr bin/prng bin/prng.manifest
    share/man/man1/korvid.1.gz share/man/man1/bootsim.1.gz share/man/man1/kvdrive.1.gz
    share/applications/korvid.desktop
    share/icons/hicolor/16x16/apps/korvid.png share/icons/hicolor/48x48/apps/korvid.png
    share/icons/hicolor/256x256/apps/korvid.png
    share/doc/korvid/copyright share/doc/korvid/changelog.gz
    include/korvid/platform/com/Activation.h include/korvid/base/Failure.h)
if(HAVE_KORVID)
    list(APPEND expected bin/korvid bin/korvid.manifest)
endif()
foreach(path IN LISTS expected)
    if(NOT EXISTS ${usr}/${path})
        fail("the package lacks /usr/${path}")
    endif()
endforeach()
file(GLOB_RECURSE configs ${usr}/lib/KorvidConfig.cmake)
file(GLOB_RECURSE runtime ${usr}/lib/libkorvid_com.so.0)
file(GLOB_RECURSE random ${usr}/lib/librandom.so.0)
if(NOT configs OR NOT runtime OR NOT random)
    fail("the package lacks the CMake package, the runtime or the random library: "
         "'${configs}' '${runtime}' '${random}'")
endif()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
    execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${usr}/share/applications/korvid.desktop
        RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT code EQUAL 0 OR out MATCHES "error" OR err MATCHES "error")
        fail("the desktop entry is not valid:\n${out}${err}")
    endif()
endif()

# A clean environment: only system folders on PATH, no library path, no display, a registry
# that does not exist, so that a library can only come from a manifest.
set(clean env -i
    PATH=/usr/bin:/bin
    HOME=${SCRATCH}/home
    XDG_CONFIG_HOME=${SCRATCH}/home/.config
    XDG_DATA_HOME=${SCRATCH}/home/.local/share
    KORVID_REGISTRY=${SCRATCH}/no-registry
    KORVID_CONFIG_DIR=${SCRATCH}/config)

# run(<expected exit code> <program> args...): runs an unpacked program from the scratch folder
# with the loader reporting every object it loads; sets out, err and loaded (the objects).
function(run expectedCode program)
    string(JOIN " " command ${program} ${ARGN})
    execute_process(COMMAND ${clean} LD_DEBUG=libs LD_DEBUG_OUTPUT=${SCRATCH}/ld ${usr}/bin/${program} ${ARGN}
        WORKING_DIRECTORY ${SCRATCH}
        TIMEOUT 60
        RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT code STREQUAL expectedCode)
        fail("${command}: exit ${code}, expected ${expectedCode}\n${out}${err}")
    endif()
    file(GLOB logs ${SCRATCH}/ld.*)
    set(loaded "")
    foreach(log IN LISTS logs)
        # The loader names each object it initialises by the path it loaded it from.
        file(STRINGS ${log} lines REGEX "calling init: ")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE ".*calling init: " "" object "${line}")
            list(APPEND loaded ${object})
        endforeach()
        file(REMOVE ${log})
    endforeach()
    # The scratch folder itself lies in the build tree.
    foreach(object IN LISTS loaded)
        if(object MATCHES "^${BUILD_DIR}/" AND NOT object MATCHES "^${SCRATCH}/root/")
            fail("${command} loaded ${object} from the build tree")
        endif()
    endforeach()
    set(out "${out}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
    set(loaded "${loaded}" PARENT_SCOPE)
endfunction()

function(expect_loaded_from_package library)
    foreach(object IN LISTS loaded)
        if(object MATCHES "/${library}" AND object MATCHES "^${SCRATCH}/root/")
            return()
        endif()
    endforeach()
    string(JOIN "\n" list ${loaded})
    fail("${library} was not loaded from the unpacked package; loaded:\n${list}")
endfunction()

run(0 bootsim --help)
if(NOT out MATCHES "^Usage: bootsim .*simulated serial bootloader")
    fail("bootsim --help printed '${out}'")
endif()

run(0 kvdrive --help)
if(NOT out MATCHES "Usage: kvdrive")
    fail("kvdrive --help printed '${out}'")
endif()

# prng reaches the random library only through its installed manifest: the registry is empty.
run(0 prng rnd 1 6)
if(NOT out MATCHES "^[1-6]\n$")
    fail("prng rnd 1 6 printed '${out}' '${err}'")
endif()
expect_loaded_from_package(libkorvid_com.so.0)
expect_loaded_from_package(librandom.so.0)

run(0 regsvr --describe ${random})
if(NOT out MATCHES "Tavisk.PRNG")
    fail("regsvr --describe of the installed random library printed '${out}'")
endif()

if(HAVE_KORVID)
    run(0 korvid --help)
    if(NOT out MATCHES "Commandline options:")
        fail("korvid --help printed '${out}' '${err}'")
    endif()

    # An unattended run that stores a password scrambles it with Tavisk.PRNG, which korvid finds
    # through its installed manifest. The port leads nowhere, so the job itself fails (exit 1).
    file(WRITE ${SCRATCH}/config/common.ini "[Ports]\nCOM1=${SCRATCH}/no-such-device\n")
    run(1 korvid --port:1 "--password:3A 91 5C 07 D2 " --save --download:0 --verify:0 --reset:0)
    if(err MATCHES "random could not be loaded" OR err MATCHES "system's random numbers")
        fail("korvid fell back from the random library: ${err}")
    endif()
    expect_loaded_from_package(librandom.so.0)
    file(STRINGS ${SCRATCH}/config/common.ini stored REGEX "^[ \t]*Password[ \t]*=[ \t]*[^ \t]")
    if(NOT stored)
        fail("korvid --save stored no password")
    endif()
endif()

find_program(LINTIAN lintian)
if(LINTIAN)
    execute_process(COMMAND ${LINTIAN} --fail-on error --tag-display-limit 0 ${deb}
        RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    message(STATUS "lintian:\n${out}${err}")
    if(NOT code EQUAL 0)
        fail("lintian found errors in the package:\n${out}${err}")
    endif()
else()
    message(STATUS "lintian is not installed; the package was not linted")
endif()
