# SPDX-License-Identifier: MIT
# Builds the Debian packages from the build tree and checks them as a packager and a user would:
# the set of packages and what each holds, their dependencies, lintian, then an installation of
# the whole set with dpkg into a scratch root, the installed programs run there with a clean
# environment (no build tree on PATH, LD_LIBRARY_PATH or anywhere else, an empty registry, a home
# of their own), an unattended job against the installed bootsim, and a purge that must leave
# nothing behind.
#
# -DBUILD_DIR=<build tree> -DSCRATCH=<scratch folder> -DSOURCE_DIR=<source tree>
# -DMULTIARCH=<the library folder's multiarch name>

cmake_minimum_required(VERSION 3.25)

find_program(DPKG_DEB dpkg-deb)
find_program(DPKG dpkg)
if(NOT DPKG_DEB OR NOT DPKG)
    message("package test skipped: dpkg is not installed (Debian package dpkg)")
    return()
endif()

function(fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "${text}")
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/out ${SCRATCH}/home ${SCRATCH}/config)

string(TIMESTAMP started "%s")
execute_process(
    COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${SCRATCH}/out
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
    fail("cpack failed (${code}):\n${out}${err}")
endif()
string(TIMESTAMP finished "%s")
math(EXPR seconds "${finished} - ${started}")
message(STATUS "packages built in ${seconds} s")

# One package per part, the libraries' named after their SONAME.
set(packages korvid korvid-dev libkorvid-eventpump0 libkorvid-com0 libkorvid-window0 liblumetra0 librandom0 libprogressbar0)
file(GLOB debs RELATIVE ${SCRATCH}/out ${SCRATCH}/out/*.deb)
set(found "")
foreach(deb IN LISTS debs)
    string(REGEX REPLACE "_.*" "" name "${deb}")
    list(APPEND found ${name})
    set(deb_${name} ${SCRATCH}/out/${deb})
endforeach()
set(expectedSorted ${packages})
list(SORT expectedSorted)
list(SORT found)
if(NOT found STREQUAL expectedSorted)
    fail("cpack built ${found}, expected ${expectedSorted}")
endif()

set(lib usr/lib/${MULTIARCH})
# package: paths it must hold (relative to /) | paths it must not hold (regular expressions)
set(contents_korvid
    usr/bin/korvid usr/bin/kvdrive usr/bin/bootsim usr/bin/regsvr usr/bin/prng
    ${lib}/korvid/korvid.manifest ${lib}/korvid/prng.manifest etc/korvid/common.ini
    usr/share/man/man1/korvid.1.gz usr/share/man/man1/bootsim.1.gz usr/share/man/man1/kvdrive.1.gz
    usr/share/applications/korvid.desktop
    usr/share/icons/hicolor/16x16/apps/korvid.png usr/share/icons/hicolor/256x256/apps/korvid.png
    usr/share/doc/korvid/copyright usr/share/doc/korvid/changelog.gz)
set(refused_korvid "^usr/bin/.*\\.manifest$" "^usr/include/" "\\.a$" "\\.so" "^usr/lib/cmake/")
set(contents_korvid-dev
    usr/include/korvid/platform/com/Activation.h usr/include/korvid/base/Failure.h
    ${lib}/cmake/Korvid/KorvidConfig.cmake ${lib}/libkorvid_base.a usr/share/doc/korvid-dev/copyright)
set(refused_korvid-dev "\\.so" "^usr/bin/")
set(contents_libkorvid-eventpump0 ${lib}/libkorvid_eventpump.so.0)
set(contents_libkorvid-com0 ${lib}/libkorvid_com.so.0 usr/share/doc/libkorvid-com0/copyright)
set(contents_libkorvid-window0 ${lib}/libkorvid_window.so.0)
set(contents_liblumetra0 ${lib}/korvid/liblumetra.so.0)
set(contents_librandom0 ${lib}/korvid/librandom.so.0)
set(contents_libprogressbar0 ${lib}/korvid/libprogressbar.so.0)
foreach(name IN ITEMS libkorvid-eventpump0 libkorvid-com0 libkorvid-window0 liblumetra0 librandom0 libprogressbar0)
    set(refused_${name} "^usr/bin/" "^usr/include/" "\\.a$" "\\.so$" "\\.manifest$")
endforeach()
foreach(package IN LISTS packages)
    execute_process(COMMAND ${DPKG_DEB} --fsys-tarfile ${deb_${package}} COMMAND tar -t
        OUTPUT_VARIABLE listing RESULT_VARIABLE code)
    string(REGEX REPLACE "(^|\n)\\./" "\\1" listing "${listing}")
    string(REPLACE "\n" ";" listing "${listing}")
    foreach(path IN LISTS contents_${package})
        if(NOT path IN_LIST listing)
            fail("${package} lacks /${path}")
        endif()
    endforeach()
    foreach(path IN LISTS listing)
        foreach(pattern IN LISTS refused_${package})
            if(path MATCHES "${pattern}")
                fail("${package} holds /${path}, which belongs elsewhere")
            endif()
        endforeach()
    endforeach()
endforeach()

execute_process(COMMAND ${DPKG_DEB} --info ${deb_korvid} conffiles OUTPUT_VARIABLE conffiles)
if(NOT conffiles MATCHES "^/etc/korvid/common.ini\n?$")
    fail("korvid's conffiles are '${conffiles}', expected /etc/korvid/common.ini")
endif()

# Dependencies: the system's libraries from what the binaries link, Korvid's own at the exact
# version, because their binary interface is ours.
execute_process(COMMAND ${DPKG_DEB} --field ${deb_korvid} Version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
set(exact "\\(= ${version}\\)")
set(depends_korvid "libc6 \\(>=" "libstdc\\+\\+6" "libqt6widgets6"
    "libkorvid-com0 ${exact}" "libkorvid-window0 ${exact}" "liblumetra0 ${exact}" "librandom0 ${exact}"
    "libprogressbar0 ${exact}")
set(depends_korvid-dev "libkorvid-com0 ${exact}" "libkorvid-window0 ${exact}" "librandom0 ${exact}")
set(depends_libkorvid-com0 "libkorvid-eventpump0 ${exact}" "libc6 \\(>=" "libstdc\\+\\+6")
set(depends_libkorvid-window0 "libkorvid-com0 ${exact}" "libqt6widgets6")
set(depends_liblumetra0 "libkorvid-window0 ${exact}" "libqt6gui6")
set(depends_librandom0 "libkorvid-com0 ${exact}")
set(depends_libprogressbar0 "libkorvid-window0 ${exact}")
foreach(package IN LISTS packages)
    execute_process(COMMAND ${DPKG_DEB} --field ${deb_${package}} Depends OUTPUT_VARIABLE depends)
    foreach(pattern IN LISTS depends_${package})
        if(NOT depends MATCHES "(^|, )${pattern}")
            fail("Depends of ${package} lacks '${pattern}': '${depends}'")
        endif()
    endforeach()
endforeach()

find_program(LINTIAN lintian)
if(LINTIAN)
    set(allDebs "")
    foreach(package IN LISTS packages)
        list(APPEND allDebs ${deb_${package}})
    endforeach()
    execute_process(COMMAND ${LINTIAN} --fail-on error,warning --tag-display-limit 0 ${allDebs}
        RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    message(STATUS "lintian:\n${out}${err}")
    if(NOT code EQUAL 0)
        fail("lintian found errors or warnings in the packages:\n${out}${err}")
    endif()
else()
    message(STATUS "lintian is not installed; the packages were not linted")
endif()

# The whole set installed with dpkg into a scratch root with a database of its own. The system's
# libraries are outside that root, so their dependencies cannot be met there; the maintainer
# scripts run outside it too, as there is no shell inside.
set(root ${SCRATCH}/root)
file(MAKE_DIRECTORY ${root}/var/lib/dpkg/info ${root}/var/lib/dpkg/updates ${root}/var/lib/dpkg/triggers)
file(TOUCH ${root}/var/lib/dpkg/status ${root}/var/lib/dpkg/available)
set(dpkgRoot ${DPKG} --root=${root} --log=${SCRATCH}/dpkg.log --force-depends --force-script-chrootless
    --force-not-root --no-triggers)
set(allDebs "")
foreach(package IN LISTS packages)
    list(APPEND allDebs ${deb_${package}})
endforeach()
execute_process(COMMAND ${dpkgRoot} --install ${allDebs}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
    fail("dpkg --install into ${root} failed (${code}):\n${out}${err}")
endif()
set(usr ${root}/usr)

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
    execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${usr}/share/applications/korvid.desktop
        RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT code EQUAL 0 OR out MATCHES "error" OR err MATCHES "error")
        fail("the desktop entry is not valid:\n${out}${err}")
    endif()
endif()

# The shipped system settings set nothing: every key is commented out.
file(STRINGS ${root}/etc/korvid/common.ini active REGEX "^[ \t]*[^;[ \t]")
if(active)
    fail("/etc/korvid/common.ini sets keys: ${active}")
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

# run(<expected exit code> <program> args...): runs an installed program from the scratch root
# with the loader reporting every object it loads; sets out, err and loaded (the objects).
function(run expectedCode program)
    string(JOIN " " command ${program} ${ARGN})
    if(program MATCHES "/")
        set(path ${program})
    else()
        set(path ${usr}/bin/${program})
    endif()
    execute_process(COMMAND ${clean} LD_DEBUG=libs LD_DEBUG_OUTPUT=${SCRATCH}/ld ${path} ${ARGN}
        WORKING_DIRECTORY ${SCRATCH}
        TIMEOUT 120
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
        if(object MATCHES "^${BUILD_DIR}/" AND NOT object MATCHES "^${root}/")
            fail("${command} loaded ${object} from the build tree")
        endif()
    endforeach()
    set(out "${out}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
    set(loaded "${loaded}" PARENT_SCOPE)
endfunction()

function(expect_loaded_from_package library)
    foreach(object IN LISTS loaded)
        if(object MATCHES "/${library}" AND object MATCHES "^${root}/")
            return()
        endif()
    endforeach()
    string(JOIN "\n" list ${loaded})
    fail("${library} was not loaded from the installed packages; loaded:\n${list}")
endfunction()

run(0 bootsim --help)
if(NOT out MATCHES "^Usage: bootsim .*simulated serial bootloader")
    fail("bootsim --help printed '${out}'")
endif()

run(0 kvdrive --help)
if(NOT out MATCHES "Usage: kvdrive")
    fail("kvdrive --help printed '${out}'")
endif()

# prng reaches the random library only through its manifest in the library folder: the registry
# is empty and nothing lies beside the program.
run(0 prng rnd 1 6)
if(NOT out MATCHES "^[1-6]\n$")
    fail("prng rnd 1 6 printed '${out}' '${err}'")
endif()
expect_loaded_from_package(libkorvid_com.so.0)
expect_loaded_from_package(librandom.so.0)

run(0 regsvr --describe ${usr}/lib/${MULTIARCH}/korvid/librandom.so.0)
if(NOT out MATCHES "Tavisk.PRNG")
    fail("regsvr --describe of the installed random library printed '${out}'")
endif()

run(0 korvid --help)
if(NOT out MATCHES "Commandline options:")
    fail("korvid --help printed '${out}' '${err}'")
endif()

# An unattended job: write, verify and reset a simulated ATMega16 served by the installed bootsim.
set(fixtures ${SOURCE_DIR}/korvid/engine/tests/fixtures)
run(0 /bin/sh ${SOURCE_DIR}/tests/package_job.sh ${usr}/bin ${fixtures}/table_m16.hex ${fixtures}/table_m16.eep ${SCRATCH})
foreach(line IN ITEMS "[I] Detected device ATMega16" "[I] Verifying device program" "[I] Resetting target device")
    string(FIND "${out}" "${line}\n" at)
    if(at EQUAL -1)
        fail("the unattended job did not print '${line}':\n${out}${err}")
    endif()
endforeach()
expect_loaded_from_package(libkorvid_com.so.0)
if(NOT EXISTS ${SCRATCH}/programmed.hex)
    fail("bootsim wrote no flash after the job")
endif()

# A stored password is scrambled with Tavisk.PRNG, which korvid finds through its manifest. The
# port leads nowhere, so the job itself fails (exit 1) after the save.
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

# Purging the whole set leaves nothing but dpkg's own database.
execute_process(COMMAND ${dpkgRoot} --purge ${packages}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
    fail("dpkg --purge in ${root} failed (${code}):\n${out}${err}")
endif()
file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
list(FILTER left EXCLUDE REGEX "^var(/lib(/dpkg(/.*)?)?)?$")
if(left)
    string(JOIN "\n" list ${left})
    fail("purging left behind in ${root}:\n${list}")
endif()
